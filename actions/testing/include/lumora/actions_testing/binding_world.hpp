#pragma once
// Test support: a small hand-built game whose widgets keep action bindings the way the game's
// do. "RegisterActionBinding" (ActionName, bDisplay, InputEvent, Callback; returns a handle
// struct {Id}) appends a binding with a fresh Id; "UnregisterActionBinding" (the handle by
// reference) removes the binding with that Id or counts a miss.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "host_model/model.hpp"

namespace lumora::actions_testing {

using namespace host_model;

// A delegate value as the game read it: the object (weakly) and the function name.
struct BoundDelegate {
    FWeakObjectPtr Object;
    FName FunctionName;
};

struct Binding {
    int32 id = 0;
    FName action;
    bool display = false;
    uint8 event = 0;
    BoundDelegate delegate;
};

class BindingWorld : public ::testing::Test {
protected:
    // A world whose owner class is named `owner_class_name`. `handle_fields` false: the handle
    // struct has no members (size 0), so no copy of it can be made.
    void build(std::u16string_view owner_class_name, bool handle_fields = true) {
        reset_world();
        UObject* package = create_package(u"/Script/BindingTest");
        handle_type = define_struct(package, u"BindingHandle");
        if (handle_fields) id_field = add_property<FIntProperty>(handle_type, u"Id");
        UClass* signatures = define_class(package, u"Signatures");
        UFunction* signature = define_function(signatures, u"OnAction", FUNC_Native, nullptr);

        owner_class = define_class(package, owner_class_name);
        register_function = define_function(owner_class, u"RegisterActionBinding", FUNC_Native,
                                             [this](UObject*, uint8* parms) { on_register(parms); });
        action_name = add_property<FNameProperty>(register_function, u"ActionName", CPF_Parm);
        display = add_property<FBoolProperty>(register_function, u"bDisplay", CPF_Parm);
        event = add_property<FByteProperty>(register_function, u"InputEvent", CPF_Parm);
        callback = add_property<FDelegateProperty>(register_function, u"Callback", CPF_Parm);
        set_signature_function(callback, signature);
        result = add_struct_property(register_function, u"ReturnValue", handle_type, CPF_Parm | CPF_OutParm | CPF_ReturnParm);
        UFunction* unregister = define_function(owner_class, u"UnregisterActionBinding", FUNC_Native,
                                                [this](UObject*, uint8* parms) { on_unregister(parms); });
        unregister_handle = add_struct_property(unregister, u"Handle", handle_type, CPF_Parm | CPF_OutParm | CPF_ReferenceParm);
        define_function(owner_class, u"OnTab", 0, nullptr);

        UClass* bridge_class = define_class(package, u"Bridge");
        define_function(bridge_class, u"LumoraPalboxViewDetailAction", 0, nullptr);
        define_function(bridge_class, u"LumoraSearchTabAction", 0, nullptr);
        bridge = new_object(bridge_class, nullptr, u"Bridge");
        owner = new_object(owner_class, nullptr, u"Owner");
        slot = new_object(define_class(package, u"Slot"), nullptr, u"Slot");
    }

    // The handle Id at `handle` (a value of the handle struct).
    int32 id_at(const uint8* handle) const { return *reinterpret_cast<const int32*>(handle + id_field->GetOffset_Internal()); }

    UScriptStruct* handle_type = nullptr;
    FIntProperty* id_field = nullptr;
    UClass* owner_class = nullptr;
    UFunction* register_function = nullptr;
    FNameProperty* action_name = nullptr;
    FBoolProperty* display = nullptr;
    FByteProperty* event = nullptr;
    FDelegateProperty* callback = nullptr;
    FStructProperty* result = nullptr;
    FStructProperty* unregister_handle = nullptr;
    UObject* owner = nullptr;
    UObject* slot = nullptr;
    UObject* bridge = nullptr;

    std::vector<Binding> bindings;  // the owner's live bindings, in registration order
    int registrations = 0;
    int unregister_misses = 0;
    std::vector<int32> unregistered;
    int32 next_id = 41;
    std::function<void()> during_register;

private:
    void on_register(uint8* parms) {
        ++registrations;
        Binding binding;
        binding.id = next_id++;
        binding.action = *reinterpret_cast<const layout::Name*>(parms + action_name->GetOffset_Internal());
        binding.display = (parms[display->GetOffset_Internal() + display->GetByteOffset()] & display->GetFieldMask()) != 0;
        binding.event = parms[event->GetOffset_Internal()];
        const auto& delegate = *reinterpret_cast<const layout::ScriptDelegate*>(parms + callback->GetOffset_Internal());
        binding.delegate = {delegate.Object, delegate.FunctionName};
        if (id_field) *reinterpret_cast<int32*>(parms + result->GetOffset_Internal() + id_field->GetOffset_Internal()) = binding.id;
        bindings.push_back(binding);
        if (during_register) during_register();
    }
    void on_unregister(uint8* parms) {
        const int32 id = id_field && parms ? id_at(parms + unregister_handle->GetOffset_Internal()) : -1;
        unregistered.push_back(id);
        for (auto it = bindings.begin(); it != bindings.end(); ++it)
            if (it->id == id) {
                bindings.erase(it);
                return;
            }
        ++unregister_misses;
    }
};

}  // namespace lumora::actions_testing
