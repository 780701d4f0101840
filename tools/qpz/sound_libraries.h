// libsndfile and libsoxr, loaded when a command first needs them rather than
// when qpz starts: a render to a 16-bit 44.1 kHz WAV, the common case, never
// pays for them (nor for the codec libraries libsndfile pulls in). The build
// still needs their headers, which give every function its type.
#pragma once
#include <string>

#ifdef QPZ_HAVE_SNDFILE
#include <sndfile.h>
#endif
#ifdef QPZ_HAVE_SOXR
#include <soxr.h>
#endif

namespace qpz::tool {

#ifdef QPZ_HAVE_SNDFILE
// The functions of libsndfile qpz calls, each named as in the library
// without its "sf_" prefix.
struct SndfileCalls {
  decltype(&::sf_open) open;
  decltype(&::sf_close) close;
  decltype(&::sf_strerror) strerror;
  decltype(&::sf_error) error;
  decltype(&::sf_command) command;
  decltype(&::sf_readf_float) readf_float;
  decltype(&::sf_writef_float) writef_float;
};
// libsndfile, loaded at the first call. Throws std::runtime_error naming the
// library (and what the system said) when it cannot be loaded.
const SndfileCalls& Sndfile();
#endif

#ifdef QPZ_HAVE_SOXR
// The functions of libsoxr qpz calls, without their "soxr_" prefix.
struct SoxrCalls {
  decltype(&::soxr_io_spec) io_spec;
  decltype(&::soxr_quality_spec) quality_spec;
  decltype(&::soxr_create) create;
  decltype(&::soxr_process) process;
  decltype(&::soxr_delete) destroy;
  decltype(&::soxr_oneshot) oneshot;
};
// libsoxr, loaded at the first call; throws as Sndfile() does.
const SoxrCalls& Soxr();
#endif

// Test seam: the file names the next loads of libsndfile and libsoxr use (an
// empty name: the one the build found); forgets what was loaded before.
void UseSoundLibraryNames(const std::string& sndfile, const std::string& soxr);

}  // namespace qpz::tool
