// Fuzzes the effect keyword lookup: any text finds at most one table entry,
// and the entry it finds has the same name in some letter case.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "effects/effect_keywords.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace qpz;
  const std::string text(reinterpret_cast<const char*>(data), size);
  const int32_t index = FindEffectKeyword(text.c_str());
  if (index < -1 || index >= EffectKeywordCount()) std::abort();
  if (index >= 0) {
    const std::string name = EffectKeywordName(index);
    const std::string key = text.c_str();  // up to the first zero
    if (name.size() != key.size()) std::abort();
    for (size_t i = 0; i < key.size(); ++i) {
      const char a = static_cast<char>((key[i] >= 'A' && key[i] <= 'Z') ? key[i] + 32 : key[i]);
      const char b = static_cast<char>((name[i] >= 'A' && name[i] <= 'Z') ? name[i] + 32 : name[i]);
      if (a != b) std::abort();
    }
  }
  return 0;
}
