// Exports of the host utilities: bitmaps and cursor, string sorting, the
// uninstall entry. None of them needs the engine to be ready.
#include "api/barrier.h"
#include "host/bitmaps.h"
#include "host/brush_cursor.h"
#include "host/sorter.h"
#include "host/uninstall.h"

using namespace qpz;
using qpz::api::Barrier;

extern "C" {

QPZ_API(int32_t) ALoad(BitmapRequest* request) {
  return Barrier(0, [&] { return LoadBitmap(request); });
}
QPZ_API(int32_t) AClose(intptr_t dc) {
  return Barrier(1, [&] { return CloseBitmap(dc); });
}
// CloseAllBitmaps is also an entry of the kEngineParts table given to AInit and AEnd, so a change
// to it can reach the engine calls as well as this export.
QPZ_API(int32_t) ACloseAll(void) {
  return Barrier(1, [] { return CloseAllBitmaps(); });
}
// The cast gives Barrier's first argument the type intptr_t; a bare 0 would be an int, which is
// narrower than a handle in a 64-bit build.
QPZ_API(intptr_t) Extra(void) {
  return Barrier(static_cast<intptr_t>(0), [] { return MakePatternBrush(); });
}
QPZ_API(int32_t) ExtraAus(void) {
  return Barrier(1, [] { return DropPatternBrush(); });
}
QPZ_API(int32_t) ASetCur(int32_t restore) {
  return Barrier(1, [&] { return SetWaitCursor(restore); });
}

// Calls SortInit directly, outside Barrier, unlike the other sort exports below.
QPZ_API(int32_t) ASortInit(void) { return SortInit(); }
QPZ_API(int32_t) ASortIn(const char* text) {
  return Barrier(0, [&] { return SortIn(text); });
}
QPZ_API(int32_t) ASortStart(void) {
  return Barrier(0, [] { return SortStart(); });
}
QPZ_API(int32_t) ASortStart2(void) {
  return Barrier(0, [] { return SortStartAsterisk(); });
}
// Hands Barrier -1, where the other wrapped sort calls hand it 0.
QPZ_API(int32_t) ASortOut(void) {
  return Barrier(-1, [] { return SortOut(); });
}

QPZ_API(int32_t) ARegUnIn(const char* command, const char* displayName) {
  return Barrier(1, [&] { return WriteUninstallEntry(command, displayName); });
}
QPZ_API(int32_t) ARegDelete(void) {
  return Barrier(1, [] { return DeleteUninstallEntry(); });
}

}  // extern "C"
