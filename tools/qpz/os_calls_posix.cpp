#include "os_calls.h"

#include <dlfcn.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <chrono>
#include <thread>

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

// Every write(2) to the file queues an event on the watch; Wait takes them
// all, so one that comes after it wakes the next Wait.
FileWriteWatch::FileWriteWatch(const std::string& path) {
  const int fd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (fd < 0) return;
  if (::inotify_add_watch(fd, path.c_str(), IN_MODIFY) < 0) {
    ::close(fd);
    return;
  }
  handle_ = fd;
}

FileWriteWatch::~FileWriteWatch() {
  if (handle_ >= 0) ::close(static_cast<int>(handle_));
}

void FileWriteWatch::Wait(int32_t ms) {
  if (handle_ < 0) {
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    return;
  }
  pollfd p{static_cast<int>(handle_), POLLIN, 0};
  if (::poll(&p, 1, ms) <= 0) return;
  alignas(inotify_event) char events[4096];
  while (::read(static_cast<int>(handle_), events, sizeof events) > 0) {
  }
}

}  // namespace qpz::tool
