// Engine start-up and tear-down, the configuration calls and the small
// exports of the engine context.
#pragma once
#include <cstdint>

namespace qpz {

int32_t EngineInit(intptr_t window);  // AInit
// AEnd. The host objects (the bitmaps of the host layer) go with the work
// buffers: the boundary passes their closing, so that the engine does not
// depend on the host layer.
int32_t EngineEnd(int32_t (*closeHostObjects)());
int32_t EngineExit();                 // AExit
int32_t SetEngineType(int32_t code);  // ATyp
int32_t TotalMemory();                // AMemory
int32_t AppendMemoLine(const char* label);  // Debimem
// Resets the tempo grid from ProfileCode (ATyp with a code below 100).
void ResetTempoGrid();

constexpr int32_t kLibraryNumber = 0x51503235;  // ANummer: "QP25"

}  // namespace qpz
