// The library's answers when the system takes it out of the process. The
// engine defines them; the system's entry point of the library calls them
// (platform/win32/dll_entry.cpp). A POSIX build has no such entry: there
// the library's static tear-down runs AEnd at either event.
#pragma once

namespace qpz::plat {

// The library is unloaded while the process goes on (FreeLibrary). The
// system's loader holds its lock: a thread the library started cannot end
// by itself now.
void LibraryUnloading();
// The process ends: its other threads are gone and other libraries may be
// detached already.
void ProcessEnding();

}  // namespace qpz::plat
