/*
 * Reads a creature's stable identity through reflection. An instance identifier struct holds two
 * GUID members, PlayerUId and InstanceId. The A to D integer parts of each GUID are written as
 * lowercase hex, and the two GUIDs are joined as "player:instance". The identifier comes either
 * from calling GetIndividualID on an object or from a struct member of the object. Member lookups
 * go through MemberName, which caches the host name key for the current operations generation, so
 * repeated reads skip the name lookup.
 */
#include "lumora/snapshot/identity.hpp"

#include "host/operations.hpp"
#include "lumora/reflection/param_block.hpp"
#include "lumora/reflection/parameters.hpp"

namespace lumora::snapshot {

using reflection::is_kind;

namespace {

// Appends the 32 hex digits of `parts` to `out`: one identity is read per slot and per re-check,
// so the digits are written directly rather than formatted.
void append_guid(const host::uint32 (&parts)[4], std::u16string& out) {
    // Each part gives 8 digits, most significant nibble first: for example, 0x1A2B3C4D becomes
    // "1a2b3c4d".
    static constexpr char16_t kDigits[] = u"0123456789abcdef";
    for (host::uint32 part : parts)
        for (int shift = 28; shift >= 0; shift -= 4) out += kDigits[(part >> shift) & 0xFu];
}

}  // namespace

std::u16string format_guid(host::uint32 a, host::uint32 b, host::uint32 c, host::uint32 d) {
    std::u16string text;
    // 4 parts of 8 digits each gives 32 characters.
    text.reserve(32);
    append_guid({a, b, c, d}, text);
    return text;
}

// A cached key is reused only while the generation it was stored under is still current, and a
// zero key always falls through to a fresh lookup. The acquire load pairs with the release store
// below, so a reader that sees the new generation also sees the key stored before it.
host::FName MemberName::get() const {
    const std::uint64_t generation = host::operations_generation();
    if (generation_.load(std::memory_order_acquire) == generation)
        if (const host::uint64 key = key_.load(std::memory_order_relaxed)) return host::FName::FromKey(key);
    const host::FName name(text_, host::FNAME_Find);
    // The key is stored before the generation is published, so a matching generation never exposes
    // the key of an older generation.
    key_.store(name.GetKey(), std::memory_order_relaxed);
    generation_.store(generation, std::memory_order_release);
    return name;
}

namespace {

host::FProperty* member_named(const host::UStruct* owner, host::FName wanted) {
    // A name that resolved to None cannot match any member, so the scan is skipped.
    if (wanted.IsNone()) return nullptr;
    for (host::FProperty* property : reflection::parameters_of(owner))
        if (property->GetFName() == wanted) return property;
    return nullptr;
}

}  // namespace

host::FProperty* find_member(const host::UStruct* owner, std::u16string_view name) {
    return owner ? member_named(owner, host::FName(name, host::FNAME_Find)) : nullptr;
}

host::FProperty* find_member(const host::UStruct* owner, const MemberName& name) {
    return owner ? member_named(owner, name.get()) : nullptr;
}

host::UObject* object_member(const host::UObject* object, const char16_t* name) {
    if (!object) return nullptr;
    // Only object-reference members are read; a missing member or one of any other kind gives
    // null.
    const host::FProperty* property = object->GetPropertyByNameInChain(name);
    if (!is_kind<host::FObjectPropertyBase>(property)) return nullptr;
    return static_cast<const host::FObjectPropertyBase*>(property)->GetObjectPropertyValue(
        reflection::place_of(property, static_cast<const void*>(object)));
}

namespace {

// The four parts of the GUID in member `name` of an instance identifier value; false when it
// cannot be read.
bool read_guid(const host::UStruct* type, const void* value, const MemberName& name, host::uint32 (&parts)[4]) {
    const host::FProperty* member = find_member(type, name);
    if (!is_kind<host::FStructProperty>(member)) return false;
    const host::UScriptStruct* guid_type = static_cast<const host::FStructProperty*>(member)->GetStruct();
    if (!guid_type) return false;
    const void* guid = reflection::place_of(member, value);
    // The part names are built once and shared by every call, so each part keeps its own name
    // cache.
    static const MemberName kParts[4] = {MemberName(u"A"), MemberName(u"B"), MemberName(u"C"), MemberName(u"D")};
    for (int i = 0; i < 4; ++i) {
        const host::FProperty* part = find_member(guid_type, kParts[i]);
        const host::FNumericProperty* integer = reflection::integer_access_of(part);
        if (!integer) return false;
        // The signed read is cast so that the bit pattern is kept: -1 becomes 0xffffffff.
        parts[i] = static_cast<host::uint32>(integer->GetSignedIntPropertyValue(reflection::place_of(part, guid)));
    }
    return true;
}

}  // namespace

std::optional<std::u16string> read_instance_identifier(const host::UStruct* type, const void* value) {
    if (!type || !value) return std::nullopt;
    static const MemberName kPlayer(u"PlayerUId"), kInstance(u"InstanceId");
    host::uint32 player[4];
    if (!read_guid(type, value, kPlayer, player)) return std::nullopt;
    host::uint32 instance[4];
    if (!read_guid(type, value, kInstance, instance)) return std::nullopt;
    // An all-zero instance GUID counts as no identity, even when the player GUID is set.
    if ((instance[0] | instance[1] | instance[2] | instance[3]) == 0) return std::nullopt;
    std::u16string identity;
    // 32 digits, the colon, then 32 more digits gives 65 characters.
    identity.reserve(65);
    append_guid(player, identity);
    identity += u':';
    append_guid(instance, identity);
    return identity;
}

std::optional<std::u16string> read_instance_identity(host::UObject* object) {
    if (!object) return std::nullopt;
    try {
        // The call's parameter block owns the return value; any exception from preparing or
        // running the call becomes no identity.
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
    // The identifier is read in place from the object's own member, without calling anything.
    const host::FProperty* property = object->GetPropertyByNameInChain(member);
    if (!is_kind<host::FStructProperty>(property)) return std::nullopt;
    return read_instance_identifier(static_cast<const host::FStructProperty*>(property)->GetStruct(),
                                    reflection::place_of(property, static_cast<const void*>(object)));
}

}  // namespace lumora::snapshot
