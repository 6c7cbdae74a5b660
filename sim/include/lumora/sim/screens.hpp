#pragma once
// The simulated merchant screens and the Pal condenser, as a mod finds them by reflection.
//
// Merchant: the sell screen "WBP_Shop_Pal_00_C" (package kShopPackage) with its seven script
// functions "ToSellMode", "ToBuyMode", "SelectSellSlot", "Unselect Sell Slot",
// "Unselect All Sell Slot", "OpenSellCheck" and "OnClosedSellCheckDialog" ("SelectSellSlot" and
// "OpenSellCheck" take the object input "SlotButton", a sell-slot button widget
// "WBP_PalShop_SellSlot_C"), and the merchant display "WBP_PalShop_ForDisplay_C" (package
// kDisplayPackage) with the script functions "OnSetup", "OpenSellCheckDialog",
// "OnClosedSellCheckDialog", "OnCancelEvent" and "ConfirmSellOrClose", none with parameters.
// Both derive from "/Script/Pal.PalUserWidget". Their blueprints can be reloaded: new class and
// function objects with the same name chains (function -> class -> package). The display holds
// item cards "WBP_PalShopItemCard_C" (package kItemCardPackage, UserWidgets) and its Setup
// registers its actions through the base PalUserWidget "RegisterActionBinding".
//
// Pointer input (merchant_cards.cpp): the reflected structs "/Script/SlateCore.Geometry" (float
// "Scale"), "/Script/SlateCore.PointerEvent" ("EffectingButton" a Key, int32 "PointerIndex",
// FString "Source"), "/Script/UMG.EventReply" (FString "Handler": which handler answered) and
// "/Script/InputCore.Key" (FName "KeyName"); "/Script/UMG.UserWidget:OnMouseButtonDoubleClick"
// (inputs "InMyGeometry" and "InMouseEvent", return EventReply), each card's
// "OnMouseButtonDown" (inputs "MyGeometry" and "MouseEvent", return EventReply) and
// "/Script/Engine.Default__KismetInputLibrary"'s native static "PointerEvent_GetEffectingButton"
// (input "Event" a PointerEvent, return a Key).
//
// Condenser: "WBP_IngameMenu_PalCondense_C" (package kCondenserPackage, a PalUserWidget) with
// the object properties "CachedSlot" (the hovered slot widget), "Model"
// ("/Script/Pal.PalUICondenseModel", whose native
// "GetResourceSlots" returns the box slot objects chosen as resources), "BasePalHandle" (a
// creature handle), "BasePalSlot" (a slot widget), the array of slot widgets
// "CurrentConsumePalSlots", and the script functions "OnePageSelect", "OnePageUnselect" and
// "On Click Slot" (object input "SlotWidget"), and the native "IsActivated" (bool return). It shows a box through a result surface (a Palbox
// list widget, widgets.hpp).
//
// Every game function runs through the host's dispatch (script functions through the script
// entry), so the host's callbacks see the game's own calls.
// Threads: game thread only, like the world.

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/object.hpp"
#include "lumora/sim/game.hpp"
#include "lumora/sim/widgets.hpp"

struct lua_State;

