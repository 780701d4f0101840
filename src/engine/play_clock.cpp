// The play clock reported to the host.
#include "engine/engine_state.h"
#include "engine/shared.h"
#include "engine/transport.h"
#include "output/voices.h"

namespace qpz {

int32_t PlayClockMs(int32_t slot) {
  // During a mix export the clock is the export's progress.
  if (gEngine.CaptureMode == 1) return LoadShared(gEngine.transport.PlayMs);
  // The output position in stream bytes; 882 bytes are 5 ms.
  return DGetZeitImpl(slot) / 882 * 5;
}

}  // namespace qpz
