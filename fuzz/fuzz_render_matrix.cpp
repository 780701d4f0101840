// Fuzzes the matrix renderer: any step table (notes of any value, any bar
// count, the one-step switch), any start step and any source and destination
// lengths. Reads stay inside the source and writes inside the destination.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "effects/effect_render.h"
#include "engine/engine_state.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace qpz;
  constexpr size_t kControl = 66 + 6;
  if (size < kControl) return 0;
  // Notes of steps 0 .. 63, then the bar count and the one-step switch.
  for (int i = 0; i < 64; ++i) gEngine.params.ParamTable[100 + i] = static_cast<int8_t>(data[i]);
  gEngine.params.ParamTable[164] = static_cast<int8_t>(data[64]);
  gEngine.params.ParamTable[165] = data[65] & 1;
  const int32_t start = static_cast<int8_t>(data[66]);
  const int32_t stepFrames = 1 + data[67] % 200;
  const int64_t dstLen = (static_cast<int64_t>(data[68]) << 8 | data[69]) % (64 * 200 + 50);
  const int32_t bars = MatrixBars();
  const size_t srcLen = (size - kControl) / 2;
  auto src = std::make_unique<int16_t[]>(srcLen + 1);
  std::memcpy(src.get(), data + kControl, srcLen * 2);
  auto dst = std::make_unique<int16_t[]>(static_cast<size_t>(dstLen) + 1);
  MatrixJob job{src.get(), static_cast<int64_t>(srcLen), dst.get(), dstLen, start, bars * 16 + (data[70] % 3), stepFrames};
  RenderMatrixSteps(job);
  return 0;
}
