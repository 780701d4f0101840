// Mute and solo lines of a song and the 'channel' spelling of a sample's
// channel, through the command line: each renders what the equivalent option
// or word renders, the options replace the lines, and wrong lines are refused
// with their line.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "support/tool_run.h"
#include "support/wav_fixture.h"

namespace {

const std::string kSong =
    "profile 0\nsample a a.wav\nsample b b.wav\nsample st st.wav\ntrack 2 name bass\n"
    "play a track 1 at 1:1 repeat 4 every 1beat\nplay b track 2 at 1:3 repeat 4 every 1beat\n"
    "play st track 3 at 1:2\n";

class SongMute : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = qpz::test::TempDir("song-mute");
    // Stereo values are interleaved, so 2500 frames take 5000 values. A step of profile 0 is 4725
    // frames, longer than each of these sounds, so none of them overlap in the song.
    std::vector<int16_t> a(3000), b(2000), st(2 * 2500);
    for (size_t i = 0; i < a.size(); ++i) a[i] = static_cast<int16_t>(i % 100 < 50 ? 9000 : -9000);
    // A ramp from -8000 to 7960 (399 * 40 - 8000) every 400 values; the inner cast keeps the
    // subtraction signed.
    for (size_t i = 0; i < b.size(); ++i) b[i] = static_cast<int16_t>(static_cast<int>(i % 400) * 40 - 8000);
    for (size_t i = 0; i < st.size(); ++i) st[i] = static_cast<int16_t>(i % 2 ? 7000 : -3000);  // left, right
    qpz::test::WriteWav(dir_ + "a.wav", 44100, 1, 16, a);
    qpz::test::WriteWav(dir_ + "b.wav", 44100, 1, 16, b);
    qpz::test::WriteWav(dir_ + "st.wav", 44100, 2, 16, st);
  }
  // The song rendered with these options; empty when it failed.
  std::vector<uint8_t> Render(const std::string& text, const std::string& options, qpz::test::ToolRun* run = nullptr) {
    std::ofstream(dir_ + "s.song") << text;
    // Output left by an earlier Render in the same test could otherwise pass for the new result.
    std::remove((dir_ + "out.wav").c_str());
    const qpz::test::ToolRun r = qpz::test::RunQpz("render s.song -o out.wav " + options, dir_, "QPZ_AUDIO=null");
    // Filled before the status check, so a caller also gets the status and error text of a failed
    // run.
    if (run != nullptr) *run = r;
    if (r.status != 0) return {};
    return qpz::test::ReadBytes(dir_ + "out.wav");
  }
  std::string dir_;
};

TEST_F(SongMute, LinesRenderAsTheOptionsAndTheOptionsReplaceThem) {
  struct Case {
    std::string lines, options, sameAs;
  };
  const Case cases[] = {
      {"mute 2\n", "", "--mute 2"},
      {"mute bass\n", "", "--mute 2"},
      {"solo 1,3\n", "", "--solo 1,3"},
      {"solo 1 bass\nmute 1\n", "", "--solo 1,2 --mute 1"},
      {"solo 1\nsolo 2\n", "", "--solo 1,2"},
      {"mute 2\n", "--solo 2", "--solo 2"},  // the options replace the lines
      {"solo 3\n", "--mute 1", "--mute 1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.lines + c.options);
    const std::vector<uint8_t> got = Render(kSong + c.lines, c.options);
    const std::vector<uint8_t> want = Render(kSong, c.sameAs);
    // A failed render is empty, so two failures would compare equal without this check.
    ASSERT_FALSE(got.empty());
    EXPECT_EQ(got, want);
  }
  // A mute line changes the render.
  EXPECT_NE(Render(kSong + "mute 2\n", ""), Render(kSong, ""));
}

TEST_F(SongMute, TheChannelWordMayBeSpelledWithChannel) {
#ifndef QPZ_HAVE_SNDFILE
  GTEST_SKIP() << "qpz without libsndfile (the Windows build) takes no channel of a stereo file";
#endif
  for (const char* side : {"left", "right", "mix"}) {
    std::string spelled = kSong, plain = kSong;
    // The 6 is the length of "st.wav", which stands only on the sample line, so the rest of the
    // song stays the same.
    spelled.replace(spelled.find("st.wav"), 6, std::string("st.wav channel ") + side);
    plain.replace(plain.find("st.wav"), 6, std::string("st.wav ") + side);
    const std::vector<uint8_t> got = Render(spelled, "");
    ASSERT_FALSE(got.empty()) << side;
    EXPECT_EQ(got, Render(plain, "")) << side;
  }
  std::string left = kSong, right = kSong;
  left.replace(left.find("st.wav"), 6, "st.wav channel left");
  right.replace(right.find("st.wav"), 6, "st.wav channel right");
  // The left channel holds -3000 throughout and the right 7000, so equal renders would mean the
  // word had no effect.
  EXPECT_NE(Render(left, ""), Render(right, ""));
}

TEST_F(SongMute, WrongLinesAreRefusedWithTheirLine) {
  struct Case {
    std::string lines, message;
  };
  const Case cases[] = {
      {"mute 40\n", "s.song:9: there is no track 40 (the song has 32 tracks)"},
      {"solo drums\n", "s.song:9: no track is named 'drums' (name tracks with 'track N name TEXT')"},
      {"mute\n", "s.song:9: write 'mute' and tracks by number or name"},
      {"solo ,\n", "s.song:9: write 'solo' and tracks by number or name"},
      {"mute 1,2\nmute 3\n", "s.song:10: no track that plays is left after the mute and solo lines"},
      {"solo 4\n", "s.song:9: no track that plays is left after the mute and solo lines"},
  };
  for (const Case& c : cases) {
    qpz::test::ToolRun r;
    EXPECT_TRUE(Render(kSong + c.lines, "", &r).empty()) << c.lines;
    EXPECT_EQ(r.status, 2) << c.lines;
    EXPECT_NE(r.err.find("qpz: " + c.message), std::string::npos) << "got: " << r.err << "\nwanted: " << c.message;
  }
  std::string bad = kSong;
  bad.replace(bad.find("st.wav"), 6, "st.wav channel up");
  qpz::test::ToolRun r;
  EXPECT_TRUE(Render(bad, "", &r).empty());
  EXPECT_NE(r.err.find("s.song:4: bad channel 'up': write left, right or mix"), std::string::npos) << r.err;
}

}  // namespace
