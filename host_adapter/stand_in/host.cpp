// The stand-in host: plays the real host's part against the stand-in adapter, under Wine. It loads
// main.dll from its own folder, creates the mod with start_mod, lends it a journal (journal.hpp),
// calls the mod's table slots the way the host does, destroys the mod with uninstall_mod, and
// checks after every step that exactly the expected override ran, with the arguments passed.
// Exit status 0 when every step holds, 1 otherwise (each failure printed).
//
// Built by mingw-w64 g++, not by the compiler of the adapter, so the two agree only through the
// Microsoft x64 calling convention and the table layout.

#include <windows.h>

#include <cstdio>

#include "journal.hpp"

namespace {

// The host's Lua state wrappers are opaque to the adapter: distinct addresses are all it needs.
struct LuaState {
    char unused[16];
};

// The host's wide string view as it sits in memory: first code unit, then length.
struct StringView {
    const char16_t* data;
    unsigned long long size;
};

// Why plain function pointers: under the Microsoft x64 convention a member function takes `this`
// as a hidden first argument (rcx), and an argument of 16 bytes passed by value travels as the
// address of a copy the caller owns. So the slot of `on_lua_start(StringViewType, Lua&, Lua&,
// Lua&, Lua*)` is called as a function of (this, const StringView*, Lua*, Lua*, Lua*, Lua*).
#define MS_ABI __attribute__((ms_abi))
using NoArgumentSlot = void(MS_ABI*)(void* self);
using NamedLuaSlot = void(MS_ABI*)(void* self, const StringView* mod_name_copy, LuaState* lua, LuaState* main_lua,
                                   LuaState* async_lua, LuaState* hook_lua);
using OwnLuaSlot = void(MS_ABI*)(void* self, LuaState* lua, LuaState* main_lua, LuaState* async_lua,
                                 LuaState* hook_lua);
using StartMod = void*(MS_ABI*)();
using UninstallMod = void(MS_ABI*)(void* mod);

constexpr int on_update_slot = 1;
constexpr int own_lua_start_slot = 5;
constexpr int named_lua_start_slot = 6;
constexpr int own_lua_stop_slot = 9;
constexpr int named_lua_stop_slot = 10;

constexpr unsigned length(const char16_t* text) {
    unsigned n = 0;
    while (text[n] != u'\0') ++n;
    return n;
}

// Two Lua mods, each with its own four states, so a state or name that arrives in the wrong
// argument or from the wrong call shows.
struct LuaMod {
    const char16_t* name;
    LuaState states[4];
};
LuaMod lumora_mod{u"quillvane-Lumora", {}};
LuaMod probe_mod{u"LumoraExpeditionSnapshotProbe", {}};

enum class Step { update, own_lua_start, named_lua_start, own_lua_stop, named_lua_stop, uninstall };

// The host's calls in order, with the override each must reach (none for the overloads the
// adapter leaves to the base).
struct Case {
    Step step;
    const char* what;
    LuaMod* lua_mod;
    bool records;
    stand_in::Event event;
};
const Case cases[] = {
    {Step::update, "slot 1 (on_update)", nullptr, true, stand_in::Event::update},
    {Step::own_lua_start, "slot 5 (on_lua_start without a name)", &lumora_mod, false, {}},
    {Step::named_lua_start, "slot 6 (on_lua_start with a name)", &lumora_mod, true, stand_in::Event::lua_start},
    {Step::named_lua_start, "slot 6 (on_lua_start with a name), second Lua mod", &probe_mod, true,
     stand_in::Event::lua_start},
    {Step::named_lua_stop, "slot 10 (on_lua_stop with a name), second Lua mod", &probe_mod, true,
     stand_in::Event::lua_stop},
    {Step::own_lua_stop, "slot 9 (on_lua_stop without a name)", &lumora_mod, false, {}},
    {Step::named_lua_stop, "slot 10 (on_lua_stop with a name)", &lumora_mod, true, stand_in::Event::lua_stop},
    {Step::uninstall, "uninstall_mod (slot 0, the destructor)", nullptr, true, stand_in::Event::destroyed},
};

int failures = 0;

void fail(const char* what, const char* message) {
    std::fprintf(stderr, "stand-in host: %s: %s\n", what, message);
    ++failures;
}

void make_call(const Case& c, void* mod, UninstallMod uninstall_mod) {
    void* const* vtable = static_cast<stand_in::ModView*>(mod)->vtable;
    LuaState* states = c.lua_mod != nullptr ? c.lua_mod->states : nullptr;
    switch (c.step) {
    case Step::update:
        reinterpret_cast<NoArgumentSlot>(vtable[on_update_slot])(mod);
        break;
    case Step::own_lua_start:
    case Step::own_lua_stop: {
        const int slot = c.step == Step::own_lua_start ? own_lua_start_slot : own_lua_stop_slot;
        reinterpret_cast<OwnLuaSlot>(vtable[slot])(mod, &states[0], &states[1], &states[2], &states[3]);
        break;
    }
    case Step::named_lua_start:
    case Step::named_lua_stop: {
        const int slot = c.step == Step::named_lua_start ? named_lua_start_slot : named_lua_stop_slot;
        const StringView name_copy{c.lua_mod->name, length(c.lua_mod->name)};
        reinterpret_cast<NamedLuaSlot>(vtable[slot])(mod, &name_copy, &states[0], &states[1], &states[2],
                                                     &states[3]);
        break;
    }
    case Step::uninstall:
        uninstall_mod(mod);
        break;
    }
}

// Checks the journal after case `c` ran, `before` being the journal's count before it.
void check_call(const Case& c, const stand_in::Journal& journal, unsigned before) {
    const unsigned ran = journal.count - before;
    if (ran != (c.records ? 1u : 0u)) {
        char message[120];
        if (c.records)
            std::snprintf(message, sizeof message, "%u overrides ran, expected the adapter's one", ran);
        else
            std::snprintf(message, sizeof message, "%u overrides ran, expected the base's own empty body", ran);
        fail(c.what, message);
        return;
    }
    if (!c.records) return;
    if (before >= stand_in::call_capacity) {
        fail(c.what, "the journal is full");
        return;
    }
    const stand_in::Call& call = journal.calls[before];
    if (call.event != c.event) {
        char message[80];
        std::snprintf(message, sizeof message, "override of event %u ran, expected %u",
                      static_cast<unsigned>(call.event), static_cast<unsigned>(c.event));
        fail(c.what, message);
        return;
    }
    if (c.event != stand_in::Event::lua_start && c.event != stand_in::Event::lua_stop) return;
    const unsigned size = length(c.lua_mod->name);
    bool same_name = call.name_size == size && size <= stand_in::name_capacity;
    for (unsigned i = 0; same_name && i < size; ++i) same_name = call.name[i] == c.lua_mod->name[i];
    if (!same_name) fail(c.what, "the override received another mod name");
    for (int i = 0; i < 4; ++i) {
        if (call.states[i] != &c.lua_mod->states[i]) {
            char message[80];
            std::snprintf(message, sizeof message, "Lua state argument %d arrived as %p, passed %p", i + 1,
                          call.states[i], static_cast<const void*>(&c.lua_mod->states[i]));
            fail(c.what, message);
        }
    }
}

// Frees the loaded adapter when the run ends, whatever its outcome.
class Library {
public:
    explicit Library(HMODULE module) : module_(module) {}
    Library(const Library&) = delete;
    Library& operator=(const Library&) = delete;
    ~Library() {
        if (module_ != nullptr) FreeLibrary(module_);
    }
    HMODULE get() const { return module_; }

private:
    HMODULE module_;
};

}  // namespace

