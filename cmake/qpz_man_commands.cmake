# Writes the help2man include file that gives the manual page of qpz one
# section with every command's own --help, so that `man qpz` shows the
# options of each command and not only the list of commands.
#   cmake -DQPZ=PATH -DOUT=FILE -P qpz_man_commands.cmake
# The standard output of qpz with these arguments, into `var`.
function(qpz_says var)
  execute_process(COMMAND ${QPZ} ${ARGN} OUTPUT_VARIABLE out RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "qpz ${ARGN} failed (${rc})")
  endif()
  set(${var} "${out}" PARENT_SCOPE)
endfunction()

qpz_says(overview --help)
# The commands are the indented first words of the overview's list.
string(REGEX MATCHALL "\n  [a-z]+ " names "${overview}")
set(text "[COMMANDS]\n")
foreach(name IN LISTS names)
  string(STRIP "${name}" name)
  qpz_says(usage ${name} --help)
  # As it stands, in roff: backslashes escaped, every line opened with \&
  # so that no line reads as a request or as a directive of help2man.
  string(REPLACE "\\" "\\e" usage "${usage}")
  string(REGEX REPLACE "\n$" "" usage "${usage}")
  string(REPLACE "\n" "\n\\&" usage "${usage}")
  string(APPEND text ".SS ${name}\n.nf\n\\&${usage}\n.fi\n")
endforeach()
file(WRITE ${OUT} "${text}")
