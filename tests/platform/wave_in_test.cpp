// The wave input: buffers filled in queue order, exact positions, stop and
// reset, the WAV microphone on the hand-driven and the real-time clock, the
// half-duplex card, and ALSA capture through ALSA's own file plugin.
#include "platform/soft_sound/device_test_seams.h"
#include "platform/soft_sound/sound_test_seams.h"
#include "platform/wave_in.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <vector>

#include "support/posix_only.h"
#include "support/tool_run.h"
#include "support/tool_run.h"
#include "support/wait_for.h"
#include "support/wav_fixture.h"

using namespace qpz::plat;

namespace {

// One sample takes two bytes, hence 88200 bytes a second. Positions and bytesRecorded in these
// tests count bytes, so they are twice the mono sample count.
SoundFormat Mono16() { return SoundFormat{1, 1, 44100, 88200, 2, 16, 0}; }

// Neighbouring samples differ by one, so a lost, repeated or shifted sample shows up in a
// comparison. The last value, start + n - 1, must fit into 16 bits.
std::vector<int16_t> Ramp(size_t n, int16_t start) {
  std::vector<int16_t> v(n);
  for (size_t i = 0; i < n; ++i) v[i] = static_cast<int16_t>(start + static_cast<int>(i));
  return v;
}

// An input on the given source, the output clock on `sink`, and buffers.
struct InputRig {
  // Owned by the rig once Open succeeds: the destructor closes it, so a test that closes it early
  // has to set this back to null.
  WaveIn* in = nullptr;
  std::vector<std::vector<int16_t>> data;
  std::vector<WaveHeader> headers;

