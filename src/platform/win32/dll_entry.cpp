// The entry point of qpz32d5.dll. Every notification succeeds. The detach
// tells the engine why the library goes: an unload (FreeLibrary), where the
// loader lock is held, or the process's end.
#include <windows.h>

#include "platform/library_entry.h"
#include "platform/win32/loader_lock.h"

extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID reserved) {
  if (reason == DLL_PROCESS_DETACH) {
    if (reserved == nullptr) {
      qpz::plat::SetLoaderLockHeld(true);
      qpz::plat::LibraryUnloading();
    } else {
      qpz::plat::ProcessEnding();
    }
  }
  return TRUE;
}
