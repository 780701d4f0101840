// Whether the system's loader holds its lock on this thread for the
// library's detach (FreeLibrary). Then no thread can end: its exit waits
// for the same lock, so a wait for a thread's handle would last forever.
// The DLL entry sets it; the thread service reads it.
#pragma once

namespace qpz::plat {

void SetLoaderLockHeld(bool held);
bool LoaderLockHeld();

}  // namespace qpz::plat
