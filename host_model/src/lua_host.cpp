// The host's Lua side: the wrapper, function registration, object userdata and Lua states.

#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <type_traits>

#include <lua.hpp>

#include "world.hpp"

namespace host {

namespace {

// The host's wrapper of an object inside Lua userdata. Thread-safety: that of its Lua state
// (game thread only).
struct UObjectWrapper {
    // The wrapped object pointer. It may be null: `object_tostring` prints "null" for it, and
    // `object_eq` compares these pointers, so two wrappers of null compare equal.
    UObject* object;
};

// Reads the wrapper of the host userdata at `index`; null when it is not one.
UObjectWrapper* wrapper_at(lua_State* L, int index) {
    // User value 1 records how the block holds the wrapper. With 0 the wrapper sits inside the
    // block; with 1 the block holds a pointer to a heap wrapper. Anything else gives null. The
    // size checks keep a foreign userdata that carries a matching user value from being read past
    // its end.
    if (lua_type(L, index) != LUA_TUSERDATA) return nullptr;
    // In Lua 5.4 this pushes nil when the userdata has no such user value, so the pop below is
    // needed in every case.
    int type = lua_getiuservalue(L, index, 1);
    lua_Integer internal_type = -1;
    // Only an integer counts, so a float such as 0.0 leaves the type at -1 and is rejected.
    if (type == LUA_TNUMBER && lua_isinteger(L, -1)) internal_type = lua_tointeger(L, -1);
    lua_pop(L, 1);
    void* block = lua_touserdata(L, index);
    std::size_t size = lua_rawlen(L, index);
    if (internal_type == 0 && size >= sizeof(UObjectWrapper)) return static_cast<UObjectWrapper*>(block);
    if (internal_type == 1 && size >= sizeof(UObjectWrapper*)) return *static_cast<UObjectWrapper**>(block);
    return nullptr;
}

// Only a boxed wrapper (type 1) owns heap memory. An inline one is freed by Lua along with its
// block. The slot is set to null so a second finalizer run deletes nothing, and so `wrapper_at`
// then hands back null for this block.
int object_gc(lua_State* L) {
    int type = lua_getiuservalue(L, 1, 1);
    bool boxed = type == LUA_TNUMBER && lua_isinteger(L, -1) && lua_tointeger(L, -1) == 1;
    lua_pop(L, 1);
    if (boxed && lua_rawlen(L, 1) >= sizeof(UObjectWrapper*)) {
        auto** slot = static_cast<UObjectWrapper**>(lua_touserdata(L, 1));
        delete *slot;
        *slot = nullptr;
    }
    return 0;
}

// Lua calls this only when both operands are full userdata that are not the same block. Two
// wrappers of the same object pointer are then equal, whether inline or boxed.
int object_eq(lua_State* L) {
    UObjectWrapper* a = wrapper_at(L, 1);
    UObjectWrapper* b = wrapper_at(L, 2);
    lua_pushboolean(L, a && b && a->object == b->object);
    return 1;
}

// Produces "UObject: " followed by the full name, or "UObject: null". Only a missing wrapper or a
// null object is singled out here. The destroyed flag is not tested.
int object_tostring(lua_State* L) {
    UObjectWrapper* w = wrapper_at(L, 1);
    std::string text = "UObject: ";
    if (!w || !w->object) text += "null";
    else text += host_model::narrow(w->object->GetFullName());
    lua_pushlstring(L, text.data(), text.size());
    return 1;
}

// obj:GetFullName(), obj:GetName(): texts of a live object, nil otherwise.
int object_full_name(lua_State* L) {
    UObjectWrapper* w = wrapper_at(L, 1);
    if (!w || !w->object || host_model::is_destroyed(w->object)) {
        lua_pushnil(L);
        return 1;
    }
    std::string text = host_model::narrow(w->object->GetFullName());
    lua_pushlstring(L, text.data(), text.size());
    return 1;
}

int object_name(lua_State* L) {
    UObjectWrapper* w = wrapper_at(L, 1);
    if (!w || !w->object || host_model::is_destroyed(w->object)) {
        lua_pushnil(L);
        return 1;
    }
    std::string text = host_model::narrow(w->object->GetName());
    lua_pushlstring(L, text.data(), text.size());
    return 1;
}

// obj:IsValid(): the object is not null and not destroyed.
int object_is_valid(lua_State* L) {
    // Any value that is not a host wrapper gives false.
    UObjectWrapper* w = wrapper_at(L, 1);
    lua_pushboolean(L, w && w->object && !host_model::is_destroyed(w->object));
    return 1;
}

// The host's struct-value userdata: what it stands for and the lender's id.
struct StructValueWrapper {
    // The borrowed struct description. Its address is only trusted while `id` is still in the
    // world's lent list.
    StructValueRef value;
    // The id of the `StructValueLender` that pushed this value. Copies made by
    // `push_changed_struct_value` keep it.
    uint64 id;
};

// Performs a linear scan of the ids of lenders still alive. Ids come from a counter that only
// increases, so an id that has been erased never turns up again.
bool lent_now(uint64 id) {
    const auto& lent = host_model::detail::world().lent_struct_values;
    return std::find(lent.begin(), lent.end(), id) != lent.end();
}

// Both the object and the function metatables are built by this method, so both share the same
// metamethods and the same three methods. The `__index` table is what makes `obj:GetName()`
// resolve. The final pop leaves the stack as it was.
void install_metatable(lua_State* L, const char* name) {
    luaL_newmetatable(L, name);
    lua_pushcfunction(L, object_gc);
    lua_setfield(L, -2, "__gc");
    lua_pushcfunction(L, object_eq);
    lua_setfield(L, -2, "__eq");
    lua_pushcfunction(L, object_tostring);
    lua_setfield(L, -2, "__tostring");
    lua_createtable(L, 0, 3);
    lua_pushcfunction(L, object_full_name);
    lua_setfield(L, -2, "GetFullName");
    lua_pushcfunction(L, object_name);
    lua_setfield(L, -2, "GetName");
    lua_pushcfunction(L, object_is_valid);
    lua_setfield(L, -2, "IsValid");
    lua_setfield(L, -2, "__index");
    lua_pop(L, 1);
}

}  // namespace

namespace LuaMadeSimple {

// On a non-wrapper, pushes a traceback string onto this state's stack and then throws. The message
// is left on the Lua stack for the catcher to read.
UObject* Lua::get_userdata(int index) const {
    UObjectWrapper* wrapper = wrapper_at(state_, index);
    if (!wrapper) {
        luaL_traceback(state_, state_, "userdata is not a host object wrapper", 1);
        throw std::runtime_error("See traceback");
    }
    return wrapper->object;
}

}  // namespace LuaMadeSimple

// Returns false only when the value lacks the struct-value metatable. Once the lender has been
// destroyed, the reference is still returned, but with a null address, so the type and property
// metadata survive without the memory.
bool LuaType::read_struct_value(const LuaMadeSimple::Lua& lua, int index, StructValueRef& out) {
    const auto* wrapper = static_cast<const StructValueWrapper*>(luaL_testudata(lua.get_lua_state(), index, kStructValueMetatable));
    if (!wrapper) return false;
    out = wrapper->value;
    if (!lent_now(wrapper->id)) out.address = nullptr;
    return true;
}

// Always pushes the inline form (internal type 0), which needs no finalizer work.
void LuaType::auto_construct_object(const LuaMadeSimple::Lua& lua, UObject* object) {
    host_model::push_object_with_internal_type(lua.get_lua_state(), object, 0);
}

// --- mod base -------------------------------------------------------------------------------

CppUserModBase::CppUserModBase() = default;
CppUserModBase::~CppUserModBase() = default;
// Every hook of the base does nothing, so a mod overrides only the ones it needs.
void CppUserModBase::on_update() {}
void CppUserModBase::on_unreal_init() {}
void CppUserModBase::on_ui_init() {}
void CppUserModBase::on_program_start() {}
void CppUserModBase::on_lua_start(LuaMadeSimple::Lua&, LuaMadeSimple::Lua&, LuaMadeSimple::Lua&, std::vector<LuaMadeSimple::Lua*>&) {}
void CppUserModBase::on_lua_start(std::u16string_view, LuaMadeSimple::Lua&, LuaMadeSimple::Lua&, LuaMadeSimple::Lua&,
                                  std::vector<LuaMadeSimple::Lua*>&) {}
void CppUserModBase::on_lua_start(LuaMadeSimple::Lua&, LuaMadeSimple::Lua&, LuaMadeSimple::Lua&, LuaMadeSimple::Lua*) {}
void CppUserModBase::on_lua_start(std::u16string_view, LuaMadeSimple::Lua&, LuaMadeSimple::Lua&, LuaMadeSimple::Lua&,
                                  LuaMadeSimple::Lua*) {}
void CppUserModBase::on_lua_stop(LuaMadeSimple::Lua&, LuaMadeSimple::Lua&, LuaMadeSimple::Lua&, std::vector<LuaMadeSimple::Lua*>&) {}
void CppUserModBase::on_lua_stop(std::u16string_view, LuaMadeSimple::Lua&, LuaMadeSimple::Lua&, LuaMadeSimple::Lua&,
                                 std::vector<LuaMadeSimple::Lua*>&) {}
void CppUserModBase::on_lua_stop(LuaMadeSimple::Lua&, LuaMadeSimple::Lua&, LuaMadeSimple::Lua&, LuaMadeSimple::Lua*) {}
void CppUserModBase::on_lua_stop(std::u16string_view, LuaMadeSimple::Lua&, LuaMadeSimple::Lua&, LuaMadeSimple::Lua&,
                                 LuaMadeSimple::Lua*) {}
void CppUserModBase::on_dll_load(std::u16string_view) {}
void CppUserModBase::render_tab() {}
void CppUserModBase::on_cpp_mods_loaded() {}

}  // namespace host

