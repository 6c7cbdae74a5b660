// The Pal condenser: its classes (and the twins of its variants), its model, and the game's own
// page select, page unselect and slot clicks over the list that shows the box.

#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <string>
#include <unordered_map>

#include "game_parms.hpp"
#include "game_mark.hpp"
#include "lumora/sim/palbox.hpp"
#include "lumora/sim/screens.hpp"
#include "palbox_game.hpp"

namespace lumora::sim {

using namespace host_model;

namespace {

// Simulates the condenser screen. build_condenser_game defines a model class with GetResourceSlots
// and four widget classes: the standard one, one without BasePalHandle, one holding a single
// consumed object, and a subclass that redeclares only OnePageSelect. Their function bodies call
// back into CondenserGame. Each Condenser creates a widget and model pair, registers its Record in
// by_widget and by_model, and keeps a pointer to a ResultSurface list. page walks the displayed
// children and runs the widget's own "On Click Slot" for each child that needs toggling; click
// toggles the model's resources and the widget's consumed property, then runs the test callback.
constexpr EFunctionFlags kScript = FUNC_Public | FUNC_BlueprintCallable;
constexpr EFunctionFlags kScriptEvent = FUNC_Event | FUNC_Public | FUNC_BlueprintEvent;
constexpr EFunctionFlags kNative = FUNC_Final | FUNC_Native | FUNC_Public | FUNC_BlueprintCallable;

// One entry per CondenserVariant: variant_index casts the enum straight to an index into
// CondenserGame::classes, so the four variants must map to 0 to 3.
constexpr int kVariants = 4;

int variant_index(CondenserVariant variant) { return static_cast<int>(variant); }

// Reads an object property at its offset from the start of `container`, which may be a widget, a
// slot or a function's parameter block.
UObject* object_at(const FObjectPropertyBase* p, const void* container) {
    return p->GetObjectPropertyValue(static_cast<const uint8*>(container) + p->GetOffset_Internal());
}

// Writes an object property at its offset from the start of `container`, the counterpart of
// object_at.
void set_object_at(const FObjectPropertyBase* p, void* container, UObject* value) {
    p->SetObjectPropertyValue(static_cast<uint8*>(container) + p->GetOffset_Internal(), value);
}

}  // namespace

// One condenser class: the standard one or a variant's twin.
struct CondenserClass {
    // For own_page_select this is a subclass of the standard class, and the property pointers are
    // the standard class's own.
    UClass* cls = nullptr;
    FObjectProperty* model = nullptr;
    FObjectProperty* base_handle = nullptr;  // null in the twin without "BasePalHandle"
    FObjectProperty* base_slot = nullptr;
    FArrayProperty* consume_array = nullptr;    // the array, or
    FObjectProperty* consume_object = nullptr;  // the one object of the "consume_not_array" twin
    FObjectProperty* cached_slot = nullptr;     // the hovered slot widget
};

// Per-condenser state, owned by CondenserGame::records and reached through by_widget or by_model;
// Condenser keeps only a raw pointer to it.
struct Condenser::Record {
    UObject* widget = nullptr;
    UObject* model = nullptr;
    const CondenserClass* cls = nullptr;
    const Palbox* palbox = nullptr;
    // The list and the search input, kept without owning the widget game (see CondenserGame).
    ResultSurface::Record* surface = nullptr;
    UObject* search_input = nullptr;
    std::vector<UObject*> resources;  // the model's resource slots, in order
    // The list position of every click as resolved when it ran, -1 when there was no parameter
    // block or no slot argument.
    std::vector<int> clicks;
    int disabled = -1;  // the child set_base disabled
    // Bumped at the start of the page and click bodies; page_select, page_unselect and click
    // compare them before and after the game call to learn whether the body ran.
    int select_runs = 0;
    int unselect_runs = 0;
    int click_runs = 0;
    bool activated = true;  // what "IsActivated" answers
    // Held through a shared pointer to const so click can take its own copy before calling it;
    // replacing the callback from inside the callback leaves the running one alive.
    std::shared_ptr<const std::function<void(int)>> on_click;
    // Messages of exceptions thrown by the on_click callback, caught in click so they never leave
    // through the game call.
    std::vector<std::string> errors;
};

// Shared state for all condensers of one game. The function bodies defined in build_condenser_game
// capture a raw pointer to it.
struct CondenserGame {
    std::weak_ptr<WidgetGame> widgets;  // owns this game: kept weakly
    UClass* model_class = nullptr;
    const FObjectProperty* slot_handle = nullptr;  // the box slots' "Handle"
    CondenserClass classes[kVariants];
    std::vector<std::unique_ptr<Condenser::Record>> records;
    std::unordered_map<const UObject*, Condenser::Record*> by_widget;
    // Lets GetResourceSlots, which runs on the model rather than the widget, find the record.
    std::unordered_map<const UObject*, Condenser::Record*> by_model;
    // Numbers the names of each widget and model pair; the rewind from mark_condenser_game
    // restores it.
    int next_id = 1;

