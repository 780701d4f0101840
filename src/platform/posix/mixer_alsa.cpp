// The ALSA card's mixer behind the mixer calls: the speakers destination is
// the "Master" playback volume with the "PCM" playback volume as its
// wave-output source; the wave-input destination is the "Capture" capture
// volume with the "Mic" capture volume as its microphone source. An element
// the card lacks leaves its line out. Values are scaled between the
// element's range and 0 ... 65 535, two channels (front left, front right).
#include "platform/soft_sound/mixer_backend.h"

#ifdef QPZ_HAVE_ALSA
#include "platform/posix/alsa_library.h"

#include <cstring>
#include <vector>

namespace qpz::plat {
namespace {

// Presents an ALSA card's simple mixer elements as two destination lines, each with at most one
// source. OpenAlsaMixer loads the library, opens and fills the mixer, and hands it to AlsaMixer,
// which looks up its four elements once at construction. Callers first get a line, then its
// control, then read or set values; the same number serves as line id and control id, and LineOf
// turns it back into an element. Volumes are converted between the element's own range and the
// common scale on each call.
constexpr uint32_t kChannels = 2;
constexpr uint32_t kVolumeMax = 0xFFFF;

// Takes the place of ALSA's default handler, which prints to stderr.
void QuietErrors(const char*, int, const char*, int, const char*, ...) {}

// One line and the element behind it. A null elem means the card has no such volume, and capture
// chooses between the capture and playback calls.
struct AlsaLine {
  uint32_t componentType = 0;
  snd_mixer_elem_t* elem = nullptr;
  bool capture = false;
};

// Owns the mixer handle and closes it at destruction; the element pointers belong to that mixer
// and end with it. Entry d of sources_ feeds entry d of lines_.
class AlsaMixer : public MixerBackend {
 public:
  // The mixer must already be loaded, because Find sees only elements that are present then.
  explicit AlsaMixer(snd_mixer_t* mixer) : mixer_(mixer) {
    lines_[0] = {kLineSpeakers, Find("Master", false), false};
    lines_[1] = {kLineWaveIn, Find("Capture", true), true};
    sources_[0] = {kLineWaveOut, Find("PCM", false), false};
    sources_[1] = {kLineMicrophone, Find("Mic", true), true};
  }
  ~AlsaMixer() override { Alsa().mixer_close(mixer_); }
  bool Usable() const {
    for (const AlsaLine* set : {lines_, sources_}) {
      for (int i = 0; i < 2; ++i) {
        if (set[i].elem != nullptr) return true;
      }
    }
    return false;
  }

  int32_t GetDestination(uint32_t componentType, MixerLine* line) override {
    for (uint32_t d = 0; d < 2; ++d) {
      // The low half of the id is 0 for a destination, so the second one is 0x10000. It is
      // described even without an element, with zero controls.
      if (lines_[d].componentType == componentType) return Describe(d << 16, line);
    }
    return kMixerErrInvalidLine;
  }

  int32_t GetSource(uint32_t destination, uint32_t source, MixerLine* line) override {
    // Connections is 0 or 1, so the only source index that passes is 0, and its id ends in 1:
    // 0x10001 for the second destination.
    if (destination >= 2 || source >= Connections(destination)) return kMixerErrInvalidLine;
    return Describe((destination << 16) | 1, line);
  }

  int32_t GetControl(uint32_t lineId, uint32_t type, MixerControl* control) override {
    const AlsaLine* l = LineOf(lineId);
    if (l == nullptr) return kMixerErrInvalidLine;
    if (type != kControlVolume || l->elem == nullptr) return kMixerErrInvalidControl;
    *control = MixerControl{lineId, kControlVolume, 0, 0, kVolumeMax};
    return kWaveOk;
  }

  int32_t GetValues(uint32_t controlId, uint32_t channels, uint32_t* values) override {
    const AlsaLine* l = LineOf(controlId);
    if (l == nullptr || l->elem == nullptr || channels > kChannels) return kMixerErrInvalidControl;
    long min = 0, max = 0;
    Range(*l, &min, &max);
    for (uint32_t c = 0; c < channels; ++c) {
      // Starts at the minimum, so a channel that cannot be read reports 0.
      long v = min;
      const auto ch = static_cast<snd_mixer_selem_channel_id_t>(c);
      if (l->capture ? Alsa().mixer_selem_get_capture_volume(l->elem, ch, &v) < 0
                     : Alsa().mixer_selem_get_playback_volume(l->elem, ch, &v) < 0) {
        // A mono element: its one value for every channel.
        if (l->capture) {
          Alsa().mixer_selem_get_capture_volume(l->elem, SND_MIXER_SCHN_MONO, &v);
        } else {
          Alsa().mixer_selem_get_playback_volume(l->elem, SND_MIXER_SCHN_MONO, &v);
        }
      }
      // With a range of 0 to 64, level 16 gives 16 * 65535 / 64 = 16383 and level 64 gives 65535.
      // The product is taken in 64 bits because long may have only 32. An empty range gives 0
      // instead of dividing by zero.
      values[c] = max > min ? static_cast<uint32_t>((v - min) * static_cast<int64_t>(kVolumeMax) / (max - min)) : 0;
    }
    return kWaveOk;
  }

