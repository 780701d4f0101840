// The entry points of qpz32d5.dll. Every notification succeeds. The detach
// tells the engine why the library goes: an unload (FreeLibrary), where the
// loader lock is held, or the process's end.
//
// The library's own entry stands in front of the C runtime's. At every
// detach the runtime's entry calls DllMain and then runs the library's
// static destructors; at the process's end the system has already ended
// every other thread, wherever it was, so a destructor that frees memory or
// destroys a mutex or a condition variable may wait for a lock that an ended
// thread held: winpthreads spins on its lock of the lazily made condition
// variables for ever, and the process never ends. There the library deletes
// its temporary files and returns; the system takes back everything else.
#include <windows.h>

#include "platform/library_entry.h"
#include "platform/win32/loader_lock.h"

// The C runtime's entry point of a DLL (it calls DllMain).
extern "C" BOOL WINAPI DllMainCRTStartup(HANDLE instance, DWORD reason, LPVOID reserved);

extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID reserved) {
  if (reason == DLL_PROCESS_DETACH && reserved == nullptr) {
    qpz::plat::SetLoaderLockHeld(true);
    qpz::plat::LibraryUnloading();
  }
  return TRUE;
}

// The image's entry point (win32_library.cmake names it to the linker).
extern "C" BOOL WINAPI QpzLibraryEntry(HANDLE instance, DWORD reason, LPVOID reserved) {
  if (reason == DLL_PROCESS_DETACH && reserved != nullptr) {
    qpz::plat::ProcessEnding();
    return TRUE;
  }
  return DllMainCRTStartup(instance, reason, reserved);
}
