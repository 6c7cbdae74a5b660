// The Expedition screen: its class (and its twins: register shapes, its own "ActivateWidget"),
// its handlers, the hovered slot, its activation and the game's own Setup, which registers its
// actions through the base PalUserWidget function.

#include <cstring>
#include <map>
#include <stdexcept>
#include <string>
#include <unordered_map>

#include "action_game.hpp"
#include "game_parms.hpp"
#include "game_mark.hpp"
#include "lumora/sim/palbox.hpp"

namespace lumora::sim {

using namespace host_model;

namespace {

// Simulates the Expedition screen. build_expedition_part defines its widget class with
// CachedLastHoveredSlot, an IsActivated answer and one counting event per kHandlers entry, plus a
// tab guide class whose OnTab counts into the Expedition it belongs to. Each Expedition creates a
// widget of a variant class, registers its Record in by_widget and keeps a ResultSurface. open
// calls the shared base registration function once per action, binding the action to its handler
// on the widget or, for UITab with tab_other, on a tab guide child.
constexpr EFunctionFlags kNative = FUNC_Final | FUNC_Native | FUNC_Public | FUNC_BlueprintCallable;
constexpr EFunctionFlags kScriptEvent = FUNC_Event | FUNC_Public | FUNC_BlueprintEvent;

// Pairs an input action name with the name of the handler event bound to it.
struct ActionHandler {
    const char16_t* action;
    const char16_t* handler;
};

constexpr ActionHandler kHandlers[] = {{u"UICancel", u"OnCancel"}, {u"UIEscape", u"OnEscape"}, {u"UITab", u"OnTab"}};

// Linear lookup in kHandlers; returns null for any other action, which open rejects before
// registering anything.
const char16_t* handler_of(std::u16string_view action) {
    for (const ActionHandler& h : kHandlers)
        if (action == h.action) return h.handler;
    return nullptr;
}

}  // namespace

struct Expedition::Record {
    UObject* widget = nullptr;
    const Palbox* palbox = nullptr;
    std::optional<ResultSurface> surface;
    bool activated = true;
    // Run counts keyed by handler name; the tab guide's runs are counted under "TabGuide:OnTab".
    std::map<std::u16string, int> runs;
    // Created by the first open with tab_other and reused by later opens.
    UObject* tab_target = nullptr;
};

struct ActionGame::ExpeditionPart {
    UClass* cls = nullptr;
    FObjectProperty* hovered = nullptr;
    UClass* tab_class = nullptr;
    std::vector<std::unique_ptr<Expedition::Record>> records;
    std::unordered_map<const UObject*, Expedition::Record*> by_widget;
    // Maps a tab guide back to its Expedition so the guide's OnTab counts into that record.
    std::unordered_map<const UObject*, Expedition::Record*> by_tab_target;
};

std::shared_ptr<ActionGame::ExpeditionPart> build_expedition_part(const Game& game, ActionGame& actions) {
    auto part = std::make_shared<ActionGame::ExpeditionPart>();
    ActionGame::ExpeditionPart& e = *part;
    ActionGame::ExpeditionPart* self = part.get();
    e.cls = define_class(create_package(kExpeditionPackage), u"WBP_PalExpedition_C", game.pal_user_widget);
    e.hovered = add_object_property(e.cls, u"CachedLastHoveredSlot", actions.widget_class);
    // Filled after the function is defined, so the body reads its return property through this
    // shared slot.
    auto activated = std::make_shared<FProperty*>(nullptr);
    UFunction* is_activated = define_function(e.cls, u"IsActivated", kNative | FUNC_Const, [self, activated](UObject* widget, uint8* parms) {
        if (!parms) return;
        auto it = self->by_widget.find(widget);
        write_bool(*activated, parms, it != self->by_widget.end() && it->second->activated);
    });
    *activated = add_property<FBoolProperty>(is_activated, u"ReturnValue", CPF_Parm | CPF_OutParm | CPF_ReturnParm);
    for (const ActionHandler& h : kHandlers) {
        const std::u16string name = h.handler;
        // Each body counts under its own handler name, copied into a std::u16string that the
        // lambda owns; a widget without a record is ignored.
        define_function(e.cls, h.handler, kScriptEvent, [self, name](UObject* widget, uint8*) {
            if (auto it = self->by_widget.find(widget); it != self->by_widget.end()) ++it->second->runs[name];
        });
    }
    e.tab_class = define_class(create_package(u"/Game/Pal/Blueprint/UI/Expedition/WBP_PalExpeditionTabGuide"), u"WBP_PalExpeditionTabGuide_C",
                               actions.widget_class);
    define_function(e.tab_class, u"OnTab", kScriptEvent, [self](UObject* guide, uint8*) {
        if (auto it = self->by_tab_target.find(guide); it != self->by_tab_target.end()) ++it->second->runs[u"TabGuide:OnTab"];
    });
    return part;
}

Expedition::Expedition(const Game& game, const Palbox* palbox, const ExpeditionOptions& options)
    : game_(action_game_of(game)), record_(nullptr) {
    if (!palbox) throw std::runtime_error("an Expedition needs a Palbox");
    if (options.children < 0) throw std::runtime_error("an Expedition's list takes a child count of at least 0");
    ActionGame::ExpeditionPart& e = *game_->expedition;
    auto record = std::make_unique<Record>();
    record->palbox = palbox;
    ResultSurface list = options.surface ? *options.surface
                                         : ResultSurface(game, ResultSurfaceOptions{.children = options.children, .palbox = palbox});
    list.set_palbox(palbox);
    record->surface = list;
    // Picks, through the action game, the class for the requested register shape and own
    // ActivateWidget choice.
    UClass* cls = game_->variant_class(e.cls, WidgetVariant{.shape = options.variant, .own_activate = options.own_activate});
    record->widget = new_object(cls, nullptr, unique_action_name(*game_, u"WBP_PalExpedition"));
    record_ = record.get();
    e.by_widget.emplace(record->widget, record.get());
    e.records.push_back(std::move(record));
}

Expedition Expedition::of(const Game& game, UObject* widget) {
    std::shared_ptr<ActionGame> g = action_game_of(game);
    auto it = g->expedition->by_widget.find(widget);
    // Throws for a null widget or one without a record, including any made before a rewind.
    if (!widget || it == g->expedition->by_widget.end()) throw std::runtime_error("not an Expedition of the simulated game");
    return Expedition(std::move(g), it->second);
}

UObject* Expedition::widget() const { return record_->widget; }
ResultSurface Expedition::surface() const { return *record_->surface; }
const Palbox* Expedition::palbox() const { return record_->palbox; }

void Expedition::hover(UObject* slot) {
    // Writes CachedLastHoveredSlot directly into the widget's memory.
    if (is_destroyed(record_->widget)) throw std::runtime_error("the Expedition is destroyed");
    const FObjectProperty* p = game_->expedition->hovered;
    p->SetObjectPropertyValue(p->ContainerPtrToValuePtr<void>(record_->widget), slot);
}

void Expedition::set_activated(bool activated) { record_->activated = activated; }

int Expedition::handler_runs(std::u16string_view name) const {
    auto it = record_->runs.find(std::u16string(name));
    // Gives 0 for a handler that has never run.
    return it == record_->runs.end() ? 0 : it->second;
}

UObject* Expedition::tab_target() const { return record_->tab_target; }

// The game fills the base function's parameters by name: it was compiled against that
// declaration, whatever the widget's own class declares.
bool Expedition::open(const OpenOptions& options) {
    Record& record = *record_;
    if (is_destroyed(record.widget)) throw std::runtime_error("the Expedition is destroyed");
    // Every action is checked before any state changes, so an unknown action throws with nothing
    // registered.
    for (const std::u16string& action : options.order)
        if (!handler_of(action)) throw std::runtime_error("the Expedition binds no action \"" + narrow(action) + "\"");
    ActionGame& g = *game_;
    // With clear set, the widget's live registrations are emptied before this round.
    if (options.clear) g.widgets[record.widget].live.clear();
    if (options.tab_other && !record.tab_target)
        record.tab_target = new_object(g.expedition->tab_class, record.widget, u"TabGuide");
    // Links the guide to this record on every open that has one.
    if (record.tab_target) g.expedition->by_tab_target[record.tab_target] = &record;

    UFunction* base = g.base_register;
    // One base call per action, in the given order, each with a fresh parameter block.
    for (const std::u16string& action : options.order) {
        GameParms parms(base);
        const bool other = options.tab_other && action == u"UITab";
        fill_registration(base, parms.data(), action, other ? record.tab_target : record.widget, handler_of(action));
        record.widget->ProcessEvent(base, parms.data());
        // on_register sees the raw memory of the return value, or null when there is no return
        // property or no parameter block, before the next action is registered.
        if (options.on_register) {
            const FProperty* result = base->GetReturnProperty();
            options.on_register(action, result && parms.data() ? parms.data() + result->GetOffset_Internal() : nullptr, record.widget);
        }
        // Stops once a registration or its callback has destroyed the widget; open still returns
        // true.
        if (is_destroyed(record.widget)) break;
    }
    return true;
}

// Only a part without records can be marked; the rewind clears every record and both maps, and it
// holds a reference to the part.
Rewind mark_expedition_part(ActionGame& game) {
    ActionGame::ExpeditionPart& e = *game.expedition;
    if (!e.records.empty()) throw std::logic_error("the Expedition part is marked with records");
    return [&e] {
        e.by_tab_target.clear();
        e.by_widget.clear();
        e.records.clear();
    };
}

}  // namespace lumora::sim
