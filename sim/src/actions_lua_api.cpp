// The `Sim` functions of the action bindings, the HUD, the bridge, the Expedition, the inspection
// screen and slot widgets: Sim.bridge, Sim.hud, Sim.expedition, Sim.inspection, Sim.slot_widget,
// the binding and activation methods of every PalUserWidget table and the Palbox's
// break_identity.
//
// As in the rest of the `Sim` table, argument errors are thrown (std::runtime_error) and turned
// into Lua errors by guarded<> once the C++ frames have unwound.

#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include <lua.hpp>

#include "host/lua.hpp"
#include "lumora/sim/actions.hpp"
#include "lumora/sim/palbox.hpp"
#include "game_parms.hpp"
#include "lua_support.hpp"

namespace lumora::sim {

namespace {

using namespace host_model;
using namespace lua_support;

// The return property of the game's base "RegisterActionBinding" (as the world's shape has it).
const FProperty* base_register_result() {
    // Looks the function up by path on every call and yields null when the world has no such
    // function. The on_register hook calls it once per registration to decide whether the return
    // buffer can be lent as a struct wrapper.
    auto* function = static_cast<UFunction*>(UObjectGlobals::FindObject(u"/Script/Pal.PalUserWidget:RegisterActionBinding"));
    return function ? function->GetReturnProperty() : nullptr;
}

// The handle parameter of the game's base "UnregisterActionBinding": a struct property of the
// handle's struct without the return flag.
FStructProperty* unregister_handle_parameter() {
    // Takes the first struct-typed entry that parameters_of yields, not one matched by name. It
    // throws rather than returning null, so Sim.rewrap{property="handle_param"} fails loudly in a
    // world without the function or without a struct parameter.
    auto* function = static_cast<UFunction*>(UObjectGlobals::FindObject(u"/Script/Pal.PalUserWidget:UnregisterActionBinding"));
    if (!function) throw std::runtime_error("the game has no UnregisterActionBinding");
    for (FProperty* p : parameters_of(function))
        if (p->IsA(FStructProperty::StaticClass())) return static_cast<FStructProperty*>(p);
    throw std::runtime_error("the game's UnregisterActionBinding takes no struct");
}

// Names of the registry tables where kept Lua callbacks live. Bridge callbacks are keyed by the
// bridge object and HUD callbacks by the HUD's lift model, so each key must stay the same between
// keep_callback and run_kept_callback.
constexpr const char* kBridgeCallbacks = "LumoraSimBridgeOnCall";
constexpr const char* kHudCallbacks = "LumoraSimHudOnShowUi";

// When the option is present, option() leaves its value on top of the stack; this helper reads it
// and pops it. An absent option pushes nothing and returns the fallback. Any value that is not a
// string, numbers included, is an argument error.
std::string string_option(lua_State* L, const char* name, const char* fallback) {
    if (!option(L, name)) return fallback;
    if (lua_type(L, -1) != LUA_TSTRING) argument_error(std::string(name) + " must be a string");
    std::string text = lua_tostring(L, -1);
    lua_pop(L, 1);
    return text;
}

// Works like string_option. The value is popped only after boolean_arg has checked it, so an error
// leaves the value on the stack for guarded<> to discard.
bool bool_option(lua_State* L, const char* name, bool fallback) {
    if (!option(L, name)) return fallback;
    const bool value = boolean_arg(L, -1, name);
    lua_pop(L, 1);
    return value;
}

// The object in field `field` of the table argument 1.
UObject* object_field(lua_State* L, const char* field, const char* what) {
    // Slot 1 must be the method's own table, so a call written with a dot instead of a colon fails
    // here. A field that is missing or is not userdata reads as null and becomes an argument error
    // naming `what` and the field.
    if (lua_type(L, 1) != LUA_TTABLE) argument_error(std::string(what) + " method called without its table (use t:method())");
    lua_getfield(L, 1, field);
    UObject* object = lua_type(L, -1) == LUA_TUSERDATA ? host::LuaMadeSimple::Lua(L).get_userdata(-1) : nullptr;
    lua_pop(L, 1);
    if (!object) argument_error(std::string(what) + " has no " + field);
    return object;
}

// --- binding methods -------------------------------------------------------------------------------

ActionWidget action_widget_arg(lua_State* L) { return ActionWidget(current_game(), widget_field(L, "widget")); }

// w:press(action) -> ranOwn, handlers
int widget_press(lua_State* L) {
    // Returns two Lua values: whether the widget's own handler ran, then a 1-based array of the
    // names of the handlers that ran. The array is empty, not nil, when none ran.
    ActionWidget widget = action_widget_arg(L);
    const PressResult result = widget.press(text_arg(L, 2, "action"));
    lua_pushboolean(L, result.ran_own);
    lua_createtable(L, static_cast<int>(result.handlers.size()), 0);
    for (std::size_t i = 0; i < result.handlers.size(); ++i) {
        push_utf8(L, result.handlers[i]);
        lua_rawseti(L, -2, static_cast<lua_Integer>(i + 1));
    }
    return 2;
}

// w:bindings([action])
int widget_bindings(lua_State* L) {
    // An absent or nil second argument lists every live binding; a given action narrows the list
    // to that action. Each row is a fresh table with seven fields, and the binding's id is exposed
    // under the name "handle".
    ActionWidget widget = action_widget_arg(L);
    std::optional<std::u16string> action;
    if (!lua_isnoneornil(L, 2)) action = text_arg(L, 2, "action");
    const std::vector<ActionBinding> bindings = action ? widget.bindings(std::u16string_view(*action)) : widget.bindings();
    lua_createtable(L, static_cast<int>(bindings.size()), 0);
    for (std::size_t i = 0; i < bindings.size(); ++i) {
        const ActionBinding& b = bindings[i];
        lua_createtable(L, 0, 7);
        push_utf8(L, b.action);
        lua_setfield(L, -2, "action");
        lua_pushinteger(L, b.id);
        lua_setfield(L, -2, "handle");
        lua_pushboolean(L, b.display);
        lua_setfield(L, -2, "display");
        lua_pushinteger(L, b.event);
        lua_setfield(L, -2, "event");
        // The object can come out nil, so callers must not assume every row has one.
        push_object_or_nil(L, b.object);
        lua_setfield(L, -2, "object");
        push_utf8(L, b.function);
        lua_setfield(L, -2, "function");
        lua_pushboolean(L, b.persistent);
        lua_setfield(L, -2, "persistent");
        lua_rawseti(L, -2, static_cast<lua_Integer>(i + 1));
    }
    return 1;
}

// Returns the widget's unregister miss count, as kept by ActionWidget.
int widget_unregister_misses(lua_State* L) {
    lua_pushinteger(L, action_widget_arg(L).unregister_misses());
    return 1;
}

// w:break_unregister(shape)
int widget_break_unregister(lua_State* L) {
    // A missing or non-string argument and any unknown name all become nullopt. "standard" is
    // rejected as well, so only the four broken shapes that the message lists ever reach
    // break_unregister.
    ActionWidget widget = action_widget_arg(L);
    const std::optional<UnregisterShape> shape =
        lua_type(L, 2) == LUA_TSTRING ? unregister_shape_named(lua_tostring(L, 2)) : std::nullopt;
    if (!shape || *shape == UnregisterShape::standard)
        argument_error("break_unregister takes \"by_value\", \"const_ref\", \"two_refs\" or \"other_struct\"");
    widget.break_unregister(*shape);
    return 0;
}

// Calls ActionWidget::mend and returns nothing to Lua.
int widget_mend(lua_State* L) {
    action_widget_arg(L).mend();
    return 0;
}

// w:activate() -> whether the body of the game's own ActivateWidget call ran
int widget_activate(lua_State* L) {
    // Pushes the boolean from ActionWidget::activate, true when the body ran.
    lua_pushboolean(L, action_widget_arg(L).activate());
    return 1;
}

// Returns the activation count that ActionWidget reports for this widget.
int widget_activations(lua_State* L) {
    lua_pushinteger(L, action_widget_arg(L).activations());
    return 1;
}

// The binding methods share one table. add_binding_methods copies them into the __index of the
// Expedition and inspection tables, and each entry is wrapped in guarded<> so a thrown argument
// error turns into a Lua error.
const luaL_Reg kBindingMethods[] = {
    {"press", guarded<widget_press>},
    {"bindings", guarded<widget_bindings>},
    {"unregister_misses", guarded<widget_unregister_misses>},
    {"break_unregister", guarded<widget_break_unregister>},
    {"mend", guarded<widget_mend>},
    {"activate", guarded<widget_activate>},
    {"activations", guarded<widget_activations>},
    {nullptr, nullptr},
};

// --- Sim.bridge --------------------------------------------------------------------------------------

BridgeShape bridge_shape(const std::string& text, const char* name) {
    // Names must match exactly and are case-sensitive. Falling off the end is reached only through
    // argument_error, which throws, so no value is needed after it.
    if (text == "ok") return BridgeShape::ok;
    if (text == "returns") return BridgeShape::returns;
    if (text == "param") return BridgeShape::param;
    if (text == "missing") return BridgeShape::missing;
    argument_error(std::string(name) + " must be \"ok\", \"returns\", \"param\" or \"missing\"");
}

// Rebuilds the Bridge view on each method call from the table's "object" field; the Lua table
// holds no C++ state of its own.
Bridge bridge_arg(lua_State* L) { return Bridge::of(current_game(), object_field(L, "object", "bridge")); }

// Returns how many calls the bridge counted for the named function.
int bridge_calls(lua_State* L) {
    Bridge bridge = bridge_arg(L);
    lua_pushinteger(L, bridge.calls(text_arg(L, 2, "function name")));
    return 1;
}

// Returns the bridge's error texts as a Lua list.
int bridge_errors(lua_State* L) {
    push_texts(L, bridge_arg(L).errors());
    return 1;
}

// Sim.bridge{detail="ok", tab="ok", on_call=}
int sim_bridge(lua_State* L) {
    // Both shapes default to "ok" when absent. Options are read in order: detail, then tab, then
    // on_call. on_call is left on top of the stack so that keep_callback can store it after the
    // bridge exists.
    require_options_table(L, "Sim.bridge");
    BridgeOptions options;
    options.detail = bridge_shape(string_option(L, "detail", "ok"), "detail");
    options.tab = bridge_shape(string_option(L, "tab", "ok"), "tab");
    const bool has_callback = option(L, "on_call");
    if (has_callback && !lua_isfunction(L, -1)) argument_error("on_call must be a function");
    // The callback thread is taken here while the function still sits on the stack, and it is
    // captured by value in on_call.
    lua_State* thread = has_callback ? callback_thread(L) : nullptr;
    // The key is set once the bridge exists: a cell the callback reads.
    auto key = std::make_shared<const void*>(nullptr);
    // on_call must be set before the bridge is built, because the options are moved into the
    // constructor. The bridge's object is not known yet, so the lambda reads its registry key
    // through the shared cell, which stays null until the next assignment.
    if (has_callback)
        options.on_call = [thread, key](std::u16string_view name) {
            // The UTF-8 text is captured by reference. It outlives the push lambda because
            // run_kept_callback runs that lambda before returning. The push lambda returns 1, the
            // number of arguments it pushed.
            const std::string text = narrow(name);
            run_kept_callback(thread, kBridgeCallbacks, *key, [&text](lua_State* T) {
                lua_pushlstring(T, text.data(), text.size());
                return 1;
            });
        };
    // Any on_call that fires during construction would still see a null key.
    Bridge bridge(current_game(), std::move(options));
    *key = bridge.object();
    if (has_callback) {
        keep_callback(L, kBridgeCallbacks, bridge.object(), -1);
        // Pops the on_call function, which keep_callback has just stored.
        lua_pop(L, 1);
    }
    // Static, so the array outlives every call that registers it.
    static const luaL_Reg methods[] = {
        {"calls", guarded<bridge_calls>},
        {"errors", guarded<bridge_errors>},
        {nullptr, nullptr},
    };
    lua_createtable(L, 0, 2);
    push_object_or_nil(L, bridge.object());
    lua_setfield(L, -2, "object");
    // luaL_newmetatable returns 0 once "LumoraSimBridge" exists. The methods are therefore filled
    // in only on the first Sim.bridge call, and later bridges share that metatable.
    if (luaL_newmetatable(L, "LumoraSimBridge")) {
        lua_newtable(L);
        luaL_setfuncs(L, methods, 0);
        lua_setfield(L, -2, "__index");
    }
    lua_setmetatable(L, -2);
    return 1;
}

// --- Sim.hud -----------------------------------------------------------------------------------------

Hud hud_arg(lua_State* L) { return Hud::of(current_game(), object_field(L, "object", "HUD")); }

// Builds one shown row. stableId is set only when present, so Lua reads nil for it otherwise. The
// same pusher serves both :shown() and the on_show_ui callback, so their rows match.
void push_shown(lua_State* L, const ShownUi& shown) {
    lua_createtable(L, 0, 5);
    lua_pushinteger(L, shown.type);
    lua_setfield(L, -2, "type");
    push_object_or_nil(L, shown.owner);
    lua_setfield(L, -2, "owner");
    push_object_or_nil(L, shown.handle);
    lua_setfield(L, -2, "handle");
    if (shown.stable_id) {
        push_utf8(L, *shown.stable_id);
        lua_setfield(L, -2, "stableId");
    }
    push_utf8(L, shown.parameter_class);
    lua_setfield(L, -2, "parameterClass");
}

// boolean_arg checks the second argument before the HUD's lifting flag is changed.
int hud_set_lifting(lua_State* L) {
    Hud hud = hud_arg(L);
    hud.set_lifting(boolean_arg(L, 2, "lifting"));
    return 0;
}

// Returns a 1-based array built with push_shown, one row for each shown UI.
int hud_shown(lua_State* L) {
    const std::vector<ShownUi> shown = hud_arg(L).shown();
    lua_createtable(L, static_cast<int>(shown.size()), 0);
    for (std::size_t i = 0; i < shown.size(); ++i) {
        push_shown(L, shown[i]);
        lua_rawseti(L, -2, static_cast<lua_Integer>(i + 1));
    }
    return 1;
}

// Returns the HUD's error texts as a Lua list.
int hud_errors(lua_State* L) {
    push_texts(L, hud_arg(L).errors());
    return 1;
}

// hud:close_detail() -> whether ActivateWidget ran on the last detail's owner
int hud_close_detail(lua_State* L) {
    // Pushes the boolean from Hud::close_detail.
    lua_pushboolean(L, hud_arg(L).close_detail());
    return 1;
}

// hud:on_show_ui(fn|nil): fn(row) with the row :shown() will hold.
int hud_on_show_ui(lua_State* L) {
    // The argument is checked before anything changes. The callback is keyed by the lift model,
    // not by the service object.
    Hud hud = hud_arg(L);
    if (!lua_isnoneornil(L, 2) && !lua_isfunction(L, 2)) argument_error("on_show_ui takes a function or nil");
    const void* key = hud.lift_model();
    // Pads a missing second argument with nil, so keep_callback stores nil at slot 2. Calling
    // on_show_ui() with no argument therefore clears the kept function, just like on_show_ui(nil).
    lua_settop(L, 2);
    keep_callback(L, kHudCallbacks, key, 2);
    // Clearing also removes the HUD's C++ callback, so the kept Lua function and the HUD hook stay
    // in step.
    if (lua_isnil(L, 2)) {
        hud.on_show_ui(nullptr);
        return 0;
    }
    lua_State* thread = callback_thread(L);
    hud.on_show_ui([thread, key](const ShownUi& shown) {
        run_kept_callback(thread, kHudCallbacks, key, [&shown](lua_State* T) {
            push_shown(T, shown);
            return 1;
        });
    });
    return 0;
}

// Sim.hud{service=true, liftModel=true, lifting=false, dispatch="ok", paramOrder="declared"}
int sim_hud(lua_State* L) {
    // Defaults are service=true, liftModel=true, lifting=false, dispatch "ok" and paramOrder
    // "declared". Options are read before the Hud is built, so a bad option leaves no HUD behind.
    require_options_table(L, "Sim.hud");
    HudOptions options;
    options.service = bool_option(L, "service", true);
    options.lift_model = bool_option(L, "liftModel", true);
    options.lifting = bool_option(L, "lifting", false);
    const std::string dispatch = string_option(L, "dispatch", "ok");
    // Maps the three accepted dispatch names to their shapes; any other text is an argument error.
    if (dispatch == "ok") options.dispatch = DispatchShape::ok;
    else if (dispatch == "null") options.dispatch = DispatchShape::null;
    else if (dispatch == "not_object") options.dispatch = DispatchShape::not_object;
    else argument_error("dispatch must be \"ok\", \"null\" or \"not_object\"");
    const std::string order = string_option(L, "paramOrder", "declared");
    // Only "declared" and "reversed" are accepted, and "reversed" alone sets the flag.
    if (order != "declared" && order != "reversed") argument_error("paramOrder must be \"declared\" or \"reversed\"");
    options.reversed = order == "reversed";
    Hud hud(current_game(), options);
    static const luaL_Reg methods[] = {
        {"set_lifting", guarded<hud_set_lifting>},
        {"shown", guarded<hud_shown>},
        {"on_show_ui", guarded<hud_on_show_ui>},
        {"errors", guarded<hud_errors>},
        {"close_detail", guarded<hud_close_detail>},
        {nullptr, nullptr},
    };
    // "object" holds the service and "liftModel" holds the lift model. The methods find the HUD
    // through "object".
    lua_createtable(L, 0, 2);
    push_object_or_nil(L, hud.service());
    lua_setfield(L, -2, "object");
    push_object_or_nil(L, hud.lift_model());
    lua_setfield(L, -2, "liftModel");
    // As with the bridge, the shared metatable gets its methods only when it is first created.
    if (luaL_newmetatable(L, "LumoraSimHud")) {
        lua_newtable(L);
        luaL_setfuncs(L, methods, 0);
        lua_setfield(L, -2, "__index");
    }
    lua_setmetatable(L, -2);
    return 1;
}

// --- Sim.expedition ----------------------------------------------------------------------------------

// The option "variant" of an owner widget: a register shape name or "own_activate" ("default"
// when absent).
WidgetVariant variant_option(lua_State* L) {
    // An absent variant reads as "default". widget_variant_named decides which names are valid,
    // and any other name is an argument error.
    const std::string name = string_option(L, "variant", "default");
    const std::optional<WidgetVariant> variant = widget_variant_named(name);
    if (!variant) argument_error("variant \"" + name + "\" is no register shape nor \"own_activate\"");
    return *variant;
}

// Like the other wrappers, the Expedition is found again through the table's widget field on each
// call.
Expedition expedition_arg(lua_State* L) { return Expedition::of(current_game(), widget_field(L, "Expedition")); }

// A hovered slot argument: a 1-based child position of `surface`, an object, or nil.
UObject* hovered_arg(lua_State* L, const ResultSurface& surface) {
    // Nil means no hovered slot. A number is a 1-based position and is checked against the
    // surface's current children, then turned 0-based: with 30 children, 30 maps to child(29) and
    // 31 is an error. Any other value must be an object.
    if (lua_isnoneornil(L, 2)) return nullptr;
    if (lua_type(L, 2) == LUA_TNUMBER) {
        const int pos = index_arg(L, 2, "position");
        if (pos < 1 || pos > surface.child_count()) argument_error("position " + std::to_string(pos) + " is out of range");
        return surface.child(pos - 1);
    }
    return object_or_nil_arg(L, 2, "hovered slot");
}

// The hovered slot is resolved against this Expedition's own result surface.
int expedition_hover(lua_State* L) {
    Expedition expedition = expedition_arg(L);
    expedition.hover(hovered_arg(L, expedition.surface()));
    return 0;
}

// boolean_arg checks the second argument before the flag is set.
int expedition_set_activated(lua_State* L) {
    Expedition expedition = expedition_arg(L);
    expedition.set_activated(boolean_arg(L, 2, "activated"));
    return 0;
}

// Returns the run count for the named handler.
int expedition_handler_runs(lua_State* L) {
    Expedition expedition = expedition_arg(L);
    lua_pushinteger(L, expedition.handler_runs(text_arg(L, 2, "handler name")));
    return 1;
}

// exp:open{order=, on_register=, clear=true, tabDelegate="self"}: on_register runs in this state,
// protected; its first error stops the Setup and is raised here once the game's frames are gone.
int expedition_open(lua_State* L) {
    // settop(2) makes slot 2 exist. A nil there is swapped for an empty table, so the field reads
    // below work without option tables.
    Expedition expedition = expedition_arg(L);
    lua_settop(L, 2);
    if (!lua_isnil(L, 2) && lua_type(L, 2) != LUA_TTABLE) argument_error("open takes a table of options");
    if (lua_isnil(L, 2)) {
        lua_newtable(L);
        lua_replace(L, 2);
    }
    OpenOptions options;
    // read_setup_order fills options.order from the options table at slot 2.
    read_setup_order(L, 2, options.order);
    // Each field that is read is popped right away, so the stack is back at 2 before on_register
    // is fetched.
    lua_getfield(L, 2, "clear");
    // clear is read only when given, so OpenOptions keeps its own default otherwise.
    if (!lua_isnil(L, -1)) options.clear = boolean_arg(L, -1, "clear");
    lua_pop(L, 1);
    lua_getfield(L, 2, "tabDelegate");
    if (!lua_isnil(L, -1)) {
        // A non-string tabDelegate reads as "" and so gives the same error as an unknown name.
        const std::string target = lua_type(L, -1) == LUA_TSTRING ? lua_tostring(L, -1) : "";
        if (target != "self" && target != "other") argument_error("tabDelegate must be \"self\" or \"other\"");
        options.tab_other = target == "other";
    }
    lua_pop(L, 1);
    // Because the stack is back at 2, on_register lands at slot 3. The hook finds it there through
    // L, so slot 3 must still hold it while expedition.open runs.
    lua_getfield(L, 2, "on_register");  // index 3
    if (!lua_isnil(L, 3) && !lua_isfunction(L, 3)) argument_error("on_register must be a function");
    if (lua_isfunction(L, 3))
        options.on_register = [L](std::u16string_view action, host::uint8* return_value, UObject* widget) {
            // Makes room for the function and its three arguments before anything is pushed. A
            // stack that cannot grow throws instead of overflowing.
            if (!lua_checkstack(L, 6)) throw std::runtime_error("on_register: Lua stack overflow");
            // The return value is lent as the host lends it to a Lua hook: a struct-value wrapper
            // whose address reads as null once this registration is over.
            std::optional<StructValueLender> lender;
            // A wrapper is lent only when the game's base register returns a struct and the host
            // passed a return buffer. In every other case the hook gets nil as its second
            // argument.
            if (const auto* result = static_cast<const FProperty*>(base_register_result()); result && return_value &&
                result->IsA(FStructProperty::StaticClass())) {
                auto* property = const_cast<FStructProperty*>(static_cast<const FStructProperty*>(result));
                lender.emplace(property->GetStruct(), return_value, property);
            }
            // The stack height is saved so that both the success path and the error path restore
            // exactly this height.
            const int base = lua_gettop(L);
            lua_pushvalue(L, 3);
            push_utf8(L, action);
            if (lender) lender->push(L);
            else lua_pushnil(L);
            push_object_or_nil(L, widget);
            // Passes three arguments: the action name, the lent wrapper or nil, and the widget. No
            // results are kept.
            if (lua_pcall(L, 3, 0, 0) == LUA_OK) {
                lua_settop(L, base);
                return;
            }
            // The message must be copied before settop, because that drops the error value at -1.
            // Throwing then lets guarded<> raise it after the game's frames unwind.
            std::string message = "on_register: " + text_of_error(L, -1);
            lua_settop(L, base);
            throw std::runtime_error(message);
        };
    lua_pushboolean(L, expedition.open(options));
    return 1;
}

// Sim.expedition{palbox=, children=30, variant=}
int sim_expedition(lua_State* L) {
    // children defaults to 30 and goes through index_arg. The variant is read next and split into
    // its register shape and its own_activate flag.
    require_options_table(L, "Sim.expedition");
    int children = 30;
    if (option(L, "children")) {
        children = index_arg(L, -1, "children");
        lua_pop(L, 1);
    }
    ExpeditionOptions options;
    const WidgetVariant variant = variant_option(L);
    options.variant = variant.shape;
    options.own_activate = variant.own_activate;
    options.children = children;
    // Drops any values the option reads left behind and makes slot 1 a table, so the palbox lookup
    // can index it.
    lua_settop(L, 1);
    if (lua_type(L, 1) != LUA_TTABLE) {
        lua_newtable(L);
        lua_replace(L, 1);
    }
    // With no palbox given, Sim.palbox is called with empty options and its result replaces the
    // nil at slot 2. A given value must be a real Sim.palbox table.
    lua_getfield(L, 1, "palbox");  // 2
    if (lua_isnil(L, 2)) {
        call_sim_function(L, "palbox", [] {});
        lua_replace(L, 2);
    } else if (!palbox_of_table(L, 2)) {
        argument_error("palbox must be a Sim.palbox table");
    }
    // Sim.result_surface receives the same child count and box, and its table lands at slot 3.
    call_sim_function(L, "result_surface", [L, children] {
        lua_pushinteger(L, children);
        lua_setfield(L, -2, "children");
        lua_pushvalue(L, 2);
        lua_setfield(L, -2, "palbox");
    });  // 3
    lua_getfield(L, 3, "widget");
    // The surface widget reads as null when the field is not userdata. ResultSurface::of then gets
    // null.
    UObject* surface_widget = lua_type(L, -1) == LUA_TUSERDATA ? host::LuaMadeSimple::Lua(L).get_userdata(-1) : nullptr;
    lua_pop(L, 1);
    const Game& game = current_game();
    options.surface = ResultSurface::of(game, surface_widget);
    // The box comes from slot 2, which holds either the caller's table or the one made above.
    Expedition expedition(game, palbox_of_table(L, 2), options);

    static const luaL_Reg methods[] = {
        {"hover", guarded<expedition_hover>},
        {"set_activated", guarded<expedition_set_activated>},
        {"open", guarded<expedition_open>},
        {"handler_runs", guarded<expedition_handler_runs>},
        {nullptr, nullptr},
    };
    // add_binding_methods works on the table that push_widget_table has just left on top. Keeping
    // the box and surface tables in fields keeps them reachable for as long as the Expedition
    // table is.
    push_widget_table(L, expedition.widget(), "LumoraSimExpedition", methods);
    add_binding_methods(L);
    lua_pushvalue(L, 2);
    lua_setfield(L, -2, "palbox");
    lua_pushvalue(L, 3);
    lua_setfield(L, -2, "surface");
    return 1;
}

// --- Sim.inspection ----------------------------------------------------------------------------------

Inspection inspection_arg(lua_State* L) { return Inspection::of(current_game(), widget_field(L, "inspection")); }

// Pushes the boolean from Inspection::skill_info.
int inspection_skill_info(lua_State* L) {
    lua_pushboolean(L, inspection_arg(L).skill_info());
    return 1;
}

// Returns the toggle count from Inspection::toggles.
int inspection_toggles(lua_State* L) {
    lua_pushinteger(L, inspection_arg(L).toggles());
    return 1;
}

// Sim.inspection{variant=, toggle="ok"}: the owner is also the table's "widget", which the
// binding methods work on.
int sim_inspection(lua_State* L) {
    // Unlike Sim.expedition, the whole variant goes into the options. toggle accepts "ok", "param"
    // or "missing", with "ok" as the default.
    require_options_table(L, "Sim.inspection");
    InspectionOptions options;
    options.variant = variant_option(L);
    const std::string toggle = string_option(L, "toggle", "ok");
    if (toggle == "ok") options.toggle = ToggleShape::ok;
    else if (toggle == "param") options.toggle = ToggleShape::param;
    else if (toggle == "missing") options.toggle = ToggleShape::missing;
    else argument_error("toggle must be \"ok\", \"param\" or \"missing\"");
    Inspection inspection(current_game(), options);
    static const luaL_Reg methods[] = {
        {"skill_info", guarded<inspection_skill_info>},
        {"toggles", guarded<inspection_toggles>},
        {nullptr, nullptr},
    };
    // The owner is both the table's widget, which the binding methods use, and its "owner" field.
    // The renderer is exposed next to it.
    push_widget_table(L, inspection.owner(), "LumoraSimInspection", methods);
    add_binding_methods(L);
    push_object_or_nil(L, inspection.owner());
    lua_setfield(L, -2, "owner");
    push_object_or_nil(L, inspection.renderer());
    lua_setfield(L, -2, "renderer");
    return 1;
}

// --- Sim.slot_widget ---------------------------------------------------------------------------------

// Sim.slot_widget{palbox=, index=, shape="return"}
int sim_slot_widget(lua_State* L) {
    // Checks for a table directly instead of using require_options_table. The palbox field is left
    // on the stack at slot 2 on purpose.
    if (lua_type(L, 1) != LUA_TTABLE) argument_error("Sim.slot_widget takes a table of options");
    lua_getfield(L, 1, "palbox");
    const Palbox* palbox = palbox_of_table(L, -1);
    if (!palbox) argument_error("palbox must be a Sim.palbox table");
    lua_getfield(L, 1, "index");
    // The index is popped, but the box table stays, so it sits just below the result table later
    // on.
    const int index = index_arg(L, -1, "index");
    lua_pop(L, 1);
    const std::string name = string_option(L, "shape", "return");
    static const std::pair<const char*, SlotWidgetShape> kShapes[] = {
        {"return", SlotWidgetShape::returns},
        {"out", SlotWidgetShape::out},
        {"self_handle", SlotWidgetShape::self_handle},
        {"handle_property", SlotWidgetShape::handle_property},
        {"individual", SlotWidgetShape::individual},
        {"other_handle_class", SlotWidgetShape::other_handle_class},
    };
    std::optional<SlotWidgetShape> shape;
    // Scans every entry, and "return" maps to SlotWidgetShape::returns. A name found nowhere
    // leaves the shape empty and causes an argument error.
    for (const auto& [text, value] : kShapes)
        if (name == text) shape = value;
    if (!shape) argument_error("shape \"" + name + "\" is no slot widget shape");
    SlotWidget widget(current_game(), palbox, index, *shape);
    // The result has three fields: widget, target, and the box table that is still on the stack
    // beneath it.
    lua_createtable(L, 0, 3);
    push_object_or_nil(L, widget.widget());
    lua_setfield(L, -2, "widget");
    push_object_or_nil(L, widget.target());
    lua_setfield(L, -2, "target");
    lua_pushvalue(L, -2);  // the box table: kept alive with the widget's table
    lua_setfield(L, -2, "palbox");
    return 1;
}

// --- Palbox additions ------------------------------------------------------------------------------

// box:break_identity(i)
int palbox_break_identity(lua_State* L) {
    // The box must be the table in slot 1, and the flat slot index is checked by index_arg.
    const Palbox* box = palbox_of_table(L, 1);
    if (!box) argument_error("Palbox method called without its Palbox (use box:method())");
    // The box table owns its Palbox; the table hands out only a const view.
    const_cast<Palbox*>(box)->break_identity(index_arg(L, 2, "flat slot index"));
    return 0;
}

// Sim.palbox, wrapped: the original (upvalue 1) builds the box, then its methods gain
// break_identity. The original raises its own errors; no C++ object lives in this frame.
int sim_palbox_with_additions(lua_State* L) {
    // Puts the original Sim.palbox below the given arguments and calls it with all of them,
    // keeping one result.
    const int given = lua_gettop(L);
    lua_pushvalue(L, lua_upvalueindex(1));
    lua_insert(L, 1);
    lua_call(L, given, 1);
    // break_identity is added to the box's __index on every call, which is harmless because it
    // sets the same function each time. A result with no metatable, or with a non-table __index,
    // is returned unchanged.
    if (lua_getmetatable(L, -1)) {
        lua_getfield(L, -1, "__index");
        if (lua_istable(L, -1)) {
            lua_pushcfunction(L, guarded<palbox_break_identity>);
            lua_setfield(L, -2, "break_identity");
        }
        // Pops __index and the metatable, leaving only the box table to return.
        lua_pop(L, 2);
    }
    return 1;
}

}  // namespace

// Works on the value at the top of the stack and leaves it there. A value with no metatable, or
// whose __index is not a table, is left untouched.
void add_binding_methods(lua_State* L) {
    if (!lua_getmetatable(L, -1)) return;
    lua_getfield(L, -1, "__index");
    if (lua_istable(L, -1)) luaL_setfuncs(L, kBindingMethods, 0);
    lua_pop(L, 2);
}

// Sim.rewrap(w, {struct=, property=, address=}): a copy of a struct-value wrapper with one part
// replaced, to try what a function does with a wrapper that does not fit.
int sim_rewrap(lua_State* L) {
    // The first argument must carry the struct-value metatable. Each key of the replacement table
    // must be one of the listed forms, and non-string keys read as "" and are rejected.
    if (!luaL_testudata(L, 1, host::kStructValueMetatable)) argument_error("Sim.rewrap takes a struct value wrapper");
    if (lua_type(L, 2) != LUA_TTABLE) argument_error("Sim.rewrap takes a table of replacements");
    StructValueChange change;
    lua_pushnil(L);
    // Pops only the value on each pass and keeps the key for lua_next.
    while (lua_next(L, 2)) {
        const std::string key = lua_type(L, -2) == LUA_TSTRING ? lua_tostring(L, -2) : "";
        const std::string value = lua_type(L, -1) == LUA_TSTRING ? lua_tostring(L, -1) : "";
        const bool is_false = lua_type(L, -1) == LUA_TBOOLEAN && !lua_toboolean(L, -1);
        // If FindObject finds no such struct, type stays null. A table holding only this key then
        // fails the check for a part to replace.
        if (key == "struct" && value == "other") {
            change.type = static_cast<UScriptStruct*>(UObjectGlobals::FindObject(u"/Script/Pal.PalInstanceID"));
        } else if (key == "property" && value == "handle_param") {
            change.property = unregister_handle_parameter();
        } else if (key == "property" && is_false) {
            change.clear_property = true;
        } else if (key == "address" && is_false) {
            change.clear_address = true;
        } else {
            argument_error("Sim.rewrap takes struct=\"other\", property=\"handle_param\" or false, address=false");
        }
        lua_pop(L, 1);
    }
    // Something must change, so an empty table is an error.
    if (!change.type && !change.property && !change.clear_property && !change.clear_address)
        argument_error("Sim.rewrap needs a part to replace");
    push_changed_struct_value(L, 1, change);
    return 1;
}

// Expects the Sim table on top of the stack and leaves it there.
void install_actions_lua_api(lua_State* L) {
    static const luaL_Reg functions[] = {
        {"bridge", guarded<sim_bridge>},
        {"hud", guarded<sim_hud>},
        {"expedition", guarded<sim_expedition>},
        {"inspection", guarded<sim_inspection>},
        {"slot_widget", guarded<sim_slot_widget>},
        {"rewrap", guarded<sim_rewrap>},
        {nullptr, nullptr},
    };
    // Each function has the Sim table as its upvalue (Sim.expedition calls Sim.palbox and friends).
    for (const luaL_Reg* f = functions; f->name; ++f) {
        // Each function is made a closure whose upvalue 1 is the Sim table itself.
        lua_pushvalue(L, -1);
        lua_pushcclosure(L, f->func, 1);
        lua_setfield(L, -2, f->name);
    }
    // Sim.palbox must already be installed when this runs. It is replaced by a wrapper that holds
    // the original as its upvalue, so a second install on the same table would wrap the wrapper.
    lua_getfield(L, -1, "palbox");
    lua_pushcclosure(L, sim_palbox_with_additions, 1);
    lua_setfield(L, -2, "palbox");
}

}  // namespace lumora::sim
