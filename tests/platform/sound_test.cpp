// The software sound device: buffers, cursors, volume, pan, frequency and
// the sinks, driven by the hand-advanced clock.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <thread>

#include "platform/soft_sound/sound_test_seams.h"
#include "platform/sound.h"
#include "support/posix_only.h"
#include "support/tool_run.h"
#include "support/wait_for.h"
#include "support/wav_fixture.h"

using namespace qpz::plat;

namespace {

SoundFormat Pcm(int16_t channels, int32_t rate = 44100) {
  // The third and fourth derived fields follow from 16-bit samples: stereo at 44100 gives 176400
  // bytes a second and 4 bytes a frame.
  return SoundFormat{1, channels, rate, rate * 2 * channels, static_cast<int16_t>(2 * channels), 16, 0};
}

// The three control flags let the tests change frequency, pan and volume; a buffer created without
// them answers these calls with kSoundErrControlUnavailable.
constexpr int32_t kSecondaryFlags =
    kBufferCtrlFrequency | kBufferCtrlPan | kBufferCtrlVolume | kBufferGlobalFocus | kBufferCurrentPosition2;

// A device on the given sink with one secondary buffer holding `samples`.
struct Rig {
  // The rig owns one reference to the device and one to the buffer. Either stays null when its
  // creation did not happen, and the destructor then skips it.
  SoundDevice* device = nullptr;
  SoundBuffer* buffer = nullptr;
  SoundFormat format;

