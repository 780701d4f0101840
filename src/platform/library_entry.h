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
// The process ends: the system has ended its other threads wherever they
// were (holding a lock, say), and other libraries may be detached already.
// Takes none of the library's locks and allocates nothing from the C
// runtime; no static destructor of the library runs after it.
void ProcessEnding();

}  // namespace qpz::plat
