// The points where the players that share the output streaming plug in: the
// file player, the single-sample player, the drum machine with its click,
// and the recording's request. A player that is not there leaves its hooks
// null; the streaming then leaves its voices alone.
#pragma once
#include <cstdint>

namespace qpz {

struct OutputHooks {
  // File player: closes the slot's open file (and its voice).
  void (*closeFilePlayer)(int32_t slot) = nullptr;

  // Single-sample player (voice 4): its wet ring, the producer that writes
  // `bytes` of wet signal at the voice's source (given the voice's written
  // count), the effect coefficient update run before producing, the level
  // display, and whether it stretches (then ASetPitch leaves voice 4 alone).
  int16_t* (*wetRing)() = nullptr;
  int32_t (*wetRingBytes)() = nullptr;
  void (*produceWet)(int32_t bytes, int32_t written) = nullptr;
  void (*playerEffectSet)() = nullptr;
  void (*setSamplePeak)(int32_t peak) = nullptr;
  int32_t (*stretchMode)() = nullptr;

  // Drum machine (voice 3) and its click (voice 5).
  int16_t* (*drumRing)() = nullptr;
  int32_t (*drumRingBytes)() = nullptr;
  void (*renderDrums)(int32_t bytes, int32_t written) = nullptr;
  int32_t (*drumPreloaded)() = nullptr;  // 1: the drum voice waits for the arrangement
  void (*startClick)(int32_t from) = nullptr;

  // Recording: the armed request (1 = play the click first, then 2).
  int32_t (*recordRequest)() = nullptr;
  void (*setRecordRequest)(int32_t value) = nullptr;
};

// The one table of the process (a function-local static: one object for
// every file that includes this header).
inline OutputHooks& Hooks() {
  static OutputHooks hooks;
  return hooks;
}

}  // namespace qpz
