#include "os_calls.h"

#include <dlfcn.h>
#include <stdlib.h>
#include <unistd.h>

namespace qpz::tool {

bool StderrIsTerminal() { return ::isatty(STDERR_FILENO) == 1; }

void SetStdoutBinary() {}

long ProcessId() { return static_cast<long>(::getpid()); }

void SetEnvironment(const char* name, const std::string& value, bool replace) {
  ::setenv(name, value.c_str(), replace ? 1 : 0);
}

// The engine takes $XDG_RUNTIME_DIR before $TMPDIR, and that folder is the
// same for every engine of the user: left set, two runs at once would share
// their fixed temporary names.
void SetEngineTempFolder(const std::string& folder) {
  ::unsetenv("XDG_RUNTIME_DIR");
  SetEnvironment("TMPDIR", folder, true);
}

void* OpenSharedLibrary(const std::string& name, std::string& reason) {
  void* library = ::dlopen(name.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) {
    const char* why = ::dlerror();
    reason = why != nullptr ? why : "not found";
  }
  return library;
}

void* SharedLibrarySymbol(void* library, const char* name) { return ::dlsym(library, name); }

}  // namespace qpz::tool
