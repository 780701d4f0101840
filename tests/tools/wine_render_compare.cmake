# Renders one song with the Linux qpz and with the Windows qpz.exe (under the
# emulator, Wine) and fails unless the two WAV files are the same, byte for
# byte. Each render runs in its own folder, which is also its temporary
# folder.
#   cmake -DNATIVE_QPZ=PATH -DWINDOWS_QPZ=PATH -DEMULATOR=wine -DSONG=FILE -DWORK=DIR -P wine_render_compare.cmake
foreach(var NATIVE_QPZ WINDOWS_QPZ EMULATOR SONG WORK)
  if(NOT ${var})
    message(FATAL_ERROR "${var} is not set")
  endif()
endforeach()
if(NOT EXISTS "${NATIVE_QPZ}")
  message(FATAL_ERROR "no Linux qpz at ${NATIVE_QPZ}: build the native tree first")
endif()

file(REMOVE_RECURSE "${WORK}")
file(MAKE_DIRECTORY "${WORK}/linux" "${WORK}/windows")

execute_process(COMMAND ${CMAKE_COMMAND} -E env TMPDIR=${WORK}/linux/ QPZ_AUDIO=null
                        ${NATIVE_QPZ} render ${SONG} -o ${WORK}/linux/out.wav -q
                WORKING_DIRECTORY "${WORK}/linux" RESULT_VARIABLE rc ERROR_VARIABLE err)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "Linux qpz render ${SONG}: status ${rc}\n${err}")
endif()

# Wine maps the build machine's root to drive Z:. It takes TMP and TEMP from
# its registry, not from the environment it starts in: cmd sets them for
# qpz.exe, whose temporary files then stay apart from other processes'.
string(REPLACE "/" "\\" winTemp "Z:${WORK}/windows")
execute_process(COMMAND ${EMULATOR} cmd /c "set TMP=${winTemp}&& set TEMP=${winTemp}&& Z:${WINDOWS_QPZ} render Z:${SONG} -o Z:${WORK}/windows/out.wav -q"
                WORKING_DIRECTORY "${WORK}/windows" RESULT_VARIABLE rc ERROR_VARIABLE err)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "Windows qpz.exe render ${SONG}: status ${rc}\n${err}")
endif()

file(SIZE "${WORK}/linux/out.wav" linuxBytes)
file(SIZE "${WORK}/windows/out.wav" windowsBytes)
execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files "${WORK}/linux/out.wav" "${WORK}/windows/out.wav"
                RESULT_VARIABLE differ)
if(NOT differ EQUAL 0)
  execute_process(COMMAND cmp "${WORK}/linux/out.wav" "${WORK}/windows/out.wav" OUTPUT_VARIABLE where ERROR_VARIABLE where)
  message(FATAL_ERROR "the renders differ (Linux ${linuxBytes} bytes, Windows ${windowsBytes} bytes): ${where}")
endif()
if(linuxBytes LESS_EQUAL 44)
  message(FATAL_ERROR "both renders hold no sound (${linuxBytes} bytes)")
endif()
message(STATUS "${SONG}: both renders are the same ${linuxBytes} bytes")
file(REMOVE_RECURSE "${WORK}")
