/*
 * Runs the file mapping on real files in a temporary folder and judges it by two outcomes: what
 * the object reports about itself, and what bytes and length are on disk once it is closed. Data
 * goes in through the view returned by Create, or through a helper that writes the file directly,
 * and is read back after Close or through a read view. The shortening test shows the order of
 * calls: write, drop the view, set the length, close, read back.
 */
#include "stretch/mapped_file.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>

#include "support/wav_fixture.h"

namespace qpz::stretch {
namespace {

class MappedFileTest : public ::testing::Test {
 protected:
  // File names are appended with no separator of their own, so the folder string has to end in
  // one; otherwise the files would land beside the folder and the removal below would miss them.
  std::string dir_ = test::TempDir("mapped-file");
  // The MappedFile objects are locals of the test bodies, so they are destroyed before this runs,
  // also when an ASSERT leaves a test early.
  void TearDown() override { std::filesystem::remove_all(dir_); }
};

TEST_F(MappedFileTest, CreateLargerThenShortenLeavesTheRealLength) {
  const std::string path = dir_ + "out.bin";
  MappedFile f;
  auto* view = static_cast<uint8_t*>(f.Create(path, 10000));
  ASSERT_NE(view, nullptr);
  EXPECT_EQ(f.Size(), 10000);
  EXPECT_EQ(std::filesystem::file_size(path), 10000u);
  // The cast keeps the low 8 bits, so i = 37 gives 259 - 256 = 3. Only 1234 of the 10000 bytes are
  // written; the rest is what SetLength cuts off.
  for (int i = 0; i < 1234; ++i) view[i] = static_cast<uint8_t>(i * 7);
  // The view pointer is dead from here on, but the file stays open, which SetLength needs.
  f.Unmap();
  EXPECT_EQ(f.View(), nullptr);
  EXPECT_TRUE(f.IsOpen());
  f.SetLength(1234);
  f.Close();
  EXPECT_FALSE(f.IsOpen());
  const std::vector<uint8_t> bytes = test::ReadBytes(path);
  ASSERT_EQ(bytes.size(), 1234u);
  for (int i = 0; i < 1234; ++i) ASSERT_EQ(bytes[i], static_cast<uint8_t>(i * 7)) << i;
}

TEST_F(MappedFileTest, ZerosWrittenBeforeTheViewIsWrittenLeaveTheViewsBytes) {
  // Sizes around the 64 KB pieces the zeros are written in; the file held
  // other bytes before, which neither form may leave behind.
  for (int32_t bytes : {1, 4096, 65535, 65536, 65537, 200001}) {
    for (bool zeroedAtCreate : {true, false}) {
      const std::string path = dir_ + "zeros.bin";
      // The old file is 100 bytes longer and filled with 0xEE, so both a stale byte and a stale
      // length would show.
      test::WriteBytes(path, std::vector<uint8_t>(static_cast<size_t>(bytes) + 100, 0xEE));
      MappedFile f;
      auto* view = static_cast<uint8_t*>(f.Create(path, bytes, zeroedAtCreate));
      ASSERT_NE(view, nullptr) << bytes;
      if (!zeroedAtCreate) {
        ASSERT_TRUE(f.WriteZeros()) << bytes;
      }
      for (int32_t i = 0; i < bytes; ++i) ASSERT_EQ(view[i], 0) << bytes << " at " << i;
      // Every third byte gets a value from 1 to 251, never 0, so zeros that reached the file after
      // these writes would be noticed. The bytes between stay 0.
      for (int32_t i = 0; i < bytes; i += 3) view[i] = static_cast<uint8_t>(i % 251 + 1);
      f.Close();
      const std::vector<uint8_t> got = test::ReadBytes(path);
      ASSERT_EQ(got.size(), static_cast<size_t>(bytes));
      for (int32_t i = 0; i < bytes; ++i) {
        ASSERT_EQ(got[i], i % 3 == 0 ? static_cast<uint8_t>(i % 251 + 1) : 0) << bytes << " at " << i;
      }
    }
  }
  MappedFile none;
  EXPECT_FALSE(none.WriteZeros());  // no file open
}

TEST_F(MappedFileTest, OpenReadMapsTheWholeFile) {
  const std::string path = dir_ + "in.bin";
  test::WriteBytes(path, {1, 2, 3, 4, 5});
  MappedFile f;
  auto* view = static_cast<const uint8_t*>(f.OpenRead(path));
  ASSERT_NE(view, nullptr);
  EXPECT_EQ(f.Size(), 5);
  EXPECT_EQ(f.Name(), path);
  EXPECT_EQ(view[4], 5);
}

TEST_F(MappedFileTest, OpenReadFailuresLeaveTheObjectClosed) {
  const std::string empty = dir_ + "empty.bin";
  test::WriteBytes(empty, {});
  struct Case {
    const char* what;
    std::string name;
  } cases[] = {{"missing file", dir_ + "missing.bin"}, {"empty file", empty}, {"empty name", ""}};
  for (const Case& c : cases) {
    MappedFile f;
    EXPECT_EQ(f.OpenRead(c.name), nullptr) << c.what;
    EXPECT_FALSE(f.IsOpen()) << c.what;
    EXPECT_EQ(f.Size(), 0) << c.what;
    EXPECT_EQ(f.View(), nullptr) << c.what;
  }
}

TEST_F(MappedFileTest, OpenReadClosesWhatWasOpen) {
  const std::string a = dir_ + "a.bin";
  const std::string b = dir_ + "b.bin";
  MappedFile f;
  ASSERT_NE(f.Create(a, 100), nullptr);
  test::WriteBytes(b, {9, 9});
  ASSERT_NE(f.OpenRead(b), nullptr);
  EXPECT_EQ(f.Size(), 2);
  // The created file was closed: another object may create it again.
  MappedFile g;
  EXPECT_NE(g.Create(a, 10), nullptr);
}

TEST_F(MappedFileTest, CreateFailsOnAFileHeldOpenWithReadSharingOnly) {
  const std::string path = dir_ + "held.bin";
  test::WriteBytes(path, {1, 2, 3, 4});
  MappedFile reader;
  ASSERT_NE(reader.OpenRead(path), nullptr);
  MappedFile writer;
  EXPECT_EQ(writer.Create(path, 100), nullptr);
  EXPECT_FALSE(writer.IsOpen());
  // The length is still 4, so the refused Create has to fail before it changes the file. Once the
  // reader closes, the same writer object can be used again.
  EXPECT_EQ(std::filesystem::file_size(path), 4u);  // not truncated
  reader.Close();
  EXPECT_NE(writer.Create(path, 100), nullptr);
}

TEST_F(MappedFileTest, OperationsOnAClosedObjectDoNothing) {
  MappedFile f;
  f.Unmap();
  f.SetLength(10);
  f.Close();
  EXPECT_FALSE(f.IsOpen());
  EXPECT_EQ(f.Size(), 0);
  EXPECT_TRUE(f.Name().empty());
}

}  // namespace
}  // namespace qpz::stretch
