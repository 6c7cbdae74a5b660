#pragma once
// The simulated game's action bindings, widget activation, HUD, the mod's action bridge, the
// Expedition screen, the inspection screen and standalone slot widgets, as a mod finds them by
// reflection.
//
// Action bindings: "/Script/Pal.PalUserWidget" has the natives "RegisterActionBinding" and
// "RegisterActionBindingPersistent" (inputs "ActionName" FName, "bDisplay" bool, "InputEvent" an
// enum over uint8, "Callback" a delegate whose signature takes no parameters; "ReturnValue" the
// handle struct kHandleStruct: "Id" int32, "Serial" int32, "Tag" FString) and
// "UnregisterActionBinding" (the handle struct by reference, no return). Every widget instance
// keeps its live bindings; pressing an action runs the delegate of each live binding of that
// name, in registration order, through ProcessEvent of the delegate's function on its object.
//
// Activation: "/Script/Pal.PalUserWidget" has the native "ActivateWidget" (no parameters), which
// every PalUserWidget class inherits; its body counts the run on the widget. The game calls it
// through ProcessEvent when the player comes back to a widget (from the detail screen). A twin
// class may declare its own "ActivateWidget" (another function object, the same body).
//
// HUD: "/Script/Pal.Default__PalUtility" has "GetHUDService" (object input, object return) and
// "ShowUI" (world context, dispatch parameter, the enum input "WidgetType"); the HUD service
// ("/Script/Pal.PalHUDService") has "GetLiftSlotModel" and "CreateDispatchParameterForK2Node";
// the lift model "IsLift"; the monster-detail dispatch parameter the object property
// "IndividualHandle" (a creature handle).
//
// Expedition: "WBP_PalExpedition_C" (package kExpeditionPackage, a PalUserWidget) with the object
// property "CachedLastHoveredSlot", the native "IsActivated" and the script handlers "OnCancel",
// "OnEscape" and "OnTab"; it shows a box through a result surface (widgets.hpp).
//
// Inspection: the owner "WBP_PalCharacterInspection_C" (package kInspectionPackage, a
// PalUserWidget) and its skill-info renderer "WBP_PalSkillInfoRenderer_C" (a UMG UserWidget, one
// package per shape of its script function "ToggleSKillInfo", which flips the renderer's
// skill-info state).
//
// Threads: game thread only, like the world.

#include <cstdint>
#include <functional>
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

inline constexpr std::u16string_view kHandleStruct = u"/Script/Pal.PalActionBindingHandle";
inline constexpr std::u16string_view kExpeditionPackage = u"/Game/Pal/Blueprint/UI/Expedition/WBP_PalExpedition";
inline constexpr std::u16string_view kInspectionPackage = u"/Game/Pal/Blueprint/UI/Inspection/WBP_PalCharacterInspection";
inline constexpr std::u16string_view kSkillInfoRendererPackage = u"/Game/Pal/Blueprint/UI/Inspection/WBP_PalSkillInfoRenderer";

// The binding game, the HUD, bridges, Expeditions, inspections and slot widgets
// (action_bindings.cpp, hud.cpp, expedition.cpp, inspection.cpp).
struct ActionGame;

// Defines the types into the current world (called by build_game, after the widgets).
std::shared_ptr<ActionGame> build_action_game(const Game& game);
// The part `game` holds; throws std::runtime_error when `game` has none.
std::shared_ptr<ActionGame> action_game_of(const Game& game);

// --- action bindings -----------------------------------------------------------------------------

// How a class declares "RegisterActionBinding" and "RegisterActionBindingPersistent".
enum class RegisterShape {
    standard,        // the contract above
    byte_event,      // "InputEvent" is a plain uint8 byte property (no enum)
    float_event,     // "InputEvent" is a float
    two_bools,       // a second bool input
    two_delegates,   // a second delegate input
    two_events,      // a second integer input
    two_names,       // a second FName input
    string_input,    // "ActionName" is an FString
    object_input,    // an extra object input
    no_action_name,  // no "ActionName"
    no_return,       // no return value
    int_return,      // an int32 return instead of the handle struct
    delegate_param,  // the delegate's signature takes an int32 parameter
    shadowed,        // a standard-shaped override of its own; the game's Setup still calls the base
};

