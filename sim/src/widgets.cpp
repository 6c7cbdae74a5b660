/*
 * Simulates the UMG widgets around the Palbox list. build_widget_game defines the widget base, the
 * search-input classes, three variants of the child slot class, the scroll list, the list and the
 * action owner, and gives each class function a body that updates the state held in WidgetGame. A
 * ResultSurface constructor makes a list widget with its scroll list, children and slot-map pairs,
 * and registers the Record under the surface, scroll list and each child. When the game calls
 * these functions on those objects, the bodies find the Record by the object and change it, and
 * the handles (ResultSurface, ViewDetailOwner, SearchInput) read it back. mark_widget_game must
 * run while no lists exist, and its rewind drops every list and restores the counters and maps it
 * copied.
 */
#include "lumora/sim/widgets.hpp"

#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <string>
#include <unordered_map>

#include "lumora/sim/palbox.hpp"
#include "lumora/sim/screens.hpp"
#include "game_parms.hpp"
#include "game_mark.hpp"
#include "palbox_game.hpp"

namespace lumora::sim {

using namespace host_model;

// One class of child slot widgets: the standard one or a same-named sibling of a child variant.
struct SlotWidgetClass {
    // The class itself. All three variants are named "WBP_PalBoxSlot_C", each in its own package.
    UClass* cls = nullptr;
    // The child's "CharacterSlot" member: the Palbox slot that the child shows, or null.
    FObjectProperty* character_slot = nullptr;
    FBoolProperty* enable_click = nullptr;  // null for the class without "IsEnableClick"
    // The child's "Setup" function, which ResultSurface::show runs the way the game would.
    UFunction* setup = nullptr;
};

// The state of one list widget. The three vectors children, own_enabled and base_marks grow
// together in new_child, so one position indexes all of them.
struct ResultSurface::Record {
    UObject* surface = nullptr;
    UObject* scroll = nullptr;
    std::vector<UObject*> children;
    // Empty until "SetCharacterSlots" runs; then it holds the slots of the last call, which is an
    // empty vector when that call had no parameter block.
    std::optional<std::vector<UObject*>> set_slots;
    // Every slot handed to "AddCharacterSlots", across all calls, in order.
    std::vector<UObject*> added;
    // Counts the times the body of "SetCurrentPage" has run on this list; ResultSurface::page
    // compares it before and after a call.
    int page_runs = 0;
    ChildVariant variant = ChildVariant::standard;
    // Points into WidgetGame::child_classes, chosen from the variant when the list is made.
    const SlotWidgetClass* child_class = nullptr;
    // Not owned. Used by show to resolve flat slot indices; null means show cannot take one.
    const Palbox* palbox = nullptr;
    // Per child: the game's own enabled flag (used when the class has no "IsEnableClick") and
    // the last "AnmEvent_BasePal" flag.
    std::vector<bool> own_enabled;
    std::vector<std::optional<bool>> base_marks;
};

// The state shared by every widget function body and every handle. The bodies reach it through a
// raw pointer captured when build_widget_game runs.
struct WidgetGame {
    UClass* slot_class = nullptr;
    UClass* widget = nullptr;
    UClass* text_box = nullptr;
    UClass* proxy = nullptr;
    UClass* slot_widget = nullptr;
    UClass* scroll_list = nullptr;
    UClass* list = nullptr;
    UClass* operation = nullptr;
    FEnumProperty* visibility = nullptr;
    // Indexed by kStandardChildren, kNoEnableClickChildren, kNoAnmEventChildren.
    SlotWidgetClass child_classes[3];
    FObjectProperty* list_scroll = nullptr;
    FMapProperty* slot_map = nullptr;
    FIntProperty* current_page = nullptr;
    UFunction* set_current_page = nullptr;
    UFunction* on_view_detail = nullptr;

    // Owns the records. The maps below hold plain pointers into them, and only a rewind removes
    // records, clearing all of them at once.
    std::vector<std::unique_ptr<ResultSurface::Record>> surfaces;
    std::unordered_map<const UObject*, ResultSurface::Record*> by_surface;
    std::unordered_map<const UObject*, ResultSurface::Record*> by_scroll;
    // Every child of every list: its list and position.
    std::unordered_map<const UObject*, std::pair<ResultSurface::Record*, int>> by_child;
    // Also serves as the registry of action owners: ViewDetailOwner::of accepts only the widgets
    // that are keys here.
    std::unordered_map<const UObject*, int> view_detail_runs;
    // Also serves as the registry of search inputs: SearchInput::of accepts only the widgets that
    // are keys here.
    std::unordered_map<const UObject*, bool> focus;
    int next_id = 1;

    // The merchant screens and the condenser, built on these widgets.
    std::shared_ptr<MerchantGame> merchant;
    std::shared_ptr<CondenserGame> condenser;

