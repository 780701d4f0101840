// Skips a test in a build whose platform lacks what it needs, with the reason
// on the test's output (ctest counts such tests as skipped). The Windows
// build of the tests (run under Wine) has no POSIX settings of the platform
// layer, no /proc, no POSIX tools, and may have no software sound device.
#pragma once
#include <gtest/gtest.h>

// A seam of the POSIX platform layer or of a POSIX system (the QPZ_* settings,
// TMPDIR rules, /proc, POSIX tools through the shell, signals, file modes).
#ifdef _WIN32
#define QPZ_NEEDS_POSIX(what) GTEST_SKIP() << "POSIX only: " << (what)
#else
#define QPZ_NEEDS_POSIX(what) static_cast<void>(0)
#endif

// The software sound device of platform/soft_sound/ with its test seams (the
// hand-driven sound clock, the chosen sinks, inputs, output capabilities and
// mixer); a build over the system's own sound services leaves it out.
#if !defined(_WIN32) && !defined(QPZ_HAVE_SOFT_SOUND)
#error "the POSIX build always has the software sound device: tests/CMakeLists.txt defines QPZ_HAVE_SOFT_SOUND"
#endif
#ifdef QPZ_HAVE_SOFT_SOUND
#define QPZ_NEEDS_SOFT_SOUND() static_cast<void>(0)
#else
#define QPZ_NEEDS_SOFT_SOUND() GTEST_SKIP() << "POSIX only: the software sound device and its hand-driven clock"
#endif
