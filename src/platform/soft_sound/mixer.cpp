// The mixer device: the choice by QPZ_MIXER, the calls on a Mixer handle,
// and the virtual mixer that stands in for a sound card's mixer.
#include "platform/mixer.h"

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>

#include "platform/soft_sound/device_test_seams.h"
#include "platform/soft_sound/mixer_backend.h"
#include "platform/soft_sound/output_gain.h"

namespace qpz::plat {

// The handle callers hold; it owns its backend, so deleting it closes that backend too.
class Mixer {
 public:
  std::unique_ptr<MixerBackend> backend;
};

namespace {

std::mutex gSettingsLock;
std::string gMixerOverride;

// The override wins over the environment, and an unset or empty variable means "virtual". A copy
// is returned, so the lock is not held while a mixer is being opened.
std::string ChosenMixerSetting() {
  std::lock_guard<std::mutex> g(gSettingsLock);
  if (!gMixerOverride.empty()) return gMixerOverride;
  const char* env = std::getenv("QPZ_MIXER");
  return env != nullptr && env[0] != '\0' ? std::string(env) : std::string("virtual");
}

// The virtual mixer: destination 0 the speakers (one wave-output source),
// destination 1 the wave input (its sources by the test's layout). Every
// line has a 2-channel volume of 0 ... 65 535; the speakers lines also a
// mute switch. Lines are numbered destination × 0x10000 + source + 1 (0 for
// the destination itself); a control's id is its line's id × 4 + its kind.
constexpr uint32_t kChannels = 2;
constexpr uint32_t kVolumeMax = 0xFFFF;
constexpr uint32_t kDestinations = 2;
constexpr uint32_t kMaxSources = 8;
constexpr uint32_t kKindVolume = 0;
constexpr uint32_t kKindMute = 1;

struct VirtualLine {
  uint32_t componentType = 0;
  uint32_t volume[kChannels] = {kVolumeMax, kVolumeMax};
  uint32_t mute = 0;
};

// The whole state of the virtual mixer. `lock` is not recursive and the methods here do not take
// it: callers hold it around each call and for as long as they use a returned line. The
// constructor can do without, as nobody else has the card yet.
struct VirtualCard {
  std::mutex lock;
  VirtualLine destination[kDestinations];
  VirtualLine sources[kDestinations][kMaxSources];
  uint32_t sourceCount[kDestinations] = {1, 1};

  VirtualCard() { Reset({kLineMicrophone}); }

  void Reset(const std::vector<uint32_t>& recordingSources) {
    for (uint32_t d = 0; d < kDestinations; ++d) {
      destination[d] = VirtualLine{};
      for (VirtualLine& s : sources[d]) s = VirtualLine{};
    }
    destination[0].componentType = kLineSpeakers;
    destination[1].componentType = kLineWaveIn;
    sources[0][0].componentType = kLineWaveOut;
    sourceCount[0] = 1;
    sourceCount[1] = 0;
    for (uint32_t type : recordingSources) {
      // Types beyond the eighth are ignored, which keeps the index within the array.
      if (sourceCount[1] == kMaxSources) break;
      sources[1][sourceCount[1]++].componentType = type;
    }
    // The gain in use must follow the reset volumes, or playback would keep the old level.
    PublishGain();
  }

  // The speakers' master and wave-output volumes scale what is played.
  void PublishGain() {
    const VirtualLine& master = destination[0];
    const VirtualLine& wave = sources[0][0];
    uint32_t gain[kChannels];
    for (uint32_t c = 0; c < kChannels; ++c) {
      // Each channel is the product of both volumes scaled back to 0 ... 65 535: two volumes of 32
      // 768 give 16 384, and two full ones give 65 535. A mute on either line silences both
      // channels.
      const uint64_t v = master.mute != 0 || wave.mute != 0
                             ? 0
                             : static_cast<uint64_t>(master.volume[c]) * wave.volume[c] / kVolumeMax;
      gain[c] = static_cast<uint32_t>(v);
    }
    SetSpeakersGain(gain[0], gain[1]);
  }

