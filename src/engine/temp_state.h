// Temporary directory, the five fixed temporary names and the disk budget.
#pragma once
#include <cstdint>

namespace qpz {

constexpr int kTempDirMax = 250;
constexpr int kTempNameMax = 300;

struct TempNames {
  char TempDir[kTempNameMax] = {};
  char UserTempDir[kTempNameMax] = {};
  char RecordNameA[kTempNameMax] = {};
  char RecordNameB[kTempNameMax] = {};
  char RecordNameC[kTempNameMax] = {};
  char RecordName0[kTempNameMax] = {};
  char RecordNameZ[kTempNameMax] = {};
  int32_t RecordBudget = 0;
  int32_t RelocationDone = 0;  // 132 once a user directory was considered
};

}  // namespace qpz
