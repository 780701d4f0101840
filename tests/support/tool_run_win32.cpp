// The Windows form of the tests' door to the system (see tool_run.h), for the
// cross-built suite that runs under Wine. Processes start through
// CreateProcessA with an environment block of their own, so no shell parses
// a prefix or a path.
#include <windows.h>
#include <tlhelp32.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <sstream>
#include <thread>
#include <vector>

#include "support/posix_only.h"
#include "support/tool_run.h"
#include "support/wav_fixture.h"

namespace qpz::test {
namespace {

// Windows names of the environment are case-blind: one entry per upper-case
// name, the value keeping the name's spelling.
using Environment = std::map<std::string, std::pair<std::string, std::string>>;

std::string Upper(std::string s) {
  for (char& c : s) c = static_cast<char>(::toupper(static_cast<unsigned char>(c)));
  return s;
}

Environment CurrentEnvironment() {
  Environment env;
  char* block = ::GetEnvironmentStringsA();
  if (block == nullptr) return env;
  for (const char* p = block; *p != '\0'; p += std::strlen(p) + 1) {
    const std::string entry = p;
    // Entries such as "=C:=C:\dir" keep the current folder of a drive.
    const size_t eq = entry.find('=', 1);
    if (eq == std::string::npos) continue;
    env[Upper(entry.substr(0, eq))] = {entry.substr(0, eq), entry.substr(eq + 1)};
  }
  ::FreeEnvironmentStringsA(block);
  return env;
}

std::string EnvironmentBlock(const Environment& env) {
  std::string block;
  for (const auto& [key, entry] : env) {
    block += entry.first + "=" + entry.second;
    block.push_back('\0');
  }
  block.push_back('\0');
  return block;
}

// What a prefix of RunQpz asks for: settings and removals of the
// environment, and a time bound (`timeout SECONDS`; 0 = none).
struct Prefix {
  std::vector<std::pair<std::string, std::string>> set;
  std::vector<std::string> unset;
  DWORD timeoutMs = INFINITE;
};

Prefix ParsePrefix(const std::string& prefix) {
  Prefix p;
  std::istringstream words(prefix);
  std::string w;
  while (words >> w) {
    if (w == "env") continue;
    if (w == "-u") {
      if (words >> w) p.unset.push_back(w);
    } else if (w == "timeout") {
      // Options come before the duration; -s takes the signal's name.
      while (words >> w && w[0] == '-') {
        if (w == "-s" || w == "-k") words >> w;
      }
      p.timeoutMs = static_cast<DWORD>(std::atof(w.c_str()) * 1000.0);
    } else if (const size_t eq = w.find('='); eq != std::string::npos && eq > 0) {
      p.set.emplace_back(w.substr(0, eq), w.substr(eq + 1));
    } else {
      ADD_FAILURE() << "RunQpz: a prefix word this build does not understand: " << w;
    }
  }
  return p;
}

// The shell's single quotes as the double quotes of a Windows command line
// (the C runtime's rules: a double quote inside is escaped).
std::string WindowsArguments(const std::string& args) {
  std::string out;
  bool quoted = false;
  for (char c : args) {
    if (c == '\'') {
      quoted = !quoted;
      out.push_back('"');
    } else if (c == '"') {
      out += "\\\"";
    } else {
      out.push_back(c);
    }
  }
  return out;
}

HANDLE Inheritable(HANDLE h) {
  ::SetHandleInformation(h, HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT);
  return h;
}

// What the process found in TMP and TEMP, for ClearTempBase ("" = unset; a
// set value is kept with a leading '=').
std::string gSavedTmp, gSavedTemp;
bool gTempSaved = false;

std::string Saved(const char* name) {
  const char* v = std::getenv(name);
  return v != nullptr ? "=" + std::string(v) : "";
}

void Restore(const char* name, const std::string& saved) {
  if (saved.empty()) UnsetEnv(name);
  else SetEnv(name, saved.substr(1));
}

}  // namespace

ToolRun RunCommand(const std::string& command) {
  ToolRun r{-1, {}, {}};
  if (std::FILE* p = ::_popen(command.c_str(), "rb")) {
    char buf[512];
    while (size_t n = std::fread(buf, 1, sizeof buf, p)) r.out.append(buf, n);
    r.status = ::_pclose(p);
  }
  return r;
}

ToolRun RunQpz(const std::string& args, const std::string& dir, const std::string& prefix) {
  ToolRun r{-1, {}, {}};
  const Prefix p = ParsePrefix(prefix);
  Environment env = CurrentEnvironment();
  // The engine in qpz keeps fixed temporary file names in the temporary
  // folder: each run keeps them in its own folder.
  for (const char* name : {"TMP", "TEMP", "TMPDIR"}) env[name] = {name, dir};
  for (const auto& [name, value] : p.set) env[Upper(name)] = {name, value};
  for (const std::string& name : p.unset) env.erase(Upper(name));
  std::string block = EnvironmentBlock(env);

  SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  const std::string errFile = dir + "stderr.txt";
  HANDLE in = ::CreateFileA("NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit, OPEN_EXISTING, 0, nullptr);
  HANDLE err = ::CreateFileA(errFile.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherit, CREATE_ALWAYS, 0, nullptr);
  HANDLE outRead = nullptr, outWrite = nullptr;
  if (!::CreatePipe(&outRead, &outWrite, &inherit, 0)) outRead = outWrite = nullptr;
  if (outRead != nullptr) ::SetHandleInformation(outRead, HANDLE_FLAG_INHERIT, 0);

  STARTUPINFOA si{};
  si.cb = sizeof si;
  si.dwFlags = STARTF_USESTDHANDLES;
  si.hStdInput = Inheritable(in);
  si.hStdOutput = outWrite;
  si.hStdError = Inheritable(err);
  PROCESS_INFORMATION pi{};
  std::string line = "\"" + std::string(QPZ_TOOL_PATH) + "\" " + WindowsArguments(args);
  const bool started = in != INVALID_HANDLE_VALUE && err != INVALID_HANDLE_VALUE && outWrite != nullptr &&
                       ::CreateProcessA(nullptr, line.data(), nullptr, nullptr, TRUE, CREATE_NO_WINDOW, block.data(),
                                        dir.c_str(), &si, &pi);
  // Only the child holds the write end now: the reader sees the end of the
  // pipe when the child ends.
  if (outWrite != nullptr) ::CloseHandle(outWrite);
  if (in != INVALID_HANDLE_VALUE) ::CloseHandle(in);
  if (err != INVALID_HANDLE_VALUE) ::CloseHandle(err);
  std::thread reader([&] {
    char buf[4096];
    DWORD n = 0;
    while (started && ::ReadFile(outRead, buf, sizeof buf, &n, nullptr) && n > 0) r.out.append(buf, n);
  });
  if (started) {
    if (::WaitForSingleObject(pi.hProcess, p.timeoutMs) == WAIT_TIMEOUT) {
      ::TerminateProcess(pi.hProcess, 124);  // what timeout(1) returns
      ::WaitForSingleObject(pi.hProcess, INFINITE);
    }
    DWORD code = 0;
    if (::GetExitCodeProcess(pi.hProcess, &code)) r.status = static_cast<int>(code);
    ::CloseHandle(pi.hThread);
    ::CloseHandle(pi.hProcess);
  }
  reader.join();
  if (outRead != nullptr) ::CloseHandle(outRead);
  // The C runtime writes the text-mode stderr's line ends as \r\n.
  const std::vector<uint8_t> errBytes = ReadBytes(errFile);
  for (size_t i = 0; i < errBytes.size(); ++i) {
    if (!(errBytes[i] == '\r' && i + 1 < errBytes.size() && errBytes[i + 1] == '\n')) r.err.push_back(static_cast<char>(errBytes[i]));
  }
  return r;
}

bool HaveCommand(const std::string& name) {
  char found[MAX_PATH];
  return ::SearchPathA(nullptr, name.c_str(), ".exe", MAX_PATH, found, nullptr) != 0;
}

int ThreadCount() {
  HANDLE snap = ::CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
  if (snap == INVALID_HANDLE_VALUE) return -1;
  int n = 0;
  THREADENTRY32 e{};
  e.dwSize = sizeof e;
  for (BOOL more = ::Thread32First(snap, &e); more; more = ::Thread32Next(snap, &e)) {
    n += e.th32OwnerProcessID == ::GetCurrentProcessId();
  }
  ::CloseHandle(snap);
  return n;
}

int OpenDescriptors() { return -1; }
int ProcessId() { return static_cast<int>(::GetCurrentProcessId()); }
bool ProcessRunning(int id) {
  HANDLE h = ::OpenProcess(SYNCHRONIZE, FALSE, static_cast<DWORD>(id));
  if (h == nullptr) return ::GetLastError() == ERROR_ACCESS_DENIED;
  const bool running = ::WaitForSingleObject(h, 0) == WAIT_TIMEOUT;
  ::CloseHandle(h);
  return running;
}
bool IsSuperUser() { return false; }

int UserId() { return -1; }
bool SetOwner(const std::string&, int) { return false; }

void* OpenLibrary(const std::string& path) { return reinterpret_cast<void*>(::LoadLibraryA(path.c_str())); }
void* LibrarySymbol(void* library, const char* name) {
  return library != nullptr ? reinterpret_cast<void*>(::GetProcAddress(static_cast<HMODULE>(library), name)) : nullptr;
}
void CloseLibrary(void* library) {
  if (library != nullptr) ::FreeLibrary(static_cast<HMODULE>(library));
}

bool MountSmallDisk(const std::string&, int64_t) { return false; }
bool LimitFileSize(int64_t) { return false; }

// The C runtime keeps its own copy of the environment (getenv) beside the
// process's (GetEnvironmentVariableA, GetTempPathA): both change.
void SetEnv(const std::string& name, const std::string& value) {
  ::_putenv_s(name.c_str(), value.c_str());
  ::SetEnvironmentVariableA(name.c_str(), value.c_str());
}
void UnsetEnv(const std::string& name) {
  ::_putenv_s(name.c_str(), "");
  ::SetEnvironmentVariableA(name.c_str(), nullptr);
}

void SetTempBase(const std::string& dir) {
  if (!gTempSaved) {
    gSavedTmp = Saved("TMP");
    gSavedTemp = Saved("TEMP");
    gTempSaved = true;
  }
  SetEnv("TMP", dir);
  SetEnv("TEMP", dir);
}
void ClearTempBase() {
  if (!gTempSaved) return;
  Restore("TMP", gSavedTmp);
  Restore("TEMP", gSavedTemp);
}

std::string TempRoot() {
  std::string root = SystemTempFolder();
  while (root.size() > 3 && (root.back() == '\\' || root.back() == '/')) root.pop_back();
  return root;
}
std::string EnginePrivateFolder(const std::string& base) { return base; }
std::string FixedLocationFolder() { return "c:\\"; }
std::string SystemTempFolder() {
  char path[MAX_PATH + 1];
  const DWORD n = ::GetTempPathA(sizeof path, path);
  return n > 0 && n < sizeof path ? std::string(path, n) : std::string("C:\\");
}

}  // namespace qpz::test
