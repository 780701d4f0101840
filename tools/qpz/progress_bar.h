// A one-line progress bar on stderr, drawn only when stderr is a terminal.
#pragma once
#include <string>

namespace qpz::tool {

class ProgressBar {
 public:
  explicit ProgressBar(std::string label);
  ~ProgressBar() { Finish(); }
  ProgressBar(const ProgressBar&) = delete;
  ProgressBar& operator=(const ProgressBar&) = delete;

  bool enabled() const { return enabled_; }
  // Redraws the bar at `fraction` (0 to 1) with a short note after it.
  void Update(double fraction, const std::string& note);
  // Clears the line; later updates draw nothing.
  void Finish();

 private:
  std::string label_;
  bool enabled_;
};

}  // namespace qpz::tool