  InputRig(const std::string& source, const std::string& sink = "manual") {
    // Both overrides must be in place before Open, which picks its source from them.
    SetWaveInOverride(source);
    SetSoundSinkOverride(sink);
  }
  ~InputRig() {
    if (in != nullptr) {
      // Reset comes first because it hands back every queued buffer; with one still queued,
      // Unprepare and Close refuse. The vectors are destroyed only after this body, when the input
      // no longer uses them.
      in->Reset();
      for (WaveHeader& h : headers) in->Unprepare(&h, sizeof h);
      in->Close();
    }
    SetWaveInOverride("");
    SetSoundSinkOverride("");
    // Cleared here as well, so a test that ends early on a failed assertion does not leave the
    // card half-duplex for the next one.
    SetWaveInHalfDuplex(false);
  }
  int32_t Open(int16_t channels = 1) {
    SoundFormat f = Mono16();
    f.channels = channels;
    // The dependent fields follow the channel count: two channels give 4 bytes a frame and 176400
    // bytes a second.
    f.blockAlign = static_cast<int16_t>(2 * channels);
    f.avgBytesPerSec = 44100 * f.blockAlign;
    return WaveIn::Open(&in, 0, &f);
  }
  // Queues `count` buffers of `samples` samples each.
  void Queue(size_t count, size_t samples) {
    // The filler -1 cannot be taken for recorded silence. Assigning replaces the storage that
    // queued headers point into, so Queue must not be called while earlier buffers are still with
    // the input.
    data.assign(count, std::vector<int16_t>(samples, -1));
    headers.assign(count, WaveHeader{});
    for (size_t i = 0; i < count; ++i) {
      headers[i].data = reinterpret_cast<char*>(data[i].data());
      headers[i].bufferLength = static_cast<uint32_t>(samples * 2);
      ASSERT_EQ(in->Prepare(&headers[i], sizeof(WaveHeader)), kWaveOk);
      ASSERT_EQ(in->AddBuffer(&headers[i], sizeof(WaveHeader)), kWaveOk);
    }
  }
  uint32_t Position() const {
    // A start value no test expects exposes a call that reports success without writing the
    // position.
    uint32_t p = 0xFFFFFFFF;
    EXPECT_EQ(in->GetPosition(&p), kWaveOk);
    return p;
  }
  std::vector<int16_t> Recorded(size_t i) const {
    // Only the part the input says it filled: 60 bytes recorded give 30 samples.
    return std::vector<int16_t>(data[i].begin(), data[i].begin() + headers[i].bytesRecorded / 2);
  }
};

std::string MicFile(const std::string& tag, const std::vector<int16_t>& samples, int16_t channels = 1) {
  // Each tag gets a directory of its own. Samples of a stereo file are passed interleaved, left
  // first.
  const std::string path = qpz::test::TempDir(tag) + "mic.wav";
  qpz::test::WriteWav(path, 44100, channels, 16, samples);
  return path;
}

TEST(WaveIn, OpenRefusals) {
  QPZ_NEEDS_SOFT_SOUND();
  const std::string mic = MicFile("wave_in_open", Ramp(10, 1));
  const std::string notWav = qpz::test::TempDir("wave_in_notwav") + "mic.wav";
  // The container is the right one but its form type is not WAVE, so the file is found and still
  // refused.
  qpz::test::WriteBytes(notWav, {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'A', 'V', 'I', ' '});
  // Each refused row has one thing wrong: the source, the device number, the sample width or the
  // format tag. The last row changes nothing and must open, which shows the others fail for their
  // own reason.
  struct Case {
    std::string source;
    SoundFormat format;
    int32_t device;
    int32_t result;
  } cases[] = {
      {"none", Mono16(), 0, kWaveErrBadDevice},
      {"wav:" + notWav, Mono16(), 0, kWaveErrBadDevice},
      {"wav:/nonexistent/mic.wav", Mono16(), 0, kWaveErrBadDevice},
      {"speakers", Mono16(), 0, kWaveErrBadDevice},
      {"wav:" + mic, Mono16(), 1, kWaveErrBadDevice},
      {"wav:" + mic, SoundFormat{1, 1, 44100, 44100, 1, 8, 0}, 0, kWaveErrBadFormat},
      {"wav:" + mic, SoundFormat{3, 1, 44100, 88200, 2, 16, 0}, 0, kWaveErrBadFormat},
      {"wav:" + mic, Mono16(), 0, kWaveOk},
  };
  for (const Case& c : cases) {
    SetWaveInOverride(c.source);
    WaveIn* in = nullptr;
    EXPECT_EQ(WaveIn::Open(&in, c.device, &c.format), c.result) << c.source;
    // A refused open leaves the pointer null, which the rig's destructor relies on too.
    EXPECT_EQ(in != nullptr, c.result == kWaveOk) << c.source;
    if (in != nullptr) {
      EXPECT_EQ(in->Close(), kWaveOk);
    }
  }
  SetWaveInOverride("");
}

// The microphone's samples fill the buffers in queue order, then silence;
// the position counts every sample from the start.
TEST(WaveIn, WavMicrophoneOnTheHandDrivenClock) {
  QPZ_NEEDS_SOFT_SOUND();
  const std::vector<int16_t> mic = Ramp(250, 100);
  InputRig r("wav:" + MicFile("wave_in_manual", mic));
  ASSERT_EQ(r.Open(), kWaveOk);
  r.Queue(3, 100);
  AdvanceManualSound(50);  // not started: nothing arrives
  EXPECT_FALSE(r.in->Done(&r.headers[0]));
  ASSERT_EQ(r.in->Start(), kWaveOk);
  // 120 samples fill the first buffer and put 20 into the second, so only the first is done; the
  // position is 120 * 2 = 240 bytes.
  AdvanceManualSound(120);
  EXPECT_EQ(r.Position(), 240u);
  EXPECT_TRUE(r.in->Done(&r.headers[0]));
  EXPECT_FALSE(r.in->Done(&r.headers[1]));
  EXPECT_EQ(r.Recorded(0), std::vector<int16_t>(mic.begin(), mic.begin() + 100));
  // 120 + 180 = 300 samples, exactly the three buffers, at 600 bytes.
  AdvanceManualSound(180);
  EXPECT_EQ(r.Position(), 600u);
  ASSERT_TRUE(r.in->Done(&r.headers[2]));
  EXPECT_EQ(r.Recorded(1), std::vector<int16_t>(mic.begin() + 100, mic.begin() + 200));
  // The file has 250 samples, so the third buffer gets the last 50 and then 50 zeros.
  std::vector<int16_t> third(mic.begin() + 200, mic.end());
  third.resize(100, 0);  // the file is over: silence
  EXPECT_EQ(r.Recorded(2), third);
  // No buffer left: samples are lost, the position still moves.
  AdvanceManualSound(7);
  // 307 samples have passed since the start, at two bytes each.
  EXPECT_EQ(r.Position(), 614u);
}

TEST(WaveIn, StopHandsBackThePartBufferAndResetEverything) {
  QPZ_NEEDS_SOFT_SOUND();
  InputRig r("wav:" + MicFile("wave_in_stop", Ramp(400, -200)));
  ASSERT_EQ(r.Open(), kWaveOk);
  r.Queue(3, 100);
  ASSERT_EQ(r.in->Start(), kWaveOk);
  // 100 samples complete the first buffer and 30 go into the second, which is therefore in
  // progress when Stop comes.
  AdvanceManualSound(130);
  // Queued buffers can neither be unprepared nor closed.
  EXPECT_EQ(r.in->Unprepare(&r.headers[1], sizeof(WaveHeader)), kWaveErrStillPlaying);
  EXPECT_EQ(r.in->Close(), kWaveErrStillPlaying);
  // Stop returns only the buffer being filled, with its 30 samples or 60 bytes; the untouched
  // third one stays queued until Reset.
  ASSERT_EQ(r.in->Stop(), kWaveOk);
  EXPECT_TRUE(r.in->Done(&r.headers[1]));
  EXPECT_EQ(r.headers[1].bytesRecorded, 60u);
  EXPECT_FALSE(r.in->Done(&r.headers[2]));
  AdvanceManualSound(50);  // stopped: nothing arrives
  EXPECT_EQ(r.Position(), 260u);
  EXPECT_EQ(r.headers[2].bytesRecorded, 0u);
  ASSERT_EQ(r.in->Reset(), kWaveOk);
  EXPECT_TRUE(r.in->Done(&r.headers[2]));
  EXPECT_EQ(r.Position(), 0u);
  // A restart goes on with the microphone where it stopped.
  r.headers[0].bytesRecorded = 0;
  // The header is still prepared from Queue and can go straight back. Adding it clears its done
  // mark, as the next line checks.
  ASSERT_EQ(r.in->AddBuffer(&r.headers[0], sizeof(WaveHeader)), kWaveOk);
  EXPECT_FALSE(r.in->Done(&r.headers[0]));
  ASSERT_EQ(r.in->Start(), kWaveOk);
  AdvanceManualSound(100);
  ASSERT_TRUE(r.in->Done(&r.headers[0]));
  // Recording resumes at sample 130, value -70: the 50 samples of clock time that passed while
  // stopped used up nothing of the file.
  EXPECT_EQ(r.Recorded(0), Ramp(100, -200 + 130));
  EXPECT_EQ(r.Position(), 200u);
}

TEST(WaveIn, StereoFileIntoAMonoInputTakesItsFirstChannel) {
  QPZ_NEEDS_SOFT_SOUND();
  std::vector<int16_t> stereo;
  for (int i = 0; i < 50; ++i) {
    // The channels differ in size and sign, so mixing them would show: the second frame is 3 and
    // -1, and its average would be 1 instead of 3.
    stereo.push_back(static_cast<int16_t>(i * 3));
    stereo.push_back(static_cast<int16_t>(-i));
  }
  InputRig r("wav:" + MicFile("wave_in_stereo", stereo, 2));
  ASSERT_EQ(r.Open(), kWaveOk);
  r.Queue(1, 50);
  ASSERT_EQ(r.in->Start(), kWaveOk);
  AdvanceManualSound(50);
  ASSERT_TRUE(r.in->Done(&r.headers[0]));
  for (int i = 0; i < 50; ++i) EXPECT_EQ(r.data[0][static_cast<size_t>(i)], i * 3) << i;
}

// On a half-duplex card the input does not open while the output is open.
TEST(WaveIn, HalfDuplexCardRefusesTheInputWhileTheOutputIsOpen) {
  QPZ_NEEDS_SOFT_SOUND();
  InputRig r("wav:" + MicFile("wave_in_half", Ramp(10, 0)));
  SetWaveInHalfDuplex(true);
  SoundDevice* device = nullptr;
  ASSERT_EQ(SoundDevice::Create(&device), kSoundOk);
  // From here until Release the output counts as open, and that is what blocks the input.
  ASSERT_EQ(device->Initialize(nullptr), kSoundOk);
  EXPECT_EQ(r.Open(), kWaveErrAllocated);
  EXPECT_EQ(r.in, nullptr);
  device->Release();
  EXPECT_EQ(r.Open(), kWaveOk);
  // Full duplex: both at once.
  r.in->Close();
  // Otherwise a failed assertion below would let the rig's destructor use the closed input.
  r.in = nullptr;
  SetWaveInHalfDuplex(false);
  ASSERT_EQ(SoundDevice::Create(&device), kSoundOk);
  ASSERT_EQ(device->Initialize(nullptr), kSoundOk);
  EXPECT_EQ(r.Open(), kWaveOk);
  device->Release();
}

TEST(WaveIn, WavMicrophoneInRealTime) {
  QPZ_NEEDS_SOFT_SOUND();
  const std::vector<int16_t> mic = Ramp(2000, -1000);
  InputRig r("wav:" + MicFile("wave_in_realtime", mic), "null");
  ASSERT_EQ(r.Open(), kWaveOk);
  r.Queue(2, 1000);
  ASSERT_EQ(r.in->Start(), kWaveOk);
  // 2000 samples last about 45 ms at 44100 a second, so the test waits for the second buffer
  // instead of advancing a clock.
  ASSERT_TRUE(qpz::test::WaitFor([&] { return r.in->Done(&r.headers[1]); }));
  EXPECT_EQ(r.Recorded(0), std::vector<int16_t>(mic.begin(), mic.begin() + 1000));
  EXPECT_EQ(r.Recorded(1), std::vector<int16_t>(mic.begin() + 1000, mic.end()));
  // A lower bound only: the clock runs on after both buffers are full, at 2000 * 2 = 4000 bytes.
  EXPECT_GE(r.Position(), 4000u);
}

#ifdef QPZ_HAVE_ALSA
// ALSA's file plugin feeds the capture from a raw file (its `infile`): the
// buffers hold that file's samples, no sound card needed.
TEST(WaveIn, AlsaCaptureDeliversTheDevicesSamples) {
  QPZ_NEEDS_SOFT_SOUND();
  const std::string dir = qpz::test::TempDir("wave_in_alsa");
  const std::vector<int16_t> mic = Ramp(3000, 7);
  {
    // The block closes the file, so its bytes are written out before ALSA opens it. The samples go
    // in without a header, matching the raw format below.
    std::ofstream raw(dir + "in.raw", std::ios::binary);
    raw.write(reinterpret_cast<const char*>(mic.data()), static_cast<std::streamsize>(mic.size() * 2));
  }
  {
    std::ofstream conf(dir + "alsa.conf");
    // The null slave stands in for a card, and the plugin replaces what it captures with the bytes
    // of infile.
    conf << "pcm.qpzcapture {\n  type file\n  slave.pcm { type null }\n  file \"" << dir << "out.raw\"\n  infile \""
         << dir << "in.raw\"\n  format \"raw\"\n}\n";
  }
  // Set before the input opens, because ALSA looks the device name up in the configuration this
  // variable points to. The rig's block ends before it is unset, so the input is closed by then.
  qpz::test::SetEnv("ALSA_CONFIG_PATH", dir + "alsa.conf");
  {
    InputRig r("alsa:qpzcapture", "null");
    ASSERT_EQ(r.Open(), kWaveOk);
    r.Queue(3, 1000);
    ASSERT_EQ(r.in->Start(), kWaveOk);
    ASSERT_TRUE(qpz::test::WaitFor([&] { return r.in->Done(&r.headers[2]); }));
    for (size_t i = 0; i < 3; ++i) {
      EXPECT_EQ(r.Recorded(i), std::vector<int16_t>(mic.begin() + static_cast<ptrdiff_t>(i * 1000),
                                                    mic.begin() + static_cast<ptrdiff_t>(i * 1000 + 1000)))
          << "buffer " << i;
    }
  }
  qpz::test::UnsetEnv("ALSA_CONFIG_PATH");
}
#endif

}  // namespace
