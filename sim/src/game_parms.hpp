#pragma once
// Parameter memory for the game's own calls of its functions, parameter look-ups by name, and
// object names.
// Internal to the simulated game.

#include <cstddef>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "host_model/model.hpp"

namespace lumora::sim {

// `base`, an underscore and `n`: a name no other object of the game's has.
inline std::u16string numbered(std::u16string_view base, int n) {
    const std::string digits = std::to_string(n);
    std::u16string out(base);
    out += u'_';
    out.append(digits.begin(), digits.end());
    return out;
}

// Parameter memory for one call of `function`: zeroed and constructed on creation, destroyed on
// every exit. data() is null for a function without parameters.
class GameParms {
public:
    explicit GameParms(host::UFunction* function) : function_(function) {
        const auto size = static_cast<std::size_t>(function->GetStructureSize());
        if (size == 0) return;
        storage_.resize(size / sizeof(std::max_align_t) + 1);
        std::memset(storage_.data(), 0, size);
        function->InitializeStruct(data());
    }
    ~GameParms() {
        if (!storage_.empty()) function_->DestroyStruct(data());
    }
    GameParms(const GameParms&) = delete;
    GameParms& operator=(const GameParms&) = delete;

    host::uint8* data() { return storage_.empty() ? nullptr : reinterpret_cast<host::uint8*>(storage_.data()); }

private:
    host::UFunction* function_;
    std::vector<std::max_align_t> storage_;
};

// The function's own parameters in declaration order, on whichever property chain the world uses.
inline std::vector<host::FProperty*> parameters_of(const host::UFunction* function) {
    std::vector<host::FProperty*> out;
    if (host_model::uses_field_chain()) {
        for (host::UField* f = function->GetChildren(); f; f = f->GetNext())
            if (host::FProperty* p = f->AsProperty()) out.push_back(p);
    } else {
        for (host::FField* f = function->GetChildProperties(); f; f = f->GetNextFFieldUnsafe()) out.push_back(static_cast<host::FProperty*>(f));
    }
    return out;
}

// The first parameter of `function`; null when it has none.
inline host::FProperty* first_parameter(const host::UFunction* function) {
    const std::vector<host::FProperty*> all = parameters_of(function);
    return all.empty() ? nullptr : all.front();
}

// The parameter named `name`; null when there is none.
inline host::FProperty* parameter_named(const host::UFunction* function, std::u16string_view name) {
    for (host::FProperty* p : parameters_of(function))
        if (p->GetName() == name) return p;
    return nullptr;
}

// The objects of the object array `array_property` in the memory at `base` (parameters or an
// object), in order.
inline std::vector<host::UObject*> read_objects(const host::FProperty* array_property, const host::uint8* base) {
    const auto* property = static_cast<const host::FArrayProperty*>(array_property);
    const auto* inner = static_cast<const host::FObjectPropertyBase*>(property->GetInner());
    const auto& array = *reinterpret_cast<const host_model::layout::ScriptArray*>(base + property->GetOffset_Internal());
    std::vector<host::UObject*> objects;
    for (host::int32 i = 0; i < array.ArrayNum; ++i)
        objects.push_back(inner->GetObjectPropertyValue(static_cast<const host::uint8*>(array.Data) + i * inner->GetElementSize()));
    return objects;
}

// Makes the object array `array_property` in the memory at `base` hold `objects`.
inline void write_objects(const host::FProperty* array_property, host::uint8* base, const std::vector<host::UObject*>& objects) {
    const auto* property = static_cast<const host::FArrayProperty*>(array_property);
    const auto* inner = static_cast<const host::FObjectPropertyBase*>(property->GetInner());
    auto& array = *reinterpret_cast<host_model::layout::ScriptArray*>(base + property->GetOffset_Internal());
    const auto count = static_cast<host::int32>(objects.size());
    array.ResizeAllocation(count, static_cast<std::size_t>(inner->GetElementSize()), static_cast<host::uint32>(inner->GetMinAlignment()));
    array.ArrayNum = count;
    for (host::int32 i = 0; i < count; ++i)
        inner->SetObjectPropertyValue(static_cast<host::uint8*>(array.Data) + i * inner->GetElementSize(), objects[static_cast<std::size_t>(i)]);
}

// Sets or clears the bool property's bits at `base` + its offset.
inline void write_bool(const host::FProperty* property, host::uint8* base, bool value) {
    const auto* p = static_cast<const host::FBoolProperty*>(property);
    host::uint8& byte = base[p->GetOffset_Internal() + p->GetByteOffset()];
    byte = static_cast<host::uint8>((byte & ~p->GetFieldMask()) | (value ? p->GetFieldMask() : 0));
}

// The game was compiled against the base declaration of a registration function: it writes the
// registration's inputs it knows about into `parms`, each where the function declares it and in
// the kind it declares: ActionName (an FName, or an FString), bDisplay (true), InputEvent (0,
// pressed) and Callback (`handler` on `target`). Anything else stays zero.
inline void fill_registration(const host::UFunction* f, host::uint8* parms, std::u16string_view action, host::UObject* target, std::u16string_view handler) {
    if (!parms) return;
    if (const host::FProperty* name = parameter_named(f, u"ActionName")) {
        if (name->IsA(host::FNameProperty::StaticClass())) {
            *reinterpret_cast<host_model::layout::Name*>(parms + name->GetOffset_Internal()) = host::FName(action);
        } else if (name->IsA(host::FStrProperty::StaticClass())) {
            *reinterpret_cast<host_model::layout::String*>(parms + name->GetOffset_Internal()) = host_model::layout::String(action);
        }
    }
    if (const host::FProperty* display = parameter_named(f, u"bDisplay"); display && display->IsA(host::FBoolProperty::StaticClass()))
        write_bool(display, parms, true);
    if (const host::FProperty* event = parameter_named(f, u"InputEvent")) {
        host::uint8* place = parms + event->GetOffset_Internal();
        if (event->IsA(host::FEnumProperty::StaticClass()))
            static_cast<const host::FEnumProperty*>(event)->GetUnderlyingProperty()->SetIntPropertyValue(place, 0);
        else if (event->IsA(host::FNumericProperty::StaticClass()) && static_cast<const host::FNumericProperty*>(event)->IsInteger())
            static_cast<const host::FNumericProperty*>(event)->SetIntPropertyValue(place, 0);
        else if (event->IsA(host::FNumericProperty::StaticClass())) static_cast<const host::FNumericProperty*>(event)->SetFloatingPointPropertyValue(place, 0.0);
    }
    if (const host::FProperty* callback = parameter_named(f, u"Callback"); callback && callback->IsA(host::FDelegateProperty::StaticClass())) {
        host_model::layout::ScriptDelegate delegate;
        delegate.Object = host::FWeakObjectPtr(target);
        delegate.FunctionName = host::FName(handler);
        std::memcpy(parms + callback->GetOffset_Internal(), &delegate, sizeof delegate);
    }
}

}  // namespace lumora::sim