// How a class declares "UnregisterActionBinding".
enum class UnregisterShape {
    standard,      // the handle struct by reference
    by_value,      // the handle struct as a plain input
    const_ref,     // a const reference
    two_refs,      // two handle references
    other_struct,  // a reference of another struct type
};

// The shape named `name` ("default", "byte_event", ...); nullopt for an unknown name.
std::optional<RegisterShape> register_shape_named(std::string_view name);
std::optional<UnregisterShape> unregister_shape_named(std::string_view name);

// The class an owner widget (an Expedition, an inspection owner) is made of: the game's own
// class, or a same-named twin of it in another package, deriving from it.
struct WidgetVariant {
    RegisterShape shape = RegisterShape::standard;  // a twin whose register functions have `shape`
    bool own_activate = false;                      // a twin declaring its own "ActivateWidget"
};
// The variant named `name`: a register shape name, or "own_activate"; nullopt for another.
std::optional<WidgetVariant> widget_variant_named(std::string_view name);

// One live binding of a widget.
struct ActionBinding {
    std::u16string action;
    std::int32_t id = 0;
    std::int32_t serial = 0;
    bool display = false;
    std::int64_t event = 0;
    host::UObject* object = nullptr;  // the delegate's object; null when it is gone
    std::u16string function;          // the delegate's function name
    bool persistent = false;
};

// What one press ran.
struct PressResult {
    bool ran_own = false;                 // a delegate bound to the widget itself ran
    std::vector<std::u16string> handlers;  // "Class:Function" of every delegate run, in order
};

// The binding game on one PalUserWidget instance. Handles are cheap.
class ActionWidget {
public:
    // Throws std::runtime_error when `widget` is null or no PalUserWidget.
    ActionWidget(const Game& game, host::UObject* widget);

    host::UObject* widget() const { return widget_; }
    // The player presses `action`: the delegates of the live bindings of that name run in
    // registration order through ProcessEvent (a delegate whose object or function is gone is
    // skipped). Throws std::runtime_error on a destroyed widget.
    PressResult press(std::u16string_view action);
    // The live bindings in registration order; with `action`, only those of that name.
    std::vector<ActionBinding> bindings(std::optional<std::u16string_view> action = std::nullopt) const;
    // Unregistrations with a handle the widget does not hold.
    int unregister_misses() const;
    // Drops every binding of the widget (the game's own reset, no unregistration).
    void clear();
    // The game's own "ActivateWidget" call on the widget through ProcessEvent (so host hooks see
    // it): the function the widget's class chain answers, the PalUserWidget one or a twin's own.
    // True when its body ran; false, with no call, on a destroyed widget, and false when a host
    // callback kept the body from running.
    bool activate();
    // How many times an "ActivateWidget" body ran on the widget, whoever called it. No game call.
    int activations() const;
    // A misbehaving game: the widget's class becomes a same-named twin (another package, deriving
    // from the class) whose "UnregisterActionBinding" has `shape`; mend() gives the original back.
    void break_unregister(UnregisterShape shape);
    void mend();

private:
    std::shared_ptr<ActionGame> game_;
    host::UObject* widget_;
};

// The world's PalUserWidget register functions (both) or its unregister function take `shape`
// from now on: the standard functions are destroyed and ones of that shape defined in their place
// on PalUserWidget (the Expedition's Setup then calls those). Meant to run before the mod starts.
// Throws std::runtime_error for RegisterShape::shadowed, which only a twin can have.
void set_base_register_shape(const Game& game, RegisterShape shape);
void set_base_unregister_shape(const Game& game, UnregisterShape shape);

// --- the mod's action bridge ---------------------------------------------------------------------

// How the bridge declares one of its two script functions.
enum class BridgeShape {
    ok,       // no parameters, no return
    returns,  // a bool return
    param,    // one int32 parameter
    missing,  // not declared
};

