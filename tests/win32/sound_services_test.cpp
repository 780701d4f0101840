// The win32 sound services against the system's own (Wine's, over the
// private PulseAudio server of scripts/wine-pulse): the format and result
// conversions, DirectSound through COM, the mixer, wave output and wave
// input.
#include <gtest/gtest.h>

#include <windows.h>
#include <mmsystem.h>
#include <dsound.h>

#include <cstring>
#include <thread>
#include <vector>

#include "platform/mixer.h"
#include "platform/sound.h"
#include "platform/wave_in.h"
#include "platform/wave_out.h"
#include "platform/win32/sound/sound_format.h"
#include "win32/hidden_window.h"
#include "support/wait_for.h"
#include "win32/pulse_server.h"

using namespace qpz;
using namespace qpz::plat;

namespace {

// Each record goes to WAVEFORMATEX and back. In the third, the sample rate and the byte rate are
// both 22050, so swapping them would go unseen; the last record has no two fields alike and a
// nonzero extraSize, which exposes any swap or dropped field.
TEST(WaveFormatRecord, ConvertsFieldByFieldBothWays) {
  static_assert(sizeof(SoundFormat) == 20 && sizeof(WAVEFORMATEX) == 18);
  const SoundFormat cases[] = {
      {1, 2, 44100, 176400, 4, 16, 0},
      {1, 1, 44100, 88200, 2, 16, 0},
      {1, 1, 22050, 22050, 1, 8, 0},
      {3, 2, 48000, 384000, 8, 32, 22},  // every field distinct
  };
  for (const SoundFormat& f : cases) {
    const WAVEFORMATEX w = ToWaveFormat(f);
    EXPECT_EQ(w.wFormatTag, f.tag);
    EXPECT_EQ(w.nChannels, f.channels);
    EXPECT_EQ(w.nSamplesPerSec, static_cast<DWORD>(f.samplesPerSec));
    EXPECT_EQ(w.nAvgBytesPerSec, static_cast<DWORD>(f.avgBytesPerSec));
    EXPECT_EQ(w.nBlockAlign, f.blockAlign);
    EXPECT_EQ(w.wBitsPerSample, f.bitsPerSample);
    EXPECT_EQ(w.cbSize, f.extraSize);
    const SoundFormat back = FromWaveFormat(w);
    EXPECT_EQ(std::memcmp(&back, &f, kSoundFormatBytes), 0) << f.samplesPerSec;
  }
}

TEST(SoundResultCodes, MapTheSystemsResults) {
  // S_FALSE is a success code other than DS_OK and must still give kSoundOk. DSERR_BUFFERLOST has
  // no counterpart of its own here and shares kSoundErrGeneric with E_FAIL.
  const struct {
    HRESULT system;
    int32_t platform;
  } cases[] = {
      {DS_OK, kSoundOk},
      {S_FALSE, kSoundOk},
      {DSERR_INVALIDPARAM, kSoundErrInvalidParam},
      {DSERR_NODRIVER, kSoundErrNoDriver},
      {DSERR_UNINITIALIZED, kSoundErrUninitialised},
      {DSERR_ALREADYINITIALIZED, kSoundErrAlreadyInitialised},
      {DSERR_INVALIDCALL, kSoundErrInvalidCall},
      {DSERR_CONTROLUNAVAIL, kSoundErrControlUnavailable},
      {DSERR_PRIOLEVELNEEDED, kSoundErrPriorityNeeded},
      {DSERR_OUTOFMEMORY, kSoundErrOutOfMemory},
      {DSERR_BUFFERLOST, kSoundErrGeneric},
      {E_FAIL, kSoundErrGeneric},
  };
  for (const auto& c : cases) EXPECT_EQ(SoundResult(c.system), c.platform) << std::hex << c.system;
}

// A thread that has not prepared itself cannot create the device; after
// InitializeSoundThread it can (the device opening retries on that).
TEST(DirectSoundDevice, NeedsThePreparedThread) {
  // Each result starts at a value its check below rejects, so a step that did not run cannot pass.
  int32_t before = kSoundOk;
  int32_t prepared = kSoundErrGeneric;
  int32_t after = kSoundErrGeneric;
  // COM is initialised per thread, so a new thread is certain to start unprepared, whatever other
  // tests did on the main one.
  std::thread t([&] {
    SoundDevice* d = nullptr;
    before = SoundDevice::Create(&d);
    if (d != nullptr) d->Release();
    prepared = InitializeSoundThread();
    d = nullptr;
    after = SoundDevice::Create(&d);
    if (d != nullptr) d->Release();
  });
  // The results are written by the thread without any lock, so they may be read only after the
  // join.
  t.join();
  EXPECT_EQ(before, kSoundErrNoDriver);
  EXPECT_EQ(prepared, kSoundOk);
  EXPECT_EQ(after, kSoundOk);
}

// Kept at namespace scope because StereoDescription hands out its address; a local would be gone
// when that function returned. The byte rate is 44100 x 4 = 176400.
constexpr SoundFormat kStereo{1, 2, 44100, 176400, 4, 16, 0};

// A 100 ms stereo buffer with a volume control, described in `size` bytes.
SoundBufferDesc StereoDescription(int32_t size) {
  // The size is left to the caller so that a test can give a wrong one: 20 is accepted, 36 is
  // refused.
  SoundBufferDesc d;
  d.size = size;
  d.flags = kBufferCtrlVolume;
  d.bufferBytes = 17640;
  d.format = &kStereo;
  return d;
}

// Gives each test an initialised device and a window, but no cooperative level; a test that needs
// one sets it. The lock is a member, so it outlasts TearDown and covers the release of the device
// as well.
class DirectSoundOutput : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(devices_.Held());
    // Has to come before Create, which fails with kSoundErrNoDriver on an unprepared thread.
    ASSERT_EQ(InitializeSoundThread(), kSoundOk);
    ASSERT_EQ(SoundDevice::Create(&device_), kSoundOk);
    const int32_t init = device_->Initialize(nullptr);
    // A missing driver is a reason to skip only when no server was promised; otherwise the same
    // result goes on to fail the assertion below.
    if (init == kSoundErrNoDriver && !test::PulseServerExpected()) {
      GTEST_SKIP() << "no sound driver (scripts/wine-pulse starts one)";
    }
    ASSERT_EQ(init, kSoundOk);
    window_ = test::HiddenWindow();
    ASSERT_NE(window_, 0) << "the system makes no window";
  }
  void TearDown() override {
    // Also runs after a skip or a failed SetUp, when device_ may still be null. A test that
    // releases the device itself must null the pointer.
    if (device_ != nullptr) device_->Release();
  }

  test::SoundDevicesLock devices_;
  SoundDevice* device_ = nullptr;
  intptr_t window_ = 0;
};

