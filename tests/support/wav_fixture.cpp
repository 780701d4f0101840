#include "support/wav_fixture.h"

#include <gtest/gtest.h>

#include "support/le_bytes.h"
#include "support/tool_run.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <stdexcept>

namespace qpz::test {
std::vector<uint8_t> MakeWav(int32_t rate, int16_t channels, int16_t bits, const std::vector<int16_t>& samples) {
  const uint32_t bytesPerSample = bits == 8 ? 1 : 2;
  const uint32_t dataBytes = static_cast<uint32_t>(samples.size()) * bytesPerSample;
  std::vector<uint8_t> b;
  b.reserve(44 + dataBytes);
  PutTag(b, "RIFF");
  Put32(b, dataBytes + 36);
  PutTag(b, "WAVE");
  PutTag(b, "fmt ");
  Put32(b, 16);
  Put16(b, 1);
  Put16(b, static_cast<uint16_t>(channels));
  Put32(b, static_cast<uint32_t>(rate));
  Put32(b, static_cast<uint32_t>(rate) * channels * bytesPerSample);
  Put16(b, static_cast<uint16_t>(channels * bytesPerSample));
  Put16(b, static_cast<uint16_t>(bits));
  PutTag(b, "data");
  Put32(b, dataBytes);
  for (int16_t s : samples) {
    if (bits == 8) b.push_back(static_cast<uint8_t>((s >> 8) + 128));
    else Put16(b, static_cast<uint16_t>(s));
  }
  return b;
}

void WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  if (!f) throw std::runtime_error("cannot write " + path);
  f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

void WriteWav(const std::string& path, int32_t rate, int16_t channels, int16_t bits,
              const std::vector<int16_t>& samples) {
  WriteBytes(path, MakeWav(rate, channels, bits, samples));
}

std::vector<uint8_t> ReadBytes(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  if (!f) return {};
  return std::vector<uint8_t>((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

std::vector<int16_t> ReadWavSamples16(const std::string& path) {
  std::vector<uint8_t> b = ReadBytes(path);
  std::vector<int16_t> out;
  for (size_t i = 44; i + 1 < b.size(); i += 2) out.push_back(static_cast<int16_t>(b[i] | (b[i + 1] << 8)));
  return out;
}

std::vector<int16_t> Noise(size_t n, uint32_t seed, int amplitude) {
  std::vector<int16_t> v(n);
  for (size_t i = 0; i < n; ++i) {
    seed = seed * 1664525u + 1013904223u;
    v[i] = static_cast<int16_t>(static_cast<int32_t>(seed >> 16) % (2 * amplitude) - amplitude);
  }
  return v;
}

namespace {

// The folders TempDir made, removed when the test process ends so that runs
// of the suite do not fill the disk (QPZ_KEEP_TEST_FILES=1 keeps them for a
// look after a failure).
struct MadeFolders {
  std::vector<std::filesystem::path> paths;
  ~MadeFolders() {
    const char* keep = std::getenv("QPZ_KEEP_TEST_FILES");
    if (keep != nullptr && *keep != '\0' && *keep != '0') return;
    std::error_code ignored;
    for (const auto& p : paths) std::filesystem::remove_all(p, ignored);
  }
};

MadeFolders& Made() {
  static MadeFolders made;
  return made;
}

// A death test of the "threadsafe" style runs its test again from the start
// in a new process, which ends with _Exit: nothing it registers is removed.
// Such a child uses the folders of the test process that started it, whose
// id the environment hands down; it neither empties them (the parent's
// files stay) nor registers them (the parent removes them).
constexpr const char* kOwnerVariable = "QPZ_TEST_FOLDER_OWNER";

bool InDeathTestChild() { return !GTEST_FLAG_GET(internal_run_death_test).empty(); }

// Set at load where no parent has set it (a child re-runs this too, before
// its flags are read), and again by each folder the test process makes, so
// that its children name the folders after it.
void ExportOwner() { SetEnv(kOwnerVariable, std::to_string(ProcessId())); }
const bool kOwnerExported = [] {
  const char* owner = std::getenv(kOwnerVariable);
  if (owner == nullptr || *owner == '\0') ExportOwner();
  return true;
}();

// The folders of test processes that were killed or crashed (their removal
// at exit never ran): removed at a process's first folder, once they are an
// hour old, so that a folder of a process still running is never touched
// even where its id cannot be looked up.
void RemoveAbandonedFolders() {
  std::error_code ec;
  const auto now = std::filesystem::file_time_type::clock::now();
  for (const auto& entry : std::filesystem::directory_iterator(TempRoot(), ec)) {
    const std::string name = entry.path().filename().string();
    const size_t dash = name.rfind('-');
    if (name.rfind("qpz-test-", 0) != 0 || dash == std::string::npos || dash + 1 >= name.size()) continue;
    if (name.find_first_not_of("0123456789", dash + 1) != std::string::npos) continue;
    const int id = std::atoi(name.c_str() + dash + 1);
    std::error_code ignored;
    const auto changed = std::filesystem::last_write_time(entry.path(), ignored);
    if (ignored || now - changed < std::chrono::hours(1) || id == ProcessId() || ProcessRunning(id)) continue;
    std::filesystem::remove_all(entry.path(), ignored);
  }
}

}  // namespace

std::string TempDir(const std::string& tag) {
  const char* owner = std::getenv(kOwnerVariable);
  const bool child = InDeathTestChild() && owner != nullptr && *owner != '\0';
  const std::string id = child ? std::string(owner) : std::to_string(ProcessId());
  std::filesystem::path dir = std::filesystem::path(TempRoot()) / ("qpz-test-" + tag + "-" + id);
  if (child) {
    std::filesystem::create_directories(dir);
    return dir.string() + kPathSeparator;
  }
  ExportOwner();
  static const bool swept = (RemoveAbandonedFolders(), true);
  (void)swept;
  MadeFolders& made = Made();
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  if (std::find(made.paths.begin(), made.paths.end(), dir) == made.paths.end()) made.paths.push_back(dir);
  return dir.string() + kPathSeparator;
}

uint32_t Le32(const std::vector<uint8_t>& b, size_t at) {
  return at + 4 > b.size() ? 0 : static_cast<uint32_t>(b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (b[at + 3] << 24));
}
uint16_t Le16(const std::vector<uint8_t>& b, size_t at) {
  return at + 2 > b.size() ? 0 : static_cast<uint16_t>(b[at] | (b[at + 1] << 8));
}

}  // namespace qpz::test
