#include "engine/engine_harness.h"

#include "engine/engine_state.h"
#include "engine/shared.h"
#include "engine/stream_reader.h"
#include "engine/worker.h"
#include "formats/step_table.h"
#include "platform/soft_sound/sound_test_seams.h"
#include "platform/sound.h"
#include "qpz32d5.h"
#include "support/posix_only.h"

namespace qpz::test {

void DrivenEngine::SetUp() {
#ifdef QPZ_HAVE_SOFT_SOUND
  // The sound clock moves only when a test advances it.
  plat::SetSoundSinkOverride("manual");
#endif
  // A build without that device opens none here: the output opens the
  // system's device only once a started transport with the mix switch on has
  // pre-rolled, and the tests that go so far skip there (QPZ_NEEDS_SOFT_SOUND).
  deviceOpenBefore_ = gEngine.sound.DeviceOpen;
  ASSERT_EQ(AInit(0) & 0x01, 0);
  StopWorker();
  SetIdleSleeps(false);
  gEngine.transport.PlayReady = 0;  // only the effect commands clear it
}

void DrivenEngine::TearDown() {
#ifndef QPZ_HAVE_SOFT_SOUND
  // The system's device plays in real time: a test that opened it did not
  // run on the clock it believes it drives.
  if (deviceOpenBefore_ == 0) {
    EXPECT_EQ(gEngine.sound.DeviceOpen, 0) << "the test started the sound output: it needs QPZ_NEEDS_SOFT_SOUND()";
  }
#endif
  SetIdleSleeps(true);
  gEngine.CaptureMode = 0;
  gEngine.transport.drumBus = DrumBusLink{};
  StartWorker();
  AEnd();
#ifdef QPZ_HAVE_SOFT_SOUND
  plat::SetSoundSinkOverride("");
#endif
}

void DrivenEngine::Start(int32_t playEnd) {
  gEngine.transport.PendingPlayEnd = playEnd;
  gEngine.transport.CommandMailbox = 2;
  WorkerPass();
  ASSERT_EQ(gEngine.transport.CommandMailbox, 0);
}

void DrivenEngine::Stop() {
  gEngine.transport.CommandMailbox = 1;
  WorkerPass();
  ASSERT_EQ(gEngine.transport.CommandMailbox, 0);
}

void DrivenEngine::MixOn() { RWaveParam(50, 1); }

void DrivenEngine::Passes(int n) {
  for (int i = 0; i < n; ++i) WorkerPass();
}

int32_t DrivenEngine::RunUntilMixed(int32_t target, int maxPasses) {
  for (int i = 0; i < maxPasses && gEngine.transport.MixedTo < target; ++i) WorkerPass();
  return gEngine.transport.MixedTo;
}

int16_t DrivenEngine::RingAt(int64_t frame, int channel) const {
  const int64_t frames = gEngine.sizes.MixRingBytes / 4;
  return gEngine.buffers.MixRing[2 * (frame % frames) + channel];
}

std::vector<uint8_t> MixedCodeStream(uint32_t seed, int32_t samples, int16_t firstValue) {
  uint32_t s = seed * 2654435761u + 1;
  auto next = [&] {
    s = s * 1103515245u + 12345u;
    return (s >> 8) & 0xFFFF;
  };
  const int16_t* table = StepTable();
  std::vector<uint8_t> codes;
  std::vector<std::vector<int32_t>> entries(201);  // deltas of entries 1..200 once defined
  int32_t level = 2 * firstValue;
  int32_t emitted = 1;
  // Steps pull the level back toward zero so that it stays well inside 16 bits.
  auto step = [&] {
    int32_t x = 128 + static_cast<int32_t>(next() % 61) - 30;
    if (level > 6000) x = 98 + static_cast<int32_t>(next() % 25);
    if (level < -6000) x = 134 + static_cast<int32_t>(next() % 25);
    return static_cast<uint8_t>(x);
  };
  auto play = [&](const std::vector<int32_t>& deltas) {
    for (int32_t d : deltas) level += d;
    emitted += static_cast<int32_t>(deltas.size());
  };
  while (emitted < samples) {
    const uint32_t kind = next() % 12;
    if (kind < 3) {
      // Long definitions (8 to 11 steps) run into the next entry's slot, so
      // they use entries 220..238 that are never played by number.
      const bool longOne = kind == 0;
      const int32_t n = longOne ? 8 + static_cast<int32_t>(next() % 4) : 1 + static_cast<int32_t>(next() % 7);
      const uint8_t entry = static_cast<uint8_t>(longOne ? 220 + 2 * (next() % 10) : 1 + next() % 200);
      codes.push_back(static_cast<uint8_t>(0xF3 + n));
      codes.push_back(entry);
      std::vector<int32_t> deltas;
      for (int i = 0; i < n; ++i) {
        const uint8_t x = step();
        codes.push_back(x);
        deltas.push_back(2 * table[x]);
      }
      if (!longOne) entries[entry] = deltas;
      play(deltas);
    } else if (kind < 4) {
      const uint8_t x = step();
      codes.push_back(0xFF);
      codes.push_back(x);
      play({2 * table[x]});
    } else if (kind < 5) {
      codes.push_back(0x00);
      play({0, 0, 0, 0, 0});
    } else {
      const uint8_t entry = static_cast<uint8_t>(1 + next() % 200);
      if (entries[entry].empty()) {
        codes.push_back(0x00);
        play({0, 0, 0, 0, 0});
        continue;
      }
      // Playing an entry that would push the level too far is skipped.
      int32_t sum = 0;
      for (int32_t d : entries[entry]) sum += d;
      if ((level > 6000 && sum > 0) || (level < -6000 && sum < 0)) continue;
      codes.push_back(entry);
      play(entries[entry]);
    }
  }
  return codes;
}

DecodedStream DecodeReference(const std::vector<uint8_t>& file) {
  DecodedStream out;
  const int32_t textLen = file[4];
  const size_t begin = 12 + static_cast<size_t>(textLen);
  int16_t p = static_cast<int16_t>(2 * static_cast<int16_t>(file[10 + textLen] | (file[11 + textLen] << 8)));
  const int16_t* table = StepTable();
  std::vector<std::vector<int16_t>> codes(256);
  codes[0] = {0, 0, 0, 0, 0};
  out.values.push_back(p);
  out.boundaries.push_back(1);
  size_t i = begin;
  auto playCode = [&](int c) {
    for (int16_t d : codes[c]) {
      p = static_cast<int16_t>(p + d);
      out.values.push_back(p);
    }
  };
  while (i < file.size()) {
    const int b = file[i];
    if (b <= 0xF3) {
      playCode(b);
      i += 1;
    } else if (b == 0xFF) {
      if (i + 1 >= file.size()) break;
      p = static_cast<int16_t>(p + 2 * table[file[i + 1]]);
      out.values.push_back(p);
      i += 2;
    } else {
      const size_t n = static_cast<size_t>(b - 0xF3);
      if (i + 2 + n > file.size()) break;
      const int k = file[i + 1];
      codes[k].clear();
      for (size_t j = 0; j < n; ++j) codes[k].push_back(static_cast<int16_t>(2 * table[file[i + 2 + j]]));
      // A definition longer than seven steps overwrites the next entries'
      // slots in the engine; the streams used with this decoder never play
      // those entries before redefining them.
      playCode(k);
      i += 2 + n;
    }
    out.boundaries.push_back(static_cast<int32_t>(out.values.size()));
  }
  return out;
}

}  // namespace qpz::test
