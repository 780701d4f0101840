// Writes seed files for fuzz_effect_keywords: keywords in several letter
// cases, a near miss and a file name.
#include <cstdint>
#include <string>
#include <vector>

#include "seed_file.h"

int main(int argc, char** argv) {
  if (argc < 2) return 1;
  const std::string dir = argv[1];
  const char* words[] = {"PlayStart", "getplaybufferbreite", "TASTE", "RecMode", "Metronom", "EchoLed\0x"};
  int n = 0;
  for (const char* w : words) {
    const std::string s(w);
    qpz::seeds::WriteSeed(dir, ("word" + std::to_string(n++)).c_str(), std::vector<uint8_t>(s.begin(), s.end()));
  }
  return 0;
}
