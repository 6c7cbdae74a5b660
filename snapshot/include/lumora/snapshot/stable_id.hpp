#pragma once
// A creature's stable identity as one compact value. The game's identities are the text
// "<PlayerUId hex>:<InstanceId hex>": 32 lowercase hexadecimal digits, ':', 32 more. Such a text
// is kept as its two 128-bit values (32 bytes) and formatted only when its text is asked for; any
// other text (tests and hand-made identities use short ones) is kept as it is, inside the value
// when it is short. Every text has exactly one form, so two ids are equal exactly when their
// texts are, and they order as their texts do, by code unit.

#include <array>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <string>
#include <string_view>

namespace lumora::snapshot {

class StableId {
public:
    // Code units of the game's form.
    static constexpr std::size_t kGameFormUnits = 65;
    // The longest text kept inside the value; a longer one that is not in the game's form is kept
    // in a heap block of its own.
    static constexpr std::size_t kInlineUnits = 16;

    // Room for the text of an id in the game's form.
    using Buffer = std::array<char16_t, kGameFormUnits>;

    // The empty id (the empty text).
    StableId() noexcept = default;
    // The id of `text`, which is taken as it is (any code units). Allocates only for a text longer
    // than kInlineUnits that is not in the game's form.
    StableId(std::u16string_view text);
    StableId(const std::u16string& text) : StableId(std::u16string_view(text)) {}
    StableId(const char16_t* text) : StableId(std::u16string_view(text)) {}
    StableId(const StableId& other);
    StableId(StableId&& other) noexcept;
    StableId& operator=(const StableId& other);
    StableId& operator=(StableId&& other) noexcept;
    ~StableId() { release(); }

    bool empty() const noexcept { return kind_ == 0; }
    // Code units of its text.
    std::size_t size() const noexcept;
    // Whether it is kept in the game's form (as two 128-bit values).
    bool game_form() const noexcept { return kind_ == kGame; }

    // Its text: written into `buffer` for the game's form, otherwise a view of the kept text.
    // Valid while the id is unchanged and, for the game's form, while `buffer` lives.
    std::u16string_view text(Buffer& buffer) const noexcept;
    // Its text as a new string.
    std::u16string text() const;

    // A hash of the id, equal for equal ids.
    std::size_t hash() const noexcept;

    friend bool operator==(const StableId& a, const StableId& b) noexcept;
    // The order of the texts by code unit values, a prefix first (as std::u16string compares).
    friend std::strong_ordering operator<=>(const StableId& a, const StableId& b) noexcept;

private:
    static constexpr std::uint8_t kGame = 0xff;  // bytes_: four 64-bit words, 16 hex digits each
    static constexpr std::uint8_t kHeap = 0xfe;  // bytes_: a char16_t* and a std::size_t length
    // Otherwise kind_ is the length of a text of at most kInlineUnits units kept in bytes_.

    const char16_t* heap_units() const noexcept;
    std::size_t heap_length() const noexcept;
    std::uint64_t word(int k) const noexcept;
    void release() noexcept;

    alignas(char16_t) unsigned char bytes_[32] = {};
    std::uint8_t kind_ = 0;
};

// Hash functor for containers keyed by StableId.
struct StableIdHash {
    std::size_t operator()(const StableId& id) const noexcept { return id.hash(); }
};

// Prints the text, units above 0x7e as \uXXXX (for test messages).
std::ostream& operator<<(std::ostream& out, const StableId& id);

}  // namespace lumora::snapshot
