// qpz render against a mix worked out here from the song's text, and inputs
// the engine cannot read, converted and played at the right speed.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "support/posix_only.h"
#include "support/tool_run.h"
#include "support/wav_fixture.h"

#ifdef QPZ_HAVE_SNDFILE
#include <sndfile.h>
#endif

namespace {

using qpz::test::RunQpz;
using qpz::test::ToolRun;

using qpz::test::Noise;

std::string Slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

std::string Shell(const std::string& command) { return qpz::test::RunCommand(command).out; }

// One request as the example song means it, in time-line bytes.
struct Hit {
  const std::vector<int16_t>* sound;
  int64_t start, length, offset;
  int volume;  // 256 = unity
  int pan;     // the value qpz gives AMitte: 128 centre, 0 left only, else a position
};

// The mix the engine's rules give: each mono 16-bit WAV sample is halved and
// scaled by the track volume (65 536) times the request volume over 256;
// centre tracks go to both sides, panned tracks to each side with its gain.
// A WAV offset is found at a resolution of 16 source bytes.
void AddHit(const Hit& h, std::vector<int32_t>& left, std::vector<int32_t>& right) {
  int gl = 256, gr = 256;
  bool centre = h.pan >= 117 && h.pan <= 139;
  if (h.pan < 15) {
    gr = 0;
  } else if (h.pan > 240) {
    gl = 0;
  } else if (!centre) {
    if (h.pan < 128) gr = 2 * h.pan; else gl = 2 * (256 - h.pan);
  }
  const int64_t first = ((h.offset / 2) & ~int64_t{15}) / 2;
  for (int64_t i = 0; i < h.length / 4; ++i) {
    const int64_t src = first + i, frame = h.start / 4 + i;
    if (src >= static_cast<int64_t>(h.sound->size()) || frame >= static_cast<int64_t>(left.size())) break;
    const int32_t half = (*h.sound)[src] >> 1;
    const int32_t volL = ((65536 * gl) >> 8) * h.volume >> 8, volR = ((65536 * gr) >> 8) * h.volume >> 8;
    if (gl) left[frame] += (half * volL) >> 16;
    if (gr) right[frame] += (half * volR) >> 16;
  }
}

TEST(QpzRender, TheFirstExampleSongMatchesTheMixOfItsRequests) {
  const std::string dir = qpz::test::TempDir("render-first");
  std::filesystem::create_directories(dir + "sounds");
  const std::vector<int16_t> kick = Noise(13230, 1), snare = Noise(8820, 2), hat = Noise(2205, 3),
                             bass = Noise(88200, 4), chords = Noise(4 * 75600, 5);
  qpz::test::WriteWav(dir + "sounds/kick.wav", 44100, 1, 16, kick);
  qpz::test::WriteWav(dir + "sounds/snare.wav", 44100, 1, 16, snare);
  qpz::test::WriteWav(dir + "sounds/hat.wav", 44100, 1, 16, hat);
  qpz::test::WriteWav(dir + "sounds/bass.wav", 44100, 1, 16, bass);
  qpz::test::WriteWav(dir + "sounds/chords.wav", 44100, 1, 16, chords);
  const std::string song = Slurp(std::string(QPZ_SOURCE_DIR) + "/examples/first.song");
  ASSERT_FALSE(song.empty());
  qpz::test::WriteBytes(dir + "first.song", std::vector<uint8_t>(song.begin(), song.end()));

  const ToolRun r = RunQpz("render first.song -o out.wav", dir, "QPZ_AUDIO=null");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "out.wav\n");
  EXPECT_NE(r.err.find("qpz: done: out.wav ("), std::string::npos) << r.err;
  EXPECT_NE(r.err.find(", 0 clipped samples)"), std::string::npos) << r.err;