    // With a base of "WBP_PalBoxList" and next_id 3, this gives "WBP_PalBoxList_3" and leaves
    // next_id at 4. The ASCII digits are widened to UTF-16 one character at a time.
    std::u16string unique_name(std::u16string_view base) {
        const std::string number = std::to_string(next_id++);
        return std::u16string(base) + u"_" + std::u16string(number.begin(), number.end());
    }
};

namespace {

// Flags of the game's functions: UMG's natives, and the widgets' Blueprint (script) functions.
constexpr EFunctionFlags kNative = FUNC_Final | FUNC_Native | FUNC_Public | FUNC_BlueprintCallable;
// Script functions are neither final nor native; script events carry FUNC_Event and
// FUNC_BlueprintEvent.
constexpr EFunctionFlags kScript = FUNC_Public | FUNC_BlueprintCallable;
constexpr EFunctionFlags kScriptEvent = FUNC_Event | FUNC_Public | FUNC_BlueprintEvent;

// Parameter flags for inputs, out parameters and return values.
constexpr EPropertyFlags kIn = CPF_Parm;
constexpr EPropertyFlags kOut = CPF_Parm | CPF_OutParm;
constexpr EPropertyFlags kReturn = CPF_Parm | CPF_OutParm | CPF_ReturnParm;

// These are the raw bytes written to and compared with a widget's "Visibility" member.
constexpr uint8 kVisible = 0;
constexpr uint8 kCollapsed = 1;

// Indices into WidgetGame::child_classes.
constexpr int kStandardChildren = 0;
constexpr int kNoEnableClickChildren = 1;
constexpr int kNoAnmEventChildren = 2;

// A function's parameters, declared after the function itself and read by its body.
struct Params {
    // Filled by the declaring lambda after the function exists. The shown bodies read only p[0].
    FProperty* p[2] = {};
};

template <class Declare, class Body>
UFunction* widget_function(UClass* owner, std::u16string_view name, EFunctionFlags flags, Declare declare, Body body) {
    // The body has to be handed over before its parameters exist. The shared Params lets declare
    // fill the parameters afterwards while the body reads them at call time, and the body's own
    // copy of the shared pointer keeps them alive.
    auto params = std::make_shared<Params>();
    UFunction* f = define_function(owner, name, flags, [params, body](UObject* self, uint8* parms) { body(self, parms, *params); });
    declare(f, *params);
    return f;
}

FObjectProperty* object_inner(std::u16string_view name, UClass* cls) {
    auto* inner = make_inner_property<FObjectProperty>(name);
    set_property_class(inner, cls);
    return inner;
}

// Object members are read and written straight from the object's memory at the property's offset.
UObject* object_member(const FObjectProperty* p, const UObject* object) {
    return p->GetObjectPropertyValue(reinterpret_cast<const uint8*>(object) + p->GetOffset_Internal());
}

void set_object_member(const FObjectProperty* p, UObject* object, UObject* value) {
    p->SetObjectPropertyValue(reinterpret_cast<uint8*>(object) + p->GetOffset_Internal(), value);
}

// Returns a reference to the raw byte of the widget's "Visibility" enum member, so callers can
// both read it and assign it.
uint8& visibility_of(const WidgetGame& g, UObject* widget) {
    return *(reinterpret_cast<uint8*>(widget) + g.visibility->GetOffset_Internal());
}

void* slot_map_of(const WidgetGame& g, UObject* surface) {
    return reinterpret_cast<uint8*>(surface) + g.slot_map->GetOffset_Internal();
}

// A bool property may be a bit in a shared byte, so its byte offset and field mask pick out the
// one bit.
bool read_bool(const FBoolProperty* p, const void* container) {
    return (static_cast<const uint8*>(container)[p->GetOffset_Internal() + p->GetByteOffset()] & p->GetFieldMask()) != 0;
}

void write_bool(const FBoolProperty* p, void* container, bool value) {
    uint8& byte = static_cast<uint8*>(container)[p->GetOffset_Internal() + p->GetByteOffset()];
    // Only the property's mask bits change; other bits of the same byte keep their values.
    byte = static_cast<uint8>((byte & ~p->GetFieldMask()) | (value ? p->GetFieldMask() : 0));
}

bool child_enabled(const ResultSurface::Record& record, int pos) {
    const FBoolProperty* flag = record.child_class->enable_click;
    // Uses the child's "IsEnableClick" member when its class has one, and otherwise the per-child
    // own_enabled flag kept in the record.
    return flag ? read_bool(flag, record.children[static_cast<std::size_t>(pos)]) : record.own_enabled[static_cast<std::size_t>(pos)];
}

// Positions of the live, visible children, in order.
std::vector<int> display_positions(const WidgetGame& g, const ResultSurface::Record& record) {
    // Destroyed and collapsed children are skipped. For four children where child 1 is collapsed
    // and child 3 is destroyed, the result is {0, 2}.
    std::vector<int> out;
    for (std::size_t i = 0; i < record.children.size(); ++i) {
        UObject* child = record.children[i];
        if (!is_destroyed(child) && visibility_of(g, child) == kVisible) out.push_back(static_cast<int>(i));
    }
    return out;
}

// A new child of `record`'s list, set up with `slot`, visible and enabled.
UObject* new_child(WidgetGame& g, ResultSurface::Record& record, UObject* slot) {
    const SlotWidgetClass& cls = *record.child_class;
    // Each child is created inside the record's scroll list.
    UObject* child = new_object(cls.cls, record.scroll, g.unique_name(u"WBP_PalBoxSlot"));
    set_object_member(cls.character_slot, child, slot);
    visibility_of(g, child) = kVisible;
    if (cls.enable_click) write_bool(cls.enable_click, child, true);
    // The position is taken before push_back, so it equals the new child's index. base_marks
    // starts out empty for the new child.
    g.by_child.emplace(child, std::make_pair(&record, static_cast<int>(record.children.size())));
    record.children.push_back(child);
    record.own_enabled.push_back(true);
    record.base_marks.emplace_back();
    return child;
}

// The list and position of a child widget; {nullptr, -1} for any other object.
std::pair<ResultSurface::Record*, int> child_entry(const WidgetGame& g, const UObject* child) {
    auto it = g.by_child.find(child);
    if (it == g.by_child.end()) return {nullptr, -1};
    return it->second;
}

// Runs `function` on `self` the way the game's own script does, with an optional integer
// written into the first parameter.
void run_game_function(UObject* self, UFunction* function, std::optional<int32> argument) {
    // GameParms gives the function's parameter block. The argument is written only when one is
    // given and the block exists, and the first parameter is treated as an integer.
    GameParms parms(function);
    if (argument && parms.data())
        if (FProperty* first = first_parameter(function))
            static_cast<FNumericProperty*>(first)->SetIntPropertyValue(parms.data() + first->GetOffset_Internal(), *argument);
    game_call(self, function, parms.data());
}

// The game's own call of a function whose first parameter is an object (or of one without
// parameters), e.g. a child's "Setup".
void run_game_function_with_object(UObject* self, UFunction* function, UObject* argument) {
    // Without a parameter block the call still runs, just with no argument written.
    GameParms parms(function);
    if (parms.data())
        if (FProperty* first = first_parameter(function))
            static_cast<FObjectPropertyBase*>(first)->SetObjectPropertyValue(parms.data() + first->GetOffset_Internal(), argument);
    game_call(self, function, parms.data());
}

// What the game's "SetCharacterSlots" shows: child i set up with slot i and visible, the other
// children set up with nothing and collapsed, and a new visible child per slot beyond the
// children (the game hands those to its scroll list's "AddCharacterSlots"). The slot map is the
// list's own business and stays as it is.
void show_character_slots(WidgetGame& g, ResultSurface::Record& record, const std::vector<UObject*>& slots,
                          UFunction* add_character_slots) {
    const SlotWidgetClass& cls = *record.child_class;
    // Taken before the scroll list is called, because "AddCharacterSlots" appends children. With 5
    // children and 7 slots, children 0 to 4 get slots 0 to 4, and slots 5 and 6 go to the scroll
    // list, which adds two children. With 3 slots, children 3 and 4 are emptied and collapsed, and
    // there is no call.
    const std::size_t existing = record.children.size();
    for (std::size_t i = 0; i < existing; ++i) {
        UObject* child = record.children[i];
        // A destroyed child is skipped, so it keeps its last slot and visibility.
        if (is_destroyed(child)) continue;
        set_object_member(cls.character_slot, child, i < slots.size() ? slots[i] : nullptr);
        visibility_of(g, child) = i < slots.size() ? kVisible : kCollapsed;
    }
    // There are no extra slots to add, or the scroll list is gone and cannot receive them.
    if (slots.size() <= existing || is_destroyed(record.scroll)) return;
    GameParms parms(add_character_slots);
    const FProperty* input = first_parameter(add_character_slots);
    write_objects(input, parms.data(), std::vector<UObject*>(slots.begin() + static_cast<std::ptrdiff_t>(existing), slots.end()));
    game_call(record.scroll, add_character_slots, parms.data());
}

// Defines a class of child slot widgets into `package`: "CharacterSlot", "IsEnableClick" (unless
// `enable_click` is false), "Setup", "GetTargetSlot", "SetEnable" and, with `anm_event`,
// "AnmEvent_BasePal".
SlotWidgetClass define_slot_widget_class(WidgetGame* self, UObject* package, bool enable_click, bool anm_event) {
    // The declaring lambdas capture g by reference, which holds only because widget_function calls
    // them at once. The bodies capture either the member properties or self.
    WidgetGame& g = *self;
    SlotWidgetClass out;
    out.cls = define_class(package, u"WBP_PalBoxSlot_C", g.widget);
    out.character_slot = add_object_property(out.cls, u"CharacterSlot", g.slot_class);
    if (enable_click) out.enable_click = add_property<FBoolProperty>(out.cls, u"IsEnableClick");
    FObjectProperty* character_slot = out.character_slot;
    out.setup = widget_function(
        out.cls, u"Setup", kScript,
        [&](UFunction* f, Params& a) { a.p[0] = add_object_property(f, u"InSlot", g.slot_class, kIn); },
        [character_slot](UObject* child, uint8* parms, Params& a) {
            // A call without a parameter block clears the child's slot.
            set_object_member(character_slot, child,
                              parms ? static_cast<FObjectProperty*>(a.p[0])->GetObjectPropertyValue(parms + a.p[0]->GetOffset_Internal()) : nullptr);
        });
    widget_function(
        out.cls, u"GetTargetSlot", kNative | FUNC_Const | FUNC_BlueprintPure,
        [&](UFunction* f, Params& a) { a.p[0] = add_object_property(f, u"ReturnValue", g.slot_class, kReturn); },
        [character_slot](UObject* child, uint8* parms, Params& a) {
            if (parms) static_cast<FObjectProperty*>(a.p[0])->SetObjectPropertyValue(parms + a.p[0]->GetOffset_Internal(), object_member(character_slot, child));
        });
    FBoolProperty* flag = out.enable_click;
    widget_function(
        out.cls, u"SetEnable", kNative,
        [&](UFunction* f, Params& a) { a.p[0] = add_property<FBoolProperty>(f, u"IsEnable", kIn); },
        [self, flag](UObject* child, uint8* parms, Params& a) {
            // The record and position are looked up first, because the variant and, for classes
            // without "IsEnableClick", the per-child own_enabled flag depend on them.
            auto [record, pos] = child_entry(*self, child);
            // Lists of the enable_ignored variant ignore "SetEnable" altogether. A child of a
            // class without the flag that belongs to no list has nowhere to store the value, so
            // nothing changes.
            if (!parms || (record && record->variant == ChildVariant::enable_ignored)) return;
            const bool value = read_bool(static_cast<FBoolProperty*>(a.p[0]), parms);
            if (flag) write_bool(flag, child, value);
            else if (record) record->own_enabled[static_cast<std::size_t>(pos)] = value;
        });
    if (anm_event)
        widget_function(
            out.cls, u"AnmEvent_BasePal", kNative,
            [&](UFunction* f, Params& a) { a.p[0] = add_property<FBoolProperty>(f, u"IsBasePal", kIn); },
            [self](UObject* child, uint8* parms, Params& a) {
                auto [record, pos] = child_entry(*self, child);
                // Only children that belong to a list get a mark; the value is kept per position
                // as the last one received.
                if (parms && record) record->base_marks[static_cast<std::size_t>(pos)] = read_bool(static_cast<FBoolProperty*>(a.p[0]), parms);
            });
    return out;
}

WidgetGame& widgets_of(const Game& game) {
    // Every handle and lookup in this file goes through here, so using a game built without
    // widgets throws rather than dereferencing null.
    if (!game.widgets) throw std::runtime_error("the simulated game has no widgets");
    return *game.widgets;
}

}  // namespace

std::shared_ptr<WidgetGame> build_widget_game(const Game& game) {
    auto shared = std::make_shared<WidgetGame>();
    WidgetGame& g = *shared;
    // The function bodies hold this raw pointer, not a share, so they rely on the WidgetGame
    // outliving them.
    WidgetGame* self = shared.get();
    // Slot members and parameters use the Palbox's own slot class, which means game.palbox must
    // already be built.
    g.slot_class = game.palbox->slot_class;
    UObject* umg = game.umg_package;
    UObject* box_ui = create_package(u"/Game/Pal/Blueprint/UI/PalBox");

    // UMG's widget base: visibility and keyboard focus.
    UEnum* slate_visibility = define_enum(umg, u"ESlateVisibility");
    g.widget = define_class(umg, u"Widget");
    g.visibility = add_enum_property(g.widget, u"Visibility", slate_visibility);
    widget_function(
        g.widget, u"SetVisibility", kNative,
        [&](UFunction* f, Params& a) { a.p[0] = add_enum_property(f, u"InVisibility", slate_visibility, kIn); },
        [self](UObject* widget, uint8* parms, Params& a) {
            // Stores the raw enum byte. Without a parameter block, the visibility stays as it was.
            if (parms) visibility_of(*self, widget) = parms[a.p[0]->GetOffset_Internal()];
        });
    widget_function(
        g.widget, u"HasKeyboardFocus", kNative | FUNC_Const,
        [&](UFunction* f, Params& a) { a.p[0] = add_property<FBoolProperty>(f, u"ReturnValue", kReturn); },
        [self](UObject* widget, uint8* parms, Params& a) {
            // A widget that has never had a focus entry reports no focus.
            auto it = self->focus.find(widget);
            if (parms) parms[a.p[0]->GetOffset_Internal()] = it != self->focus.end() && it->second ? 1 : 0;
        });
    g.text_box = define_class(umg, u"EditableTextBox", g.widget);
    // The class used for search inputs that cannot take focus; focusable inputs use
    // EditableTextBox instead.
    g.proxy = define_class(game.pal_package, u"PalSearchBoxProxy");

    // The child slot widgets: the standard class and the siblings of two child variants.
    g.child_classes[kStandardChildren] = define_slot_widget_class(self, box_ui, true, true);
    g.child_classes[kNoEnableClickChildren] =
        define_slot_widget_class(self, create_package(u"/Game/Pal/Blueprint/UI/PalBox/NoEnableClick"), false, true);
    g.child_classes[kNoAnmEventChildren] =
        define_slot_widget_class(self, create_package(u"/Game/Pal/Blueprint/UI/PalBox/NoAnmEvent"), true, false);
    // The standard child class is also the value class of the list's slot map.
    g.slot_widget = g.child_classes[kStandardChildren].cls;

    // The scroll list.
    g.scroll_list = define_class(box_ui, u"WBP_BoxPalScrollList_C", g.widget);
    widget_function(
        g.scroll_list, u"Get All Children", kScript | FUNC_HasOutParms | FUNC_Const,
        [&](UFunction* f, Params& a) { a.p[0] = add_array_property(f, u"Children", object_inner(u"Children", g.widget), kOut); },
        [self](UObject* scroll, uint8* parms, Params& a) {
            auto it = self->by_scroll.find(scroll);
            // Returns every child, including collapsed and destroyed ones, in position order.
            if (parms && it != self->by_scroll.end()) write_objects(a.p[0], parms, it->second->children);
        });
    UFunction* add_character_slots = widget_function(
        g.scroll_list, u"AddCharacterSlots", kScript,
        [&](UFunction* f, Params& a) {
            a.p[0] = add_array_property(f, u"CharacterSlots", object_inner(u"CharacterSlots", g.slot_class), kIn);
        },
        [self](UObject* scroll, uint8* parms, Params& a) {
            auto it = self->by_scroll.find(scroll);
            if (!parms || it == self->by_scroll.end()) return;
            // Each slot is added to the record's added list, and a visible, enabled child showing
            // that slot is appended.
            for (UObject* slot : read_objects(a.p[0], parms)) {
                it->second->added.push_back(slot);
                new_child(*self, *it->second, slot);
            }
        });

    // The Palbox list widget.
    g.list = define_class(box_ui, u"WBP_PalBoxList_C", g.widget);
    g.list_scroll = add_object_property(g.list, u"WBP_BoxPalScrollList", g.scroll_list);
    // Maps a Palbox slot to the child widget that shows it. The widget functions leave the map
    // untouched, except for "SetCurrentPage", which empties it.
    g.slot_map = add_map_property(g.list, u"CurrentPalBoxSlotMap", object_inner(u"CurrentPalBoxSlotMap_Key", g.slot_class),
                                  object_inner(u"CurrentPalBoxSlotMap", g.slot_widget));
    g.current_page = add_property<FIntProperty>(g.list, u"CurrentPage");
    widget_function(
        g.list, u"SetCharacterSlots", kScript,
        [&](UFunction* f, Params& a) {
            a.p[0] = add_array_property(f, u"CharacterSlots", object_inner(u"CharacterSlots", g.slot_class), kIn);
        },
        [self, add_character_slots](UObject* surface, uint8* parms, Params& a) {
            auto it = self->by_surface.find(surface);
            if (it == self->by_surface.end()) return;
            // The given slots are recorded before they are shown, so set_character_slots reports
            // exactly what the call received.
            it->second->set_slots = parms ? read_objects(a.p[0], parms) : std::vector<UObject*>{};
            show_character_slots(*self, *it->second, *it->second->set_slots, add_character_slots);
        });
    widget_function(
        g.list, u"GetCurrentDisplaySlotWidgets", kNative | FUNC_Const,
        [&](UFunction* f, Params& a) {
            a.p[0] = add_array_property(f, u"ReturnValue", object_inner(u"ReturnValue", g.widget), kReturn);
        },
        [self](UObject* surface, uint8* parms, Params& a) {
            auto it = self->by_surface.find(surface);
            if (!parms || it == self->by_surface.end()) return;
            std::vector<UObject*> shown;
            // The same filter as display(): only live, visible children, in order.
            for (int pos : display_positions(*self, *it->second))
                shown.push_back(it->second->children[static_cast<std::size_t>(pos)]);
            write_objects(a.p[0], parms, shown);
        });
    g.set_current_page = widget_function(
        g.list, u"SetCurrentPage", kScript,
        [&](UFunction* f, Params& a) { a.p[0] = add_property<FIntProperty>(f, u"Page", kIn); },
        [self](UObject* surface, uint8* parms, Params& a) {
            auto it = self->by_surface.find(surface);
            if (it == self->by_surface.end()) return;
            ResultSurface::Record& record = *it->second;
            // Counted on every run on a known list, so ResultSurface::page sees the run even when
            // the page number is unchanged.
            ++record.page_runs;
            // The game shows its own page of the box: what the list showed is gone.
            *self->current_page->ContainerPtrToValuePtr<int32>(surface) =
                parms ? *reinterpret_cast<int32*>(parms + a.p[0]->GetOffset_Internal()) : 0;
            for (UObject* child : record.children)
                if (!is_destroyed(child)) set_object_member(record.child_class->character_slot, child, nullptr);
            // Visibility is left as it was; only the slots and the map are cleared.
            self->slot_map->EmptyValues(slot_map_of(*self, surface));
        });

    // The action owner.
    g.operation = define_class(box_ui, u"WBP_PalBoxOperation_C", g.widget);
    g.on_view_detail = define_function(g.operation, u"OnViewDetailInput", kScriptEvent,
                                       [self](UObject* owner, uint8*) { ++self->view_detail_runs[owner]; });

    // The merchant and condenser parts are built last, after every widget class they may depend on
    // exists; the condenser part gets the shared pointer and the widget base class.
    g.merchant = build_merchant_game(game);
    g.condenser = build_condenser_game(game, shared, g.widget);
    return shared;
}

// --- ResultSurface ----------------------------------------------------------------------------

ResultSurface::ResultSurface(const Game& game, int children, int mapped)
    : ResultSurface(game, ResultSurfaceOptions{.children = children, .mapped = mapped}) {}

ResultSurface::ResultSurface(const Game& game, const ResultSurfaceOptions& options) : game_(game.widgets), record_(nullptr) {
    WidgetGame& g = widgets_of(game);
    const int children = options.children;
    const int mapped = options.mapped;
    // Both counts must be at least 0, and there cannot be more mapped pairs than children. For
    // example, 30 children with 2 mapped gives children 0 and 1 each a new slot object as their
    // map key.
    if (children < 0 || mapped < 0) throw std::runtime_error("a result surface takes counts of at least 0");
    if (mapped > children) throw std::runtime_error("a result surface cannot map more pairs than it has children");
    auto record = std::make_unique<Record>();
    record->variant = options.child_variant;
    record->palbox = options.palbox;
    // Any variant other than the two listed, including enable_ignored, uses the standard child
    // class.
    switch (options.child_variant) {
        case ChildVariant::no_enable_click: record->child_class = &g.child_classes[kNoEnableClickChildren]; break;
        case ChildVariant::no_anm_event: record->child_class = &g.child_classes[kNoAnmEventChildren]; break;
        default: record->child_class = &g.child_classes[kStandardChildren]; break;
    }
    record->surface = new_object(g.list, nullptr, g.unique_name(u"WBP_PalBoxList"));
    // The list has no outer, while the scroll list lives inside the list and is also stored in its
    // "WBP_BoxPalScrollList" member.
    record->scroll = new_object(g.scroll_list, record->surface, u"WBP_BoxPalScrollList");
    set_object_member(g.list_scroll, record->surface, record->scroll);
    for (int i = 0; i < children; ++i) new_child(g, *record, nullptr);
    void* map = slot_map_of(g, record->surface);
    for (int i = 0; i < mapped; ++i) {
        UObject* slot = new_object(g.slot_class, record->surface, g.unique_name(u"MappedSlot"));
        // The pairs are added uninitialized, initialized in place, then filled. The map is only
        // hashed once, by the Rehash after the loop, so lookups are not valid until that has run.
        const int32 index = g.slot_map->AddUninitializedPair(map);
        uint8* pair = g.slot_map->GetPairPtr(map, index);
        g.slot_map->GetKeyProp()->InitializeValue(pair);
        g.slot_map->GetValueProp()->InitializeValue(pair + g.slot_map->GetValueOffset());
        static_cast<FObjectPropertyBase*>(g.slot_map->GetKeyProp())->SetObjectPropertyValue(pair, slot);
        static_cast<FObjectPropertyBase*>(g.slot_map->GetValueProp())
            ->SetObjectPropertyValue(pair + g.slot_map->GetValueOffset(), record->children[static_cast<std::size_t>(i)]);
    }
    g.slot_map->Rehash(map);
    // The raw pointer is taken before the move. The unique_ptr keeps the Record at the same
    // address inside surfaces, so this pointer and the index maps stay valid.
    record_ = record.get();
    g.by_surface.emplace(record->surface, record.get());
    g.by_scroll.emplace(record->scroll, record.get());
    g.surfaces.push_back(std::move(record));
}

ResultSurface ResultSurface::of(const Game& game, UObject* widget) {
    WidgetGame& g = widgets_of(game);
    auto it = g.by_surface.find(widget);
    // Throws for null and for any widget that is not a registered list.
    if (!widget || it == g.by_surface.end()) throw std::runtime_error("not a result surface of the simulated game");
    return ResultSurface(game.widgets, it->second);
}

UObject* ResultSurface::widget() const { return record_->surface; }
UObject* ResultSurface::scroll_list() const { return record_->scroll; }

// Read-backs read plain values only: a destroyed child's memory stays, its values are plain.
std::vector<ChildView> ResultSurface::children() const {
    std::vector<ChildView> out;
    for (std::size_t i = 0; i < record_->children.size(); ++i) {
        UObject* child = record_->children[i];
        out.push_back({child, object_member(record_->child_class->character_slot, child), visibility_of(*game_, child) == kVisible,
                       child_enabled(*record_, static_cast<int>(i))});
    }
    return out;
}

std::vector<SlotMapPair> ResultSurface::map() const {
    const FMapProperty* p = game_->slot_map;
    void* map = slot_map_of(*game_, record_->surface);
    std::vector<SlotMapPair> out;
    for (int32 i = 0, n = p->Num(map); i < n; ++i) {
        uint8* pair = p->GetPairPtr(map, i);
        SlotMapPair entry;
        entry.slot = static_cast<FObjectPropertyBase*>(p->GetKeyProp())->GetObjectPropertyValue(pair);
        entry.widget = static_cast<FObjectPropertyBase*>(p->GetValueProp())->GetObjectPropertyValue(pair + p->GetValueOffset());
        // entry.child is set only when the widget is one of this list's children; otherwise it
        // keeps its default value.
        for (std::size_t c = 0; c < record_->children.size(); ++c)
            if (record_->children[c] == entry.widget) entry.child = static_cast<int>(c);
        out.push_back(entry);
    }
    return out;
}

std::optional<std::vector<UObject*>> ResultSurface::set_character_slots() const { return record_->set_slots; }
std::vector<UObject*> ResultSurface::added() const { return record_->added; }

bool ResultSurface::page(int n) {
    if (is_destroyed(record_->surface)) throw std::runtime_error("the list is destroyed");
    const int before = record_->page_runs;
    // Runs "SetCurrentPage" with n as the page argument. The result is true only when that body
    // ran, measured by the change in page_runs.
    run_game_function(record_->surface, game_->set_current_page, n);
    return record_->page_runs != before;
}

int ResultSurface::page_runs() const { return record_->page_runs; }

namespace {
void check_position(const ResultSurface::Record& record, int pos) {
    // Valid positions run from 0 up to the child count minus one; anything else throws with the
    // position in the message.
    if (pos < 0 || pos >= static_cast<int>(record.children.size()))
        throw std::runtime_error("child position " + std::to_string(pos) + " is out of range");
}
}  // namespace

UObject* ResultSurface::child(int pos) const {
    check_position(*record_, pos);
    return record_->children[static_cast<std::size_t>(pos)];
}

int ResultSurface::child_count() const { return static_cast<int>(record_->children.size()); }

UObject* ResultSurface::target(int pos) const {
    check_position(*record_, pos);
    // May read a destroyed child, whose memory stays readable.
    return object_member(record_->child_class->character_slot, record_->children[static_cast<std::size_t>(pos)]);
}

int ResultSurface::position_of(const UObject* widget) const {
    auto [record, pos] = child_entry(*game_, widget);
    // Returns -1 for children of other lists and for objects that are not children at all.
    return record == record_ ? pos : -1;
}

std::vector<int> ResultSurface::display() const { return display_positions(*game_, *record_); }

void ResultSurface::show(int pos, std::optional<int> flat) {
    check_position(*record_, pos);
    UObject* child = record_->children[static_cast<std::size_t>(pos)];
    if (is_destroyed(child)) throw std::runtime_error("child " + std::to_string(pos) + " is destroyed");
    UObject* slot = nullptr;
    if (flat) {
        // A flat index needs the list's Palbox. Without a flat index, Setup runs with a null slot.
        if (!record_->palbox) throw std::runtime_error("the list has no Palbox to show slots of");
        slot = record_->palbox->slot(*flat);
    }
    run_game_function_with_object(child, record_->child_class->setup, slot);
    // Made visible after Setup, whatever Setup did to the visibility.
    visibility_of(*game_, child) = kVisible;
}

void ResultSurface::set_enabled(int pos, bool enabled) {
    check_position(*record_, pos);
    UObject* child = record_->children[static_cast<std::size_t>(pos)];
    if (const FBoolProperty* flag = record_->child_class->enable_click) {
        // Only the flag in the child's memory needs a live child; the record's own_enabled flag
        // can be set for a destroyed child too.
        if (is_destroyed(child)) throw std::runtime_error("child " + std::to_string(pos) + " is destroyed");
        write_bool(flag, child, enabled);
    } else {
        record_->own_enabled[static_cast<std::size_t>(pos)] = enabled;
    }
}

bool ResultSurface::enabled(int pos) const {
    check_position(*record_, pos);
    return child_enabled(*record_, pos);
}

std::optional<bool> ResultSurface::base_mark(int pos) const {
    check_position(*record_, pos);
    // Empty until "AnmEvent_BasePal" has run for that child.
    return record_->base_marks[static_cast<std::size_t>(pos)];
}

const Palbox* ResultSurface::palbox() const { return record_->palbox; }
// Not owned; the caller must keep the box alive while the list uses it.
void ResultSurface::set_palbox(const Palbox* palbox) { record_->palbox = palbox; }
ChildVariant ResultSurface::child_variant() const { return record_->variant; }

// --- ViewDetailOwner --------------------------------------------------------------------------

ViewDetailOwner::ViewDetailOwner(const Game& game) : game_(game.widgets), widget_(nullptr) {
    WidgetGame& g = widgets_of(game);
    widget_ = new_object(g.operation, nullptr, g.unique_name(u"WBP_PalBoxOperation"));
    // Registering the owner with a count of 0 makes ViewDetailOwner::of accept it and lets runs()
    // start from 0.
    g.view_detail_runs[widget_] = 0;
}

ViewDetailOwner ViewDetailOwner::of(const Game& game, UObject* widget) {
    WidgetGame& g = widgets_of(game);
    if (!widget || !g.view_detail_runs.contains(widget)) throw std::runtime_error("not an action owner of the simulated game");
    return ViewDetailOwner(game.widgets, widget);
}

bool ViewDetailOwner::view_detail() {
    const int before = runs();
    // Runs the event with no argument; the result is true when its body ran, measured by the
    // change in the count.
    run_game_function(widget_, game_->on_view_detail, std::nullopt);
    return runs() != before;
}

int ViewDetailOwner::runs() const {
    auto it = game_->view_detail_runs.find(widget_);
    return it == game_->view_detail_runs.end() ? 0 : it->second;
}

// --- SearchInput ------------------------------------------------------------------------------

SearchInput::SearchInput(const Game& game, bool focused, bool focusable) : game_(game.widgets), widget_(nullptr) {
    WidgetGame& g = widgets_of(game);
    // Focusable inputs are EditableTextBox widgets; the others are PalSearchBoxProxy objects.
    widget_ = new_object(focusable ? g.text_box : g.proxy, nullptr, g.unique_name(u"SearchInput"));
    // The focus entry both records the initial state and registers the input for SearchInput::of.
    g.focus[widget_] = focused;
}

SearchInput SearchInput::of(const Game& game, UObject* widget) {
    WidgetGame& g = widgets_of(game);
    if (!widget || !g.focus.contains(widget)) throw std::runtime_error("not a search input of the simulated game");
    return SearchInput(game.widgets, widget);
}

void SearchInput::set_focus(bool focused) { game_->focus[widget_] = focused; }
bool SearchInput::focused() const { return game_->focus[widget_]; }

// --- the screens' parts -----------------------------------------------------------------------

std::shared_ptr<MerchantGame> merchant_game_of(const Game& game) { return widgets_of(game).merchant; }
std::shared_ptr<CondenserGame> condenser_game_of(const Game& game) { return widgets_of(game).condenser; }

Rewind mark_widget_game(WidgetGame& g) {
    // The rewind drops every list without restoring one, so marking is allowed only while no list
    // exists.
    if (!g.surfaces.empty()) throw std::logic_error("the widget game is marked with records");
    Rewind merchant = mark_merchant_game(*g.merchant);
    Rewind condenser = mark_condenser_game(*g.condenser);
    // The counters and maps are captured by copy, while g is captured by reference, so the
    // WidgetGame must outlive the returned Rewind. The condenser part is rewound before the
    // merchant part.
    return [&g, merchant, condenser, view_detail_runs = g.view_detail_runs, focus = g.focus, next_id = g.next_id] {
        condenser();
        merchant();
        g.by_child.clear();
        g.by_scroll.clear();
        g.by_surface.clear();
        g.surfaces.clear();
        g.view_detail_runs = view_detail_runs;
        g.focus = focus;
        g.next_id = next_id;
    };
}

}  // namespace lumora::sim
