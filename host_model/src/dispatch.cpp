// Calls, host callbacks, the engine tick, the game thread and output of the replacement host.

#include <algorithm>
#include <stdexcept>
#include <utility>

#include "world.hpp"

namespace host_model::detail {

void clear_objects();
void bootstrap_types();
void forget_world_mark();

namespace {

CallbackList& list_of(CallbackKind kind) { return world().callbacks[static_cast<int>(kind)]; }

void sweep(std::vector<std::unique_ptr<CallbackEntry>>& entries) {
    std::erase_if(entries, [](const std::unique_ptr<CallbackEntry>& e) { return !e->alive; });
}

void sweep_all() {
    for (CallbackList& list : world().callbacks) {
        sweep(list.first);
        sweep(list.normal);
    }
}

// Keeps the dispatch depth right when a callback throws, and sweeps dead entries once the
// outermost dispatch is over (entries must not move while a dispatch walks them).
// The world is fetched once per dispatch: world() is an exported function, so every call of it
// is an indirect call on the path of every hooked game call.
// Thread-safety: game thread only, like the World it counts in.
struct DispatchScope {
    explicit DispatchScope(World& in) : w(in) { ++w.dispatch_depth; }
    ~DispatchScope() {
        if (--w.dispatch_depth == 0 && w.callbacks_dirty) {
            sweep_all();
            w.callbacks_dirty = false;
        }
    }
    World& w;
};

// Runs every live callback of `kind` registered before the dispatch began.
template <class Invoke>
void dispatch(World& w, CallbackKind kind, bool& prevented, Invoke&& invoke) {
    CallbackList& list = w.callbacks[static_cast<int>(kind)];
    if (list.empty()) return;
    DispatchScope scope(w);
    auto run = [&](std::vector<std::unique_ptr<CallbackEntry>>& entries) {
        for (std::size_t i = 0, n = entries.size(); i < n; ++i) {
            CallbackEntry* entry = entries[i].get();
            if (!entry->alive) continue;
            CallbackIterationData data(&prevented);
            invoke(*entry, data);
            if (data.remove_self_requested() || entry->run_once) {
                entry->alive = false;
                w.callbacks_dirty = true;
            }
        }
    };
    if (!list.first.empty()) run(list.first);
    run(list.normal);
}

// Stores `callback` in the entry's member for its kind; 0 when registrations are refused.
template <auto Member, class Callback>
GlobalCallbackId add_callback(CallbackKind kind, Callback callback, FCallbackOptions options) {
    World& w = world();
    if (w.refuse_registrations > 0) {
        --w.refuse_registrations;
        return 0;
    }
    auto entry = std::make_unique<CallbackEntry>();
    (*entry).*Member = std::move(callback);
    entry->options = std::move(options);
    entry->run_once = entry->options.RunOnce;
    entry->id = w.next_callback_id++;
    entry->kind = kind;
    GlobalCallbackId id = entry->id;
    CallbackList& list = list_of(kind);
    (entry->options.RunFirst ? list.first : list.normal).push_back(std::move(entry));
    return id;
}

void mark_not_ran(World& w, const CallRows& rows) {
    if (rows.journal != CallRows::none && rows.generation == w.journal_generation && rows.journal < w.journal_rows.size())
        w.journal_rows[rows.journal].ran = false;
    if (rows.dead != CallRows::none && rows.dead < w.dead_rows.size()) w.dead_rows[rows.dead].ran = false;
}

// is_destroyed without the call into another translation unit: this test is on the path of
// every game call.
bool destroyed(const UObject* object) { return (of(object)->ObjectFlags & RF_BeginDestroyed) != 0; }

// Whether a call entering the host on `self` takes the journal's path: the journal is on, the
// object is destroyed, or an enclosing call's rows are pending. Otherwise the call takes the
// plain path, which the journal costs these three tests.
bool journaled(const World& w, const UObject* self) {
    return w.journal || w.pending.any() || (self && destroyed(self));
}

// The journal's part in one call entering the host (ProcessEvent or game_call): appends the
// call's rows when the journal is on or the object is destroyed, keeps them pending while the
// function's native entry starts, and marks them when the body is prevented.
// Thread-safety: game thread only, like the World it writes.
class CallScope {
public:
    CallScope(World& w, UObject* self, UFunction* function, CallVia via) : w_(w), self_(self), function_(function) {
        const bool dead = self && destroyed(self);
        if (!w.journal && !dead) return;
        rows_.object = self;
        rows_.function = function;
        if (w.journal) {
            rows_.journal = w.journal_rows.size();
            rows_.generation = w.journal_generation;
            w.journal_rows.push_back({self, function, via, true});
        }
        if (dead) {
            rows_.dead = w.dead_rows.size();
            w.dead_rows.push_back({self, function, via, true});
        }
    }
    ~CallScope() {
        if (armed_) w_.pending = saved_;
    }
    CallScope(const CallScope&) = delete;
    CallScope& operator=(const CallScope&) = delete;

