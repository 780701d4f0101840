/*
 * Redraws a bar of 30 cells in place on stderr and wipes it from the line when finished.
 */
#include "progress_bar.h"

#include "os_calls.h"

#include <algorithm>
#include <cstdio>

namespace qpz::tool {

ProgressBar::ProgressBar(std::string label) : label_(std::move(label)), enabled_(StderrIsTerminal()) {}

void ProgressBar::Update(double fraction, const std::string& note) {
  if (!enabled_) return;
  constexpr int kWidth = 30;
  const int filled = static_cast<int>(std::clamp(fraction, 0.0, 1.0) * kWidth + 0.5);
  std::string bar(static_cast<size_t>(filled), '#');
  bar.append(static_cast<size_t>(kWidth - filled), '.');
  // The note is padded to 24 columns so that a shorter one covers what a longer one left behind.
  std::fprintf(stderr, "\r%s [%s] %3d%% %-24s", label_.c_str(), bar.c_str(),
               static_cast<int>(std::clamp(fraction, 0.0, 1.0) * 100 + 0.5), note.c_str());
  std::fflush(stderr);
}

void ProgressBar::Finish() {
  if (!enabled_) return;
  std::fprintf(stderr, "\r\033[K");
  std::fflush(stderr);
  // Makes the destructor's own Finish do nothing after an explicit one.
  enabled_ = false;
}

}  // namespace qpz::tool
