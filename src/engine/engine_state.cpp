#include "engine/engine_state.h"

namespace qpz {

EngineState gEngine;

}  // namespace qpz
