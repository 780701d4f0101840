// The mixer over the system's mixer functions: lines by component type and
// by index, a line's control by type, and the values of a control.
#include "platform/mixer.h"

#include <windows.h>
#include <mmsystem.h>

#include <cstring>
#include <mutex>
#include <new>
#include <vector>

namespace qpz::plat {

static_assert(kLineSpeakers == MIXERLINE_COMPONENTTYPE_DST_SPEAKERS &&
              kLineWaveIn == MIXERLINE_COMPONENTTYPE_DST_WAVEIN &&
              kLineMicrophone == MIXERLINE_COMPONENTTYPE_SRC_MICROPHONE &&
              kLineWaveOut == MIXERLINE_COMPONENTTYPE_SRC_WAVEOUT && kControlVolume == MIXERCONTROL_CONTROLTYPE_VOLUME &&
              kControlMute == MIXERCONTROL_CONTROLTYPE_MUTE && kControlUniform == MIXERCONTROL_CONTROLF_UNIFORM &&
              kMixerErrInvalidLine == MIXERR_INVALLINE && kMixerErrInvalidControl == MIXERR_INVALCONTROL);

namespace {

// More channels than any line has; a request beyond it is refused.
constexpr uint32_t kMaxChannels = 32;

struct KnownControl {
  uint32_t id = 0;
  uint32_t minimum = 0;
  uint32_t maximum = 0;
  uint32_t values[kMaxChannels] = {};  // as last set through this handle
};

void CopyLine(const MIXERLINEA& from, MixerLine* to) {
  *to = MixerLine{};
  to->destination = from.dwDestination;
  to->source = from.dwSource;
  to->lineId = from.dwLineID;
  to->componentType = from.dwComponentType;
  to->channels = from.cChannels;
  to->connections = from.cConnections;
  to->controls = from.cControls;
  // The system's names are longer: keep what fits, ended by the zero the
  // record starts with.
  const size_t length = strnlen(from.szName, sizeof from.szName);
  std::memcpy(to->name, from.szName, length < sizeof to->name ? length : sizeof to->name - 1);
}

}  // namespace

class Mixer {
 public:
  HMIXER handle = nullptr;
  // The controls handed out: their bounds, so that a value set is held to
  // them (the system refuses a value beyond them, and cannot be asked for a
  // control by its id everywhere), and the values last set, which a read
  // starts from (some systems report success for a control whose values
  // they keep nowhere, and write nothing).
  std::mutex lock;
  std::vector<KnownControl> controls;

  HMIXEROBJ Object() const { return reinterpret_cast<HMIXEROBJ>(handle); }

  void Remember(const MixerControl& c) {
    std::lock_guard<std::mutex> g(lock);
    if (KnownControl* k = FindLocked(c.controlId)) {
      k->minimum = c.minimum;
      k->maximum = c.maximum;
      return;
    }
    try {
      KnownControl k;
      k.id = c.controlId;
      k.minimum = c.minimum;
      k.maximum = c.maximum;
      controls.push_back(k);
    } catch (...) {
      // Without room the values of this control go to the system unheld.
    }
  }

  bool Find(uint32_t id, KnownControl* found) {
    std::lock_guard<std::mutex> g(lock);
    const KnownControl* k = FindLocked(id);
    if (k != nullptr) *found = *k;
    return k != nullptr;
  }

  void Keep(uint32_t id, uint32_t channels, const MIXERCONTROLDETAILS_UNSIGNED* values) {
    std::lock_guard<std::mutex> g(lock);
    if (KnownControl* k = FindLocked(id)) {
      for (uint32_t i = 0; i < channels; ++i) k->values[i] = values[i].dwValue;
    }
  }

