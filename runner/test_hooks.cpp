#include "test_hooks.hpp"

#include <cstdio>
#include <cstring>
#include <exception>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>

#include <lua.hpp>

#include "host/lua.hpp"
#include "lumora/sim/game.hpp"

namespace runner {

namespace {

TestHooks* hooks_of(lua_State* L) { return static_cast<TestHooks*>(lua_touserdata(L, lua_upvalueindex(1))); }

// Runs `body` (which answers how many results it pushed) and turns an escaping exception into a
// Lua error once no C++ frame with a destructor is left (lua_error does not unwind C++ frames).
template <int (*Body)(lua_State*)>
int guarded(lua_State* L) {
    char message[512];
    try {
        return Body(L);
    } catch (const std::exception& error) {
        std::snprintf(message, sizeof message, "%s", error.what());
    }
    return luaL_error(L, "%s", message);
}

constexpr const char* kWhatCrosses = "only nil, boolean, number and string cross states, and game objects";

// The game object behind the host object userdata at `index` (a UObject or UFunction wrapper the
// host accepts); false for any other value. The stack is left as found.
bool game_object_at(lua_State* L, int index, host::UObject*& object) {
    index = lua_absindex(L, index);
    if (!luaL_testudata(L, index, host::kObjectMetatable) && !luaL_testudata(L, index, host::kFunctionMetatable)) return false;
    const int top = lua_gettop(L);
    try {
        object = host::LuaMadeSimple::Lua(L).get_userdata(index);
        return true;
    } catch (const std::exception&) {
        // A wrapper the host refuses: get_userdata left a traceback.
        lua_settop(L, top);
        return false;
    }
}

// Whether the value at `index` crosses from one Lua state to another.
bool crosses(lua_State* L, int index) {
    switch (lua_type(L, index)) {
        case LUA_TNIL:
        case LUA_TBOOLEAN:
        case LUA_TNUMBER:
        case LUA_TSTRING:
            return true;
        case LUA_TUSERDATA: {
            host::UObject* object = nullptr;
            return game_object_at(L, index, object);
        }
        default:
            return false;
    }
}

// Pushes onto `to` a copy of the value at `index` of `from` (a value that crosses): plain values
// copied, a game object pushed as the host pushes objects in `to`.
void copy_value(lua_State* from, int index, lua_State* to) {
    switch (lua_type(from, index)) {
        case LUA_TBOOLEAN:
            lua_pushboolean(to, lua_toboolean(from, index));
            break;
        case LUA_TNUMBER:
            if (lua_isinteger(from, index)) lua_pushinteger(to, lua_tointeger(from, index));
            else lua_pushnumber(to, lua_tonumber(from, index));
            break;
        case LUA_TSTRING: {
            std::size_t length = 0;
            const char* text = lua_tolstring(from, index, &length);
            lua_pushlstring(to, text, length);
            break;
        }
        case LUA_TUSERDATA: {
            host::UObject* object = nullptr;
            if (game_object_at(from, index, object)) host::LuaType::auto_construct_object(host::LuaMadeSimple::Lua(to), object);
            else lua_pushnil(to);
            break;
        }
        default:
            lua_pushnil(to);
    }
}

// The main thread of the Lua state `L` belongs to.
lua_State* main_thread(lua_State* L) {
    lua_rawgeti(L, LUA_REGISTRYINDEX, LUA_RIDX_MAINTHREAD);
    lua_State* main = lua_tothread(L, -1);
    lua_pop(L, 1);
    return main;
}

// Runs the Lua text at `chunk_index` of L (a string) in `target` with copies of the values above
// it and leaves copies of its results on L; answers their count. On failure it leaves the error
// message on L instead and answers -1, raising nothing, so that callers may settle their own
// accounts before raising it. In the caller's own Lua state (the caller may be a coroutine of it)
// the chunk runs on the calling thread; in another state on that state's main thread, whose stack
// is left as it was found. `who` names the function in messages and the chunk.
int run_chunk(lua_State* L, lua_State* target, int chunk_index, const char* who) {
    std::size_t chunk_length = 0;
    const char* chunk = lua_tolstring(L, chunk_index, &chunk_length);
    const int top = lua_gettop(L);
    const int argument_count = top - chunk_index;
    for (int i = chunk_index + 1; i <= top; ++i)
        if (!crosses(L, i)) {
            lua_pushfstring(L, "%s: argument %d is a %s (%s)", who, i - chunk_index, luaL_typename(L, i), kWhatCrosses);
            return -1;
        }

    lua_State* X = main_thread(L) == target ? L : target;
    const int base = lua_gettop(X);
    if (!lua_checkstack(X, argument_count + 1)) {
        lua_pushfstring(L, "%s: too many arguments", who);
        return -1;
    }
    char chunk_name[64];
    std::snprintf(chunk_name, sizeof chunk_name, "=%s", who);
    int status = luaL_loadbufferx(X, chunk, chunk_length, chunk_name, "t");
    if (status == LUA_OK) {
        for (int i = chunk_index + 1; i <= top; ++i) {
            if (X == L) lua_pushvalue(L, i);
            else copy_value(L, i, X);
        }
        status = lua_pcall(X, argument_count, LUA_MULTRET, 0);
    }
    if (status != LUA_OK) {
        if (X != L) {
            if (lua_type(X, -1) == LUA_TSTRING || lua_type(X, -1) == LUA_TNUMBER) copy_value(X, -1, L);
            else lua_pushfstring(L, "(error object is a %s value)", luaL_typename(X, -1));
            lua_settop(X, base);
        } else if (lua_type(L, -1) != LUA_TSTRING && lua_type(L, -1) != LUA_TNUMBER) {
            lua_pushfstring(L, "(error object is a %s value)", luaL_typename(L, -1));
        }
        return -1;
    }

    const int result_count = lua_gettop(X) - base;
    for (int i = 1; i <= result_count; ++i) {
        if (!crosses(X, base + i)) {
            const char* type = luaL_typename(X, base + i);
            if (X != L) lua_settop(X, base);
            lua_pushfstring(L, "%s: result %d is a %s (%s)", who, i, type, kWhatCrosses);
            return -1;
        }
    }
    if (X == L) return result_count;
    if (!lua_checkstack(L, result_count + 1)) {
        lua_settop(X, base);
        lua_pushfstring(L, "%s: too many results", who);
        return -1;
    }
    for (int i = 1; i <= result_count; ++i) copy_value(X, base + i, L);
    lua_settop(X, base);
    return result_count;
}

// Sim.run_in_state(i, chunk, ...): the chunk runs in the runner's state i with copies of the
// arguments and its results are copied back. No C++ object lives in this frame: Lua errors are
// raised here.
int run_in_state(lua_State* L) {
    TestHooks* hooks = hooks_of(L);
    const lua_Integer index = luaL_checkinteger(L, 1);
    luaL_checkstring(L, 2);
    if (hooks->finished()) return luaL_error(L, "Sim.run_in_state: the runner has finished");
    const int count = hooks->state_count();
    if (index < 1 || index > count) return luaL_error(L, "Sim.run_in_state: no Lua state %I (there are %d)", static_cast<LUAI_UACINT>(index), count);
    const int results = run_chunk(L, hooks->state(static_cast<int>(index) - 1), 2, "Sim.run_in_state");
    return results < 0 ? lua_error(L) : results;
}

// The Lua mod name at `index`: UTF-8 text, or the runner's own name when absent.
std::u16string name_argument(lua_State* L, int index, const TestHooks& hooks, const char* function) {
    if (lua_isnoneornil(L, index)) return hooks.mod_name();
    if (lua_type(L, index) != LUA_TSTRING) throw std::runtime_error(std::string(function) + " takes a Lua mod name (a string) or nothing");
    std::size_t length = 0;
    const char* name = lua_tolstring(L, index, &length);
    try {
        return host_model::widen(std::string_view(name, length));
    } catch (const std::exception&) {
        throw std::runtime_error(std::string(function) + ": the Lua mod name is not valid UTF-8");
    }
}

// Sim.lua_stop([name]): the mod's Lua-stop hook now, with the runner's states, which stay open.
int lua_stop_body(lua_State* L) {
    TestHooks* hooks = hooks_of(L);
    hooks->require_running("Sim.lua_stop");
    hooks->stop_lua(name_argument(L, 1, *hooks, "Sim.lua_stop"));
    return 0;
}

// Sim.lua_start([name]): the mod's Lua-start hook again, with the runner's states.
int lua_start_body(lua_State* L) {
    TestHooks* hooks = hooks_of(L);
    hooks->require_running("Sim.lua_start");
    hooks->start_lua(name_argument(L, 1, *hooks, "Sim.lua_start"));
    return 0;
}

// Sim.uninstall(): uninstall_mod now; the runner's end then uninstalls nothing.
int uninstall_body(lua_State* L) {
    TestHooks* hooks = hooks_of(L);
    hooks->require_running("Sim.uninstall");
    hooks->uninstall_now();
    return 0;
}

// Sim.start_mod(): start_mod again, once the previous mod is uninstalled.
int start_mod_body(lua_State* L) {
    TestHooks* hooks = hooks_of(L);
    hooks->require_running("Sim.start_mod");
    hooks->start_mod_now();
    return 0;
}

// --- Sim.mod ----------------------------------------------------------------------------------

// The Lua mod's id, the second upvalue of its methods.
int lua_mod_id(lua_State* L) { return static_cast<int>(lua_tointeger(L, lua_upvalueindex(2))); }

// Makes the Lua mod for Sim.mod; throws what add_lua_mod throws.
int create_lua_mod(TestHooks& hooks, const char* name, std::size_t length, bool fourth_state) {
    hooks.require_running("Sim.mod");
    std::u16string wide;
    try {
        wide = host_model::widen(std::string_view(name, length));
    } catch (const std::exception&) {
        throw std::runtime_error("Sim.mod: the Lua mod name is not valid UTF-8");
    }
    return hooks.add_lua_mod(std::move(wide), fourth_state);
}

// Checks that the method was called with a self table (m:run(...), not m.run(...)).
void require_self(lua_State* L, const char* method) {
    if (lua_type(L, 1) != LUA_TTABLE) luaL_error(L, "Sim.mod: call it as a method, m:%s(...)", method);
}

// Runs the chunk at `chunk_index` in state `index` (1-based) of the method's Lua mod.
int run_in_lua_mod(lua_State* L, lua_Integer index, int chunk_index, const char* who) {
    TestHooks* hooks = hooks_of(L);
    const int id = lua_mod_id(L);
    if (hooks->finished()) return luaL_error(L, "%s: the runner has finished", who);
    const int count = hooks->lua_mod_state_count(id);
    if (count == 0) return luaL_error(L, "%s: the Lua mod is stopped", who);
    if (index < 1 || index > count) return luaL_error(L, "%s: no Lua state %I (there are %d)", who, static_cast<LUAI_UACINT>(index), count);
    hooks->enter_lua_mod(id);
    const int results = run_chunk(L, hooks->lua_mod_state(id, static_cast<int>(index) - 1), chunk_index, who);
    hooks->leave_lua_mod(id);
    return results < 0 ? lua_error(L) : results;
}

// m:run(chunk, ...): the chunk in the Lua mod's first state.
int lua_mod_run(lua_State* L) {
    require_self(L, "run");
    luaL_checkstring(L, 2);
    return run_in_lua_mod(L, 1, 2, "Sim.mod:run");
}

// m:run_in_state(i, chunk, ...): the chunk in the Lua mod's state i (1-based).
int lua_mod_run_in_state(lua_State* L) {
    require_self(L, "run_in_state");
    const lua_Integer index = luaL_checkinteger(L, 2);
    luaL_checkstring(L, 3);
    return run_in_lua_mod(L, index, 3, "Sim.mod:run_in_state");
}

// m:stop(): the Lua-stop hook with the Lua mod's name, then its states close.
int lua_mod_stop_body(lua_State* L) {
    TestHooks* hooks = hooks_of(L);
    hooks->require_running("Sim.mod:stop");
    hooks->stop_lua_mod(lua_mod_id(L));
    return 0;
}

int lua_mod_stop(lua_State* L) {
    require_self(L, "stop");
    return guarded<lua_mod_stop_body>(L);
}

// Sim.mod{name=, fourth=false}: a second Lua mod started with the installed mod's Lua-start hook;
// answers {name=, run=, run_in_state=, stop=}. The options are read before any C++ object lives
// in this frame, so their Lua errors are raised directly.
int sim_mod(lua_State* L) {
    TestHooks* hooks = hooks_of(L);
    constexpr const char* kUsage = "Sim.mod takes {name = a Lua mod name (a string), fourth = a boolean or nil}";
    if (lua_type(L, 1) != LUA_TTABLE) return luaL_error(L, "%s", kUsage);
    lua_settop(L, 1);
    lua_pushnil(L);
    while (lua_next(L, 1) != 0) {
        lua_pop(L, 1);
        const bool known = lua_type(L, -1) == LUA_TSTRING &&
                           (std::strcmp(lua_tostring(L, -1), "name") == 0 || std::strcmp(lua_tostring(L, -1), "fourth") == 0);
        if (!known) return luaL_error(L, "%s; it has no option %s", kUsage, luaL_tolstring(L, -1, nullptr));
    }
    if (lua_getfield(L, 1, "name") != LUA_TSTRING) return luaL_error(L, "%s", kUsage);
    const int fourth_type = lua_getfield(L, 1, "fourth");
    if (fourth_type != LUA_TNIL && fourth_type != LUA_TBOOLEAN) return luaL_error(L, "%s", kUsage);
    const bool fourth_state = lua_toboolean(L, 3) != 0;
    std::size_t length = 0;
    const char* name = lua_tolstring(L, 2, &length);

    char message[512] = "";
    int id = -1;
    try {
        id = create_lua_mod(*hooks, name, length, fourth_state);
    } catch (const std::exception& error) {
        std::snprintf(message, sizeof message, "%s", error.what());
    }
    if (id < 0) return luaL_error(L, "%s", message);

    static const luaL_Reg methods[] = {
        {"run", lua_mod_run},
        {"run_in_state", lua_mod_run_in_state},
        {"stop", lua_mod_stop},
        {nullptr, nullptr},
    };
    lua_createtable(L, 0, 4);
    lua_pushvalue(L, 2);
    lua_setfield(L, -2, "name");
    lua_pushlightuserdata(L, hooks);
    lua_pushinteger(L, id);
    luaL_setfuncs(L, methods, 2);
    return 1;
}

}  // namespace

TestHooks::TestHooks(host::CppUserModBase* mod, StartMod start, UninstallMod uninstall, std::u16string mod_name)
    : mod_(mod), start_(start), uninstall_(uninstall), mod_name_(std::move(mod_name)) {}

void TestHooks::install(host_model::LuaModStates& states) {
    states_ = &states;
    static const luaL_Reg functions[] = {
        {"run_in_state", run_in_state},
        {"lua_stop", guarded<lua_stop_body>},
        {"lua_start", guarded<lua_start_body>},
        {"uninstall", guarded<uninstall_body>},
        {"start_mod", guarded<start_mod_body>},
        {"mod", sim_mod},
        {nullptr, nullptr},
    };
    for (int i = 0; i < states.count(); ++i) {
        lua_State* L = states.state(i).get_lua_state();
        if (lua_getglobal(L, "Sim") != LUA_TTABLE) throw std::logic_error("the runner's Sim functions need the simulated game's Sim table");
        lua_pushlightuserdata(L, this);
        luaL_setfuncs(L, functions, 1);
        lua_pop(L, 1);
    }
}

void TestHooks::on_game_thread(const std::function<void()>& work) {
    if (game_work_) game_work_(work);
    else work();
}

void TestHooks::finish() {
    on_game_thread([] {
        host_model::refuse_next_registrations(0);
        host_model::refuse_next_unregistrations(0);
    });
    for (std::size_t id = 0; id < lua_mods_.size(); ++id)
        if (lua_mods_[id]->states) stop_lua_mod(static_cast<int>(id));
    if (mod_ && !lua_stopped_) stop_lua(mod_name_);
    if (mod_) uninstall_now();
    finished_ = true;
}

lua_State* TestHooks::state(int i) const { return states_->state(i).get_lua_state(); }
int TestHooks::state_count() const { return states_->count(); }

void TestHooks::require_running(const char* function) const {
    if (finished_) throw std::runtime_error(std::string(function) + ": the runner has finished");
}

void TestHooks::stop_lua(std::u16string_view name) {
    if (!mod_) throw std::runtime_error("the mod is uninstalled");
    host_model::LuaModStates& states = *states_;
    mod_->on_lua_stop(name, states.state(0), states.state(1), states.state(2), states.fourth());
    lua_stopped_ = true;
}

void TestHooks::start_lua(std::u16string_view name) {
    if (!mod_) throw std::runtime_error("the mod is uninstalled");
    host_model::LuaModStates& states = *states_;
    lua_stopped_ = false;
    mod_->on_lua_start(name, states.state(0), states.state(1), states.state(2), states.fourth());
}

void TestHooks::uninstall_now() {
    if (!mod_) throw std::runtime_error("the mod is uninstalled");
    uninstall_(std::exchange(mod_, nullptr));
}

void TestHooks::start_mod_now() {
    if (mod_) throw std::runtime_error("Sim.start_mod: a mod is installed (Sim.uninstall it first)");
    host::CppUserModBase* mod = nullptr;
    on_game_thread([&] { mod = start_(); });
    if (!mod) throw std::runtime_error("Sim.start_mod: start_mod returned no mod");
    mod_ = mod;
    lua_stopped_ = false;
}

int TestHooks::add_lua_mod(std::u16string name, bool fourth_state) {
    if (!mod_) throw std::runtime_error("Sim.mod: the mod is uninstalled");
    auto added = std::make_unique<LuaMod>();
    added->name = std::move(name);
    on_game_thread([&] {
        added->states = std::make_unique<host_model::LuaModStates>(fourth_state);
        for (int i = 0; i < added->states->count(); ++i) lumora::sim::install_lua_api(added->states->state(i).get_lua_state());
    });
    lua_mods_.push_back(std::move(added));
    LuaMod& lua_mod = *lua_mods_.back();
    host_model::LuaModStates& states = *lua_mod.states;
    mod_->on_lua_start(lua_mod.name, states.state(0), states.state(1), states.state(2), states.fourth());
    return static_cast<int>(lua_mods_.size() - 1);
}

TestHooks::LuaMod& TestHooks::lua_mod(int id) {
    if (id < 0 || static_cast<std::size_t>(id) >= lua_mods_.size()) throw std::logic_error("no Lua mod of that id");
    return *lua_mods_[static_cast<std::size_t>(id)];
}

lua_State* TestHooks::lua_mod_state(int id, int i) const noexcept {
    if (id < 0 || static_cast<std::size_t>(id) >= lua_mods_.size()) return nullptr;
    const LuaMod& lua_mod = *lua_mods_[static_cast<std::size_t>(id)];
    if (!lua_mod.states || i < 0 || i >= lua_mod.states->count()) return nullptr;
    return lua_mod.states->state(i).get_lua_state();
}

int TestHooks::lua_mod_state_count(int id) const noexcept {
    if (id < 0 || static_cast<std::size_t>(id) >= lua_mods_.size()) return 0;
    const LuaMod& lua_mod = *lua_mods_[static_cast<std::size_t>(id)];
    return lua_mod.states ? lua_mod.states->count() : 0;
}

void TestHooks::enter_lua_mod(int id) noexcept {
    if (id >= 0 && static_cast<std::size_t>(id) < lua_mods_.size()) ++lua_mods_[static_cast<std::size_t>(id)]->runs;
}

void TestHooks::leave_lua_mod(int id) noexcept {
    if (id >= 0 && static_cast<std::size_t>(id) < lua_mods_.size()) --lua_mods_[static_cast<std::size_t>(id)]->runs;
}

void TestHooks::stop_lua_mod(int id) {
    LuaMod& lua_mod = this->lua_mod(id);
    const std::string name = host_model::narrow(lua_mod.name);
    if (!lua_mod.states) throw std::runtime_error("Sim.mod:stop: the Lua mod is stopped (" + name + ")");
    if (lua_mod.runs > 0) throw std::runtime_error("Sim.mod:stop: the Lua mod is running a chunk (" + name + ")");
    host_model::LuaModStates& states = *lua_mod.states;
    // The mod releases what it keeps in these states during its Lua stop: they close only after.
    if (mod_) mod_->on_lua_stop(lua_mod.name, states.state(0), states.state(1), states.state(2), states.fourth());
    lua_mod.states.reset();
}

}  // namespace runner
