// The voice table operations the engine core calls.
#pragma once
#include <cstdint>

namespace qpz {

// Zeroes the 29 voice slots and VoicesInitialised (AInit, step 10).
void ZeroVoiceTable();
// Fills the table with every slot's format, description and defaults.
void InitVoiceTable();
// DCloseAll: releases every voice and the device.
int32_t CloseAllVoices();
// DPlayUpdate: one output streaming pass.
int32_t DPlayUpdatePass();

}  // namespace qpz
