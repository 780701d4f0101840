// Files, mappings and the guarded copy of the platform layer.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "platform/files.h"
#include "platform/guarded_copy.h"
#include "platform/mapping.h"
#include "support/posix_only.h"
#include "support/wav_fixture.h"

using namespace qpz::plat;

namespace {

TEST(Files, ShareModesFollowTheWindowsRules) {
  const std::string path = qpz::test::TempDir("share") + "f.bin";
  qpz::test::WriteBytes(path, {1, 2, 3});
  struct Case {
    int heldAccess, heldShare, access, share;
    bool opens;
  } cases[] = {
      {kAccessRead, kShareRead, kAccessRead, kShareRead, true},
      {kAccessRead, kShareRead, kAccessWrite, kShareReadWrite, false},   // writer not shared
      {kAccessWrite, kShareReadWrite, kAccessRead, kShareRead, false},   // new open must share the writer
      {kAccessRead, kShareReadWrite, kAccessWrite, kShareReadWrite, true},
      {kAccessReadWrite, kShareNone, kAccessRead, kShareReadWrite, false},
  };
  // Both directions must agree: the held handle's share mode has to admit the new access, and the
  // new handle's share mode has to admit the access already held. The third case fails on the
  // second rule alone, since the holder shares everything but the newcomer shares only reading
  // while a writer is open.
  for (const Case& c : cases) {
    FileHandle held = FileOpen(path.c_str(), c.heldAccess, c.heldShare, Creation::kOpenExisting);
    ASSERT_TRUE(IsFile(held));
    FileHandle second = FileOpen(path.c_str(), c.access, c.share, Creation::kOpenExisting);
    EXPECT_EQ(IsFile(second), c.opens) << c.heldAccess << "/" << c.heldShare << " then " << c.access << "/" << c.share;
    // Both handles are closed in each round, because one left open would decide the outcome of the
    // next case.
    if (IsFile(second)) FileClose(second);
    FileClose(held);
  }
  // Once closed, nothing holds the file.
  FileHandle w = FileOpen(path.c_str(), kAccessWrite, kShareNone, Creation::kCreateAlways);
  EXPECT_TRUE(IsFile(w));
  FileClose(w);
}

TEST(Files, CreationModes) {
  const std::string dir = qpz::test::TempDir("create");
  const std::string path = dir + "c.bin";
  // Opening an existing file does not create a missing one, so the kCreateNew open below still
  // finds the name free.
  EXPECT_FALSE(IsFile(FileOpen(path.c_str(), kAccessRead, kShareRead, Creation::kOpenExisting)));
  FileHandle f = FileOpen(path.c_str(), kAccessWrite, kShareNone, Creation::kCreateNew);
  ASSERT_TRUE(IsFile(f));
  EXPECT_EQ(FileWrite(f, "abcdef", 6), 6);
  FileClose(f);
  // The name is taken now, so kCreateNew refuses. It must also leave the six bytes in place, as
  // the size read through the next handle shows.
  EXPECT_FALSE(IsFile(FileOpen(path.c_str(), kAccessWrite, kShareNone, Creation::kCreateNew)));
  f = FileOpen(path.c_str(), kAccessReadWrite, kShareNone, Creation::kOpenAlways);
  EXPECT_EQ(FileSize(f), 6);
  // FileSetEnd cuts at the current position, so the seek has to come first: position 2 turns the
  // six bytes into two.
  EXPECT_EQ(FileSeek(f, 2, SeekFrom::kBegin), 2);
  EXPECT_TRUE(FileSetEnd(f));
  EXPECT_EQ(FileSize(f), 2);
  char buf[8] = {};
  // Eight bytes are asked for and two are left, so the short count is returned. The read names its
  // own offset 0 and does not depend on the position, which stands at 2 after the seek.
  EXPECT_EQ(FileReadAt(f, 0, buf, 8), 2);
  EXPECT_EQ(std::string(buf, 2), "ab");
  FileClose(f);
  // The file is emptied although the handle asks for read access only.
  f = FileOpen(path.c_str(), kAccessRead, kShareRead, Creation::kTruncateExisting);
  EXPECT_EQ(FileSize(f), 0);
  FileClose(f);
  EXPECT_TRUE(FileDelete(path.c_str()));
  EXPECT_FALSE(FileExists(path.c_str()));
  EXPECT_TRUE(MakeDirectory(dir.c_str()));  // existing directory is fine
}

// Creating always leaves an empty file whatever stood at the name (an empty
// file is opened as it is, a longer one cut), and writes land at its start.
TEST(Files, CreateAlwaysEmptiesWhatStoodThere) {
  const std::string dir = qpz::test::TempDir("create-always");
  struct Case {
    const char* name;
    int before;  // -1: no file, else its length
    int access;
  } cases[] = {
      {"absent", -1, kAccessWrite},       {"empty", 0, kAccessWrite},          {"empty rw", 0, kAccessReadWrite},
      {"long", 6, kAccessWrite},          {"long rw", 6, kAccessReadWrite},    {"empty read", 0, kAccessRead},
      {"long read", 6, kAccessRead},
  };
  for (const Case& c : cases) {
    const std::string path = dir + c.name;
    // The old content is a run of the letter a, so leftovers would show: writing xy over six of
    // them without cutting would read back as xyaaaa. A length of -1 leaves the name absent.
    if (c.before >= 0) qpz::test::WriteBytes(path, std::vector<uint8_t>(static_cast<size_t>(c.before), 'a'));
    FileHandle f = FileOpen(path.c_str(), c.access, kShareNone, Creation::kCreateAlways);
    ASSERT_TRUE(IsFile(f)) << c.name;
    EXPECT_EQ(FileSize(f), 0) << c.name;
    // The read-only cases write nothing, and their file must still come back empty.
    if (c.access & kAccessWrite) {
      EXPECT_EQ(FileWrite(f, "xy", 2), 2) << c.name;
    }
    FileClose(f);
    const std::vector<uint8_t> bytes = qpz::test::ReadBytes(path);
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), (c.access & kAccessWrite) ? "xy" : "") << c.name;
  }
}

