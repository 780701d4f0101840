#include "win32/mscompress_run.h"

#include <windows.h>

#include <filesystem>

namespace qpz::test {
namespace {

// Wine's own export from a Windows path to the Linux one it stands for.
std::string LinuxPath(const std::string& path) {
  using ToUnix = char*(CDECL*)(const WCHAR*);
  HMODULE kernel = ::GetModuleHandleA("kernel32.dll");
  auto toUnix = reinterpret_cast<ToUnix>(
      reinterpret_cast<void*>(kernel != nullptr ? ::GetProcAddress(kernel, "wine_get_unix_file_name") : nullptr));
  if (toUnix == nullptr) return "";
  const std::wstring wide = std::filesystem::path(path).wstring();
  char* unix = toUnix(wide.c_str());
  if (unix == nullptr) return "";
  std::string result(unix);
  ::HeapFree(::GetProcessHeap(), 0, unix);
  return result;
}

}  // namespace

std::string MscompressUnderWine(const std::string& path, std::string* why) {
  const std::string unixPath = LinuxPath(path);
  if (unixPath.empty()) {
    *why = "not running under Wine (no wine_get_unix_file_name)";
    return "";
  }
  // Wine cannot wait for a Linux process it started: the shell renames the
  // finished file, and the test waits for that name.
  const std::string out = path + ".szdd";
  ::DeleteFileA(out.c_str());
  std::string command = "/bin/sh -c \"mscompress '" + unixPath + "' && mv -f '" + unixPath + "_' '" + unixPath +
                        ".szdd'\"";
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  if (!::CreateProcessA(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process)) {
    *why = "cannot start /bin/sh";
    return "";
  }
  ::CloseHandle(process.hThread);
  ::CloseHandle(process.hProcess);
  for (int i = 0; i < 3000 && ::GetFileAttributesA(out.c_str()) == INVALID_FILE_ATTRIBUTES; ++i) ::Sleep(10);
  if (::GetFileAttributesA(out.c_str()) == INVALID_FILE_ATTRIBUTES) {
    *why = "mscompress made no " + out + " within 30 s (install mscompress)";
    return "";
  }
  return out;
}

}  // namespace qpz::test
