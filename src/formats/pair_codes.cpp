/*
 * Keeps a two-way dictionary between step pairs and codes: lookups go through the pair map, while
 * assignment reuses the oldest code and finds its former pair through the two per-code arrays.
 */
#include "formats/pair_codes.h"

#include <cstring>

namespace qpz {

void EncoderState::Clear() {
  std::memset(PairCodeMap, 0, sizeof PairCodeMap);
  std::memset(CodeFirstStep, 0, sizeof CodeFirstStep);
  std::memset(CodeSecondStep, 0, sizeof CodeSecondStep);
  lastCode = 0;
}

int FindPairCode(const EncoderState& state, int a, int b) {
  if (int code = state.PairCodeMap[a][b]) return code;
  // The outermost and innermost steps never borrow a neighbour's code.
  if (a >= 254 || b >= 254 || a <= 2 || b <= 2) return 0;
  // Neighbours are tried in a fixed order and the first hit wins.
  if (int code = state.PairCodeMap[a + 1][b]) return code;
  if (int code = state.PairCodeMap[a][b + 1]) return code;
  if (int code = state.PairCodeMap[a - 1][b]) return code;
  return state.PairCodeMap[a][b - 1];
}

int AssignPairCode(EncoderState& state, int a, int b) {
  int code = state.lastCode + 1;
  // After 243 comes 1, so 0 keeps meaning "none".
  if (code >= kMaxPairCode + 1) code = 1;
  state.lastCode = static_cast<int16_t>(code);
  // Must precede the two stores below, which overwrite the old pair.
  state.PairCodeMap[state.CodeFirstStep[code]][state.CodeSecondStep[code]] = 0;
  state.CodeFirstStep[code] = static_cast<uint8_t>(a);
  state.CodeSecondStep[code] = static_cast<uint8_t>(b);
  state.PairCodeMap[a][b] = static_cast<uint8_t>(code);
  return code;
}

}  // namespace qpz
