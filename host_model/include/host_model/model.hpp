#pragma once
// The replacement host's own surface: what the simulated game, the runner and the tests use to
// build a world on the engine model and to play the host's part. A mod never includes this.
//
// Threads: the world is not guarded and need not be. Like the engine's object system, it is
// used from the game thread only (the thread that last called reset_world): every operation
// here, and every host operation on objects, properties, calls, hooks and Lua states, must run
// there. Only names (FName), the allocator (FMemory) and text values (layout::Text copies) may be
// used from any thread.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/host.hpp"
#include "host/operations.hpp"
#include "host_model/values.hpp"

// The replacement host's operation table, filled once per process.
extern "C" const LumoraHostOperations* lumora_replacement_host_operations(void);

namespace host_model {

using namespace host;

// Function flags a game marks its functions with, beside FUNC_Native (which the mod reads).
inline constexpr EFunctionFlags FUNC_Final = 0x00000001;
inline constexpr EFunctionFlags FUNC_Event = 0x00000800;
inline constexpr EFunctionFlags FUNC_Static = 0x00002000;
inline constexpr EFunctionFlags FUNC_Public = 0x00020000;
inline constexpr EFunctionFlags FUNC_HasOutParms = 0x00400000;
inline constexpr EFunctionFlags FUNC_BlueprintCallable = 0x04000000;
inline constexpr EFunctionFlags FUNC_BlueprintEvent = 0x08000000;
inline constexpr EFunctionFlags FUNC_BlueprintPure = 0x10000000;
inline constexpr EFunctionFlags FUNC_Const = 0x40000000;

// What a function does when it runs: `self` is the context object, `parms` the parameter block
// (null for a function without parameters).
using FunctionImpl = std::function<void(UObject* self, uint8* parms)>;

// --- world lifetime -------------------------------------------------------------------------

// Destroys every object, class, callback and output line and starts an empty world on the
// calling thread, which becomes the game thread. Reports the engine version given.
void reset_world_state(int32 engine_major, int32 engine_minor);
// reset_world_state, with the caller's host layer (its copy of the host operations) pointed at
// this host's operation table first.
inline void reset_world(int32 engine_major = 5, int32 engine_minor = 1) {
    host::install_operations(lumora_replacement_host_operations());
    reset_world_state(engine_major, engine_minor);
}
// True when the model lays properties on the older field chain (engine before 4.25).
bool uses_field_chain();

// --- types ----------------------------------------------------------------------------------

UObject* create_package(std::u16string_view path);
// A class named `name` in `package`, deriving from `super` (null: the root object class).
// Properties of a super class must be added before classes derive from it.
UClass* define_class(UObject* package, std::u16string_view name, UClass* super = nullptr);
UScriptStruct* define_struct(UObject* package, std::u16string_view name);
UEnum* define_enum(UObject* package, std::u16string_view name);
// A function on `owner`. Native functions run `impl` directly; script functions (without
// FUNC_Native) run it through the script-execution entry and the script-function hooks.
UFunction* define_function(UClass* owner, std::u16string_view name, EFunctionFlags flags, FunctionImpl impl);
// The root object class, the class of classes and the class of functions.
UClass* object_class();
UClass* function_class();

// Adds a property of kind `P` to `owner` at the next aligned offset and returns it for further
// set-up (PropertyClass, Inner, Struct, ...). Sizes and alignment come from the kind.
template <class P>
P* add_property(UStruct* owner, std::u16string_view name, EPropertyFlags flags = 0);
// Convenience makers for composed kinds.
FArrayProperty* add_array_property(UStruct* owner, std::u16string_view name, FProperty* inner, EPropertyFlags flags = 0);
FMapProperty* add_map_property(UStruct* owner, std::u16string_view name, FProperty* key, FProperty* value,
                               EPropertyFlags flags = 0);
FStructProperty* add_struct_property(UStruct* owner, std::u16string_view name, UScriptStruct* type,
                                     EPropertyFlags flags = 0);
FObjectProperty* add_object_property(UStruct* owner, std::u16string_view name, UClass* property_class,
                                     EPropertyFlags flags = 0);
FEnumProperty* add_enum_property(UStruct* owner, std::u16string_view name, UEnum* enumeration,
                                 EPropertyFlags flags = 0);
// A bool packed into a shared byte: `bit` 0..7 within the byte at the property's offset.
FBoolProperty* add_bitfield_property(UStruct* owner, std::u16string_view name, int bit, EPropertyFlags flags = 0);
// An element property for arrays and maps: not linked into any struct.
template <class P>
P* make_inner_property(std::u16string_view name);

// --- objects --------------------------------------------------------------------------------

// A new object of `cls` with its properties constructed. `outer` null puts it in the transient
// package. Throws std::runtime_error when `outer` already holds a live object of that name
// (names compare without letter case); the makers of packages' types above share the rule.
UObject* new_object(UClass* cls, UObject* outer, std::u16string_view name);
// The class's default object, created on first use with the name "Default__<Class>".
UObject* default_object(UClass* cls);
// Destroys `object`: its slot and its path are freed (the index may be reused with a new serial
// number, the name by a new object) and its values destroyed, but its memory is kept until
// reset_world. Objects inside it live on.
void destroy_object(UObject* object);
bool is_destroyed(const UObject* object);
// Marks `object` pending kill: its slot stays, but reads as invalid unless pending kill is allowed.
void mark_pending_kill(UObject* object);

// --- changes a game (or a test) makes to objects and types after making them ---------------
// The host layer only reads these; the replacement host's own code writes them here.

// Gives `object` another class (a game swapping an object's class, or a test forging one).
// The object's memory must be large enough for the new class's properties.
void set_object_class(UObject* object, UClass* cls);
// Replaces the function's flags (FUNC_Native does not change its native entry).
void set_function_flags(UFunction* function, EFunctionFlags flags);
// Replaces the function's native entry; null: the function has none yet (not ready to run).
void set_native_entry(UFunction* function, FNativeFuncPtr entry);
// Replaces the struct's minimum alignment (a power of two of at least 1).
void set_min_alignment(UStruct* type, int32 alignment);
// Rewrites the object's array index without moving it: a forged index for liveness tests.
void set_internal_index(UObject* object, int32 index);
// Takes `field` out of `owner`'s older field chain (where functions are linked); false when it
// is not there. The field itself lives on until destroyed.
bool unlink_field(UStruct* owner, UField* field);
// Makes the class forget its default object (not destroyed): default_object makes a new one.
void forget_default_object(UClass* cls);

// Replaces the property's flags (a game or a test turning a parameter into an output, ...).
void set_property_flags(FProperty* property, EPropertyFlags flags);
// Replaces the property's minimum alignment (a power of two of at least 1); the offsets of
// properties already added stay.
void set_min_alignment(FProperty* property, int32 alignment);
// Replaces the class the property's values must be of.
void set_property_class(FObjectPropertyBase* property, UClass* cls);
// Replaces the array's element property (made by make_inner_property).
void set_inner(FArrayProperty* property, FProperty* inner);
// Gives the delegate property the function signature it accepts.
void set_signature_function(FDelegateProperty* property, UFunction* signature);

// Runs `function`'s native entry on `self` directly, as a native body that runs another
// function's entry itself does: the frame holds `parms`, no journal row is made and no instance
// post-hook runs (the script entry still runs the script-function callbacks). Throws
// std::runtime_error when the function has no native entry.
void call_native_entry(UObject* self, UFunction* function, void* parms, void* result = nullptr);

// How many values of `function`'s parameter structure have been constructed
// (UStruct::InitializeStruct) and destroyed (UStruct::DestroyStruct) since it was defined, so
// that tests can prove every parameter block is destroyed exactly once.
// Thread-safety: a plain value, copied out of the world.
struct StructValueCounts {
    int64 initialized = 0;
    int64 destroyed = 0;
};
StructValueCounts parameter_value_counts(const UFunction* function);

// --- calls ----------------------------------------------------------------------------------

// The game's own call of `function` on `self` (from script): dispatches through the script
// function hooks and instance post-hooks, but not the process-event pre-callbacks.
void game_call(UObject* self, UFunction* function, void* parms);

// --- call journal ---------------------------------------------------------------------------

// Where a call of a game function entered the host: UObject::ProcessEvent, or the game's own
// call (game_call).
enum class CallVia { ProcessEvent, Game };

// One call of a game function, as it entered the host. `ran` is false when a host callback kept
// the body from running: a process-event pre-callback, or for a script function a
// script-function pre-callback. Thread-safety: a plain value, copied out of the world.
struct CallRecord {
    UObject* object = nullptr;
    UFunction* function = nullptr;
    CallVia via = CallVia::ProcessEvent;
    bool ran = true;
};

// Turns the call journal on or off; a reset world has it off. While it is on, every call entering
// through ProcessEvent or game_call is appended once, in the order calls enter (a call made inside
// another's body or callbacks comes after it), and the journal grows until cleared.
void enable_call_journal(bool on);
bool call_journal_enabled();
// The journal since it was last cleared (or the world reset).
std::vector<CallRecord> call_journal();
void clear_call_journal();
// Every call entering through ProcessEvent or game_call on a destroyed object since the world
// was reset, the journal on or off; clear_call_journal leaves these.
std::vector<CallRecord> dead_calls();

// --- engine tick, thread, output ------------------------------------------------------------

// One engine tick: runs the tick work the game registered, then the engine-tick post-callbacks.
void tick(float delta_seconds = 1.0f / 60.0f);
// Work the game does on every tick (before the post-callbacks).
void on_tick(std::function<void(float)> work);

// From now on the game-thread test answers `value` (nullopt: the real thread test).
void override_game_thread(std::optional<bool> value);

const std::vector<std::u16string>& output_lines();
void clear_output();
// Called with every line as it is sent.
void set_output_listener(std::function<void(std::u16string_view)> listener);

// --- callbacks ------------------------------------------------------------------------------

// Thread-safety: a plain value, copied out of the world.
struct CallbackInfo {
    std::u16string kind;  // "ProcessEventPre", "ProcessLocalScriptFunctionPre", ..., "InstancePostHook"
    std::u16string owner_mod_name;
    std::u16string hook_name;
    // The host's id: the GlobalCallbackId of a callback, the post-hook id of an instance
    // post-hook. Unique within one kind.
    GlobalCallbackId id = 0;
    // The object an instance post-hook serves; null for the other kinds.
    UObject* instance = nullptr;
};
std::vector<CallbackInfo> registered_callbacks();
// Makes the next `count` registrations of any kind fail (id 0 / exception).
void refuse_next_registrations(int count);
// Makes the next `count` unregistrations fail (false / exception).
void refuse_next_unregistrations(int count);

// --- Lua ------------------------------------------------------------------------------------

// The Lua states of one Lua mod (three, or four with a hook state), with the host's
// metatables installed and the standard libraries opened.
// Thread-safety: none. A Lua state is used by one thread at a time; the runner and the tests
// use these on the game thread, where the functions registered into them run.
class LuaModStates {
public:
    explicit LuaModStates(bool with_fourth_state);
    ~LuaModStates();
    LuaModStates(const LuaModStates&) = delete;
    LuaModStates& operator=(const LuaModStates&) = delete;

