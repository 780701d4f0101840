// The pattern renderer on a drum ring and sounds made in the test: where
// each hit lands, how long it lasts, the fade where the next step cuts it,
// the swing of odd steps, sections, loops, and the blocks that must stay
// silent (a section ahead, rows before the first, unreadable host tables).
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "effects/drum_renderer.h"
#include "engine/engine_state.h"
#include "platform/files.h"
#include "platform/mapping.h"
#include "qpz32d5.h"
#include "support/posix_only.h"
#include "support/wav_fixture.h"

namespace qpz {
namespace {

// Puts patterns and sounds into the fixture's vectors, has RenderDrums write short blocks into a
// ring there, and compares the ring frame by frame with the source samples. The engine holds raw
// pointers into those vectors, so a hit added to a row is seen by the next render. The tempo grid
// must be set first, then the ring, then the sounds, because ring and sound lengths are computed
// from the grid in force at that moment. Positions and block lengths are in bytes, while checks
// count stereo frames of four bytes.
constexpr int kBoth = 128, kLeft = 120, kRight = 136;

class DrumRender : public ::testing::Test {
 protected:
  void SetUp() override {
    // A fresh DrumMachine drops the slots, section index and loop modes of the test before, which
    // would otherwise change what the first block plays.
    gEngine.drums = DrumMachine{};
    SetProfile(0, false);
    // The length counts 16-bit samples, hence the division by 2. Six of the largest beats leave
    // room for the one-beat lead and the four-beat ring of ArmRing at whatever tempo a test
    // selects.
    block_.assign(6 * kLargestBeatBytes / 2, 0);
    gEngine.buffers.DrumBlock = reinterpret_cast<uint8_t*>(block_.data());
    gEngine.buffers.DrumBlockBytes = 6 * kLargestBeatBytes;
    // The table must reach through kPreviewRow, its last row, because the preview test sets a hit
    // there.
    rows_.assign(kPatternRowWords * (kPreviewRow + 1), 0);
    sections_.assign(kSectionEntries, 0);
    gEngine.drums.PatternTable = rows_.data();
    ArmRing();
  }
  // The engine outlives the fixture, so its pointers into the vectors are cleared before the
  // vectors are destroyed.
  void TearDown() override {
    gEngine.drums = DrumMachine{};
    gEngine.buffers.DrumBlock = nullptr;
    gEngine.buffers.DrumBlockBytes = 0;
    SetProfile(0, false);
  }
  // The profile changes the grid: profile 10 gives steps of 7350 frames. A test that calls this
  // after SetUp has to call ArmRing again and size its sounds afterwards.
  static void SetProfile(int32_t profile, bool swing) {
    ATyp(200 + profile);
    ATyp(0);
    if (swing) RDrum("DSwing", 1, 0);
  }
  void ArmRing() {
    const int32_t beat = gEngine.grid.BeatBytes;
    // The pointer steps in 16-bit samples, so beat / 2 samples is one whole beat in bytes. That
    // lead in front of the ring lets a test see writes that land before its start.
    gEngine.drums.DrumRing = block_.data() + beat / 2;
    gEngine.drums.DrumRingBytes = 4 * beat;
  }
  // A sound whose samples are all distinct small values.
  void SetSound(int drum, int32_t samples, int32_t speaker = kBoth) {
    // Resizing may move the samples, so the slot's view is taken again below on each call.
    sounds_[drum].resize(static_cast<size_t>(samples));
    // Drum 0 gets 1 to 1400 and drum 1 gets 1501 to 2900, so a value tells which drum played and
    // where in the sound, up to multiples of 1400. No sample is 0, which keeps sound apart from
    // silence.
    for (int32_t i = 0; i < samples; ++i) sounds_[drum][i] = static_cast<int16_t>(1 + drum * 1500 + i % 1400);
    DrumSlot& d = gEngine.drums.Drums[drum];
    d.view = sounds_[drum].data();
    d.size = 2 * samples;
    d.speaker = speaker;
  }
  // Each drum has one word per row, with bit 0 as the first of 16 steps. The OR lets several hits
  // share the word.
  void Hit(int32_t row, int drum, int step) { rows_[row * kPatternRowWords + drum] |= static_cast<uint16_t>(1u << step); }
  int16_t Sound(int drum, int64_t i) const { return sounds_[drum][static_cast<size_t>(i)]; }
  // A sample of the drum ring at a frame of the ring.
  int16_t At(int64_t frame, int channel) const {
    // The frame counts from the start of the ring, not of the block, and is not wrapped: callers
    // reduce a song position by the ring length first.
    return LoadShared(gEngine.drums.DrumRing)[2 * frame + channel];
  }
  static int32_t Step() { return gEngine.grid.StepBytes; }
  static int32_t StepFrames() { return gEngine.grid.StepFrames; }
  static void RenderBar(int32_t position) { RenderDrums(16 * Step(), position); }