 private:
  KnownControl* FindLocked(uint32_t id) {
    for (KnownControl& k : controls) {
      if (k.id == id) return &k;
    }
    return nullptr;
  }
};

int32_t MixerDeviceCount() { return static_cast<int32_t>(mixerGetNumDevs()); }

int32_t MixerOpen(Mixer** mixer, int32_t device) {
  if (mixer == nullptr) return kWaveErrInvalidParam;
  *mixer = nullptr;
  if (device < 0) return kWaveErrBadDevice;
  auto* m = new (std::nothrow) Mixer;
  if (m == nullptr) return kWaveErrNoMemory;
  const MMRESULT r = mixerOpen(&m->handle, static_cast<UINT>(device), 0, 0, MIXER_OBJECTF_MIXER);
  if (r != MMSYSERR_NOERROR) {
    delete m;
    return static_cast<int32_t>(r);
  }
  *mixer = m;
  return kWaveOk;
}

int32_t MixerClose(Mixer* mixer) {
  if (mixer == nullptr) return kWaveErrInvalidHandle;
  const MMRESULT r = mixerClose(mixer->handle);
  if (r != MMSYSERR_NOERROR) return static_cast<int32_t>(r);
  delete mixer;
  return kWaveOk;
}

namespace {

// One line asked for as `how` says (by component type or by index).
int32_t LineInfo(Mixer* mixer, MIXERLINEA* query, DWORD how, MixerLine* line) {
  if (mixer == nullptr) return kWaveErrInvalidHandle;
  if (line == nullptr) return kWaveErrInvalidParam;
  query->cbStruct = sizeof *query;
  const MMRESULT r = mixerGetLineInfoA(mixer->Object(), query, MIXER_OBJECTF_HMIXER | how);
  if (r != MMSYSERR_NOERROR) return static_cast<int32_t>(r);
  CopyLine(*query, line);
  return kWaveOk;
}

}  // namespace

int32_t MixerGetDestination(Mixer* mixer, uint32_t componentType, MixerLine* line) {
  MIXERLINEA l{};
  l.dwComponentType = componentType;
  return LineInfo(mixer, &l, MIXER_GETLINEINFOF_COMPONENTTYPE, line);
}

int32_t MixerGetSource(Mixer* mixer, uint32_t destination, uint32_t source, MixerLine* line) {
  MIXERLINEA l{};
  l.dwDestination = destination;
  l.dwSource = source;
  return LineInfo(mixer, &l, MIXER_GETLINEINFOF_SOURCE, line);
}

int32_t MixerGetControl(Mixer* mixer, uint32_t lineId, uint32_t type, MixerControl* control) {
  if (mixer == nullptr) return kWaveErrInvalidHandle;
  if (control == nullptr) return kWaveErrInvalidParam;
  MIXERCONTROLA c{};
  c.cbStruct = sizeof c;
  MIXERLINECONTROLSA list{};
  list.cbStruct = sizeof list;
  list.dwLineID = lineId;
  list.dwControlType = type;
  list.cControls = 1;
  list.cbmxctrl = sizeof c;
  list.pamxctrl = &c;
  const MMRESULT r =
      mixerGetLineControlsA(mixer->Object(), &list, MIXER_OBJECTF_HMIXER | MIXER_GETLINECONTROLSF_ONEBYTYPE);
  if (r != MMSYSERR_NOERROR) return static_cast<int32_t>(r);
  *control = MixerControl{};
  control->controlId = c.dwControlID;
  control->type = c.dwControlType;
  control->flags = c.fdwControl;
  control->minimum = c.Bounds.dwMinimum;
  control->maximum = c.Bounds.dwMaximum;
  mixer->Remember(*control);
  return kWaveOk;
}

namespace {

MIXERCONTROLDETAILS Details(uint32_t controlId, uint32_t channels, MIXERCONTROLDETAILS_UNSIGNED* values) {
  MIXERCONTROLDETAILS d{};
  d.cbStruct = sizeof d;
  d.dwControlID = controlId;
  d.cChannels = channels;
  d.cMultipleItems = 0;
  d.cbDetails = sizeof(MIXERCONTROLDETAILS_UNSIGNED);
  d.paDetails = values;
  return d;
}

}  // namespace

int32_t MixerGetValues(Mixer* mixer, uint32_t controlId, uint32_t channels, uint32_t* values) {
  if (mixer == nullptr) return kWaveErrInvalidHandle;
  if (values == nullptr || channels == 0 || channels > kMaxChannels) return kWaveErrInvalidParam;
  MIXERCONTROLDETAILS_UNSIGNED v[kMaxChannels] = {};
  KnownControl known;
  if (mixer->Find(controlId, &known)) {
    for (uint32_t i = 0; i < channels; ++i) v[i].dwValue = known.values[i];
  }
  MIXERCONTROLDETAILS d = Details(controlId, channels, v);
  const MMRESULT r =
      mixerGetControlDetailsA(mixer->Object(), &d, MIXER_OBJECTF_HMIXER | MIXER_GETCONTROLDETAILSF_VALUE);
  if (r != MMSYSERR_NOERROR) return static_cast<int32_t>(r);
  for (uint32_t i = 0; i < channels; ++i) values[i] = v[i].dwValue;
  return kWaveOk;
}

int32_t MixerSetValues(Mixer* mixer, uint32_t controlId, uint32_t channels, const uint32_t* values) {
  if (mixer == nullptr) return kWaveErrInvalidHandle;
  if (values == nullptr || channels == 0 || channels > kMaxChannels) return kWaveErrInvalidParam;
  KnownControl bounds;
  const bool held = mixer->Find(controlId, &bounds);
  MIXERCONTROLDETAILS_UNSIGNED v[kMaxChannels] = {};
  for (uint32_t i = 0; i < channels; ++i) {
    uint32_t x = values[i];
    if (held && x < bounds.minimum) x = bounds.minimum;
    if (held && x > bounds.maximum) x = bounds.maximum;
    v[i].dwValue = x;
  }
  MIXERCONTROLDETAILS d = Details(controlId, channels, v);
  const MMRESULT r =
      mixerSetControlDetails(mixer->Object(), &d, MIXER_OBJECTF_HMIXER | MIXER_SETCONTROLDETAILSF_VALUE);
  if (r != MMSYSERR_NOERROR) return static_cast<int32_t>(r);
  mixer->Keep(controlId, channels, v);
  return kWaveOk;
}

}  // namespace qpz::plat