struct BridgeOptions {
    BridgeShape detail = BridgeShape::ok;  // "LumoraPalboxViewDetailAction"
    BridgeShape tab = BridgeShape::ok;     // "LumoraSearchTabAction"
    // Runs inside either function with its name; what it throws is kept in errors().
    std::function<void(std::u16string_view name)> on_call;
};

class Bridge {
public:
    Bridge(const Game& game, BridgeOptions options);
    static Bridge of(const Game& game, host::UObject* object);

    host::UObject* object() const;
    // How often the function named `name` ran on this bridge.
    int calls(std::u16string_view name) const;
    std::vector<std::string> errors() const;

    struct Record;

private:
    Bridge(std::shared_ptr<ActionGame> game, Record* record) : game_(std::move(game)), record_(record) {}
    std::shared_ptr<ActionGame> game_;
    Record* record_;
};

// --- HUD -----------------------------------------------------------------------------------------

enum class DispatchShape {
    ok,          // returns the dispatch parameter object
    null,        // returns null
    not_object,  // returns an integer
};

struct HudOptions {
    bool service = true;     // false: "GetHUDService" returns null
    bool lift_model = true;  // false: "GetLiftSlotModel" returns null
    bool lifting = false;    // what "IsLift" answers
    DispatchShape dispatch = DispatchShape::ok;
    bool reversed = false;   // "CreateDispatchParameterForK2Node" declares (class, context)
};

// One "ShowUI" as the game received it.
struct ShownUi {
    std::int64_t type = 0;                  // "WidgetType"
    host::UObject* owner = nullptr;         // the world context object
    host::UObject* handle = nullptr;        // "IndividualHandle" of a monster-detail parameter
    std::optional<std::u16string> stable_id;  // the handle's identity as a box's creature truth gives it
    std::u16string parameter_class;         // the dispatch parameter's class name ("" for null)
};

// The world's HUD: the most recent one made answers the game's HUD functions.
class Hud {
public:
    // The service is the most recent Palbox's HUD service when a Palbox exists, else a new one.
    Hud(const Game& game, const HudOptions& options);
    static Hud of(const Game& game, host::UObject* service);

    host::UObject* service() const;
    host::UObject* lift_model() const;
    void set_lifting(bool lifting);
    std::vector<ShownUi> shown() const;
    // Runs inside every "ShowUI" of this HUD, after the call is recorded; what it throws is kept
    // in errors(). Empty: none.
    void on_show_ui(std::function<void(const ShownUi&)> callback);
    std::vector<std::string> errors() const;
    // The player leaves the detail screen: the game runs "ActivateWidget" through ProcessEvent
    // on the owner (the world context object) of the last monster-detail "ShowUI" this HUD
    // received (ActionWidget::activate). True when its body ran; false, with no call, when no
    // detail was shown, that owner is destroyed or has no "ActivateWidget". Every call closes
    // the same last detail again: only a new "ShowUI" changes the owner.
    bool close_detail();

    struct Record;

private:
    Hud(std::shared_ptr<ActionGame> game, Record* record) : game_(std::move(game)), record_(record) {}
    std::shared_ptr<ActionGame> game_;
    Record* record_;
};

// --- Expedition ----------------------------------------------------------------------------------

struct ExpeditionOptions {
    int children = 30;
    std::optional<ResultSurface> surface;  // nullopt: a new one over the Expedition's box
    RegisterShape variant = RegisterShape::standard;
    // The widget's class is a same-named twin (package "<package>_OwnActivate") declaring its own
    // "ActivateWidget"; a register shape then twins that class.
    bool own_activate = false;
};

struct OpenOptions {
    std::vector<std::u16string> order{u"UICancel", u"UIEscape", u"UITab"};
    // Runs after each registration while its parameter memory lives: the action, the return
    // value's memory (null when the function returns nothing) and the widget.
    std::function<void(std::u16string_view action, host::uint8* return_value, host::UObject* widget)> on_register;
    bool clear = true;
    bool tab_other = false;  // UITab's delegate goes to another object
};

class Expedition {
public:
    Expedition(const Game& game, const Palbox* palbox, const ExpeditionOptions& options = {});
    static Expedition of(const Game& game, host::UObject* widget);

