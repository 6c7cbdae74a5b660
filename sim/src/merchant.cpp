// The merchant screens: the sell screen and the merchant display, their blueprint reloads, the
// game's record of what their script functions received and the display's Setup.

#include <cstring>
#include <map>
#include <span>
#include <stdexcept>
#include <string>
#include <unordered_map>

#include "game_parms.hpp"
#include "game_mark.hpp"
#include "lumora/sim/actions.hpp"
#include "lumora/sim/screens.hpp"

namespace lumora::sim {

using namespace host_model;

// Per-widget state shared by every MerchantWidget handle to that widget; MerchantGame::records
// owns it, and it survives a blueprint reload marked destroyed.
struct MerchantWidget::Record {
    UObject* widget = nullptr;
    bool display = false;
    // A shop from a package other than the shop package; blueprint reloads leave these alone.
    bool look_alike = false;
    bool destroyed = false;  // by a blueprint reload
    // Counts the recorded function-body runs; MerchantWidget::call compares it before and after to
    // tell whether the body ran.
    int runs = 0;
    std::vector<MerchantCall> calls;
    // Slot buttons by index, made on first request by MerchantShop::slot_button.
    std::map<int, UObject*> buttons;
    std::vector<MerchantCard> cards;  // a display's item cards
    UObject* guide = nullptr;         // a display's other delegate object, made by the first Setup that needs it
};

namespace {

constexpr EFunctionFlags kScript = FUNC_Public | FUNC_BlueprintCallable;
constexpr EFunctionFlags kScriptEvent = FUNC_Event | FUNC_Public | FUNC_BlueprintEvent;

struct FunctionDecl {
    const char16_t* name;
    EFunctionFlags flags;
    bool slot_button;  // declares "SlotButton" (in the shape of the current blueprint)
};

// SelectSellSlot and OpenSellCheck are the only shop functions that declare a SlotButton
// parameter.
constexpr FunctionDecl kShopFunctions[] = {
    {u"ToSellMode", kScript, false},
    {u"ToBuyMode", kScript, false},
    {u"SelectSellSlot", kScript, true},
    {u"Unselect Sell Slot", kScript, false},
    {u"Unselect All Sell Slot", kScript, false},
    {u"OpenSellCheck", kScript, true},
    {u"OnClosedSellCheckDialog", kScriptEvent, false},
};

constexpr FunctionDecl kDisplayFunctions[] = {
    {u"OnSetup", kScriptEvent, false},
    {u"OpenSellCheckDialog", kScript, false},
    {u"OnClosedSellCheckDialog", kScriptEvent, false},
    {u"OnCancelEvent", kScriptEvent, false},
    {u"ConfirmSellOrClose", kScript, false},
};

// The same class names serve every package, so look-alike shops differ from the real shop only by
// package.
constexpr std::u16string_view kShopClass = u"WBP_Shop_Pal_00_C";
constexpr std::u16string_view kDisplayClass = u"WBP_PalShop_ForDisplay_C";

struct ActionHandler {
    const char16_t* action;
    const char16_t* handler;
};

// The display's own handlers of the actions its Setup registers.
constexpr ActionHandler kDisplayHandlers[] = {
    {u"UICancel", u"OnCancelEvent"},
    {u"UIEscape", u"OnCancelEvent"},
    {u"UITab", u"ConfirmSellOrClose"},
};

// Linear search; null means the display binds no such action.
const char16_t* display_handler_of(std::u16string_view action) {
    for (const ActionHandler& h : kDisplayHandlers)
        if (action == h.action) return h.handler;
    return nullptr;
}

}  // namespace

// One definition of a merchant class: its package, the class and its functions.
struct MerchantClass {
    UObject* package = nullptr;
    UClass* cls = nullptr;
    std::vector<UFunction*> functions;
};

// One per game, shared by every merchant handle; by_widget lets function bodies and the of()
// lookups find a widget's record.
struct MerchantGame {
    UClass* base = nullptr;  // /Script/Pal.PalUserWidget
    UClass* button_class = nullptr;
    UClass* guide_class = nullptr;  // the display's other delegate object
    std::shared_ptr<MerchantCardGame> cards;
    MerchantClass shop;
    MerchantClass display;
    std::unordered_map<std::u16string, MerchantClass> look_alikes;  // shops by package path
    std::vector<std::unique_ptr<MerchantWidget::Record>> records;
    std::unordered_map<const UObject*, MerchantWidget::Record*> by_widget;
    // Numbers new widget names; a mark rewinds it.
    int next_id = 1;

