// The HUD's functions (the HUD service, the lift model, the dispatch parameter, ShowUI and the
// return from the detail screen), the mod's action bridge, and standalone slot widgets in the
// shapes a mod meets them.

#include <cstdio>
#include <cstring>
#include <array>
#include <map>
#include <stdexcept>
#include <string>
#include <unordered_map>

#include "action_game.hpp"
#include "game_parms.hpp"
#include "game_mark.hpp"
#include "lumora/sim/palbox.hpp"
#include "palbox_game.hpp"

namespace lumora::sim {

using namespace host_model;

namespace {

// Native bodies callable from scripts; kStatic adds the static flag for the utility's functions,
// and kScript marks script events, which the bridge classes use so a mod's own functions can stand
// in for them.
constexpr EFunctionFlags kNative = FUNC_Final | FUNC_Native | FUNC_Public | FUNC_BlueprintCallable;
constexpr EFunctionFlags kStatic = kNative | FUNC_Static;
constexpr EFunctionFlags kScript = FUNC_Public | FUNC_BlueprintCallable | FUNC_BlueprintEvent;

// Parameter flags: kIn is a plain input, kOut is an out parameter, and kReturn is the return
// value, which also counts as an out parameter.
constexpr EPropertyFlags kIn = CPF_Parm;
constexpr EPropertyFlags kOut = CPF_Parm | CPF_OutParm;
constexpr EPropertyFlags kReturn = CPF_Parm | CPF_OutParm | CPF_ReturnParm;

// Reads the object held by object property `p` in the memory at `base`, which may be parameter
// memory or an object. `p` must be an object property.
UObject* object_in(const FProperty* p, const uint8* base) {
    return static_cast<const FObjectPropertyBase*>(p)->GetObjectPropertyValue(base + p->GetOffset_Internal());
}

void set_object_in(const FProperty* p, uint8* base, UObject* value) {
    static_cast<const FObjectPropertyBase*>(p)->SetObjectPropertyValue(base + p->GetOffset_Internal(), value);
}

// Enum properties are read through their underlying numeric property. Any other property must be
// numeric. ShowUI's WidgetType is read this way, whichever of the two it is.
int64 read_integer(const FProperty* p, const uint8* base) {
    const uint8* value = base + p->GetOffset_Internal();
    if (p->IsA(FEnumProperty::StaticClass())) return static_cast<const FEnumProperty*>(p)->GetUnderlyingProperty()->GetSignedIntPropertyValue(value);
    return static_cast<const FNumericProperty*>(p)->GetSignedIntPropertyValue(value);
}

// Spells out a bridge shape for the bridge's package name. "unknown" can only come from a value
// outside the four listed shapes.
const char* bridge_shape_name(BridgeShape shape) {
    switch (shape) {
        case BridgeShape::ok: return "ok";
        case BridgeShape::returns: return "returns";
        case BridgeShape::param: return "param";
        case BridgeShape::missing: return "missing";
    }
    return "unknown";
}

// Runs a test callback so that a throw is kept as text in `errors` and does not escape through the
// host's function call. The second catch keeps throws that are not std::exception as well.
void run_kept(std::vector<std::string>& errors, const std::function<void()>& action) {
    try {
        action();
    } catch (const std::exception& error) {
        errors.emplace_back(error.what());
    } catch (...) {
        errors.emplace_back("the callback failed with an exception that is no std::exception");
    }
}

}  // namespace

// One bridge object's record: how often each of its functions ran, keyed by name, and what its
// callback threw. The callback sits behind a shared_ptr so that a body can copy it before running.
struct Bridge::Record {
    UObject* object = nullptr;
    std::map<std::u16string, int> calls;
    std::shared_ptr<const std::function<void(std::u16string_view)>> on_call;
    std::vector<std::string> errors;
};

// One Hud's record. The function bodies read `options` on every call, so a change made later
// (set_lifting) shows at the next call.
struct Hud::Record {
    UObject* service = nullptr;
    UObject* lift_model = nullptr;
    HudOptions options;
    std::vector<ShownUi> shown;
    std::shared_ptr<const std::function<void(const ShownUi&)>> on_show;
    std::vector<std::string> errors;
    UObject* detail_owner = nullptr;  // the world context of the last monster-detail "ShowUI"
};

// One standalone slot widget: the creature it shows and the objects it hands out.
struct SlotWidgetRecord {
    // Not owned. target_of and GetHandle read the box's slot on every call, so the Palbox must
    // stay alive while the widget's functions can run.
    const Palbox* palbox = nullptr;
    int index = 0;
    // Picks both the widget's class (slot_widget_class) and the target_of branch.
    SlotWidgetShape shape = SlotWidgetShape::returns;
    UObject* holder = nullptr;       // handle_property: the target holding "Handle"
    UObject* other_slot = nullptr;   // other_handle_class: the target slot
    UObject* other_handle = nullptr;  // other_handle_class: its handle
};

// The HUD part's state. Classes fixed at build sit next to caches of classes defined on first use,
// keyed by shape. Records are owned through unique_ptr vectors, so the raw pointers in the lookup
// maps stay valid while those vectors grow.
struct ActionGame::HudPart {
    ActionGame* actions = nullptr;
    UClass* class_class = nullptr;
    UClass* service_class = nullptr;
    UClass* lift_class = nullptr;
    UClass* dispatch_base = nullptr;
    UClass* monster_detail = nullptr;
    UEnum* widget_type = nullptr;
    // The service's class per (reversed, dispatch shape): the base class for (false, ok) and
    // (false, null), twins (deriving from it, another package) for the others.
    std::map<std::pair<bool, DispatchShape>, UClass*> service_classes;
    std::vector<std::unique_ptr<Hud::Record>> huds;
    // Several Hud records can share one service, because each Hud reuses the box's latest HUD
    // service. The [] assignment in the Hud constructor makes the newest record the one that
    // answers.
    std::unordered_map<const UObject*, Hud::Record*> by_service;  // the latest record of a service
    std::unordered_map<const UObject*, Hud::Record*> by_lift;
    // The most recently built Hud. GetHUDService and ShowUI answer from it whatever world context
    // they are given; when it is null they do nothing.
    Hud::Record* current = nullptr;