  // The line of an id; null when there is none. Under `lock`.
  VirtualLine* Line(uint32_t lineId, MixerLine* info) {
    // The high half is the destination and the low half the source plus one: 0x10001 is
    // destination 1, sources[1][0], while 0x10000 is destination 1 itself. An `s` equal to the
    // source count is still valid, as it names the last source.
    const uint32_t d = lineId >> 16;
    const uint32_t s = lineId & 0xFFFF;
    if (d >= kDestinations || s > sourceCount[d]) return nullptr;
    VirtualLine* line = s == 0 ? &destination[d] : &sources[d][s - 1];
    if (info != nullptr) {
      *info = MixerLine{};
      info->destination = d;
      // A destination reports source 0 just as its first source does; `lineId` tells the two
      // apart.
      info->source = s == 0 ? 0 : s - 1;
      info->lineId = lineId;
      info->componentType = line->componentType;
      info->channels = kChannels;
      info->connections = s == 0 ? sourceCount[d] : 0;
      // Lines of the speakers have volume and mute, those of the wave input volume alone.
      // GetControl and ControlLine apply the same rule, so change all three together.
      info->controls = d == 0 ? 2 : 1;
      // Copies at most one byte less than the array holds; the last byte stays zero from the reset
      // above and ends the name.
      std::strncpy(info->name, s == 0 ? (d == 0 ? "Speakers" : "Recording") : "Line", sizeof info->name - 1);
    }
    return line;
  }
};

// Built on the first call, which C++ makes thread-safe for a local static. The card outlives the
// handles, so volumes survive closing and reopening a mixer.
VirtualCard& Card() {
  static VirtualCard card;
  return card;
}

// Holds no state of its own: all instances work on the one card, so a change through one handle
// shows in the others. Each method takes the card's lock for its whole length.
class VirtualMixer : public MixerBackend {
 public:
  int32_t GetDestination(uint32_t componentType, MixerLine* line) override {
    VirtualCard& card = Card();
    std::lock_guard<std::mutex> g(card.lock);
    for (uint32_t d = 0; d < kDestinations; ++d) {
      if (card.destination[d].componentType == componentType) {
        card.Line(d << 16, line);
        return kWaveOk;
      }
    }
    return kMixerErrInvalidLine;
  }

  int32_t GetSource(uint32_t destination, uint32_t source, MixerLine* line) override {
    VirtualCard& card = Card();
    std::lock_guard<std::mutex> g(card.lock);
    if (destination >= kDestinations || source >= card.sourceCount[destination]) return kMixerErrInvalidLine;
    card.Line((destination << 16) | (source + 1), line);
    return kWaveOk;
  }

  int32_t GetControl(uint32_t lineId, uint32_t type, MixerControl* control) override {
    VirtualCard& card = Card();
    std::lock_guard<std::mutex> g(card.lock);
    // Once the line is known to exist its id is small enough that the multiplication by 4 below
    // cannot overflow.
    if (card.Line(lineId, nullptr) == nullptr) return kMixerErrInvalidLine;
    *control = MixerControl{};
    if (type == kControlVolume) {
      *control = MixerControl{lineId * 4 + kKindVolume, kControlVolume, 0, 0, kVolumeMax};
      return kWaveOk;
    }
    if (type == kControlMute && (lineId >> 16) == 0) {
      *control = MixerControl{lineId * 4 + kKindMute, kControlMute, kControlUniform, 0, 1};
      return kWaveOk;
    }
    return kMixerErrInvalidControl;
  }

  int32_t GetValues(uint32_t controlId, uint32_t channels, uint32_t* values) override {
    VirtualCard& card = Card();
    std::lock_guard<std::mutex> g(card.lock);
    VirtualLine* line = ControlLine(card, controlId, channels);
    if (line == nullptr) return kMixerErrInvalidControl;
    for (uint32_t c = 0; c < channels; ++c) {
      // Asking for one channel of a volume returns the first channel, not an average of the two.
      values[c] = controlId % 4 == kKindMute ? line->mute : line->volume[c];
    }
    return kWaveOk;
  }

  int32_t SetValues(uint32_t controlId, uint32_t channels, const uint32_t* values) override {
    VirtualCard& card = Card();
    std::lock_guard<std::mutex> g(card.lock);
    VirtualLine* line = ControlLine(card, controlId, channels);
    if (line == nullptr) return kMixerErrInvalidControl;
    if (controlId % 4 == kKindMute) {
      // Any non-zero value is stored as 1, in keeping with the range 0 ... 1 that GetControl
      // reports.
      line->mute = values[0] != 0 ? 1 : 0;
    } else {
      // One value stands for every channel, as for a uniform control.
      for (uint32_t c = 0; c < kChannels; ++c) {
        // With one value given, index 0 is read for both channels, so the caller's array is not
        // read past its end.
        const uint32_t v = values[channels == 1 ? 0 : c];
        line->volume[c] = v > kVolumeMax ? kVolumeMax : v;
      }
    }
    // Published while the lock is still held, so the gain in force matches the latest change when
    // two threads set values. For a recording line it just publishes the same gain again.
    card.PublishGain();
    return kWaveOk;
  }

