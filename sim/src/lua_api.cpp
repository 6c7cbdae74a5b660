// The `Sim` table: what a script run by the runner can do to the simulated world.

#include <cstdio>
#include <exception>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

#include <lua.hpp>

#include "host/lua.hpp"
#include "lumora/sim/game.hpp"
#include "lumora/sim/palbox.hpp"
#include "lumora/sim/screens.hpp"
#include "lumora/sim/widgets.hpp"
#include "lua_support.hpp"

namespace lumora::sim {

namespace {

using namespace host_model;
using namespace lua_support;

// Builds the global `Sim` table that scripts use to drive the simulated world. It covers ticking,
// reading the output log, finding, destroying and re-wrapping objects, reading registered
// callbacks and the call journal, forcing refusals, and creating palbox, result-surface,
// view-detail-owner and search-input fixtures. Every entry and fixture method is wrapped in
// guarded<>, and bad arguments are reported by throwing. Fixture tables carry their game object in
// a field, and each method call rebuilds the C++ wrapper from that field. The palbox table instead
// owns a heap Palbox through a userdata that __gc frees. install_lua_api registers it all and
// turns the call journal on.
UObject* object_at(lua_State* L, int index) {
    if (lua_type(L, index) != LUA_TUSERDATA) {
        luaL_typeerror(L, index, "object");
        return nullptr;
    }
    return host::LuaMadeSimple::Lua(L).get_userdata(index);
}

// The count defaults to 1; zero or a negative count runs no ticks. For example, Sim.tick(3) ticks
// three times.
int sim_tick(lua_State* L) {
    lua_Integer count = luaL_optinteger(L, 1, 1);
    for (lua_Integer i = 0; i < count; ++i) tick();
    return 0;
}

int sim_log(lua_State* L) {
    const auto& lines = output_lines();
    // The log lines become a 1-based sequence; an empty log yields an empty table.
    lua_createtable(L, static_cast<int>(lines.size()), 0);
    for (std::size_t i = 0; i < lines.size(); ++i) {
        push_utf8(L, lines[i]);
        lua_rawseti(L, -2, static_cast<lua_Integer>(i + 1));
    }
    return 1;
}

int sim_find(lua_State* L) {
    std::size_t length = 0;
    const char* path = luaL_checklstring(L, 1, &length);
    // The UTF-8 path is widened to UTF-16 before the lookup; an object that is not found gives
    // nil.
    UObject* object = UObjectGlobals::FindObject(widen(std::string_view(path, length)).c_str());
    if (!object) lua_pushnil(L);
    else push_object_with_internal_type(L, object, 0);
    return 1;
}

int sim_destroy(lua_State* L) {
    // object_at raises a type error for anything that is not userdata, so nothing is destroyed
    // then.
    destroy_object(object_at(L, 1));
    return 0;
}

int sim_is_live(lua_State* L) {
    UObject* object = object_at(L, 1);
    // A userdata that resolves to no object is reported as not live, the same as a destroyed one.
    lua_pushboolean(L, object && !is_destroyed(object));
    return 1;
}

// Sim.on_game_thread(fn, ...): fn(...) on the game thread, its results returned. guarded<> has
// carried the whole call there already; an error of fn leaves as a Lua error.
int sim_on_game_thread(lua_State* L) {
    luaL_checktype(L, 1, LUA_TFUNCTION);
    // Calls fn with every remaining argument. LUA_MULTRET keeps all its results, and these replace
    // fn and its arguments, so the stack then holds exactly the results. For example,
    // on_game_thread(f, 1, 2) with f returning a, b, c returns 3 values.
    lua_call(L, lua_gettop(L) - 1, LUA_MULTRET);
    return lua_gettop(L);
}

int sim_game_thread(lua_State* L) {
    // nil or no argument clears the override. Any other value counts by Lua truthiness, so
    // Sim.game_thread(0) sets true, because 0 is truthy in Lua.
    if (lua_isnoneornil(L, 1)) override_game_thread(std::nullopt);
    else override_game_thread(lua_toboolean(L, 1) != 0);
    return 0;
}

// `object` as host userdata, or nil for null.
void push_host_object(lua_State* L, UObject* object) {
    if (!object) lua_pushnil(L);
    else push_object_with_internal_type(L, object, 0);
}

// Sim.callbacks(): {kind, owner, hook, id, instance} per registered host callback.
int sim_callbacks(lua_State* L) {
    auto callbacks = registered_callbacks();
    lua_createtable(L, static_cast<int>(callbacks.size()), 0);
    for (std::size_t i = 0; i < callbacks.size(); ++i) {
        // One record table per callback. A null instance becomes nil, so the "instance" key is
        // then absent.
        lua_createtable(L, 0, 5);
        push_utf8(L, callbacks[i].kind);
        lua_setfield(L, -2, "kind");
        push_utf8(L, callbacks[i].owner_mod_name);
        lua_setfield(L, -2, "owner");
        push_utf8(L, callbacks[i].hook_name);
        lua_setfield(L, -2, "hook");
        lua_pushinteger(L, static_cast<lua_Integer>(callbacks[i].id));
        lua_setfield(L, -2, "id");
        push_host_object(L, callbacks[i].instance);
        lua_setfield(L, -2, "instance");
        lua_rawseti(L, -2, static_cast<lua_Integer>(i + 1));
    }
    return 1;
}

// The count argument of the refusal functions: an integer from 0.
int refusal_count(lua_State* L, const char* function) {
    int is_integer = 0;
    // A non-number leaves is_integer at 0 and is rejected. lua_tointegerx accepts 3.0 as 3 but
    // rejects 3.5. The upper bound keeps the later cast to int exact.
    const lua_Integer count = lua_type(L, 1) == LUA_TNUMBER ? lua_tointegerx(L, 1, &is_integer) : 0;
    if (!is_integer || count < 0 || count > INT32_MAX)
        throw std::runtime_error(std::string(function) + " takes a count: an integer from 0");
    return static_cast<int>(count);
}

// Sim.refuse_registrations(n), Sim.refuse_unregistrations(n): set the count, 0 clears it.
int sim_refuse_registrations(lua_State* L) {
    refuse_next_registrations(refusal_count(L, "Sim.refuse_registrations"));
    return 0;
}

int sim_refuse_unregistrations(lua_State* L) {
    refuse_next_unregistrations(refusal_count(L, "Sim.refuse_unregistrations"));
    return 0;
}

// A sequence of {object=, ["function"]=, via=, ran=} for the records whose function's own name
// is `name` (all of them when null).
void push_call_records(lua_State* L, const std::vector<CallRecord>& records, const std::u16string* name) {
    lua_createtable(L, 0, 0);
    lua_Integer n = 0;
    for (const CallRecord& record : records) {
        // Filtering compares the function's own name exactly, with no path or outer in the
        // comparison.
        if (name && record.function->GetName() != *name) continue;
        lua_createtable(L, 0, 4);
        push_host_object(L, record.object);
        lua_setfield(L, -2, "object");
        push_host_object(L, record.function);
        lua_setfield(L, -2, "function");
        // Calls made through the game are tagged "game"; every other route is tagged
        // "process_event".
        lua_pushstring(L, record.via == CallVia::Game ? "game" : "process_event");
        lua_setfield(L, -2, "via");
        lua_pushboolean(L, record.ran);
        lua_setfield(L, -2, "ran");
        // n counts only the kept records, so a filtered result is still a sequence with no holes.
        lua_rawseti(L, -2, ++n);
    }
}

// Sim.calls([name]): the call journal since the last Sim.clear_calls(), optionally only the
// calls of functions named `name` (UTF-8).
int sim_calls(lua_State* L) {
    std::u16string name;
    const bool filtered = !lua_isnoneornil(L, 1);
    if (filtered) {
        // A number is not coerced to a name; only a real string or nil/none is accepted.
        if (lua_type(L, 1) != LUA_TSTRING) throw std::runtime_error("Sim.calls takes a function name (a string) or nothing");
        std::size_t length = 0;
        const char* text = lua_tolstring(L, 1, &length);
        try {
            name = widen(std::string_view(text, length));
        } catch (const std::exception&) {
            throw std::runtime_error("Sim.calls: the function name is not valid UTF-8");
        }
    }
    // Checked after the name is validated, so a bad name is reported even when the journal is off.
    if (!call_journal_enabled()) throw std::runtime_error("Sim.calls: the call journal is off in this world");
    push_call_records(L, call_journal(), filtered ? &name : nullptr);
    return 1;
}

int sim_clear_calls(lua_State* L) {
    clear_call_journal();
    return 0;
}

// Sim.dead_calls(): every call made on a destroyed object in this world.
int sim_dead_calls(lua_State* L) {
    push_call_records(L, dead_calls(), nullptr);
    return 1;
}

// Sim.registry_holds(value): whether the calling state's registry table holds `value` among its
// own values (raw equality, no deeper search).
int sim_registry_holds(lua_State* L) {
    luaL_checkany(L, 1);
    // Drops any extra arguments so the value sits alone at index 1, giving lua_next a known stack
    // to work on.
    lua_settop(L, 1);
    bool found = false;
    lua_pushnil(L);
    // On a match both key and value are popped and the loop stops without calling lua_next again.
    // On a miss only the value is popped, leaving the key for the next lua_next. When lua_next
    // returns 0 it has already popped the key.
    while (!found && lua_next(L, LUA_REGISTRYINDEX) != 0) {
        found = lua_rawequal(L, -1, 1) != 0;
        lua_pop(L, found ? 2 : 1);
    }
    lua_pushboolean(L, found);
    return 1;
}

// Sim.userdata(obj_or_nil, internal_type): the object wrapped with a chosen internal type, to
// try what a function does with wrappers of every shape.
int sim_userdata(lua_State* L) {
    // nil passes a null object through, so wrappers around null can be made with any internal
    // type.
    UObject* object = lua_isnil(L, 1) ? nullptr : object_at(L, 1);
    push_object_with_internal_type(L, object, static_cast<int>(luaL_checkinteger(L, 2)));
    return 1;
}

// --- Sim.palbox -----------------------------------------------------------------------------
// Argument errors are thrown (not raised with luaL_error) so that C++ frames unwind first.

constexpr const char* kPalboxMethods = "LumoraSimPalboxMethods";

Palbox& palbox_arg(lua_State* L) {
    // Methods must be called with the box table as self. The real Palbox sits behind the table's
    // "__palbox" userdata, which is checked against kPalboxMetatable.
    if (lua_type(L, 1) != LUA_TTABLE) argument_error("Palbox method called without its Palbox (use box:method())");
    lua_getfield(L, 1, "__palbox");
    auto** box = static_cast<Palbox**>(luaL_testudata(L, -1, kPalboxMetatable));
    lua_pop(L, 1);
    // A holder whose pointer palbox_gc has already nulled is rejected here, like a missing holder.
    if (!box || !*box) argument_error("Palbox method called without its Palbox (use box:method())");
    return **box;
}

void push_text_list(lua_State* L, const std::vector<std::u16string>& texts) {
    lua_createtable(L, static_cast<int>(texts.size()), 0);
    for (std::size_t i = 0; i < texts.size(); ++i) {
        push_utf8(L, texts[i]);
        lua_rawseti(L, -2, static_cast<lua_Integer>(i + 1));
    }
}

int palbox_gc(lua_State* L) {
    auto** box = static_cast<Palbox**>(luaL_checkudata(L, 1, kPalboxMetatable));
    // Nulling the pointer after delete lets palbox_arg reject the holder afterwards instead of
    // using freed memory.
    delete *box;
    *box = nullptr;
    return 0;
}

int palbox_slot(lua_State* L) {
    // index_arg reads and checks the slot index; the slot object, or nil when there is none, is
    // returned.
    push_object_or_nil(L, palbox_arg(L).slot(index_arg(L, 2, "index")));
    return 1;
}

int palbox_parameter(lua_State* L) {
    push_object_or_nil(L, palbox_arg(L).parameter(index_arg(L, 2, "index")));
    return 1;
}

int palbox_count(lua_State* L) {
    lua_pushinteger(L, palbox_arg(L).slot_count());
    return 1;
}

int palbox_creature(lua_State* L) {
    // No truth for the index gives nil, not an empty table.
    std::optional<CreatureTruth> truth = palbox_arg(L).creature(index_arg(L, 2, "index"));
    if (!truth) {
        lua_pushnil(L);
        return 1;
    }
    // Eight fields: the text fields as strings, the list fields as string sequences, and
    // matchesFilter as a boolean.
    lua_createtable(L, 0, 8);
    push_utf8(L, truth->stable_id);
    lua_setfield(L, -2, "stableId");
    push_utf8(L, truth->number_text);
    lua_setfield(L, -2, "number");
    push_text_list(L, truth->species_names);
    lua_setfield(L, -2, "species");
    push_utf8(L, truth->nickname);
    lua_setfield(L, -2, "nickname");
    push_text_list(L, truth->partner_texts);
    lua_setfield(L, -2, "partner");
    push_text_list(L, truth->active_skill_names);
    lua_setfield(L, -2, "active");
    push_text_list(L, truth->passive_skill_names);
    lua_setfield(L, -2, "passive");
    lua_pushboolean(L, truth->matches_filter);
    lua_setfield(L, -2, "matchesFilter");
    return 1;
}

int palbox_skills(lua_State* L) {
    std::optional<CreatureSkills> skills = palbox_arg(L).skills(index_arg(L, 2, "index"));
    if (!skills) {
        lua_pushnil(L);
        return 1;
    }
    lua_createtable(L, 0, 2);
    // Active skills are pushed as an integer sequence; passive skills as a string sequence.
    lua_createtable(L, static_cast<int>(skills->active.size()), 0);
    for (std::size_t i = 0; i < skills->active.size(); ++i) {
        lua_pushinteger(L, skills->active[i]);
        lua_rawseti(L, -2, static_cast<lua_Integer>(i + 1));
    }
    lua_setfield(L, -2, "active");
    push_text_list(L, skills->passive);
    lua_setfield(L, -2, "passive");
    return 1;
}

int palbox_rename(lua_State* L) {
    palbox_arg(L).rename(index_arg(L, 2, "index"), text_arg(L, 3, "nickname"));
    return 0;
}

int palbox_move(lua_State* L) {
    palbox_arg(L).move(index_arg(L, 2, "from"), index_arg(L, 3, "to"));
    return 0;
}

int palbox_clear(lua_State* L) {
    palbox_arg(L).clear(index_arg(L, 2, "index"));
    return 0;
}

int palbox_set_skills(lua_State* L) {
    Palbox& box = palbox_arg(L);
    const int index = index_arg(L, 2, "index");
    if (lua_type(L, 3) != LUA_TTABLE) argument_error("active must be a sequence of skill ids");
    if (lua_type(L, 4) != LUA_TTABLE) argument_error("passive must be a sequence of skill id strings");
    std::vector<std::int64_t> active;
    // Each sequence length is read once with rawlen and every entry is checked, so a non-integer
    // active id or a non-string passive id fails the whole call before set_skills runs.
    for (lua_Integer i = 1, n = static_cast<lua_Integer>(lua_rawlen(L, 3)); i <= n; ++i) {
        lua_rawgeti(L, 3, i);
        active.push_back(integer_arg(L, -1, "active skill id"));
        lua_pop(L, 1);
    }
    std::vector<std::u16string> passive;
    for (lua_Integer i = 1, n = static_cast<lua_Integer>(lua_rawlen(L, 4)); i <= n; ++i) {
        lua_rawgeti(L, 4, i);
        passive.push_back(text_arg(L, -1, "passive skill id"));
        lua_pop(L, 1);
    }
    box.set_skills(index, std::move(active), std::move(passive));
    return 0;
}

int palbox_load_pages(lua_State* L) {
    palbox_arg(L).load_pages();
    return 0;
}

int palbox_set_culture(lua_State* L) {
    Palbox& box = palbox_arg(L);
    if (lua_type(L, 2) != LUA_TSTRING) argument_error("culture must be a string");
    std::size_t length = 0;
    const char* culture = lua_tolstring(L, 2, &length);
    box.set_culture(std::string_view(culture, length));
    return 0;
}

int palbox_resize(lua_State* L) {
    palbox_arg(L).resize(index_arg(L, 2, "size"));
    return 0;
}

int palbox_set_target_container(lua_State* L) {
    Palbox& box = palbox_arg(L);
    // nil or no argument clears the target container by passing null.
    box.set_target_container(lua_isnoneornil(L, 2) ? nullptr : object_at(L, 2));
    return 0;
}

int palbox_break_slot_array(lua_State* L) {
    palbox_arg(L).break_slot_array();
    return 0;
}

int palbox_remove_filter_holder(lua_State* L) {
    palbox_arg(L).remove_filter_holder();
    return 0;
}

int palbox_share_identity(lua_State* L) {
    palbox_arg(L).share_identity(index_arg(L, 2, "from"), index_arg(L, 3, "to"));
    return 0;
}

// Sim.palbox{slots=, slotsPerPage=, seed=, culture=, occupied=, unloadedPages=, filter=}
int sim_palbox(lua_State* L) {
    PalboxOptions options;
    if (!lua_isnoneornil(L, 1)) {
        if (lua_type(L, 1) != LUA_TTABLE) argument_error("Sim.palbox takes a table of options");
        // The comma expression stores the checked value, then pops the field that option left on
        // the stack.
        if (option(L, "slots")) options.slots = index_arg(L, -1, "slots"), lua_pop(L, 1);
        if (option(L, "slotsPerPage")) options.slots_per_page = index_arg(L, -1, "slotsPerPage"), lua_pop(L, 1);
        if (option(L, "seed")) {
            lua_Integer seed = integer_arg(L, -1, "seed");
            // The seed must fit in 32 unsigned bits: 0 up to 4294967295.
            if (seed < 0 || seed > UINT32_MAX) argument_error("seed is out of range");
            options.seed = static_cast<std::uint32_t>(seed);
            lua_pop(L, 1);
        }
        if (option(L, "culture")) {
            if (lua_type(L, -1) != LUA_TSTRING) argument_error("culture must be a string");
            options.culture = lua_tostring(L, -1);
            lua_pop(L, 1);
        }
        if (option(L, "occupied")) {
            if (lua_type(L, -1) != LUA_TNUMBER) argument_error("occupied must be a number");
            options.occupied = lua_tonumber(L, -1);
            lua_pop(L, 1);
        }
        if (option(L, "unloadedPages")) {
            if (lua_type(L, -1) != LUA_TTABLE) argument_error("unloadedPages must be a sequence of page numbers");
            // The table stays at -1 on every pass because each element is popped before the next
            // rawgeti.
            for (lua_Integer i = 1, n = static_cast<lua_Integer>(lua_rawlen(L, -1)); i <= n; ++i) {
                lua_rawgeti(L, -1, i);
                options.unloaded_pages.push_back(index_arg(L, -1, "unloaded page"));
                lua_pop(L, 1);
            }
            lua_pop(L, 1);
        }
        if (option(L, "filter")) {
            // A non-string filter is turned into the empty string, so it fails the same check as
            // an unknown name.
            const std::string filter = lua_type(L, -1) == LUA_TSTRING ? lua_tostring(L, -1) : "";
            if (filter != "default" && filter != "custom") argument_error("filter must be \"default\" or \"custom\"");
            options.custom_filter = filter == "custom";
            lua_pop(L, 1);
        }
    }

    lua_createtable(L, 0, 6);
    // The pointer starts null and the metatable is set before the Palbox is built. If the
    // constructor throws, the later __gc then deletes only null, which does nothing.
    auto** holder = static_cast<Palbox**>(lua_newuserdatauv(L, sizeof(Palbox*), 0));
    *holder = nullptr;
    // The metatable is created and given __gc only on first use; luaL_newmetatable leaves it on
    // the stack in both cases.
    if (luaL_newmetatable(L, kPalboxMetatable)) {
        lua_pushcfunction(L, palbox_gc);
        lua_setfield(L, -2, "__gc");
    }
    lua_setmetatable(L, -2);
    *holder = new Palbox(current_game(), options);
    Palbox& box = **holder;
    // Pops the userdata into the table's "__palbox"; the holder stays reachable from the table, so
    // the box lives exactly as long as the table.
    lua_setfield(L, -2, "__palbox");
    push_object_or_nil(L, box.storage());
    lua_setfield(L, -2, "storage");
    push_object_or_nil(L, box.world_context());
    lua_setfield(L, -2, "worldContext");
    push_object_or_nil(L, box.hud_service());
    lua_setfield(L, -2, "hudService");
    push_object_or_nil(L, box.database());
    lua_setfield(L, -2, "database");
    push_object_or_nil(L, box.container());
    lua_setfield(L, -2, "container");

    // One shared method metatable per Lua state, built on the first Sim.palbox call; its __index
    // lets box:slot(...) and the rest resolve.
    if (luaL_newmetatable(L, kPalboxMethods)) {
        static const luaL_Reg methods[] = {
            {"slot", guarded<palbox_slot>},
            {"parameter", guarded<palbox_parameter>},
            {"creature", guarded<palbox_creature>},
            {"skills", guarded<palbox_skills>},
            {"count", guarded<palbox_count>},
            {"rename", guarded<palbox_rename>},
            {"move", guarded<palbox_move>},
            {"clear", guarded<palbox_clear>},
            {"set_skills", guarded<palbox_set_skills>},
            {"load_pages", guarded<palbox_load_pages>},
            {"set_culture", guarded<palbox_set_culture>},
            {"resize", guarded<palbox_resize>},
            {"set_target_container", guarded<palbox_set_target_container>},
            {"break_slot_array", guarded<palbox_break_slot_array>},
            {"remove_filter_holder", guarded<palbox_remove_filter_holder>},
            {"share_identity", guarded<palbox_share_identity>},
            {nullptr, nullptr},
        };
        luaL_newlib(L, methods);
        lua_setfield(L, -2, "__index");
    }
    lua_setmetatable(L, -2);
    return 1;
}

// --- Sim.result_surface, Sim.view_detail_owner, Sim.search_input ----------------------------
// Each is a table whose field `widget` is the game object; its methods find their widget through
// that field, so the table holds no C++ state of its own.

ResultSurface surface_arg(lua_State* L) { return ResultSurface::of(current_game(), widget_field(L, "result surface")); }

int surface_children(lua_State* L) {
    // Each child becomes a table with slot, visible, widget and enabled; a null slot or widget
    // leaves its key absent.
    const std::vector<ChildView> children = surface_arg(L).children();
    lua_createtable(L, static_cast<int>(children.size()), 0);
    for (std::size_t i = 0; i < children.size(); ++i) {
        lua_createtable(L, 0, 4);
        push_object_or_nil(L, children[i].slot);
        lua_setfield(L, -2, "slot");
        lua_pushboolean(L, children[i].visible);
        lua_setfield(L, -2, "visible");
        push_object_or_nil(L, children[i].widget);
        lua_setfield(L, -2, "widget");
        lua_pushboolean(L, children[i].enabled);
        lua_setfield(L, -2, "enabled");
        lua_rawseti(L, -2, static_cast<lua_Integer>(i + 1));
    }
    return 1;
}

// list:display(): the 1-based positions "GetCurrentDisplaySlotWidgets" would return.
int surface_display(lua_State* L) {
    const std::vector<int> positions = surface_arg(L).display();
    lua_createtable(L, static_cast<int>(positions.size()), 0);
    for (std::size_t i = 0; i < positions.size(); ++i) {
        // ResultSurface positions are 0-based and scripts see them 1-based, so position 0 is
        // reported as 1.
        lua_pushinteger(L, positions[i] + 1);
        lua_rawseti(L, -2, static_cast<lua_Integer>(i + 1));
    }
    return 1;
}

// list:show(pos, flat|nil): the game shows flat slot `flat` of the list's box in child `pos`.
int surface_show(lua_State* L) {
    ResultSurface surface = surface_arg(L);
    const int pos = index_arg(L, 2, "position");
    std::optional<int> flat;
    if (!lua_isnoneornil(L, 3)) flat = index_arg(L, 3, "flat slot index");
    // pos is converted from 1-based to 0-based; the flat slot index is passed unchanged.
    surface.show(pos - 1, flat);
    return 0;
}

// list:set_enabled(pos, bool): the child's "IsEnableClick".
int surface_set_enabled(lua_State* L) {
    ResultSurface surface = surface_arg(L);
    const int pos = index_arg(L, 2, "position");
    if (lua_type(L, 3) != LUA_TBOOLEAN) argument_error("enabled must be a boolean");
    // Only a real boolean is accepted, so 0 or nil cannot stand for false here.
    surface.set_enabled(pos - 1, lua_toboolean(L, 3) != 0);
    return 0;
}

int surface_map(lua_State* L) {
    const std::vector<SlotMapPair> pairs = surface_arg(L).map();
    lua_createtable(L, static_cast<int>(pairs.size()), 0);
    for (std::size_t i = 0; i < pairs.size(); ++i) {
        lua_createtable(L, 0, 2);
        push_object_or_nil(L, pairs[i].slot);
        lua_setfield(L, -2, "slot");
        // A negative child means the slot is unmapped and is reported as nil; otherwise the index
        // is made 1-based, so child 0 is reported as 1.
        if (pairs[i].child >= 0) lua_pushinteger(L, pairs[i].child + 1);
        else lua_pushnil(L);
        lua_setfield(L, -2, "child");
        lua_rawseti(L, -2, static_cast<lua_Integer>(i + 1));
    }
    return 1;
}

int surface_set_character_slots(lua_State* L) {
    const std::optional<std::vector<UObject*>> slots = surface_arg(L).set_character_slots();
    // nil means the surface produced no slot list, which differs from an empty list.
    if (!slots) lua_pushnil(L);
    else push_object_list(L, *slots);
    return 1;
}

int surface_added(lua_State* L) {
    push_object_list(L, surface_arg(L).added());
    return 1;
}

int surface_page(lua_State* L) {
    ResultSurface surface = surface_arg(L);
    const int page = index_arg(L, 2, "page");
    // Returns whether the surface accepted the page number.
    lua_pushboolean(L, surface.page(page));
    return 1;
}

int owner_view_detail(lua_State* L) {
    ViewDetailOwner owner = ViewDetailOwner::of(current_game(), widget_field(L, "view-detail owner"));
    // Reports the owner's view_detail result as a boolean.
    lua_pushboolean(L, owner.view_detail());
    return 1;
}

int input_set_focus(lua_State* L) {
    SearchInput input = SearchInput::of(current_game(), widget_field(L, "search input"));
    if (lua_type(L, 2) != LUA_TBOOLEAN) argument_error("focus must be a boolean");
    input.set_focus(lua_toboolean(L, 2) != 0);
    return 0;
}

// An optional field of the options table at index 1 (absent or nil: `fallback`).
int count_option(lua_State* L, const char* name, int fallback) {
    // A missing options table and a missing field both give the fallback; a present field must
    // pass index_arg.
    if (lua_isnoneornil(L, 1)) return fallback;
    if (!option(L, name)) return fallback;
    const int value = index_arg(L, -1, name);
    lua_pop(L, 1);
    return value;
}

bool boolean_option(lua_State* L, const char* name, bool fallback) {
    if (lua_isnoneornil(L, 1)) return fallback;
    if (!option(L, name)) return fallback;
    // Only a true boolean is accepted; any other present value is an argument error.
    if (lua_type(L, -1) != LUA_TBOOLEAN) argument_error(std::string(name) + " must be a boolean");
    const bool value = lua_toboolean(L, -1) != 0;
    lua_pop(L, 1);
    return value;
}

// Sim.result_surface{children=30, mapped=0, palbox=, childVariant=}. The table keeps the box
// table in its field `palbox`, so the box lives as long as the list's table.
int sim_result_surface(lua_State* L) {
    require_options_table(L, "Sim.result_surface");
    ResultSurfaceOptions options;
    options.children = count_option(L, "children", 30);
    options.mapped = count_option(L, "mapped", 0);
    // The box table is left on the stack on purpose; after push_widget_table it sits just below
    // the new table, where the pointer set is copied from.
    const bool has_box = !lua_isnoneornil(L, 1) && option(L, "palbox");  // left on the stack
    if (has_box) {
        options.palbox = palbox_of_table(L, -1);
        if (!options.palbox) argument_error("palbox must be a Sim.palbox table");
    }
    if (!lua_isnoneornil(L, 1)) {
        lua_getfield(L, 1, "childVariant");
        // A nil childVariant keeps the default variant; any value outside the three names,
        // including a non-string, is rejected.
        if (!lua_isnil(L, -1)) {
            const std::string variant = lua_type(L, -1) == LUA_TSTRING ? lua_tostring(L, -1) : "";
            if (variant == "no_enable_click") options.child_variant = ChildVariant::no_enable_click;
            else if (variant == "enable_ignored") options.child_variant = ChildVariant::enable_ignored;
            else if (variant == "no_anm_event") options.child_variant = ChildVariant::no_anm_event;
            else argument_error("childVariant must be \"no_enable_click\", \"enable_ignored\" or \"no_anm_event\"");
        }
        // Pops the childVariant value so the box table, if any, is again on top before the widget
        // table is pushed.
        lua_pop(L, 1);
    }
    ResultSurface surface(current_game(), options);
    static const luaL_Reg methods[] = {
        {"children", guarded<surface_children>},
        {"map", guarded<surface_map>},
        {"set_character_slots", guarded<surface_set_character_slots>},
        {"added", guarded<surface_added>},
        {"page", guarded<surface_page>},
        {"display", guarded<surface_display>},
        {"show", guarded<surface_show>},
        {"set_enabled", guarded<surface_set_enabled>},
        {nullptr, nullptr},
    };
    push_widget_table(L, surface.widget(), "LumoraSimResultSurface", methods);
    if (has_box) {
        // Copies the box table into the list table's "palbox" field. Only the list table on top is
        // returned; the extra copy below it is dropped on return.
        lua_pushvalue(L, -2);
        lua_setfield(L, -2, "palbox");
    }
    return 1;
}

// Sim.view_detail_owner()
int sim_view_detail_owner(lua_State* L) {
    // The method table holds only view_detail, which reads the owner again from the table's widget
    // field on each call.
    ViewDetailOwner owner(current_game());
    static const luaL_Reg methods[] = {{"view_detail", guarded<owner_view_detail>}, {nullptr, nullptr}};
    push_widget_table(L, owner.widget(), "LumoraSimViewDetailOwner", methods);
    return 1;
}

// Sim.search_input{focused=false, focusable=true}
int sim_search_input(lua_State* L) {
    require_options_table(L, "Sim.search_input");
    // Defaults: not focused and focusable, when the table or the field is absent.
    const bool focused = boolean_option(L, "focused", false);
    const bool focusable = boolean_option(L, "focusable", true);
    SearchInput input(current_game(), focused, focusable);
    static const luaL_Reg methods[] = {{"set_focus", guarded<input_set_focus>}, {nullptr, nullptr}};
    push_widget_table(L, input.widget(), "LumoraSimSearchInput", methods);
    return 1;
}

// A null carrier means calls are not carried to the game thread.
GameThreadCarrier game_thread_carrier = nullptr;

}  // namespace

void set_game_thread_carrier(GameThreadCarrier carrier) { game_thread_carrier = carrier; }

int lua_support::carry_to_game_thread(lua_State* L) {
    // With no carrier set, kNotCarried is returned, so the call is not carried.
    return game_thread_carrier ? game_thread_carrier(L) : kNotCarried;
}

void install_lua_api(lua_State* L) {
    static const luaL_Reg functions[] = {
        {"tick", guarded<sim_tick>},
        {"log", guarded<sim_log>},
        {"find", guarded<sim_find>},
        {"destroy", guarded<sim_destroy>},
        {"is_live", guarded<sim_is_live>},
        {"game_thread", guarded<sim_game_thread>},
        {"on_game_thread", guarded<sim_on_game_thread>},
        {"callbacks", guarded<sim_callbacks>},
        {"refuse_registrations", guarded<sim_refuse_registrations>},
        {"refuse_unregistrations", guarded<sim_refuse_unregistrations>},
        {"calls", guarded<sim_calls>},
        {"clear_calls", guarded<sim_clear_calls>},
        {"dead_calls", guarded<sim_dead_calls>},
        {"registry_holds", guarded<sim_registry_holds>},
        {"userdata", guarded<sim_userdata>},
        {"palbox", guarded<sim_palbox>},
        {"result_surface", guarded<sim_result_surface>},
        {"view_detail_owner", guarded<sim_view_detail_owner>},
        {"search_input", guarded<sim_search_input>},
        {nullptr, nullptr},
    };
    // The Sim table stays on top of the stack while the screens and actions APIs add their entries
    // to it; setglobal then pops it into the global `Sim`.
    luaL_newlib(L, functions);
    install_screens_lua_api(L);
    install_actions_lua_api(L);
    lua_setglobal(L, "Sim");
    // Sim.calls reads the host's call journal: a world with a Sim table keeps one.
    enable_call_journal(true);
}

}  // namespace lumora::sim
