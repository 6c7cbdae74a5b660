// The merchant display's item cards and the pointer input they take: the Slate, UMG and input
// structs, UserWidget's double-click, the cards' mouse-down and the input library's answer of a
// pointer event's effecting button.

#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <vector>

#include "game_parms.hpp"
#include "game_mark.hpp"
#include "lumora/sim/screens.hpp"

namespace lumora::sim {

using namespace host_model;

namespace {

// Flags for the script-overridable widget events: both `OnMouseButtonDown` and
// `OnMouseButtonDoubleClick` are defined with them.
constexpr EFunctionFlags kScriptEvent = FUNC_Event | FUNC_Public | FUNC_BlueprintEvent;
// Flags for the input library's static pure function `PointerEvent_GetEffectingButton`.
constexpr EFunctionFlags kNativeStatic = FUNC_Final | FUNC_Native | FUNC_Static | FUNC_Public | FUNC_BlueprintCallable | FUNC_BlueprintPure;
// Parameter flags: `kIn` marks an input, `kReturn` marks the return value.
constexpr EPropertyFlags kIn = CPF_Parm;
constexpr EPropertyFlags kReturn = CPF_Parm | CPF_OutParm | CPF_ReturnParm;

// Both card classes take this name, each in its own package; `class_for` relies on this when it
// makes the mismatched class as a subclass of the standard one.
constexpr std::u16string_view kCardClass = u"WBP_PalShopItemCard_C";

// The value of `property` inside the struct or parameter memory at `base`.
template <class T>
T& member(uint8* base, const FProperty* property) {
    // Precondition: `base` points at a value of the struct or function that owns `property`, and
    // `T` matches the property's storage.
    return *reinterpret_cast<T*>(base + property->GetOffset_Internal());
}

// Reads an FName member (`property` must be a name property) out of the struct at `base`.
FName read_name(uint8* base, const FProperty* property) { return member<layout::Name>(base, property); }

// Overwrites the FName member in place; the other members of the struct keep their values.
void write_name(uint8* base, const FProperty* property, FName name) { member<layout::Name>(base, property) = name; }

}  // namespace

// One record per card added. The records are held by `unique_ptr`, so the raw pointers in
// `by_widget` and in each MerchantCard stay valid when `records` grows.
struct MerchantCard::Record {
    UObject* widget = nullptr;
    int game_runs = 0;  // runs of the game's own double-click body on this card
    // Every OnMouseButtonDown the card received, in order of arrival.
    std::vector<MerchantMouseDown> mouse_downs;
};

// The shared state behind the merchant cards: the struct types, properties and functions made by
// `build_merchant_card_game`, plus the cards added since then. The event bodies keep a raw pointer
// to this object.
struct MerchantCardGame {
    UClass* input_library = nullptr;

    UScriptStruct* key = nullptr;
    FProperty* key_name = nullptr;
    // Its name member is `twin_key_name`, called "Name".
    UScriptStruct* twin_key = nullptr;  // no "KeyName"
    FProperty* twin_key_name = nullptr;
    UScriptStruct* geometry = nullptr;
    FProperty* geometry_scale = nullptr;
    UScriptStruct* pointer_event = nullptr;
    FProperty* effecting_button = nullptr;  // a Key
    FProperty* pointer_index = nullptr;
    FProperty* pointer_source = nullptr;    // an FString
    UScriptStruct* event_reply = nullptr;
    FProperty* reply_handler = nullptr;     // an FString
    UScriptStruct* cursor_reply = nullptr;  // the mismatched cards' reply
    FProperty* cursor_handler = nullptr;

    UFunction* double_click = nullptr;  // UserWidget's "OnMouseButtonDoubleClick"
    FProperty* click_geometry = nullptr;
    FProperty* click_event = nullptr;
    FProperty* click_return = nullptr;
    UFunction* effecting_button_function = nullptr;
    // The Key struct that the current effecting-button function returns: true for `key` with
    // "KeyName", false for `twin_key`. It starts true to match the definition made at build time.
    bool returns_key_name = true;

    UClass* card_class = nullptr;
    UClass* mismatch_class = nullptr;  // made on first use
    // `records` owns each card's record and `by_widget` indexes them by widget; both are filled
    // together and cleared together.
    std::vector<std::unique_ptr<MerchantCard::Record>> records;
    std::unordered_map<const UObject*, MerchantCard::Record*> by_widget;

