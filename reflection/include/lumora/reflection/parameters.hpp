#pragma once
// Walking a function's (or any struct's) own properties, and the parameter terms the binders,
// searches and typed calls are written in.

#include <cstddef>
#include <iterator>

#include "host/property.hpp"

namespace lumora::reflection {

// True when the host lays properties on the older field chain: an engine that reports a version
// below 4.25.
inline bool engine_uses_field_chain() { return host::Version::uses_field_chain(host::Version::GetMajor(), host::Version::GetMinor()); }

// Forward iterator over the own properties of a struct in declaration order. Before 4.25 it
// follows the struct's children (`UField::GetNext`) and keeps the fields that stand for a
// property (`UField::AsProperty`); from 4.25 on it follows the child properties
// (`FField::GetNextFFieldUnsafe`) and keeps the fields of a property kind. Deprecated properties
// are visited; super structs and interfaces are not.
class PropertyIterator {
public:
    using iterator_category = std::forward_iterator_tag;
    using value_type = host::FProperty*;
    using difference_type = std::ptrdiff_t;
    using pointer = host::FProperty* const*;
    using reference = host::FProperty* const&;

    PropertyIterator() = default;
    PropertyIterator(const host::UStruct* owner, bool field_chain) : field_chain_(field_chain) {
        if (!owner) return;
        if (field_chain_) old_field_ = owner->GetChildren();
        else new_field_ = owner->GetChildProperties();
        settle();
    }

    reference operator*() const { return current_; }
    PropertyIterator& operator++() {
        if (field_chain_) old_field_ = old_field_->GetNext();
        else new_field_ = new_field_->GetNextFFieldUnsafe();
        settle();
        return *this;
    }
    PropertyIterator operator++(int) {
        PropertyIterator before = *this;
        ++*this;
        return before;
    }
    friend bool operator==(const PropertyIterator& a, const PropertyIterator& b) { return a.current_ == b.current_; }

private:
    // Moves to the first field at or after the current position that is a property; the end
    // is a null current property.
    void settle() {
        current_ = nullptr;
        if (field_chain_) {
            for (; old_field_; old_field_ = old_field_->GetNext())
                if ((current_ = old_field_->AsProperty())) return;
        } else {
            for (; new_field_; new_field_ = new_field_->GetNextFFieldUnsafe())
                if (new_field_->IsA(host::FProperty::StaticClass())) {
                    current_ = static_cast<host::FProperty*>(new_field_);
                    return;
                }
        }
    }

    bool field_chain_ = false;
    host::UField* old_field_ = nullptr;
    host::FField* new_field_ = nullptr;
    host::FProperty* current_ = nullptr;
};

// The own properties of `owner` (null: none) on the chain the engine version selects, usable in
// a range-for. The chain is chosen when the range is made.
class PropertyRange {
public:
    explicit PropertyRange(const host::UStruct* owner) : owner_(owner), field_chain_(engine_uses_field_chain()) {}
    PropertyIterator begin() const { return PropertyIterator(owner_, field_chain_); }
    PropertyIterator end() const { return PropertyIterator(); }

private:
    const host::UStruct* owner_;
    bool field_chain_;
};

inline PropertyRange parameters_of(const host::UStruct* owner) { return PropertyRange(owner); }

// The first own property of `owner` (a function's parameters, in declaration order) for which
// `accept` holds; null when none.
template <class Accept>
host::FProperty* first_parameter(const host::UStruct* owner, Accept&& accept) {
    for (host::FProperty* p : parameters_of(owner))
        if (accept(p)) return p;
    return nullptr;
}

// --- parameter terms ------------------------------------------------------------------------

// Parameter flag set, out and return flags clear.
inline bool is_plain_input(const host::FProperty* p) {
    const host::EPropertyFlags f = p->GetPropertyFlags();
    return (f & host::CPF_Parm) && !(f & (host::CPF_OutParm | host::CPF_ReturnParm));
}

// Parameter flag set, return flag clear, and not an out-parameter unless it is also passed by
// reference: a by-value or by-reference input, never a pure output.
inline bool is_named_input(const host::FProperty* p) {
    const host::EPropertyFlags f = p->GetPropertyFlags();
    if (!(f & host::CPF_Parm) || (f & host::CPF_ReturnParm)) return false;
    return !(f & host::CPF_OutParm) || (f & host::CPF_ReferenceParm);
}

// Parameter, out and reference flags set; return and const flags clear.
inline bool is_ref_parameter(const host::FProperty* p) {
    const host::EPropertyFlags f = p->GetPropertyFlags();
    constexpr host::EPropertyFlags required = host::CPF_Parm | host::CPF_OutParm | host::CPF_ReferenceParm;
    return (f & required) == required && !(f & (host::CPF_ReturnParm | host::CPF_ConstParm));
}

// --- kinds ----------------------------------------------------------------------------------

template <class Kind>
bool is_kind(const host::FProperty* p) {
    return p && p->IsA(Kind::StaticClass());
}

// A numeric property that holds an integer.
inline bool is_integer_numeric(const host::FProperty* p) {
    return is_kind<host::FNumericProperty>(p) && static_cast<const host::FNumericProperty*>(p)->IsInteger();
}

// The numeric property an integer value of `p` is read and written through: `p` itself when it
// is an integer numeric property, the underlying property of an enum property when that is an
// integer, otherwise null.
inline const host::FNumericProperty* integer_access_of(const host::FProperty* p) {
    if (is_kind<host::FEnumProperty>(p)) {
        const host::FNumericProperty* underlying = static_cast<const host::FEnumProperty*>(p)->GetUnderlyingProperty();
        return underlying && underlying->IsInteger() ? underlying : nullptr;
    }
    return is_integer_numeric(p) ? static_cast<const host::FNumericProperty*>(p) : nullptr;
}

// The value's address: the base (an object, or the bytes of a parameter block) plus the
// property's offset.
inline void* place_of(const host::FProperty* p, void* base) {
    return static_cast<host::uint8*>(base) + p->GetOffset_Internal();
}
inline const void* place_of(const host::FProperty* p, const void* base) {
    return static_cast<const host::uint8*>(base) + p->GetOffset_Internal();
}

// --- values at a place ----------------------------------------------------------------------

// True when the byte at place + byte offset, masked with the field mask, is not 0.
inline bool read_bool(const host::FBoolProperty* p, const void* place) {
    return (static_cast<const host::uint8*>(place)[p->GetByteOffset()] & p->GetFieldMask()) != 0;
}

// Clears the field's bits of its byte and sets the byte mask when `value` is true.
inline void write_bool(const host::FBoolProperty* p, void* place, bool value) {
    host::uint8& byte = static_cast<host::uint8*>(place)[p->GetByteOffset()];
    byte = static_cast<host::uint8>((byte & ~p->GetFieldMask()) | (value ? p->GetByteMask() : 0));
}

}  // namespace lumora::reflection