    MerchantClass define(std::u16string_view package_path, bool is_display, SlotButtonShape shape);
    MerchantWidget::Record* add_widget(const MerchantClass& cls, bool is_display, bool look_alike);
};

// Each function body records its run on the widget it ran on; widgets the game did not make
// (a default object, say) are not recorded.
MerchantClass MerchantGame::define(std::u16string_view package_path, bool is_display, SlotButtonShape shape) {
    // The function bodies capture this raw pointer, so they depend on this MerchantGame staying
    // alive while its classes can run.
    MerchantGame* self = this;
    MerchantClass out;
    out.package = create_package(package_path);
    out.cls = define_class(out.package, is_display ? kDisplayClass : kShopClass, base);
    const std::span<const FunctionDecl> decls = is_display ? std::span<const FunctionDecl>(kDisplayFunctions)
                                                           : std::span<const FunctionDecl>(kShopFunctions);
    for (const FunctionDecl& decl : decls) {
        // The body is defined before its SlotButton property exists, so it captures this shared
        // cell and reads it at run time; the not_object and missing shapes leave it null, and then
        // no slot button is recorded.
        auto slot_button = std::make_shared<const FObjectPropertyBase*>(nullptr);
        std::u16string name = decl.name;
        UFunction* f = define_function(out.cls, decl.name, decl.flags, [self, name, slot_button](UObject* widget, uint8* parms) {
            auto it = self->by_widget.find(widget);
            // Runs on objects without a record, such as a default object, are ignored.
            if (it == self->by_widget.end()) return;
            MerchantWidget::Record& record = *it->second;
            ++record.runs;
            // The third member records whether the call carried a parameter block.
            MerchantCall call{name, nullptr, parms != nullptr};
            // Reads the object parameter from the parameter block at the property's offset.
            if (parms && *slot_button) call.slot_button = (*slot_button)->GetObjectPropertyValue(parms + (*slot_button)->GetOffset_Internal());
            record.calls.push_back(std::move(call));
        });
        if (decl.slot_button) {
            switch (shape) {
                case SlotButtonShape::ok: *slot_button = add_object_property(f, u"SlotButton", button_class, CPF_Parm); break;
                // The out shape also marks the function FUNC_HasOutParms, to match its out
                // parameter.
                case SlotButtonShape::out:
                    *slot_button = add_object_property(f, u"SlotButton", button_class, CPF_Parm | CPF_OutParm);
                    set_function_flags(f, f->GetFunctionFlags() | FUNC_HasOutParms);
                    break;
                // Declares an int SlotButton, which the cell cannot hold, so recorded calls carry
                // no slot button.
                case SlotButtonShape::not_object: add_property<FIntProperty>(f, u"SlotButton", CPF_Parm); break;
                case SlotButtonShape::missing: break;
            }
        }
        out.functions.push_back(f);
    }
    return out;
}

MerchantWidget::Record* MerchantGame::add_widget(const MerchantClass& cls, bool is_display, bool look_alike) {
    auto record = std::make_unique<MerchantWidget::Record>();
    record->display = is_display;
    record->look_alike = look_alike;
    // Names count up across shops and displays alike: WBP_Shop_Pal_00 numbered 1, then
    // WBP_PalShop_ForDisplay numbered 2.
    record->widget = new_object(cls.cls, nullptr, numbered(is_display ? u"WBP_PalShop_ForDisplay" : u"WBP_Shop_Pal_00", next_id++));
    // The record's address stays valid after the move below because it lives in a unique_ptr.
    by_widget.emplace(record->widget, record.get());
    records.push_back(std::move(record));
    return records.back().get();
}

std::shared_ptr<MerchantGame> build_merchant_game(const Game& game) {
    auto shared = std::make_shared<MerchantGame>();
    MerchantGame& g = *shared;
    g.base = game.pal_user_widget;
    UObject* button_package = create_package(u"/Game/Pal/Blueprint/UI/UserInterface/Shop/WBP_PalShop_SellSlot");
    g.button_class = define_class(button_package, u"WBP_PalShop_SellSlot_C", game.user_widget);
    g.shop = g.define(kShopPackage, false, SlotButtonShape::ok);
    g.display = g.define(kDisplayPackage, true, SlotButtonShape::ok);
    g.guide_class = define_class(create_package(u"/Game/Pal/Blueprint/UI/PalShop/WBP_PalShopKeyGuide"), u"WBP_PalShopKeyGuide_C", game.user_widget);
    // Declares the display's function names on the guide class, without bodies.
    for (const FunctionDecl& decl : kDisplayFunctions) define_function(g.guide_class, decl.name, decl.flags, nullptr);
    g.cards = build_merchant_card_game(game);
    return shared;
}

std::shared_ptr<MerchantCardGame> merchant_card_game_of(const Game& game) { return merchant_game_of(game)->cards; }

// --- MerchantWidget -------------------------------------------------------------------------------

const MerchantWidget::Record& MerchantWidget::live_record() const {
    // Handles keep their record after a reload, so every access through this throws once it is
    // destroyed.
    if (record_->destroyed) throw std::runtime_error("the merchant widget was destroyed by a blueprint reload");
    return *record_;
}

UObject* MerchantWidget::widget() const { return record_->widget; }
bool MerchantWidget::live() const { return !record_->destroyed; }
std::vector<MerchantCall> MerchantWidget::calls() const { return record_->calls; }

namespace {
UFunction* function_of(const MerchantWidget::Record& record, std::u16string_view name) {
    UFunction* f = record.widget->GetFunctionByNameInChain(std::u16string(name).c_str());
    if (!f)
        throw std::runtime_error(narrow(record.widget->GetClassPrivate()->GetName()) + " has no function \"" + narrow(name) + "\"");
    return f;
}
}  // namespace

bool MerchantWidget::call(std::u16string_view function, const ScriptCallOptions& options) {
    const Record& record = live_record();
    // The game calls nothing on a widget it destroyed.
    if (is_destroyed(record.widget)) throw std::runtime_error("the merchant widget is destroyed");
    UFunction* f = function_of(record, function);
    if (!f->GetFunc419()) throw std::runtime_error("\"" + narrow(function) + "\" is not ready");
    GameParms parms(f);
    // Without locals the function runs with no parameter block, and its record shows that.
    uint8* data = options.locals ? parms.data() : nullptr;
    // SlotButton is written only when the current blueprint declares it as an object property;
    // other shapes ignore options.slot_button.
    if (data)
        if (const FProperty* p = parameter_named(f, u"SlotButton"); p && p->IsA(FObjectPropertyBase::StaticClass()))
            static_cast<const FObjectPropertyBase*>(p)->SetObjectPropertyValue(data + p->GetOffset_Internal(), options.slot_button);
    const int before = record.runs;
    game_call(record.widget, f, data);
    // Compares runs: 3 before and 4 after answers true.
    return record_->runs != before;
}

void MerchantWidget::set_ready(std::u16string_view function, bool ready) {
    UFunction* f = function_of(live_record(), function);
    // Every merchant function is a script function: its native entry is the script entry.
    set_native_entry(f, ready ? ScriptExecutionEntry() : nullptr);
}

// --- MerchantShop, MerchantDisplay ---------------------------------------------------------------

MerchantShop::MerchantShop(const Game& game, std::u16string_view package) : MerchantWidget(merchant_game_of(game), nullptr) {
    MerchantGame& g = *game_;
    // An empty package means the regular shop package.
    if (package.empty() || package == kShopPackage) {
        record_ = g.add_widget(g.shop, false, false);
        return;
    }
    auto it = g.look_alikes.find(std::u16string(package));
    // Each look-alike package's class is defined once and cached, so later shops from that package
    // share it.
    if (it == g.look_alikes.end()) it = g.look_alikes.emplace(std::u16string(package), g.define(package, false, SlotButtonShape::ok)).first;
    record_ = g.add_widget(it->second, false, true);
}

MerchantShop MerchantShop::of(const Game& game, UObject* widget) {
    std::shared_ptr<MerchantGame> g = merchant_game_of(game);
    auto it = g->by_widget.find(widget);
    // Display records are refused, so of() yields only shops.
    if (!widget || it == g->by_widget.end() || it->second->display) throw std::runtime_error("not a merchant shop of the simulated game");
    return MerchantShop(std::move(g), it->second);
}

UObject* MerchantShop::slot_button(int i) {
    if (i < 0) throw std::runtime_error("a slot button index must not be negative");
    const Record& record = live_record();
    // Repeat requests for the same index answer the same button, which is made as a child of the
    // widget.
    auto it = record_->buttons.find(i);
    if (it != record_->buttons.end()) return it->second;
    UObject* button = new_object(game_->button_class, record.widget, numbered(u"SellSlot", i));
    record_->buttons.emplace(i, button);
    return button;
}

MerchantDisplay::MerchantDisplay(const Game& game, const MerchantDisplayOptions& options) : MerchantWidget(merchant_game_of(game), nullptr) {
    // Checked before any widget is made, so a negative count creates nothing.
    if (options.cards < 0) throw std::runtime_error("a merchant display takes a card count of at least 0");
    record_ = game_->add_widget(game_->display, true, false);
    for (int i = 0; i < options.cards; ++i) record_->cards.push_back(add_merchant_card(game_->cards, record_->widget, i, options.card_variant));
}

MerchantDisplay MerchantDisplay::of(const Game& game, UObject* widget) {
    std::shared_ptr<MerchantGame> g = merchant_game_of(game);
    auto it = g->by_widget.find(widget);
    if (!widget || it == g->by_widget.end() || !it->second->display)
        throw std::runtime_error("not a merchant display of the simulated game");
    return MerchantDisplay(std::move(g), it->second);
}

// Null until an open with other_object creates the guide.
UObject* MerchantDisplay::delegate_target() const { return record_->guide; }

int MerchantDisplay::card_count() const { return static_cast<int>(record_->cards.size()); }

MerchantCard MerchantDisplay::card(int i) const {
    if (is_destroyed(live_record().widget)) throw std::runtime_error("the merchant display is destroyed");
    if (i < 0 || i >= card_count())
        throw std::runtime_error("card " + std::to_string(i) + " is out of range (the display has " + std::to_string(card_count()) + ")");
    return record_->cards[static_cast<std::size_t>(i)];
}

bool MerchantDisplay::open(const Game& game, const MerchantOpenOptions& options) {
    UObject* widget = live_record().widget;
    if (is_destroyed(widget)) throw std::runtime_error("the merchant display is destroyed");
    // Every action and delegate is validated before any registration, so a bad entry leaves the
    // widget unchanged.
    for (const std::u16string& action : options.order)
        if (!display_handler_of(action)) throw std::runtime_error("the merchant display binds no action \"" + narrow(action) + "\"");
    for (const auto& [action, handler] : options.delegates) {
        if (!display_handler_of(action)) throw std::runtime_error("the merchant display binds no action \"" + narrow(action) + "\"");
        if (handler.empty()) throw std::runtime_error("the delegate of \"" + narrow(action) + "\" names no function");
    }
    UObject* found = UObjectGlobals::FindObject(u"/Script/Pal.PalUserWidget:RegisterActionBinding");
    // The object found must be a function, because its parameter layout is used below.
    if (!found || found->GetClassPrivate() != function_class()) throw std::runtime_error("the game has no PalUserWidget:RegisterActionBinding");
    auto* base = static_cast<UFunction*>(found);

    ActionWidget bindings(game, widget);
    if (options.clear) bindings.clear();
    // The guide is created on the first open that needs it and reused afterwards.
    if (options.other_object && !record_->guide) record_->guide = new_object(game_->guide_class, widget, u"KeyGuide");
    UObject* target = options.other_object ? record_->guide : widget;
    for (const std::u16string& action : options.order) {
        const auto chosen = options.delegates.find(action);
        // A delegate overrides the default handler: {UITab = "X"} registers X for UITab, while
        // UICancel keeps OnCancelEvent.
        const std::u16string_view handler = chosen != options.delegates.end() ? std::u16string_view(chosen->second) : display_handler_of(action);
        // A fresh parameter block for each registration.
        GameParms parms(base);
        fill_registration(base, parms.data(), action, target, handler);
        widget->ProcessEvent(base, parms.data());
        // Stops registering once a registration destroys the widget; the answer is still true.
        if (is_destroyed(widget)) break;
    }
    return true;
}

// --- blueprint reload ----------------------------------------------------------------------------

void reload_merchant_blueprints(const Game& game, SlotButtonShape shape) {
    std::shared_ptr<MerchantGame> shared = merchant_game_of(game);
    MerchantGame& g = *shared;
    // Widgets first (their values are destroyed through their class), then the functions and
    // the classes; the packages stay.
    for (auto& record : g.records) {
        // Look-alike shops keep their classes, and records already destroyed are not destroyed
        // again.
        if (record->look_alike || record->destroyed) continue;
        // Children go first: buttons, cards and the guide, then the widget.
        for (auto& [index, button] : record->buttons) destroy_object(button);
        for (const MerchantCard& card : record->cards) destroy_object(card.widget());
        if (record->guide) destroy_object(record->guide);
        destroy_object(record->widget);
        record->destroyed = true;
    }
    for (MerchantClass* cls : {&g.shop, &g.display}) {
        for (UFunction* f : cls->functions) destroy_object(f);
        destroy_object(cls->cls);
    }
    // Redefines both classes in their old packages with the requested SlotButton shape.
    g.shop = g.define(kShopPackage, false, shape);
    g.display = g.define(kDisplayPackage, true, shape);
}

Rewind mark_merchant_game(MerchantGame& g) {
    // The rewind clears every record, so a mark taken while widgets exist is refused.
    if (!g.records.empty()) throw std::logic_error("the merchant game is marked with records");
    Rewind cards = mark_merchant_card_game(*g.cards);
    // A blueprint reload replaces the shop's and the display's classes; look-alike shops are
    // defined on first use.
    return [&g, cards, shop = g.shop, display = g.display, look_alikes = g.look_alikes, next_id = g.next_id] {
        cards();
        g.by_widget.clear();
        g.records.clear();
        g.shop = shop;
        g.display = display;
        g.look_alikes = look_alikes;
        g.next_id = next_id;
    };
}

}  // namespace lumora::sim
