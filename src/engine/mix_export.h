// The mix export: AExport's begin and finish, the appending of every
// finished region of the mix ring to the export file, and the engine's
// writer of the WAV header (the export, and later the renders of captures
// and recordings).
#pragma once
#include <cstdint>

namespace qpz {

// AExport: begins with a name and a nonzero length, finishes otherwise.
int32_t MixExport(const char* fileName, int32_t length);
// Appends the stream span [from, to) of MixRing to the export file, clipped
// to the export's length; called by the drum bus step in capture mode 1 once
// the span is final (every track mixed, mono copy done, drums added). With
// the write-behind the span is copied and written by the writer thread; the
// call that appends the length's last byte returns once the file holds all.
void AppendExportRegion(int32_t from, int32_t to);
// Whether the exports begun from now on write through a writer thread
// (the default) or in place on the appending thread, the plain form tests
// compare against.
void UseExportWriteBehind(bool on);
// Frees the write-behind's pieces (AEnd, once the export is closed).
void ReleaseExportWriter();
// The play end a start uses: during an export the mixing runs a little past
// the export's length, so that its last step is final too (the mono copy and
// the drum bus stop short of the play end).
int32_t ExportPlayEnd(int32_t requested);
// Writes the final header and closes a running export's file (the finishing
// call does this after stopping the transport; AEnd after stopping the worker).
void CloseExport();
// True while an export still has audio to append (the worker then runs its
// passes back to back).
bool ExportWorkRemains();
// Writes the 44-byte header of 44.1 kHz 16-bit PCM at the current position
// of gEngine.exporting.RenderFile with RenderBytes of data; CaptureMode 2
// gives a mono header (0 and 1 a stereo one). Callers set these just before
// the call.
void WriteWavHeader();
// AGetTime during an export: the progress (PlayMs), below the length's time
// until the whole length is written.
int32_t ExportClockMs();

}  // namespace qpz
