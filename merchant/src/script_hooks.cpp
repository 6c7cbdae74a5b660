#include "lumora/merchant/script_hooks.hpp"

#include <algorithm>
#include <array>
#include <string_view>

#include "host/output.hpp"
#include "lumora/core/error.hpp"
#include "lumora/core/text.hpp"
#include "lumora/reflection/liveness.hpp"
#include "lumora/reflection/parameters.hpp"

namespace lumora::merchant {

namespace {

struct ScopeClass {
    std::u16string_view prefix;
    std::array<std::u16string_view, 7> functions;  // empty views pad the shorter list
};

// The ten functions a registration may name: a full name starts with its class's prefix and
// the rest is one of that class's function names, both compared exactly.
constexpr std::array<ScopeClass, 2> kScope = {{
    {u"Function /Game/Pal/Blueprint/UI/UserInterface/Shop/WBP_Shop_Pal_00.WBP_Shop_Pal_00_C:",
     {u"ToSellMode", u"ToBuyMode", u"SelectSellSlot", u"Unselect Sell Slot", u"Unselect All Sell Slot",
      u"OpenSellCheck", u"OnClosedSellCheckDialog"}},
    {u"Function /Game/Pal/Blueprint/UI/PalShop/WBP_PalShop_ForDisplay.WBP_PalShop_ForDisplay_C:",
     {u"OnSetup", u"OpenSellCheckDialog", u"OnClosedSellCheckDialog"}},
}};

// The function's own name within the scope, or an empty view when it is outside.
std::u16string_view scoped_name(std::u16string_view full_name) {
    for (const ScopeClass& scope : kScope) {
        if (!full_name.starts_with(scope.prefix)) continue;
        const std::u16string_view rest = full_name.substr(scope.prefix.size());
        for (std::u16string_view candidate : scope.functions)
            if (!candidate.empty() && candidate == rest) return candidate;
        return {};
    }
    return {};
}

// The first plain input named exactly "SlotButton" that is an object property; null when none.
const host::FObjectPropertyBase* slot_button_parameter(const host::UFunction* function) {
    host::FProperty* found = reflection::first_parameter(function, [](const host::FProperty* p) {
        return reflection::is_plain_input(p) && reflection::is_kind<host::FObjectProperty>(p) &&
               p->GetName() == u"SlotButton";
    });
    return static_cast<const host::FObjectPropertyBase*>(found);
}

// Whether `object` and its outers carry exactly the names of `chain`, in order.
bool matches_chain(const host::UObject* object, const std::vector<host::FName>& chain) {
    for (host::FName name : chain) {
        if (!object || object->GetNamePrivate() != name) return false;
        object = object->GetOuterPrivate();
    }
    return object == nullptr;
}

std::u16string log_text(const std::string& utf8) {
    try {
        return utf8_to_utf16(utf8);
    } catch (const Error&) {
        return u"merchant Lua callback failed";
    }
}

}  // namespace

void MerchantScriptHookDispatcher::NameSet::rebuild(const std::vector<Entry>& entries) {
    std::fill(std::begin(slots_), std::end(slots_), host::FName{});
    for (const Entry& entry : entries) {
        const host::FName name = entry.name_chain.front();
        unsigned i = slot_of(name);
        while (!slots_[i].IsNone() && slots_[i] != name) i = (i + 1) & kMask;
        slots_[i] = name;
    }
}

BindOutcome MerchantScriptHookDispatcher::bind(host::UFunction* function, lua::LuaCallbackRef callback,
                                               CallbackInvoker invoker) {
    if (!host::IsInGameThreadRaw()) return BindOutcome::NotReady;
    forget_stopped_states();
    if (shutting_down_) throw Error("merchant script hooks are shutting down");
    if (!reflection::is_live_object(function)) throw Error("merchant script function is stale");
    const host::FNativeFuncPtr entry_point = function->GetFunc419();
    if (!entry_point) return BindOutcome::NotReady;
    if (entry_point != host::ScriptExecutionEntry() || (function->GetFunctionFlags() & host::FUNC_Native))
        throw Error("merchant script function contract mismatch");

    const std::u16string full_name = function->GetFullName();
    const std::u16string_view name = scoped_name(full_name);
    if (name.empty()) throw Error("function is outside merchant script hook scope");
    const bool passes_slot_button = name == u"SelectSellSlot" || name == u"OpenSellCheck";
    if (passes_slot_button && !slot_button_parameter(function)) throw Error("merchant SlotButton parameter unavailable");

    std::vector<host::FName> chain;
    for (const host::UObject* object = function; object; object = object->GetOuterPrivate())
        chain.push_back(object->GetNamePrivate());

    // One registration per name chain: the earlier callback goes, whatever happens next.
    if (auto same = std::find_if(entries_.begin(), entries_.end(), [&](const Entry& e) { return e.name_chain == chain; });
        same != entries_.end()) {
        entries_.erase(same);
        names_.rebuild(entries_);
    }

    // A post-callback the host refused to unregister is still registered: try once more, and
    // keep using it when the host still refuses, so a call is never dispatched twice.
    if (retry_unregistration_ && post_callback_.unregister()) retry_unregistration_ = false;
    if (!post_callback_.registered()) {
        post_callback_ = hooks::CallbackRegistration(host::Hook::RegisterProcessLocalScriptFunctionPostCallback(
            [this](host::CallbackIterationData& data, host::UObject* context, host::FFrame& stack, void*) {
                on_script_call(data, context, stack);
            },
            hooks::hook_options(u"MerchantScriptHooks")));
        if (!post_callback_.registered()) throw Error("merchant script post callback unavailable");
    }

    invoker_ = invoker;
    entries_.push_back(Entry{std::move(chain), std::move(callback), passes_slot_button});
    names_.rebuild(entries_);
    if (registered_count() == kMaxRegistrations)
        host::Output::send(u"[Lumora] Registered 10 merchant script hooks by name chain\n");
    return BindOutcome::Bound;
}

void MerchantScriptHookDispatcher::on_script_call(host::CallbackIterationData& data, host::UObject* context,
                                                  host::FFrame& stack) {
    // Cheapest first: almost every script call in the game is none of the ten, and the name set
    // answers that from two reads (the frame's function, its name) without allocating. The
    // thread test follows before anything else is read.
    const host::UFunction* node = stack.GetNode();
    if (!node) return;
    const host::FName name = node->GetNamePrivate();
    if (!names_.contains(name) || !host::IsInGameThreadRaw() || shutting_down_) return;
    forget_stopped_states();

    for (const Entry& entry : entries_) {
        if (entry.callback.empty() || entry.name_chain.front() != name || !matches_chain(node, entry.name_chain))
            continue;
        ++dispatch_depth_;
        dispatch_entry(entry, context, stack);
        --dispatch_depth_;
        if (dispatch_depth_ == 0) finish_outermost_dispatch(data);
        return;  // only the first matching registration is dispatched
    }
}

void MerchantScriptHookDispatcher::dispatch_entry(const Entry& entry, host::UObject* context, host::FFrame& stack) {
    // The callback may replace or drop this very entry: everything the call needs is copied first.
    lua_State* state = entry.callback.state();
    const int ref = entry.callback.ref();
    const bool passes_slot_button = entry.passes_slot_button;
    host::UObject* slot_button = nullptr;
    std::optional<std::string> failure;
    if (passes_slot_button) {
        const host::FObjectPropertyBase* parameter = slot_button_parameter(stack.GetNode());
        const host::uint8* locals = stack.GetLocals();
        if (!locals) failure = "merchant script parameters unavailable";
        else if (!parameter) failure = "merchant SlotButton parameter unavailable";
        else slot_button = parameter->GetObjectPropertyValue(reflection::place_of(parameter, static_cast<const void*>(locals)));
    }
    if (!failure) failure = invoker_(state, ref, context, passes_slot_button, slot_button);
    if (failure) host::Output::send(u"[Lumora] Merchant script callback failed: {}\n", log_text(*failure));
}

void MerchantScriptHookDispatcher::finish_outermost_dispatch(host::CallbackIterationData& data) {
    if (shutting_down_) {
        // The host removes this callback once the iteration is over.
        data.RemoveSelf();
        post_callback_.forget();
        reset();
        return;
    }
    if (!pending_drops_.empty()) {
        std::vector<lua_State*> drops = std::move(pending_drops_);
        pending_drops_.clear();
        for (lua_State* state : drops) erase_entries_of(state);
    }
    forget_stopped_states();
}

void MerchantScriptHookDispatcher::reset() {
    if (host::IsInGameThreadRaw() && dispatch_depth_ > 0) {
        shutting_down_ = true;
        return;
    }
    forget_stopped_states();
    if (!post_callback_.unregister()) retry_unregistration_ = true;
    clear_entries();
    pending_drops_.clear();
    shutting_down_ = false;
}

MerchantScriptHookDispatcher::~MerchantScriptHookDispatcher() {
    // Reached only when the library unloads, after the mod object gave everything back: the
    // host and the Lua states may be gone, so whatever is left is abandoned, not released.
    post_callback_.abandon();
    for (Entry& entry : entries_) entry.callback.abandon();
}

void MerchantScriptHookDispatcher::drop_state(lua_State* state) {
    if (!state) return;
    if (!host::IsInGameThreadRaw()) {
        stopped_.post(state);
        return;
    }
    forget_stopped_states();
    if (dispatch_depth_ > 0) {
        pending_drops_.push_back(state);
        return;
    }
    erase_entries_of(state);
}

void MerchantScriptHookDispatcher::erase_entries_of(lua_State* state) {
    std::erase_if(entries_, [state](const Entry& e) { return e.callback.state() == state; });
    names_.rebuild(entries_);
}

void MerchantScriptHookDispatcher::forget_stopped_states() {
    const std::vector<lua_State*> stopped = stopped_.take();
    if (!stopped.empty()) {
        for (Entry& entry : entries_)
            if (std::find(stopped.begin(), stopped.end(), entry.callback.state()) != stopped.end())
                entry.callback.abandon();
    }
    // Inside a dispatch the entries stay where they are (the dispatch walks them): the outermost
    // dispatch's end erases them.
    if (dispatch_depth_ > 0) return;
    if (std::erase_if(entries_, [](const Entry& e) { return e.callback.empty(); }) > 0) names_.rebuild(entries_);
}

void MerchantScriptHookDispatcher::clear_entries() {
    entries_.clear();
    names_.rebuild(entries_);
}

MerchantScriptHookDispatcher& merchant_script_hooks() {
    static MerchantScriptHookDispatcher dispatcher;
    return dispatcher;
}

}  // namespace lumora::merchant
