// The output streaming's table for the engine (engine/output_link.h).
#pragma once
#include "engine/output_link.h"

namespace qpz {

const OutputLink* EngineOutputLink();

}  // namespace qpz
