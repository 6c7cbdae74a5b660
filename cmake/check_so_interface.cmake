# Checks the interface of a built shared library (ELF) with nm and objdump:
#   cmake -DLIBRARY=<file> -DEXPECTED_EXPORTS=<file, one name a line> [-DFORBIDDEN_NEEDED=<regex>]
#         -P check_so_interface.cmake
# The library must define exactly the expected functions in its dynamic symbol table, and need no
# library whose name matches FORBIDDEN_NEEDED. (Windows DLLs are checked by check_dll_interface.cmake.)
foreach(required LIBRARY EXPECTED_EXPORTS)
  if(NOT DEFINED ${required})
    message(FATAL_ERROR "check_so_interface: ${required} is not set")
  endif()
endforeach()

# Runs the command given after `rest` on LIBRARY and sets `out` to the list of what follows
# `prefix` (a regex) in each stretch of its output that matches `prefix` then `rest`.
function(lines_after out prefix rest)
  execute_process(COMMAND ${ARGN} ${LIBRARY} OUTPUT_VARIABLE text RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "${ARGV3} failed on ${LIBRARY}")
  endif()
  string(REGEX MATCHALL "${prefix}${rest}" lines "${text}")
  set(found "")
  foreach(line IN LISTS lines)
    string(REGEX REPLACE "^${prefix}" "" item "${line}")
    list(APPEND found "${item}")
  endforeach()
  set(${out} "${found}" PARENT_SCOPE)
endfunction()

lines_after(names "[0-9a-f]+ [TtWwi] " "[^\n]+" nm -D --defined-only)
list(SORT names)
file(STRINGS "${EXPECTED_EXPORTS}" expected)
list(SORT expected)
if(NOT names STREQUAL expected)
  message(FATAL_ERROR "${LIBRARY}: exported functions ${names}; expected ${expected}")
endif()

lines_after(needed " *NEEDED +" "[^\n]+" objdump -p)
foreach(name IN LISTS needed)
  if(DEFINED FORBIDDEN_NEEDED AND name MATCHES "${FORBIDDEN_NEEDED}")
    message(FATAL_ERROR "${LIBRARY} needs ${name}")
  endif()
endforeach()
message(STATUS "exported functions: ${names}; needed: ${needed}")
