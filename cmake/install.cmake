# What `cmake --install BUILD --prefix P` puts into P for hosts on Linux: the
# public header, the shared library with its versioned names, a pkg-config
# file and a CMake package (find_package(qpz32d5) gives qpz32d5::qpz32d5),
# the tool qpz (which carries the engine) and its manual page. Included from the top-level list after
# the targets exist.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

set(QPZ_CMAKE_PACKAGE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/qpz32d5)

install(TARGETS qpz32d5 EXPORT qpz32d5Targets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
  INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(FILES ${PROJECT_SOURCE_DIR}/include/qpz32d5.h DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
# qpz carries the engine: it needs no library of the tree.
install(TARGETS qpz RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

install(EXPORT qpz32d5Targets NAMESPACE qpz32d5:: DESTINATION ${QPZ_CMAKE_PACKAGE_DIR})
configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/qpz32d5Config.cmake.in
  ${PROJECT_BINARY_DIR}/qpz32d5Config.cmake INSTALL_DESTINATION ${QPZ_CMAKE_PACKAGE_DIR})
# Until version 1 every minor version may change the interface.
write_basic_package_version_file(${PROJECT_BINARY_DIR}/qpz32d5ConfigVersion.cmake
  COMPATIBILITY SameMinorVersion)
install(FILES ${PROJECT_BINARY_DIR}/qpz32d5Config.cmake ${PROJECT_BINARY_DIR}/qpz32d5ConfigVersion.cmake
  DESTINATION ${QPZ_CMAKE_PACKAGE_DIR})

# The pkg-config file finds the prefix from its own place, so the installed
# tree can be moved.
file(RELATIVE_PATH QPZ_PC_PREFIX_FROM_PCDIR /p/${CMAKE_INSTALL_LIBDIR}/pkgconfig /p)
configure_file(${CMAKE_CURRENT_LIST_DIR}/qpz32d5.pc.in ${PROJECT_BINARY_DIR}/qpz32d5.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/qpz32d5.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)

# The manual page of qpz, made by help2man from its --help and --version,
# with a section of every command's own --help.
find_program(QPZ_HELP2MAN help2man)
if(QPZ_HELP2MAN AND NOT CMAKE_CROSSCOMPILING)
  set(QPZ_MAN_PAGE ${PROJECT_BINARY_DIR}/man/qpz.1)
  set(QPZ_MAN_COMMANDS ${PROJECT_BINARY_DIR}/man/commands.h2m)
  add_custom_command(OUTPUT ${QPZ_MAN_PAGE}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${PROJECT_BINARY_DIR}/man
    COMMAND ${CMAKE_COMMAND} -DQPZ=$<TARGET_FILE:qpz> -DOUT=${QPZ_MAN_COMMANDS}
            -P ${CMAKE_CURRENT_LIST_DIR}/qpz_man_commands.cmake
    COMMAND ${QPZ_HELP2MAN} --no-info --no-discard-stderr --include ${QPZ_MAN_COMMANDS}
            --name "command-line host of the qpz32d5 audio engine" --output ${QPZ_MAN_PAGE} $<TARGET_FILE:qpz>
    DEPENDS qpz ${CMAKE_CURRENT_LIST_DIR}/qpz_man_commands.cmake
    COMMENT "Making the manual page of qpz")
  add_custom_target(qpz_man_page ALL DEPENDS ${QPZ_MAN_PAGE})
  install(FILES ${QPZ_MAN_PAGE} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
else()
  message(STATUS "help2man not found: no manual page for qpz (scripts/setup installs it)")
endif()
