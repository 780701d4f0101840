/*
 * Runs the host's text commands: a keyword is looked up without regard to case and its action is
 * called with one integer. Text that matches no keyword is taken as a file name, which starts an
 * offline render or prepares a capture file, depending on CaptureSlot. Most actions only store a
 * value in gEngine or pass it on; effect parameters reach the chain when PlayerEffectSet next
 * converts them. Results are usually 1, while the query keywords return a position, size, status
 * or address.
 */
#include "effects/effect_keywords.h"

#include <cstring>

#include "effects/drum_machine.h"
#include "effects/effect_chain.h"
#include "effects/effect_render.h"
#include "engine/engine_state.h"
#include "engine/locks.h"
#include "engine/lookup_tables.h"
#include "engine/mix_step.h"
#include "engine/transport_hooks.h"
#include "engine/mix_export.h"
#include "output/pitch_shifter.h"
#include "output/sample_player.h"
#include "output/voices.h"
#include "platform/files.h"
#include "record/record_request.h"

namespace qpz {
namespace {

using Action = intptr_t (*)(int32_t value);

EngineState& E() { return gEngine; }

// Stores the value as given; scaling by the parameter range and limiting happen in
// ComputePlayerSet.
intptr_t SetParam(int index, int32_t value) {
  E().params.ParamTable[index] = value;
  return 1;
}

// Switching the echo or robot stage off clears its ring, so that switching
// it on again starts from silence.
intptr_t SetStageSwitch(int index, int32_t value, void (*clearRing)()) {
  // Only the change from on to off clears the ring; repeating 0 leaves it alone.
  if (E().params.ParamTable[index] != 0 && value == 0) clearRing();
  E().params.ParamTable[index] = value;
  return 1;
}

intptr_t PlayStart(int32_t) {
  // Cleared before the readiness test, so GetPlayStatus reports 0 even when no output is started.
  E().transport.PlayReady = 0;
  if (!EngineReady()) return 1;  // the arrangement voice plays MixRing
  StartOutput();
  return 1;
}

intptr_t PlaySimulation(int32_t) {
  E().transport.PlayReady = 0;
  OutputReset();
  return 1;
}

intptr_t Key(int32_t value) {
  // An index outside the table returns 0 and leaves KeyPitch as it was. "StretchRegler" writes the
  // same field, so the later of the two keywords counts.
  if (value < 0 || value >= kKeyCount) return 0;
  E().tables.KeyPitch = kKeyPitchValues[value];
  return 1;
}

// A change of the loop mode starts the loaded sample again from its
// beginning, looped or not.
intptr_t LoopMode(int32_t value) {
  // Stored before the reload below, so that the load already runs under the new mode.
  E().player.LoopMode = value;
  if (E().player.Loaded == 1) {
    StopSample();
    LoadSample("", 123, 0, 0, 0);
  }
  return 1;
}

intptr_t MatrixMode(int32_t) {
  SamplePlayer& p = E().player;
  const int64_t length = static_cast<int64_t>(MatrixBars()) * E().grid.BeatBytes * 2;
  // The length is worked out before the lock is taken. Marker, both lengths and the voice end then
  // change under one hold of the lock, since they describe the same matrix and must agree.
  LockScope player(kPlayerLock);
  p.MatrixMarker = kMatrixMarkerValue;
  p.MatrixLength = static_cast<int32_t>(length);
  p.SampleBytes = p.MatrixLength;
  SetVoiceEnd(kPlayerVoice, p.MatrixLength);
  return 1;
}

intptr_t MetroStart(int32_t) {
  if (!EngineReady()) return 1;
  // The click plays on the player's voice, whose rate is set before the click starts.
  FollowArrangementRate(kPlayerVoice);
  StartClick(kPlayerVoice);
  return 1;
}

intptr_t MetroStop(int32_t) {
  if (EngineReady()) StopClick();
  return 1;
}

intptr_t RecordOff(int32_t) {
  // Runs while CaptureMode still holds the capture's value; clearing the mode first would let
  // FinishCapture see 0.
  FinishCapture();
  E().CaptureMode = 0;
  return 1;
}

// What an export has made final: the drum bus runs up to a step behind the
// mixed tracks, and both go into the file.
intptr_t PlayFinished(int32_t) {
  // Only in CaptureMode 1 does the drum position count. With tracks mixed to 96000 and drums
  // rendered to 90000 it returns 90000, so the caller does not take a stretch that still lacks its
  // drums.
  const Transport& t = E().transport;
  const int32_t mixed = t.MixedTo;
  if (E().CaptureMode != 1) return mixed;
  const int32_t drums = t.DrumRenderPos;
  return drums < mixed ? drums : mixed;
}

// The names are the host's interface and must keep their exact spelling, because a changed one
// would be taken as a file name. The actions are plain functions or lambdas without captures,
// which convert to a function pointer.
struct Keyword {
  const char* name;
  Action action;
};

// In the order they are compared: the first match runs.
const Keyword kKeywords[] = {
    {"GetPlayStatus", [](int32_t) -> intptr_t { return E().transport.PlayReady; }},
    {"GetPlayFertig", PlayFinished},
    {"DrumMute",
     [](int32_t v) -> intptr_t {
       Transport& t = E().transport;
       // The bus reads the flag through a pointer, so the value is stored before the pointer is
       // set.
       t.DrumMute = v;
       t.drumBus.mute = &t.DrumMute;
       return 1;
     }},
    {"PlayStart", PlayStart},
    {"PlaySimmulation", PlaySimulation},
    {"GetPlayTime", [](int32_t) -> intptr_t { return E().sound.MeasuredPosition; }},
    {"SetPlayTime",
     [](int32_t v) -> intptr_t {
       PublishPlayPosition(v);
       return 1;
     }},
    {"GetPlayBuffer", [](int32_t) -> intptr_t { return EngineReady() ? reinterpret_cast<intptr_t>(E().buffers.MixRing) : 0; }},
    {"GetPlayBufferBreite", [](int32_t) -> intptr_t { return E().sizes.MixRingBytes; }},
    {"Taste", Key},
    {"CutOff", [](int32_t v) { return SetParam(20, v); }},
    {"Resonance", [](int32_t v) { return SetParam(21, v); }},
    {"OverDrive", [](int32_t v) { return SetParam(22, v); }},
    {"FilterVolume", [](int32_t v) { return SetParam(23, v); }},
    {"EchoTime", [](int32_t v) { return SetParam(24, v); }},
    {"FeedBack", [](int32_t v) { return SetParam(25, v); }},
    {"EchoVolume", [](int32_t v) { return SetParam(26, v); }},
    {"RobotColor", [](int32_t v) { return SetParam(35, v); }},
    {"RobotVolume", [](int32_t v) { return SetParam(36, v); }},
    {"Distortion1", [](int32_t v) { return SetParam(27, v); }},
    {"Distortion2", [](int32_t v) { return SetParam(28, v); }},
    {"SampleVolume", [](int32_t v) { return SetParam(29, v); }},
    {"FilterLed", [](int32_t v) { return SetParam(30, v); }},
    {"EchoLed", [](int32_t v) { return SetStageSwitch(31, v, ClearEchoRing); }},
    {"DistortionLed", [](int32_t v) { return SetParam(32, v); }},
    {"VolLed", [](int32_t v) { return SetParam(33, v); }},
    {"RoboLed", [](int32_t v) { return SetStageSwitch(34, v, ClearRobotRing); }},
    {"LoopMode", LoopMode},
    {"PlayMatrix", [](int32_t v) -> intptr_t { return RenderMatrix(v); }},
    {"MatrixMode", MatrixMode},
    {"MetroStart", MetroStart},
    {"MetroStop", MetroStop},
    {"StretchMode",
     [](int32_t v) -> intptr_t {
       E().player.StretchMode = v;
       return 1;
     }},
    {"KonvertMode",
     [](int32_t v) -> intptr_t {
       E().player.KonvertMode = v;
       return 1;
     }},
    {"RecordAn",
     [](int32_t v) -> intptr_t {
       SetCaptureSlot(v);
       return 1;
     }},
    {"RecordAus", RecordOff},
    {"StretchRegler",
     [](int32_t v) -> intptr_t {
       E().tables.KeyPitch = ClampKeyPitch(v);
       return 1;
     }},
    {"RecMode", [](int32_t v) -> intptr_t { return SetRecMode(v); }},
    {"GetVersatz", [](int32_t) -> intptr_t { return GetVersatz(); }},
};

// Taken from the table, so a new row needs no other change; it does shift the index of the rows
// after it.
constexpr int32_t kKeywordCount = static_cast<int32_t>(sizeof kKeywords / sizeof kKeywords[0]);

// Folds ASCII letters only, independent of the locale.
char Lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool SameIgnoringCase(const char* a, const char* b) {
  for (; *a != 0 && *b != 0; ++a, ++b) {
    if (Lower(*a) != Lower(*b)) return false;
  }
  // True only if both strings ended together. This keeps "GetPlayBuffer" from matching
  // "GetPlayBufferBreite".
  return *a == *b;
}

// A file name: an offline render of the loaded sample through the effects,
// or the start of a capture of voice CaptureSlot.
intptr_t FileNameKeyword(const char* name) {
  const size_t length = std::strlen(name);
  // A name that is too long returns 0 and leaves the previous CaptureFile in place.
  if (length > static_cast<size_t>(kCaptureNameMax)) return 0;
  SoundOutput& s = E().sound;
  // The zero fill supplies the terminator, which the copy of length bytes leaves out.
  std::memset(s.CaptureFile, 0, sizeof s.CaptureFile);
  std::memcpy(s.CaptureFile, name, length);
  // The name is already stored at this point, even though nothing is rendered or opened.
  if (!EngineReady()) return 1;
  if (s.CaptureSlot == 0) {
    SamplePlayer& p = E().player;
    // Raised before the reload, because the load is what takes the request. The sample is stopped
    // on both sides of it, so the render leaves nothing playing.
    p.RenderRequest = 1;
    StopSample();
    LoadSample("", 123, 0, 0, 0);
    StopSample();
    // A reload that found no prepared sample leaves no request behind for
    // the next load to take as its own.
    p.RenderRequest = 0;
    return 1;
  }
  // From now on the transport reset ends the capture too.
  TransportHooksTable().finishCapture = [] { FinishCapture(); };
  ExportState& x = E().exporting;
  // This branch only prepares the file: it resets the counters, creates the file, writes a header
  // where one is due and closes it again. No sound is written here.
  s.CapturedBytes = 0;
  E().player.RenderRequest = 0;
  x.RenderBytes = 0;
  x.RenderFile = plat::FileOpen(s.CaptureFile, plat::kAccessWrite, plat::kShareRead, plat::Creation::kCreateAlways);
  // The mode is 2 only around the header and returns to 0 before the keyword ends.
  E().CaptureMode = 2;
  // The arrangement's capture is a headerless stream of step indices.
  if (s.CaptureSlot != kArrangementVoice && plat::IsFile(x.RenderFile)) WriteWavHeader();
  // If the open failed, header and close are both skipped and the result is still 1.
  if (plat::IsFile(x.RenderFile)) plat::FileClose(x.RenderFile);
  x.RenderFile = plat::kNoFile;
  E().CaptureMode = 0;
  x.RenderBytes = 0;
  return 1;
}

}  // namespace

// Returns the table position, or -1 for null and for text that matches no name.
int32_t FindEffectKeyword(const char* keyword) {
  if (keyword == nullptr) return -1;
  for (int32_t i = 0; i < kKeywordCount; ++i) {
    if (SameIgnoringCase(keyword, kKeywords[i].name)) return i;
  }
  return -1;
}

// Gives null outside the table, so a caller can list the names from 0 to EffectKeywordCount() - 1.
const char* EffectKeywordName(int32_t index) {
  return index >= 0 && index < kKeywordCount ? kKeywords[index].name : nullptr;
}

int32_t EffectKeywordCount() { return kKeywordCount; }

intptr_t REffektImpl(const char* keyword, int32_t value) {
  // Null has to be caught here: the lookup answers -1 for it, as for a file name, and
  // FileNameKeyword would then measure a null string.
  if (keyword == nullptr) return 0;
  const int32_t index = FindEffectKeyword(keyword);
  // The integer is ignored for a file name.
  if (index < 0) return FileNameKeyword(keyword);
  return kKeywords[index].action(value);
}

}  // namespace qpz