int main() {
    Library adapter(
        LoadLibraryExW(reinterpret_cast<LPCWSTR>(u"main.dll"), nullptr, LOAD_LIBRARY_SEARCH_APPLICATION_DIR));
    if (adapter.get() == nullptr) {
        std::fprintf(stderr, "stand-in host: cannot load main.dll beside the host (error %lu)\n", GetLastError());
        return 1;
    }
    auto start_mod = reinterpret_cast<StartMod>(reinterpret_cast<void*>(GetProcAddress(adapter.get(), "start_mod")));
    auto uninstall_mod =
        reinterpret_cast<UninstallMod>(reinterpret_cast<void*>(GetProcAddress(adapter.get(), "uninstall_mod")));
    if (start_mod == nullptr || uninstall_mod == nullptr) {
        std::fprintf(stderr, "stand-in host: main.dll does not export start_mod and uninstall_mod\n");
        return 1;
    }

    void* mod = start_mod();
    if (mod == nullptr || static_cast<stand_in::ModView*>(mod)->vtable == nullptr) {
        std::fprintf(stderr, "stand-in host: start_mod returned no mod object\n");
        return 1;
    }
    static stand_in::Journal journal{};
    static_cast<stand_in::ModView*>(mod)->journal = &journal;

    for (const Case& c : cases) {
        const unsigned before = journal.count;
        make_call(c, mod, uninstall_mod);
        check_call(c, journal, before);
    }

    // A second life: the object's storage is free again, and a new object starts without a journal.
    void* second = start_mod();
    if (second == nullptr) {
        fail("start_mod after uninstall_mod", "returned no mod object");
    } else {
        if (static_cast<stand_in::ModView*>(second)->journal != nullptr)
            fail("start_mod after uninstall_mod", "the new object did not start without a journal");
        uninstall_mod(second);
    }

    if (failures != 0) {
        std::fprintf(stderr, "stand-in host: %d failure(s)\n", failures);
        return 1;
    }
    std::printf("stand-in host: start_mod, slots 1, 5, 6, 9, 10 and uninstall_mod behaved as the host expects\n");
    return 0;
}