    Condenser::Record* find(const UObject* widget) const {
        auto it = by_widget.find(widget);
        return it == by_widget.end() ? nullptr : it->second;
    }

    // Builds a fresh ResultSurface handle over the stored record on each call, locking the owning
    // widget game; throws once that game is gone.
    ResultSurface surface(const Condenser::Record& record) const {
        std::shared_ptr<WidgetGame> owner = widgets.lock();
        if (!owner) throw std::runtime_error("the condenser's game is gone");
        return ResultSurface(std::move(owner), record.surface);
    }
    // Same as surface, for the stored search input widget.
    SearchInput search_input(const Condenser::Record& record) const {
        std::shared_ptr<WidgetGame> owner = widgets.lock();
        if (!owner) throw std::runtime_error("the condenser's game is gone");
        return SearchInput(std::move(owner), record.search_input);
    }
    // Keeps `surface`'s record (its game must be the widget game that owns this one).
    static ResultSurface::Record* record_of(const ResultSurface& surface) { return surface.record_; }

    void page(UObject* widget, bool select);
    void click(UObject* widget, uint8* parms, const FObjectPropertyBase* slot_parameter);
};

namespace {

// True only while the widget and its model are both alive and the widget's Model property still
// points at this record's model; set_model(false) clears that property.
bool model_present(const Condenser::Record& record) {
    return !is_destroyed(record.widget) && record.model && !is_destroyed(record.model) &&
           object_at(record.cls->model, record.widget) == record.model;
}

// With the model absent no slot counts as a resource, so page treats every child as unselected.
bool is_resource(const Condenser::Record& record, const UObject* slot) {
    return model_present(record) && std::find(record.resources.begin(), record.resources.end(), slot) != record.resources.end();
}

// Adds `child` to the condenser's consumed slots, or takes it out when it is there, in the
// property's own memory (the engine array grows through the host allocator).
void toggle_consumed(const Condenser::Record& record, UObject* child) {
    const CondenserClass& cls = *record.cls;
    // Single-object twin: clicking the held child clears it, and clicking any other child replaces
    // it.
    if (cls.consume_object) {
        set_object_at(cls.consume_object, record.widget, object_at(cls.consume_object, record.widget) == child ? nullptr : child);
        return;
    }
    // Array twin: finds the child, destroys that element's value and closes the gap with memmove,
    // so the other entries keep their order.
    const auto* inner = static_cast<const FObjectPropertyBase*>(cls.consume_array->GetInner());
    const auto size = static_cast<std::size_t>(inner->GetElementSize());
    auto& array = *reinterpret_cast<layout::ScriptArray*>(reinterpret_cast<uint8*>(record.widget) + cls.consume_array->GetOffset_Internal());
    auto* data = static_cast<uint8*>(array.Data);
    for (int32 i = 0; i < array.ArrayNum; ++i) {
        if (inner->GetObjectPropertyValue(data + static_cast<std::size_t>(i) * size) != child) continue;
        inner->DestroyValue(data + static_cast<std::size_t>(i) * size);
        std::memmove(data + static_cast<std::size_t>(i) * size, data + static_cast<std::size_t>(i + 1) * size,
                     static_cast<std::size_t>(array.ArrayNum - i - 1) * size);
        --array.ArrayNum;
        return;
    }
    // Not found, so append. Capacity doubles from at least 4: ArrayMax 0 becomes 4, and 4 becomes
    // 8.
    if (array.ArrayNum == array.ArrayMax)
        array.ResizeAllocation(std::max(4, array.ArrayMax * 2), size, static_cast<uint32>(inner->GetMinAlignment()));
    uint8* element = static_cast<uint8*>(array.Data) + static_cast<std::size_t>(array.ArrayNum) * size;
    // The new element's memory is initialized before the pointer is written into it.
    inner->InitializeValue(element);
    inner->SetObjectPropertyValue(element, child);
    ++array.ArrayNum;
}

// Mirrors toggle_consumed on the record's resource list: removes the first match or appends, so
// the list keeps the order of selection.
void toggle_resource(Condenser::Record& record, UObject* slot) {
    auto it = std::find(record.resources.begin(), record.resources.end(), slot);
    if (it != record.resources.end()) record.resources.erase(it);
    else record.resources.push_back(slot);
}

// The game's own call of `function` on `self` with `argument` in its first (object) parameter.
void run_with_object(UObject* self, UFunction* function, UObject* argument) {
    GameParms parms(function);
    // The argument is written only when the function has a parameter block and a first parameter.
    if (parms.data())
        if (FProperty* first = first_parameter(function))
            static_cast<FObjectPropertyBase*>(first)->SetObjectPropertyValue(parms.data() + first->GetOffset_Internal(), argument);
    game_call(self, function, parms.data());
}

}  // namespace

// The game walks the children displayed when the page function starts and decides for each
// just before clicking it: an earlier click (or what runs inside it) may have changed the list,
// the model or the condenser, and a destroyed condenser ends the walk.
void CondenserGame::page(UObject* widget, bool select) {
    Condenser::Record* record = find(widget);
    if (!record || is_destroyed(widget)) return;
    // Counted before any checks on the list, so page_select reports a run even when nothing gets
    // clicked.
    ++(select ? record->select_runs : record->unselect_runs);
    ResultSurface list = surface(*record);
    std::vector<UObject*> shown;
    // Snapshot taken before any click, because a click may change the list; each child's position
    // is looked up again right before its turn.
    for (int pos : list.display()) shown.push_back(list.child(pos));
    for (UObject* child : shown) {
        if (is_destroyed(widget)) return;
        if (is_destroyed(child)) continue;
        const int pos = list.position_of(child);
        const ChildView view = list.children()[static_cast<std::size_t>(pos)];
        if (!view.visible || !view.enabled || !view.slot) continue;
        // Select clicks only children whose slot is not yet a resource, and unselect only those
        // whose slot is one. A select pass therefore skips a child that is already selected.
        if (is_resource(*record, view.slot) == select) continue;
        // Looked up by name through the class chain on every pass, so an override in the widget's
        // class is the one that runs.
        UFunction* click = widget->GetFunctionByNameInChain(u"On Click Slot");
        if (click) run_with_object(widget, click, child);
    }
}

// The callback runs last: after it returns the body touches no game object.
void CondenserGame::click(UObject* widget, uint8* parms, const FObjectPropertyBase* slot_parameter) {
    Condenser::Record* record = find(widget);
    if (!record || is_destroyed(widget)) return;
    ++record->click_runs;
    // Without a parameter block the slot argument is taken as null, and its position becomes -1.
    UObject* child = parms ? object_at(slot_parameter, parms) : nullptr;
    ResultSurface list = surface(*record);
    const int pos = child ? list.position_of(child) : -1;
    // Every run is recorded, even one that changes nothing.
    record->clicks.push_back(pos);
    // Toggles only for a live, enabled child that has a target slot. The resource list changes
    // only while the model is present; the consumed property changes either way.
    if (pos >= 0 && !is_destroyed(child) && list.enabled(pos))
        if (UObject* slot = list.target(pos)) {
            if (model_present(*record)) toggle_resource(*record, slot);
            toggle_consumed(*record, child);
        }
    // Copied so the callback stays alive even if it calls on_click to replace itself.
    const std::shared_ptr<const std::function<void(int)>> callback = record->on_click;
    if (!callback || !*callback) return;
    try {
        (*callback)(pos);
    } catch (const std::exception& error) {
        record->errors.emplace_back(error.what());
    } catch (...) {
        record->errors.emplace_back("on_click failed with an exception that is no std::exception");
    }
}

std::shared_ptr<CondenserGame> build_condenser_game(const Game& game, std::weak_ptr<WidgetGame> widgets, UClass* widget_class) {
    auto shared = std::make_shared<CondenserGame>();
    CondenserGame& g = *shared;
    g.widgets = std::move(widgets);
    // Raw pointer captured by every function body; the returned shared_ptr is what keeps the game
    // alive.
    CondenserGame* self = shared.get();
    g.slot_handle = game.palbox->slot_handle;
    UClass* slot_class = game.palbox->slot_class;

    g.model_class = define_class(game.pal_package, u"PalUICondenseModel");
    // The return property is added after the function is defined, so the body reads it through
    // this shared slot, which is filled just below.
    auto resources_return = std::make_shared<FProperty*>(nullptr);
    UFunction* get_resources = define_function(g.model_class, u"GetResourceSlots", kNative | FUNC_Const,
                                               [self, resources_return](UObject* model, uint8* parms) {
                                                   if (!parms) return;
                                                   // A model without a registered record, such as one
                                                   // left after a rewind, returns an empty array.
                                                   auto it = self->by_model.find(model);
                                                   write_objects(*resources_return, parms,
                                                                 it == self->by_model.end() ? std::vector<UObject*>{} : it->second->resources);
                                               });
    auto* inner = make_inner_property<FObjectProperty>(u"ReturnValue");
    set_property_class(inner, slot_class);
    *resources_return = add_array_property(get_resources, u"ReturnValue", inner, CPF_Parm | CPF_OutParm | CPF_ReturnParm);

    // The condenser's script functions, on `cls` (its own "OnePageSelect" only, with `page_select_only`).
    auto define_functions = [&](UClass* cls, bool page_select_only) {
        define_function(cls, u"OnePageSelect", kScript, [self](UObject* widget, uint8*) { self->page(widget, true); });
        if (page_select_only) return;
        define_function(cls, u"OnePageUnselect", kScript, [self](UObject* widget, uint8*) { self->page(widget, false); });
        // Same pattern: the body reads its SlotWidget parameter through a slot that is filled once
        // the property exists.
        auto slot_parameter = std::make_shared<const FObjectPropertyBase*>(nullptr);
        UFunction* click = define_function(cls, u"On Click Slot", kScriptEvent, [self, slot_parameter](UObject* widget, uint8* parms) {
            self->click(widget, parms, *slot_parameter);
        });
        *slot_parameter = add_object_property(click, u"SlotWidget", widget_class, CPF_Parm);
        auto activated_return = std::make_shared<const FBoolProperty*>(nullptr);
        // Writes the bool by hand at the property's offset plus its byte offset, changing only the
        // bits in the field mask so neighbouring bitfield bits keep their values; an unknown
        // widget answers false.
        UFunction* is_activated = define_function(cls, u"IsActivated", kNative | FUNC_Const, [self, activated_return](UObject* widget, uint8* parms) {
            const Condenser::Record* record = self->find(widget);
            if (!parms || !*activated_return) return;
            const FBoolProperty* p = *activated_return;
            uint8& byte = parms[p->GetOffset_Internal() + p->GetByteOffset()];
            const bool value = record && record->activated;
            byte = static_cast<uint8>((byte & ~p->GetFieldMask()) | (value ? p->GetFieldMask() : 0));
        });
        *activated_return = add_property<FBoolProperty>(is_activated, u"ReturnValue", CPF_Parm | CPF_OutParm | CPF_ReturnParm);
    };
    // Each variant lives in its own package under the same class name, differing only in
    // BasePalHandle and in the shape of CurrentConsumePalSlots.
    auto define_condenser = [&](std::u16string_view package, bool base_handle, bool consume_array) {
        CondenserClass out;
        out.cls = define_class(create_package(package), u"WBP_IngameMenu_PalCondense_C", game.pal_user_widget);
        out.model = add_object_property(out.cls, u"Model", g.model_class);
        if (base_handle) out.base_handle = add_object_property(out.cls, u"BasePalHandle", game.palbox->handle_class);
        out.base_slot = add_object_property(out.cls, u"BasePalSlot", widget_class);
        if (consume_array) {
            auto* element = make_inner_property<FObjectProperty>(u"CurrentConsumePalSlots");
            set_property_class(element, widget_class);
            out.consume_array = add_array_property(out.cls, u"CurrentConsumePalSlots", element);
        } else {
            out.consume_object = add_object_property(out.cls, u"CurrentConsumePalSlots", widget_class);
        }
        out.cached_slot = add_object_property(out.cls, u"CachedSlot", widget_class);
        define_functions(out.cls, false);
        return out;
    };
    const std::u16string base(kCondenserPackage);
    g.classes[variant_index(CondenserVariant::standard)] = define_condenser(base, true, true);
    g.classes[variant_index(CondenserVariant::no_base_handle)] = define_condenser(base + u"_NoBaseHandle", false, true);
    g.classes[variant_index(CondenserVariant::consume_not_array)] = define_condenser(base + u"_ConsumeNotArray", true, false);
    // Copies the standard entry, so the property pointers are the standard class's; only the class
    // changes, to a subclass that redeclares OnePageSelect and inherits everything else.
    CondenserClass derived = g.classes[variant_index(CondenserVariant::standard)];
    derived.cls = define_class(create_package(base + u"_OwnPageSelect"), u"WBP_IngameMenu_PalCondense_C", derived.cls);
    define_functions(derived.cls, true);
    g.classes[variant_index(CondenserVariant::own_page_select)] = derived;
    return shared;
}

// --- Condenser ----------------------------------------------------------------------------------

Condenser::Condenser(const Game& game, const Palbox* palbox, const CondenserOptions& options)
    : game_(condenser_game_of(game)), record_(nullptr) {
    if (!palbox) throw std::runtime_error("a condenser needs a Palbox");
    if (options.children < 0) throw std::runtime_error("a condenser's list takes a child count of at least 0");
    CondenserGame& g = *game_;
    auto record = std::make_unique<Record>();
    record->cls = &g.classes[variant_index(options.variant)];
    record->palbox = palbox;
    // Uses the caller's list when one is given, else builds one with options.children children;
    // either way the list is set to this palbox and only its record pointer is kept.
    ResultSurface list = options.surface ? *options.surface
                                         : ResultSurface(game, ResultSurfaceOptions{.children = options.children, .palbox = palbox});
    list.set_palbox(palbox);
    record->surface = CondenserGame::record_of(list);
    // Creates a fresh SearchInput when none is given; only its widget is stored.
    record->search_input = options.search_input ? options.search_input->widget() : SearchInput(game).widget();
    // The same id numbers both objects; ids start at 1 and count up until a rewind.
    const int id = g.next_id++;
    record->widget = new_object(record->cls->cls, nullptr, numbered(u"WBP_IngameMenu_PalCondense", id));
    record->model = new_object(g.model_class, nullptr, numbered(u"PalUICondenseModel", id));
    // The widget's Model points at the model, which is what model_present checks.
    set_object_at(record->cls->model, record->widget, record->model);
    record_ = record.get();
    g.by_widget.emplace(record->widget, record.get());
    g.by_model.emplace(record->model, record.get());
    g.records.push_back(std::move(record));
}

// Throws for a null widget or one without a record, including any made before a rewind.
Condenser Condenser::of(const Game& game, UObject* widget) {
    std::shared_ptr<CondenserGame> g = condenser_game_of(game);
    Record* record = widget ? g->find(widget) : nullptr;
    if (!record) throw std::runtime_error("not a condenser of the simulated game");
    return Condenser(std::move(g), record);
}

UObject* Condenser::widget() const { return record_->widget; }
UObject* Condenser::model() const { return record_->model; }
ResultSurface Condenser::surface() const { return game_->surface(*record_); }
SearchInput Condenser::search_input() const { return game_->search_input(*record_); }
const Palbox* Condenser::palbox() const { return record_->palbox; }

namespace {
void require_live(const Condenser::Record& record) {
    if (is_destroyed(record.widget)) throw std::runtime_error("the condenser is destroyed");
}
}  // namespace

// Points BasePalHandle, when the class has it, at the handle of palbox slot `flat`, or at null for
// nullopt. It then re-enables the child disabled by the previous call and disables the first
// displayed child whose target is that slot. For example, set_base(3) then set_base(5) enables
// slot 3's child again and disables slot 5's.
void Condenser::set_base(std::optional<int> flat) {
    Record& record = *record_;
    require_live(record);
    UObject* slot = flat ? record.palbox->slot(*flat) : nullptr;
    UObject* handle = slot ? object_at(game_->slot_handle, slot) : nullptr;
    if (record.cls->base_handle) set_object_at(record.cls->base_handle, record.widget, handle);
    ResultSurface list = surface();
    // The earlier child is enabled again only if it still exists, but its position is forgotten in
    // every case.
    if (record.disabled >= 0 && !is_destroyed(list.child(record.disabled))) list.set_enabled(record.disabled, true);
    record.disabled = -1;
    // No slot, or a slot with no displayed child, leaves nothing disabled.
    if (!slot) return;
    for (int pos : list.display())
        if (list.target(pos) == slot) {
            list.set_enabled(pos, false);
            record.disabled = pos;
            return;
        }
}

namespace {
// `runs` is taken by reference so the change made during the call is visible; a true result means
// the call reached CondenserGame::page.
bool run_page_function(const Condenser::Record& record, const char16_t* name, const int& runs) {
    require_live(record);
    UFunction* f = record.widget->GetFunctionByNameInChain(name);
    const int before = runs;
    game_call(record.widget, f, nullptr);
    return runs != before;
}
}  // namespace

bool Condenser::page_select() { return run_page_function(*record_, u"OnePageSelect", record_->select_runs); }
bool Condenser::page_unselect() { return run_page_function(*record_, u"OnePageUnselect", record_->unselect_runs); }

// Passes the list's child at `pos` to the widget's "On Click Slot" and reports whether
// CondenserGame::click ran.
bool Condenser::click(int pos) {
    require_live(*record_);
    UObject* child = surface().child(pos);
    const int before = record_->click_runs;
    run_with_object(record_->widget, record_->widget->GetFunctionByNameInChain(u"On Click Slot"), child);
    return record_->click_runs != before;
}

// Gives the flat palbox index of each resource slot in selection order, with a linear search per
// slot and -1 for a slot the palbox no longer lists.
std::vector<int> Condenser::resources() const {
    std::vector<int> out;
    const int count = record_->palbox->slot_count();
    for (UObject* slot : record_->resources) {
        int flat = -1;
        for (int i = 0; i < count && flat < 0; ++i)
            if (record_->palbox->slot(i) == slot) flat = i;
        out.push_back(flat);
    }
    return out;
}

// Plain data only: a destroyed condenser's memory stays, with its array freed and its object
// properties as they were.
std::vector<int> Condenser::consumed() const {
    const CondenserClass& cls = *record_->cls;
    const ResultSurface list = surface();
    std::vector<int> out;
    if (cls.consume_object) {
        // Each consumed child is mapped to its current list position.
        if (UObject* child = object_at(cls.consume_object, record_->widget)) out.push_back(list.position_of(child));
        return out;
    }
    for (UObject* child : read_objects(cls.consume_array, reinterpret_cast<const uint8*>(record_->widget))) out.push_back(list.position_of(child));
    return out;
}

// Reads the BasePalSlot property and gives its list position; nullopt when it is null or
// position_of gives a negative value.
std::optional<int> Condenser::base_slot() const {
    UObject* child = object_at(record_->cls->base_slot, record_->widget);
    const int pos = child ? surface().position_of(child) : -1;
    if (pos < 0) return std::nullopt;
    return pos;
}

std::vector<std::optional<bool>> Condenser::base_marks() const {
    const ResultSurface list = surface();
    std::vector<std::optional<bool>> out;
    // One entry per child of the list, as the list reports its base mark.
    for (int pos = 0; pos < list.child_count(); ++pos) out.push_back(list.base_mark(pos));
    return out;
}

std::vector<int> Condenser::clicks() const { return record_->clicks; }
void Condenser::clear_clicks() { record_->clicks.clear(); }

void Condenser::on_click(std::function<void(int pos)> callback) {
    // An empty function clears the callback, the same as passing none.
    record_->on_click = callback ? std::make_shared<const std::function<void(int)>>(std::move(callback)) : nullptr;
}

std::vector<std::string> Condenser::errors() const { return record_->errors; }

void Condenser::hover(UObject* slot) {
    require_live(*record_);
    // Sets CachedSlot directly, without any game call.
    set_object_at(record_->cls->cached_slot, record_->widget, slot);
}

// Changes only what IsActivated answers; no game function runs.
void Condenser::set_activated(bool activated) { record_->activated = activated; }

// Clears or restores the widget's Model property without destroying the model. While it is
// cleared, clicks still toggle consumed slots but not resources, and page functions treat every
// slot as unselected.
void Condenser::set_model(bool present) {
    require_live(*record_);
    set_object_at(record_->cls->model, record_->widget, present ? record_->model : nullptr);
}

// Only a game without records can be marked. The rewind drops every record made since and restores
// next_id, so names repeat afterwards, and it holds a reference to g.
Rewind mark_condenser_game(CondenserGame& g) {
    if (!g.records.empty()) throw std::logic_error("the condenser game is marked with records");
    return [&g, next_id = g.next_id] {
        g.by_model.clear();
        g.by_widget.clear();
        g.records.clear();
        g.next_id = next_id;
    };
}

}  // namespace lumora::sim