TEST_F(DirectSoundOutput, SecondInitialiseIsRefused) {
  EXPECT_EQ(device_->Initialize(nullptr), kSoundErrAlreadyInitialised);
}

TEST_F(DirectSoundOutput, PrimaryFormatIsSetAtPriorityLevel) {
  // The normal level is enough to create the primary buffer and read its format; the level is
  // raised only before SetFormat, which DirectSound refuses below priority.
  ASSERT_EQ(device_->SetCooperativeLevel(window_, kLevelNormal), kSoundOk);
  // DirectSound takes a primary buffer without a length or a format, so bufferBytes and format
  // keep their defaults.
  SoundBufferDesc d;
  d.size = 20;
  d.flags = kBufferPrimary;
  SoundBuffer* primary = nullptr;
  ASSERT_EQ(device_->CreateSoundBuffer(&d, &primary), kSoundOk);
  SoundFormat f;
  int32_t got = 0;
  ASSERT_EQ(primary->GetFormat(&f, kSoundFormatBytes, &got), kSoundOk);
  EXPECT_EQ(got, kSoundFormatBytes);
  EXPECT_EQ(f.tag, 1);
  const SoundFormat wanted{1, 2, 44100, 176400, 4, 16, 0};
  ASSERT_EQ(device_->SetCooperativeLevel(window_, kLevelPriority), kSoundOk);
  ASSERT_EQ(primary->SetFormat(&wanted), kSoundOk);
  ASSERT_EQ(primary->GetFormat(&f, kSoundFormatBytes, &got), kSoundOk);
  EXPECT_EQ(f.samplesPerSec, 44100);
  EXPECT_EQ(f.bitsPerSample, 16);
  EXPECT_EQ(f.channels, 2);
  // A short read gives the leading fields only.
  SoundFormat part;
  // Four bytes cover the tag and the channel count and stop short of samplesPerSec, which must
  // therefore still be zero.
  ASSERT_EQ(primary->GetFormat(&part, 4, &got), kSoundOk);
  EXPECT_EQ(got, 4);
  EXPECT_EQ(part.channels, 2);
  EXPECT_EQ(part.samplesPerSec, 0);
  EXPECT_EQ(primary->Release(), kSoundOk);
}

