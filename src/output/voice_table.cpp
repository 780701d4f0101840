// The voice table: its start-up state, the pan mapping, the error label and
// the players' hooks.
#include "output/player_hooks.h"
#include "output/voice_calls.h"

namespace qpz {

// Holds the one set of player hooks and builds the table that the rest of the output reads.
// ZeroVoiceTable releases what the table holds and clears the filled mark, and only then will
// InitVoiceTable write the slots again. Buffer sizes come from the engine's BeatBytes, so that
// value has to be set before the fill.
OutputHooks& Hooks() {
  static OutputHooks hooks;
  return hooks;
}

void ZeroVoiceTable() {
  SoundOutput& s = Sound();
  // A device opened before the engine was ready (DStart before AInit) could
  // not be closed through the locks; let it go here rather than leak it.
  for (VoiceBuffer& v : s.Voices) {
    if (v.buffer != nullptr) v.buffer->Release();
  }
  if (plat::SoundDevice* d = s.Voices[0].device; d != nullptr) d->Release();
  for (VoiceBuffer& v : s.Voices) v = VoiceBuffer{};
  s.VoicesInitialised = 0;
  s.DeviceOpen = 0;
  s.PublishedPosition = 0;
  s.MeasuredPosition = 0;
}

void InitVoiceTable() {
  SoundOutput& s = Sound();
  if (s.VoicesInitialised == 1) return;
  s.DeviceOpen = 0;
  s.VoicesInitialised = 1;
  s.Voices[0].device = nullptr;
  const int32_t beat = gEngine.grid.BeatBytes;
  for (int32_t slot = 0; slot < kVoiceCount; ++slot) {
    VoiceBuffer& v = s.Voices[slot];
    const int16_t channels = slot <= 3 ? 2 : 1;
    v.format = WaveFormat{1, channels, 44100, 44100 * 2 * channels, static_cast<int16_t>(2 * channels), 16, 0};
    v.deviceFormat = WaveFormat{};
    const bool fourBeats = slot == 1 || slot == 3 || slot == 6;
    v.description.size = 20;
    v.description.flags = slot == 0 ? plat::kBufferPrimary
                                    : plat::kBufferCtrlFrequency | plat::kBufferCtrlPan | plat::kBufferCtrlVolume |
                                          plat::kBufferGlobalFocus | plat::kBufferCurrentPosition2;
    // With a beat of 88200 bytes, slots 1, 3 and 6 get 352800 bytes and the other voices 176400.
    // The primary buffer is described with size 0 and no format, as DirectSound requires.
    v.description.bufferBytes = slot == 0 ? 0 : (fourBeats ? 4 : 2) * beat;
    v.description.reserved = 0;
    v.description.format = slot == 0 ? nullptr : &v.format;
    v.length = v.description.bufferBytes;
    v.created = 0;
    v.frequency = 44100;
    v.volume = slot == 7 ? -600 : 0;
    v.pan = 0;
    v.lastPlayCursor = 0;
    v.wrapCount = 0;
    v.position = 0;
    v.source = nullptr;
    v.writeLimit = 0;
    v.written = 0;
    v.finished = 0;
    v.continuous = 0;
    v.margin = kDefaultMargin;
    v.file = 0;
    v.origin = nullptr;
    v.mapping = 0;
    v.end = 0;
    v.loopLength = 0;
    v.mode = kModePlain;
  }
}

int32_t MapPan(int32_t value) {
  if (value >= 120 && value <= 136) return 0;
  if (value < 10) return plat::kPanLeft;
  if (value >= 246) return plat::kPanRight;
  // The line crosses 0 at 127, since 49 * 127 is 6223. Value 119 gives -392 and 137 gives 490, so
  // the output jumps a little at the edges of the centre band.
  return 49 * value - 6223;
}

int32_t ReportSoundError(const char*) {
  Sound().LastResult = 0;
  return 1;
}

bool OutputDeviceAbsent() { return Sound().Voices[0].device == nullptr; }

}  // namespace qpz
