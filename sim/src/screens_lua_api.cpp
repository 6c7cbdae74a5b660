// The `Sim` functions of the merchant screens and the condenser: Sim.merchant_shop,
// Sim.merchant (with its item cards), Sim.merchant_blueprints, Sim.input_library and
// Sim.condenser, and the methods of their tables.
//
// As in the rest of the `Sim` table, argument errors are thrown (std::runtime_error) and turned
// into Lua errors by guarded<> once the C++ frames have unwound.

#include <cstdint>
#include <cstdio>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include <lua.hpp>

#include "host/lua.hpp"
#include "lumora/sim/actions.hpp"
#include "lumora/sim/palbox.hpp"
#include "lumora/sim/screens.hpp"
#include "lua_support.hpp"

namespace lumora::sim {

namespace {

using namespace host_model;
using namespace lua_support;

// Registry name under which condenser_on_click keeps each condenser's Lua callback, keyed by the
// condenser widget's address; the C++ click handler later finds the callback again by this same
// name and key.
constexpr const char* kOnClickRegistry = "LumoraSimCondenserOnClick";

// Builds a 1-based Lua array with one table per recorded call, holding name, slotButton and parms.
// The function name is narrowed to a byte string first, and slotButton is left nil when the call
// had no slot button.
void push_merchant_calls(lua_State* L, const std::vector<MerchantCall>& calls) {
    lua_createtable(L, static_cast<int>(calls.size()), 0);
    for (std::size_t i = 0; i < calls.size(); ++i) {
        lua_createtable(L, 0, 3);
        const std::string name = narrow(calls[i].function);
        lua_pushlstring(L, name.data(), name.size());
        lua_setfield(L, -2, "name");
        push_object_or_nil(L, calls[i].slot_button);
        lua_setfield(L, -2, "slotButton");
        lua_pushboolean(L, calls[i].had_parms);
        lua_setfield(L, -2, "parms");
        lua_rawseti(L, -2, static_cast<lua_Integer>(i + 1));
    }
}

// --- merchant ---------------------------------------------------------------------------------

// The widget handle behind the table at index 1: a shop, or a display.
MerchantShop shop_arg(lua_State* L) { return MerchantShop::of(current_game(), widget_field(L, "merchant shop")); }
MerchantDisplay display_arg(lua_State* L) { return MerchantDisplay::of(current_game(), widget_field(L, "merchant display")); }

// t:call(name, {slotButton=, locals=true})
bool merchant_call(lua_State* L, MerchantWidget widget) {
    // Argument 2 (the function name) is required. Argument 3 may be absent or nil, and then the
    // defaults of ScriptCallOptions stand.
    const std::u16string name = text_arg(L, 2, "function name");
    ScriptCallOptions options;
    if (!lua_isnoneornil(L, 3)) {
        if (lua_type(L, 3) != LUA_TTABLE) argument_error("call options must be a table");
        lua_getfield(L, 3, "slotButton");
        // lua_getfield pushed the field onto the stack, so it is read at its absolute index from
        // lua_gettop before being popped again.
        options.slot_button = object_or_nil_arg(L, lua_gettop(L), "slotButton");
        lua_pop(L, 1);
        lua_getfield(L, 3, "locals");
        // A nil "locals" keeps the default of ScriptCallOptions; any other value must be a
        // boolean.
        if (!lua_isnil(L, -1)) options.locals = boolean_arg(L, -1, "locals");
        lua_pop(L, 1);
    }
    return widget.call(name, options);
}

// Both the function name and the ready flag are required; boolean_arg throws if argument 3 is
// missing or is not a boolean.
void merchant_set_ready(lua_State* L, MerchantWidget widget) {
    const std::u16string name = text_arg(L, 2, "function name");
    widget.set_ready(name, boolean_arg(L, 3, "ready"));
}

// Each table method first resolves its widget from the table at index 1 and only then reads its
// own arguments; the boolean result of the call is the single return value.
int shop_call(lua_State* L) {
    lua_pushboolean(L, merchant_call(L, shop_arg(L)));
    return 1;
}

int shop_set_ready(lua_State* L) {
    merchant_set_ready(L, shop_arg(L));
    return 0;
}

// The index is passed on unchanged, unlike m:card(i), which subtracts one. When the shop has no
// object at that index, nil is returned.
int shop_slot_button(lua_State* L) {
    MerchantShop shop = shop_arg(L);
    push_object_or_nil(L, shop.slot_button(index_arg(L, 2, "slot button index")));
    return 1;
}

int shop_calls(lua_State* L) {
    push_merchant_calls(L, shop_arg(L).calls());
    return 1;
}

int display_call(lua_State* L) {
    lua_pushboolean(L, merchant_call(L, display_arg(L)));
    return 1;
}

int display_set_ready(lua_State* L) {
    merchant_set_ready(L, display_arg(L));
    return 0;
}

int display_calls(lua_State* L) {
    push_merchant_calls(L, display_arg(L).calls());
    return 1;
}

// Sim.merchant_shop{package=}
int sim_merchant_shop(lua_State* L) {
    // option() pushes the named field only when it is present, so each read is followed by a pop.
    // An absent package leaves the package string empty.
    require_options_table(L, "Sim.merchant_shop");
    std::u16string package;
    if (option(L, "package")) {
        package = text_arg(L, -1, "package");
        lua_pop(L, 1);
    }
    MerchantShop shop(current_game(), package);
    // One static method table is shared by every shop table. Each entry is wrapped in guarded, so
    // a thrown std::runtime_error reaches Lua as an error.
    static const luaL_Reg methods[] = {
        {"call", guarded<shop_call>},
        {"set_ready", guarded<shop_set_ready>},
        {"slot_button", guarded<shop_slot_button>},
        {"calls", guarded<shop_calls>},
        {nullptr, nullptr},
    };
    push_widget_table(L, shop.widget(), "LumoraSimMerchantShop", methods);
    // The binding methods are added to the widget table that push_widget_table left on top, and
    // that same table is what gets returned.
    add_binding_methods(L);
    return 1;
}

// m:open{order={"UICancel","UIEscape","UITab"}, delegates={}, delegateObject="self", clear=true}
int display_open(lua_State* L) {
    MerchantDisplay display = display_arg(L);
    // Trimming the stack to two slots turns a missing argument into nil and makes the later field
    // reads push at index 3.
    lua_settop(L, 2);
    if (!lua_isnil(L, 2) && lua_type(L, 2) != LUA_TTABLE) argument_error("open takes a table of options");
    MerchantOpenOptions options;
    if (lua_type(L, 2) == LUA_TTABLE) {
        read_setup_order(L, 2, options.order);
        lua_getfield(L, 2, "delegates");
        if (!lua_isnil(L, -1)) {
            if (lua_type(L, -1) != LUA_TTABLE) argument_error("delegates must be a table of function names by action");
            lua_pushnil(L);
            // lua_next leaves the key at -2 and the value at -1. Popping only the value keeps the
            // key in place for the next step. Keys that are not strings are rejected before
            // text_arg reads them.
            while (lua_next(L, -2)) {
                if (lua_type(L, -2) != LUA_TSTRING) argument_error("delegates must be a table of function names by action");
                std::u16string action = text_arg(L, -2, "delegates' action");
                options.delegates[std::move(action)] = text_arg(L, -1, "delegate function name");
                lua_pop(L, 1);
            }
        }
        // Pops the "delegates" field, whether it was nil or a table whose traversal has finished.
        lua_pop(L, 1);
        lua_getfield(L, 2, "delegateObject");
        if (!lua_isnil(L, -1)) {
            // A value that is not a string becomes "", so it fails the check below. Only "other"
            // sets other_object; "self" leaves it false.
            const std::string target = lua_type(L, -1) == LUA_TSTRING ? lua_tostring(L, -1) : "";
            if (target != "self" && target != "other") argument_error("delegateObject must be \"self\" or \"other\"");
            options.other_object = target == "other";
        }
        lua_pop(L, 1);
        lua_getfield(L, 2, "clear");
        if (!lua_isnil(L, -1)) options.clear = boolean_arg(L, -1, "clear");
        lua_pop(L, 1);
    }
    // The open result is returned as a boolean; the options in effect are the MerchantOpenOptions
    // defaults plus any fields that were given.
    lua_pushboolean(L, display.open(current_game(), options));
    return 1;
}

// These are declared ahead so that kCardMethods can name them before their definitions further
// down.
int card_double_click(lua_State* L);
int card_mouse_downs(lua_State* L);

// One method table serves every card table that m:card returns.
const luaL_Reg kCardMethods[] = {
    {"double_click", guarded<card_double_click>},
    {"mouse_downs", guarded<card_mouse_downs>},
    {nullptr, nullptr},
};

// m:card(i), 1-based
int display_card(lua_State* L) {
    MerchantDisplay display = display_arg(L);
    // The card index is 1-based and checked against card_count before one is subtracted. With 6
    // cards, m:card(6) gives card(5) and m:card(7) throws.
    const int i = index_arg(L, 2, "card index");
    if (i < 1 || i > display.card_count())
        argument_error("card " + std::to_string(i) + " is out of range (the display has " + std::to_string(display.card_count()) + ")");
    push_widget_table(L, display.card(i - 1).widget(), "LumoraSimMerchantCard", kCardMethods);
    return 1;
}

MerchantCard card_arg(lua_State* L) { return MerchantCard::of(current_game(), widget_field(L, "merchant card")); }

// card:double_click{button="RightMouseButton", geometry=1} -> gameRan, reply
int card_double_click(lua_State* L) {
    MerchantCard card = card_arg(L);
    // The defaults are used when no options table is given: a right mouse button and a geometry of
    // 1.
    std::u16string button = u"RightMouseButton";
    float geometry = 1;
    if (!lua_isnoneornil(L, 2)) {
        if (lua_type(L, 2) != LUA_TTABLE) argument_error("double_click takes a table of options");
        lua_getfield(L, 2, "button");
        if (!lua_isnil(L, -1)) button = text_arg(L, -1, "button");
        lua_pop(L, 1);
        lua_getfield(L, 2, "geometry");
        if (!lua_isnil(L, -1)) {
            if (lua_type(L, -1) != LUA_TNUMBER) argument_error("geometry must be a number");
            // A Lua number (a double) is narrowed to float here, which is the type double_click
            // takes.
            geometry = static_cast<float>(lua_tonumber(L, -1));
        }
        lua_pop(L, 1);
    }
    // Two values go back to Lua: whether the game ran, then the reply as UTF-8, or nil when there
    // is none.
    const MerchantDoubleClick result = card.double_click(button, geometry);
    lua_pushboolean(L, result.game_ran);
    if (result.reply) push_utf8(L, *result.reply);
    else lua_pushnil(L);
    return 2;
}

int card_mouse_downs(lua_State* L) {
    // Builds a 1-based array with one {geometry, button} table per recorded mouse-down, in the
    // order they were recorded.
    const std::vector<MerchantMouseDown> downs = card_arg(L).mouse_downs();
    lua_createtable(L, static_cast<int>(downs.size()), 0);
    for (std::size_t i = 0; i < downs.size(); ++i) {
        lua_createtable(L, 0, 2);
        lua_pushnumber(L, downs[i].geometry);
        lua_setfield(L, -2, "geometry");
        push_utf8(L, downs[i].button);
        lua_setfield(L, -2, "button");
        lua_rawseti(L, -2, static_cast<lua_Integer>(i + 1));
    }
    return 1;
}

// Sim.merchant{cards=6, cardVariant="default"}
int sim_merchant(lua_State* L) {
    require_options_table(L, "Sim.merchant");
    MerchantDisplayOptions options;
    if (option(L, "cards")) {
        // The field is popped before the check. This causes no problem, because argument_error
        // throws and the stack is unwound either way.
        options.cards = index_arg(L, -1, "cards");
        lua_pop(L, 1);
        if (options.cards < 0) argument_error("cards must not be negative");
    }
    if (option(L, "cardVariant")) {
        // A value that is not a string becomes "" and so fails every comparison below. "default"
        // selects MerchantCardVariant::standard.
        const std::string text = lua_type(L, -1) == LUA_TSTRING ? lua_tostring(L, -1) : "";
        if (text == "default") options.card_variant = MerchantCardVariant::standard;
        else if (text == "reply_mismatch") options.card_variant = MerchantCardVariant::reply_mismatch;
        else argument_error("cardVariant must be \"default\" or \"reply_mismatch\"");
        lua_pop(L, 1);
    }
    MerchantDisplay display(current_game(), options);
    static const luaL_Reg methods[] = {
        {"call", guarded<display_call>},
        {"set_ready", guarded<display_set_ready>},
        {"calls", guarded<display_calls>},
        {"open", guarded<display_open>},
        {"card", guarded<display_card>},
        {nullptr, nullptr},
    };
    push_widget_table(L, display.widget(), "LumoraSimMerchantDisplay", methods);
    add_binding_methods(L);
    return 1;
}

// Sim.merchant_blueprints{reload=true, slotButton="ok"}
int sim_merchant_blueprints(lua_State* L) {
    require_options_table(L, "Sim.merchant_blueprints");
    // Reload defaults to true. With reload false, the options are still validated, but nothing is
    // reloaded.
    bool reload = true;
    if (option(L, "reload")) {
        reload = boolean_arg(L, -1, "reload");
        lua_pop(L, 1);
    }
    SlotButtonShape shape = SlotButtonShape::ok;
    if (option(L, "slotButton")) {
        const std::string text = lua_type(L, -1) == LUA_TSTRING ? lua_tostring(L, -1) : "";
        if (text == "ok") shape = SlotButtonShape::ok;
        else if (text == "missing") shape = SlotButtonShape::missing;
        else if (text == "out") shape = SlotButtonShape::out;
        else if (text == "not_object") shape = SlotButtonShape::not_object;
        else argument_error("slotButton must be \"ok\", \"missing\", \"out\" or \"not_object\"");
        lua_pop(L, 1);
    }
    // Returns nothing to Lua; the chosen slot button shape only matters when reloading.
    if (reload) reload_merchant_blueprints(current_game(), shape);
    return 0;
}

// Sim.input_library{keyName=true, present=true} -> the default object or nil
int sim_input_library(lua_State* L) {
    require_options_table(L, "Sim.input_library");
    InputLibraryOptions options;
    if (option(L, "keyName")) {
        options.key_name = boolean_arg(L, -1, "keyName");
        lua_pop(L, 1);
    }
    if (option(L, "present")) {
        options.present = boolean_arg(L, -1, "present");
        lua_pop(L, 1);
    }
    // Returns whatever set_input_library yields for these options, or nil when it yields no
    // object.
    push_object_or_nil(L, set_input_library(current_game(), options));
    return 1;
}

// --- condenser --------------------------------------------------------------------------------

Condenser condenser_arg(lua_State* L) { return Condenser::of(current_game(), widget_field(L, "condenser")); }

// Lua positions are 1-based; 0 stands for an object that is no child.
void push_positions(lua_State* L, const std::vector<int>& positions) {
    lua_createtable(L, static_cast<int>(positions.size()), 0);
    for (std::size_t i = 0; i < positions.size(); ++i) {
        lua_pushinteger(L, positions[i] + 1);
        lua_rawseti(L, -2, static_cast<lua_Integer>(i + 1));
    }
}

int condenser_set_base(lua_State* L) {
    Condenser condenser = condenser_arg(L);
    std::optional<int> flat;
    // An absent or nil argument clears the base by passing an empty optional. A given index is a
    // flat slot index and is passed on unchanged, with no 1-based shift.
    if (!lua_isnoneornil(L, 2)) flat = index_arg(L, 2, "flat slot index");
    condenser.set_base(flat);
    return 0;
}

int condenser_page_select(lua_State* L) {
    lua_pushboolean(L, condenser_arg(L).page_select());
    return 1;
}

int condenser_page_unselect(lua_State* L) {
    lua_pushboolean(L, condenser_arg(L).page_unselect());
    return 1;
}

// The Lua position is 1-based and the condenser's is 0-based, so position 1 clicks child 0.
int condenser_click(lua_State* L) {
    Condenser condenser = condenser_arg(L);
    lua_pushboolean(L, condenser.click(index_arg(L, 2, "position") - 1));
    return 1;
}

// The flat slot indices are copied unchanged into a 1-based array; unlike positions, they get no
// +1.
int condenser_resources(lua_State* L) {
    const std::vector<int> flat = condenser_arg(L).resources();
    lua_createtable(L, static_cast<int>(flat.size()), 0);
    for (std::size_t i = 0; i < flat.size(); ++i) {
        lua_pushinteger(L, flat[i]);
        lua_rawseti(L, -2, static_cast<lua_Integer>(i + 1));
    }
    return 1;
}

int condenser_consumed(lua_State* L) {
    push_positions(L, condenser_arg(L).consumed());
    return 1;
}

// Converts the 0-based child position to 1-based, or returns nil when there is no base slot.
int condenser_base_slot(lua_State* L) {
    const std::optional<int> pos = condenser_arg(L).base_slot();
    if (pos) lua_pushinteger(L, *pos + 1);
    else lua_pushnil(L);
    return 1;
}

// The result is sparse. Only children that have a recorded mark get an entry, at position i+1, so
// ipairs stops at the first unmarked child and pairs must be used to see them all.
int condenser_base_marks(lua_State* L) {
    const std::vector<std::optional<bool>> marks = condenser_arg(L).base_marks();
    lua_createtable(L, 0, 0);
    for (std::size_t i = 0; i < marks.size(); ++i)
        if (marks[i]) {
            lua_pushboolean(L, *marks[i]);
            lua_rawseti(L, -2, static_cast<lua_Integer>(i + 1));
        }
    return 1;
}

int condenser_clicks(lua_State* L) {
    push_positions(L, condenser_arg(L).clicks());
    return 1;
}

int condenser_clear_clicks(lua_State* L) {
    condenser_arg(L).clear_clicks();
    return 0;
}

int condenser_errors(lua_State* L) {
    push_texts(L, condenser_arg(L).errors());
    return 1;
}

// The model flag is required; boolean_arg throws if argument 2 is missing or is not a boolean.
int condenser_set_model(lua_State* L) {
    Condenser condenser = condenser_arg(L);
    condenser.set_model(boolean_arg(L, 2, "model present"));
    return 0;
}

// cond:hover(pos|obj|nil): "CachedSlot" becomes child `pos` (1-based) of its list, the object, or null.
int condenser_hover(lua_State* L) {
    Condenser condenser = condenser_arg(L);
    UObject* slot = nullptr;
    // A number is a 1-based position that is range-checked against the result list's child count.
    // With 30 children, hover(30) hovers child(29) and hover(31) throws. Any other argument must
    // be an object or nil.
    if (lua_type(L, 2) == LUA_TNUMBER) {
        const ResultSurface list = condenser.surface();
        const int pos = index_arg(L, 2, "position");
        if (pos < 1 || pos > list.child_count()) argument_error("position " + std::to_string(pos) + " is out of range");
        slot = list.child(pos - 1);
    } else {
        slot = object_or_nil_arg(L, 2, "hovered slot");
    }
    condenser.hover(slot);
    return 0;
}

int condenser_set_activated(lua_State* L) {
    Condenser condenser = condenser_arg(L);
    condenser.set_activated(boolean_arg(L, 2, "activated"));
    return 0;
}

// cond:on_click(fn|nil)
int condenser_on_click(lua_State* L) {
    Condenser condenser = condenser_arg(L);
    if (!lua_isnoneornil(L, 2) && !lua_isfunction(L, 2)) argument_error("on_click takes a function or nil");
    // The widget's address is the key, so every condenser keeps at most one callback under
    // kOnClickRegistry.
    const void* key = condenser.widget();
    if (lua_isnoneornil(L, 2)) lua_pushnil(L);
    else lua_pushvalue(L, 2);
    // Clearing stores nil and setting stores the function. The value's copy on the stack is popped
    // right after keep_callback.
    keep_callback(L, kOnClickRegistry, key, -1);
    lua_pop(L, 1);
    if (lua_isnoneornil(L, 2)) {
        condenser.on_click(nullptr);
        return 0;
    }
    // The handler captures the thread returned by callback_thread, not the calling state L,
    // together with the key. When the game reports position 0, the Lua callback receives 1.
    lua_State* thread = callback_thread(L);
    condenser.on_click([thread, key](int pos) {
        run_kept_callback(thread, kOnClickRegistry, key, [pos](lua_State* T) {
            lua_pushinteger(T, pos + 1);
            return 1;
        });
    });
    return 0;
}

// Sim.condenser{palbox=, children=30, surface=, searchInput=, variant=}. The Lua tables come
// first (the box, the list, the input: given or made by the Sim functions), then the condenser.
int sim_condenser(lua_State* L) {
    require_options_table(L, "Sim.condenser");
    // Defaults to 30 children; this count is used only when a result surface has to be made here.
    int children = 30;
    if (option(L, "children")) {
        children = index_arg(L, -1, "children");
        lua_pop(L, 1);
    }
    CondenserVariant variant = CondenserVariant::standard;
    if (option(L, "variant")) {
        const std::string text = lua_type(L, -1) == LUA_TSTRING ? lua_tostring(L, -1) : "";
        if (text == "no_base_handle") variant = CondenserVariant::no_base_handle;
        else if (text == "consume_not_array") variant = CondenserVariant::consume_not_array;
        else if (text == "own_page_select") variant = CondenserVariant::own_page_select;
        else argument_error("variant must be \"no_base_handle\", \"consume_not_array\" or \"own_page_select\"");
        lua_pop(L, 1);
    }
    // Everything beyond the options is dropped, and a missing options value is replaced by an
    // empty table, so that the field reads below always push at 2, 3 and 4.
    lua_settop(L, 1);
    if (lua_type(L, 1) != LUA_TTABLE) {
        lua_newtable(L);
        lua_replace(L, 1);
    }

    // Stack: 2 the box table, 3 the surface table, 4 the search input table.
    lua_getfield(L, 1, "palbox");
    lua_getfield(L, 1, "surface");
    lua_getfield(L, 1, "searchInput");
    if (!lua_isnil(L, 3) && lua_type(L, 3) != LUA_TTABLE) argument_error("surface must be a Sim.result_surface table");
    if (!lua_isnil(L, 4) && lua_type(L, 4) != LUA_TTABLE) argument_error("searchInput must be a Sim.search_input table");
    // Without a palbox option, the box shown by a given surface table is used, but only when its
    // "palbox" field is a Sim.palbox table; otherwise the pushed field is popped again.
    if (lua_isnil(L, 2) && lua_type(L, 3) == LUA_TTABLE) {
        lua_getfield(L, 3, "palbox");  // the box the given list shows, if any
        if (palbox_of_table(L, -1)) lua_replace(L, 2);
        else lua_pop(L, 1);
    }
    if (lua_isnil(L, 2)) {
        // Calls Sim.palbox with no options. The result replaces the nil at index 2, so index 2
        // always holds a box table after this point.
        call_sim_function(L, "palbox", [] {});
        lua_replace(L, 2);
    } else if (!palbox_of_table(L, 2)) {
        argument_error("palbox must be a Sim.palbox table");
    }
    if (lua_isnil(L, 3)) {
        // The new surface is made with the requested child count and the box at index 2.
        call_sim_function(L, "result_surface", [L, children] {
            lua_pushinteger(L, children);
            lua_setfield(L, -2, "children");
            lua_pushvalue(L, 2);
            lua_setfield(L, -2, "palbox");
        });
        lua_replace(L, 3);
    }
    if (lua_isnil(L, 4)) {
        call_sim_function(L, "search_input", [] {});
        lua_replace(L, 4);
    }
    lua_getfield(L, 3, "widget");
    // A non-userdata "widget" field becomes null, and the ::of lookups below then throw, because
    // they accept no null widget.
    UObject* surface_widget = lua_type(L, -1) == LUA_TUSERDATA ? host::LuaMadeSimple::Lua(L).get_userdata(-1) : nullptr;
    lua_getfield(L, 4, "widget");
    UObject* input_widget = lua_type(L, -1) == LUA_TUSERDATA ? host::LuaMadeSimple::Lua(L).get_userdata(-1) : nullptr;
    lua_pop(L, 2);
    // The surface table keeps the box its list now shows alive.
    lua_pushvalue(L, 2);
    lua_setfield(L, 3, "palbox");

    const Game& game = current_game();
    CondenserOptions options;
    options.children = children;
    options.variant = variant;
    options.surface = ResultSurface::of(game, surface_widget);
    options.search_input = SearchInput::of(game, input_widget);
    // The box is looked up again from the table at index 2, which has been checked or created
    // above.
    Condenser condenser(game, palbox_of_table(L, 2), options);

    static const luaL_Reg methods[] = {
        {"set_base", guarded<condenser_set_base>},
        {"page_select", guarded<condenser_page_select>},
        {"page_unselect", guarded<condenser_page_unselect>},
        {"click", guarded<condenser_click>},
        {"resources", guarded<condenser_resources>},
        {"consumed", guarded<condenser_consumed>},
        {"base_slot", guarded<condenser_base_slot>},
        {"base_marks", guarded<condenser_base_marks>},
        {"clicks", guarded<condenser_clicks>},
        {"clear_clicks", guarded<condenser_clear_clicks>},
        {"on_click", guarded<condenser_on_click>},
        {"set_model", guarded<condenser_set_model>},
        {"errors", guarded<condenser_errors>},
        {"hover", guarded<condenser_hover>},
        {"set_activated", guarded<condenser_set_activated>},
        {nullptr, nullptr},
    };
    // Besides its methods, the condenser table carries the model and the three Lua tables, so they
    // stay reachable for as long as the condenser table is.
    push_widget_table(L, condenser.widget(), "LumoraSimCondenser", methods);
    add_binding_methods(L);
    push_object_or_nil(L, condenser.model());
    lua_setfield(L, -2, "model");
    lua_pushvalue(L, 2);
    lua_setfield(L, -2, "palbox");
    lua_pushvalue(L, 3);
    lua_setfield(L, -2, "surface");
    lua_pushvalue(L, 4);
    lua_setfield(L, -2, "searchInput");
    return 1;
}

}  // namespace

// Expects the Sim table on top of the stack and leaves the stack as it found it. Each pushed copy
// of the table becomes the closure's upvalue, and setfield stores the closure into Sim.
void install_screens_lua_api(lua_State* L) {
    static const luaL_Reg functions[] = {
        {"merchant_shop", guarded<sim_merchant_shop>},
        {"merchant", guarded<sim_merchant>},
        {"merchant_blueprints", guarded<sim_merchant_blueprints>},
        {"input_library", guarded<sim_input_library>},
        {"condenser", guarded<sim_condenser>},
        {nullptr, nullptr},
    };
    // Each function has the Sim table as its upvalue (Sim.condenser calls Sim.palbox and friends).
    for (const luaL_Reg* f = functions; f->name; ++f) {
        lua_pushvalue(L, -1);
        lua_pushcclosure(L, f->func, 1);
        lua_setfield(L, -2, f->name);
    }
}

}  // namespace lumora::sim
