# The 32-bit Windows library qpz32d5.dll: __stdcall exports under the
# undecorated names of the module definition (--kill-at), and an import
# library whose symbols keep the decorations (_AInit@4) that __stdcall
# callers link against. The import library that ld writes itself names the
# undecorated symbols, which no __stdcall caller can link, so it stays in
# this folder and dlltool makes the one in lib/ from a module definition
# with the decorated names, read from the compiled exports.
set(QPZ_DEF ${CMAKE_CURRENT_SOURCE_DIR}/api/qpz32d5.def)
add_library(qpz32d5 SHARED $<TARGET_OBJECTS:qpz_api> ${QPZ_DEF} ${CMAKE_CURRENT_SOURCE_DIR}/platform/win32/dll_entry.cpp)
target_link_libraries(qpz32d5 PRIVATE qpz_core)
target_link_options(qpz32d5 PRIVATE -Wl,--kill-at -Wl,--enable-stdcall-fixup -Wl,--no-undefined)
# The library's own entry point runs before the C runtime's
# (platform/win32/dll_entry.cpp): at the process's end it keeps the runtime's
# static tear-down from running.
target_link_options(qpz32d5 PRIVATE -Wl,--entry=_QpzLibraryEntry@12)
set_target_properties(qpz32d5 PROPERTIES PREFIX "" OUTPUT_NAME qpz32d5
  ARCHIVE_OUTPUT_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}/ld-import IMPORT_PREFIX "lib")
target_include_directories(qpz32d5 PUBLIC ${PROJECT_SOURCE_DIR}/include)

set(QPZ_DECORATED_DEF ${CMAKE_CURRENT_BINARY_DIR}/qpz32d5-decorated.def)
set(QPZ_IMPORT_LIBRARY ${CMAKE_ARCHIVE_OUTPUT_DIRECTORY}/libqpz32d5.dll.a)
add_custom_command(TARGET qpz32d5 POST_BUILD
  COMMAND ${CMAKE_COMMAND} -DNM=${CMAKE_NM} -DDEF=${QPZ_DEF} -DOUT=${QPZ_DECORATED_DEF}
          "-DOBJECTS=$<JOIN:$<TARGET_OBJECTS:qpz_api>,|>"
          -P ${PROJECT_SOURCE_DIR}/cmake/decorated_def.cmake
  COMMAND ${CMAKE_DLLTOOL} -k -d ${QPZ_DECORATED_DEF} -D $<TARGET_FILE_NAME:qpz32d5> -l ${QPZ_IMPORT_LIBRARY}
  BYPRODUCTS ${QPZ_DECORATED_DEF} ${QPZ_IMPORT_LIBRARY}
  COMMENT "Making the import library lib/libqpz32d5.dll.a with the decorated names"
  VERBATIM)