TEST_F(DirectSoundOutput, DescriptionOfAnotherSizeIsRefused) {
  SoundBufferDesc d = StereoDescription(36);
  // Starts as a non-null pointer that is not followed, so finding null afterwards shows that the
  // refused call cleared it.
  SoundBuffer* b = reinterpret_cast<SoundBuffer*>(&d);
  EXPECT_EQ(device_->CreateSoundBuffer(&d, &b), kSoundErrInvalidParam);
  EXPECT_EQ(b, nullptr);
}

TEST_F(DirectSoundOutput, SecondaryBufferPlaysLoopingWithItsControls) {
  ASSERT_EQ(device_->SetCooperativeLevel(window_, kLevelNormal), kSoundOk);
  const SoundFormat format{1, 1, 44100, 88200, 2, 16, 0};
  SoundBufferDesc d;
  d.size = 20;
  // DirectSound lets a buffer change only the controls asked for at its creation: without these
  // three control flags the setters below would fail.
  d.flags = kBufferCtrlFrequency | kBufferCtrlPan | kBufferCtrlVolume | kBufferGlobalFocus | kBufferCurrentPosition2;
  d.bufferBytes = 8820;  // 50 ms: the cursor wraps many times
  d.format = &format;
  SoundBuffer* b = nullptr;
  ASSERT_EQ(device_->CreateSoundBuffer(&d, &b), kSoundOk);

  // A region that wraps comes back in two parts.
  void* p1 = nullptr;
  void* p2 = nullptr;
  int32_t n1 = 0;
  int32_t n2 = 0;
  // The buffer ends at 8820, so the first part has 8820 - 8000 = 820 bytes and the remaining 1640
  // - 820 = 820 come from the buffer's start.
  ASSERT_EQ(b->Lock(8000, 1640, &p1, &n1, &p2, &n2), kSoundOk);
  EXPECT_EQ(n1, 820);
  EXPECT_EQ(n2, 820);
  ASSERT_NE(p1, nullptr);
  ASSERT_NE(p2, nullptr);
  std::memset(p1, 0, static_cast<size_t>(n1));
  std::memset(p2, 0, static_cast<size_t>(n2));
  EXPECT_EQ(b->Unlock(p1, n1, p2, n2), kSoundOk);

  // Volume and pan are in hundredths of a decibel; the rows reach both ends of the pan range and
  // both ends of the volume range. The last row leaves the volume at -10000, silence, so the
  // playing below is not heard.
  const struct {
    int32_t volume, pan, hz;
  } settings[] = {{0, 0, 44100}, {-600, -10000, 22050}, {-10000, 10000, 48000}};
  for (const auto& s : settings) {
    // No row uses 1 for any of the three, so a getter that writes nothing is caught.
    int32_t v = 1, p = 1, hz = 1;
    ASSERT_EQ(b->SetVolume(s.volume), kSoundOk);
    ASSERT_EQ(b->SetPan(s.pan), kSoundOk);
    ASSERT_EQ(b->SetFrequency(s.hz), kSoundOk);
    ASSERT_EQ(b->GetVolume(&v), kSoundOk);
    ASSERT_EQ(b->GetPan(&p), kSoundOk);
    ASSERT_EQ(b->GetFrequency(&hz), kSoundOk);
    EXPECT_EQ(v, s.volume);
    EXPECT_EQ(p, s.pan);
    EXPECT_EQ(hz, s.hz);
  }
  // Zero is full volume and DirectSound only attenuates, so every positive volume is out of range.
  EXPECT_EQ(b->SetVolume(1), kSoundErrInvalidParam);
  EXPECT_EQ(b->SetFrequency(-1), kSoundErrInvalidParam);

  ASSERT_EQ(b->SetCurrentPosition(4000), kSoundOk);
  int32_t play = -1, write = -1;
  ASSERT_EQ(b->GetCurrentPosition(&play, &write), kSoundOk);
  EXPECT_EQ(play, 4000);
  ASSERT_EQ(b->Play(0, 0, kPlayLooping), kSoundOk);
  // The cursor moves and, looping, comes round past the start.
  int32_t lowest = play;
  // At the last frequency set, 48000 Hz, the 4410 samples take about 92 ms a round, so the bound
  // leaves room for several rounds.
  EXPECT_TRUE(test::WaitFor(
      [&] {
        b->GetCurrentPosition(&play, &write);
        if (play < lowest) lowest = play;
        return lowest < 2000;
      },
      1000, 5))
      << "the play cursor did not come round";
  EXPECT_GE(play, 0);
  EXPECT_LT(play, 8820);
  EXPECT_EQ(b->Stop(), kSoundOk);
  EXPECT_EQ(b->Release(), kSoundOk);
}

