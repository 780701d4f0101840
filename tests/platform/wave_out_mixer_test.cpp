// The wave output devices of QPZ_AUDIO_CAPS, the virtual mixer's lines and
// controls, and the output volume that the software sound device applies.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "platform/mixer.h"
#include "platform/soft_sound/device_test_seams.h"
#include "platform/soft_sound/sound_test_seams.h"
#include "platform/sound.h"
#include "platform/wave_out.h"
#include "support/posix_only.h"

using namespace qpz::plat;

namespace {

// The block alignment and byte rate are derived: 44100 Hz stereo at 16 bits gives 2 * 16 / 8 = 4
// bytes a frame and 176400 bytes a second.
SoundFormat Pcm(int32_t rate, int16_t channels, int16_t bits) {
  const auto align = static_cast<int16_t>(channels * bits / 8);
  return SoundFormat{1, channels, rate, rate * align, align, bits, 0};
}

// Restores the setting when the scope ends, also when a failed assertion returns from the test
// early.
struct CapsScope {
  explicit CapsScope(const std::string& caps) { SetWaveOutCapsOverride(caps); }
  ~CapsScope() { SetWaveOutCapsOverride(""); }
};

TEST(WaveOut, CapabilitiesAndQueriesFollowTheSetting) {
  QPZ_NEEDS_SOFT_SOUND();
  struct Case {
    // Formats separated by commas add up, a word that names no format is passed over, and "none"
    // takes the device itself away, which turns a format error into a device error.
    const char* caps;
    int32_t devices;
    uint32_t formats;
    int32_t stereo16;  // query result for 44.1 kHz 16-bit stereo
    int32_t mono8At22;
  } cases[] = {
      {"44s16", 1, kFormat44S16, kWaveOk, kWaveErrBadFormat},
      {"44m16", 1, kFormat44M16, kWaveErrBadFormat, kWaveErrBadFormat},
      {"44m8", 1, kFormat44M08, kWaveErrBadFormat, kWaveErrBadFormat},
      {"22m8", 1, kFormat22M08, kWaveErrBadFormat, kWaveOk},
      {"44m16,22m8,bogus", 1, kFormat44M16 | kFormat22M08, kWaveErrBadFormat, kWaveOk},
      {"none", 0, 0, kWaveErrBadDevice, kWaveErrBadDevice},
  };
  for (const Case& c : cases) {
    CapsScope scope(c.caps);
    EXPECT_EQ(WaveOutDeviceCount(), c.devices) << c.caps;
    WaveOutCaps caps;
    EXPECT_EQ(WaveOutGetCaps(0, &caps), c.devices > 0 ? kWaveOk : kWaveErrBadDevice) << c.caps;
    if (c.devices > 0) {
      EXPECT_EQ(caps.formats, c.formats) << c.caps;
    }
    const SoundFormat s16 = Pcm(44100, 2, 16);
    const SoundFormat m8 = Pcm(22050, 1, 8);
    EXPECT_EQ(WaveOutQueryFormat(0, &s16), c.stereo16) << c.caps;
    // The mapper stands for device 0 here: it answers queries with that device's formats, and an
    // output opened through it reports 0 as its number.
    EXPECT_EQ(WaveOutQueryFormat(kWaveMapper, &m8), c.mono8At22) << c.caps;
    WaveOut* out = nullptr;
    // Opening must agree with the query for the same format, and a refusal leaves the pointer
    // null.
    EXPECT_EQ(WaveOutOpen(&out, kWaveMapper, &s16), c.stereo16) << c.caps;
    EXPECT_EQ(out != nullptr, c.stereo16 == kWaveOk);
    if (out != nullptr) {
      // Neither a device number nor the mapper's expected answer, so a call that writes nothing is
      // noticed.
      int32_t device = -5;
      EXPECT_EQ(WaveOutGetDevice(out, &device), kWaveOk);
      EXPECT_EQ(device, 0);
      EXPECT_EQ(WaveOutReset(out), kWaveOk);
      EXPECT_EQ(WaveOutClose(out), kWaveOk);
    }
  }
  // Unset: every standard format; other devices and formats do not exist.
  EXPECT_EQ(WaveOutDeviceCount(), 1);
  WaveOutCaps caps;
  ASSERT_EQ(WaveOutGetCaps(0, &caps), kWaveOk);
  EXPECT_EQ(caps.formats, kFormatAll);
  EXPECT_EQ(WaveOutGetCaps(1, &caps), kWaveErrBadDevice);
  // The channels and sample width are standard ones; the rate of 48000 alone makes the format
  // unknown, even with every standard format enabled.
  const SoundFormat odd = Pcm(48000, 2, 16);
  EXPECT_EQ(WaveOutQueryFormat(0, &odd), kWaveErrBadFormat);
  EXPECT_EQ(WaveOutQueryFormat(0, nullptr), kWaveErrBadFormat);
}

TEST(WaveOut, VolumeIsKeptPerDevice) {
  QPZ_NEEDS_SOFT_SOUND();
  CapsScope scope("44s16");
  uint32_t v = 0;
  ASSERT_EQ(WaveOutGetVolume(0, &v), kWaveOk);
  EXPECT_EQ(v, 0xFFFFFFFFu);
  // Set through the mapper and read back from device 0, so both reach the same stored volume.
  EXPECT_EQ(WaveOutSetVolume(kWaveMapper, 0x12345678u), kWaveOk);
  ASSERT_EQ(WaveOutGetVolume(0, &v), kWaveOk);
  EXPECT_EQ(v, 0x12345678u);
  EXPECT_EQ(WaveOutSetVolume(3, 0), kWaveErrBadDevice);
  // The scope's destructor still restores the setting after this change, since it does not depend
  // on the value it was built with.
  SetWaveOutCapsOverride("none");
  EXPECT_EQ(WaveOutSetVolume(0, 0), kWaveErrBadDevice);
}

// The virtual mixer's state outlives a handle, so it is reset on entry and on exit to keep one
// test's volumes from the next. The handle is closed first, while the setting it was opened under
// still holds.
struct MixerScope {
  Mixer* mixer = nullptr;
  explicit MixerScope(const std::string& setting) {
    SetMixerOverride(setting);
    ResetVirtualMixer();
  }
  ~MixerScope() {
    if (mixer != nullptr) MixerClose(mixer);
    SetMixerOverride("");
    ResetVirtualMixer();
  }
};

TEST(Mixer, NoneHasNoDevice) {
  QPZ_NEEDS_SOFT_SOUND();
  MixerScope m("none");
  EXPECT_EQ(MixerDeviceCount(), 0);
  EXPECT_EQ(MixerOpen(&m.mixer, 0), kWaveErrBadDevice);
  EXPECT_EQ(m.mixer, nullptr);
  MixerLine line;
  // Without a device there is no handle to pass, and the null one is answered with an error
  // instead of being used.
  EXPECT_EQ(MixerGetDestination(nullptr, kLineSpeakers, &line), kWaveErrInvalidHandle);
}

// The lookup goes step by step: a destination is found by its type, a source by its index below
// that destination, a control by the source's line id, and the values by the control's id.
TEST(Mixer, VirtualLinesAndControls) {
  QPZ_NEEDS_SOFT_SOUND();
  MixerScope m("virtual");
  ASSERT_EQ(MixerDeviceCount(), 1);
  EXPECT_EQ(MixerOpen(&m.mixer, 1), kWaveErrBadDevice);
  ASSERT_EQ(MixerOpen(&m.mixer, 0), kWaveOk);
  struct Case {
    uint32_t destination;
    uint32_t source;
  } cases[] = {{kLineSpeakers, kLineWaveOut}, {kLineWaveIn, kLineMicrophone}};
  for (const Case& c : cases) {
    MixerLine dest;
    ASSERT_EQ(MixerGetDestination(m.mixer, c.destination, &dest), kWaveOk);
    EXPECT_EQ(dest.componentType, c.destination);
    ASSERT_EQ(dest.connections, 1u);
    MixerLine src;
    ASSERT_EQ(MixerGetSource(m.mixer, dest.destination, 0, &src), kWaveOk);
    EXPECT_EQ(src.componentType, c.source);
    EXPECT_EQ(src.channels, 2u);
    // One connection means that 0 is the only index. The refused call must leave src as it was,
    // because its line id is used just below.
    EXPECT_EQ(MixerGetSource(m.mixer, dest.destination, 1, &src), kMixerErrInvalidLine);
    MixerControl volume;
    ASSERT_EQ(MixerGetControl(m.mixer, src.lineId, kControlVolume, &volume), kWaveOk);
    EXPECT_EQ(volume.minimum, 0u);
    EXPECT_EQ(volume.maximum, 65535u);
    // Starting at 1 shows that the full volume really comes from the call.
    uint32_t values[2] = {1, 1};
    ASSERT_EQ(MixerGetValues(m.mixer, volume.controlId, 2, values), kWaveOk);
    EXPECT_EQ(values[0], 65535u);
    EXPECT_EQ(values[1], 65535u);
    // Values beyond the bounds are held to them; a third channel does not
    // exist.
    const uint32_t set[2] = {70000, 1234};
    ASSERT_EQ(MixerSetValues(m.mixer, volume.controlId, 2, set), kWaveOk);
    ASSERT_EQ(MixerGetValues(m.mixer, volume.controlId, 2, values), kWaveOk);
    EXPECT_EQ(values[0], 65535u);
    EXPECT_EQ(values[1], 1234u);
    uint32_t three[3] = {};
    EXPECT_EQ(MixerGetValues(m.mixer, volume.controlId, 3, three), kMixerErrInvalidControl);
    EXPECT_EQ(MixerSetValues(m.mixer, volume.controlId, 3, three), kMixerErrInvalidControl);
  }
  MixerLine none;
  EXPECT_EQ(MixerGetDestination(m.mixer, 5, &none), kMixerErrInvalidLine);
  MixerControl control;
  // No line has this id, so the line is refused before the kind of control matters.
  EXPECT_EQ(MixerGetControl(m.mixer, 0x70001, kControlVolume, &control), kMixerErrInvalidLine);
}

// A card whose recording destination has no microphone: its sources are
// what the layout names.
TEST(Mixer, RecordingSourcesOfTheLayout) {
  QPZ_NEEDS_SOFT_SOUND();
  MixerScope m("virtual");
  SetVirtualRecordingSources({kLineSourceLine, kLineCompactDisc});
  ASSERT_EQ(MixerOpen(&m.mixer, 0), kWaveOk);
  MixerLine dest;
  ASSERT_EQ(MixerGetDestination(m.mixer, kLineWaveIn, &dest), kWaveOk);
  ASSERT_EQ(dest.connections, 2u);
  MixerLine src;
  // Sources keep the order of the layout, so index 1 is the second one given.
  ASSERT_EQ(MixerGetSource(m.mixer, dest.destination, 1, &src), kWaveOk);
  EXPECT_EQ(src.componentType, kLineCompactDisc);
  // Changed while the mixer is open: the handle follows the current layout and does not keep the
  // one it was opened with.
  SetVirtualRecordingSources({});
  ASSERT_EQ(MixerGetDestination(m.mixer, kLineWaveIn, &dest), kWaveOk);
  EXPECT_EQ(dest.connections, 0u);
}

// A device on the hand-driven clock playing a constant: what is heard at
// the given speakers and wave-output volumes.
std::vector<int16_t> HeardAt(uint32_t speakers[2], uint32_t waveOut) {
  // The sink is chosen before the device is created, so that the device runs on the hand-driven
  // clock. If creation fails, the result stays empty and the caller's size check reports it.
  SetSoundSinkOverride("manual");
  SoundDevice* device = nullptr;
  SoundBuffer* buffer = nullptr;
  std::vector<int16_t> heard;
  if (SoundDevice::Create(&device) == kSoundOk && device->Initialize(nullptr) == kSoundOk) {
    const SoundFormat f = Pcm(44100, 2, 16);
    SoundBufferDesc d{20, kBufferCtrlVolume | kBufferCtrlPan | kBufferCtrlFrequency, 400, 0, &f};
    if (device->CreateSoundBuffer(&d, &buffer) == kSoundOk) {
      void* p1 = nullptr;
      void* p2 = nullptr;
      int32_t n1 = 0, n2 = 0;
      // The lock covers all 400 bytes from offset 0 and so does not wrap: the first part holds the
      // whole buffer, 200 samples, and the second has nothing to fill.
      buffer->Lock(0, 400, &p1, &n1, &p2, &n2);
      for (int32_t i = 0; i < n1 / 2; ++i) static_cast<int16_t*>(p1)[i] = 20000;
      buffer->Unlock(p1, n1, p2, n2);
      Mixer* mixer = nullptr;
      MixerOpen(&mixer, 0);
      MixerLine dest;
      MixerGetDestination(mixer, kLineSpeakers, &dest);
      MixerLine src;
      MixerGetSource(mixer, dest.destination, 0, &src);
      MixerControl volume;
      MixerGetControl(mixer, src.lineId, kControlVolume, &volume);
      // The volumes belong to the mixer device and not to this handle, so they still apply to the
      // playback that starts after the handle is closed.
      MixerSetValues(mixer, volume.controlId, 2, speakers);
      MixerClose(mixer);
      WaveOutSetVolume(0, waveOut);
      buffer->Play(0, 0, kPlayLooping);
      // Four frames of two interleaved channels, 8 samples: even indexes are left, odd ones right.
      // The buffer loops, so it cannot run out.
      heard = AdvanceManualSound(4);
    }
  }
  if (device != nullptr) device->Release();
  SetSoundSinkOverride("");
  return heard;
}

TEST(Mixer, SpeakersAndWaveOutputVolumesScaleWhatIsHeard) {
  QPZ_NEEDS_SOFT_SOUND();
  MixerScope m("virtual");
  CapsScope caps("");
  // Each channel is 20000 * speakers / 65535 * wave output / 65535. For 0x4000C000 the left half
  // is 0xC000, three quarters, giving 15000, and the right is 0x4000, a quarter, giving 5000.
  // Halving both volumes leaves a quarter, 5000.
  struct Case {
    uint32_t speakers[2];
    uint32_t waveOut;
    int16_t left;
    int16_t right;
  } cases[] = {
      {{65535, 65535}, 0xFFFFFFFFu, 20000, 20000},  // full: unchanged
      {{32768, 65535}, 0xFFFFFFFFu, 10000, 20000}, {{0, 16384}, 0xFFFFFFFFu, 0, 5000},
      {{65535, 65535}, 0x4000C000u, 15000, 5000},  // wave output: left low 16 bits
      {{32768, 32768}, 0x80008000u, 5000, 5000},
  };
  // Not const, because HeardAt takes the speaker values through a plain pointer.
  for (Case& c : cases) {
    const std::vector<int16_t> heard = HeardAt(c.speakers, c.waveOut);
    ASSERT_EQ(heard.size(), 8u);
    EXPECT_EQ(heard[0], c.left) << c.speakers[0] << " " << c.waveOut;
    EXPECT_EQ(heard[1], c.right) << c.speakers[1] << " " << c.waveOut;
  }
  // MixerScope resets only the mixer, so the wave output's volume, which the last case halved, is
  // put back to full here.
  WaveOutSetVolume(0, 0xFFFFFFFFu);
}

}  // namespace
