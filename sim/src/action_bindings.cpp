// The game's action bindings on PalUserWidget: the handle struct, the register and unregister
// natives in every shape (the standard ones on PalUserWidget, the others on same-named twins),
// every widget's live bindings and the player's presses; and "ActivateWidget" (on PalUserWidget
// and on the twins that declare their own) with the game's own calls of it.

#include <cstring>
#include <stdexcept>
#include <string>

#include "action_game.hpp"
#include "game_parms.hpp"
#include "game_mark.hpp"
#include "palbox_game.hpp"

namespace lumora::sim {

using namespace host_model;

namespace {

// Flags for every register, unregister and ActivateWidget native defined below, whether on
// PalUserWidget or on a twin class.
constexpr EFunctionFlags kNative = FUNC_Final | FUNC_Native | FUNC_Public | FUNC_BlueprintCallable;
constexpr EFunctionFlags kDelegateSignature = 0x00100000 | FUNC_Public;  // FUNC_Delegate

// Parameter flag sets: kIn is a plain input, kRef an out parameter passed by reference (the
// unregister handles), kReturn the return value slot.
constexpr EPropertyFlags kIn = CPF_Parm;
constexpr EPropertyFlags kRef = CPF_Parm | CPF_OutParm | CPF_ReferenceParm;
constexpr EPropertyFlags kReturn = CPF_Parm | CPF_OutParm | CPF_ReturnParm;

// Pairs a shape's text name with its enum value. register_shape_named reads these tables one way,
// and name_of reads them the other way to build a twin package's suffix.
struct ShapeName {
    const char* name;
    int value;
};

// The names register_shape_named accepts. "default" stands for the standard shape. Lookups are
// linear, so the order has no effect.
constexpr ShapeName kRegisterShapes[] = {
    {"default", static_cast<int>(RegisterShape::standard)},
    {"byte_event", static_cast<int>(RegisterShape::byte_event)},
    {"float_event", static_cast<int>(RegisterShape::float_event)},
    {"two_bools", static_cast<int>(RegisterShape::two_bools)},
    {"two_delegates", static_cast<int>(RegisterShape::two_delegates)},
    {"two_events", static_cast<int>(RegisterShape::two_events)},
    {"two_names", static_cast<int>(RegisterShape::two_names)},
    {"string_input", static_cast<int>(RegisterShape::string_input)},
    {"object_input", static_cast<int>(RegisterShape::object_input)},
    {"no_action_name", static_cast<int>(RegisterShape::no_action_name)},
    {"no_return", static_cast<int>(RegisterShape::no_return)},
    {"int_return", static_cast<int>(RegisterShape::int_return)},
    {"delegate_param", static_cast<int>(RegisterShape::delegate_param)},
    {"shadowed", static_cast<int>(RegisterShape::shadowed)},
};

// The names unregister_shape_named accepts, and the suffixes unregister_twin appends to a package
// path.
constexpr ShapeName kUnregisterShapes[] = {
    {"default", static_cast<int>(UnregisterShape::standard)},
    {"by_value", static_cast<int>(UnregisterShape::by_value)},
    {"const_ref", static_cast<int>(UnregisterShape::const_ref)},
    {"two_refs", static_cast<int>(UnregisterShape::two_refs)},
    {"other_struct", static_cast<int>(UnregisterShape::other_struct)},
};

// A linear scan. A value missing from the table yields "unknown", so a package path can still be
// built from it.
template <std::size_t N>
const char* name_of(const ShapeName (&names)[N], int value) {
    for (const ShapeName& n : names)
        if (n.value == value) return n.name;
    return "unknown";
}

// A bool property may share a byte with others. The byte offset picks the byte and the field mask
// picks its bit, and any set bit under the mask reads as true.
bool read_bool(const FBoolProperty* p, const uint8* base) {
    return (base[p->GetOffset_Internal() + p->GetByteOffset()] & p->GetFieldMask()) != 0;
}

// An integer read from an enum, byte, integer or float property (a float is truncated).
int64 read_number(const FProperty* p, const uint8* base) {
    const uint8* value = base + p->GetOffset_Internal();
    // An enum is read through its underlying integer property, so the numeric casts below never
    // see it.
    if (p->IsA(FEnumProperty::StaticClass())) return static_cast<const FEnumProperty*>(p)->GetUnderlyingProperty()->GetSignedIntPropertyValue(value);
    const auto* numeric = static_cast<const FNumericProperty*>(p);
    if (numeric->IsInteger()) return numeric->GetSignedIntPropertyValue(value);
    // Truncates toward zero: 2.9 becomes 2 and -2.9 becomes -2.
    return static_cast<int64>(numeric->GetFloatingPointPropertyValue(value));
}

// Reuses a package already at `path`, so a second twin under the same package path lands beside
// the first instead of in a new package.
UObject* package_at(std::u16string_view path) {
    UObject* existing = UObjectGlobals::FindObject(std::u16string(path).c_str());
    return existing ? existing : create_package(path);
}

// Widens byte by byte, which is right only for ASCII text. The shape names in the tables above are
// all ASCII.
std::u16string widen_ascii(std::string_view text) { return std::u16string(text.begin(), text.end()); }

// The register body, shared by every shape: it reads the first property of each kind the
// function declares, keeps the binding and answers a fresh handle by complete-value assignment.
void run_register(ActionGame& g, const RegisterDecl& d, UObject* self, uint8* parms) {
    // With no parameter block or a destroyed widget, nothing is kept, no id is used up and the
    // return slot stays as it was.
    if (!parms || is_destroyed(self)) return;
    Binding binding;
    if (d.action) {
        // Only the string_input shape declares ActionName as a string property; every other shape
        // with an action name declares a name property.
        if (d.action->IsA(FNameProperty::StaticClass())) {
            binding.action = FName(*reinterpret_cast<const layout::Name*>(parms + d.action->GetOffset_Internal())).ToString();
        } else {
            binding.action = std::u16string(reinterpret_cast<const layout::String*>(parms + d.action->GetOffset_Internal())->view());
        }
    }
    if (d.display) binding.display = read_bool(d.display, parms);
    if (d.event) binding.event = read_number(d.event, parms);
    // Copies the delegate's bytes whole. press() later resolves the object and function name they
    // hold.
    if (d.callback) std::memcpy(&binding.delegate, parms + d.callback->GetOffset_Internal(), sizeof binding.delegate);
    binding.persistent = d.persistent;
    // Ids count up across all widgets, so no two bindings share one. mark_action_game's rewind
    // restores the counter.
    binding.id = g.next_id++;
    // The serial is derived from the id. For id 1: 1 * 2654435761 = 2654435761, and shifting right
    // by 1 gives 1327217880. The shift keeps the result non-negative as an int32.
    binding.serial = static_cast<int32>((static_cast<uint32>(binding.id) * 2654435761u) >> 1);

    // A struct return gets a full handle, and the int_return shape gets the bare id. The no_return
    // shape declares no return property, so nothing is written.
    if (d.ret && d.ret->IsA(FStructProperty::StaticClass())) {
        // A handle value of its own, assigned whole to the return value and destroyed.
        const UScriptStruct* type = static_cast<const FStructProperty*>(d.ret)->GetStruct();
        // Buffers the struct in max_align_t units so it is suitably aligned. The +1 rounds up:
        // with a 16-byte max_align_t, a 40-byte struct gets 3 units, or 48 bytes.
        std::vector<std::max_align_t> storage(static_cast<std::size_t>(type->GetStructureSize()) / sizeof(std::max_align_t) + 1);
        auto* value = reinterpret_cast<uint8*>(storage.data());
        // Constructs every member, including the Tag string, before the fields below are assigned
        // into it.
        type->InitializeStruct(value);
        *reinterpret_cast<int32*>(value + g.handle_id->GetOffset_Internal()) = binding.id;
        *reinterpret_cast<int32*>(value + g.handle_serial->GetOffset_Internal()) = binding.serial;
        // For id 3 and action "Confirm", the tag reads "binding 3 of Confirm". A binding without
        // an action name gets "binding 3 of ".
        const std::string tag = "binding " + std::to_string(binding.id) + " of " + narrow(binding.action);
        *reinterpret_cast<layout::String*>(value + g.handle_tag->GetOffset_Internal()) = layout::String(widen(tag));
        // Assigns the whole value over the caller's return slot, then destroys the temporary so
        // its string is released.
        d.ret->CopyCompleteValue(parms + d.ret->GetOffset_Internal(), value);
        type->DestroyStruct(value);
    } else if (d.ret) {
        static_cast<const FNumericProperty*>(d.ret)->SetIntPropertyValue(parms + d.ret->GetOffset_Internal(), binding.id);
    }
    // operator[] creates the widget's record on its first registration.
    g.widgets[self].live.push_back(std::move(binding));
}

// The unregister body: the first struct parameter's "Id" names the binding to remove.
void run_unregister(ActionGame& g, const FStructProperty* handle, const FProperty* id_member, UObject* self, uint8* parms) {
    // A destroyed widget counts no miss.
    if (is_destroyed(self)) return;
    // operator[] creates a record here, so a miss is counted even on a widget that never
    // registered.
    WidgetBindings& widget = g.widgets[self];
    if (!parms || !handle) {
        ++widget.misses;
        return;
    }
    // The handle's offset within the parameters plus the member's offset within the struct locate
    // the Id. The other_struct shape reads PalInputActionHandle's own Id.
    const int32 id = *reinterpret_cast<const int32*>(parms + handle->GetOffset_Internal() + id_member->GetOffset_Internal());
    // Ids are unique, so at most one binding matches. An id already removed, or one never issued,
    // counts as a miss.
    for (auto it = widget.live.begin(); it != widget.live.end(); ++it)
        if (it->id == id) {
            widget.live.erase(it);
            return;
        }
    ++widget.misses;
}

}  // namespace

// Matches exact text only.
std::optional<RegisterShape> register_shape_named(std::string_view name) {
    for (const ShapeName& n : kRegisterShapes)
        if (name == n.name) return static_cast<RegisterShape>(n.value);
    return std::nullopt;
}

std::optional<UnregisterShape> unregister_shape_named(std::string_view name) {
    for (const ShapeName& n : kUnregisterShapes)
        if (name == n.name) return static_cast<UnregisterShape>(n.value);
    return std::nullopt;
}

std::optional<WidgetVariant> widget_variant_named(std::string_view name) {
    // "own_activate" is tested before the register shape names. A register shape name yields a
    // variant with that shape and no own activate.
    if (name == "own_activate") return WidgetVariant{.own_activate = true};
    if (const std::optional<RegisterShape> shape = register_shape_named(name)) return WidgetVariant{.shape = *shape};
    return std::nullopt;
}

// The counter advances on every call, so two calls with the same text give different names.
std::u16string unique_action_name(ActionGame& g, std::u16string_view text) { return numbered(text, g.next_name++); }

void ActionGame::define_register_functions(UClass* owner, RegisterShape shape) {
    ActionGame* self = this;
    // Defines RegisterActionBinding and RegisterActionBindingPersistent, each with its own
    // declaration record.
    for (const bool persistent : {false, true}) {
        // The lambda holds the record through a shared pointer, so the properties added after
        // define_function returns are visible when the body runs.
        auto decl = std::make_shared<RegisterDecl>();
        decl->persistent = persistent;
        UFunction* f = define_function(owner, persistent ? u"RegisterActionBindingPersistent" : u"RegisterActionBinding", kNative,
                                       [self, decl](UObject* widget, uint8* parms) { run_register(*self, *decl, widget, parms); });
        RegisterDecl& d = *decl;
        // Properties are added in parameter order. The extra parameters some shapes declare
        // (ContextName, bConsumeInput, Priority, SecondCallback, InputOwner) are never read by
        // run_register.
        if (shape == RegisterShape::string_input) d.action = add_property<FStrProperty>(f, u"ActionName", kIn);
        else if (shape != RegisterShape::no_action_name) d.action = add_property<FNameProperty>(f, u"ActionName", kIn);
        if (shape == RegisterShape::two_names) add_property<FNameProperty>(f, u"ContextName", kIn);
        d.display = add_property<FBoolProperty>(f, u"bDisplay", kIn);
        if (shape == RegisterShape::two_bools) add_property<FBoolProperty>(f, u"bConsumeInput", kIn);
        if (shape == RegisterShape::byte_event) d.event = add_property<FByteProperty>(f, u"InputEvent", kIn);
        else if (shape == RegisterShape::float_event) d.event = add_property<FFloatProperty>(f, u"InputEvent", kIn);
        else d.event = add_enum_property(f, u"InputEvent", input_event, kIn);
        if (shape == RegisterShape::two_events) add_property<FIntProperty>(f, u"Priority", kIn);
        d.callback = add_property<FDelegateProperty>(f, u"Callback", kIn);
        // The delegate_param shape binds to the signature whose callback takes an integer Value.
        set_signature_function(d.callback, shape == RegisterShape::delegate_param ? signature_param : signature);
        if (shape == RegisterShape::two_delegates)
            set_signature_function(add_property<FDelegateProperty>(f, u"SecondCallback", kIn), signature);
        if (shape == RegisterShape::object_input) add_object_property(f, u"InputOwner", object_class(), kIn);
        if (shape == RegisterShape::int_return) d.ret = add_property<FIntProperty>(f, u"ReturnValue", kReturn);
        else if (shape != RegisterShape::no_return) d.ret = add_struct_property(f, u"ReturnValue", handle_struct, kReturn);
        // Only PalUserWidget's standard shape is remembered here. set_base_register_shape looks
        // the functions up again after redefining them in another shape.
        if (owner == pal_user_widget && shape == RegisterShape::standard) (persistent ? base_register_persistent : base_register) = f;
    }
}

void ActionGame::define_unregister_function(UClass* owner, UnregisterShape shape) {
    ActionGame* self = this;
    // The handle property is filled in by the switch below, after the lambda has captured this
    // shared pointer.
    auto handle = std::make_shared<const FStructProperty*>(nullptr);
    // The Id member is chosen by shape, to match the struct the handle parameter is declared with.
    const FProperty* id_member = shape == UnregisterShape::other_struct ? other_id : handle_id;
    UFunction* f = define_function(owner, u"UnregisterActionBinding", kNative, [self, handle, id_member](UObject* widget, uint8* parms) {
        run_unregister(*self, *handle, id_member, widget, parms);
    });
    // The shapes differ in the handle's flags and struct. In two_refs the second handle is
    // declared but never read.
    switch (shape) {
        case UnregisterShape::standard: *handle = add_struct_property(f, u"Handle", handle_struct, kRef); break;
        case UnregisterShape::by_value: *handle = add_struct_property(f, u"Handle", handle_struct, kIn); break;
        case UnregisterShape::const_ref: *handle = add_struct_property(f, u"Handle", handle_struct, kRef | CPF_ConstParm); break;
        case UnregisterShape::two_refs:
            *handle = add_struct_property(f, u"Handle", handle_struct, kRef);
            add_struct_property(f, u"OtherHandle", handle_struct, kRef);
            break;
        case UnregisterShape::other_struct: *handle = add_struct_property(f, u"Handle", other_struct, kRef); break;
    }
    // Every shape gets FUNC_HasOutParms, by_value included, although by_value's handle carries no
    // out flag.
    set_function_flags(f, f->GetFunctionFlags() | FUNC_HasOutParms);
    if (owner == pal_user_widget && shape == UnregisterShape::standard) base_unregister = f;
}

// Each (class, shape) pair gets one twin, reused on later calls. The twin keeps the class's name
// and derives from it. Its package is the class's package path plus a suffix: for "/Game/UI" and
// two_bools that is "/Game/UI_Register_two_bools".
UClass* ActionGame::register_twin(UClass* cls, RegisterShape shape) {
    const auto key = std::make_pair(static_cast<const UClass*>(cls), static_cast<int>(shape));
    if (auto it = register_twins.find(key); it != register_twins.end()) return it->second;
    const std::u16string package =
        cls->GetOuterPrivate()->GetPathName() + u"_Register_" + widen_ascii(name_of(kRegisterShapes, static_cast<int>(shape)));
    UClass* twin = define_class(package_at(package), cls->GetName(), cls);
    define_register_functions(twin, shape);
    register_twins.emplace(key, twin);
    return twin;
}

UClass* ActionGame::unregister_twin(UClass* cls, UnregisterShape shape) {
    const auto key = std::make_pair(static_cast<const UClass*>(cls), static_cast<int>(shape));
    if (auto it = unregister_twins.find(key); it != unregister_twins.end()) return it->second;
    const std::u16string package =
        cls->GetOuterPrivate()->GetPathName() + u"_Unregister_" + widen_ascii(name_of(kUnregisterShapes, static_cast<int>(shape)));
    UClass* twin = define_class(package_at(package), cls->GetName(), cls);
    define_unregister_function(twin, shape);
    unregister_twins.emplace(key, twin);
    return twin;
}

// The body only counts calls on live widgets and ignores its parameters.
UFunction* ActionGame::define_activate_function(UClass* owner) {
    ActionGame* self = this;
    return define_function(owner, u"ActivateWidget", kNative, [self](UObject* widget, uint8*) {
        if (!is_destroyed(widget)) ++self->activations[widget];
    });
}

// One twin per class, in a package with the suffix "_OwnActivate", declaring its own
// ActivateWidget over the inherited one.
UClass* ActionGame::activate_twin(UClass* cls) {
    if (auto it = activate_twins.find(cls); it != activate_twins.end()) return it->second;
    UClass* twin = define_class(package_at(cls->GetOuterPrivate()->GetPathName() + u"_OwnActivate"), cls->GetName(), cls);
    define_activate_function(twin);
    activate_twins.emplace(cls, twin);
    return twin;
}

UClass* ActionGame::variant_class(UClass* cls, const WidgetVariant& variant) {
    // The activate twin comes first, so a variant with both parts gets a register twin derived
    // from the activate twin.
    if (variant.own_activate) cls = activate_twin(cls);
    return variant.shape == RegisterShape::standard ? cls : register_twin(cls, variant.shape);
}

// Whether the body ran is read from the widget's count: a process-event pre-callback may keep
// it from running, and a post-hook may call it again.
bool ActionGame::run_activate(UObject* widget) {
    if (!widget || is_destroyed(widget)) return false;
    // Looked up through the class chain, so a twin's own ActivateWidget is the one that runs.
    UFunction* f = widget->GetFunctionByNameInChain(u"ActivateWidget");
    if (!f) return false;
    const int before = activations[widget];
    GameParms parms(f);
    widget->ProcessEvent(f, parms.data());
    // Any change in the count counts as a run, even one caused by a hook alone.
    return activations[widget] != before;
}

std::shared_ptr<ActionGame> build_action_game(const Game& game) {
    auto shared = std::make_shared<ActionGame>();
    ActionGame& g = *shared;
    g.palbox = game.palbox;
    g.pal_user_widget = game.pal_user_widget;
    g.widget_class = static_cast<UClass*>(UObjectGlobals::FindObject(u"/Script/UMG.Widget"));

    // The handle structs, the enum and the delegate signatures are made before any register or
    // unregister function, which declare properties of these types.
    g.handle_struct = define_struct(game.pal_package, u"PalActionBindingHandle");
    g.handle_id = add_property<FIntProperty>(g.handle_struct, u"Id");
    g.handle_serial = add_property<FIntProperty>(g.handle_struct, u"Serial");
    g.handle_tag = add_property<FStrProperty>(g.handle_struct, u"Tag");
    g.other_struct = define_struct(game.pal_package, u"PalInputActionHandle");
    g.other_id = add_property<FIntProperty>(g.other_struct, u"Id");
    add_property<FNameProperty>(g.other_struct, u"Action");
    g.input_event = define_enum(game.engine_package, u"EInputEvent");

    // Both signature functions have no body; they only describe what a bound callback looks like.
    g.signature = define_function(game.pal_user_widget, u"OnActionBinding__DelegateSignature", kDelegateSignature, nullptr);
    g.signature_param = define_function(game.pal_user_widget, u"OnActionBindingWithValue__DelegateSignature", kDelegateSignature, nullptr);
    add_property<FIntProperty>(g.signature_param, u"Value", kIn);

    g.define_register_functions(game.pal_user_widget, RegisterShape::standard);
    g.define_unregister_function(game.pal_user_widget, UnregisterShape::standard);
    g.define_activate_function(game.pal_user_widget);
    // The parts are built last, once the base register, unregister and activate functions exist.
    g.hud = build_hud_part(game, g);
    g.expedition = build_expedition_part(game, g);
    g.inspection = build_inspection_part(game, g);
    return shared;
}

std::shared_ptr<ActionGame> action_game_of(const Game& game) {
    // Throws when the game was built without action bindings.
    if (!game.actions) throw std::runtime_error("the simulated game has no action bindings");
    return game.actions;
}

namespace {

// Destroys the functions named `name` of `cls` and takes them out of its field chain, so that a
// function of that name can be defined there again.
void remove_functions(UClass* cls, const char16_t* name) {
    const FName wanted(name);
    for (UField* field = cls->GetChildren(); field;) {
        // The next field is read before the current one is unlinked and destroyed.
        UField* next = field->GetNext();
        // Only fields whose class is exactly the function class match, so a property sharing the
        // name stays.
        if (field->GetClassPrivate() == function_class() && field->GetNamePrivate() == wanted) {
            unlink_field(cls, field);
            destroy_object(field);
        }
        field = next;
    }
}

// The function named `name` among `cls`'s own fields; null when none.
UFunction* own_function(const UClass* cls, const char16_t* name) {
    const FName wanted(name);
    // Searches `cls`'s own fields only, never those of its super classes.
    for (UField* field = cls->GetChildren(); field; field = field->GetNext())
        if (field->GetClassPrivate() == function_class() && field->GetNamePrivate() == wanted) return static_cast<UFunction*>(field);
    return nullptr;
}

}  // namespace

void set_base_register_shape(const Game& game, RegisterShape shape) {
    // A shadowed shape is refused for the base class.
    if (shape == RegisterShape::shadowed) throw std::runtime_error("only a twin class can shadow RegisterActionBinding");
    ActionGame& g = *action_game_of(game);
    // Both register functions are removed before the redefinition, so the class never holds two
    // functions of the same name.
    remove_functions(g.pal_user_widget, u"RegisterActionBinding");
    remove_functions(g.pal_user_widget, u"RegisterActionBindingPersistent");
    g.define_register_functions(g.pal_user_widget, shape);
    g.base_register = own_function(g.pal_user_widget, u"RegisterActionBinding");
    g.base_register_persistent = own_function(g.pal_user_widget, u"RegisterActionBindingPersistent");
}

void set_base_unregister_shape(const Game& game, UnregisterShape shape) {
    ActionGame& g = *action_game_of(game);
    remove_functions(g.pal_user_widget, u"UnregisterActionBinding");
    g.define_unregister_function(g.pal_user_widget, shape);
    g.base_unregister = own_function(g.pal_user_widget, u"UnregisterActionBinding");
}

// --- ActionWidget ---------------------------------------------------------------------------------

ActionWidget::ActionWidget(const Game& game, UObject* widget) : game_(action_game_of(game)), widget_(widget) {
    // Twin classes derive from PalUserWidget, so widgets switched to a twin still pass this check.
    if (!widget || !widget->IsA(game_->pal_user_widget)) throw std::runtime_error("not a PalUserWidget");
}

// The bindings to run are taken when the press starts: a handler that registers or unregisters
// changes what the next press runs, not this one.
PressResult ActionWidget::press(std::u16string_view action) {
    if (is_destroyed(widget_)) throw std::runtime_error("the widget is destroyed");
    const FName wanted(action);
    // The delegates are copied out before any handler runs.
    std::vector<layout::ScriptDelegate> delegates;
    for (const Binding& b : game_->widgets[widget_].live)
        if (FName(b.action) == wanted) delegates.push_back(b.delegate);
    PressResult result;
    for (const layout::ScriptDelegate& delegate : delegates) {
        // A binding whose object is gone, whose function name is none, or whose function the
        // object lacks is skipped and not listed among the handlers.
        UObject* object = FWeakObjectPtr(delegate.Object).Get();
        const FName function_name = delegate.FunctionName;
        if (!object || function_name.IsNone()) continue;
        UFunction* f = object->GetFunctionByNameInChain(function_name.ToString().c_str());
        if (!f) continue;
        // Each handler that ran is listed as "Class:Function" in press order.
        result.handlers.push_back(object->GetClassPrivate()->GetName() + u":" + f->GetName());
        if (object == widget_) result.ran_own = true;
        GameParms parms(f);
        object->ProcessEvent(f, parms.data());
    }
    return result;
}

std::vector<ActionBinding> ActionWidget::bindings(std::optional<std::u16string_view> action) const {
    std::vector<ActionBinding> out;
    auto it = game_->widgets.find(widget_);
    // A widget that never registered, never missed and was never cleared or broken has no record,
    // and yields no bindings.
    if (it == game_->widgets.end()) return out;
    const std::optional<FName> wanted = action ? std::optional<FName>(FName(*action)) : std::nullopt;
    for (const Binding& b : it->second.live) {
        if (wanted && FName(b.action) != *wanted) continue;
        out.push_back(ActionBinding{b.action, b.id, b.serial, b.display, b.event, FWeakObjectPtr(b.delegate.Object).Get(), FName(b.delegate.FunctionName).ToString(),
                                    b.persistent});
    }
    return out;
}

int ActionWidget::unregister_misses() const {
    auto it = game_->widgets.find(widget_);
    return it == game_->widgets.end() ? 0 : it->second.misses;
}

// Drops the live bindings but keeps the miss count and the remembered original class.
void ActionWidget::clear() { game_->widgets[widget_].live.clear(); }

bool ActionWidget::activate() { return game_->run_activate(widget_); }

int ActionWidget::activations() const {
    auto it = game_->activations.find(widget_);
    return it == game_->activations.end() ? 0 : it->second;
}

void ActionWidget::break_unregister(UnregisterShape shape) {
    if (is_destroyed(widget_)) throw std::runtime_error("the widget is destroyed");
    WidgetBindings& record = game_->widgets[widget_];
    // The first class is remembered only once, so repeated breaks always derive their twin from
    // the original and never from a twin.
    if (!record.original) record.original = widget_->GetClassPrivate();
    // The twin derives from the class and adds no property: the object's memory fits both.
    set_object_class(widget_, shape == UnregisterShape::standard ? record.original : game_->unregister_twin(record.original, shape));
}

void ActionWidget::mend() {
    WidgetBindings& record = game_->widgets[widget_];
    // Does nothing on a widget that was never broken or is destroyed; in the destroyed case the
    // original stays remembered.
    if (!record.original || is_destroyed(widget_)) return;
    set_object_class(widget_, record.original);
    record.original = nullptr;
}

// Snapshots the parts first, then copies of every record map, counter and base function pointer.
Rewind mark_action_game(ActionGame& g) {
    Rewind hud = mark_hud_part(g);
    Rewind expedition = mark_expedition_part(g);
    Rewind inspection = mark_inspection_part(g);
    // Twins are defined on first use; the base register and unregister functions may be
    // redefined in another shape.
    return [&g, hud, expedition, inspection, widgets = g.widgets, activations = g.activations, activate_twins = g.activate_twins,
            register_twins = g.register_twins, unregister_twins = g.unregister_twins, next_id = g.next_id, next_name = g.next_name,
            base_register = g.base_register, base_register_persistent = g.base_register_persistent,
            base_unregister = g.base_unregister] {
        // The parts are rewound in the reverse of the order they were marked in.
        inspection();
        expedition();
        hud();
        // The records and counters are restored by copy, so anything registered, counted or
        // twinned after the mark is forgotten.
        g.widgets = widgets;
        g.activations = activations;
        g.activate_twins = activate_twins;
        g.register_twins = register_twins;
        g.unregister_twins = unregister_twins;
        g.next_id = next_id;
        g.next_name = next_name;
        // Restores the base function pointers, which a shape change after the mark may have
        // replaced.
        g.base_register = base_register;
        g.base_register_persistent = base_register_persistent;
        g.base_unregister = base_unregister;
    };
}

}  // namespace lumora::sim
