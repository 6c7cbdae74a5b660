#include "lumora/sim/widgets.hpp"

#include <cstring>
#include <stdexcept>
#include <string>
#include <unordered_map>

#include "palbox_game.hpp"

namespace lumora::sim {

using namespace host_model;

struct ResultSurface::Record {
    UObject* surface = nullptr;
    UObject* scroll = nullptr;
    std::vector<UObject*> children;
    std::optional<std::vector<UObject*>> set_slots;
    std::vector<UObject*> added;
    int page_runs = 0;
};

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
    FObjectProperty* character_slot = nullptr;
    FObjectProperty* list_scroll = nullptr;
    FMapProperty* slot_map = nullptr;
    FIntProperty* current_page = nullptr;
    UFunction* set_current_page = nullptr;
    UFunction* on_view_detail = nullptr;

    std::vector<std::unique_ptr<ResultSurface::Record>> surfaces;
    std::unordered_map<const UObject*, ResultSurface::Record*> by_surface;
    std::unordered_map<const UObject*, ResultSurface::Record*> by_scroll;
    std::unordered_map<const UObject*, int> view_detail_runs;
    std::unordered_map<const UObject*, bool> focus;
    int next_id = 1;

    std::u16string unique_name(std::u16string_view base) {
        const std::string number = std::to_string(next_id++);
        return std::u16string(base) + u"_" + std::u16string(number.begin(), number.end());
    }
};

namespace {

// Flags of the game's functions: UMG's natives, and the widgets' Blueprint (script) functions.
constexpr EFunctionFlags kNative = FUNC_Final | FUNC_Native | FUNC_Public | FUNC_BlueprintCallable;
constexpr EFunctionFlags kScript = FUNC_Public | FUNC_BlueprintCallable;
constexpr EFunctionFlags kScriptEvent = FUNC_Event | FUNC_Public | FUNC_BlueprintEvent;

constexpr EPropertyFlags kIn = CPF_Parm;
constexpr EPropertyFlags kOut = CPF_Parm | CPF_OutParm;
constexpr EPropertyFlags kReturn = CPF_Parm | CPF_OutParm | CPF_ReturnParm;

constexpr uint8 kVisible = 0;
constexpr uint8 kCollapsed = 1;

// A function's parameters, declared after the function itself and read by its body.
struct Params {
    FProperty* p[2] = {};
};

template <class Declare, class Body>
UFunction* widget_function(UClass* owner, std::u16string_view name, EFunctionFlags flags, Declare declare, Body body) {
    auto params = std::make_shared<Params>();
    UFunction* f = define_function(owner, name, flags, [params, body](UObject* self, uint8* parms) { body(self, parms, *params); });
    declare(f, *params);
    return f;
}

FObjectProperty* object_inner(std::u16string_view name, UClass* cls) {
    auto* inner = make_inner_property<FObjectProperty>(name);
    inner->PropertyClass = cls;
    return inner;
}

std::vector<UObject*> read_objects(const FProperty* array_property, const uint8* parms) {
    const auto* property = static_cast<const FArrayProperty*>(array_property);
    const auto* inner = static_cast<const FObjectPropertyBase*>(property->GetInner());
    const auto& array = *reinterpret_cast<const FScriptArray*>(parms + property->GetOffset_Internal());
    std::vector<UObject*> objects;
    for (int32 i = 0; i < array.ArrayNum; ++i)
        objects.push_back(inner->GetObjectPropertyValue(static_cast<const uint8*>(array.Data) + i * inner->GetElementSize()));
    return objects;
}

void write_objects(const FProperty* array_property, uint8* parms, const std::vector<UObject*>& objects) {
    const auto* property = static_cast<const FArrayProperty*>(array_property);
    const auto* inner = static_cast<const FObjectPropertyBase*>(property->GetInner());
    auto& array = *reinterpret_cast<FScriptArray*>(parms + property->GetOffset_Internal());
    const auto count = static_cast<int32>(objects.size());
    array.ResizeAllocation(count, static_cast<std::size_t>(inner->GetElementSize()), static_cast<uint32>(inner->GetMinAlignment()));
    array.ArrayNum = count;
    for (int32 i = 0; i < count; ++i)
        inner->SetObjectPropertyValue(static_cast<uint8*>(array.Data) + i * inner->GetElementSize(), objects[static_cast<std::size_t>(i)]);
}

UObject* object_member(const FObjectProperty* p, const UObject* object) {
    return p->GetObjectPropertyValue(reinterpret_cast<const uint8*>(object) + p->GetOffset_Internal());
}

void set_object_member(const FObjectProperty* p, UObject* object, UObject* value) {
    p->SetObjectPropertyValue(reinterpret_cast<uint8*>(object) + p->GetOffset_Internal(), value);
}

uint8& visibility_of(const WidgetGame& g, UObject* widget) {
    return *(reinterpret_cast<uint8*>(widget) + g.visibility->GetOffset_Internal());
}

void* slot_map_of(const WidgetGame& g, UObject* surface) {
    return reinterpret_cast<uint8*>(surface) + g.slot_map->GetOffset_Internal();
}

UObject* new_child(WidgetGame& g, UObject* scroll, UObject* slot) {
    UObject* child = new_object(g.slot_widget, scroll, g.unique_name(u"WBP_PalBoxSlot"));
    set_object_member(g.character_slot, child, slot);
    visibility_of(g, child) = kVisible;
    return child;
}

// Runs `function` on `self` the way the game's own script does, with an optional integer
// written into the first parameter.
void run_game_function(UObject* self, UFunction* function, std::optional<int32> argument) {
    const int32 size = function->GetStructureSize();
    std::vector<std::max_align_t> storage(static_cast<std::size_t>(size) / sizeof(std::max_align_t) + 1);
    auto* parms = size > 0 ? reinterpret_cast<uint8*>(storage.data()) : nullptr;
    if (parms) {
        std::memset(parms, 0, static_cast<std::size_t>(size));
        function->InitializeStruct(parms);
    }
    if (argument && parms) {
        FProperty* first = nullptr;
        if (uses_field_chain()) {
            for (UField* f = function->GetChildren(); f && !first; f = f->GetNext()) first = f->AsProperty();
        } else {
            first = static_cast<FProperty*>(function->GetChildProperties());
        }
        if (first) static_cast<FNumericProperty*>(first)->SetIntPropertyValue(parms + first->GetOffset_Internal(), *argument);
    }
    game_call(self, function, parms);
    if (parms) function->DestroyStruct(parms);
}

WidgetGame& widgets_of(const Game& game) {
    if (!game.widgets) throw std::runtime_error("the simulated game has no widgets");
    return *game.widgets;
}

}  // namespace

