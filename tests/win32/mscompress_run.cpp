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
  const std::string out = path + "_";
  ::DeleteFileA(out.c_str());
  std::string command = "/usr/bin/mscompress \"" + unixPath + "\"";
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  if (!::CreateProcessA(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process)) {
    *why = "cannot start /usr/bin/mscompress (install mscompress)";
    return "";
  }
  ::WaitForSingleObject(process.hProcess, 60000);
  DWORD code = 1;
  ::GetExitCodeProcess(process.hProcess, &code);
  ::CloseHandle(process.hThread);
  ::CloseHandle(process.hProcess);
  if (code != 0 || ::GetFileAttributesA(out.c_str()) == INVALID_FILE_ATTRIBUTES) {
    *why = "mscompress did not make " + out;
    return "";
  }
  return out;
}

}  // namespace qpz::test
