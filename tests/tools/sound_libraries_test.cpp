// libsndfile and libsoxr are loaded when a conversion first needs them: a
// library that cannot be loaded is named in the error of the command that
// needed it, and nothing else changes.
#include <gtest/gtest.h>

#include <filesystem>
#include <stdexcept>
#include <string>

#include "mix_encode.h"
#include "sample_convert.h"
#include "sound_libraries.h"
#include "support/tool_run.h"
#include "support/wav_fixture.h"

namespace qpz::tool {
namespace {

#if defined(QPZ_HAVE_SNDFILE) && defined(QPZ_HAVE_SOXR)

constexpr const char* kNoSndfile = "libqpz-test-no-sndfile.so.1";
constexpr const char* kNoSoxr = "libqpz-test-no-soxr.so.0";

// Loads the libraries under the given names for the time of a test, then
// goes back to the real ones.
class SoundLibraries : public ::testing::Test {
 protected:
  void TearDown() override { UseSoundLibraryNames("", ""); }
};

// The message of what `call` throws, or "" when it returns.
template <typename Call>
std::string ErrorOf(Call call) {
  try {
    call();
  } catch (const std::runtime_error& e) {
    return e.what();
  }
  return "";
}

std::vector<int16_t> Tone(size_t n) {
  std::vector<int16_t> tone(n);
  for (size_t i = 0; i < n; ++i) tone[i] = static_cast<int16_t>(6000 * ((i / 20) % 2 ? 1 : -1));
  return tone;
}

TEST_F(SoundLibraries, AMissingLibsndfileIsNamedByEveryUseThatNeedsIt) {
  const std::string dir = qpz::test::TempDir("nosndfile");
  qpz::test::WriteWav(dir + "tone.wav", 44100, 2, 16, Tone(2000));
  qpz::test::WriteWav(dir + "mix.wav", 44100, 2, 16, Tone(2000));
  qpz::test::SetEnv("QPZ_CACHE", dir + "cache");
  UseSoundLibraryNames(kNoSndfile, "");
  struct Case {
    const char* what;
    std::string error;
  };
  const Case cases[] = {
      {"reading a file", ErrorOf([&] { ReadAt44k(dir + "tone.wav", false); })},
      {"encoding a FLAC", ErrorOf([&] { EncodeMix(dir + "mix.wav", dir + "mix.flac", FormatForFile("x.flac", "", 0)); })},
      {"a stereo file's channel", ErrorOf([&] { ChannelCopy(dir + "tone.wav", 'l'); })},
  };
  for (const Case& c : cases) {
    EXPECT_NE(c.error.find(std::string("libsndfile (") + kNoSndfile + "), which could not be loaded: "),
              std::string::npos)
        << c.what << ": " << c.error;
  }
  // What only describes a file says nothing rather than failing.
  SourceFacts facts;
  EXPECT_FALSE(ReadSourceFacts(dir + "tone.wav", facts));
  EXPECT_FALSE(std::filesystem::exists(dir + "mix.flac"));
  qpz::test::UnsetEnv("QPZ_CACHE");
}

TEST_F(SoundLibraries, AMissingLibsoxrStopsOnlyWhatResamples) {
  const std::string dir = qpz::test::TempDir("nosoxr");
  qpz::test::WriteWav(dir + "tone44.wav", 44100, 1, 16, Tone(4410));
  qpz::test::WriteWav(dir + "tone48.wav", 48000, 1, 16, Tone(4800));
  UseSoundLibraryNames("", kNoSoxr);
  // At 44.1 kHz nothing is resampled: libsndfile alone reads it.
  EXPECT_EQ(ReadAt44k(dir + "tone44.wav", true).size(), 4410u);
  const std::string error = ErrorOf([&] { ReadAt44k(dir + "tone48.wav", true); });
  EXPECT_NE(error.find(std::string("libsoxr (") + kNoSoxr + "), which could not be loaded: "), std::string::npos)
      << error;
}

TEST_F(SoundLibraries, TheRealLibrariesLoadAgainAfterAFailedLoad) {
  const std::string dir = qpz::test::TempDir("reload");
  qpz::test::WriteWav(dir + "tone48.wav", 48000, 1, 16, Tone(4800));
  UseSoundLibraryNames(kNoSndfile, kNoSoxr);
  EXPECT_NE(ErrorOf([&] { ReadAt44k(dir + "tone48.wav", true); }), "");
  UseSoundLibraryNames("", "");
  const std::vector<float> sound = ReadAt44k(dir + "tone48.wav", true);
  EXPECT_NEAR(static_cast<double>(sound.size()), 4410.0, 2.0);  // 0.1 s at 44.1 kHz
}

#else

TEST(SoundLibraries, NeedBothLibrariesAtBuildTime) { GTEST_SKIP() << "qpz was built without libsndfile or libsoxr"; }

#endif

}  // namespace
}  // namespace qpz::tool