  // first.song, request by request: a beat is 75 600 bytes, a step 18 900.
  std::vector<Hit> hits;
  for (int k = 0; k < 16; ++k) hits.push_back({&kick, k * 75600, 52920, 0, 256, 128});
  for (int k = 0; k < 8; ++k) hits.push_back({&snare, 75600 + k * 151200, 35280, 0, 181, 96});  // -3 dB
  for (int k = 0; k < 16; ++k) hits.push_back({&hat, 37800 + k * 75600, 8820, 0, 205, 192});  // track volume 0.8
  hits.push_back({&bass, 0, 352800, 0, 205, 128});
  hits.push_back({&chords, 0, 604800, 302400, 128, 0});
  hits.push_back({&chords, 604800, 302400, 907200, 128, 0});
  const int64_t frames = (15 * 75600 + 52920) / 4;
  std::vector<int32_t> left(frames), right(frames);
  for (const Hit& h : hits) {
    if (h.pan >= 117 && h.pan <= 139) AddHit(h, left, right);
  }
  right = left;
  for (const Hit& h : hits) {
    if (!(h.pan >= 117 && h.pan <= 139)) AddHit(h, left, right);
  }

  const std::vector<uint8_t> wav = qpz::test::ReadBytes(dir + "out.wav");
  ASSERT_EQ(wav.size(), 44 + static_cast<size_t>(frames) * 4);
  EXPECT_EQ(qpz::test::Le32(wav, 40), frames * 4);
  EXPECT_EQ(qpz::test::Le16(wav, 22), 2);
  int64_t mismatches = 0;
  for (int64_t f = 0; f < frames; ++f) {
    const int16_t l = static_cast<int16_t>(qpz::test::Le16(wav, 44 + f * 4));
    const int16_t rr = static_cast<int16_t>(qpz::test::Le16(wav, 46 + f * 4));
    ASSERT_LT(std::abs(left[f]), 32767);
    if (l != left[f] || rr != right[f]) {
      if (++mismatches <= 5) ADD_FAILURE() << "frame " << f << ": " << l << "/" << rr << " instead of " << left[f] << "/" << right[f];
    }
  }
  EXPECT_EQ(mismatches, 0);

  // soxi takes the file as it is.
  QPZ_NEEDS_POSIX("soxi through the shell");
  EXPECT_EQ(Shell("soxi -c " + dir + "out.wav 2>&1"), "2\n");
  EXPECT_EQ(Shell("soxi -r " + dir + "out.wav 2>&1"), "44100\n");
  EXPECT_EQ(Shell("soxi -s " + dir + "out.wav 2>&1"), std::to_string(frames) + "\n");
}

#if defined(QPZ_HAVE_SNDFILE) && defined(QPZ_HAVE_SOXR)
// Sign changes of the left channel: twice the frequency of a sine per second.
int64_t Crossings(const std::vector<uint8_t>& wav, int64_t from, int64_t to) {
  int64_t n = 0;
  int16_t prev = 0;
  for (int64_t f = from; f < to; ++f) {
    const int16_t v = static_cast<int16_t>(qpz::test::Le16(wav, 44 + f * 4));
    if ((v >= 0) != (prev >= 0)) ++n;
    prev = v;
  }
  return n;
}

void WriteSine(const std::string& path, int format, int rate, double seconds) {
  SF_INFO info{};
  info.samplerate = rate;
  info.channels = 1;
  info.format = format;
  SNDFILE* f = sf_open(path.c_str(), SFM_WRITE, &info);
  ASSERT_NE(f, nullptr) << sf_strerror(nullptr);
  std::vector<float> v(static_cast<size_t>(rate * seconds));
  for (size_t i = 0; i < v.size(); ++i) v[i] = static_cast<float>(0.4 * std::sin(2 * M_PI * 441.0 * i / rate));
  sf_writef_float(f, v.data(), static_cast<sf_count_t>(v.size()));
  sf_close(f);
}

