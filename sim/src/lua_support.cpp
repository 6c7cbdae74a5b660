/*
 * Implements the shared helpers behind every Sim function: argument readers, value pushers,
 * options-table lookups, the tables that stand for widgets, and registry storage for game
 * callbacks. Readers check the Lua type strictly and report a mismatch through argument_error,
 * which throws instead of raising a Lua error. Each pusher leaves exactly one new value on the
 * stack, while option leaves one only when it answers true. callback_thread and keep_callback
 * store a shared thread and callback functions in the registry, where run_kept_callback later
 * finds them.
 */
#include "lua_support.hpp"

#include <cstdint>
#include <stdexcept>

#include "host/lua.hpp"
#include "host_model/model.hpp"

namespace lumora::sim::lua_support {

void argument_error(const std::string& text) { throw std::runtime_error(text); }

lua_Integer integer_arg(lua_State* L, int index, const char* name) {
    int ok = 0;
    // ok is set only for an integer, or for a float or numeric string that converts without loss:
    // 3.0 reads as 3, while 3.5 or "x" is refused.
    const lua_Integer value = lua_tointegerx(L, index, &ok);
    if (!ok) argument_error(std::string(name) + " must be an integer");
    return value;
}

int index_arg(lua_State* L, int index, const char* name) {
    const lua_Integer value = integer_arg(L, index, name);
    // lua_Integer is wider than int, so 2147483648 (2^31) is refused here instead of wrapping to a
    // negative int.
    if (value < INT32_MIN || value > INT32_MAX) argument_error(std::string(name) + " is out of range");
    return static_cast<int>(value);
}

bool boolean_arg(lua_State* L, int index, const char* name) {
    // The exact type is required, so nil or 0 cannot slip through as false or true.
    if (lua_type(L, index) != LUA_TBOOLEAN) argument_error(std::string(name) + " must be a boolean");
    return lua_toboolean(L, index) != 0;
}

void read_setup_order(lua_State* L, int options, std::vector<std::u16string>& order) {
    lua_getfield(L, options, "order");
    // An absent field keeps the caller's default order, while an empty table yields an empty
    // order.
    if (!lua_isnil(L, -1)) {
        if (lua_type(L, -1) != LUA_TTABLE) argument_error("order must be a sequence of action names");
        order.clear();
        // Raw length and raw reads bypass metamethods; for {"A","B"}, n is 2 and order becomes
        // ["A","B"].
        for (lua_Integer i = 1, n = static_cast<lua_Integer>(lua_rawlen(L, -1)); i <= n; ++i) {
            lua_rawgeti(L, -1, i);
            order.push_back(text_arg(L, -1, "action name"));
            lua_pop(L, 1);
        }
    }
    // Pops the field pushed by lua_getfield, on both the nil and the table path.
    lua_pop(L, 1);
}

std::u16string text_arg(lua_State* L, int index, const char* name) {
    // Numbers are refused even though lua_tolstring would accept them, because it would convert
    // them to strings in place.
    if (lua_type(L, index) != LUA_TSTRING) argument_error(std::string(name) + " must be a string");
    std::size_t length = 0;
    // The explicit length keeps embedded zero bytes.
    const char* text = lua_tolstring(L, index, &length);
    return host_model::widen(std::string_view(text, length));
}

host::UObject* object_or_nil_arg(lua_State* L, int index, const char* name) {
    // An omitted trailing argument is treated like an explicit nil.
    if (lua_isnoneornil(L, index)) return nullptr;
    if (lua_type(L, index) != LUA_TUSERDATA) argument_error(std::string(name) + " must be an object or nil");
    return host::LuaMadeSimple::Lua(L).get_userdata(index);
}

void push_utf8(lua_State* L, std::u16string_view text) {
    const std::string utf8 = host_model::narrow(text);
    lua_pushlstring(L, utf8.data(), utf8.size());
}

void push_object_or_nil(lua_State* L, host::UObject* object) {
    if (!object) lua_pushnil(L);
    else host_model::push_object_with_internal_type(L, object, 0);
}

void push_object_list(lua_State* L, const std::vector<host::UObject*>& objects) {
    lua_createtable(L, static_cast<int>(objects.size()), 0);
    for (std::size_t i = 0; i < objects.size(); ++i) {
        // A null entry pushes nil, so {a, null, b} sets t[1] and t[3] and leaves t[2] empty.
        push_object_or_nil(L, objects[i]);
        lua_rawseti(L, -2, static_cast<lua_Integer>(i + 1));
    }
}

void require_options_table(lua_State* L, const char* function) {
    if (!lua_isnoneornil(L, 1) && lua_type(L, 1) != LUA_TTABLE) argument_error(std::string(function) + " takes a table of options");
}

bool option(lua_State* L, const char* name) {
    // Nothing is pushed on a false answer, so callers pop only after true.
    if (lua_type(L, 1) != LUA_TTABLE) return false;
    lua_getfield(L, 1, name);
    // Only nil counts as absent, so a field set to false still answers true.
    if (!lua_isnil(L, -1)) return true;
    lua_pop(L, 1);
    return false;
}

const Palbox* palbox_of_table(lua_State* L, int index) {
    if (lua_type(L, index) != LUA_TTABLE) return nullptr;
    lua_getfield(L, index, "__palbox");
    // luaL_testudata yields null for any value that is not a userdata with this metatable, so an
    // ordinary value in "__palbox" gives null rather than a bad cast.
    auto** box = static_cast<Palbox**>(luaL_testudata(L, -1, kPalboxMetatable));
    lua_pop(L, 1);
    return box ? *box : nullptr;
}

host::UObject* widget_field(lua_State* L, const char* what) {
    // A call written t.method() instead of t:method() puts no table at index 1.
    if (lua_type(L, 1) != LUA_TTABLE) argument_error(std::string(what) + " method called without its table (use t:method())");
    lua_getfield(L, 1, "widget");
    host::UObject* widget = lua_type(L, -1) == LUA_TUSERDATA ? host::LuaMadeSimple::Lua(L).get_userdata(-1) : nullptr;
    lua_pop(L, 1);
    if (!widget) argument_error(std::string(what) + " has no widget");
    return widget;
}

void push_widget_table(lua_State* L, host::UObject* widget, const char* metatable_name, const luaL_Reg* methods) {
    lua_createtable(L, 0, 6);
    push_object_or_nil(L, widget);
    lua_setfield(L, -2, "widget");
    // luaL_newmetatable returns 0 when the name is already registered, so the methods table is
    // built once per name and later calls keep the first `methods`.
    if (luaL_newmetatable(L, metatable_name)) {
        lua_newtable(L);
        luaL_setfuncs(L, methods, 0);
        lua_setfield(L, -2, "__index");
    }
    // luaL_newmetatable left the metatable on the stack in both cases; this pops it into the new
    // table.
    lua_setmetatable(L, -2);
}

std::string text_of_error(lua_State* L, int index) {
    // A number error value also takes the second branch, giving "(error object is a number
    // value)".
    return lua_type(L, index) == LUA_TSTRING ? lua_tostring(L, index)
                                             : std::string("(error object is a ") + luaL_typename(L, index) + " value)";
}

void push_texts(lua_State* L, const std::vector<std::string>& texts) {
    lua_createtable(L, static_cast<int>(texts.size()), 0);
    for (std::size_t i = 0; i < texts.size(); ++i) {
        lua_pushlstring(L, texts[i].data(), texts[i].size());
        lua_rawseti(L, -2, static_cast<lua_Integer>(i + 1));
    }
}

lua_State* callback_thread(lua_State* L) {
    static constexpr const char* kRegistry = "LumoraSimCallbackThread";
    lua_getfield(L, LUA_REGISTRYINDEX, kRegistry);
    lua_State* thread = lua_tothread(L, -1);
    lua_pop(L, 1);
    if (thread) return thread;
    // lua_newthread pushes the thread; storing it in the registry pops it and keeps it from being
    // collected.
    thread = lua_newthread(L);
    lua_setfield(L, LUA_REGISTRYINDEX, kRegistry);
    return thread;
}

void keep_callback(lua_State* L, const char* registry, const void* key, int value_index) {
    // Made absolute because the pushes below shift relative indexes; -1 would otherwise name the
    // registry table.
    value_index = lua_absindex(L, value_index);
    lua_getfield(L, LUA_REGISTRYINDEX, registry);
    if (!lua_istable(L, -1)) {
        lua_pop(L, 1);
        lua_newtable(L);
        // The copy keeps the new table on the stack after lua_setfield stores the original.
        lua_pushvalue(L, -1);
        lua_setfield(L, LUA_REGISTRYINDEX, registry);
    }
    lua_pushvalue(L, value_index);
    // Keyed by the raw pointer; storing nil removes the entry.
    lua_rawsetp(L, -2, key);
    lua_pop(L, 1);
}

}  // namespace lumora::sim::lua_support
