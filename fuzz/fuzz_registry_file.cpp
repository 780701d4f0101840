// Fuzzes the registry file's reader with arbitrary text: what it reads,
// written back and read again, must be the same keys, classes and values in
// the same order, and writing that again must give the same text.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/registry_file.h"

namespace {

bool SameContents(const qpz::plat::RegistryContents& a, const qpz::plat::RegistryContents& b) {
  if (a.keys.size() != b.keys.size()) return false;
  for (size_t i = 0; i < a.keys.size(); ++i) {
    const auto& x = a.keys[i];
    const auto& y = b.keys[i];
    if (x.path != y.path || x.className != y.className || x.values != y.values) return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const qpz::plat::RegistryContents first = qpz::plat::ParseRegistry(text);
  const std::string written = qpz::plat::FormatRegistry(first);
  const qpz::plat::RegistryContents second = qpz::plat::ParseRegistry(written);
  if (!SameContents(first, second)) std::abort();
  if (qpz::plat::FormatRegistry(second) != written) std::abort();
  // Every key read has a key of its own for each part of its path.
  for (const auto& k : first.keys) {
    if (k.path.empty()) std::abort();
    for (size_t cut = k.path.find('\\'); cut != std::string::npos; cut = k.path.find('\\', cut + 1)) {
      if (const_cast<qpz::plat::RegistryContents&>(first).Find(std::string_view(k.path).substr(0, cut)) == nullptr) {
        std::abort();
      }
    }
  }
  return 0;
}
