// The voice table and the sound device: the slots and their kinds, the
// table's start-up, opening the device, creating, preparing, starting and
// releasing voices. The play clock and the common controls are in
// voice_controls.h, the fill and the streaming pass in streaming.h.
#pragma once
#include <cstdint>

namespace qpz {

// Voice slots. Slot 0 is the device's primary buffer, never a voice; slots
// 1 to 3 are stereo, the others mono.
constexpr int32_t kPrimaryVoice = 0;
constexpr int32_t kFirstVoice = 1;
constexpr int32_t kLastVoice = 28;
constexpr int32_t kArrangementVoice = 1;
constexpr int32_t kDrumVoice = 3;
constexpr int32_t kPlayerVoice = 4;
constexpr int32_t kClickVoice = 5;
constexpr int32_t kKeptFileVoice = 6;  // never closed automatically
constexpr int32_t kQuietFileVoice = 7;  // a file player voice that starts 6 dB down
constexpr int32_t kLastStereoVoice = 3;
constexpr int32_t kSilencedPan = 10001;
constexpr int32_t kDefaultMargin = 9240;

// Voice kinds (VoiceBuffer::mode).
constexpr int32_t kModePlain = 0;
constexpr int32_t kModePlayer = 1;
constexpr int32_t kModeDrums = 2;
constexpr int32_t kModeClick = 3;

// Releases whatever the table still holds and zeroes the 29 slots,
// VoicesInitialised and the play clock; the output has not started (AInit).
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
// The library's unload from the loader's lock (Windows): every voice goes
// silent and stops, and nothing is released. The system's sound objects end
// threads of their own when released, and no thread can end while that lock
// is held; the objects stay with the process.
int32_t SilenceAllVoices();
// Points a voice at its source, resets it and writes its first `bytes`.
void PrepareVoice(const int16_t* source, int32_t bytes, int32_t continuous, int32_t slot);
// Starts a voice playing, looping.
void PlayVoice(int32_t slot);

// Creates the slot's buffer (DStart) and counts its writes and its end from
// zero again: a voice that starts over from its source's top.
int32_t StartVoiceAtTop(int32_t slot);
// Marks a voice that plays a ring of its own (no file, no loop) as of the
// kind `mode`; the streaming pass reads the kind under PlayerLock.
void SetRingVoiceKind(int32_t slot, int32_t mode);
// Whether the slot's buffer exists, and its channel count.
bool VoiceCreated(int32_t slot);
int32_t VoiceChannels(int32_t slot);
// The fields a player that feeds a voice from its own ring keeps in step
// with: its kind, its write counter (advanced by the bytes the player wrote
// itself), the room its buffer leaves before the lead it keeps ahead of the
// play cursor, that lead, and the end of its source.
int32_t VoiceMode(int32_t slot);
int32_t VoiceWritten(int32_t slot);
void AdvanceVoiceWritten(int32_t slot, int32_t bytes);
int32_t VoiceRoom(int32_t slot);
void SetVoiceLead(int32_t slot, int32_t leadBytes);
void SetVoiceEnd(int32_t slot, int32_t end);
// The output record's fields set by the host and the recording: the
// recording's running mark (the output then holds the player's files), the
// slot the fill captures and the play position the host publishes.
void SetRecordingActive(int32_t active);
int32_t RecordingActive();
void SetCaptureSlot(int32_t slot);
void PublishPlayPosition(int32_t position);
// The arrangement's clock back to 0 (the transport's reset).
void ResetPlayClock();
// The arrangement voice's playback rate.
int32_t ArrangementRate();
// Sets the slot's playback rate to the arrangement voice's, so that a
// player or click started beside the song plays at the song's rate.
void FollowArrangementRate(int32_t slot);
// Host pan 0..255 (centre 128) to an output pan.
int32_t MapPan(int32_t value);
// The error-label routine after a failed sound call: clears LastResult.
int32_t ReportSoundError(const char* label);

// True when no output device exists (the mix step then publishes no write
// limit).
bool OutputDeviceAbsent();

}  // namespace qpz
