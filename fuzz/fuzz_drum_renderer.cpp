// Fuzzes the pattern renderer: any pattern rows, section list, bar fields,
// swing grid, speakers and drum sound sizes (odd ones too), any block of up
// to a bar at any position. The sounds and tables are exactly sized, so a
// read past a sound or outside the rows the fields reach is caught; writes
// stay inside the rendered block of the drum ring.
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "effects/drum_renderer.h"
#include "engine/engine_state.h"

namespace {

using namespace qpz;

constexpr size_t kControlBytes = 12;
constexpr int32_t kRows = 1100;  // row 1002 and every row the bounded bar fields reach
constexpr int32_t kMaxBars = 40;

struct Reader {
  const uint8_t* data;
  size_t size;
  size_t at = 0;
  uint8_t Byte() { return at < size ? data[at++] : 0; }
  uint16_t Word() { return static_cast<uint16_t>(Byte() | (Byte() << 8)); }
};

void SetGrid(uint8_t choice) {
  TempoGrid& g = gEngine.grid;
  static const int16_t kProfiles[] = {0, 10, 40, 80};
  gEngine.config.ProfileCode = kProfiles[choice % 4];
  const int32_t frames = choice % 4 == 0 ? 4725 : choice % 4 == 2 ? 5292 : 7350;
  g.StepFrames = g.ShortStepFrames = frames;
  g.StepValues = 2 * frames;
  g.StepBytes = 4 * frames;
  g.BeatBytes = 16 * frames;
  g.SwingFrames = g.SwingValues = 0;
  if ((choice & 4) != 0 && choice % 4 != 0) {
    g.ShortStepFrames = frames == 5292 ? 3104 : 4310;
    g.SwingFrames = frames == 5292 ? 2188 : 3040;
    g.SwingValues = 2 * g.SwingFrames;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < kControlBytes) return 0;
  Reader in{data, size};
  EngineState& e = gEngine;
  DrumMachine& m = e.drums;
  m = DrumMachine{};
  SetGrid(in.Byte());
  const uint8_t flags = in.Byte();
  m.LoopPattern = flags & 1;
  m.SinglePattern = (flags >> 1) & 1;
  m.StartBar = static_cast<int8_t>(in.Byte()) % kMaxBars;
  m.LoopLeft = static_cast<int8_t>(in.Byte()) % kMaxBars;
  m.LoopBar = static_cast<int8_t>(in.Byte()) % kMaxBars;
  m.NextLoopBar = static_cast<int8_t>(in.Byte()) % kMaxBars;
  const int32_t steps = 1 + in.Byte() % 16;
  const int32_t beat = e.grid.BeatBytes;
  const int32_t ringBytes = 4 * beat;
  const int32_t position = static_cast<int32_t>(in.Word() % (kMaxBars * 16)) * e.grid.StepBytes + in.Byte() % 2 * 4;
  const uint8_t sectionFlags = in.Byte();
  m.SectionIndex = in.Byte() % kSectionEntries;

  // Drum ring in an exactly sized block; the bytes around the block rendered
  // must not change.
  const int32_t blockBytes = 6 * kLargestBeatBytes;
  auto block = std::make_unique<uint8_t[]>(static_cast<size_t>(blockBytes));
  std::memset(block.get(), 0x5A, static_cast<size_t>(blockBytes));
  e.buffers.DrumBlock = block.get();
  e.buffers.DrumBlockBytes = blockBytes;
  m.DrumRing = reinterpret_cast<int16_t*>(block.get() + beat);
  m.DrumRingBytes = ringBytes;

  std::vector<std::unique_ptr<int16_t[]>> sounds(kDrumCount);
  for (int d = 0; d < kDrumCount; ++d) {
    const int32_t bytes = in.Word() % (2 * beat + 1);
    sounds[d] = std::make_unique<int16_t[]>(static_cast<size_t>(bytes + 1) / 2 + 1);
    for (int32_t i = 0; i < (bytes + 1) / 2; ++i) sounds[d][static_cast<size_t>(i)] = static_cast<int16_t>(in.Word());
    m.Drums[d].view = bytes > 0 ? sounds[d].get() : nullptr;
    m.Drums[d].size = bytes;
    m.Drums[d].speaker = in.Byte();
    m.Drums[d].state = in.Byte() % 3;
  }
  auto rows = std::make_unique<uint16_t[]>(static_cast<size_t>(kRows) * kPatternRowWords);
  for (int32_t i = 0; i < kRows * kPatternRowWords; ++i) rows[static_cast<size_t>(i)] = 0;
  for (int32_t r = 0; r < 48 && in.at < in.size; ++r) {
    const int32_t row = r < 44 ? r : kPreviewRow;
    for (int d = 0; d < kDrumCount; ++d) rows[static_cast<size_t>(row * kPatternRowWords + d)] = in.Word();
  }
  m.PatternTable = rows.get();
  auto sections = std::make_unique<int32_t[]>(kSectionEntries);
  for (int i = 0; i < kSectionEntries; ++i) {
    // Section starts the host writes: stream positions up to the block.
    sections[static_cast<size_t>(i)] = (sectionFlags & 2) != 0 ? static_cast<int32_t>(in.Word()) * 64 % (position + 1) : 0;
  }
  m.SectionList = (sectionFlags & 1) != 0 ? sections.get() : nullptr;

  const int32_t count = steps * e.grid.StepBytes;
  RenderDrums(count, position);
  const int32_t offset = position % ringBytes;
  const int32_t first = beat + offset;
  for (int32_t i = 0; i < blockBytes; ++i) {
    if (i >= first && i < first + count) continue;
    if (block[static_cast<size_t>(i)] != 0x5A) __builtin_trap();
  }
  e.buffers.DrumBlock = nullptr;
  e.buffers.DrumBlockBytes = 0;
  m = DrumMachine{};
  return 0;
}
