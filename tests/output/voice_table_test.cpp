// The voice table, the device opening, fader, pitch, pause and the position
// measurement.
#include "output/streaming.h"
#include "output/voice_controls.h"
#include "output/voice_rig.h"
#include "platform/soft_sound/sound_test_seams.h"

using namespace qpz;
using qpz::test::VoiceRig;

namespace {

// Slots 0 to 3 are stereo and the rest mono. Slots 1, 3 and 6 hold four beats, slot 0 has no ring,
// and the others hold two. The last check fixes the size of a beat: 302400 / 4 = 75600 bytes.
TEST_F(VoiceRig, TableHoldsFormatsLengthsAndDefaults) {
  const int32_t beat = gEngine.grid.BeatBytes;
  for (int32_t slot = 0; slot < kVoiceCount; ++slot) {
    const VoiceBuffer& v = V(slot);
    const int16_t channels = slot <= 3 ? 2 : 1;
    EXPECT_EQ(v.format.channels, channels) << slot;
    EXPECT_EQ(v.format.blockAlign, 2 * channels) << slot;
    EXPECT_EQ(v.format.avgBytesPerSec, 88200 * channels) << slot;
    EXPECT_EQ(v.description.size, 20);
    EXPECT_EQ(v.description.flags, slot == 0 ? 1 : 0x180E0) << slot;
    const int32_t expectBytes = slot == 0 ? 0 : (slot == 1 || slot == 3 || slot == 6 ? 4 : 2) * beat;
    EXPECT_EQ(v.length, expectBytes) << slot;
    EXPECT_EQ(v.volume, slot == 7 ? -600 : 0) << slot;
    EXPECT_EQ(v.margin, 9240);
    EXPECT_EQ(v.frequency, 44100);
  }
  EXPECT_EQ(V(1).length, 302400);
}

TEST_F(VoiceRig, InitialisedFlagIsClearedWithTheTable) {
  EXPECT_EQ(gEngine.sound.VoicesInitialised, 1);
  ZeroVoiceTable();
  EXPECT_EQ(gEngine.sound.VoicesInitialised, 0);
  EXPECT_EQ(V(1).length, 0);
  InitVoiceTable();  // fills again after a second start-up
  EXPECT_EQ(V(1).length, 4 * gEngine.grid.BeatBytes);
}

TEST_F(VoiceRig, StartZeroOpensTheDeviceOnly) {
  EXPECT_EQ(DStartImpl(0), 0);
  EXPECT_EQ(gEngine.sound.DeviceOpen, 1);
  EXPECT_NE(V(0).device, nullptr);
  EXPECT_NE(V(0).buffer, nullptr);
  EXPECT_EQ(V(0).deviceFormat.samplesPerSec, 44100);
  for (int32_t slot = 1; slot <= 28; ++slot) EXPECT_EQ(V(slot).created, 0) << slot;
  DStartImpl(3);
  // A second start of a running voice must keep its buffer, so the pointer is compared and not
  // just the created flag.
  plat::SoundBuffer* first = V(3).buffer;
  DStartImpl(3);
  EXPECT_EQ(V(3).buffer, first);
  EXPECT_EQ(V(3).created, 1);
  EXPECT_EQ(DStartImpl(29), 0);  // past the table: the device only
  EXPECT_EQ(DStartImpl(-4), 0);
  for (int32_t slot = 1; slot <= 28; ++slot) EXPECT_EQ(V(slot).created, slot == 3 ? 1 : 0) << slot;
}

TEST_F(VoiceRig, PrimaryFormatIsSetOnlyWhenItDiffers) {
  // The counter is compared with its value at the start of the test, since it may already hold
  // sets made by earlier tests.
  const int32_t before = plat::GetSoundStats().primaryFormatSets;
  DStartImpl(0);
  EXPECT_EQ(plat::GetSoundStats().primaryFormatSets, before);
  CloseAllVoices();
  // The device is closed first, because the format is looked at when it opens. Afterwards
  // deviceFormat holds what was found, 22050, while the buffer itself reports 44100. The zeros put
  // back below keep this setting from later starts.
  plat::SetInitialPrimaryFormat(22050, 8, 2);
  DStartImpl(0);
  plat::SetInitialPrimaryFormat(0, 0, 0);
  EXPECT_EQ(plat::GetSoundStats().primaryFormatSets, before + 1);
  EXPECT_EQ(V(0).deviceFormat.samplesPerSec, 22050);
  plat::SoundFormat now{};
  V(0).buffer->GetFormat(&now, plat::kSoundFormatBytes, nullptr);
  EXPECT_EQ(now.samplesPerSec, 44100);
  EXPECT_EQ(now.bitsPerSample, 16);
  // Back at the normal cooperative level: the format can no longer be set.
  EXPECT_EQ(V(0).buffer->SetFormat(&V(0).format), plat::kSoundErrPriorityNeeded);
}

TEST_F(VoiceRig, NoDeviceSetsOutputFailed) {
  plat::SetSoundSinkOverride("none");
  EXPECT_EQ(DStartImpl(1) & kStatusOutputFailed, kStatusOutputFailed);
  EXPECT_EQ(gEngine.sound.DeviceOpen, 0);
  EXPECT_EQ(V(1).created, 0);
  EXPECT_TRUE(OutputDeviceAbsent());
  EXPECT_EQ(CloseAllVoices(), 1);
}

TEST_F(VoiceRig, DeviceCreationIsTriedThreeTimes) {
  plat::FailNextSoundDeviceCreations(2);
  EXPECT_EQ(DStartImpl(0) & kStatusOutputFailed, 0);  // the third attempt opens it
  EXPECT_EQ(gEngine.sound.DeviceOpen, 1);
  CloseAllVoices();
  // Six failures are two starts of three attempts each.
  plat::FailNextSoundDeviceCreations(6);
  for (int start = 0; start < 2; ++start) {
    // Cleared before each start, so that the failed bit seen below comes from that start.
    gEngine.StatusWord = 0;
    EXPECT_EQ(DStartImpl(0) & kStatusOutputFailed, kStatusOutputFailed) << start;
    EXPECT_EQ(gEngine.sound.DeviceOpen, 0);
    EXPECT_EQ(gEngine.sound.LastResult, 0);  // reported and cleared
  }
  // StatusWord still carries the failure of the last start here, so this start has to clear the
  // bit itself.
  EXPECT_EQ(DStartImpl(1) & kStatusOutputFailed, 0);
  EXPECT_EQ(gEngine.sound.DeviceOpen, 1);
  plat::FailNextSoundDeviceCreations(0);
}

TEST_F(VoiceRig, NoDeviceBeforeTheTableGoesOnWithoutOne) {
  plat::SetSoundSinkOverride("none");
  // The empty table makes the difference to NoDeviceSetsOutputFailed: there the start fails and
  // creates nothing, here the voice counts as created but has a null buffer. Filling and measuring
  // must therefore cope with created being 1 and no buffer.
  ZeroVoiceTable();
  EXPECT_EQ(DStartImpl(2) & kStatusOutputFailed, 0);  // the voice creation clears it
  EXPECT_EQ(gEngine.sound.DeviceOpen, 1);
  EXPECT_EQ(V(2).created, 1);
  EXPECT_EQ(V(2).buffer, nullptr);
  FillVoice(1000, 2);  // skipped without a buffer
  EXPECT_EQ(V(2).written, 0);
  EXPECT_EQ(MeasureVoicePosition(2), 0);
}

TEST_F(VoiceRig, DeviceThatCannotOpenIsNotKept) {
  plat::SetSoundSinkOverride("alsa:no-such-device-here");
  EXPECT_EQ(DStartImpl(0) & kStatusOutputFailed, kStatusOutputFailed);
  EXPECT_EQ(gEngine.sound.DeviceOpen, 0);
  // The pointer must end up null, so that no later call reaches a device that never opened.
  EXPECT_EQ(V(0).device, nullptr);
}

TEST_F(VoiceRig, CloseAllReleasesEverything) {
  EXPECT_EQ(CloseAllVoices(), 1);  // closed: nothing to do
  DStartImpl(1);
  DStartImpl(9);
  // A planted value, so that the zero after closing shows that the field was cleared.
  V(9).loopLength = 5;
  gEngine.worker.LocksReady = 0;
  // The result is 0 both here and after a real close, so DeviceOpen is what tells the two apart.
  // LocksReady has to be 1 again before TearDown, which closes through the same call.
  EXPECT_EQ(CloseAllVoices(), 0);  // without locks nothing is closed
  EXPECT_EQ(gEngine.sound.DeviceOpen, 1);
  gEngine.worker.LocksReady = 1;
  EXPECT_EQ(CloseAllVoices(), 0);
  EXPECT_EQ(gEngine.sound.DeviceOpen, 0);
  EXPECT_EQ(V(0).device, nullptr);
  EXPECT_EQ(V(9).buffer, nullptr);
  EXPECT_EQ(V(9).created, 0);
  EXPECT_EQ(V(9).loopLength, 0);
  EXPECT_EQ(gEngine.sound.VoicesInitialised, 1);
  EXPECT_TRUE(plat::AdvanceManualSound(1).empty());
}

TEST_F(VoiceRig, ReleaseKeepsSettingsAndClearsCounters) {
  DStartImpl(8);
  VoiceBuffer& v = V(8);
  v.volume = -300;
  v.pan = 500;
  v.frequency = 40000;
  v.position = 88;
  v.wrapCount = 2;
  v.lastPlayCursor = 12;
  v.mode = 3;
  v.finished = 1;
  ReleaseVoice(8);
  EXPECT_EQ(v.created, 0);
  EXPECT_EQ(v.buffer, nullptr);
  // The values set above are all positive, so a field left uncleared shows in the sum.
  EXPECT_EQ(v.position + v.wrapCount + v.lastPlayCursor + v.mode + v.finished, 0);
  EXPECT_EQ(v.volume, -300);
  EXPECT_EQ(v.pan, 500);
  EXPECT_EQ(v.frequency, 40000);
  EXPECT_EQ(v.margin, 9240);
}

TEST_F(VoiceRig, MasterFaderTable) {
  // The pairs sit on both sides of each edge: up to 10 the result is 0, and one count from 29999
  // to 30000 drops it from -1525 to -4000. Negative input counts as 0.
  const int32_t cases[][2] = {{0, 0},        {9, 0},         {10, 0},          {16384, -833},
                              {29999, -1525}, {30000, -4000}, {32767, -4000}, {-50, 0}};
  DStartImpl(1);
  for (const auto& c : cases) {
    EXPECT_EQ(ASetFaderImpl(c[0]), 1);
    EXPECT_EQ(gEngine.sound.MasterVolume, c[1]) << c[0];
    // Starts at 1, a value that no case expects, so a GetVolume that writes nothing fails the
    // test.
    int32_t applied = 1;
    V(1).buffer->GetVolume(&applied);
    EXPECT_EQ(applied, c[1]) << c[0];
  }
}

TEST_F(VoiceRig, PitchTable) {
  static int32_t stretch = 0;
  Hooks().stretchMode = [] { return stretch; };
  DStartImpl(2);
  DStartImpl(4);
  // The frequency is 37800 plus the pitch: 6300 gives 44100 and -12000 gives 25800. All 28 table
  // entries take it, also those of voices that were not created.
  const int32_t cases[][2] = {{6300, 44100}, {0, 37800}, {-12000, 25800}};
  for (const auto& c : cases) {
    ASetPitchImpl(c[0]);
    for (int32_t slot = 1; slot <= 28; ++slot) EXPECT_EQ(V(slot).frequency, c[1]);
    int32_t hz = 0;
    V(2).buffer->GetFrequency(&hz);
    EXPECT_EQ(hz, c[1]);
    V(4).buffer->GetFrequency(&hz);
    EXPECT_EQ(hz, c[1]);
  }
  stretch = 1;
  ASetPitchImpl(6300);
  int32_t hz = 0;
  V(4).buffer->GetFrequency(&hz);
  EXPECT_EQ(hz, 25800);  // the stretching player's voice is not told
  EXPECT_EQ(V(4).frequency, 44100);
  // The table keeps 37800 + 200000 = 237800 although the device refuses it, so the table and the
  // buffer of voice 2 differ from here on.
  ASetPitchImpl(200000);  // out of range: the device refuses, reported and cleared
  V(2).buffer->GetFrequency(&hz);
  EXPECT_EQ(hz, 44100);
  EXPECT_EQ(V(2).frequency, 237800);
  EXPECT_EQ(gEngine.sound.LastResult, 0);
}

TEST_F(VoiceRig, MapPanTable) {
  // Between the hard ends the values follow 49 * (input - 127): 10 gives -117 * 49 = -5733 and 245
  // gives 118 * 49 = 5782. From 120 to 136 the result is 0, so the first steps outside are uneven:
  // -392 at 119 and 490 at 137.
  const int32_t cases[][2] = {{0, -10000}, {9, -10000},  {10, -5733},  {119, -392}, {120, 0},
                              {128, 0},    {136, 0},     {137, 490},   {245, 5782}, {246, 10000},
                              {255, 10000}};
  for (const auto& c : cases) EXPECT_EQ(MapPan(c[0]), c[1]) << c[0];
}

TEST_F(VoiceRig, PauseAndResumeKeepCursors) {
  EXPECT_EQ(PauseAllVoices(), 1);  // closed device
  const std::vector<int16_t> src = qpz::test::Pattern(20000);
  DStartImpl(8);
  PrepareVoice(src.data(), 40000, 1, 8);
  PlayVoice(8);
  plat::AdvanceManualSound(100);
  // The result is 1 for a closed device and for a real pause alike, so the cursor is the proof:
  // 100 mono frames are 200 bytes, the 500 frames during the pause add nothing, and 50 more give
  // 300.
  EXPECT_EQ(PauseAllVoices(), 1);
  plat::AdvanceManualSound(500);
  int32_t play = 0;
  V(8).buffer->GetCurrentPosition(&play, nullptr);
  EXPECT_EQ(play, 200);
  EXPECT_EQ(ResumeAllVoices(), 1);
  plat::AdvanceManualSound(50);
  V(8).buffer->GetCurrentPosition(&play, nullptr);
  EXPECT_EQ(play, 300);
}

TEST_F(VoiceRig, CursorJitterAndWrap) {
  DStartImpl(2);  // stereo, 151 200 bytes
  DStartImpl(8);  // mono
  struct Step {
    int32_t slot, cursor, expect;
  };
  // The order matters, because each measurement is judged against the one before on the same
  // voice. A cursor that falls back by 40000 is taken as jitter and the old position stands; a
  // fall of 47000 counts as another turn of 151200 bytes.
  const Step steps[] = {
      {2, 0, 0},                        // a cursor of 0 is not read
      {2, 100000, 100000},
      {2, 60000, 100000},               // 40 000 back: jitter, and never backwards
      {2, 120000, 120000},
      {2, 4000, 151200 + 4000},         // far back: a wrap
      {2, 150000, 151200 + 150000},
      {2, 103000, 2 * 151200 + 103000}, // 47 000 back: a wrap
      {8, 1002, 1000},                  // rounded down to a multiple of 4
      {8, 1006, 1004},
      {8, 1004, 1004},
  };
  for (const Step& s : steps) {
    SetCursor(s.slot, s.cursor);
    EXPECT_EQ(MeasureVoicePosition(s.slot), s.expect) << s.slot << " " << s.cursor;
  }
}

TEST_F(VoiceRig, PositionsFollowTheClockNeverDecreaseAndAreMultiplesOfFour) {
  const std::vector<int16_t> src = qpz::test::Pattern(80000);
  DStartImpl(9);
  PrepareVoice(src.data(), 100000, 1, 9);
  V(9).frequency = 30011;  // resampled: the cursor moves in odd steps
  PrepareVoice(src.data(), 100000, 1, 9);
  PlayVoice(9);
  int32_t last = 0;
  int64_t frames = 0;
  uint32_t seed = 7;
  for (int i = 0; i < 300; ++i) {
    seed = seed * 1103515245u + 12345u;
    // At most 3000 frames pass between two measurements, about 4083 bytes at 30011 Hz. That is far
    // less than a turn of the ring, so no wrap can go unseen. The fixed seed repeats the same
    // steps in each run.
    const int32_t n = 1 + static_cast<int32_t>((seed >> 8) % 3000);
    plat::AdvanceManualSound(n);
    frames += n;
    const int32_t pos = DGetZeitImpl(9);
    EXPECT_EQ(pos % 4, 0);
    EXPECT_GE(pos, last);
    last = pos;
  }
  // About frames * 30011 / 44100 source frames of 2 bytes have played.
  const double expect = static_cast<double>(frames) * 30011 / 44100 * 2;
  // The tolerance of 8 bytes leaves room for the fraction of a frame and for rounding down to a
  // multiple of 4.
  EXPECT_NEAR(last, expect, 8);
  EXPECT_GT(V(9).wrapCount, 2);
}

TEST_F(VoiceRig, ArrangementClockIsPublishedOnlyWhileMixing) {
  const std::vector<int16_t> src = qpz::test::Pattern(200000);
  DStartImpl(1);
  PrepareVoice(src.data(), 100000, 1, 1);
  PlayVoice(1);
  plat::AdvanceManualSound(1000);
  // A planted value that differs from the measured 4000, which is 1000 stereo frames of 4 bytes,
  // so the results show which of the two positions was returned.
  gEngine.sound.PublishedPosition = 40;
  EXPECT_EQ(DGetZeitImpl(1), 40);  // the mix step is off: no measurement
  EXPECT_EQ(gEngine.sound.MeasuredPosition, 0);
  // Slot 111 measures even with the mix step off, but publishes nothing and returns the published
  // position.
  EXPECT_EQ(DGetZeitImpl(111), 40);
  EXPECT_EQ(gEngine.sound.MeasuredPosition, 4000);
  EXPECT_EQ(gEngine.sound.PublishedPosition, 40);
  gEngine.params.ParamTable[50] = 1;
  EXPECT_EQ(DGetZeitImpl(1), 40);  // the position published before
  EXPECT_EQ(gEngine.sound.PublishedPosition, 4000);
  plat::AdvanceManualSound(10);
  // Each call returns the position published before it and then publishes its own, so the 40 bytes
  // of these 10 frames show one call late.
  EXPECT_EQ(DGetZeitImpl(1), 4000);
  EXPECT_EQ(DGetZeitImpl(1), 4040);
  EXPECT_EQ(DGetZeitImpl(0), 4040);  // measures the others, returns the published one
  gEngine.worker.LocksReady = 0;
  EXPECT_EQ(DGetZeitImpl(1), 0);
  // TearDown needs the locks, as CloseAllVoices closes nothing without them.
  gEngine.worker.LocksReady = 1;
}

}  // namespace
