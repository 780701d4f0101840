// Fuzzes qpz's sample probe with arbitrary files: it ends (every chunk walk
// stops at the file's end), reads nothing outside the file, and what it
// calls a WAV file the engine reads as it stands the engine's own header
// rules read with the same format.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "formats/header_rules.h"
#include "sample_probe.h"

namespace {

const std::string& InputPath() {
  static const std::string path =
      (std::filesystem::temp_directory_path() / ("qpz-fuzz-probe-" + std::to_string(::getpid()) + ".wav")).string();
  // Registered once the name is made, so it runs before the name goes.
  static const bool removed = std::atexit([] { std::remove(InputPath().c_str()); }) == 0;
  (void)removed;
  return path;
}

uint32_t Le(const uint8_t* p, int bytes) {
  uint32_t v = 0;
  for (int i = bytes - 1; i >= 0; --i) v = v << 8 | p[i];
  return v;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string& path = InputPath();
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) return 0;
  if (std::fwrite(data, 1, size, f) != size) std::abort();
  std::fclose(f);

  const qpz::tool::SampleProbe probe = qpz::tool::ProbeSample(path);
  const std::vector<uint8_t> image(data, data + size);
  const int rate = qpz::tool::WavHeaderRate(image);
  switch (probe.kind) {
    case qpz::tool::SampleProbe::kEngineWav: {
      // The canonical 44-byte header: format at 20, data at 44.
      if (size < 44 || probe.lengthBytes < 0 || probe.lengthBytes % 4 != 0 || !probe.reason.empty()) std::abort();
      if (rate != static_cast<int>(Le(data + 24, 4))) std::abort();
      if (size > static_cast<size_t>(qpz::kMinSampleFileBytes)) {
        const qpz::SampleFacts facts = qpz::ParseSampleHeader(data, size);
        if (facts.kind != qpz::kKindWav || facts.unsupported != 0) std::abort();
        if (facts.channels != static_cast<int32_t>(Le(data + 22, 2)) ||
            facts.bitsPerSample != static_cast<int32_t>(Le(data + 34, 2)) || facts.sampleRate != rate) {
          std::abort();
        }
      }
      break;
    }
    case qpz::tool::SampleProbe::kNeedsConversion:
      if (probe.reason.empty()) std::abort();
      break;
    case qpz::tool::SampleProbe::kEmpty:
    case qpz::tool::SampleProbe::kCompressed:
      if (size == 0 && probe.kind != qpz::tool::SampleProbe::kEmpty) std::abort();
      break;
    case qpz::tool::SampleProbe::kMissing:
      std::abort();  // the file was just written
  }
  return 0;
}
