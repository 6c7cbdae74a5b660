/*
 * Stores a UTF-16 identifier in one of three forms inside the fixed buffer `bytes_`, and `kind_`
 * says which form is in use. Text in the game's form (32 lowercase hex digits, ':', then 32 more)
 * is packed into four 64-bit words. Other text up to `kInlineUnits` units is kept inline, with
 * `kind_` holding its length. Longer text goes to a heap array whose pointer and length sit in
 * `bytes_`. Copying duplicates the heap array, and moving hands it over and leaves the source as
 * an empty inline id; hashing, equality and ordering take shortcuts on the packed words.
 */
#include "lumora/snapshot/stable_id.hpp"

#include <cstring>
#include <functional>
#include <ostream>

namespace lumora::snapshot {

namespace {

constexpr std::size_t kHexDigits = 32;  // per 128-bit value
constexpr char16_t kHex[] = u"0123456789abcdef";

// The value of a lowercase hexadecimal digit, or -1.
int hex_value(char16_t unit) {
    // Only lowercase digits count, so text with an uppercase digit fails the game-form test and is
    // kept as plain text.
    if (unit >= u'0' && unit <= u'9') return unit - u'0';
    if (unit >= u'a' && unit <= u'f') return unit - u'a' + 10;
    return -1;
}

// The 16 digits at `digits` as a number; false when one is not a lowercase hexadecimal digit.
bool parse_word(const char16_t* digits, std::uint64_t& word) {
    word = 0;
    for (int k = 0; k < 16; ++k) {
        const int value = hex_value(digits[k]);
        if (value < 0) return false;
        // The most significant digit comes first, so "00000000000000ff" parses to 255.
        word = word << 4 | static_cast<std::uint64_t>(value);
    }
    return true;
}

// Writes 16 zero-padded lowercase digits, the last digit holding the lowest nibble. This is the
// inverse of parse_word, so game-form text comes back unit for unit.
void format_word(std::uint64_t word, char16_t* digits) {
    for (int k = 15; k >= 0; --k) {
        digits[k] = kHex[word & 0xf];
        word >>= 4;
    }
}

}  // namespace

StableId::StableId(std::u16string_view text) {
    // The size test runs first, so the check for ':' never reads past the end of the view. Text of
    // the right length with a bad digit falls through and is stored as plain text.
    if (text.size() == kGameFormUnits && text[kHexDigits] == u':') {
        std::uint64_t words[4];
        const char16_t* units = text.data();
        if (parse_word(units, words[0]) && parse_word(units + 16, words[1]) &&
            parse_word(units + kHexDigits + 1, words[2]) && parse_word(units + kHexDigits + 17, words[3])) {
            // The words are stored in native byte order, and word(k) reads them back at offset k *
            // 8.
            std::memcpy(bytes_, words, sizeof words);
            kind_ = kGame;
            return;
        }
    }
    // The length doubles as the kind. Empty text therefore gives kind 0, the same state a
    // moved-from or released id is left in.
    if (text.size() <= kInlineUnits) {
        std::memcpy(bytes_, text.data(), text.size() * sizeof(char16_t));
        kind_ = static_cast<std::uint8_t>(text.size());
        return;
    }
    auto* units = new char16_t[text.size()];
    std::memcpy(units, text.data(), text.size() * sizeof(char16_t));
    const std::size_t length = text.size();
    // The pointer comes first and the length right after it, which are the offsets heap_units and
    // heap_length read.
    std::memcpy(bytes_, &units, sizeof units);
    std::memcpy(bytes_ + sizeof units, &length, sizeof length);
    kind_ = kHeap;
}

StableId::StableId(const StableId& other) : kind_(other.kind_) {
    if (other.kind_ != kHeap) {
        std::memcpy(bytes_, other.bytes_, sizeof bytes_);
        return;
    }
    const std::size_t length = other.heap_length();
    auto* units = new char16_t[length];
    std::memcpy(units, other.heap_units(), length * sizeof(char16_t));
    std::memcpy(bytes_, &units, sizeof units);
    std::memcpy(bytes_ + sizeof units, &length, sizeof length);
}

// Setting the source's kind to 0 makes it an empty inline id, so releasing it cannot free the
// array that this id now owns.
StableId::StableId(StableId&& other) noexcept : kind_(other.kind_) {
    std::memcpy(bytes_, other.bytes_, sizeof bytes_);
    other.kind_ = 0;
}

StableId& StableId::operator=(const StableId& other) {
    if (this != &other) {
        // The copy is made before this id gives up its contents, so if the allocation throws, this
        // id is left unchanged.
        StableId copy(other);
        *this = std::move(copy);
    }
    return *this;
}

StableId& StableId::operator=(StableId&& other) noexcept {
    if (this != &other) {
        // Frees any heap array of this id before its bytes are overwritten.
        release();
        std::memcpy(bytes_, other.bytes_, sizeof bytes_);
        kind_ = other.kind_;
        other.kind_ = 0;
    }
    return *this;
}

void StableId::release() noexcept {
    if (kind_ == kHeap) delete[] heap_units();
    kind_ = 0;
}

const char16_t* StableId::heap_units() const noexcept {
    char16_t* units = nullptr;
    std::memcpy(&units, bytes_, sizeof units);
    return units;
}

std::size_t StableId::heap_length() const noexcept {
    std::size_t length = 0;
    std::memcpy(&length, bytes_ + sizeof(char16_t*), sizeof length);
    return length;
}

// Only meaningful for the game form, with k from 0 to 3.
std::uint64_t StableId::word(int k) const noexcept {
    std::uint64_t value = 0;
    std::memcpy(&value, bytes_ + k * sizeof value, sizeof value);
    return value;
}

std::size_t StableId::size() const noexcept {
    if (kind_ == kGame) return kGameFormUnits;
    if (kind_ == kHeap) return heap_length();
    return kind_;
}

// For the game form, the view points into `buffer`. For the other forms it points into this id and
// lasts only while the id is alive and unchanged.
std::u16string_view StableId::text(Buffer& buffer) const noexcept {
    if (kind_ == kGame) {
        format_word(word(0), buffer.data());
        format_word(word(1), buffer.data() + 16);
        buffer[kHexDigits] = u':';
        format_word(word(2), buffer.data() + kHexDigits + 1);
        format_word(word(3), buffer.data() + kHexDigits + 17);
        return std::u16string_view(buffer.data(), kGameFormUnits);
    }
    if (kind_ == kHeap) return std::u16string_view(heap_units(), heap_length());
    return std::u16string_view(reinterpret_cast<const char16_t*>(bytes_), kind_);
}

std::u16string StableId::text() const {
    Buffer buffer;
    return std::u16string(text(buffer));
}

std::size_t StableId::hash() const noexcept {
    if (kind_ == kGame) {
        // The words are uniform in the game (random identifiers), but a test's may differ in one
        // digit only: every word is mixed in.
        std::uint64_t h = 0x9e3779b97f4a7c15ULL;
        for (int k = 0; k < 4; ++k) {
            h ^= word(k);
            h *= 0xff51afd7ed558ccdULL;
            h ^= h >> 32;
        }
        return static_cast<std::size_t>(h);
    }
    Buffer unused;
    return std::hash<std::u16string_view>{}(text(unused));
}

// The constructor always picks the game form when the text allows it, and chooses inline or heap
// by length alone. Equal texts therefore always have equal kinds.
bool operator==(const StableId& a, const StableId& b) noexcept {
    if (a.kind_ != b.kind_) return false;
    if (a.kind_ == StableId::kHeap) {
        StableId::Buffer unused;
        return a.text(unused) == b.text(unused);
    }
    // The inline constructor writes only the bytes the text fills, so only those bytes are
    // compared.
    const std::size_t bytes = a.kind_ == StableId::kGame ? sizeof a.bytes_ : a.kind_ * sizeof(char16_t);
    return std::memcmp(a.bytes_, b.bytes_, bytes) == 0;
}

std::strong_ordering operator<=>(const StableId& a, const StableId& b) noexcept {
    // Digits order as their values do and ':' sits at the same place in both, so two ids in the
    // game's form order as their words.
    if (a.kind_ == StableId::kGame && b.kind_ == StableId::kGame) {
        for (int k = 0; k < 4; ++k)
            if (const std::uint64_t x = a.word(k), y = b.word(k); x != y) return x <=> y;
        return std::strong_ordering::equal;
    }
    StableId::Buffer buffer_a, buffer_b;
    // compare returns an int, and comparing it with 0 turns it into a strong_ordering.
    return a.text(buffer_a).compare(b.text(buffer_b)) <=> 0;
}

std::ostream& operator<<(std::ostream& out, const StableId& id) {
    StableId::Buffer buffer;
    for (char16_t unit : id.text(buffer)) {
        if (unit >= 0x20 && unit < 0x7f) {
            out << static_cast<char>(unit);
        } else {
            static constexpr char kDigits[] = "0123456789abcdef";
            out << "\\u" << kDigits[unit >> 12] << kDigits[(unit >> 8) & 0xf] << kDigits[(unit >> 4) & 0xf]
                << kDigits[unit & 0xf];
        }
    }
    return out;
}

}  // namespace lumora::snapshot
