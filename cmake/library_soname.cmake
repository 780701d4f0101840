# qpz_library_soname(FILES LIB FALLBACK OUT): the name (SONAME) the shared
# library libLIB.so among FILES (full paths, as find modules and pkg-config
# give them) is loaded by, read with objdump; FALLBACK when it cannot be
# read. For the libraries that are loaded when first needed rather than
# linked.
function(qpz_library_soname files lib fallback out)
  set(name "${fallback}")
  foreach(file IN LISTS files)
    if(file MATCHES "/lib${lib}\\.so$" AND CMAKE_OBJDUMP)
      execute_process(COMMAND ${CMAKE_OBJDUMP} -p ${file} OUTPUT_VARIABLE dump ERROR_QUIET)
      if(dump MATCHES "SONAME +([^ \n]+)")
        set(name "${CMAKE_MATCH_1}")
      endif()
    endif()
  endforeach()
  set(${out} "${name}" PARENT_SCOPE)
endfunction()
