#pragma once
// The binding game's shared state: the handle struct, the register and unregister functions
// (and their twins), "ActivateWidget" (and the twins declaring their own), every widget's live
// bindings and activations, and the records of bridges, HUDs, Expeditions, inspections and slot
// widgets. Internal to the simulated game.

#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "host_model/model.hpp"
#include "lumora/sim/actions.hpp"

namespace lumora::sim {

struct PalboxGame;

// Where a register function finds what it reads: the first property of each kind it declares.
struct RegisterDecl {
    host::FProperty* action = nullptr;    // FName or FString
    host::FBoolProperty* display = nullptr;
    host::FProperty* event = nullptr;     // enum, byte, int or float
    host::FDelegateProperty* callback = nullptr;
    host::FProperty* ret = nullptr;       // the handle struct or an int
    bool persistent = false;
};

struct Binding {
    std::u16string action;
    host::int32 id = 0;
    host::int32 serial = 0;
    bool display = false;
    host::int64 event = 0;
    host_model::layout::ScriptDelegate delegate;
    bool persistent = false;
};

struct WidgetBindings {
    std::vector<Binding> live;
    int misses = 0;
    host::UClass* original = nullptr;  // the class before break_unregister, null when not broken
};

struct ActionGame {
    std::shared_ptr<PalboxGame> palbox;
    host::UClass* pal_user_widget = nullptr;
    host::UClass* widget_class = nullptr;  // UMG "Widget"
    host::UScriptStruct* handle_struct = nullptr;
    host::FProperty* handle_id = nullptr;
    host::FProperty* handle_serial = nullptr;
    host::FProperty* handle_tag = nullptr;
    host::UScriptStruct* other_struct = nullptr;  // for the "other_struct" unregister twin
    host::FProperty* other_id = nullptr;
    host::UEnum* input_event = nullptr;
    host::UFunction* signature = nullptr;        // no parameters
    host::UFunction* signature_param = nullptr;  // one int32 parameter
    host::UFunction* base_register = nullptr;
    host::UFunction* base_register_persistent = nullptr;
    host::UFunction* base_unregister = nullptr;

    std::unordered_map<const host::UObject*, WidgetBindings> widgets;
    // How many times an "ActivateWidget" body ran on each widget.
    std::unordered_map<const host::UObject*, int> activations;
    // Twins declaring their own "ActivateWidget", by the class they derive from.
    std::map<const host::UClass*, host::UClass*> activate_twins;
    // Twins by (class, shape): register shapes and unregister shapes.
    std::map<std::pair<const host::UClass*, int>, host::UClass*> register_twins;
    std::map<std::pair<const host::UClass*, int>, host::UClass*> unregister_twins;
    host::int32 next_id = 1;
    int next_name = 1;

    // Defines the register pair in `shape` on `owner`.
    void define_register_functions(host::UClass* owner, RegisterShape shape);
    void define_unregister_function(host::UClass* owner, UnregisterShape shape);
    // A same-named twin of `cls` (another package) whose register functions have `shape`.
    host::UClass* register_twin(host::UClass* cls, RegisterShape shape);
    host::UClass* unregister_twin(host::UClass* cls, UnregisterShape shape);
    // Defines a native "ActivateWidget" (no parameters) on `owner` whose body counts the run.
    host::UFunction* define_activate_function(host::UClass* owner);
    // A same-named twin of `cls` (package "<package>_OwnActivate") with its own "ActivateWidget".
    host::UClass* activate_twin(host::UClass* cls);
    // The class of an owner made in `variant`: `cls`, its activate twin, then that one's
    // register twin.
    host::UClass* variant_class(host::UClass* cls, const WidgetVariant& variant);
    // The game's own "ActivateWidget" on `widget` through ProcessEvent, the function its class
    // chain answers. True when a body ran; false, without a call, for a destroyed widget or one
    // whose class has no such function.
    bool run_activate(host::UObject* widget);

    // --- the other parts (hud.cpp, expedition.cpp, inspection.cpp) ---
    struct HudPart;
    struct ExpeditionPart;
    struct InspectionPart;
    std::shared_ptr<HudPart> hud;
    std::shared_ptr<ExpeditionPart> expedition;
    std::shared_ptr<InspectionPart> inspection;
};

// Parts defined by hud.cpp, expedition.cpp and inspection.cpp, called by build_action_game.
std::shared_ptr<ActionGame::HudPart> build_hud_part(const Game& game, ActionGame& actions);
std::shared_ptr<ActionGame::ExpeditionPart> build_expedition_part(const Game& game, ActionGame& actions);
std::shared_ptr<ActionGame::InspectionPart> build_inspection_part(const Game& game, ActionGame& actions);

// The name of `text` with a running number, unique within the binding game.
std::u16string unique_action_name(ActionGame& g, std::u16string_view text);

}  // namespace lumora::sim
