// The files and mapping services against the Windows kernel: share modes as
// the kernel enforces them, creation modes, positioned reads, the end of a
// file, and section views of files and of the page file.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/files.h"
#include "platform/mapping.h"
#include "support/wav_fixture.h"

using namespace qpz::plat;

namespace {

// Drives the platform layer's file and mapping calls on real files and compares what comes back
// with bytes from Pattern. Each byte there depends on its offset, so data from a wrong place
// shows, unless it is off by a multiple of 256, where the pattern repeats. The tests share no
// state: two reopen files for a table of cases, the others follow handles through steps that build
// on the position, size or contents left before. Handles are closed before a file is read back,
// since their share mode could refuse the reader.
std::vector<uint8_t> Pattern(size_t n) {
  std::vector<uint8_t> b(n);
  for (size_t i = 0; i < n; ++i) b[i] = static_cast<uint8_t>(i * 7 + 3);
  return b;
}

TEST(Win32Files, ShareModesAreTheKernels) {
  const std::string path = qpz::test::TempDir("w32share") + "f.bin";
  qpz::test::WriteBytes(path, Pattern(100));
  struct Case {
    int firstAccess, firstShare, secondAccess, secondShare;
    bool opens;
  };
  // An open succeeds only when both directions agree: the first share mode must allow the second
  // access, and the second share mode the first access. In the third row the writer shares
  // everything, yet the reader is refused because it shares reading only.
  const Case cases[] = {
      {kAccessRead, kShareRead, kAccessRead, kShareRead, true},
      {kAccessRead, kShareRead, kAccessWrite, kShareReadWrite, false},  // the first shares no writing
      {kAccessWrite, kShareReadWrite, kAccessRead, kShareRead, false},  // the second refuses the first's writing
      {kAccessRead, kShareReadWrite, kAccessWrite, kShareReadWrite, true},
      {kAccessWrite, kShareNone, kAccessRead, kShareReadWrite, false},
      {kAccessReadWrite, kShareReadWrite, kAccessReadWrite, kShareReadWrite, true},
      {kAccessRead, kShareRead, kAccessRead, kShareNone, false},  // the second refuses the first's reading
  };
  for (const Case& c : cases) {
    const FileHandle a = FileOpen(path.c_str(), c.firstAccess, c.firstShare, Creation::kOpenExisting);
    ASSERT_TRUE(IsFile(a));
    // The first handle has to be still open here, or there would be no share mode to conflict
    // with.
    const FileHandle b = FileOpen(path.c_str(), c.secondAccess, c.secondShare, Creation::kOpenExisting);
    EXPECT_EQ(IsFile(b), c.opens) << c.firstAccess << "/" << c.firstShare << " then " << c.secondAccess << "/"
                                  << c.secondShare;
    // Closed even when the open was expected to fail, so that a leftover handle cannot change the
    // cases after it.
    if (IsFile(b)) FileClose(b);
    FileClose(a);
  }
  // A host file handle is the kernel's own.
  const FileHandle h = FileOpen(path.c_str(), kAccessRead, kShareRead, Creation::kOpenExisting);
  ASSERT_TRUE(IsFile(h));
  EXPECT_EQ(::GetFileType(reinterpret_cast<HANDLE>(h)), static_cast<DWORD>(FILE_TYPE_DISK));
  LARGE_INTEGER size{};
  ASSERT_TRUE(::GetFileSizeEx(reinterpret_cast<HANDLE>(h), &size));
  EXPECT_EQ(size.QuadPart, 100);
  // Open without delete sharing: the name cannot go while it is open.
  EXPECT_FALSE(FileDelete(path.c_str()));
  FileClose(h);
  EXPECT_TRUE(FileDelete(path.c_str()));
  EXPECT_FALSE(FileExists(path.c_str()));
}

TEST(Win32Files, CreationModes) {
  const std::string dir = qpz::test::TempDir("w32create");
  const std::string present = dir + "present.bin", missing = dir + "missing.bin";
  struct Case {
    Creation creation;
    bool onPresent;  // else on a missing name
    bool opens;
    // 10 means the contents were kept, 0 that the file was made or emptied, and -1 that no file
    // exists.
    int64_t size;  // of the file afterwards
  };
  const Case cases[] = {
      {Creation::kCreateAlways, true, true, 0},      {Creation::kCreateAlways, false, true, 0},
      {Creation::kCreateNew, true, false, 10},       {Creation::kCreateNew, false, true, 0},
      {Creation::kOpenExisting, true, true, 10},     {Creation::kOpenExisting, false, false, -1},
      {Creation::kOpenAlways, true, true, 10},       {Creation::kOpenAlways, false, true, 0},
      {Creation::kTruncateExisting, true, true, 0},  {Creation::kTruncateExisting, false, false, -1},
  };
  for (const Case& c : cases) {
    // Both names are put back for every case, because the case before may have emptied the one or
    // created the other.
    qpz::test::WriteBytes(present, Pattern(10));
    FileDelete(missing.c_str());
    const std::string& path = c.onPresent ? present : missing;
    // Read access has to do for every mode, kTruncateExisting included, although CreateFile's own
    // TRUNCATE_EXISTING asks for write access.
    const FileHandle h = FileOpen(path.c_str(), kAccessRead, kShareRead, c.creation);
    EXPECT_EQ(IsFile(h), c.opens) << static_cast<int>(c.creation) << " " << c.onPresent;
    if (IsFile(h)) FileClose(h);
    const int64_t size = FileExists(path.c_str()) ? static_cast<int64_t>(qpz::test::ReadBytes(path).size()) : -1;
    EXPECT_EQ(size, c.size) << static_cast<int>(c.creation) << " " << c.onPresent;
  }
}

TEST(Win32Files, ReadWriteSeekEndAndPositionedReads) {
  const std::string path = qpz::test::TempDir("w32rw") + "f.bin";
  const FileHandle h = FileOpen(path.c_str(), kAccessReadWrite, kShareRead, Creation::kCreateAlways);
  ASSERT_TRUE(IsFile(h));
  const std::vector<uint8_t> data = Pattern(10000);
  EXPECT_EQ(FileWrite(h, data.data(), 10000), 10000);
  EXPECT_TRUE(FileFlush(h));
  EXPECT_EQ(FileSize(h), 10000);
  EXPECT_EQ(FileSeek(h, 100, SeekFrom::kBegin), 100);
  uint8_t at[50];
  EXPECT_EQ(FileReadAt(h, 9990, at, 50), 10);  // up to the end only
  EXPECT_EQ(std::memcmp(at, data.data() + 9990, 10), 0);
  // Seeking by 0 from the current position only asks for it; the read at 9990 must have left it at
  // 100.
  EXPECT_EQ(FileSeek(h, 0, SeekFrom::kCurrent), 100);  // the position stays
  uint8_t got[200];
  EXPECT_EQ(FileRead(h, got, 200), 200);
  EXPECT_EQ(std::memcmp(got, data.data() + 100, 200), 0);
  // 1000 back from the end of 10000 is 9000, which is where FileSetEnd then cuts the file.
  EXPECT_EQ(FileSeek(h, -1000, SeekFrom::kEnd), 9000);
  EXPECT_TRUE(FileSetEnd(h));
  EXPECT_EQ(FileSize(h), 9000);
  // At the end a read gives 0, distinct from the -1 that a bad handle gives below.
  EXPECT_EQ(FileRead(h, got, 200), 0);
  EXPECT_TRUE(FileReserve(h, 20000));
  EXPECT_EQ(FileSize(h), 20000);
  // Reserving moved the end to 20000 but not the position.
  EXPECT_EQ(FileSeek(h, 0, SeekFrom::kCurrent), 9000);
  EXPECT_EQ(FileSeek(h, -5, SeekFrom::kBegin), -1);
  EXPECT_TRUE(FileClose(h));
  EXPECT_EQ(FileRead(kNoFile, got, 1), -1);
  EXPECT_EQ(FileRead(0, got, 1), -1);
}

TEST(Win32Files, TempFileOpenMakesANewFileAtTheName) {
  const std::string dir = qpz::test::TempDir("w32temp");
  const std::string path = dir + "t.tmp";
  qpz::test::WriteBytes(path, Pattern(64));
  // A second name of the same file (a hard link) keeps the old contents.
  const std::string other = dir + "other.tmp";
  // The link tells a new file from one emptied in place: emptying would leave the 3 new bytes
  // under both names.
  ASSERT_TRUE(::CreateHardLinkA(other.c_str(), path.c_str(), nullptr));
  const FileHandle h = TempFileOpen(path.c_str(), kAccessWrite, kShareNone, Creation::kCreateAlways);
  ASSERT_TRUE(IsFile(h));
  EXPECT_EQ(FileWrite(h, "new", 3), 3);
  FileClose(h);
  EXPECT_EQ(qpz::test::ReadBytes(path).size(), 3u);
  EXPECT_EQ(qpz::test::ReadBytes(other), Pattern(64));
  EXPECT_FALSE(IsFile(TempFileOpen(dir.c_str(), kAccessRead, kShareRead, Creation::kOpenExisting)));
}

TEST(Win32Mapping, ViewsOfFilesAndOfThePageFile) {
  const std::string dir = qpz::test::TempDir("w32map");
  const std::string path = dir + "m.bin";
  // 70000 is no multiple of the 4096-byte page, so a size rounded up to whole pages would fail the
  // MappingSize check.
  const std::vector<uint8_t> data = Pattern(70000);
  qpz::test::WriteBytes(path, data);
  FileHandle f = FileOpen(path.c_str(), kAccessRead, kShareRead, Creation::kOpenExisting);
  MappingHandle m = CreateMapping(f, false);
  ASSERT_NE(m, kNoMapping);
  FileClose(f);  // the section keeps the file
  EXPECT_EQ(MappingSize(m), 70000);
  EXPECT_EQ(MapView(m, true), nullptr);  // a read-only section gives no writable view
  void* view = MapView(m, false);
  ASSERT_NE(view, nullptr);
  EXPECT_EQ(std::memcmp(view, data.data(), data.size()), 0);
  UnmapView(view, 70000);
  CloseMapping(m);

  // A writable section larger than its file extends the file.
  const std::string grown = dir + "grown.bin";
  f = FileOpen(grown.c_str(), kAccessReadWrite, kShareNone, Creation::kCreateAlways);
  ASSERT_EQ(FileWrite(f, "ab", 2), 2);
  m = CreateMapping(f, true, 8192);
  ASSERT_NE(m, kNoMapping);
  auto* bytes = static_cast<uint8_t*>(MapView(m, true));
  ASSERT_NE(bytes, nullptr);
  EXPECT_EQ(bytes[0], 'a');
  // The last byte of the section, far past the 2 bytes written, so it reaches the file only if the
  // file has grown to 8192.
  bytes[8191] = 0x5A;
  UnmapView(bytes, 8192);
  CloseMapping(m);
  // Opened with kShareNone, so it must be closed before ReadBytes can open the file.
  FileClose(f);
  const std::vector<uint8_t> back = qpz::test::ReadBytes(grown);
  ASSERT_EQ(back.size(), 8192u);
  EXPECT_EQ(back[8191], 0x5A);

  // The kernel maps no empty file.
  const std::string empty = dir + "empty.bin";
  f = FileOpen(empty.c_str(), kAccessReadWrite, kShareNone, Creation::kCreateAlways);
  // Without a size the section takes the file's own, here 0; the section above was given 8192.
  EXPECT_EQ(CreateMapping(f, false), kNoMapping);
  FileClose(f);

  // Page-file blocks: zero, writable, a mapped section of their own.
  auto* block = static_cast<uint8_t*>(AllocAnonymous(1 << 20));
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(block[0], 0);
  EXPECT_EQ(block[(1 << 20) - 1], 0);
  block[12345] = 7;
  MEMORY_BASIC_INFORMATION info{};
  ASSERT_NE(::VirtualQuery(block, &info, sizeof info), 0u);
  // MEM_MAPPED marks a view of a section; memory from VirtualAlloc would be MEM_PRIVATE.
  EXPECT_EQ(info.Type, static_cast<DWORD>(MEM_MAPPED));
  FreeAnonymous(block, 1 << 20);
  ASSERT_NE(::VirtualQuery(block, &info, sizeof info), 0u);
  // VirtualQuery succeeds for free addresses too, so only the state shows that the block is gone.
  EXPECT_EQ(info.State, static_cast<DWORD>(MEM_FREE));
}

}  // namespace
