// The recording group of EngineState: the input device and its 40 queued
// buffers, the take's target and level, the duplex probe's result, the
// request that starts a take with the arrangement, and the output volume's
// fallback handle.
#pragma once
#include <cstdint>

#include "engine/shared.h"
#include "platform/wave_in.h"
#include "platform/wave_out.h"
#include "record/take_copy.h"

namespace qpz {

constexpr int32_t kRecordBufferCount = 40;
constexpr int32_t kRecordBufferBytes = 6144;  // about 70 ms of mono input
constexpr int32_t kRecordTargetBytes = 220;

struct RecordState {
  // Opened by the mix step on the worker when a take starts with the
  // arrangement; the play clock reads the recording position through it.
  Shared<plat::WaveIn*> RecordInput = nullptr;
  int16_t RecordOpen = 0;
  plat::WaveHeader RecordHeaders[kRecordBufferCount] = {};
  int16_t RecordNext = 0;
  Shared<int32_t> RecordLevel = 0;
  char RecordTarget[kRecordTargetBytes] = {};
  int32_t HalfDuplex = 0;
  // Read by the play clock while a take is armed.
  Shared<int32_t> DuplexLevel = 0;
  // 0 off, 1 armed (the output start plays the click first), 2 armed with
  // the click running, 3 started by the mix step.
  Shared<int32_t> RecordRequest = 0;
  // The record buffers have a block of their own: the player's effect chain
  // and the drum preparation use the effect block during a full-duplex take.
  int16_t RecordBuffers[kRecordBufferCount * kRecordBufferBytes / 2] = {};
  // 1 from the end of ARecStart to ARecStop: the take file is open and the
  // buffers may be collected (the worker may have started the take).
  Shared<int32_t> TakeRunning = 0;
  uint8_t TakeWork[kTakeWorkBytes] = {};  // the conversion's work buffer at the stop
  plat::WaveOut* FallbackOutput = nullptr;
};

}  // namespace qpz