// Space allocated ahead leaves the file's length and position alone: a
// file cut short ends at its last write, and the end set there drops the
// space past it. Where the system has no such call nothing changes either.
TEST(Files, AllocateAheadKeepsTheLengthAndPosition) {
  const std::string path = qpz::test::TempDir("allocate-ahead") + "a.bin";
  FileHandle f = FileOpen(path.c_str(), kAccessReadWrite, kShareRead, Creation::kCreateAlways);
  ASSERT_TRUE(IsFile(f));
  EXPECT_EQ(FileWrite(f, "head", 4), 4);
  // The result is not checked here, because a system without such a call may report failure; the
  // length and position below must hold either way.
  FileAllocateAhead(f, 1 << 20);
  EXPECT_EQ(FileSize(f), 4);
  // A seek of 0 from the current place moves nothing and returns the position, which is still just
  // after head.
  EXPECT_EQ(FileSeek(f, 0, SeekFrom::kCurrent), 4);
  std::vector<uint8_t> data(70000);
  // The multiplier 13 is odd, so the byte pattern repeats only after 256 bytes, and data written
  // at a slightly wrong offset would not match.
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i * 13 + 1);
  EXPECT_EQ(FileWrite(f, data.data(), static_cast<int32_t>(data.size())), static_cast<int32_t>(data.size()));
  EXPECT_EQ(FileSize(f), 70004);
  // The position is 4 + 70000 = 70004, well short of the 1048576 bytes asked for ahead. Setting
  // the end here must keep every written byte.
  EXPECT_TRUE(FileSetEnd(f));
  EXPECT_EQ(FileSize(f), 70004);
  FileClose(f);
  const std::vector<uint8_t> bytes = qpz::test::ReadBytes(path);
  ASSERT_EQ(bytes.size(), 70004u);
  EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 4), "head");
  EXPECT_TRUE(std::equal(data.begin(), data.end(), bytes.begin() + 4));
  // Bad handles and lengths are refused.
  EXPECT_FALSE(FileAllocateAhead(kNoFile, 100));
  f = FileOpen(path.c_str(), kAccessReadWrite, kShareRead, Creation::kOpenExisting);
  EXPECT_FALSE(FileAllocateAhead(f, 0));
  EXPECT_FALSE(FileAllocateAhead(f, -5));
  // The refused calls leave the length of the reopened file as it was.
  EXPECT_EQ(FileSize(f), 70004);
  FileClose(f);
}

