#pragma once
// The host's Lua wrapper. The mod reads its arguments from the raw state directly; the wrapper
// registers functions and converts host objects to and from Lua values.

#include <string_view>

#include "host/core.hpp"

struct lua_State;

namespace host {
class UObject;
class UScriptStruct;
class FStructProperty;

// Names of the metatables the host gives its object userdata: functions carry the second.
inline constexpr const char* kObjectMetatable = "UObject";
inline constexpr const char* kFunctionMetatable = "UFunction";
// The metatable of the host's struct-value userdata (a struct value lent to a Lua hook).
inline constexpr const char* kStructValueMetatable = "UStructValue";

// What a struct-value userdata stands for: the struct type, the value's address and the struct
// property the value belongs to. The host lends the value only while the call that owns it runs;
// afterwards the address reads as null.
struct StructValueRef {
    UScriptStruct* type = nullptr;
    void* address = nullptr;
    FStructProperty* property = nullptr;
};

namespace LuaMadeSimple {

class Lua;
// A native Lua function: reads its arguments from the state, pushes its results and returns
// their number. A C++ exception that leaves it becomes a Lua error in the calling script.
using LuaCallback = int (*)(const Lua& lua);

class HOST_API Lua {
public:
    explicit Lua(lua_State* state) : state_(state) {}

    lua_State* get_lua_state() const { return state_; }
    // Makes `callback` the global function `name` of this state.
    void register_function(std::string_view name, LuaCallback callback) const;

    int64 get_integer(int index) const;
    void set_bool(bool value) const;
    void set_integer(int64 value) const;
    void set_string(std::string_view value) const;
    void set_nil() const;

    // The object behind the host userdata at `index`. The userdata's first user value says how
    // the host wrapper is stored (0 inside the userdata, 1 behind a pointer in it); for any
    // other value a traceback is pushed and std::runtime_error("See traceback") is thrown.
    UObject* get_userdata(int index) const;

private:
    lua_State* state_;
};

}  // namespace LuaMadeSimple

namespace LuaType {
// Pushes `object` (which may be null) as host userdata; functions get the metatable
// "UFunction", other objects "UObject".
HOST_API void auto_construct_object(const LuaMadeSimple::Lua& lua, UObject* object);
// Reads the struct-value userdata at `index` into `out`; false (out untouched) for any other
// value. The address is null once the value's call has ended.
HOST_API bool read_struct_value(const LuaMadeSimple::Lua& lua, int index, StructValueRef& out);
}  // namespace LuaType

}  // namespace host
