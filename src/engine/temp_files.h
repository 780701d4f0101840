// Temporary directory, the five temporary file names, the relocation to a
// user directory and the recording budget.
#pragma once
#include <cstdint>
#include <string>

namespace qpz {

// Part of AInit: forgets the user directory, picks the system temporary
// directory, sets the five names and probes that the directory works.
void ChooseTempNames();
int32_t SetUserTempDir(const char* directory);  // ASetPfad
int32_t FreeMiB(int32_t drive);                 // AGetFree
int32_t CopyTempName(char* buffer, int32_t kind);  // AGetString
// The family name "%sqpz32p%c.tmp" with TempDir and the letter.
std::string FamilyName(char letter);
// Recomputes the recording budget and the relocation (steps 2 to 5 of
// ASetPfad) with the current UserTempDir; used by the recording test too.
void RelocateAndBudget();
// Deletes the take, prepared, click and intermediate files (not the host's).
void DeleteTempFiles();

}  // namespace qpz