namespace lumora::sim {

class Palbox;

inline constexpr std::u16string_view kShopPackage = u"/Game/Pal/Blueprint/UI/UserInterface/Shop/WBP_Shop_Pal_00";
inline constexpr std::u16string_view kDisplayPackage = u"/Game/Pal/Blueprint/UI/PalShop/WBP_PalShop_ForDisplay";
inline constexpr std::u16string_view kItemCardPackage = u"/Game/Pal/Blueprint/UI/PalShop/WBP_PalShopItemCard";
inline constexpr std::u16string_view kCondenserPackage = u"/Game/Pal/Blueprint/UI/IngameMenu/Condense/WBP_IngameMenu_PalCondense";

// The merchant classes and the game's record of their widgets (merchant.cpp).
struct MerchantGame;
// The pointer-input structs and functions, the item card classes and the game's record of cards
// (merchant_cards.cpp).
struct MerchantCardGame;
// The condenser classes and the game's record of condensers (condenser.cpp).
struct CondenserGame;

// Define the types into the current world; build_widget_game calls them. build_merchant_game
// also defines UserWidget's "OnMouseButtonDoubleClick" and the input library's
// "PointerEvent_GetEffectingButton" (through build_merchant_card_game).
std::shared_ptr<MerchantGame> build_merchant_game(const Game& game);
std::shared_ptr<MerchantCardGame> build_merchant_card_game(const Game& game);
// `widgets` is the widget game that will hold the result (kept weakly: it owns it);
// `widget_class` is UMG's "Widget", the class of the condenser's slot-widget properties.
std::shared_ptr<CondenserGame> build_condenser_game(const Game& game, std::weak_ptr<WidgetGame> widgets, host::UClass* widget_class);
// The parts `game` holds; throw std::runtime_error when `game` has no widgets.
std::shared_ptr<MerchantGame> merchant_game_of(const Game& game);
std::shared_ptr<MerchantCardGame> merchant_card_game_of(const Game& game);
std::shared_ptr<CondenserGame> condenser_game_of(const Game& game);

// --- merchant -----------------------------------------------------------------------------------

// How the sell screen's "SelectSellSlot" and "OpenSellCheck" declare "SlotButton".
enum class SlotButtonShape {
    ok,          // a plain object input
    missing,     // no parameter at all
    out,         // an object out-parameter
    not_object,  // an integer input
};

// One run of a merchant script function's body, as the game recorded it.
struct MerchantCall {
    std::u16string function;
    host::UObject* slot_button = nullptr;  // the object "SlotButton" held (null: none, or not an object)
    bool had_parms = false;                // the body received parameter memory
};

// How the game calls one of its script functions.
struct ScriptCallOptions {
    host::UObject* slot_button = nullptr;  // written into "SlotButton" when it is an object parameter
    bool locals = true;                    // false: the call runs with null parameter memory
};

// What merchant widgets share. Handles are cheap and may name the same widget.
class MerchantWidget {
public:
    host::UObject* widget() const;
    // False once a blueprint reload destroyed the widget; every method but calls() then throws
    // std::runtime_error.
    bool live() const;
    // The game's own call of the script function `function` on the widget (host::game_call, so
    // the host's script callbacks see it). True when the body ran (a script pre-callback may
    // prevent it). Throws std::runtime_error for a function the widget's class lacks and for one
    // that is not ready (no native entry).
    bool call(std::u16string_view function, const ScriptCallOptions& options = {});
    // Takes the function's native entry away (not ready) or gives the script entry back.
    void set_ready(std::u16string_view function, bool ready);
    // Every run of a body on this widget, in order.
    std::vector<MerchantCall> calls() const;

    struct Record;

protected:
    MerchantWidget(std::shared_ptr<MerchantGame> game, Record* record) : game_(std::move(game)), record_(record) {}
    const Record& live_record() const;
    std::shared_ptr<MerchantGame> game_;
    Record* record_;
};

// A sell screen.
class MerchantShop : public MerchantWidget {
public:
    // A new sell screen of the game's class; with `package` (not empty and not kShopPackage) one
    // of a look-alike class: same class and function names in that package, which blueprint
    // reloads leave alone.
    explicit MerchantShop(const Game& game, std::u16string_view package = {});
    // The shop behind `widget`; throws std::runtime_error when it is none of the game's.
    static MerchantShop of(const Game& game, host::UObject* widget);
    // The sell-slot button widget `i` (0 or more) of this shop: the same object for the same i.
    host::UObject* slot_button(int i);

private:
    using MerchantWidget::MerchantWidget;
};

// How the display's item cards declare "OnMouseButtonDown".
enum class MerchantCardVariant {
    standard,        // returns "/Script/UMG.EventReply", the double-click's return struct
    reply_mismatch,  // a same-named twin class whose "OnMouseButtonDown" returns another struct
};

struct MerchantDisplayOptions {
    int cards = 6;  // item cards the display holds (0 or more)
    MerchantCardVariant card_variant = MerchantCardVariant::standard;
};

// What one forwarded "OnMouseButtonDown" received.
struct MerchantMouseDown {
    float geometry = 0;       // "MyGeometry"'s "Scale"
    std::u16string button;    // "MouseEvent"'s effecting button's "KeyName"
};

// What one double-click on a card came to.
struct MerchantDoubleClick {
    bool game_ran = false;  // the game's own "OnMouseButtonDoubleClick" body ran
    // The "Handler" of the EventReply in the double-click's parameter memory after the call:
    // "double_click", "mouse_down", or nullopt when it is still empty.
    std::optional<std::u16string> reply;
};

// An item card of a merchant display. Handles are cheap and may name the same card.
class MerchantCard {
public:
    // The card behind `widget`; throws std::runtime_error when it is none of the game's.
    static MerchantCard of(const Game& game, host::UObject* widget);

