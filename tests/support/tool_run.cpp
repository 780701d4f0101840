/*
 * Gives tests the shell, process, library and mount calls they need behind plain types. Commands
 * run through a pipe that collects standard output, and the tool's error output goes through a
 * file that is read back afterwards. The environment, file size limit and mount changes act on the
 * calling process itself and last beyond the call.
 */
#include "support/tool_run.h"

#include <dirent.h>
#include <dlfcn.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>

#include "support/wav_fixture.h"

namespace qpz::test {
namespace {

int Entries(const char* dir) {
  int n = 0;
  if (DIR* d = ::opendir(dir)) {
    while (dirent* e = ::readdir(d)) n += e->d_name[0] != '.';
    ::closedir(d);
  }
  return n;
}

}  // namespace

ToolRun RunCommand(const std::string& command) {
  ToolRun r{-1, {}, {}};
  if (std::FILE* p = ::popen(command.c_str(), "r")) {
    char buf[512];
    while (size_t n = std::fread(buf, 1, sizeof buf, p)) r.out.append(buf, n);
    const int raw = ::pclose(p);
    // A shell that could not start or was ended by a signal gives -1, which no exit code can
    // equal.
    r.status = raw != -1 && WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  }
  return r;
}

ToolRun RunQpz(const std::string& args, const std::string& dir, const std::string& prefix) {
  // The folder is joined without a separator, so it must end in a slash.
  const std::string errFile = dir + "stderr.txt";
  // The engine in qpz keeps fixed temporary file names in TMPDIR: each run
  // keeps them in its own folder, apart from the engines of tests beside it.
  ToolRun r = RunCommand("cd '" + dir + "' && TMPDIR='" + dir + "' " + prefix + " " + QPZ_TOOL_PATH + " " + args + " 2> " + errFile +
                         " < /dev/null");
  const std::vector<uint8_t> err = ReadBytes(errFile);
  r.err.assign(err.begin(), err.end());
  return r;
}

bool HaveCommand(const std::string& name) {
  return RunCommand("command -v '" + name + "' > /dev/null 2>&1").status == 0;
}

int ThreadCount() { return Entries("/proc/self/task"); }
// The count includes the descriptor that opendir holds while reading, so compare two counts rather
// than expect an exact number.
int OpenDescriptors() { return Entries("/proc/self/fd"); }
int ProcessId() { return static_cast<int>(::getpid()); }
// Signal 0 only tests for existence, and EPERM means the process exists under another user. Ids of
// 0 or below would address process groups.
bool ProcessRunning(int id) { return id > 0 && (::kill(id, 0) == 0 || errno == EPERM); }
bool IsSuperUser() { return ::geteuid() == 0; }

int UserId() { return static_cast<int>(::geteuid()); }
// The user number also serves as the group number.
bool SetOwner(const std::string& path, int user) {
  return ::chown(path.c_str(), static_cast<uid_t>(user), static_cast<gid_t>(user)) == 0;
}

void* OpenLibrary(const std::string& path) { return ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL); }
void* LibrarySymbol(void* library, const char* name) { return library != nullptr ? ::dlsym(library, name) : nullptr; }
void CloseLibrary(void* library) {
  if (library != nullptr) ::dlclose(library);
}

bool MountSmallDisk(const std::string& folder, int64_t bytes) {
  // The process must leave the shared mount namespace before it mounts anything; without the
  // privilege for that, the call returns false.
  if (::unshare(CLONE_NEWNS) != 0) return false;
  // Private from here on: the mount does not reach the rest of the machine.
  if (::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return false;
  const std::string options = "size=" + std::to_string(bytes);
  return ::mount("tmpfs", folder.c_str(), "tmpfs", 0, options.c_str()) == 0;
}

bool LimitFileSize(int64_t bytes) {
  // With the signal ignored, a write past the limit fails with an error instead of ending the
  // process.
  std::signal(SIGXFSZ, SIG_IGN);
  // The hard limit drops too, so an unprivileged process cannot raise it again.
  const rlimit limit{static_cast<rlim_t>(bytes), static_cast<rlim_t>(bytes)};
  return ::setrlimit(RLIMIT_FSIZE, &limit) == 0;
}

void SetEnv(const std::string& name, const std::string& value) { ::setenv(name.c_str(), value.c_str(), 1); }
void UnsetEnv(const std::string& name) { ::unsetenv(name.c_str()); }

void SetTempBase(const std::string& dir) { SetEnv("TMPDIR", dir); }
void ClearTempBase() { UnsetEnv("TMPDIR"); }

std::string TempRoot() {
  const char* base = std::getenv("TMPDIR");
  // An empty TMPDIR counts as unset. No slash is added to the result.
  return (base != nullptr && *base != '\0') ? base : "/tmp";
}
std::string SystemTempFolder() { return "/tmp/"; }
// The base must end in a slash: "/tmp/" and user 1000 give "/tmp/qpz32d5-1000/".
std::string EnginePrivateFolder(const std::string& base) { return base + "qpz32d5-" + std::to_string(UserId()) + "/"; }
std::string FixedLocationFolder() { return "/tmp/qpz32d5-" + std::to_string(UserId()) + "/"; }

}  // namespace qpz::test
