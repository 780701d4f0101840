// The system openers of the software sound device (platform/soft_sound/)
// in a Windows build that uses it: there is no ALSA here, so the device has
// its file, null and hand-driven sinks and a WAV file as its microphone.
#include "platform/soft_sound/capture_source.h"
#include "platform/soft_sound/mixer_backend.h"
#include "platform/soft_sound/sound_internal.h"

namespace qpz::plat {

std::unique_ptr<SoundSink> OpenAlsaSink(const std::string&) { return nullptr; }

std::unique_ptr<CaptureSource> OpenAlsaCapture(const std::string&, const SoundFormat&) { return nullptr; }

std::unique_ptr<MixerBackend> OpenAlsaMixer() { return nullptr; }

}  // namespace qpz::plat
