/*
 * Draws a progress line on stderr that overwrites itself with "\r" until Finish, or the
 * destructor, ends it with a newline.
 */
#include "progress.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>

namespace qpz::tool {

bool StderrIsTerminal() { return isatty(2) == 1; }

std::string Clock(int64_t ms) {
  if (ms < 0) ms = 0;
  char text[32];
  std::snprintf(text, sizeof text, "%lld:%02lld.%lld", static_cast<long long>(ms / 60000),
                static_cast<long long>(ms / 1000 % 60), static_cast<long long>(ms / 100 % 10));
  return text;
}

// The total is raised to at least 1 because Show divides by it.
Progress::Progress(std::string label, int64_t totalMs)
    : label_(std::move(label)), totalMs_(std::max<int64_t>(totalMs, 1)), terminal_(StderrIsTerminal()) {}

Progress::~Progress() { Finish(); }

void Progress::Show(int64_t ms) {
  // Redraws are spaced by 100 ms of reported position, not of real time; the very low start value
  // of lastShown_ lets the first call through.
  if (!terminal_ || ms - lastShown_ < 100) return;
  lastShown_ = ms;
  constexpr int kWidth = 30;
  const int64_t clamped = std::clamp<int64_t>(ms, 0, totalMs_);
  const int filled = static_cast<int>(clamped * kWidth / totalMs_);
  std::string bar(static_cast<size_t>(filled), '#');
  bar.append(static_cast<size_t>(kWidth - filled), '.');
  std::fprintf(stderr, "\r%s [%s] %s / %s %3d%%", label_.c_str(), bar.c_str(), Clock(clamped).c_str(),
               Clock(totalMs_).c_str(), static_cast<int>(clamped * 100 / totalMs_));
  std::fflush(stderr);
  drawn_ = true;
}

void Progress::Finish() {
  if (drawn_) std::fputc('\n', stderr);
  // Cleared so that the destructor adds no second newline.
  drawn_ = false;
}

}  // namespace qpz::tool
