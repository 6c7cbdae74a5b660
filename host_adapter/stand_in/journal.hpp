#pragma once
// The channel between the stand-in host and the stand-in adapter, which exports nothing but the
// host's two entry points. The host owns a `Journal`; after `start_mod` it writes the journal's
// address into the mod object at the place `ModView` gives, then makes its calls. The adapter's
// overrides and its destructor each append one `Call` with the arguments exactly as they arrived,
// and judge nothing: the host compares the journal with what it passed.
//
// Compiled by two compilers (clang with the Microsoft ABI for the adapter, mingw-w64 g++ for the
// host), so it holds only fixed-size plain types and includes nothing.

namespace stand_in {

enum class Event : unsigned { update = 1, lua_start = 2, lua_stop = 3, destroyed = 4 };

inline constexpr unsigned name_capacity = 40;
inline constexpr unsigned call_capacity = 8;

// One override that ran. `name_size`, `name` and `states` are filled for the Lua hooks only:
// the mod name's length in code units and its first `name_capacity` units, and the addresses of
// the states received (lua, main_lua, async_lua, hook_lua).
struct Call {
    Event event;
    unsigned name_size;
    char16_t name[name_capacity];
    const void* states[4];
};

struct Journal {
    unsigned count;  // calls made, those beyond `call_capacity` included (they are not kept)
    Call calls[call_capacity];
};

// The stand-in mod object as the host sees it: the table pointer the Microsoft ABI puts first,
// then the adapter's first data member, the journal the host lends (null until it does).
struct ModView {
    void* const* vtable;
    Journal* journal;
};

}  // namespace stand_in
