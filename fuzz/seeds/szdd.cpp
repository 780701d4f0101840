// Writes seed files for fuzz_szdd: streams of literals, of references into
// the initial window and of overlapping copies.
#include <cstdint>
#include <string>
#include <vector>

#include "seed_file.h"

namespace {

// `length` goes into the header as given and is not checked against the stream, so a seed can
// declare more than its stream yields.
void Save(const std::string& dir, const char* name, uint32_t length, const std::vector<uint8_t>& stream) {
  std::vector<uint8_t> b = qpz::seeds::SzddHeader(length, 3);
  b.insert(b.end(), stream.begin(), stream.end());
  qpz::seeds::WriteSeed(dir, name, b);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return 1;
  const std::string dir = argv[1];
  Save(dir, "literals", 8, {0xFF, 'l', 'i', 't', 'e', 'r', 'a', 'l', 's'});
  // One reference: the low four bits of its second byte plus 3 give the length, 15 + 3 = 18.
  Save(dir, "spaces", 18, {0x00, 0x00, 0x0F});
  // The first reference copies four bytes from where "ab" was just written, so it reads its own
  // output and yields "abab".
  Save(dir, "overlap", 40, {0x0B, 'a', 'b', 0xF0, 0xF1, 'c', 0x00, 0x03, 0xF4, 0xF3, 0xFF, 0xF0});
  std::vector<uint8_t> long_run;
  // Each group is a zero flag byte and eight 18-byte references; 300 groups make 43200 bytes,
  // which wraps the 4096-byte window repeatedly.
  for (int i = 0; i < 300; ++i) long_run.insert(long_run.end(), {0x00, 0xF0, 0xFF, 0xF0, 0xFF, 0xF0, 0xFF, 0xF0,
                                                                 0xFF, 0xF0, 0xFF, 0xF0, 0xFF, 0xF0, 0xFF, 0xF0, 0xFF});
  Save(dir, "wrap", 0xFFFFFFFF, long_run);
  return 0;
}