std::shared_ptr<WidgetGame> build_widget_game(const Game& game) {
    auto shared = std::make_shared<WidgetGame>();
    WidgetGame& g = *shared;
    WidgetGame* self = shared.get();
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
            if (parms) visibility_of(*self, widget) = parms[a.p[0]->GetOffset_Internal()];
        });
    widget_function(
        g.widget, u"HasKeyboardFocus", kNative | FUNC_Const,
        [&](UFunction* f, Params& a) { a.p[0] = add_property<FBoolProperty>(f, u"ReturnValue", kReturn); },
        [self](UObject* widget, uint8* parms, Params& a) {
            auto it = self->focus.find(widget);
            if (parms) parms[a.p[0]->GetOffset_Internal()] = it != self->focus.end() && it->second ? 1 : 0;
        });
    g.text_box = define_class(umg, u"EditableTextBox", g.widget);
    g.proxy = define_class(game.pal_package, u"PalSearchBoxProxy");

    // The child slot widget.
    g.slot_widget = define_class(box_ui, u"WBP_PalBoxSlot_C", g.widget);
    g.character_slot = add_object_property(g.slot_widget, u"CharacterSlot", g.slot_class);
    widget_function(
        g.slot_widget, u"Setup", kScript,
        [&](UFunction* f, Params& a) { a.p[0] = add_object_property(f, u"InSlot", g.slot_class, kIn); },
        [self](UObject* child, uint8* parms, Params& a) {
            set_object_member(self->character_slot, child,
                              parms ? static_cast<FObjectProperty*>(a.p[0])->GetObjectPropertyValue(parms + a.p[0]->GetOffset_Internal()) : nullptr);
        });

    // The scroll list.
    g.scroll_list = define_class(box_ui, u"WBP_BoxPalScrollList_C", g.widget);
    widget_function(
        g.scroll_list, u"Get All Children", kScript | FUNC_HasOutParms | FUNC_Const,
        [&](UFunction* f, Params& a) { a.p[0] = add_array_property(f, u"Children", object_inner(u"Children", g.widget), kOut); },
        [self](UObject* scroll, uint8* parms, Params& a) {
            auto it = self->by_scroll.find(scroll);
            if (parms && it != self->by_scroll.end()) write_objects(a.p[0], parms, it->second->children);
        });
    widget_function(
        g.scroll_list, u"AddCharacterSlots", kScript,
        [&](UFunction* f, Params& a) {
            a.p[0] = add_array_property(f, u"CharacterSlots", object_inner(u"CharacterSlots", g.slot_class), kIn);
        },
        [self](UObject* scroll, uint8* parms, Params& a) {
            auto it = self->by_scroll.find(scroll);
            if (!parms || it == self->by_scroll.end()) return;
            for (UObject* slot : read_objects(a.p[0], parms)) {
                it->second->added.push_back(slot);
                it->second->children.push_back(new_child(*self, scroll, slot));
            }
        });

    // The Palbox list widget.
    g.list = define_class(box_ui, u"WBP_PalBoxList_C", g.widget);
    g.list_scroll = add_object_property(g.list, u"WBP_BoxPalScrollList", g.scroll_list);
    g.slot_map = add_map_property(g.list, u"CurrentPalBoxSlotMap", object_inner(u"CurrentPalBoxSlotMap_Key", g.slot_class),
                                  object_inner(u"CurrentPalBoxSlotMap", g.slot_widget));
    g.current_page = add_property<FIntProperty>(g.list, u"CurrentPage");
    widget_function(
        g.list, u"SetCharacterSlots", kScript,
        [&](UFunction* f, Params& a) {
            a.p[0] = add_array_property(f, u"CharacterSlots", object_inner(u"CharacterSlots", g.slot_class), kIn);
        },
        [self](UObject* surface, uint8* parms, Params& a) {
            auto it = self->by_surface.find(surface);
            if (it != self->by_surface.end()) it->second->set_slots = parms ? read_objects(a.p[0], parms) : std::vector<UObject*>{};
        });
    g.set_current_page = widget_function(
        g.list, u"SetCurrentPage", kScript,
        [&](UFunction* f, Params& a) { a.p[0] = add_property<FIntProperty>(f, u"Page", kIn); },
        [self](UObject* surface, uint8* parms, Params& a) {
            auto it = self->by_surface.find(surface);
            if (it == self->by_surface.end()) return;
            ResultSurface::Record& record = *it->second;
            ++record.page_runs;
            // The game shows its own page of the box: what the list showed is gone.
            *self->current_page->ContainerPtrToValuePtr<int32>(surface) =
                parms ? *reinterpret_cast<int32*>(parms + a.p[0]->GetOffset_Internal()) : 0;
            for (UObject* child : record.children) set_object_member(self->character_slot, child, nullptr);
            self->slot_map->EmptyValues(slot_map_of(*self, surface));
        });

    // The action owner.
    g.operation = define_class(box_ui, u"WBP_PalBoxOperation_C", g.widget);
    g.on_view_detail = define_function(g.operation, u"OnViewDetailInput", kScriptEvent,
                                       [self](UObject* owner, uint8*) { ++self->view_detail_runs[owner]; });
    return shared;
}

