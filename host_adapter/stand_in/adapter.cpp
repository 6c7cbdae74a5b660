// The stand-in adapter: a mod class on our declaration of the host's mod base, overriding what the
// real adapter overrides (the update and the newer named Lua start and stop hooks), built with the
// Microsoft C++ ABI into a DLL that links no C runtime and exports exactly the host's two entry
// points. Its overrides record their arguments in the stand-in host's journal (journal.hpp); the
// stand-in host judges them. check_vtable_layout.sh checks this class's table slots.
//
// Built freestanding: no standard header, no heap, no static constructor (nothing would run one),
// no call into Windows.

#include "host_adapter/mod_base_abi.hpp"
#include "journal.hpp"

namespace {

using RC::LuaMadeSimple::Lua;
using size_type = decltype(sizeof(0));

class StandInMod final : public RC::CppUserModBase {
public:
    // The stand-in host's journal, null until it lends one. The first data member: the host finds
    // it through stand_in::ModView.
    stand_in::Journal* journal = nullptr;

    ~StandInMod() override { append(stand_in::Event::destroyed); }

    using RC::CppUserModBase::on_lua_start;
    using RC::CppUserModBase::on_lua_stop;

    void on_update() override { append(stand_in::Event::update); }

    void on_lua_start(RC::StringViewType mod_name, Lua& lua, Lua& main_lua, Lua& async_lua, Lua* hook_lua) override {
        append(stand_in::Event::lua_start, &mod_name, &lua, &main_lua, &async_lua, hook_lua);
    }

    void on_lua_stop(RC::StringViewType mod_name, Lua& lua, Lua& main_lua, Lua& async_lua, Lua* hook_lua) override {
        append(stand_in::Event::lua_stop, &mod_name, &lua, &main_lua, &async_lua, hook_lua);
    }

    // One object at a time from static storage (there is no runtime heap); null when it is taken.
    static void* operator new(size_type size) noexcept;
    static void operator delete(void* object) noexcept;

private:
    // Appends one call to the journal, if there is one; calls beyond its capacity are only counted.
    void append(stand_in::Event event, const RC::StringViewType* name = nullptr, const void* lua = nullptr,
                const void* main_lua = nullptr, const void* async_lua = nullptr, const void* hook_lua = nullptr) {
        if (journal == nullptr) return;
        unsigned index = journal->count++;
        if (index >= stand_in::call_capacity) return;
        stand_in::Call& call = journal->calls[index];
        call.event = event;
        call.name_size = 0;
        if (name != nullptr) {
            call.name_size = static_cast<unsigned>(name->size);
            for (unsigned i = 0; i < stand_in::name_capacity && i < name->size; ++i) call.name[i] = name->data[i];
        }
        call.states[0] = lua;
        call.states[1] = main_lua;
        call.states[2] = async_lua;
        call.states[3] = hook_lua;
    }
};

#pragma clang diagnostic push
#pragma clang diagnostic ignored "-Winvalid-offsetof"
static_assert(__builtin_offsetof(StandInMod, journal) == __builtin_offsetof(stand_in::ModView, journal),
              "the stand-in host looks for the journal pointer right after the table pointer");
#pragma clang diagnostic pop

alignas(StandInMod) unsigned char mod_storage[sizeof(StandInMod)];
bool mod_storage_taken = false;

void* StandInMod::operator new(size_type size) noexcept {
    if (mod_storage_taken || size != sizeof(StandInMod)) return nullptr;
    mod_storage_taken = true;
    return mod_storage;
}

void StandInMod::operator delete(void* object) noexcept {
    if (object == mod_storage) mod_storage_taken = false;
}

}  // namespace

// The host's entry points: `start_mod` creates the mod object (null when one is alive already),
// `uninstall_mod` destroys one that `start_mod` returned (null is ignored).
extern "C" __declspec(dllexport) RC::CppUserModBase* start_mod() { return new StandInMod(); }

extern "C" __declspec(dllexport) void uninstall_mod(RC::CppUserModBase* mod) { delete mod; }
