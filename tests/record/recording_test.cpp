// Recording through the exports: the duplex probe, the input open and its
// failures, the take file, the stop's aligned and plain copies with their
// rate conversion, the level and the budget, with a WAV microphone on the
// hand-driven sound clock.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "engine/engine_state.h"
#include "output/streaming.h"
#include "output/voices.h"
#include "platform/mixer.h"
#include "platform/soft_sound/device_test_seams.h"
#include "platform/soft_sound/sound_test_seams.h"
#include "platform/sound.h"
#include "platform/wave_in.h"
#include "qpz32d5.h"
#include "record/record_request.h"
#include "support/posix_only.h"
#include "support/tool_run.h"
#include "support/wait_for.h"
#include "support/wav_fixture.h"

using namespace qpz;

namespace {

constexpr int32_t kBufferSamples = 3072;

// A microphone signal with positive, negative and zero samples.
std::vector<int16_t> MicSignal(size_t n) {
  std::vector<int16_t> s(n);
  for (size_t i = 0; i < n; ++i) s[i] = static_cast<int16_t>(static_cast<int>(i * 37 % 20001) - 10000);
  return s;
}

// (s × 65 535) >> 16 of every sample but the last two.
std::vector<int16_t> Converted(const std::vector<int16_t>& take) {
  std::vector<int16_t> out;
  for (size_t i = 0; i + 2 < take.size(); ++i) {
    out.push_back(static_cast<int16_t>((static_cast<int32_t>(take[i]) * 65535) >> 16));
  }
  return out;
}

class Recording : public ::testing::Test {
 protected:
  void SetUp() override {
    QPZ_NEEDS_SOFT_SOUND();
    dir_ = test::TempDir("recording_" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    target_ = dir_ + "take.wav";
    // The engine's temporary files of this test alone: other engines on the
    // machine clear the shared temporary folder when they start.
    test::SetTempBase(dir_);
    plat::SetSoundSinkOverride("manual");
    plat::SetWaveInOverride("none");
  }
  void TearDown() override {
    if (IsSkipped()) return;
    AEnd();
    SetRecMode(0);
    gEngine.record.HalfDuplex = 0;
    plat::SetSoundSinkOverride("");
    plat::SetWaveInOverride("");
    plat::SetWaveInHalfDuplex(false);
    plat::FailNextWaveInOpens(0);
    test::ClearTempBase();
  }
  // The microphone plays `samples`, then silence.
  void Microphone(const std::vector<int16_t>& samples) {
    test::WriteWav(dir_ + "mic.wav", 44100, 1, 16, samples);
    plat::SetWaveInOverride("wav:" + dir_ + "mic.wav");
  }
  // A ready engine taking the microphone (full duplex) into the take file.
  void StartTake(const std::vector<int16_t>& mic) {
    Microphone(mic);
    ASSERT_EQ(AInit(0) & 0x01, 0);
    ASSERT_EQ(ARecTest(target_.c_str()), 2);
    ASSERT_EQ(ARecInit(0) & 0x04, 0);
    ASSERT_EQ(ARecStart() & 0x14, 0);
  }
  // Records `frames` frames of the microphone, collecting as a host does.
  void RecordFrames(int32_t frames) {
    for (int32_t done = 0; done < frames;) {
      const int32_t n = std::min(frames - done, 1000);
      plat::AdvanceManualSound(n);
      ARecTimer();
      done += n;
    }
  }
  std::vector<uint8_t> Target() const { return test::ReadBytes(target_); }
  std::vector<int16_t> TargetSamples() const { return test::ReadWavSamples16(target_); }
  // The header of the final file states what follows it.
  void ExpectConsistentHeader() const {
    const std::vector<uint8_t> f = Target();
    ASSERT_GE(f.size(), 44u);
    EXPECT_EQ(test::Le32(f, 40), f.size() - 44);
    EXPECT_EQ(test::Le32(f, 4), f.size() - 8);
    EXPECT_EQ(test::Le16(f, 22), 1);
    EXPECT_EQ(test::Le32(f, 24), 44100u);
  }

  std::string dir_;
  std::string target_;
};

TEST_F(Recording, DuplexProbe) {
  struct Case {
    const char* name;
    bool microphone;
    bool halfDuplexCard;
    bool duplexCall;
    int32_t level;
    bool outputClosed;
  } cases[] = {
      {"full duplex", true, false, false, 2, false},
      {"ARecDuplex first", true, false, true, 1, true},
      {"half-duplex card", true, true, false, 1, true},
      {"no input", false, false, false, 0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    gEngine.record.HalfDuplex = 0;
    plat::SetWaveInOverride("none");
    if (c.microphone) Microphone(MicSignal(100));
    plat::SetWaveInHalfDuplex(c.halfDuplexCard);
    ASSERT_EQ(AInit(0) & 0x01, 0);
    DStart(1);
    ASSERT_EQ(gEngine.sound.DeviceOpen, 1);
    gEngine.transport.RecordOffset = 77;
    if (c.duplexCall) ARecDuplex(0);
    EXPECT_EQ(ARecTest(target_.c_str()), c.level);
    EXPECT_EQ(gEngine.record.DuplexLevel, c.level);
    EXPECT_EQ(gEngine.sound.DeviceOpen == 0, c.outputClosed);
    EXPECT_EQ(gEngine.transport.RecordOffset, 0);
    // The probe leaves no input open and no take behind.
    EXPECT_EQ(LoadShared(gEngine.record.RecordInput), nullptr);
    EXPECT_EQ(gEngine.record.RecordOpen, 0);
    EXPECT_STREQ(gEngine.record.RecordTarget, target_.c_str());
    AEnd();
  }
}

TEST_F(Recording, ProbeWithoutTheEngineClosesItsInput) {
  Microphone(MicSignal(10));
  EXPECT_EQ(ARecTest(target_.c_str()), 2);
  EXPECT_EQ(LoadShared(gEngine.record.RecordInput), nullptr);
  EXPECT_EQ(ARecInit(0), Status());  // not ready: the status word at once
  EXPECT_EQ(gEngine.record.RecordOpen, 0);
  EXPECT_EQ(RGetName(3, 4), 1);
}

TEST_F(Recording, InitWithBothOpensFailing) {
  ASSERT_EQ(AInit(0) & 0x01, 0);
  const int32_t status = ARecInit(0);
  EXPECT_EQ(status & 0x04, 0x04);
  EXPECT_EQ(gEngine.record.RecordOpen, 0);
  EXPECT_EQ(gEngine.sound.RecordingActive, 0);
}

// When only the second open succeeds the output is suspended for the take,
// and closed, so that no voice loops its last buffer meanwhile.
TEST_F(Recording, InitWhenOnlyTheSecondOpenSucceeds) {
  Microphone(MicSignal(100));
  ASSERT_EQ(AInit(0) & 0x01, 0);
  DStart(1);
  ASSERT_EQ(gEngine.sound.DeviceOpen, 1);
  plat::FailNextWaveInOpens(1);
  EXPECT_EQ(ARecInit(0) & 0x04, 0);
  EXPECT_EQ(gEngine.record.RecordOpen, 1);
  EXPECT_EQ(gEngine.sound.RecordingActive, 1);
  EXPECT_EQ(gEngine.sound.DeviceOpen, 0);
  ARecStop();
  EXPECT_EQ(gEngine.sound.RecordingActive, 0);
  EXPECT_EQ(gEngine.record.RecordOpen, 0);
}

TEST_F(Recording, TakeFileGrowsByCollectedBuffers) {
  const std::vector<int16_t> mic = MicSignal(4 * kBufferSamples);
  StartTake(mic);
  if (HasFatalFailure()) return;
  const std::string take = gEngine.temp.RecordNameA;
  std::vector<uint8_t> f = test::ReadBytes(take);
  ASSERT_EQ(f.size(), 44u);
  EXPECT_EQ(test::Le32(f, 40), 2200000u);
  EXPECT_EQ(test::Le16(f, 22), 1);
  plat::AdvanceManualSound(kBufferSamples - 1);
  ARecTimer();
  EXPECT_EQ(test::ReadBytes(take).size(), 44u);  // no buffer full yet
  plat::AdvanceManualSound(kBufferSamples + 1);
  ARecTimer();
  f = test::ReadBytes(take);
  ASSERT_EQ(f.size(), 44u + 2 * 6144);
  std::vector<int16_t> got((f.size() - 44) / 2);
  std::memcpy(got.data(), f.data() + 44, got.size() * 2);
  EXPECT_EQ(got, std::vector<int16_t>(mic.begin(), mic.begin() + 2 * kBufferSamples));
  EXPECT_EQ(gEngine.exporting.RenderBytes, 2 * 6144);
  EXPECT_GT(ARecPlay(), 0);
  ARecStop();
  EXPECT_FALSE(test::ReadBytes(take).size() > 0);  // the take is deleted
}

// AEnd during a take stops it as ARecStop would: the input is closed (the
// device is free for the next AInit's take), the take reaches its final
// file instead of being deleted with the temporary files, and the next
// cycle starts with no take open.
TEST_F(Recording, EndDuringATakeClosesTheInputAndKeepsTheTake) {
  const std::vector<int16_t> mic = MicSignal(4 * kBufferSamples);
  StartTake(mic);
  if (HasFatalFailure()) return;
  RecordFrames(2 * kBufferSamples);
  AEnd();
  EXPECT_EQ(LoadShared(gEngine.record.RecordInput), nullptr);
  EXPECT_EQ(gEngine.record.RecordOpen, 0);
  EXPECT_EQ(gEngine.record.TakeRunning, 0);
  ExpectConsistentHeader();
  EXPECT_GE(TargetSamples().size(), static_cast<size_t>(kBufferSamples));
  ASSERT_EQ(AInit(0) & 0x01, 0);
  EXPECT_EQ(gEngine.record.RecordOpen, 0);
  EXPECT_EQ(ARecInit(0) & 0x04, 0);
  ARecStop();
}

// A device that reports more recorded bytes than its buffer holds: the
// take gets the buffer, never what lies behind it.
TEST_F(Recording, RecordedCountIsLimitedToTheBuffer) {
  const std::vector<int16_t> mic = MicSignal(kBufferSamples);
  Microphone(mic);
  ASSERT_EQ(AInit(0) & 0x01, 0);
  ARecTest(target_.c_str());
  ARecInit(0);
  ARecStart();
  plat::AdvanceManualSound(kBufferSamples);
  gEngine.record.RecordHeaders[0].bytesRecorded = 1u << 30;
  ARecTimer();
  EXPECT_EQ(gEngine.exporting.RenderBytes, 6144);
  const std::vector<uint8_t> f = test::ReadBytes(gEngine.temp.RecordNameA);
  ASSERT_EQ(f.size(), 44u + 6144);
  std::vector<int16_t> got(kBufferSamples);
  std::memcpy(got.data(), f.data() + 44, 6144);
  EXPECT_EQ(got, mic);
}

// The stop shifts the take by the measured offset: silence in front of it,
// or its start dropped.
TEST_F(Recording, StopAlignsTheTakeByTheOffset) {
  const std::vector<int16_t> mic = MicSignal(10000);
  struct Case {
    int32_t offset;
    int32_t silenceBytes;
    int32_t droppedBytes;
  } cases[] = {{1000, 1000, 0}, {-1003, 0, 1008}, {200000, 0, 0}, {0, 0, 0}, {75600, 75600, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.offset);
    Microphone(mic);
    ASSERT_EQ(AInit(0) & 0x01, 0);
    ASSERT_EQ(ARecTest(target_.c_str()), 2);
    SetRecMode(1);
    gEngine.sound.Voices[1].frequency = 44100;
    ASSERT_EQ(ARecInit(0) & 0x04, 0);
    ARecStart();
    RecordFrames(static_cast<int32_t>(mic.size()));
    gEngine.transport.RecordOffset = c.offset;
    EXPECT_EQ(ARecStop() & 0x10, 0);
    std::vector<int16_t> expect(static_cast<size_t>(c.silenceBytes / 2), 0);
    const std::vector<int16_t> kept(mic.begin() + c.droppedBytes / 2, mic.end());
    const std::vector<int16_t> converted = Converted(kept);
    expect.insert(expect.end(), converted.begin(), converted.end());
    EXPECT_EQ(TargetSamples(), expect);
    ExpectConsistentHeader();
    SetRecMode(0);
    AEnd();
  }
}

TEST_F(Recording, PlainPathWithoutARequest) {
  const std::vector<int16_t> mic = MicSignal(5000);
  Microphone(mic);
  ASSERT_EQ(AInit(0) & 0x01, 0);
  ASSERT_EQ(ARecTest(target_.c_str()), 2);
  ARecInit(0);
  ARecStart();
  RecordFrames(5000);
  gEngine.transport.RecordOffset = 4000;  // not applied without a request
  ARecStop();
  EXPECT_EQ(TargetSamples(), Converted(mic));
  ExpectConsistentHeader();
}

// At 50 400 Hz the arrangement plays faster: the take is stretched by
// 65 536 / 56 174.
TEST_F(Recording, TakeFollowsTheArrangementsFrequency) {
  const std::vector<int16_t> mic = MicSignal(20000);
  Microphone(mic);
  ASSERT_EQ(AInit(0) & 0x01, 0);
  ASSERT_EQ(ARecTest(target_.c_str()), 2);
  ARecInit(0);
  ARecStart();
  RecordFrames(20000);
  gEngine.sound.Voices[1].frequency = 50400;
  ARecStop();
  const std::vector<int16_t> got = TargetSamples();
  EXPECT_NEAR(static_cast<double>(got.size()), 19998 * 65536.0 / 56174, 2.0);
  ExpectConsistentHeader();
}

TEST_F(Recording, LevelOnlyForEngineTypesThreeAndFour) {
  std::vector<int16_t> mic(kBufferSamples, 100);
  mic[16] = -20000;  // every 8th sample is looked at
  mic[17] = 30000;
  struct Case {
    int32_t type;
    int32_t level;
  } cases[] = {{0, 0}, {3, 20000}, {4, 20000}, {5, 0}, {2, 0}};
  for (const Case& c : cases) {
    Microphone(mic);
    ATyp(c.type);
    ASSERT_EQ(AInit(0) & 0x01, 0);
    ARecTest(target_.c_str());
    ARecInit(0);
    ARecStart();
    RecordFrames(kBufferSamples);
    EXPECT_EQ(ARecPegel(1), c.level) << c.type;
    gEngine.player.SamplePeak = 1234;  // 0 asks for the single-sample player's level
    EXPECT_EQ(ARecPegel(0), 1234) << c.type;
    ARecStop();
    AEnd();
  }
  ATyp(0);
}

// Beyond the budget buffers are dropped and the failure is reported; the
// take keeps what was written.
TEST_F(Recording, ExhaustedAndNegativeBudget) {
  const std::vector<int16_t> mic = MicSignal(3 * kBufferSamples);
  struct Case {
    int32_t budget;
    int32_t kept;
  } cases[] = {{6144, 6144}, {6145, 2 * 6144}, {0, 0}, {-5, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.budget);
    Microphone(mic);
    ASSERT_EQ(AInit(0) & 0x01, 0);
    ARecTest(target_.c_str());
    ARecInit(0);
    ARecStart();
    gEngine.temp.RecordBudget = c.budget;
    RecordFrames(3 * kBufferSamples);
    EXPECT_EQ(Status() & 0x10, 0x10);
    EXPECT_EQ(gEngine.exporting.RenderBytes, c.kept);
    ARecStop();
    const std::vector<int16_t> kept(mic.begin(), mic.begin() + c.kept / 2);
    EXPECT_EQ(TargetSamples(), Converted(kept));
    AEnd();
  }
}

// The effect chain and the drum preparation use the effect block during a
// full-duplex take: the take does not live there.
TEST_F(Recording, EffectBlockWritesLeaveTheTakeAlone) {
  const std::vector<int16_t> mic = MicSignal(3 * kBufferSamples);
  Microphone(mic);
  ASSERT_EQ(AInit(0) & 0x01, 0);
  ARecTest(target_.c_str());
  ARecInit(0);
  ARecStart();
  for (int32_t part = 0; part < 3; ++part) {
    plat::AdvanceManualSound(kBufferSamples / 2);
    std::memset(gEngine.buffers.EffectBlock, 0x5A, static_cast<size_t>(gEngine.buffers.EffectBlockBytes));
    plat::AdvanceManualSound(kBufferSamples / 2);
    ARecTimer();
  }
  ARecStop();
  EXPECT_EQ(TargetSamples(), Converted(mic));
}

// A half-duplex take: the output closes, the take is the clock, and the
// final file is the microphone from its start.
TEST_F(Recording, HalfDuplexTake) {
  const std::vector<int16_t> mic = MicSignal(8000);
  Microphone(mic);
  plat::SetWaveInHalfDuplex(true);
  ASSERT_EQ(AInit(0) & 0x01, 0);
  DStart(1);
  ARecDuplex(0);
  ASSERT_EQ(ARecTest(target_.c_str()), 1);
  EXPECT_EQ(gEngine.sound.DeviceOpen, 0);
  SetRecMode(1);
  gEngine.transport.RecordOffset = 2000;  // the plain path ignores it
  ASSERT_EQ(ARecInit(0) & 0x04, 0);
  EXPECT_EQ(gEngine.sound.RecordingActive, 1);
  EXPECT_EQ(DStart(1) & 0x02, 0);  // the output refuses to open meanwhile
  EXPECT_EQ(gEngine.sound.DeviceOpen, 0);
  ARecStart();
  RecordFrames(4410);
  EXPECT_EQ(AGetTime(1), 100);  // 8820 bytes of take
  RecordFrames(8000 - 4410);
  ARecStop();
  EXPECT_EQ(gEngine.sound.RecordingActive, 0);
  EXPECT_EQ(TargetSamples(), Converted(mic));
  ExpectConsistentHeader();
}

TEST_F(Recording, TargetThatCannotBeCreatedKeepsTheTake) {
  Microphone(MicSignal(kBufferSamples));
  ASSERT_EQ(AInit(0) & 0x01, 0);
  const std::string bad = dir_ + "missing/dir/take.wav";
  ARecTest(bad.c_str());
  ARecInit(0);
  ARecStart();
  RecordFrames(kBufferSamples);
  EXPECT_EQ(ARecStop() & 0x10, 0x10);
  EXPECT_EQ(test::ReadBytes(gEngine.temp.RecordNameA).size(), 44u + 6144);
}

#ifdef QPZ_HAVE_ALSA
// ALSA capture without a sound card: the test's private configuration feeds
// the capture from a raw file through ALSA's file plugin; the take holds that
// file's samples.
TEST_F(Recording, TakeFromAlsaCapture) {
  const std::vector<int16_t> in = MicSignal(2 * kBufferSamples);
  {
    std::ofstream raw(dir_ + "in.raw", std::ios::binary);
    raw.write(reinterpret_cast<const char*>(in.data()), static_cast<std::streamsize>(in.size() * 2));
    std::ofstream conf(dir_ + "alsa.conf");
    conf << "pcm.qpzmic {\n  type file\n  slave.pcm { type null }\n  file \"" << dir_ << "out.raw\"\n  infile \""
         << dir_ << "in.raw\"\n  format \"raw\"\n}\n";
  }
  test::SetEnv("ALSA_CONFIG_PATH", dir_ + "alsa.conf");
  plat::SetWaveInOverride("alsa:qpzmic");
  ASSERT_EQ(AInit(0) & 0x01, 0);
  ASSERT_EQ(ARecTest(target_.c_str()), 2);
  ASSERT_EQ(ARecInit(0) & 0x04, 0);
  ARecStart();
  const bool collected = test::WaitFor([] {
    ARecTimer();
    return gEngine.exporting.RenderBytes >= 3 * 6144;
  });
  ARecStop();
  test::UnsetEnv("ALSA_CONFIG_PATH");
  ASSERT_TRUE(collected);
  const std::vector<int16_t> take = TargetSamples();
  ASSERT_GE(take.size(), in.size());
  const std::vector<int16_t> expect = Converted(in);
  EXPECT_EQ(std::vector<int16_t>(take.begin(), take.begin() + static_cast<ptrdiff_t>(expect.size())), expect);
  ExpectConsistentHeader();
}
#endif

// A take in step with the arrangement: "RecMode" 1 arms it, the output
// start after pre-roll plays the click instead of the arrangement, the mix
// step starts the recording, and after a one-bar count-in "PlayStart" starts
// the arrangement. The microphone hears the count-in and then what is
// played; the host polls AGetTime, which measures the offset. The final
// take is the arrangement's left channel from time-line position 0.
TEST_F(Recording, TakeInStepWithTheArrangement) {
  constexpr int32_t kSongFrames = 5 * 44100;
  std::vector<int16_t> song(2 * kSongFrames);
  std::vector<int16_t> left(kSongFrames);
  for (int32_t i = 0; i < kSongFrames; ++i) {
    left[static_cast<size_t>(i)] = static_cast<int16_t>((i * 131) % 16001 - 8000);
    song[static_cast<size_t>(2 * i)] = left[static_cast<size_t>(i)];
    song[static_cast<size_t>(2 * i + 1)] = static_cast<int16_t>(-(i % 5000));
  }
  test::WriteWav(dir_ + "song.wav", 44100, 2, 16, song);
  ASSERT_EQ(AInit(0) & 0x01, 0);
  const int32_t countIn = gEngine.grid.BarBytes / 4;  // frames of one bar
  std::vector<int16_t> mic(static_cast<size_t>(countIn), 0);
  for (int32_t i = 0; i < countIn; i += 4725) mic[static_cast<size_t>(i)] = 20000;  // the clicks
  // A centre track is heard at half level on each side.
  std::vector<int16_t> heardSong(left.size());
  for (size_t i = 0; i < left.size(); ++i) heardSong[i] = static_cast<int16_t>(left[i] >> 1);
  mic.insert(mic.end(), heardSong.begin(), heardSong.end());
  Microphone(mic);
  ASSERT_EQ(ARecTest(target_.c_str()), 2);
  PPlay((dir_ + "song.wav").c_str(), 0, 0, 0, 0, 256);
  SetRecMode(1);
  AStart(8 * 176400);
  RWaveParam(50, 1);
  ASSERT_TRUE(test::WaitFor([] { return RecordRequestValue() == 3 && gEngine.record.TakeRunning == 1; }, 1000, 2))
      << "the mix step did not start the recording: request " << RecordRequestValue() << " running "
      << gEngine.record.TakeRunning << " prerolled " << gEngine.transport.Prerolled << " status " << Status();
  const VoiceBuffer& voice = gEngine.sound.Voices[1];
  // The count-in: the arrangement waits, the input runs.
  for (int32_t done = 0; done < countIn; done += 4725) {
    plat::AdvanceManualSound(std::min(4725, countIn - done));
    EXPECT_EQ(AGetTime(1), 0);
    ARecTimer();
  }
  // "PlayStart".
  StartLoopStream(gEngine.buffers.MixRing, gEngine.sizes.MixRingBytes, 352800, 1, 1);
  constexpr int32_t kStepBytes = 24000;
  constexpr int32_t kPlayedBytes = 2 * 176400;
  std::vector<int16_t> heardLeft;
  for (int32_t p = 0; p < kPlayedBytes; p += kStepBytes) {
    ASSERT_TRUE(test::WaitFor([&] { return voice.written >= p + kStepBytes; }, 1000, 2)) << p;
    const std::vector<int16_t> heard = plat::AdvanceManualSound(kStepBytes / 4);
    for (size_t i = 0; i < heard.size(); i += 2) heardLeft.push_back(heard[i]);
    DGetZeit(1);  // publishes the position the clock has reached, as a host's steady polling does
    AGetTime(1);
    ARecTimer();
  }
  EXPECT_EQ(GetVersatz(), -2 * countIn);
  // What was heard is the arrangement, from its start.
  ASSERT_GE(heardLeft.size(), static_cast<size_t>(kPlayedBytes / 4));
  EXPECT_EQ(heardLeft,
            std::vector<int16_t>(heardSong.begin(), heardSong.begin() + static_cast<ptrdiff_t>(heardLeft.size())));
  EXPECT_EQ(ARecStop() & 0x10, 0);
  const std::vector<int16_t> take = TargetSamples();
  EXPECT_EQ(take, Converted(heardLeft));
  ExpectConsistentHeader();
}

}  // namespace