// --- ResultSurface ----------------------------------------------------------------------------

ResultSurface::ResultSurface(const Game& game, int children, int mapped) : game_(game.widgets), record_(nullptr) {
    WidgetGame& g = widgets_of(game);
    if (children < 0 || mapped < 0) throw std::runtime_error("a result surface takes counts of at least 0");
    if (mapped > children) throw std::runtime_error("a result surface cannot map more pairs than it has children");
    auto record = std::make_unique<Record>();
    record->surface = new_object(g.list, nullptr, g.unique_name(u"WBP_PalBoxList"));
    record->scroll = new_object(g.scroll_list, record->surface, u"WBP_BoxPalScrollList");
    set_object_member(g.list_scroll, record->surface, record->scroll);
    for (int i = 0; i < children; ++i) record->children.push_back(new_child(g, record->scroll, nullptr));
    void* map = slot_map_of(g, record->surface);
    for (int i = 0; i < mapped; ++i) {
        UObject* slot = new_object(g.slot_class, record->surface, g.unique_name(u"MappedSlot"));
        const int32 index = g.slot_map->AddUninitializedPair(map);
        uint8* pair = g.slot_map->GetPairPtr(map, index);
        g.slot_map->GetKeyProp()->InitializeValue(pair);
        g.slot_map->GetValueProp()->InitializeValue(pair + g.slot_map->GetValueOffset());
        static_cast<FObjectPropertyBase*>(g.slot_map->GetKeyProp())->SetObjectPropertyValue(pair, slot);
        static_cast<FObjectPropertyBase*>(g.slot_map->GetValueProp())
            ->SetObjectPropertyValue(pair + g.slot_map->GetValueOffset(), record->children[static_cast<std::size_t>(i)]);
    }
    g.slot_map->Rehash(map);
    record_ = record.get();
    g.by_surface.emplace(record->surface, record.get());
    g.by_scroll.emplace(record->scroll, record.get());
    g.surfaces.push_back(std::move(record));
}

