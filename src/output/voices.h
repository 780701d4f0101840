// The voice operations: the table of sound buffers, the device, the play
// clock, the fill and the streaming pass. The engine core, the players and
// the exports call these.
#pragma once
#include <cstdint>

namespace qpz {

constexpr int32_t kFirstVoice = 1;
constexpr int32_t kLastVoice = 28;
constexpr int32_t kArrangementVoice = 1;
constexpr int32_t kDrumVoice = 3;
constexpr int32_t kPlayerVoice = 4;
constexpr int32_t kClickVoice = 5;
constexpr int32_t kKeptFileVoice = 6;  // never closed automatically
constexpr int32_t kSilencedPan = 10001;
constexpr int32_t kDefaultMargin = 9240;

// Voice kinds (VoiceBuffer::mode).
constexpr int32_t kModePlain = 0;
constexpr int32_t kModePlayer = 1;
constexpr int32_t kModeDrums = 2;
constexpr int32_t kModeClick = 3;

// Releases whatever the table still holds and zeroes the 29 slots,
// VoicesInitialised and the play clock (AInit).
void ZeroVoiceTable();
// Fills the table with every slot's format, description and defaults; does
// nothing once filled.
void InitVoiceTable();

// DStart: opens the device if needed and creates the slot's buffer once.
int32_t DStartImpl(int32_t slot);
// Releases one voice's buffer and clears its streaming fields.
void ReleaseVoice(int32_t slot);
// DCloseAll: releases every voice and the device.
int32_t CloseAllVoices();
// Points a voice at its source, resets it and writes its first `bytes`.
void PrepareVoice(const int16_t* source, int32_t bytes, int32_t continuous, int32_t slot);
// Starts a voice playing, looping.
void PlayVoice(int32_t slot);

int32_t ASetFaderImpl(int32_t fader);
int32_t ASetPitchImpl(int32_t pitch);
int32_t PauseAllVoices();   // RWavePause1
int32_t ResumeAllVoices();  // RWavePause2

// The position algorithm of one slot (callers hold ClockLock).
int32_t MeasureVoicePosition(int32_t slot);
// DGetZeit: the play position of a slot in bytes of its own format; slot 111
// measures slot 1 even while the mix step is off; 0 or less measures 2..28.
int32_t DGetZeitImpl(int32_t slot);

// Host pan 0..255 (centre 128) to an output pan.
int32_t MapPan(int32_t value);
// The error-label routine after a failed sound call: clears LastResult.
int32_t ReportSoundError(const char* label);

// Writes up to `bytes` at the voice's write position: source data, then
// silence once the source has ended.
void FillVoice(int32_t bytes, int32_t slot);
// DPlayUpdate: one output streaming pass.
int32_t DPlayUpdatePass();
// Tops up one file voice as the streaming pass does (the file player's start
// of a file shorter than its first fill).
void StreamFileVoice(int32_t slot);
// Starts a loop stream over a ring (the arrangement: MixRing on voice 1).
void StartLoopStream(const int16_t* ring, int32_t ringBytes, int32_t writeLimit, int32_t continuous,
                     int32_t slot);
// Encodes stereo samples of the arrangement's voice as step indices and
// appends them to the file (a file handle; not a file: encode only).
int32_t EncodeCapture(intptr_t file, const int16_t* samples, int32_t bytes);

// True when no output device exists (the mix step then publishes no write
// limit).
bool OutputDeviceAbsent();

// Figures of the streaming passes since start-up (for soak runs).
struct OutputPassStats {
  int64_t passes = 0;
  uint32_t longestGapMs = 0;  // longest time between two passes
};
OutputPassStats GetOutputPassStats();
void ResetOutputPassStats();

}  // namespace qpz