  // The sink is chosen before the device exists, because both Create and Initialize can fail on
  // account of it.
  explicit Rig(const std::string& sink) { SetSoundSinkOverride(sink); }
  ~Rig() {
    // The buffer goes before the device that made it, and the override is cleared last so that the
    // next test does not inherit the sink. Tests that read a sink's file let the rig end first.
    if (buffer != nullptr) buffer->Release();
    if (device != nullptr) device->Release();
    SetSoundSinkOverride("");
  }
  void Open() {
    // A failed ASSERT returns from this method only, so a test that calls Open goes on with
    // whatever was set up by then.
    ASSERT_EQ(SoundDevice::Create(&device), kSoundOk);
    ASSERT_EQ(device->Initialize(nullptr), kSoundOk);
    ASSERT_EQ(device->SetCooperativeLevel(0, kLevelNormal), kSoundOk);
  }
  void Load(int16_t channels, const std::vector<int16_t>& samples) {
    format = Pcm(channels);
    // The size is in bytes and equals the samples exactly, so a looping buffer wraps right after
    // the last one. The device has to be open, and Load is called once per rig, since a second
    // call would overwrite the only pointer to the first buffer.
    SoundBufferDesc d{20, kSecondaryFlags, static_cast<int32_t>(samples.size() * 2), 0, &format};
    ASSERT_EQ(device->CreateSoundBuffer(&d, &buffer), kSoundOk);
    Write(0, samples);
  }
  void Write(int32_t offset, const std::vector<int16_t>& samples) {
    void* p1 = nullptr;
    void* p2 = nullptr;
    int32_t n1 = 0, n2 = 0;
    const auto bytes = static_cast<int32_t>(samples.size() * 2);
    // The offset is in bytes. A range that runs past the end comes back in two parts: at offset 12
    // of a 16-byte buffer, 10 bytes give n1 = 4 and n2 = 6, and the second copy continues at byte
    // 4 of the source.
    ASSERT_EQ(buffer->Lock(offset, bytes, &p1, &n1, &p2, &n2), kSoundOk);
    std::memcpy(p1, samples.data(), static_cast<size_t>(n1));
    if (n2 > 0) std::memcpy(p2, reinterpret_cast<const uint8_t*>(samples.data()) + n1, static_cast<size_t>(n2));
    ASSERT_EQ(buffer->Unlock(p1, n1, p2, n2), kSoundOk);
  }
  int32_t Play() const {
    // The result is in bytes, and -1 remains if the call sets nothing.
    int32_t play = -1;
    buffer->GetCurrentPosition(&play, nullptr);
    return play;
  }
};

std::vector<int16_t> Ramp(size_t n, int16_t start, int16_t step) {
  std::vector<int16_t> v(n);
  for (size_t i = 0; i < n; ++i) v[i] = static_cast<int16_t>(start + step * static_cast<int>(i));
  return v;
}

TEST(SoundDevice, NoneSinkRefusesCreation) {
  QPZ_NEEDS_SOFT_SOUND();
  Rig r("none");
  // With this sink the refusal comes from Create itself, and the pointer stays null, so the
  // destructor has nothing to release.
  EXPECT_EQ(SoundDevice::Create(&r.device), kSoundErrNoDriver);
  EXPECT_EQ(r.device, nullptr);
}

TEST(SoundDevice, UnknownSinkFailsInitialisation) {
  QPZ_NEEDS_SOFT_SOUND();
  Rig r("speakers");
  ASSERT_EQ(SoundDevice::Create(&r.device), kSoundOk);
  // An unknown sink name passes Create and is refused only when the device is initialised.
  EXPECT_EQ(r.device->Initialize(nullptr), kSoundErrNoDriver);
}

TEST(SoundDevice, StereoBufferReachesSinkUnchangedAtUnity) {
  QPZ_NEEDS_SOFT_SOUND();
  Rig r("manual");
  r.Open();
  // Eight values are four stereo frames. The two extremes are included so that the slightest
  // scaling or clipping at unity gain would show.
  const std::vector<int16_t> samples = {100, -100, 32767, -32768, 5, 7, -1, 1};
  r.Load(2, samples);
  ASSERT_EQ(r.buffer->Play(0, 0, kPlayLooping), kSoundOk);
  const std::vector<int16_t> heard = AdvanceManualSound(10);  // 10 frames: 2.5 loops
  ASSERT_EQ(heard.size(), 20u);
  for (size_t i = 0; i < heard.size(); ++i) EXPECT_EQ(heard[i], samples[i % samples.size()]) << i;
}

TEST(SoundDevice, MonoBufferAtCentreGoesToBothChannels) {
  QPZ_NEEDS_SOFT_SOUND();
  Rig r("manual");
  r.Open();
  r.Load(1, {1000, -2000, 3000, -4000});
  r.buffer->Play(0, 0, kPlayLooping);
  const std::vector<int16_t> heard = AdvanceManualSound(4);
  const std::vector<int16_t> expect = {1000, 1000, -2000, -2000, 3000, 3000, -4000, -4000};
  EXPECT_EQ(heard, expect);
}

TEST(SoundDevice, VolumeAndPanLaw) {
  QPZ_NEEDS_SOFT_SOUND();
  struct Case {
    int32_t volume, pan;
    double left, right;  // expected gains
  };
  // Volume and pan are in hundredths of a decibel, so the gain is 10^(value / 2000): -600 gives
  // 0.501 and -2000 gives 0.1. Positive pan lowers the left channel, negative pan the right. Both
  // add up: volume -600 with pan 600 puts the left at -1200, which is 0.251. At -10000 the gain is
  // 0.00001, which is taken as silence.
  const Case cases[] = {
      {0, 0, 1.0, 1.0},         {-600, 0, 0.501, 0.501},   {-10000, 0, 0.0, 0.0},
      {0, 10000, 0.0, 1.0},     {0, -10000, 1.0, 0.0},     {0, 600, 0.501, 1.0},
      {0, -2000, 1.0, 0.1},     {-600, 600, 0.251, 0.501},
  };
  for (const Case& c : cases) {
    Rig r("manual");
    r.Open();
    r.Load(1, {20000, 20000});
    ASSERT_EQ(r.buffer->SetVolume(c.volume), kSoundOk);
    ASSERT_EQ(r.buffer->SetPan(c.pan), kSoundOk);
    r.buffer->Play(0, 0, kPlayLooping);
    const std::vector<int16_t> heard = AdvanceManualSound(2);
    // The first two values are the left and right channels of the first frame. The tolerance of 20
    // in 20000 covers the gains being given to three decimals.
    EXPECT_NEAR(heard[0], 20000 * c.left, 20) << c.volume << " " << c.pan;
    EXPECT_NEAR(heard[1], 20000 * c.right, 20) << c.volume << " " << c.pan;
  }
}

TEST(SoundDevice, BuffersAreSummedWithSaturation) {
  QPZ_NEEDS_SOFT_SOUND();
  Rig r("manual");
  r.Open();
  r.Load(1, {30000, -30000, 100});
  SoundBuffer* second = nullptr;
  // Six bytes are three mono samples, the same length as the first buffer, so the two loops stay
  // in step.
  SoundBufferDesc d{20, kSecondaryFlags, 6, 0, &r.format};
  ASSERT_EQ(r.device->CreateSoundBuffer(&d, &second), kSoundOk);
  void* p1 = nullptr;
  int32_t n1 = 0;
  // The range starts at 0 and fills the buffer exactly, so there is no second part and its
  // pointers may be null.
  ASSERT_EQ(second->Lock(0, 6, &p1, &n1, nullptr, nullptr), kSoundOk);
  const int16_t more[3] = {10000, -10000, 50};
  std::memcpy(p1, more, 6);
  second->Unlock(p1, n1, nullptr, 0);
  r.buffer->Play(0, 0, kPlayLooping);
  second->Play(0, 0, kPlayLooping);
  const std::vector<int16_t> heard = AdvanceManualSound(3);
  // 30000 + 10000 is held at 32767 and the negative sum at -32768, where plain 16-bit addition
  // would wrap to the other sign; 100 + 50 stays below the limit.
  EXPECT_EQ(heard, (std::vector<int16_t>{32767, 32767, -32768, -32768, 150, 150}));
  // The rig knows only its own buffer, so this one is released here, before the device goes.
  second->Release();
}

TEST(SoundDevice, PlayCursorFollowsTheClockAndWraps) {
  QPZ_NEEDS_SOFT_SOUND();
  Rig r("manual");
  r.Open();
  r.Load(2, std::vector<int16_t>(2 * 1000, 1));  // 1000 frames, 4000 bytes
  r.buffer->Play(0, 0, kPlayLooping);
  // The running totals are 0, 250, 1249, 1250 and 3750 frames, so the play cursor reads 0, 1000,
  // 996, 1000 and 3000 bytes. The last step passes the end of the buffer more than once within a
  // single advance.
  const int32_t steps[] = {0, 250, 999, 1, 2500};
  int64_t total = 0;
  for (int32_t s : steps) {
    AdvanceManualSound(s);
    total += s;
    int32_t play = -1, write = -1;
    ASSERT_EQ(r.buffer->GetCurrentPosition(&play, &write), kSoundOk);
    EXPECT_EQ(play, static_cast<int32_t>((total % 1000) * 4)) << total;
    // The write cursor also stays on a frame boundary, which is 4 bytes in stereo.
    EXPECT_EQ(write % 4, 0);
    EXPECT_NE(write, play);  // the write cursor leads while playing
  }
  ASSERT_EQ(r.buffer->SetCurrentPosition(2002), kSoundOk);  // rounds to the frame
  EXPECT_EQ(r.Play(), 2000);
  r.buffer->Stop();
  AdvanceManualSound(100);
  EXPECT_EQ(r.Play(), 2000);  // a stopped buffer keeps its cursor
  // The buffer is 4000 bytes long, so 4000 is the first offset outside it.
  EXPECT_EQ(r.buffer->SetCurrentPosition(4000), kSoundErrInvalidParam);
}

TEST(SoundDevice, LockGivesTwoPartsAtTheWrap) {
  QPZ_NEEDS_SOFT_SOUND();
  Rig r("manual");
  r.Open();
  r.Load(1, std::vector<int16_t>(8, 0));  // 16 bytes
  void* p1 = nullptr;
  void* p2 = nullptr;
  int32_t n1 = 0, n2 = 0;
  ASSERT_EQ(r.buffer->Lock(12, 10, &p1, &n1, &p2, &n2), kSoundOk);
  EXPECT_EQ(n1, 4);
  EXPECT_EQ(n2, 6);
  r.buffer->Unlock(p1, n1, p2, n2);
  // In turn: an offset at the end of the buffer, a negative offset, more bytes than the buffer
  // holds, and an empty range.
  const int32_t bad[][2] = {{16, 2}, {-2, 2}, {0, 17}, {0, 0}};
  for (const auto& b : bad) EXPECT_EQ(r.buffer->Lock(b[0], b[1], &p1, &n1, &p2, &n2), kSoundErrInvalidParam);
  // Two samples land at bytes 12 and 14, the other three at the start of the buffer. Playing from
  // byte 12 must then give all five in order across the wrap.
  r.Write(12, {1, 2, 3, 4, 5});
  r.buffer->SetCurrentPosition(12);
  r.buffer->Play(0, 0, kPlayLooping);
  const std::vector<int16_t> heard = AdvanceManualSound(5);
  EXPECT_EQ(heard, (std::vector<int16_t>{1, 1, 2, 2, 3, 3, 4, 4, 5, 5}));
}

TEST(SoundDevice, FrequencyResamples) {
  QPZ_NEEDS_SOFT_SOUND();
  Rig r("manual");
  r.Open();
  r.Load(1, Ramp(1000, 0, 10));
  // The sink runs at 44100, so each output frame moves the source by half a frame. The ramp rises
  // by 10 a frame, so output frame i is 5 * i, with odd frames halfway between two samples.
  ASSERT_EQ(r.buffer->SetFrequency(22050), kSoundOk);
  r.buffer->Play(0, 0, kPlayLooping);
  const std::vector<int16_t> heard = AdvanceManualSound(100);
  // Half speed: every source frame and the midpoint between neighbours.
  for (int i = 0; i < 100; ++i) EXPECT_EQ(heard[2 * i], 5 * i) << i;
  EXPECT_EQ(r.Play(), 100);  // 50 mono frames
  // At 88200 each output frame moves two source frames: 100 frames add 200 mono frames or 400
  // bytes, which takes the cursor from 100 to 500.
  r.buffer->SetFrequency(88200);
  AdvanceManualSound(100);
  EXPECT_EQ(r.Play(), 500);
  const int32_t bad[] = {99, 200001, -5};
  for (int32_t hz : bad) EXPECT_EQ(r.buffer->SetFrequency(hz), kSoundErrInvalidParam) << hz;
}

TEST(SoundDevice, OneShotPlayStopsAtTheEnd) {
  QPZ_NEEDS_SOFT_SOUND();
  Rig r("manual");
  r.Open();
  r.Load(1, {7, 7, 7});
  // Without the looping flag the three frames are heard once, and the last two of the five frames
  // are silence.
  r.buffer->Play(0, 0, 0);
  const std::vector<int16_t> heard = AdvanceManualSound(5);
  EXPECT_EQ(heard, (std::vector<int16_t>{7, 7, 7, 7, 7, 7, 0, 0, 0, 0}));
}

TEST(SoundDevice, ControlsAndRanges) {
  QPZ_NEEDS_SOFT_SOUND();
  Rig r("manual");
  r.Open();
  r.Load(1, {0, 0});
  EXPECT_EQ(r.buffer->SetVolume(1), kSoundErrInvalidParam);
  EXPECT_EQ(r.buffer->SetVolume(-10001), kSoundErrInvalidParam);
  EXPECT_EQ(r.buffer->SetPan(10001), kSoundErrInvalidParam);
  EXPECT_EQ(r.buffer->SetPan(-10001), kSoundErrInvalidParam);
  // The value 1 is not an accepted volume, so reading back -600 shows that GetVolume wrote its
  // result.
  int32_t v = 1;
  r.buffer->SetVolume(-600);
  r.buffer->GetVolume(&v);
  EXPECT_EQ(v, -600);
  SoundBuffer* plain = nullptr;
  // With no flags set the buffer is still created, but even values that are in range are refused
  // by its controls.
  SoundBufferDesc d{20, 0, 8, 0, &r.format};
  ASSERT_EQ(r.device->CreateSoundBuffer(&d, &plain), kSoundOk);
  EXPECT_EQ(plain->SetVolume(0), kSoundErrControlUnavailable);
  EXPECT_EQ(plain->SetPan(0), kSoundErrControlUnavailable);
  EXPECT_EQ(plain->SetFrequency(44100), kSoundErrControlUnavailable);
  plain->Release();
  // Only the sample width differs from the accepted format. An 8-bit format is refused here for a
  // secondary buffer, while the primary buffer in the next test can report one.
  SoundFormat eight = r.format;
  eight.bitsPerSample = 8;
  SoundBufferDesc bad{20, kSecondaryFlags, 8, 0, &eight};
  EXPECT_EQ(r.device->CreateSoundBuffer(&bad, &plain), kSoundErrInvalidParam);
  // The first field must be 20, as in the descriptors that are accepted. Neither refused call
  // creates a buffer, so plain is not released again.
  SoundBufferDesc wrongSize{24, kSecondaryFlags, 8, 0, &r.format};
  EXPECT_EQ(r.device->CreateSoundBuffer(&wrongSize, &plain), kSoundErrInvalidParam);
}

TEST(SoundDevice, PrimaryFormatNeedsPriorityLevel) {
  QPZ_NEEDS_SOFT_SOUND();
  // The initial format is set before the device opens and cleared straight after. The device keeps
  // what it found on opening, as the 22050 and 8 read below show.
  SetInitialPrimaryFormat(22050, 8, 2);
  Rig r("manual");
  r.Open();
  SetInitialPrimaryFormat(0, 0, 0);
  // The descriptor of the primary buffer carries no size and no format.
  SoundBufferDesc d{20, kBufferPrimary, 0, 0, nullptr};
  SoundBuffer* primary = nullptr;
  ASSERT_EQ(r.device->CreateSoundBuffer(&d, &primary), kSoundOk);
  SoundFormat f;
  int32_t got = 0;
  ASSERT_EQ(primary->GetFormat(&f, kSoundFormatBytes, &got), kSoundOk);
  EXPECT_EQ(got, 18);
  EXPECT_EQ(f.samplesPerSec, 22050);
  EXPECT_EQ(f.bitsPerSample, 8);
  const SoundFormat wanted = Pcm(2);
  // At the normal level that Open sets the format cannot be changed; the same call succeeds once
  // the level is raised.
  EXPECT_EQ(primary->SetFormat(&wanted), kSoundErrPriorityNeeded);
  r.device->SetCooperativeLevel(0, kLevelPriority);
  EXPECT_EQ(primary->SetFormat(&wanted), kSoundOk);
  primary->GetFormat(&f, kSoundFormatBytes, nullptr);
  EXPECT_EQ(f.samplesPerSec, 44100);
  EXPECT_EQ(f.bitsPerSample, 16);
  // The structure starts as zeros, so a sample rate of 0 after a 4-byte request shows that nothing
  // was copied past the first four bytes.
  SoundFormat part{};
  ASSERT_EQ(primary->GetFormat(&part, 4, &got), kSoundOk);  // tag and channels only
  EXPECT_EQ(got, 4);
  EXPECT_EQ(part.channels, 2);
  EXPECT_EQ(part.samplesPerSec, 0);
  // The first primary buffer is still held here, so the second request fails and leaves the
  // pointer null.
  SoundBuffer* another = nullptr;
  EXPECT_EQ(r.device->CreateSoundBuffer(&d, &another), kSoundErrInvalidCall);  // one primary
  EXPECT_EQ(another, nullptr);
  primary->Release();
}

TEST(SoundDevice, ManualClockIsEmptyWithoutADevice) {
  QPZ_NEEDS_SOFT_SOUND();
  // No rig is built in this test, so there is no device to render the ten frames.
  EXPECT_TRUE(AdvanceManualSound(10).empty());
}

// The samples between the silence of a real-time sink's stream before the
// buffer starts playing and after it is released.
std::vector<int16_t> AfterSilence(const std::vector<int16_t>& s) {
  size_t i = 0;
  // The length is rounded down to whole frames, and both ends move two samples at a time, so the
  // result starts on a left sample. A frame counts as silence only when both channels are zero.
  // Input that is silent throughout gives an empty result.
  size_t end = s.size() & ~size_t{1};
  while (i < end && s[i] == 0 && s[i + 1] == 0) i += 2;
  while (end > i && s[end - 2] == 0 && s[end - 1] == 0) end -= 2;
  return std::vector<int16_t>(s.begin() + static_cast<std::ptrdiff_t>(i), s.begin() + static_cast<std::ptrdiff_t>(end));
}

void ExpectLoopOf(const std::vector<int16_t>& heard, const std::vector<int16_t>& pattern, size_t atLeast) {
  // The pattern must have no silent frame at its start, or trimming would shift the comparison.
  // The stream may stop anywhere in the loop, and atLeast counts samples, not frames.
  const std::vector<int16_t> tail = AfterSilence(heard);
  ASSERT_GE(tail.size(), atLeast);
  for (size_t i = 0; i < tail.size(); ++i) ASSERT_EQ(tail[i], pattern[i % pattern.size()]) << i;
}

// A stereo loop of 64 frames with no silent frame in it.
std::vector<int16_t> LoopPattern() { return Ramp(128, 1, 3); }

TEST(SoundSinks, WavSinkWritesWhatWasHeard) {
  QPZ_NEEDS_SOFT_SOUND();
  const std::string path = qpz::test::TempDir("sound_wav") + "heard.wav";
  {
    // The rig lives in its own block so that the buffer and the device are released before the
    // file is read and its header sizes are compared.
    Rig r("wav:" + path);
    r.Open();
    r.Load(2, LoopPattern());
    r.buffer->Play(0, 0, kPlayLooping);
    // This sink runs in real time: 60 ms is about 2600 frames, many times the 64 frames of the
    // loop that the check needs.
    std::this_thread::sleep_for(std::chrono::milliseconds(60));
  }
  const std::vector<uint8_t> file = qpz::test::ReadBytes(path);
  ASSERT_GT(file.size(), 44u);
  // A plain WAV header takes 44 bytes. The data size at byte 40 leaves out the whole header, and
  // the size at byte 4 leaves out only the first 8 bytes; bytes 22 and 24 hold the channels and
  // the rate.
  EXPECT_EQ(qpz::test::Le32(file, 40), file.size() - 44);
  EXPECT_EQ(qpz::test::Le32(file, 4), file.size() - 8);
  EXPECT_EQ(qpz::test::Le16(file, 22), 2);
  EXPECT_EQ(qpz::test::Le32(file, 24), 44100u);
  ExpectLoopOf(qpz::test::ReadWavSamples16(path), LoopPattern(), 128);
}

#ifdef QPZ_HAVE_ALSA
// The samples of a raw device file after its leading silence.
std::vector<int16_t> RawSamples(const std::string& raw) {
  const std::vector<uint8_t> bytes = qpz::test::ReadBytes(raw);
  // An odd last byte is dropped, which matters while the device is still writing the file. Silence
  // is kept here and trimmed by AfterSilence.
  std::vector<int16_t> heard(bytes.size() / 2);
  if (!heard.empty()) std::memcpy(heard.data(), bytes.data(), heard.size() * 2);
  return heard;
}

size_t LoopSamplesIn(const std::string& raw) { return AfterSilence(RawSamples(raw)).size(); }

// Plays the loop pattern for a moment on ALSA device `pcm`, defined by the
// test's private configuration `config`, which writes what the device
// receives into `raw`; returns those samples.
std::vector<int16_t> PlayLoopThroughAlsa(const std::string& pcm, const std::string& config, const std::string& raw) {
  const std::string conf = raw + ".conf";
  {
    // The stream closes at the end of this block, so the configuration is complete on disk before
    // ALSA is pointed at it.
    std::ofstream c(conf);
    c << config;
  }
  qpz::test::SetEnv("ALSA_CONFIG_PATH", conf);
  {
    // Releasing the rig ends the playback before the variable is removed and the file is read for
    // the last time.
    Rig r("alsa:" + pcm);
    r.Open();
    // A failed ASSERT inside Open does not leave this function, so the missing device is caught
    // here before Load would use it.
    if (r.device == nullptr) {
      ADD_FAILURE() << "ALSA device " << pcm << " did not open";
    } else {
      r.Load(2, LoopPattern());
      r.buffer->Play(0, 0, kPlayLooping);
      // The devices take frames as fast as they come, and the sink may have
      // rendered a burst of silence just before the play began: wait until
      // the device has received 0.4 s of the loop, however slowly this
      // build runs.
      EXPECT_TRUE(qpz::test::WaitFor([&] { return LoopSamplesIn(raw) >= 4 * 4410 * 2; }))
          << "the sink delivered nothing";
    }
  }
  qpz::test::UnsetEnv("ALSA_CONFIG_PATH");
  return RawSamples(raw);
}

// ALSA's own file plugin stands in for a sound card: the test's private
// configuration routes the device into a raw file through the null plugin.
TEST(SoundSinks, AlsaSinkDeliversTheStreamToTheDevice) {
  QPZ_NEEDS_SOFT_SOUND();
  const std::string raw = qpz::test::TempDir("sound_alsa") + "alsa.raw";
  // The counter is compared by difference, because other tests in the same process may have
  // rendered frames before.
  const int64_t renderedBefore = GetSoundStats().framesRendered;
  const std::vector<int16_t> heard = PlayLoopThroughAlsa(
      "qpztest", "pcm.qpztest {\n  type file\n  slave.pcm { type null }\n  file \"" + raw + "\"\n  format \"raw\"\n}\n",
      raw);
  ASSERT_GT(heard.size(), 500u);
  ExpectLoopOf(heard, LoopPattern(), 128);
  // Every frame ALSA received came from the mixer.
  EXPECT_GE(GetSoundStats().framesRendered - renderedBefore, static_cast<int64_t>(heard.size() / 2));
}

// libasound is loaded when the first ALSA device opens: without it no ALSA
// device opens, as for a device the system does not have, and once it loads
// again the same device plays.
TEST(SoundSinks, WithoutLibasoundNoAlsaDeviceOpens) {
  QPZ_NEEDS_SOFT_SOUND();
  const std::string raw = qpz::test::TempDir("sound_no_alsa") + "alsa.raw";
  const std::string conf = raw + ".conf";
  {
    std::ofstream c(conf);
    c << "pcm.qpztest {\n  type file\n  slave.pcm { type null }\n  file \"" + raw + "\"\n  format \"raw\"\n}\n";
  }
  qpz::test::SetEnv("ALSA_CONFIG_PATH", conf);
  struct Case {
    const char* sink;
    const char* library;  // "" the real one
    bool opens;
  };
  // The order matters: the last case opens the same device that failed before it, which shows that
  // a failed load is not remembered.
  const Case cases[] = {
      {"alsa:qpz-no-such-pcm", "", false},
      {"alsa:qpztest", "libqpz-test-no-asound.so.2", false},
      {"alsa:qpztest", "", true},
  };
  for (const Case& c : cases) {
    // The library name is set before the device is initialised, and each round has its own rig, so
    // no device is left over from the case before.
    SetAlsaLibraryName(c.library);
    Rig r(c.sink);
    ASSERT_EQ(SoundDevice::Create(&r.device), kSoundOk);
    EXPECT_EQ(r.device->Initialize(nullptr) == kSoundOk, c.opens) << c.sink << " with " << c.library;
  }
  // The real library is put back for the tests that follow.
  SetAlsaLibraryName("");
  qpz::test::UnsetEnv("ALSA_CONFIG_PATH");
}

#ifdef QPZ_ALSA_STALL_PLUGIN
// A device that reports an underrun after 0.1 s: the sink counts it,
// recovers the stream and goes on delivering the same loop.
TEST(SoundSinks, AlsaSinkRecoversFromAnUnderrunAndCountsIt) {
  QPZ_NEEDS_SOFT_SOUND();
  const std::string raw = qpz::test::TempDir("sound_alsa_xrun") + "alsa.raw";
  const int32_t underrunsBefore = GetSoundStats().underruns;
  const std::vector<int16_t> heard = PlayLoopThroughAlsa(
      "qpzstall",
      std::string("pcm_type.qpzstall { lib \"") + QPZ_ALSA_STALL_PLUGIN + "\" }\n" +
          "pcm.qpzstall {\n  type qpzstall\n  file \"" + raw + "\"\n  xrun 4410\n}\n",
      raw);
  EXPECT_EQ(GetSoundStats().underruns - underrunsBefore, 1);
  // The underrun comes after 4410 frames of 4 bytes, or 17640 bytes; 1000 more bytes are 250
  // frames delivered after the recovery.
  ASSERT_GT(heard.size() * 2, 4u * 4410 + 1000);  // frames went on after the underrun
  // The loop must run on unbroken from its first frame to its last, so frames lost or repeated
  // during the recovery would shift the pattern unless they made up whole loops. The least length,
  // 2 * 4410 samples, is 0.1 s of stereo.
  ExpectLoopOf(heard, LoopPattern(), 2 * 4410);
}
#endif
#endif

}  // namespace
