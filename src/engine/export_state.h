// Mix export fields and the shared render-file fields of the WAV writer.
#pragma once
#include <cstdint>

#include "engine/shared.h"

namespace qpz {

constexpr int kExportNameMax = 1024;

struct ExportState {
  char ExportName[kExportNameMax] = {};
  Shared<int32_t> ExportByteCount = 0;
  Shared<int32_t> ExportTarget = 0;  // bytes the export appends in all (its length)
  // 1 once the export takes no more audio before its length: its file could
  // not be created or a write to it failed. The clock then waits for nothing.
  Shared<int32_t> ExportEnded = 0;
  intptr_t ExportFile = -1;  // open while an export runs; audio is appended to it
  intptr_t RenderFile = -1;  // the open output file of WriteWavHeader
  int32_t RenderBytes = 0;   // data length WriteWavHeader writes
  int32_t PictureSync[7] = {};
};

}  // namespace qpz
