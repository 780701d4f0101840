#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/files.h"
#include "qpz32d5.h"
#include "support/sample_image.h"
#include "support/wav_fixture.h"

namespace {

namespace plat = qpz::plat;

using qpz::test::MakeCompressedImage;
using qpz::test::MakeWavImage;
using qpz::test::WavLayout;

// The host's handle of an open file, as BWaveDauer receives it.
plat::FileHandle OpenToRead(const std::string& path) {
  return plat::FileOpen(path.c_str(), plat::kAccessRead, plat::kShareRead, plat::Creation::kOpenExisting);
}

WavLayout Wav(int32_t dataBytes, void (*edit)(WavLayout&) = nullptr) {
  WavLayout l;
  l.dataBytes = dataBytes;
  if (edit) edit(l);
  return l;
}

struct Case {
  const char* what;
  std::vector<uint8_t> image;
  int32_t byName;      // AWaveDauer
  int32_t byOpen = -1; // BWaveDauer with the image's size, when it differs
};

std::vector<Case> Cases() {
  return {
      {"canonical half second", MakeWavImage(Wav(88200)), 88200},
      {"8-bit mono 11025 Hz", MakeWavImage(Wav(88200, [](WavLayout& l) { l.bits = 8; l.channels = 1; l.rate = 11025; })),
       16 * 88200},
      {"22050 Hz mono", MakeWavImage(Wav(88200, [](WavLayout& l) { l.channels = 1; l.rate = 22050; })), 4 * 88200},
      {"48000 Hz: no rate scaling", MakeWavImage(Wav(88200, [](WavLayout& l) { l.rate = 48000; })), 88200},
      // Offset 40 lies inside the LIST chunk (filler bytes): the RIFF size
      // (file size - 8) is reported.
      {"LIST chunk before data", MakeWavImage(Wav(88200, [](WavLayout& l) { l.gapBytes = 50; })), 88200 + 50 + 36},
      {"RIFF and data sizes both implausible: the file size",
       MakeWavImage(Wav(88200, [](WavLayout& l) { l.riffField = 0; l.dataField = 3; })), 88244},
      {"data size equal to the length is rejected",
       MakeWavImage(Wav(88200, [](WavLayout& l) { l.riffField = 0; l.dataField = 88244; })), 88244},
      {"not PCM: negated", MakeWavImage(Wav(88200, [](WavLayout& l) { l.formatTag = 2; })), -88200},
      {"not PCM, mono: negated and doubled",
       MakeWavImage(Wav(88200, [](WavLayout& l) { l.formatTag = 2; l.channels = 1; })), -2 * 88200},
      {"compressed: 4 x the sample count", MakeCompressedImage("kick", 5000, 0, std::vector<uint8_t>(300, 0)), 20000},
      {"compressed with a length byte above 127",
       MakeCompressedImage(std::string(200, 'a'), 77, 0, std::vector<uint8_t>(300, 0)), 4 * 77},
      {"compressed with a negative count", MakeCompressedImage("k", -1, 0, std::vector<uint8_t>(300, 0)), 0},
      {"implausible RIFF size, plausible data size",
       MakeWavImage(Wav(300, [](WavLayout& l) { l.channels = 1; l.bits = 8; l.rate = 11025; l.riffField = 0x7FFFFFFF; })),
       16 * 300},
      {"neither kind", std::vector<uint8_t>(400, 'x'), 0},
      // The open-file query reads one byte beyond the sample (it does not
      // need 270 bytes of it).
      {"269 bytes are too few by name", MakeWavImage(Wav(225)), 0, 225},
      {"270 bytes are enough", MakeWavImage(Wav(226)), 226},
  };
}

TEST(WaveDuration, ByName) {
  const std::string dir = qpz::test::TempDir("duration-name");
  for (const Case& c : Cases()) {
    const std::string path = dir + "f.wav";
    qpz::test::WriteBytes(path, c.image);
    EXPECT_EQ(AWaveDauer(path.c_str()), c.byName) << c.what;
  }
  EXPECT_EQ(AWaveDauer((dir + "missing.wav").c_str()), 0);
  EXPECT_EQ(AWaveDauer(nullptr), 0);
  qpz::test::WriteBytes(dir + "empty.wav", {});
  EXPECT_EQ(AWaveDauer((dir + "empty.wav").c_str()), 0);
}

TEST(WaveDuration, OnAnOpenFileAtAnOffset) {
  const std::string dir = qpz::test::TempDir("duration-open");
  for (const Case& c : Cases()) {
    // The sample sits 1000 bytes into a bigger file; the length to assume is
    // the sample's own size, so the answers match the by-name ones, except
    // for a file too short for the by-name query.
    std::vector<uint8_t> file(1000 + c.image.size() + 500, 0xEE);
    std::copy(c.image.begin(), c.image.end(), file.begin() + 1000);
    const std::string path = dir + "bundle.bin";
    qpz::test::WriteBytes(path, file);
    const plat::FileHandle handle = OpenToRead(path);
    ASSERT_TRUE(plat::IsFile(handle));
    EXPECT_EQ(BWaveDauer(handle, 1000, static_cast<int32_t>(c.image.size())), c.byOpen >= 0 ? c.byOpen : c.byName)
        << c.what;
    plat::FileClose(handle);
  }
}

TEST(WaveDuration, OpenFileEdges) {
  const std::string dir = qpz::test::TempDir("duration-edges");
  const std::string path = dir + "short.wav";
  // A WAV header with only 100 bytes behind it: the missing bytes read as zero.
  std::vector<uint8_t> image = MakeWavImage(Wav(56));
  qpz::test::WriteBytes(path, image);
  const plat::FileHandle handle = OpenToRead(path);
  ASSERT_TRUE(plat::IsFile(handle));
  EXPECT_EQ(BWaveDauer(0, 0, 500), 0);
  EXPECT_EQ(BWaveDauer(-1, 0, 500), 0);
  EXPECT_EQ(BWaveDauer(handle, 0, 100), 56);        // data size 56 passes against length 100
  EXPECT_EQ(BWaveDauer(handle, 0, 5000), 5000);     // neither size passes: the length, stereo 16-bit
  EXPECT_EQ(BWaveDauer(handle, 50, 5000), 0);       // not a header at that offset
  EXPECT_EQ(BWaveDauer(handle, 100000, 5000), 0);   // nothing behind the offset: zeros
  EXPECT_EQ(BWaveDauer(handle, -5, 5000), 5000);    // a failed seek leaves the length
  plat::FileClose(handle);
  EXPECT_EQ(BWaveDauer(handle, 0, 5000), 5000);     // a closed handle: the read fails

  // Scaled lengths saturate at the ends of the 32-bit range.
  image = MakeWavImage(Wav(300, [](WavLayout& l) { l.channels = 1; l.bits = 8; l.rate = 11025; }));
  qpz::test::WriteBytes(path, image);
  const plat::FileHandle handle2 = OpenToRead(path);
  ASSERT_TRUE(plat::IsFile(handle2));
  EXPECT_EQ(BWaveDauer(handle2, 0, INT32_MAX), INT32_MAX);
  plat::FileClose(handle2);
  image[20] = 3;
  qpz::test::WriteBytes(path, image);
  const plat::FileHandle handle3 = OpenToRead(path);
  ASSERT_TRUE(plat::IsFile(handle3));
  EXPECT_EQ(BWaveDauer(handle3, 0, INT32_MAX), INT32_MIN);
  plat::FileClose(handle3);
}

}  // namespace