    void prevented() {
        if (rows_.any()) mark_not_ran(w_, rows_);
    }
    // Runs the function with this call's rows (maybe none) pending for the script entry. The
    // rows of an enclosing call come back afterwards (a native body may go on to run script
    // functions).
    void run(void* parms) {
        if (rows_.any() || w_.pending.any()) {
            saved_ = w_.pending;
            w_.pending = rows_;
            armed_ = true;
        }
        invoke(self_, function_, parms);
    }

private:
    World& w_;
    UObject* self_;
    UFunction* function_;
    CallRows rows_;
    CallRows saved_;
    bool armed_ = false;
};

// A call entering the host on the journal's path; `process_event` runs the process-event
// pre-callbacks first. Kept out of line: the plain path stays as small as it was.
[[gnu::noinline]] void journaled_call(World& w, UObject* self, UFunction* function, void* parms, CallVia via) {
    CallScope call(w, self, function, via);
    if (via == CallVia::ProcessEvent) {
        bool prevented = false;
        dispatch(w, CallbackKind::ProcessEventPre, prevented, [&](CallbackEntry& e, CallbackIterationData& d) {
            e.process_event(d, self, function, parms);
        });
        if (prevented) {
            call.prevented();
            return;
        }
    }
    call.run(parms);
}

}  // namespace

void invoke(UObject* self, UFunction* function, void* parms) {
    layout::Frame frame;
    frame.Node = function;
    frame.Object = self;
    frame.Locals = static_cast<uint8*>(parms);
    void* result = nullptr;
    if (FProperty* ret = function->GetReturnProperty(); ret && parms) result = ret->ContainerPtrToValuePtr(parms);
    ModelFunction* model = model_function(function);
    model->Func(self, *handle(&frame), result);

    if (model->post_hooks.empty()) return;
    ScriptCallContext call{self, *handle(&frame), result};
    for (std::size_t i = 0, n = model->post_hooks.size(); i < n; ++i) {
        ModelFunction::PostHook* hook = model->post_hooks[i].get();
        if (hook->alive && hook->instance == self) hook->callback(call, hook->custom_data);
    }
}

void clear_callbacks() {
    for (CallbackList& list : world().callbacks) {
        list.first.clear();
        list.normal.clear();
    }
}

}  // namespace host_model::detail

