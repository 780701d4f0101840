// The export's write-behind: the files it makes equal the in-place write's,
// byte for byte, at every length around its pieces and the mix ring's wrap;
// finishing, a second begin, AEnd and a full disk with pieces still queued
// lose nothing the file could take, and the header states what it holds.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "engine/engine_state.h"
#include "engine/expected_mix.h"
#include "engine/export_writer.h"
#include "engine/mix_export.h"
#include "platform/files.h"
#include "qpz32d5.h"
#include "support/posix_only.h"
#include "support/tool_run.h"
#include "support/wav_fixture.h"

namespace qpz::test {
namespace {

constexpr int32_t kPiece = ExportWriter::kPieceBytes;
constexpr int32_t kAllPieces = ExportWriter::kPieceCount * kPiece;

// The 16-bit value the hand-driven mix leaves at stream byte p (even): a
// value of its own for every position, so that a piece written twice, late
// or out of place shows.
int16_t Value(int32_t p) { return static_cast<int16_t>((static_cast<uint32_t>(p) * 2654435761u) >> 16); }

std::vector<uint8_t> ExpectedData(int32_t bytes) {
  std::vector<uint8_t> data(static_cast<size_t>(bytes));
  for (int32_t p = 0; p + 1 < bytes; p += 2) {
    const auto v = static_cast<uint16_t>(Value(p));
    data[p] = static_cast<uint8_t>(v);
    data[p + 1] = static_cast<uint8_t>(v >> 8);
  }
  return data;
}

// Reports a failed check of a child process on stderr (the death test shows it).
bool Holds(bool ok, const char* what) {
  if (!ok) std::fprintf(stderr, "failed: %s\n", what);
  return ok;
}

// True when `file` is a WAV whose header states exactly the data it holds,
// and that data is the hand-driven mix's first `bytes` bytes.
bool HoldsTheMix(const std::vector<uint8_t>& file, int32_t bytes) {
  if (file.size() != 44u + static_cast<size_t>(bytes)) return false;
  if (Le32(file, 40) != static_cast<uint32_t>(bytes) || Le32(file, 4) != static_cast<uint32_t>(bytes) + 36) return false;
  return std::vector<uint8_t>(file.begin() + 44, file.end()) == ExpectedData(bytes);
}

// The engine without its worker: the test is the mixer. It writes each span
// of the stream into MixRing as the mix steps would, then appends it as the
// drum bus step does, in spans of several sizes (one frame, a step, more
// than a piece's remainder, nearly the whole ring).
class ExportWriteBehind : public ::testing::Test {
 protected:
  void SetUp() override {
    ATyp(0);
    ASSERT_EQ(AInit(0) & 0x01, 0);
    AExit();
    dir_ = TempDir("export-behind");
  }
  void TearDown() override {
    UseExportWriteBehind(true);
    AEnd();
  }
  // Mixes and appends the stream from `from` to `to`; returns `to`.
  int32_t MixTo(int32_t from, int32_t to) {
    static constexpr int32_t kSpans[] = {18900, 4, 262144, 900000, 37800};
    const int32_t ringBytes = gEngine.sizes.MixRingBytes;
    int16_t* ring = gEngine.buffers.MixRing;
    for (int i = 0; from < to; ++i) {
      int32_t span = kSpans[i % 5];
      if (span > to - from) span = to - from;
      for (int32_t p = from; p < from + span; p += 2) ring[(p % ringBytes) / 2] = Value(p);
      AppendExportRegion(from, from + span);
      from += span;
    }
    return to;
  }
  // A whole export of `length` bytes (mixed a step past it, as the worker
  // does) with or without the write-behind; returns the file.
  std::vector<uint8_t> ExportWhole(int32_t length, bool behind, const std::string& name) {
    UseExportWriteBehind(behind);
    const std::string out = dir_ + name;
    AExport(out.c_str(), length);
    MixTo(0, (length & ~3) + 18900);
    EXPECT_EQ(gEngine.exporting.ExportByteCount, length & ~3);
    AExport("", 0);
    return ReadBytes(out);
  }
  std::string dir_;
};

TEST_F(ExportWriteBehind, FilesEqualTheInPlaceWriteAtEveryLength) {
  const int32_t ring = gEngine.sizes.MixRingBytes;
  const int32_t lengths[] = {
      4,                       // one frame
      18901,                   // a step and a byte that is no whole frame
      kPiece - 4,              // just short of a piece
      kPiece,                  // exactly one piece
      kPiece + 4,              // one frame into the second piece
      ring,                    // the mix ring's length
      ring + 400,              // past the ring's wrap
      kAllPieces,              // every piece full at once
      kAllPieces + 18900,      // the first piece filled again
      2 * kAllPieces + 12345,  // the pieces and the ring wrap many times
  };
  for (const int32_t length : lengths) {
    const std::vector<uint8_t> plain = ExportWhole(length, false, "plain.wav");
    const std::vector<uint8_t> behind = ExportWhole(length, true, "behind.wav");
    EXPECT_TRUE(HoldsTheMix(plain, length & ~3)) << length;
    EXPECT_TRUE(plain == behind) << "length " << length;
  }
}

// The end of the export: the call that appends the last byte returns with
// the file holding all of it, so the clock shows the end only then.
TEST_F(ExportWriteBehind, TheClockShowsTheEndOnceTheFileHoldsTheLength) {
  const int32_t length = kAllPieces + 2 * kPiece + 400;
  const int32_t endMs = length / 882 * 5;
  const std::string out = dir_ + "clock.wav";
  AExport(out.c_str(), length);
  gEngine.transport.PlayMs = endMs + 5;  // a clock run ahead of the file
  MixTo(0, length - 400);
  EXPECT_LT(AGetTime(1), endMs);
  MixTo(length - 400, length);
  EXPECT_EQ(gEngine.exporting.ExportByteCount, length);
  EXPECT_GE(AGetTime(1), endMs);
  // Before the finishing call: the file has every byte (its header is still
  // the provisional one, which states the length).
  const std::vector<uint8_t> file = ReadBytes(out);
  EXPECT_TRUE(HoldsTheMix(file, length));
  AExport("", 0);
  EXPECT_TRUE(HoldsTheMix(ReadBytes(out), length));
}

// Finishing, a second begin and AEnd while pieces are still queued (or
// partly filled) write them all before the header is made final.
TEST_F(ExportWriteBehind, EndingWithPiecesQueuedKeepsEveryByte) {
  enum class End { kFinish, kSecondBegin, kAEnd };
  const struct {
    End end;
    int32_t mixed;
  } cases[] = {
      {End::kFinish, 2 * kPiece + 18900},  {End::kFinish, kAllPieces},  {End::kFinish, 18900},
      {End::kSecondBegin, 3 * kPiece + 4}, {End::kAEnd, 2 * kPiece + 8}, {End::kAEnd, 5 * kPiece},
  };
  for (const auto& c : cases) {
    const std::string out = dir_ + "ended.wav";
    AExport(out.c_str(), 8 * kPiece);
    MixTo(0, c.mixed);
    if (c.end == End::kFinish) AExport("", 0);
    if (c.end == End::kSecondBegin) AExport((out + ".next.wav").c_str(), 4000);
    if (c.end == End::kAEnd) AEnd();
    EXPECT_TRUE(HoldsTheMix(ReadBytes(out), c.mixed)) << static_cast<int>(c.end) << " " << c.mixed;
    AExport("", 0);
    if (c.end == End::kAEnd) {
      ASSERT_EQ(AInit(0) & 0x01, 0);
      AExit();
    }
  }
}

// A full disk found by the writer while more pieces are queued: the host
// sees the failure and the clock's end at once; the worker's next append,
// the finishing call or AEnd closes the file with the whole frames it took.
// The full disk is a file size limit on a child process.
TEST_F(ExportWriteBehind, AFullDiskWithPiecesQueuedEndsTheExportWithWhatTheFileTook) {
  QPZ_NEEDS_POSIX("a limit on the size of the files a process writes (RLIMIT_FSIZE)");
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  enum class End { kNextAppend, kFinish, kAEnd, kLastAppend };
  const struct {
    End end;
    int64_t fileLimit;  // bytes the file may reach
    int32_t length;     // the export's length
    int32_t kept;       // whole frames of audio the file keeps
  } cases[] = {
      {End::kNextAppend, 44 + kPiece + 100002, 8 * kPiece, kPiece + 100000},  // cut within a frame
      {End::kFinish, 44 + 2 * kPiece, 8 * kPiece, 2 * kPiece},                // at a piece's end
      {End::kAEnd, 44 + 1000, 8 * kPiece, 1000},                              // in the first piece
      {End::kLastAppend, 44 + 2 * kPiece + 6, 3 * kPiece, 2 * kPiece + 4},   // found in the last wait
  };
  for (const auto& c : cases) {
    const std::string out = dir_ + "full" + std::to_string(c.fileLimit) + ".wav";
    EXPECT_EXIT(
        {
          if (!LimitFileSize(c.fileLimit)) std::_Exit(3);
          const int32_t endMs = c.length / 882 * 5;
          AExport(out.c_str(), c.length);
          const int32_t mixed = c.end == End::kLastAppend ? c.length : 6 * kPiece;
          int32_t pos = MixTo(0, mixed);
          bool ok = true;
          if (c.end == End::kLastAppend) {
            // The wait for the last bytes found the failure: all is settled.
            ok &= Holds(gEngine.exporting.ExportFile == -1, "the file is closed when the last append returns");
          }
          for (int i = 0; i < 10000 && (Status() & QPZ_STATUS_EXPORT_WRITE_FAILED) == 0; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
          }
          ok &= Holds((Status() & QPZ_STATUS_EXPORT_WRITE_FAILED) != 0, "the status word tells of the failure");
          ok &= Holds(AGetTime(1) >= endMs, "the clock reaches the length");
          if (c.end == End::kNextAppend) {
            pos = MixTo(pos, pos + 18900);
            ok &= Holds(gEngine.exporting.ExportFile == -1, "the next append closes the file");
          }
          if (c.end == End::kAEnd) {
            AEnd();
          } else {
            ok &= Holds((AExport("", 0) & QPZ_STATUS_EXPORT_WRITE_FAILED) != 0,
                        "the finishing call's status word tells of the failure");
          }
          ok &= Holds(HoldsTheMix(ReadBytes(out), c.kept), "the file keeps the whole frames under a header that says so");
          std::_Exit(ok ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "")
        << c.fileLimit << " bytes of file";
  }
}

// A writer thread that never begins (on Windows: one created just before
// an unload takes the loader lock) is not waited for: after a few idle waits
// the producer writes what is queued and all that follows itself.
TEST(ExportWriterAlone, APieceQueueWhoseThreadNeverBeginsIsWrittenInPlace) {
  const std::string path = TempDir("export-writer-alone") + "data.raw";
  const int32_t bytes = kAllPieces + 3 * kPiece + 10;
  const std::vector<uint8_t> data = ExpectedData(bytes);
  for (const bool withThread : {true, false}) {
    const plat::FileHandle file =
        plat::FileOpen(path.c_str(), plat::kAccessReadWrite, plat::kShareRead, plat::Creation::kCreateAlways);
    ASSERT_TRUE(plat::IsFile(file));
    ExportWriter writer;
    ASSERT_TRUE(writer.Start(file, nullptr, withThread));
    EXPECT_TRUE(writer.Append(data.data(), bytes - 1000));  // more than the pieces hold
    EXPECT_TRUE(writer.AppendLast(data.data() + bytes - 1000, 1000));
    EXPECT_EQ(writer.Written(), bytes);
    writer.Release();
    plat::FileClose(file);
    EXPECT_TRUE(ReadBytes(path) == data) << withThread;
  }
}

// Through the public exports with the worker running: the write-behind's
// file is the in-place write's, a tone on two tracks over several pieces.
std::vector<uint8_t> ExportTones(const std::string& dir, bool behind, const std::string& name) {
  UseExportWriteBehind(behind);
  const int32_t length = 3 * kPiece + 1000;
  EXPECT_EQ(AInit(0) & 0x01, 0);
  PPlay((dir + "tone.wav").c_str(), 0, 0, 0, 0, 256);
  PPlay((dir + "tone.wav").c_str(), 3, 0, 0, 0, 200);
  AExport((dir + name).c_str(), length);
  AStart(length);
  RWaveParam(50, 1);
  const int32_t endMs = length / 882 * 5;
  for (int i = 0; i < 20000 && AGetTime(1) < endMs; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  EXPECT_GE(AGetTime(1), endMs);
  AExport("", 0);
  AEnd();
  UseExportWriteBehind(true);
  return ReadBytes(dir + name);
}

TEST(ExportWriteBehindWorker, TheWorkersExportEqualsTheInPlaceWrite) {
  const std::string dir = TempDir("export-behind-worker");
  WriteWav(dir + "tone.wav", 44100, 1, 16, Tone(44100 * 20, 441, 6000));
  const std::vector<uint8_t> plain = ExportTones(dir, false, "plain.wav");
  const std::vector<uint8_t> behind = ExportTones(dir, true, "behind.wav");
  ASSERT_EQ(plain.size(), 44u + 3 * kPiece + 1000);
  EXPECT_NE(Le16(plain, 44 + 2 * 44100), 0);  // the tone is there
  EXPECT_TRUE(plain == behind);
}

}  // namespace
}  // namespace qpz::test