namespace host_model {

// A value of 1 boxes a heap wrapper, which `object_gc` frees. Any other value is stored inline,
// but that value is still written as user value 1, so `wrapper_at` reads back only 0 or 1.
void push_object_with_internal_type(lua_State* L, UObject* object, int internal_type) {
    // This is an exact class match: only objects whose class is the function class get the
    // function metatable.
    bool is_function = object && detail::of(object)->ClassPrivate == detail::world().function_class;
    if (internal_type == 1) {
        auto** slot = static_cast<host::UObjectWrapper**>(lua_newuserdatauv(L, sizeof(host::UObjectWrapper*), 1));
        *slot = new host::UObjectWrapper{object};
    } else {
        auto* wrapper = static_cast<host::UObjectWrapper*>(lua_newuserdatauv(L, sizeof(host::UObjectWrapper), 1));
        wrapper->object = object;
    }
    lua_pushinteger(L, internal_type);
    lua_setiuservalue(L, -2, 1);
    luaL_setmetatable(L, is_function ? host::kFunctionMetatable : host::kObjectMetatable);
}

// Takes a fresh id and marks it lent. Struct values pushed by this lender resolve their address
// only while the lender lives.
StructValueLender::StructValueLender(UScriptStruct* type, void* address, FStructProperty* property)
    : value_{type, address, property}, id_(detail::world().next_struct_value_id++) {
    detail::world().lent_struct_values.push_back(id_);
}

// Erasing the id makes `read_struct_value` null the address of every value this lender pushed,
// including changed copies.
StructValueLender::~StructValueLender() { std::erase(detail::world().lent_struct_values, id_); }

// Each push makes a new block with no user values. All of the blocks share this lender's id.
void StructValueLender::push(lua_State* L) const {
    auto* wrapper = static_cast<host::StructValueWrapper*>(lua_newuserdatauv(L, sizeof(host::StructValueWrapper), 0));
    *wrapper = {value_, id_};
    luaL_setmetatable(L, kStructValueMetatable);
}

// Copies the struct value at `index` into a new block and applies the change. The clear flags are
// checked last, so a clear wins over a new property given in the same change. The lender id is
// kept, so the copy's address still lapses with the original lender.
void push_changed_struct_value(lua_State* L, int index, const StructValueChange& change) {
    const auto* original = static_cast<const host::StructValueWrapper*>(luaL_testudata(L, index, kStructValueMetatable));
    if (!original) throw std::runtime_error("not a struct value");
    host::StructValueWrapper copy = *original;
    if (change.type) copy.value.type = change.type;
    if (change.property) copy.value.property = change.property;
    if (change.clear_property) copy.value.property = nullptr;
    if (change.clear_address) copy.value.address = nullptr;
    auto* wrapper = static_cast<host::StructValueWrapper*>(lua_newuserdatauv(L, sizeof(host::StructValueWrapper), 0));
    *wrapper = copy;
    luaL_setmetatable(L, kStructValueMetatable);
}

// Every state gets the standard libraries, the two object metatables and an empty struct-value
// metatable. The struct-value metatable serves only as the tag that `luaL_testudata` checks.
LuaModStates::LuaModStates(bool with_fourth_state) {
    auto make = [] {
        lua_State* L = luaL_newstate();
        if (!L) throw std::runtime_error("cannot create a Lua state");
        luaL_openlibs(L);
        host::install_metatable(L, host::kObjectMetatable);
        host::install_metatable(L, host::kFunctionMetatable);
        luaL_newmetatable(L, host::kStructValueMetatable);
        lua_pop(L, 1);
        return std::make_unique<LuaMadeSimple::Lua>(L);
    };
    for (auto& state : states_) state = make();
    if (with_fourth_state) fourth_ = make();
}

LuaModStates::~LuaModStates() {
    for (auto& state : states_)
        if (state) lua_close(state->get_lua_state());
    if (fourth_) lua_close(fourth_->get_lua_state());
}

// Index 3 reaches the fourth state only when it was made. Otherwise 3, like any index outside 0 to
// 2, throws `std::out_of_range`.
LuaMadeSimple::Lua& LuaModStates::state(int i) {
    if (i == 3 && fourth_) return *fourth_;
    if (i < 0 || i > 2) throw std::out_of_range("no such Lua state");
    return *states_[i];
}

}  // namespace host_model
