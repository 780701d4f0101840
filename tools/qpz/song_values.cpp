/*
 * Parses the words of a song file strictly: a text fits its form as a whole or the parser returns
 * false. ParseNumber and ParseCount check the digits for the others. Durations and volumes go
 * through SplitUnit, which cuts the number from its unit, while a position with a colon is read as
 * BAR:STEP and one without it as a duration. Musical lengths are kept in steps, 16 to a bar, and
 * clock times in seconds; turning them into bytes needs a grid and happens elsewhere.
 */
#include "song_values.h"

#include <cctype>
#include <cmath>
#include <cstdlib>

namespace qpz::tool {

const char* const kDurationHint = "write a number with a unit: 2bars, 1beat, 4steps, 1.5s or 250ms";
const char* const kPositionHint = "write BAR:STEP (bar from 1, step 1 to 16) or a time such as 12.5s or 8bars";
const char* const kVolumeHint = "write a factor from 0 to 8 (1 = as recorded) or a level such as -6dB";
const char* const kPanHint = "write left, right, centre or a number from -1 (left) to 1 (right)";

namespace {

// Splits "12.5bars" into the number and the unit that follows it.
bool SplitUnit(const std::string& text, double* number, std::string* unit) {
  size_t i = 0;
  if (i < text.size() && (text[i] == '-' || text[i] == '+')) ++i;
  while (i < text.size() && (std::isdigit(static_cast<unsigned char>(text[i])) || text[i] == '.')) ++i;
  // Text that starts with its unit, such as "bars", leaves an empty number here, and "1.5.2s"
  // leaves one with two dots; ParseNumber refuses both.
  if (!ParseNumber(text.substr(0, i), number)) return false;
  *unit = text.substr(i);
  for (char& c : *unit) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return true;
}

bool IsWord(const std::string& text, const char* a, const char* b) { return text == a || text == b; }

}  // namespace

bool ParseNumber(const std::string& text, double* value) {
  size_t i = 0;
  if (i < text.size() && (text[i] == '-' || text[i] == '+')) ++i;
  size_t digits = 0, dots = 0;
  for (size_t j = i; j < text.size(); ++j) {
    if (std::isdigit(static_cast<unsigned char>(text[j]))) {
      ++digits;
    } else if (text[j] == '.') {
      ++dots;
    } else {
      return false;
    }
  }
  // A lone sign or dot has no digit and fails. The limit of 12 digits counts both sides of the
  // dot.
  if (digits == 0 || dots > 1 || digits > 12) return false;
  *value = std::strtod(text.c_str(), nullptr);
  return std::isfinite(*value);
}

bool ParseCount(const std::string& text, long* value) {
  // Nine digits at most keep the value, up to 999999999, inside a 32-bit long.
  if (text.empty() || text.size() > 9) return false;
  for (char c : text) {
    if (!std::isdigit(static_cast<unsigned char>(c))) return false;
  }
  *value = std::strtol(text.c_str(), nullptr, 10);
  return true;
}

bool ParseDuration(const std::string& text, SongTime* time) {
  double n = 0;
  std::string unit;
  // ParseNumber takes a minus sign, so negative durations are refused here. A bare number such as
  // "4" fails further down, as its empty unit matches no branch.
  if (!SplitUnit(text, &n, &unit) || n < 0) return false;
  SongTime t;
  if (unit == "s") {
    t.seconds = n;
  } else if (unit == "ms") {
    t.seconds = n / 1000.0;
  } else if (IsWord(unit, "bar", "bars")) {
    t.steps = n * 16;
  } else if (IsWord(unit, "beat", "beats")) {
    t.steps = n * 4;
  } else if (IsWord(unit, "step", "steps")) {
    t.steps = n;
  } else {
    return false;
  }
  *time = t;
  return true;
}

bool ParsePosition(const std::string& text, SongTime* time) {
  const size_t colon = text.find(':');
  if (colon == std::string::npos) return ParseDuration(text, time);
  long bar = 0, step = 0;
  if (!ParseCount(text.substr(0, colon), &bar) || !ParseCount(text.substr(colon + 1), &step)) return false;
  // Both counts start at 1, so "3:5" becomes 2 * 16 + 4 = 36 steps from the start.
  if (bar < 1 || step < 1 || step > 16) return false;
  *time = SongTime{static_cast<double>((bar - 1) * 16 + (step - 1)), 0};
  return true;
}

bool ParseVolume(const std::string& text, double* factor) {
  double n = 0;
  std::string unit;
  if (!SplitUnit(text, &n, &unit)) return false;
  // A negative level is valid: -6dB gives 10^(-6/20), about 0.5. The top of 18 dB gives about
  // 7.94, just inside the limit of 8 for plain factors.
  if (unit == "db") {
    if (n > 18) return false;
    *factor = std::pow(10.0, n / 20.0);
    return true;
  }
  if (!unit.empty() || n < 0 || n > 8) return false;
  *factor = n;
  return true;
}

bool ParsePan(const std::string& text, double* pan) {
  if (text == "left") {
    *pan = -1;
  } else if (text == "right") {
    *pan = 1;
  } else if (text == "centre" || text == "center") {
    *pan = 0;
  } else {
    double n = 0;
    if (!ParseNumber(text, &n) || n < -1 || n > 1) return false;
    *pan = n;
  }
  return true;
}

}  // namespace qpz::tool