TEST(Mapping, EmptyFileCannotBeMappedAndWritableMappingExtends) {
  const std::string dir = qpz::test::TempDir("map");
  const std::string empty = dir + "empty.bin";
  qpz::test::WriteBytes(empty, {});
  FileHandle f = FileOpen(empty.c_str(), kAccessRead, kShareRead, Creation::kOpenExisting);
  // A read-only mapping cannot extend the file, so a file of length 0 gives nothing to map.
  EXPECT_EQ(CreateMapping(f, false), kNoMapping);
  FileClose(f);

  const std::string out = dir + "out.bin";
  f = FileOpen(out.c_str(), kAccessReadWrite, kShareNone, Creation::kCreateAlways);
  // The file was just created empty; the third argument makes it 1000 bytes long, which is the
  // size of the view written and unmapped below.
  MappingHandle m = CreateMapping(f, true, 1000);
  ASSERT_NE(m, kNoMapping);
  FileClose(f);  // the mapping keeps the file
  auto* view = static_cast<uint8_t*>(MapView(m, true));
  ASSERT_NE(view, nullptr);
  std::memset(view, 7, 1000);
  UnmapView(view, 1000);
  CloseMapping(m);
  // The file is read back only after the view and the mapping are closed, and its length is the
  // mapped size.
  std::vector<uint8_t> bytes = qpz::test::ReadBytes(out);
  ASSERT_EQ(bytes.size(), 1000u);
  EXPECT_EQ(bytes[999], 7);
}

TEST(GuardedCopy, StopsWhereAShrunkFileEnds) {
  QPZ_NEEDS_POSIX("a file cut short under its mapping (Windows refuses to shorten a mapped file)");
  const std::string path = qpz::test::TempDir("guard") + "g.bin";
  const size_t size = 64 * 1024;
  qpz::test::WriteBytes(path, std::vector<uint8_t>(size, 9));
  // The handle needs write access for the cut and the mapping only reads. The handle stays open
  // after the mapping is made because the cut goes through it.
  FileHandle f = FileOpen(path.c_str(), kAccessReadWrite, kShareReadWrite, Creation::kOpenExisting);
  MappingHandle m = CreateMapping(f, false);
  auto* view = static_cast<const uint8_t*>(MapView(m, false));
  ASSERT_NE(view, nullptr);
  // Cut the file under its mapping: pages past the new end fault with SIGBUS.
  FileSeek(f, 8192, SeekFrom::kBegin);
  // The cut at 8192 is two pages of 4096 bytes. Bytes after the end of a file but inside its last
  // page read as zero and do not fault, so a cut in the middle of a page would not stop the copy
  // exactly at the new end.
  ASSERT_TRUE(FileSetEnd(f));
  // The zero fill tells copied bytes, which are 9, from bytes the copy never reached.
  std::vector<uint8_t> dst(size, 0);
  size_t copied = GuardedCopy(dst.data(), view, size);
  EXPECT_EQ(copied, 8192u);
  EXPECT_EQ(dst[8191], 9);
  EXPECT_EQ(dst[8192], 0);
  // A copy inside the remaining part is whole.
  EXPECT_EQ(GuardedCopy(dst.data(), view, 4096), 4096u);
  // The view still spans the original 64 KiB, although the file is now shorter, so the original
  // size is given back.
  UnmapView(const_cast<uint8_t*>(view), static_cast<int64_t>(size));
  CloseMapping(m);
  FileClose(f);
}

TEST(Anonymous, BlocksAreZeroed) {
  auto* block = static_cast<uint8_t*>(AllocAnonymous(1 << 20));
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(block[0], 0);
  // The first and the last byte stand for the whole block of 1 MiB.
  EXPECT_EQ(block[(1 << 20) - 1], 0);
  FreeAnonymous(block, 1 << 20);
}

}  // namespace