    host::UObject* widget() const;
    // The player double-clicks the card with `button` (a key name, "LeftMouseButton",
    // "RightMouseButton", ...) on a geometry of scale `geometry`: the game builds the parameters
    // and calls UserWidget's "OnMouseButtonDoubleClick" on the card through ProcessEvent, so
    // process-event pre-callbacks see it and may prevent the game's body. Throws
    // std::runtime_error on a destroyed card.
    MerchantDoubleClick double_click(std::u16string_view button, float geometry);
    // Every "OnMouseButtonDown" the card received, in order; works after the card is destroyed.
    std::vector<MerchantMouseDown> mouse_downs() const;

    struct Record;

private:
    friend MerchantCard add_merchant_card(const std::shared_ptr<MerchantCardGame>& game, host::UObject* display, int index,
                                          MerchantCardVariant variant);
    MerchantCard(std::shared_ptr<MerchantCardGame> game, Record* record) : game_(std::move(game)), record_(record) {}
    std::shared_ptr<MerchantCardGame> game_;
    Record* record_;
};

// A new item card (numbered `index`) inside `display` (merchant.cpp makes a display's cards).
MerchantCard add_merchant_card(const std::shared_ptr<MerchantCardGame>& game, host::UObject* display, int index,
                               MerchantCardVariant variant);

// The merchant's Setup, as the display runs it.
struct MerchantOpenOptions {
    // One registration per entry: "UICancel", "UIEscape" or "UITab".
    std::vector<std::u16string> order{u"UICancel", u"UIEscape", u"UITab"};
    // The delegate's function per action in place of the display's own ("OnCancelEvent" for
    // UICancel and UIEscape, "ConfirmSellOrClose" for UITab); any name, even one the object lacks.
    std::map<std::u16string, std::u16string> delegates{};
    // Every delegate goes to another object (delegate_target()) instead of the display.
    bool other_object = false;
    // Drop the display's bindings first.
    bool clear = true;
};

// The merchant display.
class MerchantDisplay : public MerchantWidget {
public:
    // Throws std::runtime_error for a negative card count.
    explicit MerchantDisplay(const Game& game, const MerchantDisplayOptions& options = {});
    static MerchantDisplay of(const Game& game, host::UObject* widget);

    // The Setup: `clear` drops the display's bindings (no unregistration), then the base
    // (PalUserWidget) "RegisterActionBinding" runs through ProcessEvent once per entry of
    // `order`, filled as the base declares it (ActionName, bDisplay true, InputEvent 0 and the
    // Callback delegate). True when it ran. Throws std::runtime_error for another action name,
    // an empty delegate name or a destroyed display (reloaded or destroyed); the display stops
    // registering when a registration destroys it.
    bool open(const Game& game, const MerchantOpenOptions& options = {});
    // The object the delegates go to with other_object ("WBP_PalShopKeyGuide_C", inside the
    // display, with the display's five script functions); null before the first such Setup.
    host::UObject* delegate_target() const;
    int card_count() const;
    // Card `i` (0-based). Throws std::runtime_error out of range and on a destroyed display.
    MerchantCard card(int i) const;

private:
    using MerchantWidget::MerchantWidget;
};

// Rebuilds both merchant classes (the game's packages only) with `shape`: destroys the widgets
// made from them (and their slot buttons), their functions and the classes, then defines new
// ones with the same names. Object indices may be reused; handles of the old widgets are no
// longer live.
void reload_merchant_blueprints(const Game& game, SlotButtonShape shape);

// --- the input library ----------------------------------------------------------------------------

struct InputLibraryOptions {
    // false: "PointerEvent_GetEffectingButton" returns a twin Key struct (another package) that
    // has the FName "Name" and no "KeyName".
    bool key_name = true;
    // false: "/Script/Engine.Default__KismetInputLibrary" is destroyed (and the class has no
    // default object); true makes a new one when there is none.
    bool present = true;
};

// The world's input library takes `options`: the game starts with the standard function and the
// default object present; the function object is redefined only when its return changes.
// Returns the default object, null when not present.
host::UObject* set_input_library(const Game& game, const InputLibraryOptions& options);

// --- condenser ----------------------------------------------------------------------------------

enum class CondenserVariant {
    standard,
    no_base_handle,     // a same-named twin class (another package) without "BasePalHandle"
    consume_not_array,  // a same-named twin class whose "CurrentConsumePalSlots" is one object
    own_page_select,    // a same-named class deriving from the condenser class, with its own "OnePageSelect"
};

struct CondenserOptions {
    // Children of the list the condenser makes when `surface` is not given.
    int children = 30;
    // The list to show the box in (it takes the condenser's box); nullopt: a new one.
    std::optional<ResultSurface> surface;
    // The search input; nullopt: a new one.
    std::optional<SearchInput> search_input;
    CondenserVariant variant = CondenserVariant::standard;
};

// The condenser. Positions are 0-based child positions of its surface (ResultSurface); flat
// slot indices are 0-based indices into its box. Read-backs make no game calls and work after
// the condenser, its list or a child is destroyed.
class Condenser {
public:
    // A new condenser over `palbox` (not null; it must outlive the condenser's use), with its
    // model present. Throws std::runtime_error for a null box or a negative child count.
    Condenser(const Game& game, const Palbox* palbox, const CondenserOptions& options = {});
    // The condenser behind `widget`; throws std::runtime_error when it is none of the game's.
    static Condenser of(const Game& game, host::UObject* widget);

