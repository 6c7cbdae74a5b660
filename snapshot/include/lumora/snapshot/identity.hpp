#pragma once
// Reading a creature's identity from the game, and reading members of objects and struct values
// by name.

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "host/property.hpp"

namespace lumora::snapshot {

// Four 32-bit members as 32 lowercase hex digits, A, B, C, D, each with leading zeros.
std::u16string format_guid(host::uint32 a, host::uint32 b, host::uint32 c, host::uint32 d);

// The identity held by an instance identifier value of struct `type` at `value`: "<PlayerUId>:
// <InstanceId>". None when a GUID member is missing, is not a struct, or one of its members
// "A".."D" is not an integer, or when the InstanceId is all zero (a zero PlayerUId is fine).
std::optional<std::u16string> read_instance_identifier(const host::UStruct* type, const void* value);

// The identity the object's "GetIndividualID" returns (a struct return value). None for a null
// object and for any failure on the way; never throws.
std::optional<std::u16string> read_instance_identity(host::UObject* object);

// The identity in the object's struct member `member`; none when the object is null or the
// member is not a struct property. Never throws.
std::optional<std::u16string> read_instance_identity(host::UObject* object, const char16_t* member);

// A member name the snapshot looks up for every slot, its name key asked of the host once. Why
// it may be kept: a host never takes a name out of its table, so a key it handed out stays that
// name's key while the same host table is installed (host::operations_generation). While the
// host has no such name it is asked again on each use. Thread-safety: as any host call, used
// while no other thread installs a host table.
class MemberName {
public:
    explicit constexpr MemberName(std::u16string_view text) : text_(text) {}
    // The name, or None while the host knows no such name.
    host::FName get() const;

private:
    std::u16string_view text_;
    mutable std::atomic<std::uint64_t> generation_{0};  // the table generation `key_` was asked under
    mutable std::atomic<host::uint64> key_{0};          // 0: not asked, or None
};

// The own property of `owner` (a struct type) named `name`; null when none.
host::FProperty* find_member(const host::UStruct* owner, std::u16string_view name);
host::FProperty* find_member(const host::UStruct* owner, const MemberName& name);

// The value of the object property `name` on `object`; null when the object is null or the
// property is missing or not of object kind.
host::UObject* object_member(const host::UObject* object, const char16_t* name);

}  // namespace lumora::snapshot

namespace lumora::snapshot {

// What a live slot holds: its handle, the creature's individual parameter (either may be null)
// and the creature's identity.
struct SlotIdentity {
    host::UObject* slot = nullptr;
    host::UObject* handle = nullptr;
    host::UObject* parameter = nullptr;
    std::u16string identity;
};

}  // namespace lumora::snapshot
