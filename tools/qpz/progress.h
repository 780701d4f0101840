// Progress shown on stderr while qpz renders or plays, only when stderr is a
// terminal (so logs and pipes stay clean).
#pragma once
#include <cstdint>
#include <string>

namespace qpz::tool {

bool StderrIsTerminal();
// "1:05.2" for 65 200 ms.
std::string Clock(int64_t ms);

class Progress {
 public:
  // label: "rendering" or "playing"; total in ms.
  Progress(std::string label, int64_t totalMs);
  ~Progress();  // ends the line if one was drawn
  void Show(int64_t ms);
  void Finish();

 private:
  std::string label_;
  int64_t totalMs_;
  bool terminal_;
  bool drawn_ = false;
  int64_t lastShown_ = -1000000;
};

}  // namespace qpz::tool
