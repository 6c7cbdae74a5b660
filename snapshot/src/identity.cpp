#include "lumora/snapshot/identity.hpp"

#include <cstdio>

#include "lumora/reflection/param_block.hpp"
#include "lumora/reflection/parameters.hpp"

namespace lumora::snapshot {

using reflection::is_kind;

std::u16string format_guid(host::uint32 a, host::uint32 b, host::uint32 c, host::uint32 d) {
    char digits[33];
    std::snprintf(digits, sizeof digits, "%08x%08x%08x%08x", a, b, c, d);
    return std::u16string(digits, digits + 32);
}

host::FProperty* find_member(const host::UStruct* owner, std::u16string_view name) {
    if (!owner) return nullptr;
    const host::FName wanted(name, host::FNAME_Find);
    if (wanted.IsNone()) return nullptr;
    for (host::FProperty* property : reflection::parameters_of(owner))
        if (property->GetFName() == wanted) return property;
    return nullptr;
}

host::UObject* object_member(const host::UObject* object, const char16_t* name) {
    if (!object) return nullptr;
    const host::FProperty* property = object->GetPropertyByNameInChain(name);
    if (!is_kind<host::FObjectPropertyBase>(property)) return nullptr;
    return static_cast<const host::FObjectPropertyBase*>(property)->GetObjectPropertyValue(
        reflection::place_of(property, static_cast<const void*>(object)));
}

namespace {

// The GUID in member `name` of an instance identifier value, or none.
std::optional<std::u16string> read_guid(const host::UStruct* type, const void* value, std::u16string_view name) {
    const host::FProperty* member = find_member(type, name);
    if (!is_kind<host::FStructProperty>(member)) return std::nullopt;
    const host::UScriptStruct* guid_type = static_cast<const host::FStructProperty*>(member)->GetStruct();
    if (!guid_type) return std::nullopt;
    const void* guid = reflection::place_of(member, value);
    host::uint32 parts[4];
    static constexpr std::u16string_view kParts[4] = {u"A", u"B", u"C", u"D"};
    for (int i = 0; i < 4; ++i) {
        const host::FProperty* part = find_member(guid_type, kParts[i]);
        const host::FNumericProperty* integer = reflection::integer_access_of(part);
        if (!integer) return std::nullopt;
        parts[i] = static_cast<host::uint32>(integer->GetSignedIntPropertyValue(reflection::place_of(part, guid)));
    }
    std::u16string text = format_guid(parts[0], parts[1], parts[2], parts[3]);
    return text;
}

}  // namespace

std::optional<std::u16string> read_instance_identifier(const host::UStruct* type, const void* value) {
    if (!type || !value) return std::nullopt;
    std::optional<std::u16string> player = read_guid(type, value, u"PlayerUId");
    if (!player) return std::nullopt;
    std::optional<std::u16string> instance = read_guid(type, value, u"InstanceId");
    if (!instance || *instance == u"00000000000000000000000000000000") return std::nullopt;
    std::u16string identity;
    identity.reserve(65);
    identity += *player;
    identity += u':';
    identity += *instance;
    return identity;
}

std::optional<std::u16string> read_instance_identity(host::UObject* object) {
    if (!object) return std::nullopt;
    try {
        reflection::ParamBlock block = reflection::prepare_call(object, u"GetIndividualID");
        object->ProcessEvent(block.function(), block.data());
        const host::FProperty* result = block.function()->GetReturnProperty();
        if (!is_kind<host::FStructProperty>(result) || !block.data()) return std::nullopt;
        return read_instance_identifier(static_cast<const host::FStructProperty*>(result)->GetStruct(),
                                        block.place(result));
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

std::optional<std::u16string> read_instance_identity(host::UObject* object, const char16_t* member) {
    if (!object) return std::nullopt;
    const host::FProperty* property = object->GetPropertyByNameInChain(member);
    if (!is_kind<host::FStructProperty>(property)) return std::nullopt;
    return read_instance_identifier(static_cast<const host::FStructProperty*>(property)->GetStruct(),
                                    reflection::place_of(property, static_cast<const void*>(object)));
}

}  // namespace lumora::snapshot
