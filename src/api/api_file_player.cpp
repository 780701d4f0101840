// Exports of the file player.
#include "api/barrier.h"
#include "output/file_player.h"

using namespace qpz;
using qpz::api::Barrier;

extern "C" {

// The slot is handed on without a range check here; the host passes a slot again to DPlayFileCheck
// and DPlayFileClose.
QPZ_API(int32_t) DPlayFile(const char* fileName, int32_t loop, int32_t slot) {
  return Barrier(1, [&] { return PlayFileOnVoice(fileName, loop, slot); });
}
QPZ_API(int32_t) DPlayFileCheck(int32_t slot) {
  return Barrier(0, [&] { return FileVoiceCheck(slot); });
}
QPZ_API(int32_t) DPlayFileClose(int32_t slot) {
  return Barrier(1, [&] { return CloseFileVoice(slot); });
}

}  // extern "C"