// The device lets go of the buffers its user still holds.
TEST_F(DirectSoundOutput, ReleaseTakesTheBuffersAlong) {
  const SoundBufferDesc d = StereoDescription(20);
  for (int i = 0; i < 3; ++i) {
    // The pointer is dropped while its buffer is still looping, so the device's own Release is all
    // that is left to stop and free it.
    SoundBuffer* b = nullptr;
    ASSERT_EQ(device_->CreateSoundBuffer(&d, &b), kSoundOk);
    ASSERT_EQ(b->Play(0, 0, kPlayLooping), kSoundOk);
  }
  EXPECT_EQ(device_->Release(), kSoundOk);
  // Keeps TearDown from releasing the device a second time.
  device_ = nullptr;
}

class SystemMixer : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(devices_.Held());
    // With the server expected, a missing mixer is not skipped but left to fail at the open below.
    if (MixerDeviceCount() == 0 && !test::PulseServerExpected()) GTEST_SKIP() << "no mixer device";
    ASSERT_EQ(MixerOpen(&mixer_, 0), kWaveOk);
  }
  void TearDown() override {
    // After a skip or a failed open there is no mixer to close.
    if (mixer_ != nullptr) {
      EXPECT_EQ(MixerClose(mixer_), kWaveOk);
    }
  }
  test::SoundDevicesLock devices_;
  Mixer* mixer_ = nullptr;
};

