# Lua 5.4 for the mod and the replacement host.
# Linux: Debian's shared library. Windows: Debian's source package of the same Lua, built into
# the replacement host library, which exports it to the tests and the runner. The shipped mod
# library links none: it reaches the host's Lua through the host operation table.
if(WIN32)
  set(LUMORA_LUA_SOURCE_DIR "${CMAKE_SOURCE_DIR}/.deps/lua5.4/src" CACHE PATH "Lua 5.4 sources (scripts/setup.sh fetches them)")
  if(NOT EXISTS "${LUMORA_LUA_SOURCE_DIR}/lapi.c")
    message(FATAL_ERROR "Lua sources not found in ${LUMORA_LUA_SOURCE_DIR}: run scripts/setup.sh")
  endif()
  file(GLOB lua_sources "${LUMORA_LUA_SOURCE_DIR}/*.c")
  list(FILTER lua_sources EXCLUDE REGEX "/(lua|luac|onelua)\\.c$")
  add_library(lumora_lua_core OBJECT ${lua_sources})
  # The sources define LUA_CORE / LUA_LIB themselves, which with LUA_BUILD_AS_DLL exports the
  # API from the library they are built into; everyone else imports it.
  target_compile_definitions(lumora_lua_core PRIVATE LUA_BUILD_AS_DLL)
  target_compile_options(lumora_lua_core PRIVATE -w)
  # The headers alone: the shipped library defines the lua_* functions it uses itself (forwarding
  # them to the host's Lua), so they are not declared as imports.
  add_library(lumora_lua_headers INTERFACE)
  target_include_directories(lumora_lua_headers INTERFACE ${LUMORA_LUA_SOURCE_DIR})
  # Everything else links the host library's Lua.
  add_library(lumora_lua INTERFACE)
  target_link_libraries(lumora_lua INTERFACE lumora_lua_headers lumora_host)
else()
  find_package(PkgConfig REQUIRED)
  pkg_check_modules(LUA REQUIRED IMPORTED_TARGET lua5.4)
  add_library(lumora_lua_headers INTERFACE)
  target_include_directories(lumora_lua_headers INTERFACE ${LUA_INCLUDE_DIRS})
  add_library(lumora_lua INTERFACE)
  target_link_libraries(lumora_lua INTERFACE PkgConfig::LUA)
endif()