    host::UObject* widget() const;
    host::UObject* model() const;
    ResultSurface surface() const;
    SearchInput search_input() const;
    const Palbox* palbox() const;

    // The player picks the base creature: "BasePalHandle" becomes the handle of flat slot
    // `flat` (nullopt: null), the child showing that slot is disabled and the child disabled for
    // the previous base enabled again. "BasePalSlot" is left alone. Throws std::runtime_error
    // on a destroyed condenser or a flat index out of the box's range.
    void set_base(std::optional<int> flat);
    // The game's own "OnePageSelect" / "OnePageUnselect" / "On Click Slot" (with the child at
    // `pos`) through host::game_call. True when the body ran. Throw std::runtime_error on a
    // destroyed condenser (and click on a position out of range).
    //
    // Page select clicks, through the game's own "On Click Slot", every displayed enabled child
    // showing a creature that is not a resource yet; page unselect every displayed enabled
    // child showing a resource. "On Click Slot" on an enabled child showing a creature toggles
    // that slot in the model's resources (when the model is present) and the child in
    // "CurrentConsumePalSlots"; on any other child it changes nothing. Either way it records the
    // click and runs the on_click callback last.
    bool page_select();
    bool page_unselect();
    bool click(int pos);

    // Flat slot indices of the model's resources, in order (-1 for a slot no longer in the box).
    std::vector<int> resources() const;
    // Positions in "CurrentConsumePalSlots", read from the property's memory (-1 for an object
    // that is no child).
    std::vector<int> consumed() const;
    // The position of the child "BasePalSlot" holds; nullopt when it holds none of them.
    std::optional<int> base_slot() const;
    // Per position, the last "AnmEvent_BasePal" flag (nullopt: never received).
    std::vector<std::optional<bool>> base_marks() const;
    // Positions "On Click Slot" received, in order (-1 for an object that is no child).
    std::vector<int> clicks() const;
    void clear_clicks();

    // A function the game runs last inside every "On Click Slot", with the position (-1 for no
    // child); empty: none. An exception it throws is caught there and its text kept in errors().
    void on_click(std::function<void(int pos)> callback);
    std::vector<std::string> errors() const;
    // "Model" holds the model (true) or null (false). Throws on a destroyed condenser.
    void set_model(bool present);
    // "CachedSlot" (the hovered slot widget) becomes `slot` (any object, or null). Throws on a
    // destroyed condenser.
    void hover(host::UObject* slot);
    // What the native "IsActivated" answers (true when made).
    void set_activated(bool activated);

    struct Record;

private:
    Condenser(std::shared_ptr<CondenserGame> game, Record* record) : game_(std::move(game)), record_(record) {}
    std::shared_ptr<CondenserGame> game_;
    Record* record_;
};

// --- Lua ----------------------------------------------------------------------------------------

// Adds Sim.merchant_shop, Sim.merchant, Sim.merchant_blueprints, Sim.input_library and
// Sim.condenser to the table on the top of `L`'s stack (screens_lua_api.cpp).
void install_screens_lua_api(lua_State* L);

}  // namespace lumora::sim
