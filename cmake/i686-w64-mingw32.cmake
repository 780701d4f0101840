# Cross build of the 32-bit Windows library with Debian's mingw-w64 (package
# g++-mingw-w64-i686): cmake -B build-win32 -DCMAKE_TOOLCHAIN_FILE=cmake/i686-w64-mingw32.cmake
#
# The posix thread model: the win32 model has no std::mutex or
# std::condition_variable. SSE2 maths: with x87 the fast forms of the
# floating-point loops no longer round like their plain forms.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR i686)

set(QPZ_MINGW_PREFIX i686-w64-mingw32)
set(CMAKE_C_COMPILER ${QPZ_MINGW_PREFIX}-gcc-posix)
set(CMAKE_CXX_COMPILER ${QPZ_MINGW_PREFIX}-g++-posix)
set(CMAKE_RC_COMPILER ${QPZ_MINGW_PREFIX}-windres)
set(CMAKE_DLLTOOL ${QPZ_MINGW_PREFIX}-dlltool)
set(CMAKE_OBJDUMP ${QPZ_MINGW_PREFIX}-objdump)

set(CMAKE_C_FLAGS_INIT "-msse2 -mfpmath=sse -D_USE_MATH_DEFINES")
set(CMAKE_CXX_FLAGS_INIT "-msse2 -mfpmath=sse -D_USE_MATH_DEFINES")
# The runtime (libgcc, libstdc++, winpthread) goes into every module, so the
# DLL and the programs need only the system's own DLLs.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "-static")
# Programs built here (tests, tools) run under Wine.
set(CMAKE_CROSSCOMPILING_EMULATOR wine)

# Only the cross environment: nothing of the build machine's headers,
# libraries or pkg-config files.
set(CMAKE_FIND_ROOT_PATH /usr/${QPZ_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
set(ENV{PKG_CONFIG_LIBDIR} /usr/${QPZ_MINGW_PREFIX}/lib/pkgconfig)
set(ENV{PKG_CONFIG_PATH} "")
set(ENV{PKG_CONFIG_SYSROOT_DIR} "")
