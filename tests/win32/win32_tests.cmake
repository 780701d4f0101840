# The tests of the Windows build that are not GoogleTest cases: the DLL's
# tables read with objdump, and two small hosts of the DLL (run under the
# cross-compiling emulator, Wine).
set(QPZ_WIN32_TESTS_DIR ${CMAKE_CURRENT_LIST_DIR})

find_program(QPZ_OBJDUMP NAMES ${CMAKE_OBJDUMP} i686-w64-mingw32-objdump objdump REQUIRED)
add_test(NAME Win32.DllExportsTheModuleDefinitionAndImportsSystemDllsOnly
  COMMAND ${CMAKE_COMMAND} -DOBJDUMP=${QPZ_OBJDUMP} -DMODULE=$<TARGET_FILE:qpz32d5>
          -DDEF=${PROJECT_SOURCE_DIR}/src/api/qpz32d5.def -P ${QPZ_WIN32_TESTS_DIR}/export_table_check.cmake)
add_test(NAME Win32.QpzExeImportsSystemDllsOnly
  COMMAND ${CMAKE_COMMAND} -DOBJDUMP=${QPZ_OBJDUMP} -DMODULE=$<TARGET_FILE:qpz>
          -P ${QPZ_WIN32_TESTS_DIR}/export_table_check.cmake)

# Every export through GetProcAddress with its __stdcall prototype, the stack
# pointer checked across each call; then the unload with the engine ready.
add_executable(qpz_export_host ${QPZ_WIN32_TESTS_DIR}/hosts/export_host.cpp)
target_include_directories(qpz_export_host PRIVATE ${PROJECT_SOURCE_DIR}/include)
add_dependencies(qpz_export_host qpz32d5)
add_test(NAME Win32.EveryExportKeepsTheStackPointer
  COMMAND qpz_export_host ${QPZ_HOST_PATH_ROOT}$<TARGET_FILE:qpz32d5> ${QPZ_HOST_PATH_ROOT}${PROJECT_SOURCE_DIR}/src/api/qpz32d5.def)
set_tests_properties(Win32.EveryExportKeepsTheStackPointer PROPERTIES TIMEOUT 120 ENVIRONMENT "QPZ_AUDIO=null")

# Linked against the import library lib/libqpz32d5.dll.a.
add_executable(qpz_import_host ${QPZ_WIN32_TESTS_DIR}/hosts/import_host.cpp)
target_include_directories(qpz_import_host PRIVATE ${PROJECT_SOURCE_DIR}/include)
target_link_libraries(qpz_import_host PRIVATE ${CMAKE_ARCHIVE_OUTPUT_DIRECTORY}/libqpz32d5.dll.a)
add_dependencies(qpz_import_host qpz32d5)
add_test(NAME Win32.TheImportLibraryLinksStdcallCallers COMMAND qpz_import_host)
