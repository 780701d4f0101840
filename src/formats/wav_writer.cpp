/*
 * Builds the header in a local buffer, then writes it; the engine's form only picks the arguments
 * from gEngine.
 */
#include "formats/wav_writer.h"

#include "engine/engine_state.h"
#include "formats/wav_header.h"
#include "platform/files.h"

namespace qpz {

void WriteWavHeader(intptr_t file, int channels, int32_t dataBytes) {
  uint8_t header[kWavHeaderBytes];
  MakeWavHeader(header, channels, dataBytes);
  // Without an open file nothing is written.
  if (plat::IsFile(file)) plat::FileWrite(file, header, kWavHeaderBytes);
}

void WriteWavHeader() {
  const int channels = gEngine.CaptureMode == 2 ? 1 : 2;
  WriteWavHeader(gEngine.exporting.RenderFile, channels, gEngine.exporting.RenderBytes);
}

}  // namespace qpz
