# Fails when a source file under SOURCE_DIR, other than those whose path
# (relative to SOURCE_DIR) matches the regular expression EXEMPT, includes an
# operating-system header, or with CALLS=ON, calls the process and
# environment functions of the system. Under src/ only platform/posix/ and
# platform/win32/ reach the system; every other layer goes through the
# service headers of src/platform/. Under tests/ only support/tool_run.cpp
# (and its Windows form tool_run_win32.cpp)
# does, so that a Windows build of the tests has one file to port.
#   cmake -DSOURCE_DIR=DIR -DEXEMPT=REGEX [-DCALLS=ON] -P system_access_check.cmake
get_filename_component(SOURCE_DIR "${SOURCE_DIR}" ABSOLUTE)
if(NOT IS_DIRECTORY "${SOURCE_DIR}")
  message(FATAL_ERROR "SOURCE_DIR '${SOURCE_DIR}' is not a folder")
endif()
if(NOT EXEMPT)
  message(FATAL_ERROR "EXEMPT must name the files that may reach the system")
endif()

# POSIX, Linux and Windows headers, and the sound and system libraries
# behind them. The C++ standard headers (<thread>, <csignal>, ...) are
# portable and allowed.
set(os_header "(unistd|fcntl|dlfcn|signal|setjmp|pthread|sched|semaphore|dirent|poll|termios|spawn|pwd|grp|netdb|syslog|libgen|glob|fnmatch|wordexp|ucontext|utime|aio|mqueue|strings|iconv|langinfo|link|elf|err|execinfo|malloc|alloca|features|endian|byteswap|mntent|ifaddrs|windows|winbase|windef|winnt|winuser|winreg|wingdi|mmsystem|mmreg|dsound|objbase|unknwn|process|io|direct|conio|shlobj|shellapi|lzexpand|tchar|intrin)\\.h|(sys|alsa|linux|asm|bits|netinet|arpa|net|mach|android|pulse|jack)/[^>\"]*")

# Starting processes, the environment, process identity and raw descriptors.
set(os_call "(^|[^A-Za-z0-9_.>])((std)?::)?(popen|pclose|system|fork|vfork|execl|execlp|execle|execv|execvp|execve|posix_spawnp?|waitpid|setenv|unsetenv|putenv|getpid|getuid|geteuid|chmod|access|pread|pwrite|isatty)[ \t]*\\(")

file(GLOB_RECURSE files LIST_DIRECTORIES false RELATIVE "${SOURCE_DIR}" "${SOURCE_DIR}/*")
set(found "")
set(checked 0)
foreach(file IN LISTS files)
  if(file MATCHES "${EXEMPT}" OR NOT file MATCHES "\\.(c|cc|cpp|cxx|h|hh|hpp|inc)$")
    continue()
  endif()
  math(EXPR checked "${checked} + 1")
  file(STRINGS "${SOURCE_DIR}/${file}" lines)
  foreach(line IN LISTS lines)
    if(line MATCHES "^[ \t]*#[ \t]*include[ \t]*[<\"](${os_header})[>\"]")
      string(APPEND found "\n  ${file}: ${line}")
    elseif(CALLS AND NOT line MATCHES "^[ \t]*//" AND line MATCHES "${os_call}")
      string(APPEND found "\n  ${file}: ${line}")
    endif()
  endforeach()
endforeach()

if(checked EQUAL 0)
  message(FATAL_ERROR "no source file found under ${SOURCE_DIR}")
endif()
if(found)
  message(FATAL_ERROR "system access outside the files that may have it (${EXEMPT}):${found}")
endif()
message(STATUS "${checked} files under ${SOURCE_DIR} reach the system only through the exempt ones")
