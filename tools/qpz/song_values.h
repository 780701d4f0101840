// Values of the song file: numbers, durations, positions, volumes and pans.
// Each parser returns false on text it cannot take; the caller words the error.
#pragma once
#include <string>

#include "song.h"

namespace qpz::tool {

// A plain decimal number ("3", "-0.25", ".5"); no exponent, no trailing text.
bool ParseNumber(const std::string& text, double* value);
// A whole number without sign or fraction.
bool ParseCount(const std::string& text, long* value);
// A duration: NUMBER followed by s, ms, bar(s), beat(s) or step(s).
bool ParseDuration(const std::string& text, SongTime* time);
// A position: BAR:STEP (bar from 1, step 1..16) or a duration from the start.
bool ParsePosition(const std::string& text, SongTime* time);
// A volume factor 0..8, or a level in dB ("-6dB").
bool ParseVolume(const std::string& text, double* factor);
// A pan: left, right, centre/center, or a number from -1 to 1.
bool ParsePan(const std::string& text, double* pan);

// The hints the error messages add to a value that did not parse.
extern const char* const kDurationHint;
extern const char* const kPositionHint;
extern const char* const kVolumeHint;
extern const char* const kPanHint;

}  // namespace qpz::tool
