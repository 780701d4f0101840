# Installs the build into a fresh prefix and builds the host of host.c against
# that tree alone, once through pkg-config and once through find_package, and
# runs both. Fails on the first step that does not work.
# MAN_PAGE=1 when the build made the manual page (help2man was found).
#   cmake -DBUILD_DIR=DIR -DWORK_DIR=DIR -DC_COMPILER=CC -DSOURCE_DIR=DIR -DMAN_PAGE=0|1 -P install_check.cmake
foreach(var BUILD_DIR WORK_DIR C_COMPILER SOURCE_DIR)
  if(NOT ${var})
    message(FATAL_ERROR "${var} is not set")
  endif()
endforeach()

function(run what)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${what} failed (${rc}):\n${out}\n${err}")
  endif()
  set(run_output "${out}" PARENT_SCOPE)
endfunction()

file(REMOVE_RECURSE "${WORK_DIR}")
set(prefix "${WORK_DIR}/prefix")
run("cmake --install" ${CMAKE_COMMAND} --install "${BUILD_DIR}" --prefix "${prefix}")

# The installed tree: the header, the library with its versioned names, the
# pkg-config file, the CMake package, the tool and its manual page.
set(installed include/qpz32d5.h lib/libqpz32d5.so lib/libqpz32d5.so.0 lib/pkgconfig/qpz32d5.pc
    lib/cmake/qpz32d5/qpz32d5Config.cmake lib/cmake/qpz32d5/qpz32d5ConfigVersion.cmake bin/qpz)
if(MAN_PAGE)
  list(APPEND installed share/man/man1/qpz.1)
else()
  message(WARNING "help2man was not found at configure time: no manual page to check")
endif()
foreach(path IN LISTS installed)
  if(NOT EXISTS "${prefix}/${path}")
    message(FATAL_ERROR "the install has no ${path}")
  endif()
endforeach()
foreach(link lib/libqpz32d5.so lib/libqpz32d5.so.0)
  if(NOT IS_SYMLINK "${prefix}/${link}")
    message(FATAL_ERROR "${link} is not a link to the real file")
  endif()
endforeach()
file(REAL_PATH "${prefix}/lib/libqpz32d5.so" real)
if(real MATCHES "\\.so\\.?0?$")
  message(FATAL_ERROR "the library's links end at ${real}, not at a file with the full version")
endif()
# The library names its major version, so hosts linked against it load the .so.0.
run("objdump" objdump -p "${real}")
if(NOT run_output MATCHES "SONAME +libqpz32d5\\.so\\.0\n")
  message(FATAL_ERROR "the library's SONAME is not libqpz32d5.so.0:\n${run_output}")
endif()
# The tool carries the engine: it runs from the installed tree and loads
# nothing of the build (nor the library, whose copy could be another
# version).
run("the installed qpz" "${prefix}/bin/qpz" --version)
run("ldd of the installed qpz" ldd "${prefix}/bin/qpz")
if(run_output MATCHES "libqpz32d5" OR run_output MATCHES "${BUILD_DIR}/")
  message(FATAL_ERROR "the installed qpz loads a library of the tree or of the build:\n${run_output}")
endif()
if(MAN_PAGE)
  file(READ "${prefix}/share/man/man1/qpz.1" man)
  if(NOT man MATCHES "\\.TH QPZ" OR NOT man MATCHES "\n\\.SS render\n" OR NOT man MATCHES "--stems DIR")
    message(FATAL_ERROR "the manual page lacks its title, the commands or their options")
  endif()
endif()

# Through pkg-config; the folder is moved first, to show that the .pc file
# follows its own place.
set(moved "${WORK_DIR}/moved")
file(RENAME "${prefix}" "${moved}")
set(ENV{PKG_CONFIG_PATH} "${moved}/lib/pkgconfig")
run("pkg-config" pkg-config --cflags --libs qpz32d5)
separate_arguments(flags UNIX_COMMAND "${run_output}")
list(FILTER flags INCLUDE REGEX "^-I")
string(SUBSTRING "${flags}" 2 -1 include_dir)
file(REAL_PATH "${include_dir}" include_dir)
if(NOT include_dir STREQUAL "${moved}/include")
  message(FATAL_ERROR "pkg-config does not point into the moved tree: ${run_output}")
endif()
separate_arguments(flags UNIX_COMMAND "${run_output}")
file(MAKE_DIRECTORY "${WORK_DIR}/pc/")
run("compiling the host with pkg-config's flags" "${C_COMPILER}" -std=c11 -Wall -Wextra -Werror
    "${SOURCE_DIR}/host.c" ${flags} -lm "-Wl,-rpath,${moved}/lib" -o "${WORK_DIR}/pc/host")
run("the host built with pkg-config" "${WORK_DIR}/pc/host" "${WORK_DIR}/pc/")
message(STATUS "pkg-config: ${run_output}")

# Through find_package.
run("configuring the CMake host" ${CMAKE_COMMAND} -S "${SOURCE_DIR}/consumer" -B "${WORK_DIR}/cm"
    "-DCMAKE_PREFIX_PATH=${moved}" "-DCMAKE_C_COMPILER=${C_COMPILER}" -DCMAKE_C_FLAGS=-Werror)
run("building the CMake host" ${CMAKE_COMMAND} --build "${WORK_DIR}/cm")
run("the host built with find_package" "${WORK_DIR}/cm/host" "${WORK_DIR}/cm/")
message(STATUS "find_package: ${run_output}")
file(REMOVE_RECURSE "${WORK_DIR}")
