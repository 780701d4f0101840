# Fails when a file under src/ outside platform/posix/ and platform/win32/
# includes an operating-system header: every other layer reaches the system
# through the service headers of src/platform/.
#   cmake -DSOURCE_DIR=<src> -P no_os_headers.cmake
get_filename_component(SOURCE_DIR "${SOURCE_DIR}" ABSOLUTE)
if(NOT IS_DIRECTORY "${SOURCE_DIR}")
  message(FATAL_ERROR "SOURCE_DIR '${SOURCE_DIR}' is not a folder")
endif()

# POSIX, Linux and Windows headers, and the sound and system libraries
# behind them. The C++ standard headers (<thread>, <csignal>, ...) are
# portable and allowed.
set(os_header "(unistd|fcntl|dlfcn|signal|setjmp|pthread|sched|semaphore|dirent|poll|termios|spawn|pwd|grp|netdb|syslog|libgen|glob|fnmatch|wordexp|ucontext|utime|aio|mqueue|strings|iconv|langinfo|link|elf|err|execinfo|malloc|alloca|features|endian|byteswap|mntent|ifaddrs|windows|winbase|windef|winnt|winuser|winreg|wingdi|mmsystem|mmreg|dsound|objbase|unknwn|process|io|direct|conio|shlobj|shellapi|lzexpand|tchar|intrin)\\.h|(sys|alsa|linux|asm|bits|netinet|arpa|net|mach|android|pulse|jack)/[^>\"]*")

file(GLOB_RECURSE files LIST_DIRECTORIES false RELATIVE "${SOURCE_DIR}" "${SOURCE_DIR}/*")
set(found "")
set(checked 0)
foreach(file IN LISTS files)
  if(file MATCHES "^platform/(posix|win32)/" OR NOT file MATCHES "\\.(c|cc|cpp|cxx|h|hh|hpp|inc|def)$")
    continue()
  endif()
  math(EXPR checked "${checked} + 1")
  file(STRINGS "${SOURCE_DIR}/${file}" lines REGEX "^[ \t]*#[ \t]*include[ \t]*[<\"]")
  foreach(line IN LISTS lines)
    if(line MATCHES "#[ \t]*include[ \t]*[<\"](${os_header})[>\"]")
      string(APPEND found "\n  ${file}: ${line}")
    endif()
  endforeach()
endforeach()

if(checked EQUAL 0)
  message(FATAL_ERROR "no source file found under ${SOURCE_DIR}")
endif()
if(found)
  message(FATAL_ERROR "OS headers outside src/platform/posix/ and src/platform/win32/:${found}")
endif()
message(STATUS "${checked} files under ${SOURCE_DIR} include no OS header")
