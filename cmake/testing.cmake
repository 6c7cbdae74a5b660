# lumora_add_gtest(target): registers a GoogleTest executable with CTest. Natively each test
# case becomes a CTest test; in a cross build (run under an emulator such as Wine, where
# every process start is slow) the executable runs as one test.
function(lumora_add_gtest target)
  if(CMAKE_CROSSCOMPILING)
    lumora_add_wine_test(NAME ${target} COMMAND ${target})
  else()
    include(GoogleTest)
    gtest_discover_tests(${target} DISCOVERY_MODE PRE_TEST)
  endif()
endfunction()