// The speakers' own volume and that of their wave-output source: values are
// held to the bounds and read back as set. The system may keep a volume as a
// fraction and give one less; a control whose values the system keeps
// nowhere (Wine's source lines) reads back what was set through the handle.
TEST_F(SystemMixer, SpeakersVolumesAreHeldToTheirBoundsAndReadBack) {
  MixerLine speakers;
  ASSERT_EQ(MixerGetDestination(mixer_, kLineSpeakers, &speakers), kWaveOk);
  EXPECT_EQ(speakers.componentType, kLineSpeakers);
  ASSERT_GE(speakers.connections, 1u);
  MixerLine wave;
  bool found = false;
  // Sources are numbered from 0 to connections - 1 within their destination. The loop ends at the
  // first wave-output line and leaves it in wave for the checks below.
  for (uint32_t j = 0; j < speakers.connections && !found; ++j) {
    ASSERT_EQ(MixerGetSource(mixer_, speakers.destination, j, &wave), kWaveOk);
    found = wave.componentType == kLineWaveOut;
  }
  ASSERT_TRUE(found) << "no wave-output source on the speakers";
  for (const MixerLine& line : {speakers, wave}) {
    MixerControl volume;
    ASSERT_EQ(MixerGetControl(mixer_, line.lineId, kControlVolume, &volume), kWaveOk) << line.name;
    EXPECT_EQ(volume.type, kControlVolume);
    ASSERT_LT(volume.minimum, volume.maximum);
    // A uniform control takes a single value for all channels, any other one value per channel.
    // The count also sizes the reads into saved, hence the limit of 8 below.
    const uint32_t channels = (volume.flags & kControlUniform) != 0 ? 1 : line.channels;
    ASSERT_GE(channels, 1u);
    ASSERT_LE(channels, 8u);
    uint32_t saved[8] = {};
    ASSERT_EQ(MixerGetValues(mixer_, volume.controlId, channels, saved), kWaveOk);
    // The middle row goes past the top and must be held there: with a maximum of 65535, setting
    // 70535 reads back as 65535.
    const struct {
      uint32_t set, expect;
    } cases[] = {{30000, 30000}, {volume.maximum + 5000, volume.maximum}, {volume.minimum, volume.minimum}};
    for (const auto& c : cases) {
      std::vector<uint32_t> v(channels, c.set);
      ASSERT_EQ(MixerSetValues(mixer_, volume.controlId, channels, v.data()), kWaveOk) << c.set;
      std::vector<uint32_t> back(channels, 12345);
      ASSERT_EQ(MixerGetValues(mixer_, volume.controlId, channels, back.data()), kWaveOk);
      for (uint32_t x : back) {
        // Together the two checks accept the expected value or one less, so 30000 may read back as
        // 29999. The one is added to x because taking it from an expected 0 would wrap round in
        // unsigned arithmetic.
        EXPECT_LE(x, c.expect) << line.name << " " << c.set;
        EXPECT_GE(x + 1, c.expect) << line.name << " " << c.set;
      }
    }
    // Puts the machine's own volume back, since the rows above changed the real device and ended
    // at the minimum.
    EXPECT_EQ(MixerSetValues(mixer_, volume.controlId, channels, saved), kWaveOk);
    EXPECT_EQ(MixerGetValues(mixer_, volume.controlId, 0, saved), kWaveErrInvalidParam);
  }
}

TEST_F(SystemMixer, UnknownLineAndControlFail) {
  MixerLine line;
  EXPECT_NE(MixerGetDestination(mixer_, 0x7777, &line), kWaveOk);
  MixerControl c;
  EXPECT_NE(MixerGetControl(mixer_, 0x7FFF1234, kControlVolume, &c), kWaveOk);
  // A null mixer is refused with a code of its own, before the line type matters.
  EXPECT_EQ(MixerGetDestination(nullptr, kLineSpeakers, &line), kWaveErrInvalidHandle);
}

TEST(SystemWaveOutput, DeviceTakesTheEnginesFormats) {
  if (WaveOutDeviceCount() == 0 && !test::PulseServerExpected()) GTEST_SKIP() << "no wave output device";
  ASSERT_GE(WaveOutDeviceCount(), 1);
  WaveOutCaps caps;
  ASSERT_EQ(WaveOutGetCaps(0, &caps), kWaveOk);
  EXPECT_NE(caps.formats & kFormat44S16, 0u);
  EXPECT_NE(caps.name[0], '\0');
  // Valid indexes end at the count less one, so this one lies past the last device.
  EXPECT_EQ(WaveOutGetCaps(WaveOutDeviceCount() + 5, &caps), kWaveErrBadDevice);
  const SoundFormat stereo{1, 2, 44100, 176400, 4, 16, 0};
  // Differs from stereo in the tag alone, so the refusal below can only be due to the tag.
  const SoundFormat odd{0x55AA, 2, 44100, 176400, 4, 16, 0};
  EXPECT_EQ(WaveOutQueryFormat(0, &stereo), kWaveOk);
  EXPECT_EQ(WaveOutQueryFormat(kWaveMapper, &stereo), kWaveOk);
  EXPECT_EQ(WaveOutQueryFormat(0, &odd), kWaveErrBadFormat);
  WaveOut* out = nullptr;
  ASSERT_EQ(WaveOutOpen(&out, 0, &stereo), kWaveOk);
  // Which device: Wine numbers a handle's device in an order of its own.
  int32_t device = -5;
  EXPECT_EQ(WaveOutGetDevice(out, &device), kWaveOk);
  EXPECT_GE(device, 0);
  EXPECT_LT(device, WaveOutDeviceCount());
  EXPECT_EQ(WaveOutReset(out), kWaveOk);
  EXPECT_EQ(WaveOutClose(out), kWaveOk);
  EXPECT_EQ(WaveOutClose(nullptr), kWaveErrInvalidHandle);
}

