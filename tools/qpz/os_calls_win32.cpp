#include "os_calls.h"

#include <fcntl.h>
#include <io.h>
#include <process.h>
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace qpz::tool {

bool StderrIsTerminal() { return ::_isatty(_fileno(stderr)) != 0; }

void SetStdoutBinary() { ::_setmode(_fileno(stdout), _O_BINARY); }

long ProcessId() { return static_cast<long>(::GetCurrentProcessId()); }

void SetEnvironment(const char* name, const std::string& value, bool replace) {
  if (!replace && std::getenv(name) != nullptr) return;
  // Both the C runtime's copy (getenv) and the process's own (what the
  // system's calls read).
  ::_putenv_s(name, value.c_str());
  ::SetEnvironmentVariableA(name, value.c_str());
}

// GetTempPathA takes TMP first.
void SetEngineTempFolder(const std::string& folder) {
  std::string withSeparator = folder;
  if (!withSeparator.empty() && withSeparator.back() != '\\' && withSeparator.back() != '/') withSeparator += '\\';
  SetEnvironment("TMP", withSeparator, true);
}

void* OpenSharedLibrary(const std::string& name, std::string& reason) {
  HMODULE library = ::LoadLibraryA(name.c_str());
  if (library == nullptr) reason = "system error " + std::to_string(::GetLastError());
  return reinterpret_cast<void*>(library);
}

void* SharedLibrarySymbol(void* library, const char* name) {
  return reinterpret_cast<void*>(::GetProcAddress(static_cast<HMODULE>(library), name));
}

// The engine's writes are not watched here: the wait is a plain sleep.
FileWriteWatch::FileWriteWatch(const std::string&) {}

FileWriteWatch::~FileWriteWatch() = default;

void FileWriteWatch::Wait(int32_t ms) { ::Sleep(static_cast<DWORD>(ms)); }

}  // namespace qpz::tool