    // The button the pointer event at `event` carries.
    std::u16string button_of(uint8* event) const { return read_name(event + effecting_button->GetOffset_Internal(), key_name).ToString(); }
    void define_mouse_down(UClass* owner, UScriptStruct* reply, FProperty* handler);
    void define_effecting_button(bool key_name);
    // Returns `card_class` for the standard variant; any other variant gets the mismatched class.
    UClass* class_for(MerchantCardVariant variant);
};

// The body records what a card received (on any other object it records nothing) and answers
// in `reply`, the struct the class declares.
void MerchantCardGame::define_mouse_down(UClass* owner, UScriptStruct* reply, FProperty* handler) {
    // The parameter properties can only be added after `define_function` returns, but the body is
    // created before that. The body therefore reads them through this shared cell, which is filled
    // in below.
    struct Decl {
        FProperty* geometry = nullptr;
        FProperty* event = nullptr;
        FProperty* ret = nullptr;
    };
    auto decl = std::make_shared<Decl>();
    MerchantCardGame* self = this;
    // `handler` is the string member of whichever reply struct this class declares, so each class
    // writes its answer into its own layout.
    UFunction* f = define_function(owner, u"OnMouseButtonDown", kScriptEvent, [self, decl, handler](UObject* card, uint8* parms) {
        // A call without parameter memory records nothing and writes no reply.
        if (!parms) return;
        // Only widgets registered by `add_merchant_card` are recorded; any other object still gets
        // its reply written below.
        if (auto it = self->by_widget.find(card); it != self->by_widget.end()) {
            // The scale is read from the MyGeometry parameter, and the button from MouseEvent's
            // EffectingButton through `button_of`.
            const float scale = member<float>(parms + decl->geometry->GetOffset_Internal(), self->geometry_scale);
            it->second->mouse_downs.push_back({scale, self->button_of(parms + decl->event->GetOffset_Internal())});
        }
        // Every call with parameters answers "mouse_down", whether or not the object is a card.
        member<layout::String>(parms + decl->ret->GetOffset_Internal(), handler) = layout::String(u"mouse_down");
    });
    // These three adds fill `decl`. Until they run, the body must not be invoked.
    decl->geometry = add_struct_property(f, u"MyGeometry", geometry, kIn);
    decl->event = add_struct_property(f, u"MouseEvent", pointer_event, kIn);
    decl->ret = add_struct_property(f, u"ReturnValue", reply, kReturn);
}

// The function is redefined (a new object at the same path) so that its return property has
// the struct asked for; the default object is left alone.
void MerchantCardGame::define_effecting_button(bool with_key_name) {
    // Only the previous function is removed from the library class; its default object is not
    // touched.
    if (effecting_button_function) {
        unlink_field(input_library, effecting_button_function);
        destroy_object(effecting_button_function);
    }
    // These are filled after `define_function` returns, for the same reason as `Decl` in
    // `define_mouse_down`.
    auto ret = std::make_shared<FProperty*>(nullptr);
    auto event = std::make_shared<FProperty*>(nullptr);
    MerchantCardGame* self = this;
    // The return struct's name member: "KeyName" on `key`, "Name" on `twin_key`.
    FProperty* name_member = with_key_name ? key_name : twin_key_name;
    UFunction* f = define_function(input_library, u"PointerEvent_GetEffectingButton", kNativeStatic,
                                   [self, ret, event, name_member](UObject*, uint8* parms) {
                                       if (!parms) return;
                                       // The event's EffectingButton is always a `key`, so the
                                       // button is read through "KeyName" and then written through
                                       // `name_member`. For example, with `with_key_name` false, a
                                       // button "RightMouseButton" ends up in `twin_key`'s "Name".
                                       const FName button(self->button_of(parms + (*event)->GetOffset_Internal()));
                                       write_name(parms + (*ret)->GetOffset_Internal(), name_member, button);
                                   });
    *event = add_struct_property(f, u"Event", pointer_event, kIn);
    *ret = add_struct_property(f, u"ReturnValue", with_key_name ? key : twin_key, kReturn);
    // `set_input_library` compares `returns_key_name` to decide whether to redefine, and the
    // rewind restores both of these fields.
    effecting_button_function = f;
    returns_key_name = with_key_name;
}

// The mismatched class subclasses `card_class` but redefines OnMouseButtonDown to answer in
// CursorReply instead of EventReply. It is made once and then reused.
UClass* MerchantCardGame::class_for(MerchantCardVariant variant) {
    if (variant == MerchantCardVariant::standard) return card_class;
    if (!mismatch_class) {
        UObject* package = create_package(std::u16string(kItemCardPackage) + u"_ReplyMismatch");
        mismatch_class = define_class(package, kCardClass, card_class);
        define_mouse_down(mismatch_class, cursor_reply, cursor_handler);
    }
    return mismatch_class;
}

// Defines the Slate, InputCore and UMG structs, UserWidget's double-click, the card class and the
// effecting-button function, all in that order. `self` is the raw pointer that the event bodies
// capture.
std::shared_ptr<MerchantCardGame> build_merchant_card_game(const Game& game) {
    auto shared = std::make_shared<MerchantCardGame>();
    MerchantCardGame& g = *shared;
    MerchantCardGame* self = shared.get();
    g.input_library = game.kismet_input_library;
    UObject* slate = create_package(u"/Script/SlateCore");
    UObject* input_core = create_package(u"/Script/InputCore");

    // Two structs are both named "Key", in separate packages; only the InputCore one has
    // "KeyName".
    g.key = define_struct(input_core, u"Key");
    g.key_name = add_property<FNameProperty>(g.key, u"KeyName");
    g.twin_key = define_struct(create_package(u"/Script/InputCore_NoKeyName"), u"Key");
    g.twin_key_name = add_property<FNameProperty>(g.twin_key, u"Name");
    g.geometry = define_struct(slate, u"Geometry");
    g.geometry_scale = add_property<FFloatProperty>(g.geometry, u"Scale");
    // A PointerEvent embeds a Key as its EffectingButton, so a button's name sits at
    // EffectingButton's offset plus KeyName's offset.
    g.pointer_event = define_struct(slate, u"PointerEvent");
    g.effecting_button = add_struct_property(g.pointer_event, u"EffectingButton", g.key);
    g.pointer_index = add_property<FIntProperty>(g.pointer_event, u"PointerIndex");
    g.pointer_source = add_property<FStrProperty>(g.pointer_event, u"Source");
    g.event_reply = define_struct(game.umg_package, u"EventReply");
    g.reply_handler = add_property<FStrProperty>(g.event_reply, u"Handler");
    // In CursorReply the Handler string comes after a Cursor integer.
    g.cursor_reply = define_struct(slate, u"CursorReply");
    add_property<FIntProperty>(g.cursor_reply, u"Cursor");
    g.cursor_handler = add_property<FStrProperty>(g.cursor_reply, u"Handler");

    // The game's own double-click answers on any widget; on a card it is also recorded.
    g.double_click = define_function(game.user_widget, u"OnMouseButtonDoubleClick", kScriptEvent, [self](UObject* widget, uint8* parms) {
        // The counter moves only when this body runs on a registered card. `double_click` compares
        // it before and after the call to report `game_ran`.
        if (auto it = self->by_widget.find(widget); it != self->by_widget.end()) ++it->second->game_runs;
        // `click_return` is read at call time; it is set just below, before any call can happen.
        if (parms) member<layout::String>(parms + self->click_return->GetOffset_Internal(), self->reply_handler) = layout::String(u"double_click");
    });
    g.click_geometry = add_struct_property(g.double_click, u"InMyGeometry", g.geometry, kIn);
    g.click_event = add_struct_property(g.double_click, u"InMouseEvent", g.pointer_event, kIn);
    g.click_return = add_struct_property(g.double_click, u"ReturnValue", g.event_reply, kReturn);

    // The card class does not define OnMouseButtonDoubleClick, so a double-click on a card reaches
    // UserWidget's body defined above.
    g.card_class = define_class(create_package(kItemCardPackage), kCardClass, game.user_widget);
    g.define_mouse_down(g.card_class, g.event_reply, g.reply_handler);
    // The library starts out returning the InputCore Key.
    g.define_effecting_button(true);
    return shared;
}

// --- MerchantCard ----------------------------------------------------------------------------------

MerchantCard add_merchant_card(const std::shared_ptr<MerchantCardGame>& game, UObject* display, int index, MerchantCardVariant variant) {
    MerchantCardGame& g = *game;
    auto record = std::make_unique<MerchantCard::Record>();
    // The widget is owned by `display` and named from `index` through `numbered`.
    record->widget = new_object(g.class_for(variant), display, numbered(u"ItemCard", index));
    // The map entry is made while `record` still owns the Record; the pointer survives the move
    // into `records`.
    g.by_widget.emplace(record->widget, record.get());
    g.records.push_back(std::move(record));
    return MerchantCard(game, g.records.back().get());
}

// Finds the card record for a widget. It throws for a null widget and for any widget that
// `add_merchant_card` did not register.
MerchantCard MerchantCard::of(const Game& game, UObject* widget) {
    std::shared_ptr<MerchantCardGame> g = merchant_card_game_of(game);
    auto it = g->by_widget.find(widget);
    if (!widget || it == g->by_widget.end()) throw std::runtime_error("not a merchant card of the simulated game");
    return MerchantCard(std::move(g), it->second);
}

UObject* MerchantCard::widget() const { return record_->widget; }

// Returns a copy, so later mouse-downs do not show up in a list already returned.
std::vector<MerchantMouseDown> MerchantCard::mouse_downs() const { return record_->mouse_downs; }

// Fills the double-click parameters the way a real click would, sends the event to the widget, and
// reports whether the game's body ran and what it replied.
MerchantDoubleClick MerchantCard::double_click(std::u16string_view button, float geometry) {
    if (is_destroyed(record_->widget)) throw std::runtime_error("the merchant card is destroyed");
    MerchantCardGame& g = *game_;
    // Parameter memory laid out for `double_click`; the geometry, event and return offsets below
    // index into it.
    GameParms parms(g.double_click);
    uint8* data = parms.data();
    member<float>(data + g.click_geometry->GetOffset_Internal(), g.geometry_scale) = geometry;
    uint8* event = data + g.click_event->GetOffset_Internal();
    // The button goes into the event's EffectingButton through InputCore's "KeyName".
    write_name(event + g.effecting_button->GetOffset_Internal(), g.key_name, FName(button));
    member<int32>(event, g.pointer_index) = 0;
    // The Source string names the widget, for example "mouse pointer over ItemCard_0", if
    // `numbered` gives that name.
    member<layout::String>(event, g.pointer_source) = layout::String(u"mouse pointer over " + record_->widget->GetName());

    // `game_ran` is true only when UserWidget's body ran for this card during this call.
    const int before = record_->game_runs;
    record_->widget->ProcessEvent(g.double_click, data);
    MerchantDoubleClick result;
    result.game_ran = record_->game_runs != before;
    const std::u16string_view handler = member<layout::String>(data + g.click_return->GetOffset_Internal(), g.reply_handler).view();
    // An empty handler means nothing answered, and `reply` is left unset.
    if (!handler.empty()) result.reply = std::u16string(handler);
    return result;
}

// --- the input library -----------------------------------------------------------------------------

// A default object someone destroyed (Sim.destroy) counts as absent: the class forgets it, so
// that a new one can take its path.
UObject* set_input_library(const Game& game, const InputLibraryOptions& options) {
    // Redefines the effecting-button function only when the requested return struct differs from
    // the current one.
    MerchantCardGame& g = *merchant_card_game_of(game);
    if (options.key_name != g.returns_key_name) g.define_effecting_button(options.key_name);
    UClass* cls = g.input_library;
    // A destroyed default object is forgotten before anything else, so the present case below gets
    // a live one from `default_object`.
    if (UObject* existing = cls->GetClassDefaultObject(); existing && is_destroyed(existing)) forget_default_object(cls);
    if (options.present) return default_object(cls);
    // Absent: a live default object is destroyed and the class forgets it, so
    // `GetClassDefaultObject` no longer returns it.
    if (UObject* existing = cls->GetClassDefaultObject()) destroy_object(existing);
    forget_default_object(cls);
    return nullptr;
}

// Returns a rewind that empties the card records and restores the mismatched class, the
// effecting-button function and its return kind as they were at this mark.
Rewind mark_merchant_card_game(MerchantCardGame& g) {
    // The rewind clears records rather than restoring them, so a mark is only allowed while there
    // are none.
    if (!g.records.empty()) throw std::logic_error("the merchant card game is marked with records");
    // The input library's effecting-button function is redefined on demand; the mismatched
    // cards' class is defined on first use.
    return [&g, mismatch_class = g.mismatch_class, effecting_button_function = g.effecting_button_function,
            returns_key_name = g.returns_key_name] {
        g.by_widget.clear();
        g.records.clear();
        g.mismatch_class = mismatch_class;
        g.effecting_button_function = effecting_button_function;
        g.returns_key_name = returns_key_name;
    };
}

}  // namespace lumora::sim
