// Voice table and sound output group of EngineState.
#pragma once
#include <cstdint>

#include "engine/shared.h"
#include "platform/sound.h"

namespace qpz {

constexpr int kVoiceCount = 29;
constexpr int kCaptureFileMax = 292;
constexpr int kCaptureCodesBytes = 32768;

using WaveFormat = plat::SoundFormat;
using BufferDescription = plat::SoundBufferDesc;

struct VoiceBuffer {
  plat::SoundBuffer* buffer = nullptr;
  WaveFormat format;
  WaveFormat deviceFormat;
  // The mix step (worker) asks whether a device exists; DStart and DCloseAll
  // (either thread) set it.
  Shared<plat::SoundDevice*> device = nullptr;
  BufferDescription description;
  int32_t length = 0;
  // The counters below are also read by the host's thread (the play clock,
  // the players).
  Shared<int32_t> created = 0;
  int32_t frequency = 0;
  int32_t volume = 0;
  int32_t pan = 0;
  int32_t lastPlayCursor = 0;
  int32_t wrapCount = 0;
  Shared<int32_t> position = 0;
  const int16_t* source = nullptr;
  Shared<int32_t> writeLimit = 0;
  Shared<int32_t> written = 0;
  Shared<int16_t> finished = 0;  // the pass reads it before it takes PlayerLock
  int32_t continuous = 0;
  int32_t margin = 0;
  intptr_t file = 0;
  const int16_t* origin = nullptr;
  intptr_t mapping = 0;
  int32_t end = 0;
  Shared<int32_t> loopLength = 0;
  int32_t mode = 0;
};

struct SoundOutput {
  Shared<int16_t> DeviceOpen = 0;  // the worker opens the device, AGetTime reads it
  int16_t VoicesInitialised = 0;
  Shared<int32_t> LastResult = 0;  // written by calls on both threads
  int32_t MasterVolume = 0;
  Shared<int32_t> PublishedPosition = 0;
  Shared<int32_t> MeasuredPosition = 0;
  Shared<int32_t> RecordingActive = 0;
  int32_t OutputStartedMark = -1;
  VoiceBuffer Voices[kVoiceCount];
  // Capture of one voice into a file.
  Shared<int32_t> CaptureSlot = 0;  // set by the host, read by the fill
  char CaptureFile[kCaptureFileMax] = {};
  Shared<int32_t> CapturedBytes = 0;  // the fill adds, the host reads at the finish
  int16_t CaptureLeft = 0;
  int16_t CaptureRight = 0;
  uint8_t CaptureCodes[kCaptureCodesBytes] = {};
};

}  // namespace qpz
