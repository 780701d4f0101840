#include "engine/temp_files.h"

#include <cctype>
#include <cstdio>
#include <cstring>

#include "engine/engine_state.h"
#include "platform/files.h"
#include "platform/system.h"
#include "platform/temp_folder.h"

namespace qpz {
namespace {

constexpr int32_t kRelocated = 132;
constexpr int kNameBufferBytes = 220;  // the host's AGetString buffer
constexpr size_t kLongestFileName = 11;  // "qpz32pa.tmp"; "qpz01.tmp" is shorter

// Every name made in the directory reaches the host whole through AGetString
// (else host and engine would use different files), and the directory fits
// its field.
bool NamesFit(const std::string& dir) {
  return dir.size() <= static_cast<size_t>(kTempDirMax) && dir.size() + kLongestFileName < kNameBufferBytes;
}

void SetName(char* field, const std::string& text) {
  std::snprintf(field, kTempNameMax, "%s", text.c_str());
}

std::string Join(const std::string& dir, const char* file) { return dir + file; }

// Free MiB of the file system that holds a path: on Windows the drive the
// path begins with; here the file system of its directory.
int32_t PathFreeMiB(const std::string& path) {
  uint64_t freeBytes = 0;
  if (path.empty() || !plat::PathFreeBytes(path, &freeBytes)) return 0;
  return static_cast<int32_t>(static_cast<uint32_t>(freeBytes / 1024 / 1024));
}

}  // namespace

std::string FamilyName(char letter) {
  char name[kTempNameMax + 16];
  std::snprintf(name, sizeof name, "%sqpz32p%c.tmp", gEngine.temp.TempDir, letter);
  return name;
}

void ChooseTempNames() {
  TempNames& t = gEngine.temp;
  t.UserTempDir[0] = '\0';
  std::string dir = plat::TempDirectory();
  if (!NamesFit(dir)) dir.clear();
  // Where the system gives none, the root of drive C (on POSIX the private
  // folder under /tmp/, whose names always fit).
  if (dir.empty()) dir = plat::FixedLocationDirectory();
  SetName(t.TempDir, dir);
  plat::MakeDirectory(t.TempDir);
  SetName(t.RecordNameA, FamilyName('a'));
  SetName(t.RecordNameB, FamilyName('b'));
  SetName(t.RecordNameC, FamilyName('c'));
  SetName(t.RecordName0, FamilyName('0'));
  SetName(t.RecordNameZ, FamilyName('z'));

  // Probe: the take file must be writable and keep what was written.
  int64_t size = 0;
  plat::FileHandle f = plat::TempFileOpen(t.RecordNameA, plat::kAccessWrite, plat::kShareNone,
                                          plat::Creation::kCreateAlways);
  if (plat::IsFile(f)) {
    const char probe[8] = {};
    plat::FileWrite(f, probe, sizeof probe);
    plat::FileClose(f);
    f = plat::TempFileOpen(t.RecordNameA, plat::kAccessRead, plat::kShareReadWrite, plat::Creation::kOpenExisting);
    if (plat::IsFile(f)) {
      size = plat::FileSize(f);
      plat::FileClose(f);
    }
  }
  if (size > 0) return;
  // The fallback is the root of drive C, mapped as above.
  const std::string root = plat::FixedLocationDirectory();
  SetName(t.RecordNameA, Join(root, "qpz32pa.tmp"));
  SetName(t.RecordNameB, Join(root, "qpz32pb.tmp"));
  SetName(t.RecordNameC, Join(root, "qpz32pc.tmp"));
  SetName(t.RecordName0, Join(root, "qpz32p0.tmp"));
  SetName(t.RecordNameZ, Join(root, "qpz32pz.tmp"));
}

void RelocateAndBudget() {
  TempNames& t = gEngine.temp;
  std::string d = t.UserTempDir;
  int32_t a = PathFreeMiB(t.RecordNameA);
  int32_t u = PathFreeMiB(d);
  if (t.RelocationDone != kRelocated && !d.empty()) {
    // Only into a directory that takes the whole names and where no other
    // user can plant links in front of the engine's files.
    if (u > 35 && (a < 26 || a < u - 50) && NamesFit(d) && plat::DirectoryKeepsOthersOut(d)) {
      SetName(t.RecordNameA, d + "qpz01.tmp");
      SetName(t.RecordNameB, d + "qpz02.tmp");
      SetName(t.RecordName0, d + "qpz03.tmp");
      SetName(t.TempDir, d);
      a = u;
    }
    t.RelocationDone = kRelocated;
  }
  if (a == 0) a = 60;  // a failed query counts as 60 MiB
  if (a > 0 && a < 8) a = 0;
  if (a > 1500) a = 1500;
  t.RecordBudget = (a - 5) * 1048576;
}

int32_t SetUserTempDir(const char* directory) {
  SetName(gEngine.temp.UserTempDir, directory != nullptr ? directory : "");
  RelocateAndBudget();
  return 0;
}

int32_t FreeMiB(int32_t drive) {
  uint64_t freeBytes = 0;
  if (!plat::DriveFreeBytes(drive, &freeBytes)) return 0;
  return static_cast<int32_t>(static_cast<uint32_t>(freeBytes / 1024 / 1024));
}

int32_t CopyTempName(char* buffer, int32_t kind) {
  if (buffer == nullptr) return 0;
  std::string name;
  switch (kind) {
    case 0: name = gEngine.temp.RecordNameA; break;
    case 1: name = gEngine.temp.RecordNameB; break;
    case 20: name = gEngine.temp.RecordName0; break;
    default: name = FamilyName(static_cast<char>(97 + kind)); break;
  }
  // The host's buffer holds 220 bytes: never write more, always terminate.
  std::snprintf(buffer, kNameBufferBytes, "%s", name.c_str());
  return 0;
}

void DeleteTempFiles() {
  plat::FileDelete(gEngine.temp.RecordNameA);
  plat::FileDelete(gEngine.temp.RecordNameB);
  plat::FileDelete(gEngine.temp.RecordNameC);
  plat::FileDelete(gEngine.temp.RecordNameZ);
}

}  // namespace qpz
