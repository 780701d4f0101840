// A host linked against the import library libqpz32d5.dll.a, as a C or C++
// host of the DLL is built: it links only when the library's symbols carry
// the __stdcall decorations, and it runs only when the DLL exports the
// plain names those symbols import.
#include <cstdio>

#include "qpz32d5.h"

int main() {
  const int32_t number = ANummer();
  const int32_t test = ATest(1, 2);
  const int32_t typ = ATyp(200);
  if (number != 0x51503235 || test != 1 || typ != 1) {
    std::fprintf(stderr, "ANummer %#x, ATest %d, ATyp %d\n", static_cast<unsigned>(number), test, typ);
    return 1;
  }
  std::printf("the import library's calls reach the DLL\n");
  return 0;
}