    host::UObject* widget() const;
    ResultSurface surface() const;
    const Palbox* palbox() const;
    // "CachedLastHoveredSlot" becomes `slot` (any object, or null).
    void hover(host::UObject* slot);
    // What "IsActivated" answers (true when made).
    void set_activated(bool activated);
    // The game's Setup: `clear` drops the bindings first, then the base (PalUserWidget)
    // "RegisterActionBinding" runs through ProcessEvent once per entry of `order` ("UICancel",
    // "UIEscape", "UITab"), bound to the Expedition's "OnCancel", "OnEscape", "OnTab". Throws
    // std::runtime_error for another action name or a destroyed Expedition.
    bool open(const OpenOptions& options = {});
    // How often the handler `name` ("OnCancel", ...) ran on this Expedition.
    int handler_runs(std::u16string_view name) const;
    // The object UITab is bound to with tab_other.
    host::UObject* tab_target() const;

    struct Record;

private:
    Expedition(std::shared_ptr<ActionGame> game, Record* record) : game_(std::move(game)), record_(record) {}
    std::shared_ptr<ActionGame> game_;
    Record* record_;
};

// --- inspection ----------------------------------------------------------------------------------

// How the renderer declares "ToggleSKillInfo".
enum class ToggleShape {
    ok,       // no parameters, no return
    param,    // one int32 parameter "Value"
    missing,  // not declared
};

struct InspectionOptions {
    WidgetVariant variant;  // the owner's class
    ToggleShape toggle = ToggleShape::ok;
};

// An inspection screen: the owner widget (where the skill action is bound) and its skill-info
// renderer (created inside the owner). Handles are cheap.
class Inspection {
public:
    explicit Inspection(const Game& game, const InspectionOptions& options = {});
    // The inspection whose owner is `owner`; throws std::runtime_error when it is none of the game's.
    static Inspection of(const Game& game, host::UObject* owner);

    host::UObject* owner() const;
    host::UObject* renderer() const;
    // Whether the renderer shows its skill info: false when made, flipped by every run of
    // "ToggleSKillInfo" (in every shape that declares it). No game call; works after destruction.
    bool skill_info() const;
    // How many times "ToggleSKillInfo" ran on the renderer. No game call.
    int toggles() const;

    struct Record;

private:
    Inspection(std::shared_ptr<ActionGame> game, Record* record) : game_(std::move(game)), record_(record) {}
    std::shared_ptr<ActionGame> game_;
    Record* record_;
};

// --- standalone slot widgets ---------------------------------------------------------------------

enum class SlotWidgetShape {
    returns,             // "GetTargetSlot" returns the box slot
    out,                 // "GetTargetSlot" has only an object out-parameter
    self_handle,         // the widget's own "GetHandle" returns the handle; no "GetTargetSlot"
    handle_property,     // the target has the object property "Handle" and "IsEmpty"
    individual,          // the target is the creature's handle ("GetIndividualID", "IsEmpty")
    other_handle_class,  // like returns, but the handle is of another class than "IndividualHandle"'s
};

class SlotWidget {
public:
    // A slot widget for the creature at flat `index` of `palbox` (which must outlive it).
    // Throws std::runtime_error for a null box or an index out of its range.
    SlotWidget(const Game& game, const Palbox* palbox, int index, SlotWidgetShape shape);

    host::UObject* widget() const { return widget_; }
    // The object the game gives as the target (the widget itself for self_handle).
    host::UObject* target() const { return target_; }

private:
    host::UObject* widget_ = nullptr;
    host::UObject* target_ = nullptr;
};

// --- Lua -----------------------------------------------------------------------------------------

// install_actions_lua_api (game.hpp) adds Sim.bridge, Sim.hud, Sim.expedition, Sim.inspection
// and Sim.slot_widget.
// Adds the binding methods (press, bindings, unregister_misses, break_unregister, mend) and the
// activation methods (activate, activations) to the methods of the widget table on the top of
// the stack (its metatable's __index); they work on the table's field "widget".
void add_binding_methods(lua_State* L);

}  // namespace lumora::sim