 private:
  // The line of a control, with `channels` within its channel count.
  static VirtualLine* ControlLine(VirtualCard& card, uint32_t controlId, uint32_t channels) {
    const uint32_t kind = controlId % 4;
    const uint32_t lineId = controlId / 4;
    // Mute needs a line of destination 0 and exactly one channel; of the other kinds only volume
    // exists, so remainders 2 and 3 are refused.
    if (kind == kKindMute ? (lineId >> 16) != 0 || channels != 1 : kind != kKindVolume) return nullptr;
    // This bound keeps the loop in GetValues inside `volume`.
    if (channels < 1 || channels > kChannels) return nullptr;
    return card.Line(lineId, nullptr);
  }
};

}  // namespace

std::unique_ptr<MixerBackend> OpenVirtualMixer() { return std::make_unique<VirtualMixer>(); }

int32_t MixerDeviceCount() {
  const std::string setting = ChosenMixerSetting();
  if (setting == "virtual") return 1;
  // The ALSA mixer is opened just to see whether it can be, and released again at once.
  if (setting == "alsa") return OpenAlsaMixer() ? 1 : 0;
  return 0;
}

int32_t MixerOpen(Mixer** mixer, int32_t device) {
  if (mixer == nullptr) return kWaveErrInvalidParam;
  *mixer = nullptr;
  if (device != 0) return kWaveErrBadDevice;
  const std::string setting = ChosenMixerSetting();
  std::unique_ptr<MixerBackend> backend;
  if (setting == "virtual") backend = OpenVirtualMixer();
  if (setting == "alsa") backend = OpenAlsaMixer();
  // Reached with no backend when the setting is neither of the two names or the ALSA mixer did not
  // open; both report a bad device, and `*mixer` stays null.
  if (!backend) return kWaveErrBadDevice;
  // The non-throwing form turns a failed allocation into an error code; the backend opened above
  // is then released by its unique_ptr.
  auto* handle = new (std::nothrow) Mixer;
  if (handle == nullptr) return kWaveErrNoMemory;
  handle->backend = std::move(backend);
  *mixer = handle;
  return kWaveOk;
}

int32_t MixerClose(Mixer* mixer) {
  if (mixer == nullptr) return kWaveErrInvalidHandle;
  delete mixer;
  return kWaveOk;
}

// This and the calls below check the handle first and then the arguments; the virtual backend
// writes through the pointers without a check of its own.
int32_t MixerGetDestination(Mixer* mixer, uint32_t componentType, MixerLine* line) {
  if (mixer == nullptr) return kWaveErrInvalidHandle;
  if (line == nullptr) return kWaveErrInvalidParam;
  return mixer->backend->GetDestination(componentType, line);
}

int32_t MixerGetSource(Mixer* mixer, uint32_t destination, uint32_t source, MixerLine* line) {
  if (mixer == nullptr) return kWaveErrInvalidHandle;
  if (line == nullptr) return kWaveErrInvalidParam;
  return mixer->backend->GetSource(destination, source, line);
}

int32_t MixerGetControl(Mixer* mixer, uint32_t lineId, uint32_t type, MixerControl* control) {
  if (mixer == nullptr) return kWaveErrInvalidHandle;
  if (control == nullptr) return kWaveErrInvalidParam;
  return mixer->backend->GetControl(lineId, type, control);
}

int32_t MixerGetValues(Mixer* mixer, uint32_t controlId, uint32_t channels, uint32_t* values) {
  if (mixer == nullptr) return kWaveErrInvalidHandle;
  if (values == nullptr || channels == 0) return kWaveErrInvalidParam;
  return mixer->backend->GetValues(controlId, channels, values);
}

int32_t MixerSetValues(Mixer* mixer, uint32_t controlId, uint32_t channels, const uint32_t* values) {
  if (mixer == nullptr) return kWaveErrInvalidHandle;
  // No channels at all is a bad parameter here; too many for the control is left to the backend to
  // refuse.
  if (values == nullptr || channels == 0) return kWaveErrInvalidParam;
  return mixer->backend->SetValues(controlId, channels, values);
}

void SetMixerOverride(const std::string& setting) {
  std::lock_guard<std::mutex> g(gSettingsLock);
  // Handles already open keep their backend; the setting is read again at the next MixerOpen or
  // MixerDeviceCount.
  gMixerOverride = setting;
}

void ResetVirtualMixer() { SetVirtualRecordingSources({kLineMicrophone}); }

// An empty list leaves the recording destination with no sources, so GetSource fails for it. Open
// virtual mixers see the new layout at once, as they share the card.
void SetVirtualRecordingSources(const std::vector<uint32_t>& componentTypes) {
  VirtualCard& card = Card();
  std::lock_guard<std::mutex> g(card.lock);
  card.Reset(componentTypes);
}

}  // namespace qpz::plat