TEST(SystemWaveInput, BuffersComeBackFullInOrder) {
  const SoundFormat mono{1, 1, 44100, 88200, 2, 16, 0};
  WaveIn* in = nullptr;
  const int32_t open = WaveIn::Open(&in, 0, &mono);
  if (open != kWaveOk && !test::PulseServerExpected()) GTEST_SKIP() << "no wave input device";
  ASSERT_EQ(open, kWaveOk);
  constexpr int kBuffers = 4;
  // 4410 bytes at 88200 a second last 50 ms, so the four buffers hold 200 ms in all.
  constexpr uint32_t kBytes = 4410;
  std::vector<std::vector<char>> data(kBuffers, std::vector<char>(kBytes));
  WaveHeader headers[kBuffers];
  for (int i = 0; i < kBuffers; ++i) {
    headers[i].data = data[i].data();
    headers[i].bufferLength = kBytes;
    // A buffer must be prepared before it is queued. The refused call leaves the header fit for
    // the proper order, Prepare and then AddBuffer.
    ASSERT_EQ(in->AddBuffer(&headers[i], sizeof headers[i]), kWaveErrUnprepared);
    ASSERT_EQ(in->Prepare(&headers[i], sizeof headers[i]), kWaveOk);
    ASSERT_EQ(in->AddBuffer(&headers[i], sizeof headers[i]), kWaveOk);
    EXPECT_NE(headers[i].flags & kHeaderInQueue, 0u);
  }
  // Header 0 has been in the queue since the loop, and a queued header may not be prepared again.
  EXPECT_EQ(in->Prepare(&headers[0], sizeof headers[0]), kWaveErrStillPlaying);
  ASSERT_EQ(in->Start(), kWaveOk);
  // Waits for the second buffer, not the first: buffers fill in the order they were added, so the
  // first must be done by then too.
  ASSERT_TRUE(test::WaitFor([&] { return in->Done(&headers[1]); }, 1000, 5)) << "no buffer came back";
  EXPECT_TRUE(in->Done(&headers[0]));
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(headers[i].bytesRecorded, kBytes) << i;
    EXPECT_NE(headers[i].flags & kHeaderDone, 0u);
    EXPECT_EQ(headers[i].flags & kHeaderInQueue, 0u);
  }
  uint32_t position = 0;
  ASSERT_EQ(in->GetPosition(&position), kWaveOk);
  // The position counts bytes, and two full buffers make at least 2 x 4410 = 8820.
  EXPECT_GE(position, 2 * kBytes);
  // Later buffers are still queued, and the device does not close until the reset has handed them
  // back.
  EXPECT_EQ(in->Close(), kWaveErrStillPlaying);
  ASSERT_EQ(in->Reset(), kWaveOk);
  for (WaveHeader& h : headers) {
    // After the reset every header counts as done, filled or not, and only then can it be
    // unprepared. Both steps come before the close and before data and headers go out of scope.
    EXPECT_TRUE(in->Done(&h));
    EXPECT_EQ(in->Unprepare(&h, sizeof h), kWaveOk);
    EXPECT_EQ(h.flags & kHeaderPrepared, 0u);
  }
  EXPECT_EQ(in->Close(), kWaveOk);
}

TEST(SystemWaveInput, BadArgumentsAreRefused) {
  const SoundFormat mono{1, 1, 44100, 88200, 2, 16, 0};
  // A non-null start value, not followed, so that null after the refused open shows the call
  // cleared it.
  WaveIn* in = reinterpret_cast<WaveIn*>(&in);
  EXPECT_EQ(WaveIn::Open(&in, 0, nullptr), kWaveErrInvalidParam);
  EXPECT_EQ(in, nullptr);
  EXPECT_EQ(WaveIn::Open(&in, 999, &mono), kWaveErrBadDevice);
  EXPECT_EQ(in, nullptr);
}

}  // namespace
