# Checks the export and import lists of a built DLL with objdump -p:
#   cmake -DOBJDUMP=<objdump> -DDLL=<dll> -DEXPECTED_EXPORTS=<file, one name a line>
#         -DALLOWED_IMPORTS=<dll;dll;...> -P check_dll_interface.cmake
# The DLL must export exactly the expected names and import only DLLs in ALLOWED_IMPORTS
# (compared without regard to case).

cmake_minimum_required(VERSION 3.25)

foreach(required OBJDUMP DLL EXPECTED_EXPORTS ALLOWED_IMPORTS)
  if(NOT DEFINED ${required})
    message(FATAL_ERROR "check_dll_interface: ${required} is not set")
  endif()
endforeach()

execute_process(COMMAND "${OBJDUMP}" -p "${DLL}" OUTPUT_VARIABLE dump RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "check_dll_interface: ${OBJDUMP} -p ${DLL} failed (${result})")
endif()
string(REPLACE "\n" ";" lines "${dump}")

# Exports: the rows of the "[Ordinal/Name Pointer] Table", "\t[   n] name".
set(exports "")
set(in_names FALSE)
foreach(line IN LISTS lines)
  if(line MATCHES "^\\[Ordinal/Name Pointer\\] Table")
    set(in_names TRUE)
  elseif(in_names AND line MATCHES "^\t\\[ *[0-9]+\\] (.+)$")
    list(APPEND exports "${CMAKE_MATCH_1}")
  elseif(in_names)
    set(in_names FALSE)
  endif()
endforeach()

# Imports: "\tDLL Name: name".
set(imports "")
foreach(line IN LISTS lines)
  if(line MATCHES "^\tDLL Name: (.+)$")
    string(TOLOWER "${CMAKE_MATCH_1}" name)
    list(APPEND imports "${name}")
  endif()
endforeach()

file(STRINGS "${EXPECTED_EXPORTS}" expected)
list(SORT expected)
list(SORT exports)
list(LENGTH exports export_count)
list(LENGTH expected expected_count)

set(problems "")
foreach(name IN LISTS expected)
  if(NOT name IN_LIST exports)
    string(APPEND problems "  missing export: ${name}\n")
  endif()
endforeach()
foreach(name IN LISTS exports)
  if(NOT name IN_LIST expected)
    string(APPEND problems "  unexpected export: ${name}\n")
  endif()
endforeach()

string(TOLOWER "${ALLOWED_IMPORTS}" allowed)
if(NOT imports)
  string(APPEND problems "  no import table found\n")
endif()
foreach(name IN LISTS imports)
  if(NOT name IN_LIST allowed)
    string(APPEND problems "  import of a DLL that is not allowed: ${name}\n")
  endif()
endforeach()

if(problems)
  message(FATAL_ERROR "check_dll_interface: ${DLL}\n${problems}"
                      "exports (${export_count}): ${exports}\nimports: ${imports}")
endif()
message(STATUS "check_dll_interface: ${export_count} exports as expected; imports: ${imports}")
