# Running Windows programs of a cross build under Wine, headless.
#
# Defines, for the current build folder:
#   LUMORA_WINE_PREFIX   the Wine prefix, <build>/wine-prefix, created by the test fixture
#                        lumora_wine_prefix (scripts/wine-prefix.sh)
#   LUMORA_WINE_RUN      <build>/wine-run.sh, which runs a Windows program in that prefix
#                        (creating the prefix first if no fixture did); the toolchain file makes
#                        it CMAKE_CROSSCOMPILING_EMULATOR, so add_test() of an executable target
#                        runs it under Wine
#   lumora_add_wine_test(NAME <name> COMMAND <target> [args...] [WORKING_DIRECTORY <dir>])
#                        a test run under Wine that waits for the prefix fixture
#
# Wine's exit codes: 0-255 are the program's own; a crash gives 5 and an abort 3.
#
# All programs of one prefix share one Wine desktop (the null graphics driver keeps a
# foreground window and delivers SendInput): a test that needs the foreground window should
# take RESOURCE_LOCK lumora_wine_foreground.

include_guard(GLOBAL)

set(LUMORA_WINE_PREFIX "${CMAKE_BINARY_DIR}/wine-prefix")
set(LUMORA_WINE_RUN "${CMAKE_BINARY_DIR}/wine-run.sh")
set(LUMORA_WINE_PREFIX_SCRIPT "${CMAKE_CURRENT_LIST_DIR}/../scripts/wine-prefix.sh")
cmake_path(NORMAL_PATH LUMORA_WINE_PREFIX_SCRIPT)
set(LUMORA_WINE_SERVER_SCRIPT "${CMAKE_CURRENT_LIST_DIR}/../scripts/wine-server.sh")
cmake_path(NORMAL_PATH LUMORA_WINE_SERVER_SCRIPT)

file(WRITE "${LUMORA_WINE_RUN}" "#!/bin/sh
# Runs a Windows program under Wine in this build's prefix, headless and quiet. The prefix is
# normally created by the lumora_wine_prefix test fixture; a program started without it
# creates it first (serialised by a lock, so parallel starts create it once).
export WINEPREFIX='${LUMORA_WINE_PREFIX}'
export WINEDEBUG=-all
export WINEDLLOVERRIDES='mscoree,mshtml=;winemenubuilder.exe=d'
command -v wine >/dev/null 2>&1 || { echo 'wine-run: wine is not installed' >&2; exit 127; }
if [ ! -f \"\$WINEPREFIX/.lumora-prefix-ready\" ]; then
  flock \"\$WINEPREFIX.lock\" sh '${LUMORA_WINE_PREFIX_SCRIPT}' \"\$WINEPREFIX\" >&2 ||
    { echo \"wine-run: could not create the Wine prefix \$WINEPREFIX\" >&2; exit 125; }
fi
exec wine \"\$@\"
")
file(CHMOD "${LUMORA_WINE_RUN}" PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
     WORLD_READ WORLD_EXECUTE)

# The fixture that creates the prefix and starts one persistent wineserver before the first Wine
# test, and stops that server after the last (once per build folder).
function(lumora_add_wine_prefix_fixture)
  get_property(added GLOBAL PROPERTY LUMORA_WINE_PREFIX_FIXTURE_ADDED)
  if(added)
    return()
  endif()
  set_property(GLOBAL PROPERTY LUMORA_WINE_PREFIX_FIXTURE_ADDED TRUE)
  add_test(NAME lumora_wine_prefix
           COMMAND flock "${LUMORA_WINE_PREFIX}.lock" sh "${LUMORA_WINE_PREFIX_SCRIPT}" "${LUMORA_WINE_PREFIX}")
  set_tests_properties(lumora_wine_prefix PROPERTIES FIXTURES_SETUP lumora_wine_prefix TIMEOUT 300)
  add_test(NAME lumora_wine_server_start COMMAND sh "${LUMORA_WINE_SERVER_SCRIPT}" start "${LUMORA_WINE_PREFIX}")
  set_tests_properties(lumora_wine_server_start PROPERTIES FIXTURES_SETUP lumora_wine_prefix
                       DEPENDS lumora_wine_prefix TIMEOUT 60)
  add_test(NAME lumora_wine_server_stop COMMAND sh "${LUMORA_WINE_SERVER_SCRIPT}" stop "${LUMORA_WINE_PREFIX}")
  set_tests_properties(lumora_wine_server_stop PROPERTIES FIXTURES_CLEANUP lumora_wine_prefix TIMEOUT 60)
endfunction()

function(lumora_add_wine_test)
  cmake_parse_arguments(PARSE_ARGV 0 arg "" "NAME;WORKING_DIRECTORY" "COMMAND")
  if(NOT arg_NAME OR NOT arg_COMMAND)
    message(FATAL_ERROR "lumora_add_wine_test needs NAME and COMMAND")
  endif()
  list(POP_FRONT arg_COMMAND program)
  if(NOT TARGET ${program})
    message(FATAL_ERROR "lumora_add_wine_test: ${program} is not an executable target")
  endif()
  lumora_add_wine_prefix_fixture()
  if(arg_WORKING_DIRECTORY)
    set(working_directory WORKING_DIRECTORY "${arg_WORKING_DIRECTORY}")
  endif()
  # Run through the wrapper explicitly, so the test does not depend on the target's
  # CROSSCOMPILING_EMULATOR property.
  add_test(NAME ${arg_NAME} COMMAND "${LUMORA_WINE_RUN}" "$<TARGET_FILE:${program}>" ${arg_COMMAND}
           ${working_directory})
  # A hung Windows program fails fast instead of waiting for CTest's default 1500 s.
  set_tests_properties(${arg_NAME} PROPERTIES FIXTURES_REQUIRED lumora_wine_prefix TIMEOUT 120)
endfunction()