    // A bridge class for each pair of (detail action, search-tab action) shapes.
    std::map<std::pair<BridgeShape, BridgeShape>, UClass*> bridge_classes;
    std::vector<std::unique_ptr<Bridge::Record>> bridges;
    std::unordered_map<const UObject*, Bridge::Record*> by_bridge;

    // One widget class per slot shape. The holder and "other" classes below are defined once, in
    // build_hud_part.
    std::map<SlotWidgetShape, UClass*> slot_widget_classes;
    UClass* holder_class = nullptr;
    FObjectProperty* holder_handle = nullptr;
    UClass* other_slot_class = nullptr;
    FObjectProperty* other_slot_handle = nullptr;
    UClass* other_handle_class = nullptr;
    FStructProperty* other_handle_id = nullptr;
    std::vector<std::unique_ptr<SlotWidgetRecord>> slot_widgets;
    std::unordered_map<const UObject*, SlotWidgetRecord*> by_slot_widget;

    UClass* service_class_for(bool reversed, DispatchShape dispatch);
    UClass* bridge_class(BridgeShape detail, BridgeShape tab);
    UClass* slot_widget_class(SlotWidgetShape shape);
    std::optional<std::u16string> stable_id(const UObject* handle) const;
    void show_ui(uint8* parms, const FProperty* owner, const FProperty* parameter, const FProperty* type);
    UObject* target_of(SlotWidgetRecord& record);
};

namespace {

// "<32 hex PlayerUId>:<32 hex InstanceId>" of an identity value, as the box's truth spells it.
std::u16string format_identity(const PalboxGame& g, const uint8* id) {
    // For the player id and then the instance id, reads the four 32-bit GUID members at their
    // declared offsets and prints each as eight hex digits. For example, members 1, 2, 3, 4 give
    // "00000001000000020000000300000004". The two ids are joined by ':'. The buffer's 33rd byte
    // holds snprintf's terminator.
    std::u16string out;
    for (const FStructProperty* part : {g.id_player, g.id_instance}) {
        const uint8* guid = id + part->GetOffset_Internal();
        std::uint32_t v[4];
        const FProperty* members[4] = {g.guid_members.a, g.guid_members.b, g.guid_members.c, g.guid_members.d};
        for (int i = 0; i < 4; ++i) std::memcpy(&v[i], guid + members[i]->GetOffset_Internal(), 4);
        char buffer[33];
        std::snprintf(buffer, sizeof buffer, "%08x%08x%08x%08x", v[0], v[1], v[2], v[3]);
        if (!out.empty()) out += u':';
        out.append(buffer, buffer + 32);
    }
    return out;
}

}  // namespace

// Accepts the box's own handle class and the look-alike handle class, reading each one's ID struct
// at its own offset. A null handle, a destroyed handle or any other class gives nullopt.
std::optional<std::u16string> ActionGame::HudPart::stable_id(const UObject* handle) const {
    if (!handle || is_destroyed(handle)) return std::nullopt;
    const PalboxGame& g = *actions->palbox;
    const uint8* base = reinterpret_cast<const uint8*>(handle);
    if (handle->IsA(g.handle_class)) return format_identity(g, base + g.handle_id->GetOffset_Internal());
    if (handle->IsA(other_handle_class)) return format_identity(g, base + other_handle_id->GetOffset_Internal());
    return std::nullopt;
}

// Records one ShowUI call on the current Hud. With no current Hud the call is dropped. A
// monster-detail parameter also stores the owner, which close_detail later hands to run_activate.
// "IndividualHandle" is looked up by name along the class chain, so any dispatch class declaring
// it is reported.
void ActionGame::HudPart::show_ui(uint8* parms, const FProperty* owner, const FProperty* parameter, const FProperty* type) {
    Hud::Record* record = current;
    if (!record || !parms) return;
    ShownUi shown;
    shown.type = read_integer(type, parms);
    shown.owner = object_in(owner, parms);
    UObject* dispatch = object_in(parameter, parms);
    if (dispatch && !is_destroyed(dispatch)) {
        shown.parameter_class = dispatch->GetClassPrivate()->GetName();
        if (dispatch->IsA(monster_detail)) record->detail_owner = shown.owner;
        const FProperty* handle = dispatch->GetPropertyByNameInChain(u"IndividualHandle");
        if (handle && handle->IsA(FObjectPropertyBase::StaticClass())) {
            shown.handle = object_in(handle, reinterpret_cast<const uint8*>(dispatch));
            shown.stable_id = stable_id(shown.handle);
        }
    }
    record->shown.push_back(shown);
    // A copy of the shared_ptr keeps the running callback alive even if on_show_ui replaces it
    // from inside the call.
    const auto callback = record->on_show;
    if (callback && *callback) run_kept(record->errors, [&] { (*callback)(shown); });
}

// The dispatch function reads the (context, class) inputs by kind, wherever they are declared.
UClass* ActionGame::HudPart::service_class_for(bool reversed, DispatchShape dispatch) {
    // The null shape shares the ok shape's class, so only the record's option tells them apart at
    // call time. Example: (true, not_object) gets a twin in
    // "/Script/Pal_ReversedDispatch_IntegerDispatch", while (false, ok) uses service_class itself.
    const auto key = std::make_pair(reversed, dispatch == DispatchShape::null ? DispatchShape::ok : dispatch);
    if (auto it = service_classes.find(key); it != service_classes.end()) return it->second;
    UClass* cls = service_class;
    if (key != std::make_pair(false, DispatchShape::ok)) {
        const std::u16string package = std::u16string(u"/Script/Pal") + (reversed ? u"_ReversedDispatch" : u"") +
                                       (key.second == DispatchShape::not_object ? u"_IntegerDispatch" : u"");
        cls = define_class(create_package(package), u"PalHUDService", service_class);
    }
    HudPart* self = this;
    // These cells are filled only after define_function, once the parameters are added. The body
    // reads them through the shared cells at call time, which makes the declaration order below
    // irrelevant to it.
    auto context = std::make_shared<FProperty*>(nullptr);
    auto class_input = std::make_shared<FProperty*>(nullptr);
    auto result = std::make_shared<FProperty*>(nullptr);
    auto body = [self, context, class_input, result](UObject* service, uint8* parms) {
        if (!parms) return;
        auto it = self->by_service.find(service);
        const Hud::Record* record = it == self->by_service.end() ? nullptr : it->second;
        // In the integer-return shape the function always answers 1 and never makes an object.
        if (!(*result)->IsA(FObjectPropertyBase::StaticClass())) {
            static_cast<const FNumericProperty*>(*result)->SetIntPropertyValue(parms + (*result)->GetOffset_Internal(), 1);
            return;
        }
        UObject* made = nullptr;
        UObject* cls_object = object_in(*class_input, parms);
        // An object is made only when the record asks for the ok shape and the input really is a
        // class object (its class is class_class) deriving from the dispatch base. The new
        // object's outer is the world context. In every other case the result is null.
        if (record && record->options.dispatch == DispatchShape::ok && cls_object && cls_object->GetClassPrivate() == self->class_class) {
            auto* wanted = static_cast<UClass*>(cls_object);
            if (wanted->IsChildOf(self->dispatch_base))
                made = new_object(wanted, object_in(*context, parms), unique_action_name(*self->actions, wanted->GetName()));
        }
        set_object_in(*result, parms, made);
    };
    UFunction* f = define_function(cls, u"CreateDispatchParameterForK2Node", kNative, body);
    auto add_context = [&] { *context = add_object_property(f, u"WorldContextObject", object_class(), kIn); };
    auto add_class = [&] { *class_input = add_object_property(f, u"ParameterClass", class_class, kIn); };
    // Reversed services declare ParameterClass before WorldContextObject.
    if (reversed) {
        add_class();
        add_context();
    } else {
        add_context();
        add_class();
    }
    if (key.second == DispatchShape::not_object) *result = add_property<FIntProperty>(f, u"ReturnValue", kReturn);
    else *result = add_object_property(f, u"ReturnValue", dispatch_base, kReturn);
    // Cached, so each key defines its class and function only once.
    service_classes.emplace(key, cls);
    return cls;
}

UClass* ActionGame::HudPart::bridge_class(BridgeShape detail, BridgeShape tab) {
    const auto key = std::make_pair(detail, tab);
    if (auto it = bridge_classes.find(key); it != bridge_classes.end()) return it->second;
    // One package per pair of shapes, for example (ok, missing) gives
    // "/Game/Mods/ActionBridge/ActionBridge_ok_missing".
    const std::string package = std::string("/Game/Mods/ActionBridge/ActionBridge_") + bridge_shape_name(detail) + "_" + bridge_shape_name(tab);
    UClass* cls = define_class(create_package(widen(package)), u"ActionBridge_C");
    HudPart* self = this;
    // A missing shape leaves that function out of the class. returns adds a bool return value,
    // param adds an int input, and ok takes no parameters. The body ignores parameters in every
    // case.
    for (const auto& [name, shape] : {std::pair<const char16_t*, BridgeShape>{u"LumoraPalboxViewDetailAction", detail},
                                      std::pair<const char16_t*, BridgeShape>{u"LumoraSearchTabAction", tab}}) {
        if (shape == BridgeShape::missing) continue;
        const std::u16string function_name = name;
        // Each function captures its own name, so calls are counted under the function that ran.
        // Objects not in by_bridge are ignored.
        UFunction* f = define_function(cls, name, kScript, [self, function_name](UObject* object, uint8*) {
            auto it = self->by_bridge.find(object);
            if (it == self->by_bridge.end()) return;
            Bridge::Record& record = *it->second;
            ++record.calls[function_name];
            const auto callback = record.on_call;
            if (callback && *callback) run_kept(record.errors, [&] { (*callback)(function_name); });
        });
        if (shape == BridgeShape::returns) add_property<FBoolProperty>(f, u"ReturnValue", kReturn);
        if (shape == BridgeShape::param) add_property<FIntProperty>(f, u"Value", kIn);
    }
    bridge_classes.emplace(key, cls);
    return cls;
}

// The target the game gives for a slot widget, brought up to date with the box first: the
// box's slot, or the shape's own object showing the creature there now.
UObject* ActionGame::HudPart::target_of(SlotWidgetRecord& record) {
    // Reads the slot's handle from the box at call time. Example: for handle_property the holder's
    // "Handle" is overwritten with the current handle, null when the slot is empty. For
    // other_handle_class an empty slot leaves other_handle's ID as last copied, but points
    // other_slot's Handle at null, so its IsEmpty answers true. self_handle answers null because
    // the widget is its own target.
    UObject* slot = record.palbox->slot(record.index);
    const PalboxGame& g = *actions->palbox;
    UObject* handle = g.slot_handle->GetObjectPropertyValue(g.slot_handle->ContainerPtrToValuePtr<void>(slot));
    switch (record.shape) {
        case SlotWidgetShape::returns:
        case SlotWidgetShape::out: return slot;
        case SlotWidgetShape::self_handle: return nullptr;
        case SlotWidgetShape::handle_property:
            holder_handle->SetObjectPropertyValue(holder_handle->ContainerPtrToValuePtr<void>(record.holder), handle);
            return record.holder;
        case SlotWidgetShape::individual: return handle;
        case SlotWidgetShape::other_handle_class:
            if (handle)
                other_handle_id->CopyCompleteValue(other_handle_id->ContainerPtrToValuePtr<void>(record.other_handle),
                                                   g.handle_id->ContainerPtrToValuePtr<void>(handle));
            other_slot_handle->SetObjectPropertyValue(other_slot_handle->ContainerPtrToValuePtr<void>(record.other_slot),
                                                      handle ? record.other_handle : nullptr);
            return record.other_slot;
    }
    // Reached only by a value outside the listed shapes.
    return nullptr;
}

UClass* ActionGame::HudPart::slot_widget_class(SlotWidgetShape shape) {
    if (auto it = slot_widget_classes.find(shape); it != slot_widget_classes.end()) return it->second;
    // The names are indexed by the shape's integer value, so their order follows SlotWidgetShape's
    // declaration order.
    static constexpr const char16_t* kPackages[] = {u"Return", u"Out", u"SelfHandle", u"HandleProperty", u"Individual", u"OtherHandleClass"};
    const std::u16string package = std::u16string(u"/Game/Pal/Blueprint/UI/Slot/WBP_PalCharacterSlot_") + kPackages[static_cast<int>(shape)];
    // Each shape's class derives from the action game's widget class.
    UClass* cls = define_class(create_package(package), u"WBP_PalCharacterSlot_C", actions->widget_class);
    HudPart* self = this;
    const PalboxGame& g = *actions->palbox;
    auto record_of = [self](UObject* widget) -> SlotWidgetRecord* {
        auto it = self->by_slot_widget.find(widget);
        return it == self->by_slot_widget.end() ? nullptr : it->second;
    };
    // In the self_handle shape the widget answers GetHandle and IsEmpty itself, and IsEmpty is
    // always false. Every other shape answers GetTargetSlot through target_of.
    if (shape == SlotWidgetShape::self_handle) {
        auto ret = std::make_shared<FProperty*>(nullptr);
        UFunction* get = define_function(cls, u"GetHandle", kNative | FUNC_Const, [self, record_of, ret](UObject* widget, uint8* parms) {
            SlotWidgetRecord* record = record_of(widget);
            if (!parms || !record) return;
            const PalboxGame& pg = *self->actions->palbox;
            UObject* slot = record->palbox->slot(record->index);
            set_object_in(*ret, parms, pg.slot_handle->GetObjectPropertyValue(pg.slot_handle->ContainerPtrToValuePtr<void>(slot)));
        });
        *ret = add_object_property(get, u"ReturnValue", g.handle_class, kReturn);
        auto empty = std::make_shared<FProperty*>(nullptr);
        // IsEmpty answers false without reading the slot, so an empty slot still reports as not
        // empty; GetHandle then returns a null handle.
        UFunction* is_empty = define_function(cls, u"IsEmpty", kNative | FUNC_Const, [empty](UObject*, uint8* parms) {
            if (parms) write_bool(*empty, parms, false);
        });
        *empty = add_property<FBoolProperty>(is_empty, u"ReturnValue", kReturn);
    } else {
        auto target = std::make_shared<FProperty*>(nullptr);
        UFunction* get = define_function(cls, u"GetTargetSlot", kNative | FUNC_Const, [self, record_of, target](UObject* widget, uint8* parms) {
            SlotWidgetRecord* record = record_of(widget);
            if (!parms || !record) return;
            set_object_in(*target, parms, self->target_of(*record));
        });
        // The out shape answers through an OutSlot out parameter, so the function's flags must
        // also carry FUNC_HasOutParms.
        if (shape == SlotWidgetShape::out) {
            *target = add_object_property(get, u"OutSlot", object_class(), kOut);
            set_function_flags(get, get->GetFunctionFlags() | FUNC_HasOutParms);
        } else {
            *target = add_object_property(get, u"ReturnValue", object_class(), kReturn);
        }
    }
    slot_widget_classes.emplace(shape, cls);
    return cls;
}

// Builds the HUD part. Every body captures `self` as a raw pointer, so the bodies must not run
// after the returned part is gone.
std::shared_ptr<ActionGame::HudPart> build_hud_part(const Game& game, ActionGame& actions) {
    auto part = std::make_shared<ActionGame::HudPart>();
    ActionGame::HudPart& h = *part;
    ActionGame::HudPart* self = part.get();
    const PalboxGame& g = *game.palbox;
    h.actions = &actions;
    // The class that class objects have; the dispatch body compares against it to tell that its
    // input is a class.
    h.class_class = object_class()->GetClassPrivate();
    h.service_class = g.hud_service_class;
    h.dispatch_base = game.dispatch_parameter_base;
    h.monster_detail = game.monster_detail_parameter;
    h.widget_type = define_enum(game.pal_package, u"EPalWidgetBlueprintType");
    // The property show_ui reads by name from a monster-detail dispatch parameter.
    add_object_property(game.monster_detail_parameter, u"IndividualHandle", g.handle_class);

    // The lift model.
    h.lift_class = define_class(game.pal_package, u"PalUILiftSlotModel");
    auto lifting = std::make_shared<FProperty*>(nullptr);
    // True only for a model some Hud record owns whose options have lifting set. Unknown models
    // answer false.
    UFunction* is_lift = define_function(h.lift_class, u"IsLift", kNative | FUNC_Const, [self, lifting](UObject* model, uint8* parms) {
        if (!parms) return;
        auto it = self->by_lift.find(model);
        write_bool(*lifting, parms, it != self->by_lift.end() && it->second->options.lifting);
    });
    *lifting = add_property<FBoolProperty>(is_lift, u"ReturnValue", kReturn);

    // The HUD service's own functions.
    auto lift_return = std::make_shared<FProperty*>(nullptr);
    // Answers the record's lift model only when options.lift_model is set; otherwise, or for an
    // unknown service, it answers null.
    auto lift_body = [self, lift_return](UObject* service, uint8* parms) {
        if (!parms) return;
        auto it = self->by_service.find(service);
        const Hud::Record* record = it == self->by_service.end() ? nullptr : it->second;
        set_object_in(*lift_return, parms, record && record->options.lift_model ? record->lift_model : nullptr);
    };
    UFunction* get_lift = define_function(h.service_class, u"GetLiftSlotModel", kNative | FUNC_Const, lift_body);
    *lift_return = add_object_property(get_lift, u"ReturnValue", h.lift_class, kReturn);
    // Defines the base service's dispatch function at build time, so it is already cached when the
    // part is marked.
    h.service_class_for(false, DispatchShape::ok);

    // The utility's static functions.
    auto service_return = std::make_shared<FProperty*>(nullptr);
    // Ignores the world context. Answers null when no Hud exists, when options.service is off, or
    // when the service has been destroyed.
    auto service_body = [self, service_return](UObject*, uint8* parms) {
        if (!parms) return;
        const Hud::Record* record = self->current;
        set_object_in(*service_return, parms, record && record->options.service && !is_destroyed(record->service) ? record->service : nullptr);
    };
    UFunction* get_service = define_function(game.pal_utility, u"GetHUDService", kStatic | FUNC_BlueprintPure, service_body);
    add_object_property(get_service, u"WorldContextObject", object_class(), kIn | CPF_ConstParm);
    *service_return = add_object_property(get_service, u"ReturnValue", h.service_class, kReturn);

    // The cells are filled below, in the order owner, dispatch parameter, widget type, which is
    // the order show_ui takes them.
    auto show = std::make_shared<std::array<FProperty*, 3>>();
    UFunction* show_ui = define_function(game.pal_utility, u"ShowUI", kStatic, [self, show](UObject*, uint8* parms) {
        self->show_ui(parms, (*show)[0], (*show)[1], (*show)[2]);
    });
    (*show)[0] = add_object_property(show_ui, u"WorldContextObject", object_class(), kIn | CPF_ConstParm);
    (*show)[1] = add_object_property(show_ui, u"DispatchParameter", h.dispatch_base, kIn);
    (*show)[2] = add_enum_property(show_ui, u"WidgetType", h.widget_type, kIn);

    // The shapes of slot widgets' targets.
    UObject* slot_package = create_package(u"/Game/Pal/Blueprint/UI/Slot/PalSlotTargets");
    // Target objects for the handle_property and other_handle_class shapes. The look-alike handle
    // stores only an ID of the box's instance-id struct.
    h.holder_class = define_class(slot_package, u"PalCharacterSlotHandleHolder");
    h.holder_handle = add_object_property(h.holder_class, u"Handle", g.handle_class);
    h.other_handle_class = define_class(slot_package, u"PalOtherCharacterHandle");
    h.other_handle_id = add_struct_property(h.other_handle_class, u"ID", g.instance_id);
    h.other_slot_class = define_class(slot_package, u"PalOtherCharacterSlot");
    h.other_slot_handle = add_object_property(h.other_slot_class, u"Handle", h.other_handle_class);
    auto other_id = std::make_shared<FProperty*>(nullptr);
    // Copies the whole ID struct out of the look-alike handle into the return value.
    auto id_body = [self, other_id](UObject* handle, uint8* parms) {
        if (parms)
            (*other_id)->CopyCompleteValue(parms + (*other_id)->GetOffset_Internal(), self->other_handle_id->ContainerPtrToValuePtr<void>(handle));
    };
    UFunction* get_id = define_function(h.other_handle_class, u"GetIndividualID", kNative | FUNC_Const, id_body);
    *other_id = add_struct_property(get_id, u"ReturnValue", g.instance_id, kReturn);
    auto other_get = std::make_shared<FProperty*>(nullptr);
    UFunction* get_handle = define_function(h.other_slot_class, u"GetHandle", kNative | FUNC_Const, [self, other_get](UObject* slot, uint8* parms) {
        const FObjectProperty* handle = self->other_slot_handle;
        if (parms) set_object_in(*other_get, parms, handle->GetObjectPropertyValue(handle->ContainerPtrToValuePtr<void>(slot)));
    });
    *other_get = add_object_property(get_handle, u"ReturnValue", h.other_handle_class, kReturn);
    // Both target classes answer IsEmpty as "their Handle property is null"; each loop pass
    // captures its own property.
    for (UClass* cls : {h.holder_class, h.other_slot_class}) {
        const FObjectProperty* handle_property = cls == h.holder_class ? h.holder_handle : h.other_slot_handle;
        auto empty = std::make_shared<FProperty*>(nullptr);
        UFunction* is_empty = define_function(cls, u"IsEmpty", kNative | FUNC_Const, [empty, handle_property](UObject* target, uint8* parms) {
            if (parms)
                write_bool(*empty, parms, handle_property->GetObjectPropertyValue(handle_property->ContainerPtrToValuePtr<void>(target)) == nullptr);
        });
        *empty = add_property<FBoolProperty>(is_empty, u"ReturnValue", kReturn);
    }
    return part;
}

// --- Bridge ---------------------------------------------------------------------------------------

Bridge::Bridge(const Game& game, BridgeOptions options) : game_(action_game_of(game)), record_(nullptr) {
    // The record is owned by the HUD part, not by the Bridge. The bridge object has no outer. An
    // empty on_call leaves the callback null, so calls are only counted.
    ActionGame::HudPart& h = *game_->hud;
    auto record = std::make_unique<Record>();
    record->object = new_object(h.bridge_class(options.detail, options.tab), nullptr, unique_action_name(*game_, u"ActionBridge"));
    if (options.on_call) record->on_call = std::make_shared<const std::function<void(std::u16string_view)>>(std::move(options.on_call));
    record_ = record.get();
    h.by_bridge.emplace(record->object, record.get());
    h.bridges.push_back(std::move(record));
}

// Returns a Bridge sharing the existing record. Throws for a null object or one that no bridge of
// this game made.
Bridge Bridge::of(const Game& game, UObject* object) {
    std::shared_ptr<ActionGame> g = action_game_of(game);
    auto it = g->hud->by_bridge.find(object);
    if (!object || it == g->hud->by_bridge.end()) throw std::runtime_error("not a bridge of the simulated game");
    return Bridge(std::move(g), it->second);
}

UObject* Bridge::object() const { return record_->object; }

// Zero for a function that never ran, including one the shape left out.
int Bridge::calls(std::u16string_view name) const {
    auto it = record_->calls.find(std::u16string(name));
    return it == record_->calls.end() ? 0 : it->second;
}

std::vector<std::string> Bridge::errors() const { return record_->errors; }

// --- Hud ------------------------------------------------------------------------------------------

Hud::Hud(const Game& game, const HudOptions& options) : game_(action_game_of(game)), record_(nullptr) {
    ActionGame::HudPart& h = *game_->hud;
    auto record = std::make_unique<Record>();
    record->options = options;
    UObject* latest = game_->palbox->latest_hud;
    // Reuses the box's latest HUD service while it is alive, so a Hud built after the box shares
    // its service. Otherwise it makes a fresh one.
    record->service = latest && !is_destroyed(latest) ? latest : new_object(h.service_class, nullptr, unique_action_name(*game_, u"PalHUDService"));
    // The service's class follows the dispatch shape: the twins derive from it and add no
    // property, so the service's memory fits every one of them.
    set_object_class(record->service, h.service_class_for(options.reversed, options.dispatch));
    // The lift model is made inside the service (its outer).
    record->lift_model = new_object(h.lift_class, record->service, unique_action_name(*game_, u"PalUILiftSlotModel"));
    record_ = record.get();
    // Overwrites any earlier record for a reused service, so the newest Hud's options decide.
    h.by_service[record->service] = record.get();
    h.by_lift[record->lift_model] = record.get();
    // Becomes the current Hud, replacing the previous one for GetHUDService and ShowUI.
    h.current = record.get();
    h.huds.push_back(std::move(record));
}

// Throws for a null service or one with no record. Otherwise it answers the newest record for that
// service.
Hud Hud::of(const Game& game, UObject* service) {
    std::shared_ptr<ActionGame> g = action_game_of(game);
    auto it = g->hud->by_service.find(service);
    if (!service || it == g->hud->by_service.end()) throw std::runtime_error("not a HUD service of the simulated game");
    return Hud(std::move(g), it->second);
}

UObject* Hud::service() const { return record_->service; }
UObject* Hud::lift_model() const { return record_->lift_model; }
// Read by IsLift at its next call.
void Hud::set_lifting(bool lifting) { record_->options.lifting = lifting; }
std::vector<ShownUi> Hud::shown() const { return record_->shown; }
std::vector<std::string> Hud::errors() const { return record_->errors; }

// An empty callback clears the current one.
void Hud::on_show_ui(std::function<void(const ShownUi&)> callback) {
    record_->on_show = callback ? std::make_shared<const std::function<void(const ShownUi&)>>(std::move(callback)) : nullptr;
}

// Activates with the world context of the last monster-detail ShowUI; before any such call that
// context is null. Answers whatever run_activate answers.
bool Hud::close_detail() { return game_->run_activate(record_->detail_owner); }

// --- SlotWidget -----------------------------------------------------------------------------------

SlotWidget::SlotWidget(const Game& game, const Palbox* palbox, int index, SlotWidgetShape shape) {
    // The index must lie in [0, slot_count), for example 0 to 29 for a box of 30 slots.
    if (!palbox) throw std::runtime_error("a slot widget needs a Palbox");
    if (index < 0 || index >= palbox->slot_count()) throw std::runtime_error("slot widget index " + std::to_string(index) + " is out of range");
    std::shared_ptr<ActionGame> g = action_game_of(game);
    ActionGame::HudPart& h = *g->hud;
    auto record = std::make_unique<SlotWidgetRecord>();
    record->palbox = palbox;
    record->index = index;
    record->shape = shape;
    // Only these two shapes need their own target objects. The look-alike handle lives inside its
    // slot (outer), where the fixed name "Handle" cannot clash.
    if (shape == SlotWidgetShape::handle_property)
        record->holder = new_object(h.holder_class, nullptr, unique_action_name(*g, u"PalCharacterSlotHandleHolder"));
    if (shape == SlotWidgetShape::other_handle_class) {
        record->other_slot = new_object(h.other_slot_class, nullptr, unique_action_name(*g, u"PalOtherCharacterSlot"));
        record->other_handle = new_object(h.other_handle_class, record->other_slot, u"Handle");
    }
    widget_ = new_object(h.slot_widget_class(shape), nullptr, unique_action_name(*g, u"WBP_PalCharacterSlot"));
    // target_ is computed once here. Later GetTargetSlot calls recompute it from the box, so the
    // two can differ after the box changes.
    target_ = shape == SlotWidgetShape::self_handle ? widget_ : h.target_of(*record);
    h.by_slot_widget.emplace(widget_, record.get());
    h.slot_widgets.push_back(std::move(record));
}

// Throws when any Hud, bridge or slot widget exists. The rewind copies the class caches and
// `current` as they were at the mark and restores them. Classes defined after the mark are
// therefore defined again on their next use.
Rewind mark_hud_part(ActionGame& game) {
    ActionGame::HudPart& h = *game.hud;
    if (!h.huds.empty() || !h.bridges.empty() || !h.slot_widgets.empty()) throw std::logic_error("the HUD part is marked with records");
    // Service, bridge and slot widget classes are defined on first use.
    return [&h, service_classes = h.service_classes, bridge_classes = h.bridge_classes, slot_widget_classes = h.slot_widget_classes,
            current = h.current] {
        // The lookup maps are cleared together with the vectors that own the records, so after the
        // rewind no map keeps a pointer to a freed record.
        h.by_service.clear();
        h.by_lift.clear();
        h.huds.clear();
        h.current = current;
        h.by_bridge.clear();
        h.bridges.clear();
        h.by_slot_widget.clear();
        h.slot_widgets.clear();
        h.service_classes = service_classes;
        h.bridge_classes = bridge_classes;
        h.slot_widget_classes = slot_widget_classes;
    };
}

}  // namespace lumora::sim
