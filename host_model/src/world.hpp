#pragma once
// Internal state of the replacement host: one world per process.
//
// Threads: nothing here is guarded and nothing needs to be. The world is used from the game
// thread only, like the engine's object system; each class below says so in one line.

#include <memory>
#include <optional>
#include <thread>
#include <unordered_map>
#include <vector>

#include "host_model/model.hpp"
#include "layout.hpp"

namespace host {
// The engine version the world was reset to (the host layer reads it through the table).
namespace Version {
extern int32 Major;
extern int32 Minor;
}  // namespace Version
// The script-execution entry (ScriptExecutionEntry answers its address).
void ProcessInternalInternal(UObject* context, FFrame& stack, void* result);
}  // namespace host

namespace host_model::detail {

using layout::handle;
using layout::of;

// Appends one finished line to the world's output (the table's write_output).
void write_output_line(std::u16string_view text);

// Object flags the model uses.
inline constexpr EObjectFlags RF_ClassDefaultObject = 0x10;
inline constexpr EObjectFlags RF_BeginDestroyed = 0x8000;
// Object array slot flags.
inline constexpr int32 ItemFlag_PendingKill = 1 << 29;
inline constexpr int32 ItemFlag_Unreachable = 1 << 28;

// A function of the model: its implementation and its instance post-hooks.
// Thread-safety: game thread only, like every object of the world.
class ModelFunction : public layout::Function {
public:
    struct PostHook {
        int32 id;
        PostHookCallback callback;
        void* custom_data;
        UObject* instance;
        bool alive;
    };
    FunctionImpl impl;
    std::vector<std::unique_ptr<PostHook>> post_hooks;
    // Values of this function's parameter structure constructed and destroyed so far.
    mutable int64 values_initialized = 0;
    mutable int64 values_destroyed = 0;
};

// The model's own function behind a function handle.
inline ModelFunction* model_function(UFunction* function) { return static_cast<ModelFunction*>(of(function)); }
inline const ModelFunction* model_function(const UFunction* function) {
    return static_cast<const ModelFunction*>(of(function));
}

// A property as a field of the older chain.
// Thread-safety: game thread only, like every object of the world.
class PropertyField : public layout::Field {
public:
    FProperty* property = nullptr;
};

enum class CallbackKind { ProcessEventPre, ScriptPre, ScriptPost, EngineTickPost, Count };

// One registered host callback. Thread-safety: game thread only (dispatch and registration).
struct CallbackEntry {
    // Read on every dispatch: kept together at the front.
    bool alive = true;
    bool run_once = false;
    GlobalCallbackId id = 0;
    CallbackKind kind{};
    ProcessEventCallback process_event;
    ScriptFunctionCallback script;
    EngineTickCallback tick;
    FCallbackOptions options;
};

// Callbacks of one kind: those registered to run first, then the others. Entries are only
// marked dead while a dispatch runs and are swept when no dispatch is under way.
// Thread-safety: game thread only.
struct CallbackList {
    std::vector<std::unique_ptr<CallbackEntry>> first;
    std::vector<std::unique_ptr<CallbackEntry>> normal;
    bool empty() const { return first.empty() && normal.empty(); }
};

// ASCII letter case folding: names, object paths and engine strings compare without regard to
// it, as the engine's do. The hash and equality below hold no state: safe on any thread.
constexpr char16_t fold_case(char16_t c) { return (c >= u'A' && c <= u'Z') ? static_cast<char16_t>(c - u'A' + u'a') : c; }

struct FoldedHash {
    using is_transparent = void;
    std::size_t operator()(std::u16string_view text) const {
        std::size_t hash = 14695981039346656037ull;
        for (char16_t c : text) hash = (hash ^ fold_case(c)) * 1099511628211ull;
        return hash;
    }
};

struct FoldedEqual {
    using is_transparent = void;
    bool operator()(std::u16string_view a, std::u16string_view b) const {
        if (a.size() != b.size()) return false;
        for (std::size_t i = 0; i < a.size(); ++i)
            if (fold_case(a[i]) != fold_case(b[i])) return false;
        return true;
    }
};

// Where one entering call's rows sit in the call journal and among the dead calls (`none`: it
// has none there). A journal index counts only while the journal's generation is unchanged: a
// clear during the call must not let the call mark someone else's row. The object and function
// let the script entry tell whether these rows are those of the call it runs.
// Thread-safety: a plain value, game thread only like the World that holds it.
struct CallRows {
    static constexpr std::size_t none = static_cast<std::size_t>(-1);
    std::size_t journal = none;
    std::size_t dead = none;
    uint64 generation = 0;
    UObject* object = nullptr;
    UFunction* function = nullptr;
    bool any() const { return journal != none || dead != none; }
};

// One object's memory, freed at reset. Thread-safety: game thread only, inside the World.
struct Allocation {
    layout::ObjectBase* object;
    std::size_t alignment;
};

// The whole engine model: object array, paths, types, callbacks, tick work, output.
// Thread-safety: not guarded, and need not be: used from the game thread only. The game-thread
// test (IsInGameThreadRaw) is how a caller learns whether it may touch it.
struct World {
    std::vector<layout::ObjectItem> items;
    std::vector<int32> free_indices;
    std::vector<Allocation> allocations;  // every object ever made, freed at reset
    std::vector<std::unique_ptr<layout::FieldBase>> fields;
    // Path of every live object to its index. Paths compare without regard to letter case;
    // the model refuses a second object of the same outer and name.
    std::unordered_map<std::u16string, int32, FoldedHash, FoldedEqual> paths;
    int32 next_serial = 1;