ResultSurface ResultSurface::of(const Game& game, UObject* widget) {
    WidgetGame& g = widgets_of(game);
    auto it = g.by_surface.find(widget);
    if (!widget || it == g.by_surface.end()) throw std::runtime_error("not a result surface of the simulated game");
    return ResultSurface(game.widgets, it->second);
}

UObject* ResultSurface::widget() const { return record_->surface; }
UObject* ResultSurface::scroll_list() const { return record_->scroll; }

std::vector<ChildView> ResultSurface::children() const {
    std::vector<ChildView> out;
    for (UObject* child : record_->children)
        out.push_back({child, object_member(game_->character_slot, child), visibility_of(*game_, child) == kVisible});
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
        for (std::size_t c = 0; c < record_->children.size(); ++c)
            if (record_->children[c] == entry.widget) entry.child = static_cast<int>(c);
        out.push_back(entry);
    }
    return out;
}

std::optional<std::vector<UObject*>> ResultSurface::set_character_slots() const { return record_->set_slots; }
std::vector<UObject*> ResultSurface::added() const { return record_->added; }

bool ResultSurface::page(int n) {
    const int before = record_->page_runs;
    run_game_function(record_->surface, game_->set_current_page, n);
    return record_->page_runs != before;
}

int ResultSurface::page_runs() const { return record_->page_runs; }

// --- ViewDetailOwner --------------------------------------------------------------------------

ViewDetailOwner::ViewDetailOwner(const Game& game) : game_(game.widgets), widget_(nullptr) {
    WidgetGame& g = widgets_of(game);
    widget_ = new_object(g.operation, nullptr, g.unique_name(u"WBP_PalBoxOperation"));
    g.view_detail_runs[widget_] = 0;
}

ViewDetailOwner ViewDetailOwner::of(const Game& game, UObject* widget) {
    WidgetGame& g = widgets_of(game);
    if (!widget || !g.view_detail_runs.contains(widget)) throw std::runtime_error("not an action owner of the simulated game");
    return ViewDetailOwner(game.widgets, widget);
}

bool ViewDetailOwner::view_detail() {
    const int before = runs();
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
    widget_ = new_object(focusable ? g.text_box : g.proxy, nullptr, g.unique_name(u"SearchInput"));
    g.focus[widget_] = focused;
}

SearchInput SearchInput::of(const Game& game, UObject* widget) {
    WidgetGame& g = widgets_of(game);
    if (!widget || !g.focus.contains(widget)) throw std::runtime_error("not a search input of the simulated game");
    return SearchInput(game.widgets, widget);
}

void SearchInput::set_focus(bool focused) { game_->focus[widget_] = focused; }
bool SearchInput::focused() const { return game_->focus[widget_]; }

}  // namespace lumora::sim