  int32_t SetValues(uint32_t controlId, uint32_t channels, const uint32_t* values) override {
    const AlsaLine* l = LineOf(controlId);
    if (l == nullptr || l->elem == nullptr || channels > kChannels) return kMixerErrInvalidControl;
    long min = 0, max = 0;
    Range(*l, &min, &max);
    // Both channels are written even when the caller passes one value, which then goes to left and
    // right alike.
    for (uint32_t c = 0; c < kChannels; ++c) {
      const uint32_t v = values[channels == 1 ? 0 : c] > kVolumeMax ? kVolumeMax : values[channels == 1 ? 0 : c];
      // The reverse scaling, rounded down: with a range of 0 to 64, 32768 becomes level 32 and
      // 65535 exactly 64. Larger values were cut to the maximum above.
      const long level = min + static_cast<long>(static_cast<int64_t>(v) * (max - min) / kVolumeMax);
      const auto ch = static_cast<snd_mixer_selem_channel_id_t>(c);
      if (l->capture) {
        Alsa().mixer_selem_set_capture_volume(l->elem, ch, level);
      } else {
        Alsa().mixer_selem_set_playback_volume(l->elem, ch, level);
      }
    }
    return kWaveOk;
  }

 private:
  // Gives null both when the element is missing and when it has no volume in the wanted direction.
  // The id is only a search key and can be freed before the element is used.
  snd_mixer_elem_t* Find(const char* name, bool capture) {
    snd_mixer_selem_id_t* id = nullptr;
    if (Alsa().mixer_selem_id_malloc(&id) < 0) return nullptr;
    Alsa().mixer_selem_id_set_index(id, 0);
    Alsa().mixer_selem_id_set_name(id, name);
    snd_mixer_elem_t* elem = Alsa().mixer_find_selem(mixer_, id);
    Alsa().mixer_selem_id_free(id);
    if (elem == nullptr) return nullptr;
    const bool has = capture ? Alsa().mixer_selem_has_capture_volume(elem) : Alsa().mixer_selem_has_playback_volume(elem);
    return has ? elem : nullptr;
  }
  void Range(const AlsaLine& l, long* min, long* max) const {
    if (l.capture) {
      Alsa().mixer_selem_get_capture_volume_range(l.elem, min, max);
    } else {
      Alsa().mixer_selem_get_playback_volume_range(l.elem, min, max);
    }
  }
  uint32_t Connections(uint32_t d) const { return sources_[d].elem != nullptr ? 1 : 0; }
  // Lines (and controls) are numbered destination × 0x10000 + source + 1.
  const AlsaLine* LineOf(uint32_t lineId) const {
    const uint32_t d = lineId >> 16;
    const uint32_t s = lineId & 0xFFFF;
    // A source number above Connections is refused, so a returned source always has an element,
    // while a destination may have none.
    if (d >= 2 || s > Connections(d)) return nullptr;
    return s == 0 ? &lines_[d] : &sources_[d];
  }
  int32_t Describe(uint32_t lineId, MixerLine* line) const {
    const AlsaLine* l = LineOf(lineId);
    if (l == nullptr) return kMixerErrInvalidLine;
    *line = MixerLine{};
    line->destination = lineId >> 16;
    line->lineId = lineId;
    line->componentType = l->componentType;
    line->channels = kChannels;
    line->connections = (lineId & 0xFFFF) == 0 ? Connections(lineId >> 16) : 0;
    line->controls = l->elem != nullptr ? 1 : 0;
    // Copying one byte less than the array leaves the last one zero from the reset above, so a
    // long name is cut but still terminated.
    if (l->elem != nullptr) std::strncpy(line->name, Alsa().mixer_selem_get_name(l->elem), sizeof line->name - 1);
    return kWaveOk;
  }

  snd_mixer_t* mixer_;
  AlsaLine lines_[2];
  AlsaLine sources_[2];
};

}  // namespace

std::unique_ptr<MixerBackend> OpenAlsaMixer() {
  if (!LoadAlsa()) return nullptr;
  // Set before the first open, so that probing a machine without a card stays quiet.
  Alsa().lib_error_set_handler(QuietErrors);
  snd_mixer_t* mixer = nullptr;
  if (Alsa().mixer_open(&mixer, 0) < 0) return nullptr;
  // The order matters: elements appear only once a card is attached, the simple element class is
  // registered and the mixer is loaded.
  if (Alsa().mixer_attach(mixer, "default") < 0 || Alsa().mixer_selem_register(mixer, nullptr, nullptr) < 0 ||
      Alsa().mixer_load(mixer) < 0) {
    // Nothing owns the mixer yet, so it is closed by hand. Once the backend exists, its destructor
    // does this, also on the unusable path below.
    Alsa().mixer_close(mixer);
    return nullptr;
  }
  auto backend = std::make_unique<AlsaMixer>(mixer);
  if (!backend->Usable()) return nullptr;
  return backend;
}

}  // namespace qpz::plat

#else

namespace qpz::plat {
// Built without ALSA, the caller gets the same null as when no mixer could be opened.
std::unique_ptr<MixerBackend> OpenAlsaMixer() { return nullptr; }
}  // namespace qpz::plat

#endif
