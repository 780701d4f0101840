// Exports of the transport and the facade that drives it with fixed
// arguments.
#include "api/barrier.h"
#include "engine/mix_step.h"
#include "engine/play_queue.h"
#include "engine/transport.h"

using namespace qpz;
using qpz::api::Barrier;
using qpz::api::Guard;

namespace {
constexpr int32_t kFacadePlayEnd = 176223600;  // 999 s of stream
}

extern "C" {

// Not guarded by the ready mark: without a worker the command stays in the
// mailbox after the bounded wait.
QPZ_API(int32_t) AStart(int32_t playEnd) {
  return Guard([&] { return AStartImpl(playEnd); });
}
QPZ_API(int32_t) AStop(void) {
  return Barrier(1, [] { return AStopImpl(); });
}
QPZ_API(int32_t) APos(int32_t playEnd) {
  return Barrier(1, [&] { return SetPlayEnd(playEnd); });
}
QPZ_API(int32_t) AGetTime(int32_t slot) {
  return Barrier(0, [&] { return PlayClockMs(slot); });
}
QPZ_API(int32_t) RTimer(void) {
  return Guard([] { return RunMixStep(); });
}

QPZ_API(int32_t) PInit(void) {
  return Barrier(0, [] {
    ADevice(0);
    AInit(0);
    SetHostParam(60, 32000);  // track 0's volume
    return 0;
  });
}
QPZ_API(int32_t) PClose(void) {
  return Barrier(0, [] {
    AStopImpl();
    AEnd();
    return 0;
  });
}
QPZ_API(int32_t) PStart(void) {
  return Barrier(0, [] {
    AStartImpl(kFacadePlayEnd);
    SetHostParam(kParamMixStep, 1);
    return 0;
  });
}
QPZ_API(int32_t) PStop(void) {
  return Barrier(0, [] {
    AStopImpl();
    return 0;
  });
}

}  // extern "C"