namespace host {

using namespace host_model::detail;
namespace layout = host_model::layout;

void UObject::ProcessEvent(UFunction* function, void* parms) {
    World& w = world();
    if (journaled(w, this)) [[unlikely]] {
        journaled_call(w, this, function, parms, host_model::CallVia::ProcessEvent);
        return;
    }
    bool prevented = false;
    dispatch(w, CallbackKind::ProcessEventPre, prevented, [&](CallbackEntry& e, CallbackIterationData& d) {
        e.process_event(d, this, function, parms);
    });
    if (!prevented) invoke(this, function, parms);
}

// Script execution: the process-local script-function callbacks wrap the function's body.
// The pending journal rows are taken at once, so that a script function run directly from
// inside this body (not through ProcessEvent or game_call) never marks them; they are marked
// only when they are this call's own.
FNativeFuncPtr ScriptExecutionEntry() { return &ProcessInternalInternal; }

void ProcessInternalInternal(UObject* context, FFrame& stack, void* result) {
    World& w = world();
    CallRows rows;
    if (w.pending.any()) rows = std::exchange(w.pending, CallRows{});
    bool prevented = false;
    dispatch(w, CallbackKind::ScriptPre, prevented, [&](CallbackEntry& e, CallbackIterationData& d) {
        e.script(d, context, stack, result);
    });
    const layout::Frame* frame = of(&stack);
    if (!prevented) {
        const ModelFunction* function = model_function(frame->Node);
        if (function->impl) function->impl(context, frame->Locals);
    } else if (rows.any() && rows.object == context && rows.function == frame->Node) {
        mark_not_ran(w, rows);
    }
    dispatch(w, CallbackKind::ScriptPost, prevented, [&](CallbackEntry& e, CallbackIterationData& d) {
        e.script(d, context, stack, result);
    });
}

int32 UFunction::RegisterPostHookForInstance(PostHookCallback callback, void* custom_data, UObject* instance) {
    World& w = world();
    if (w.refuse_registrations > 0) {
        --w.refuse_registrations;
        throw std::runtime_error("post-hook registration refused");
    }
    ModelFunction* model = model_function(this);
    auto hook = std::make_unique<ModelFunction::PostHook>();
    hook->id = w.next_post_hook_id++;
    hook->callback = std::move(callback);
    hook->custom_data = custom_data;
    hook->instance = instance;
    hook->alive = true;
    int32 id = hook->id;
    model->post_hooks.push_back(std::move(hook));
    return id;
}

void UFunction::UnregisterHook(int32 id) {
    World& w = world();
    if (w.refuse_unregistrations > 0) {
        --w.refuse_unregistrations;
        throw std::runtime_error("post-hook removal refused");
    }
    ModelFunction* model = model_function(this);
    for (auto& hook : model->post_hooks)
        if (hook->alive && hook->id == id) {
            hook->alive = false;
            return;
        }
    throw std::runtime_error("no post-hook with that id");
}

GlobalCallbackId Hook::RegisterProcessEventPreCallback(ProcessEventCallback callback, FCallbackOptions options) {
    return add_callback<&CallbackEntry::process_event>(CallbackKind::ProcessEventPre, std::move(callback), std::move(options));
}

GlobalCallbackId Hook::RegisterProcessLocalScriptFunctionPreCallback(ScriptFunctionCallback callback, FCallbackOptions options) {
    return add_callback<&CallbackEntry::script>(CallbackKind::ScriptPre, std::move(callback), std::move(options));
}

GlobalCallbackId Hook::RegisterProcessLocalScriptFunctionPostCallback(ScriptFunctionCallback callback, FCallbackOptions options) {
    return add_callback<&CallbackEntry::script>(CallbackKind::ScriptPost, std::move(callback), std::move(options));
}

GlobalCallbackId Hook::RegisterEngineTickPostCallback(EngineTickCallback callback, FCallbackOptions options) {
    return add_callback<&CallbackEntry::tick>(CallbackKind::EngineTickPost, std::move(callback), std::move(options));
}

bool Hook::UnregisterCallback(GlobalCallbackId id) {
    World& w = world();
    if (w.refuse_unregistrations > 0) {
        --w.refuse_unregistrations;
        return false;
    }
    for (CallbackList& list : w.callbacks)
        for (auto* entries : {&list.first, &list.normal})
            for (auto& entry : *entries)
                if (entry->id == id && entry->alive) {
                    entry->alive = false;
                    if (w.dispatch_depth == 0) sweep(*entries);
                    else w.callbacks_dirty = true;
                    return true;
                }
    return false;
}

// The host's own dispatch state is the flag a pre-callback sets to prevent the original call.
void CallbackIterationData::PreventOriginalFunctionCall() { *static_cast<bool*>(dispatch_) = true; }
bool CallbackIterationData::OriginalFunctionCallPrevented() const { return *static_cast<const bool*>(dispatch_); }

bool IsInGameThreadRaw() {
    const World& w = world();
    if (w.game_thread_override) return *w.game_thread_override;
    return std::this_thread::get_id() == w.game_thread;
}

}  // namespace host