    LuaMadeSimple::Lua& state(int i);  // 0..2, 3 when present
    LuaMadeSimple::Lua* fourth() { return fourth_.get(); }
    int count() const { return fourth_ ? 4 : 3; }

private:
    std::unique_ptr<LuaMadeSimple::Lua> states_[3];
    std::unique_ptr<LuaMadeSimple::Lua> fourth_;
};

// A struct value lent to Lua for the length of one call, as the host lends a struct return value
// to a Lua hook: push() makes struct-value userdata that read through
// LuaType::read_struct_value while the lender lives, with a null address afterwards.
// Thread-safety: game thread only.
class StructValueLender {
public:
    StructValueLender(UScriptStruct* type, void* address, FStructProperty* property);
    ~StructValueLender();
    StructValueLender(const StructValueLender&) = delete;
    StructValueLender& operator=(const StructValueLender&) = delete;
    // [-0, +1, m]
    void push(lua_State* L) const;

private:
    StructValueRef value_;
    uint64 id_;
};

// Pushes a copy of the struct-value userdata at `index` with parts replaced (a null member of
// `replace` keeps that part; `clear_property`/`clear_address` make that part null). The copy
// reads as live exactly while the original's lender lives. Throws std::runtime_error when the
// value at `index` is no struct-value userdata.
struct StructValueChange {
    UScriptStruct* type = nullptr;
    FStructProperty* property = nullptr;
    bool clear_property = false;
    bool clear_address = false;
};
void push_changed_struct_value(lua_State* L, int index, const StructValueChange& change);

// Pushes `object` as host userdata whose internal-type user value is `internal_type`
// (0: wrapper inside the userdata, 1: behind a pointer, anything else: a broken wrapper).
void push_object_with_internal_type(lua_State* L, UObject* object, int internal_type);

// UTF-8 <-> UTF-16 for the model's own surfaces (the runner, test fixtures). Invalid input
// throws std::runtime_error.
std::u16string widen(std::string_view utf8);
std::string narrow(std::u16string_view utf16);
#if defined(_WIN32)
// UTF-8 to the wide text of Windows calls (UTF-16 in wchar_t on Windows).
inline std::wstring widen_for_windows(std::string_view utf8) {
    std::u16string text = widen(utf8);
    return std::wstring(text.begin(), text.end());
}
#endif

}  // namespace host_model