    UClass* object_class = nullptr;
    UClass* class_class = nullptr;
    UClass* function_class = nullptr;
    UClass* struct_class = nullptr;
    UClass* enum_class = nullptr;
    UClass* package_class = nullptr;
    UClass* property_field_class = nullptr;
    UObject* transient_package = nullptr;
    UObject* engine = nullptr;
    bool field_chain = false;

    CallbackList callbacks[static_cast<int>(CallbackKind::Count)];
    GlobalCallbackId next_callback_id = 1;
    int32 next_post_hook_id = 1;
    int dispatch_depth = 0;
    bool callbacks_dirty = false;  // dead entries wait for the end of the outermost dispatch
    int refuse_registrations = 0;
    int refuse_unregistrations = 0;

    // The call journal and the dead calls (model.hpp). `pending` holds the rows of the call
    // whose native entry is starting, for the script entry to mark when its pre-callbacks
    // prevent the body; it is empty whenever neither the journal nor a dead call is involved.
    bool journal = false;
    std::vector<CallRecord> journal_rows;
    std::vector<CallRecord> dead_rows;
    uint64 journal_generation = 0;
    CallRows pending;

    std::vector<std::function<void(float)>> tick_work;
    std::thread::id game_thread;
    std::optional<bool> game_thread_override;

    // Ids of the struct values lent to Lua right now (StructValueLender).
    std::vector<uint64> lent_struct_values;
    uint64 next_struct_value_id = 1;

    std::vector<std::u16string> output;
    std::function<void(std::u16string_view)> output_listener;
};

World& world();

// Own properties of `s` in declaration order, on whichever chain the world uses.
template <class F>
void for_each_own_property(const UStruct* s, F&& f) {
    for (FField* field = of(s)->ChildProperties; field; field = of(field)->Next) f(static_cast<FProperty*>(field));
    for (UField* field = of(s)->Children; field; field = of(field)->Next)
        if (FProperty* p = field->AsProperty()) f(p);
}

// Own and inherited properties, super structs first.
template <class F>
void for_each_property_in_chain(const UStruct* s, F&& f) {
    if (!s) return;
    for_each_property_in_chain(of(s)->SuperStruct, f);
    for_each_own_property(s, f);
}

// Runs `function` on `self` the way the engine calls a function: through its native entry,
// then the instance post-hooks.
void invoke(UObject* self, UFunction* function, void* parms);

// Destroys every callback and hook (called by reset_world).
void clear_callbacks();


}  // namespace host_model::detail