namespace host_model::detail {

void write_output_line(std::u16string_view text) {
    const std::u16string line(text);
    World& w = world();
    w.output.push_back(line);
    if (w.output_listener) w.output_listener(line);
}

}  // namespace host_model::detail

namespace host_model {

using namespace detail;

void reset_world_state(int32 engine_major, int32 engine_minor) {
    World& w = world();
    // The mark's saved values are destroyed through the world's types: before they go.
    forget_world_mark();
    clear_callbacks();
    clear_objects();
    w.tick_work.clear();
    w.output.clear();
    w.lent_struct_values.clear();
    w.game_thread_override.reset();
    w.game_thread = std::this_thread::get_id();
    w.refuse_registrations = 0;
    w.refuse_unregistrations = 0;
    w.dispatch_depth = 0;
    w.journal = false;
    w.journal_rows.clear();
    w.dead_rows.clear();
    ++w.journal_generation;
    w.pending = CallRows{};
    Version::Major = engine_major;
    Version::Minor = engine_minor;
    w.field_chain = Version::uses_field_chain(engine_major, engine_minor);
    bootstrap_types();
}

void game_call(UObject* self, UFunction* function, void* parms) {
    World& w = world();
    if (journaled(w, self)) [[unlikely]] journaled_call(w, self, function, parms, CallVia::Game);
    else invoke(self, function, parms);
}

void tick(float delta_seconds) {
    World& w = world();
    for (std::size_t i = 0; i < w.tick_work.size(); ++i) w.tick_work[i](delta_seconds);
    bool prevented = false;
    dispatch(w, CallbackKind::EngineTickPost, prevented, [&](CallbackEntry& e, CallbackIterationData& d) {
        e.tick(d, w.engine, delta_seconds);
    });
}

void on_tick(std::function<void(float)> work) { world().tick_work.push_back(std::move(work)); }

void override_game_thread(std::optional<bool> value) { world().game_thread_override = value; }

const std::vector<std::u16string>& output_lines() { return world().output; }
void clear_output() { world().output.clear(); }
void set_output_listener(std::function<void(std::u16string_view)> listener) {
    world().output_listener = std::move(listener);
}

std::vector<CallbackInfo> registered_callbacks() {
    static const char16_t* kinds[] = {u"ProcessEventPre", u"ProcessLocalScriptFunctionPre",
                                      u"ProcessLocalScriptFunctionPost", u"EngineTickPost"};
    std::vector<CallbackInfo> out;
    for (int k = 0; k < static_cast<int>(CallbackKind::Count); ++k)
        for (auto* entries : {&world().callbacks[k].first, &world().callbacks[k].normal})
            for (auto& e : *entries)
                if (e->alive) out.push_back({kinds[k], e->options.OwnerModName, e->options.HookName, e->id, nullptr});
    for (layout::ObjectItem& item : world().items) {
        if (!item.Object || of(item.Object)->ClassPrivate != world().function_class) continue;
        UFunction* handle_of_function = static_cast<UFunction*>(item.Object);
        const ModelFunction* function = model_function(handle_of_function);
        for (auto& hook : function->post_hooks)
            if (hook->alive)
                out.push_back({u"InstancePostHook", u"", handle_of_function->GetName(), static_cast<GlobalCallbackId>(hook->id), hook->instance});
    }
    return out;
}

void refuse_next_registrations(int count) { world().refuse_registrations = count; }
void refuse_next_unregistrations(int count) { world().refuse_unregistrations = count; }

void enable_call_journal(bool on) { world().journal = on; }
bool call_journal_enabled() { return world().journal; }
std::vector<CallRecord> call_journal() { return world().journal_rows; }

void clear_call_journal() {
    World& w = world();
    w.journal_rows.clear();
    ++w.journal_generation;
}

std::vector<CallRecord> dead_calls() { return world().dead_rows; }

}  // namespace host_model
