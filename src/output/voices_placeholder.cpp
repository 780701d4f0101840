// Until the sound output exists there is no device: nothing to fill, close
// or measure.
#include "engine/engine_state.h"
#include "output/voices.h"

namespace qpz {

void ZeroVoiceTable() {
  for (VoiceBuffer& v : gEngine.sound.Voices) v = VoiceBuffer{};
  gEngine.sound.VoicesInitialised = 0;
  gEngine.sound.DeviceOpen = 0;
}

void InitVoiceTable() {
  if (gEngine.sound.VoicesInitialised == 1) return;
  gEngine.sound.DeviceOpen = 0;
  gEngine.sound.VoicesInitialised = 1;
}

int32_t CloseAllVoices() { return gEngine.sound.DeviceOpen == 1 ? 0 : 1; }
int32_t DPlayUpdatePass() { return gEngine.worker.LocksReady == 0 ? 0 : 1; }
int32_t MeasureVoicePosition(int32_t) { return 0; }
void ReleaseVoice(int32_t) {}
void StartLoopStream(const int16_t*, int32_t, int32_t, int32_t, int32_t) {}
bool OutputDeviceAbsent() { return true; }

}  // namespace qpz