  std::vector<int16_t> block_;
  std::vector<uint16_t> rows_;
  std::vector<int32_t> sections_;
  std::vector<int16_t> sounds_[kDrumCount];
};

TEST_F(DrumRender, MixHitAddsToTheChosenChannelsAndSkipsShortHits) {
  struct Case {
    int32_t speaker, frames, fade;
    bool left, right;
  };
  // The speakers 120 and 121, and 135 and 136, sit on either side of the borders between one
  // channel and both. The lengths 100 and 128 sit on either side of the shortest hit that is
  // played.
  const Case cases[] = {{kLeft, 100, 0, false, false}, {kLeft, 200, 0, true, false}, {121, 200, 0, true, true},
                        {135, 200, 1, true, true},     {kRight, 200, 0, false, true}, {0, 128, 1, true, false},
                        {255, 300, 1, false, true}};
  for (const Case& c : cases) {
    // The destination starts at 10, not 0, so a mixer that overwrites instead of adding fails.
    std::vector<int16_t> src(400), dst(800, 10);
    for (size_t i = 0; i < src.size(); ++i) src[i] = static_cast<int16_t>(1000 + i);
    MixHit(src.data(), dst.data(), c.frames, c.fade, c.speaker);
    // A hit on both channels fades over 64 frames, a hit on one channel over 32.
    const int32_t ramp = c.left && c.right ? 64 : 32;
    for (int32_t f = 0; f < 400; ++f) {
      int32_t add = 0;
      if (f < c.frames && (c.left || c.right)) {
        add = src[f];
        // For 200 frames on both channels the fade starts at frame 136: sample 1136 x 63 >> 6
        // gives 1118. The factor reaches 0 at frame 199, the last one.
        if (c.fade && f >= c.frames - ramp) add = (src[f] * (c.frames - 1 - f)) >> (ramp == 64 ? 6 : 5);
      }
      ASSERT_EQ(dst[2 * f], 10 + (c.left ? add : 0)) << c.speaker << " frame " << f;
      ASSERT_EQ(dst[2 * f + 1], 10 + (c.right ? add : 0)) << c.speaker << " frame " << f;
    }
  }
  // Sums saturate at -32 767 and 32 767.
  std::vector<int16_t> loud(200, 30000), quiet(200, -30000), dst(400, 10000);
  MixHit(loud.data(), dst.data(), 200, 0, kLeft);
  MixHit(quiet.data(), dst.data() + 200, 100, 0, kBoth);  // too short: nothing
  // 10000 + 30000 is 40000, which is held at 32767; the right channel keeps its 10000 because the
  // hit is left only.
  EXPECT_EQ(dst[0], 32767);
  EXPECT_EQ(dst[1], 10000);
  for (int16_t& v : dst) v = -10000;
  MixHit(quiet.data(), dst.data(), 200, 0, kRight);
  // The lower limit is -32767, so -10000 - 30000 must not come out as -32768.
  EXPECT_EQ(dst[1], -32767);
}

TEST_F(DrumRender, MixHitEqualsItsPlainForm) {
  uint32_t seed = 12345;
  auto next = [&] {
    seed = seed * 1664525u + 1013904223u;
    // The low bits of such a generator repeat after very few draws; the lowest would simply
    // alternate, and so would the fade choice below. The fixed seed makes a failing round
    // repeatable.
    return seed >> 8;
  };
  for (int round = 0; round < 60; ++round) {
    // Lengths start at 100, so some rounds may fall below the shortest hit that is played.
    const int32_t frames = 100 + static_cast<int32_t>(next() % 5000);
    std::vector<int16_t> src(static_cast<size_t>(frames));
    // The 8 extra samples are part of the comparison, so a write past the end by only one of the
    // two forms is noticed.
    std::vector<int16_t> fast(2 * static_cast<size_t>(frames) + 8), plain;
    // Loud values too, so that the sums saturate at both ends.
    for (int16_t& v : src) v = static_cast<int16_t>(static_cast<int32_t>(next() % 65535) - 32767);
    for (int16_t& v : fast) v = static_cast<int16_t>(static_cast<int32_t>(next() % 65535) - 32767);
    plain = fast;
    const int32_t speaker = static_cast<int32_t>(next() % 256);
    const int32_t fade = static_cast<int32_t>(next() % 2);
    MixHit(src.data(), fast.data(), frames, fade, speaker);
    MixHitPlain(src.data(), plain.data(), frames, fade, speaker);
    ASSERT_EQ(fast, plain) << "frames " << frames << " speaker " << speaker << " fade " << fade;
  }
}

TEST_F(DrumRender, AHitPlaysStepAfterStepAndDropsTheLastPartialStep) {
  // Three and a half steps of sound: the whole steps must play, and step 3 onwards must be silent.
  SetSound(0, 3 * StepFrames() + StepFrames() / 2);
  Hit(0, 0, 0);
  Hit(1, 3, 0);  // the next bar is not empty for drum 3 only
  SetSound(3, 10000);
  RenderBar(0);
  for (int32_t f = 0; f < 16 * StepFrames(); ++f) {
    const int16_t want = f < 3 * StepFrames() ? Sound(0, f) : 0;
    ASSERT_EQ(At(f, 0), want) << f;
    ASSERT_EQ(At(f, 1), want) << f;
  }
  EXPECT_EQ(gEngine.drums.Drums[0].state, kDrumIdle);  // the sound is over
}

TEST_F(DrumRender, ADrumWithoutHitsInThisAndTheNextBarIsSilent) {
  SetSound(0, 8 * StepFrames());
  // Two of the sound's eight steps fit into bar 0, so six are still to come when bar 1 is rendered
  // over the same ring bytes.
  Hit(0, 0, 14);
  RenderBar(0);
  EXPECT_EQ(At(14 * StepFrames(), 0), Sound(0, 0));
  // Bar 1 and bar 2 are empty: the sound still running from bar 0 stops.
  RenderBar(gEngine.drums.DrumRingBytes);
  for (int32_t f = 0; f < 16 * StepFrames(); f += 97) ASSERT_EQ(At(f, 0), 0) << f;
  EXPECT_EQ(gEngine.drums.Drums[0].state, kDrumIdle);
}

TEST_F(DrumRender, ConsecutiveHitsFadeTheFirstAtTheEndOfItsStep) {
  // The two speakers differ on purpose: drum 0 must use the 64-frame fade, drum 1 the 32-frame
  // one.
  SetSound(0, 2 * StepFrames(), kBoth);
  SetSound(1, 4 * StepFrames(), kLeft);
  Hit(0, 0, 0);
  Hit(0, 0, 1);
  Hit(0, 1, 4);
  Hit(0, 1, 5);
  RenderBar(0);
  const int32_t n = StepFrames();
  for (int32_t f = 0; f < n; ++f) {
    const int32_t fade0 = f >= n - 64 ? (Sound(0, f) * (n - 1 - f)) >> 6 : Sound(0, f);
    ASSERT_EQ(At(f, 0), fade0) << f;
    ASSERT_EQ(At(f, 1), fade0) << f;
    // Step 2 has no hit, so this second hit is not cut and plays its step without a fade.
    ASSERT_EQ(At(n + f, 0), Sound(0, f)) << f;  // the second hit starts the sound again
    const int32_t fade1 = f >= n - 32 ? (Sound(1, f) * (n - 1 - f)) >> 5 : Sound(1, f);
    ASSERT_EQ(At(4 * n + f, 0), fade1) << f;
    ASSERT_EQ(At(4 * n + f, 1), 0) << f;
  }
}

TEST_F(DrumRender, SwingDelaysAnOddStepAndShortensItsFirstPart) {
  SetProfile(10, true);
  // The new profile changed the beat length, so the ring has to be set up again before anything is
  // rendered.
  ArmRing();
  // The 14700 samples split into 4310 in the delayed step 1, 7350 in step 2 and the remaining 3040
  // in step 3.
  SetSound(0, 2 * StepFrames());
  SetSound(1, 3 * StepFrames());
  Hit(0, 0, 1);
  Hit(0, 1, 6);
  RenderBar(0);
  const int32_t n = StepFrames();
  ASSERT_EQ(n, 7350);
  for (int32_t f = 0; f < n; ++f) {
    ASSERT_EQ(At(n + f, 0), f < 3040 ? 0 : Sound(0, f - 3040)) << f;  // 3040 frames late, 4310 long
    ASSERT_EQ(At(2 * n + f, 0), Sound(0, 4310 + f)) << f;          // the sound runs on
    // Fewer than 256 bytes would be left for a whole step: the last 3040
    // frames play, faded.
    int32_t tail = 0;
    if (f < 3040) tail = f >= 3040 - 64 ? (Sound(0, 11660 + f) * (3039 - f)) >> 6 : Sound(0, 11660 + f);
    ASSERT_EQ(At(3 * n + f, 0), tail) << f;
    ASSERT_EQ(At(4 * n + f, 0), 0) << f;
    ASSERT_EQ(At(6 * n + f, 0), Sound(1, f)) << f;  // an even step is on time
  }
}

TEST_F(DrumRender, ASectionStartRestartsThePatternAtTheLoopBar) {
  SetSound(0, 2 * StepFrames());
  SetSound(1, 2 * StepFrames());
  // Each of the three rows leads to a different result, so the samples show which row was chosen.
  // Going on by position would reach row 1 and repeat drum 0.
  Hit(0, 0, 0);
  Hit(1, 0, 0);
  Hit(2, 1, 0);
  sections_[1] = 302400;
  gEngine.drums.SectionList = sections_.data();
  // The value 3 is expected to come out as StartBar 2, the third row counted from 0.
  RDrum("LoopLinks", 3, 0);
  RenderDrums(Step(), 0);
  EXPECT_EQ(At(0, 0), Sound(0, 0));
  // This block ends exactly where the section starts, so the section must not change yet.
  RenderDrums(Step(), 302400 - Step());
  EXPECT_EQ(gEngine.drums.SectionIndex, 0);
  RenderDrums(Step(), 302400);
  EXPECT_EQ(gEngine.drums.SectionIndex, 1);
  EXPECT_EQ(gEngine.drums.StartBar, 2);
  for (int32_t f = 0; f < StepFrames(); ++f) ASSERT_EQ(At(f, 0), Sound(1, f)) << f;  // row 2, from that sample
}

TEST_F(DrumRender, AnOffGridSectionIsWrittenWhereItsPositionIsRead) {
  SetSound(0, 2 * StepFrames());
  Hit(0, 0, 0);
  // Three steps into the bar, row 0 has no hit. Sound here proves that steps are counted from the
  // section's start, not from the bar's.
  const int32_t start = 302400 + 3 * Step();
  sections_[1] = start;
  gEngine.drums.SectionList = sections_.data();
  RenderDrums(Step(), start);
  // The ring offset still comes from the song position, although the pattern restarts at step 0.
  const int64_t frame = (start % gEngine.drums.DrumRingBytes) / 4;
  for (int32_t f = 0; f < StepFrames(); ++f) ASSERT_EQ(At(frame + f, 0), Sound(0, f)) << f;
  // Its second step is step 1 of the section's bar.
  RenderDrums(Step(), start + Step());
  EXPECT_EQ(At(frame + StepFrames(), 0), Sound(0, StepFrames()));
}

TEST_F(DrumRender, BlocksThatMustStaySilentWriteOnlyTheirOwnBytes) {
  SetSound(0, 8 * StepFrames());
  // With a hit on all 16 steps, a block that wrongly used row 0 would be heard.
  for (int s = 0; s < 16; ++s) Hit(0, 0, s);
  // Bytes before the ring and the ring itself are painted.
  for (int16_t& v : block_) v = 0x55;
  struct Case {
    const char* what;
    void (*arrange)(std::vector<int32_t>& sections);
  };
  const Case cases[] = {
      {"section ahead of the block", [](std::vector<int32_t>& s) {
         // The first section begins at byte 100000, beyond the end of a two-step block at position
         // 0.
         s[0] = 100000;
         gEngine.drums.SectionList = s.data();
       }},
      {"start bar before the first row", [](std::vector<int32_t>&) { RDrum("AnfangsTakt", -3, 0); }},
      {"loop bar before the first row", [](std::vector<int32_t>&) {
         RDrum("StartTakt", -1, 0);
         // The loop bar takes over StartTakt only once a block has been rendered, so one must run
         // before loop mode is switched on.
         RenderDrums(gEngine.grid.StepBytes, 0);
         RDrum("Loop", 1, 0);
       }},
  };
  for (const Case& c : cases) {
    for (int16_t& v : block_) v = 0x55;
    // The cases share one engine, so what the previous one set is undone first.
    gEngine.drums.SectionList = nullptr;
    gEngine.drums.StartBar = 0;
    gEngine.drums.LoopPattern = 0;
    c.arrange(sections_);
    RenderDrums(2 * Step(), 0);
    const int32_t ringStart = gEngine.grid.BeatBytes / 2;
    for (int32_t i = 0; i < ringStart; ++i) ASSERT_EQ(block_[i], 0x55) << c.what;
    // Two steps in bytes are Step() samples of 16 bits. Zeros prove that the block was cleared,
    // not skipped.
    for (int32_t i = 0; i < Step(); ++i) ASSERT_EQ(block_[ringStart + i], 0) << c.what << " " << i;
    ASSERT_EQ(block_[ringStart + Step()], 0x55) << c.what;
    sections_.assign(kSectionEntries, 0);
  }
}

TEST_F(DrumRender, AnUnreadableTableAbandonsOnlyItsBlock) {
  QPZ_NEEDS_POSIX("a file cut short under its mapping (Windows refuses to shorten a mapped file)");
  SetSound(0, 2 * StepFrames());
  Hit(0, 0, 0);
  // A pattern table in a file that shrank under its mapping: reads fault.
  const std::string path = test::TempDir("drumfault") + "rows.bin";
  test::WriteBytes(path, std::vector<uint8_t>(65536, 1));
  plat::FileHandle f = plat::FileOpen(path.c_str(), plat::kAccessReadWrite, plat::kShareReadWrite,
                                      plat::Creation::kOpenExisting);
  plat::MappingHandle m = plat::CreateMapping(f, false);
  void* view = plat::MapView(m, false);
  ASSERT_NE(view, nullptr);
  plat::FileSeek(f, 0, plat::SeekFrom::kBegin);
  // The file is cut to length 0 while the view stays mapped, so no page of the view has file data
  // behind it any more.
  ASSERT_TRUE(plat::FileSetEnd(f));
  for (int16_t& v : block_) v = 0x55;
  gEngine.drums.PatternTable = static_cast<const uint16_t*>(view);
  RenderDrums(Step(), 0);
  for (int32_t i = 0; i < StepFrames(); i += 7) ASSERT_EQ(At(i, 0), 0) << i;
  gEngine.drums.PatternTable = rows_.data();
  // The same position again with the good table: the abandoned block must not stop the next one
  // from playing.
  RenderDrums(Step(), 0);
  EXPECT_EQ(At(5, 0), Sound(0, 5));
  // An unreadable section list likewise.
  gEngine.drums.SectionList = static_cast<const int32_t*>(view);
  RenderDrums(Step(), 0);
  EXPECT_EQ(At(5, 0), 0);
  // The engine lets go of the view before it is unmapped, so no pointer to unmapped memory
  // remains.
  gEngine.drums.SectionList = nullptr;
  plat::UnmapView(view, 65536);
  plat::CloseMapping(m);
  plat::FileClose(f);
}

TEST_F(DrumRender, TheLoopBarFollowsStartTaktAfterOneBlock) {
  RDrum("StartTakt", 5, 0);
  EXPECT_EQ(RDrum("GetTakt", 0, 0), 0);
  RenderDrums(Step(), 0);
  EXPECT_EQ(RDrum("GetTakt", 0, 0), 5);
  // Loop mode plays that bar over and over.
  SetSound(2, 2 * StepFrames());
  Hit(5, 2, 0);
  RDrum("Loop", 1, 0);
  // Only row 5 holds a hit, so sound at bar 7 must come from the loop bar and not from the
  // position.
  RenderDrums(Step(), 7 * gEngine.drums.DrumRingBytes);
  EXPECT_EQ(At(3, 0), Sound(2, 3));
}

TEST_F(DrumRender, ThePreviewRowPlaysOnce) {
  // The sound lasts 20 steps and only one is rendered, so the later silence cannot come from the
  // sound having ended.
  SetSound(4, 20 * StepFrames());
  Hit(kPreviewRow, 4, 0);
  gEngine.drums.SinglePattern = 1;
  RenderDrums(Step(), 0);
  EXPECT_EQ(At(9, 0), Sound(4, 9));
  RenderDrums(Step(), 2 * gEngine.drums.DrumRingBytes);  // bar 2: nothing
  EXPECT_EQ(At(9, 0), 0);
}

}  // namespace
}  // namespace qpz