TEST(QpzRender, A48kHzWavAndAFlacPlayAtTheRightSpeedAfterConversion) {
  const std::string dir = qpz::test::TempDir("render-convert");
  WriteSine(dir + "tone48.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 48000, 1.0);
  WriteSine(dir + "tone.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_24, 96000, 0.5);
  const std::string text =
      "sample a tone48.wav\nsample b tone.flac\nplay a track 1 at 0s\nplay b track 2 at 1s pan left\n";
  qpz::test::WriteBytes(dir + "tones.song", std::vector<uint8_t>(text.begin(), text.end()));
  const std::string env = "QPZ_AUDIO=null QPZ_CACHE=" + dir + "cache";
  const ToolRun r = RunQpz("render tones.song -o out.wav", dir, env);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.err.find("qpz: tone48.wav (48000 Hz): converted once to 16-bit 44.1 kHz: " + dir + "cache/tone48-"),
            std::string::npos)
      << r.err;
  EXPECT_NE(r.err.find("qpz: tone.flac (FLAC): converted once to 16-bit 44.1 kHz: "), std::string::npos) << r.err;
  const std::vector<uint8_t> wav = qpz::test::ReadBytes(dir + "out.wav");
  // 1 s of the first tone, then 0.5 s of the second: 1.5 s in all.
  ASSERT_EQ(wav.size(), 44u + 66150u * 4);
  // 441 Hz is 882 sign changes a second, whatever the source rate was.
  EXPECT_NEAR(Crossings(wav, 0, 44100), 882, 2);
  EXPECT_NEAR(Crossings(wav, 44100, 66150), 441, 2);
  // A second render uses the copies.
  const ToolRun again = RunQpz("render tones.song -o out2.wav", dir, env);
  ASSERT_EQ(again.status, 0) << again.err;
  EXPECT_NE(again.err.find("qpz: tone48.wav (48000 Hz): using its 16-bit 44.1 kHz copy "), std::string::npos)
      << again.err;
  EXPECT_EQ(qpz::test::ReadBytes(dir + "out2.wav"), wav);
}

// 'qpz play FILE' converts as songs do: a 48 kHz file is heard at its pitch
// and for its length, not 9 % slow.
TEST(QpzPlay, A48kHzFileIsConvertedAndHeardAtTheRightSpeed) {
  QPZ_NEEDS_SOFT_SOUND();  // QPZ_AUDIO / --audio sinks, QPZ_AUDIO_IN
  const std::string dir = qpz::test::TempDir("play-convert");
  WriteSine(dir + "tone48.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 48000, 0.5);
  const ToolRun r = RunQpz("play --audio wav:heard.wav tone48.wav", dir, "QPZ_CACHE=" + dir + "cache");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.err.find("qpz: tone48.wav (48000 Hz): converted once to 16-bit 44.1 kHz: "), std::string::npos)
      << r.err;
  EXPECT_NE(r.err.find("qpz: played 0:00.5\n"), std::string::npos) << r.err;
  const std::vector<uint8_t> heard = qpz::test::ReadBytes(dir + "heard.wav");
  ASSERT_GT(heard.size(), 44u);
  // 441 Hz for 0.5 s: 441 sign changes (522 when played as if 44.1 kHz).
  EXPECT_NEAR(Crossings(heard, 0, static_cast<int64_t>(heard.size() - 44) / 4), 441, 4);
}

// 'qpz info' tells what qpz converts and what the file really holds; a file
// of no known kind stays an error.
TEST(QpzInfo, FilesQpzConvertsAreDescribedAsTheyAre) {
  const std::string dir = qpz::test::TempDir("info-convert");
  WriteSine(dir + "tone48.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 48000, 1.0);
  WriteSine(dir + "tone.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_24, 96000, 0.5);
  qpz::test::WriteBytes(dir + "notes.txt", std::vector<uint8_t>(100, 'x'));
  struct Case {
    const char* file;
    std::vector<std::string> lines;
  };
  const Case cases[] = {
      {"tone48.wav",
       {"kind:          wav\n", "qpz:           converts it (48000 Hz) to 16-bit 44.1 kHz for songs and play\n",
        "the file:      48000 Hz, 16-bit, 1 channel(s), 1.000 s\n"}},
      {"tone.flac",
       {"engine reads:  nothing (it does not read this kind of file)\n",
        "qpz:           converts it (FLAC) to 16-bit 44.1 kHz for songs and play\n",
        "the file:      96000 Hz, 24-bit, 1 channel(s), 0.500 s\n"}},
  };
  for (const Case& c : cases) {
    const ToolRun r = RunQpz(std::string("info ") + c.file, dir);
    EXPECT_EQ(r.status, 0) << c.file << ": " << r.err;
    EXPECT_EQ(r.err, "") << c.file;
    for (const std::string& line : c.lines) EXPECT_NE(r.out.find(line), std::string::npos) << c.file << ": " << r.out;
  }
  const ToolRun text = RunQpz("info notes.txt", dir);
  EXPECT_EQ(text.status, 2);
  EXPECT_EQ(text.err, "qpz: 'notes.txt' is neither a WAV file nor a compressed sample (or is 60 bytes or shorter)\n");
  const ToolRun missing = RunQpz("info gone.wav " + dir, dir);
  EXPECT_EQ(missing.status, 2);
  EXPECT_EQ(missing.err, "qpz: cannot read 'gone.wav': no such file\nqpz: cannot read '" + dir +
                             "': it is a folder\n");
}
#endif

TEST(QpzRender, AWavAndItsCompressedCopySoundAlikeAtTheSameVolume) {
  const std::string dir = qpz::test::TempDir("render-levels");
  std::vector<int16_t> tone(44100);
  for (size_t i = 0; i < tone.size(); ++i) tone[i] = static_cast<int16_t>(12000 * std::sin(i * 2 * M_PI * 220 / 44100));
  qpz::test::WriteWav(dir + "tone.wav", 44100, 1, 16, tone);
  ASSERT_EQ(RunQpz("convert tone.wav tone.qpz", dir).status, 0);
  const std::string wavSong = "sample t tone.wav\nplay t track 1 at 0s volume 0.7\n";
  const std::string qpzSong = "sample t tone.qpz\nplay t track 1 at 0s volume 0.7\n";
  qpz::test::WriteBytes(dir + "w.song", std::vector<uint8_t>(wavSong.begin(), wavSong.end()));
  qpz::test::WriteBytes(dir + "q.song", std::vector<uint8_t>(qpzSong.begin(), qpzSong.end()));
  ASSERT_EQ(RunQpz("render w.song -o w.wav", dir).status, 0);
  ASSERT_EQ(RunQpz("render q.song -o q.wav", dir).status, 0);
  const std::vector<int16_t> w = qpz::test::ReadWavSamples16(dir + "w.wav"), q = qpz::test::ReadWavSamples16(dir + "q.wav");
  ASSERT_EQ(w.size(), q.size());
  ASSERT_EQ(w.size(), 2u * 44100);
  double signal = 0, error = 0;
  for (size_t i = 0; i < w.size(); ++i) {
    signal += double(w[i]) * w[i];
    error += double(w[i] - q[i]) * (w[i] - q[i]);
  }
  EXPECT_GT(std::sqrt(signal / w.size()), 2000);  // 12000 x 0.7 at the half level of the mix, as RMS
  EXPECT_LT(std::sqrt(error / signal), 0.05);     // the same level, within the format's coding error
}

TEST(QpzDemo, MakesItsFilesRendersAtLeastThirtySecondsAndSaysWhereTheyAre) {
  const std::string dir = qpz::test::TempDir("demo");
  const ToolRun r = RunQpz("demo -o d/demo.wav", dir, "QPZ_AUDIO=null");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(qpz::test::ForwardSlashes(r.out), "song:   d/demo.song\nsounds: d/sounds\nmix:    d/demo.wav\n");
  EXPECT_NE(r.err.find("no sound device"), std::string::npos) << r.err;
  const std::vector<uint8_t> wav = qpz::test::ReadBytes(dir + "d/demo.wav");
  ASSERT_GT(wav.size(), 44u + 30u * 176400);
  EXPECT_EQ(qpz::test::Le32(wav, 40), wav.size() - 44);
  // Compressed and WAV sounds side by side, and not silence.
  for (const char* f : {"d/sounds/snare.qpz", "d/sounds/chords.qpz", "d/sounds/kick.wav", "d/sounds/bass.wav"}) {
    EXPECT_TRUE(std::filesystem::exists(dir + f)) << f;
  }
  int64_t loud = 0;
  for (size_t i = 44; i + 1 < wav.size(); i += 2) loud += std::abs(static_cast<int16_t>(qpz::test::Le16(wav, i))) > 2000;
  EXPECT_GT(loud, 100000);
  // The song in examples/ is the one the demo writes.
  EXPECT_EQ(Slurp(dir + "d/demo.song"), Slurp(std::string(QPZ_SOURCE_DIR) + "/examples/demo.song"));
}

}  // namespace
