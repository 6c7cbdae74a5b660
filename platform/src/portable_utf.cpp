/*
 * Strict UTF-8 and UTF-16 conversion in both directions, with no replacement characters. Each
 * function runs in counting mode when dst_len is 0 and in writing mode otherwise, so callers call
 * once to size the buffer and again to fill it. Any malformed input, or too small a buffer,
 * returns 0 at once, possibly after part of dst has been written.
 */
#include "lumora/platform/platform.hpp"

#include <cstdint>
#include <limits>

namespace lumora::platform::portable {
namespace {

// Well-formed UTF-8 is decided byte by byte from the lead byte's allowed range for the second
// byte (the table of well-formed sequences in the Unicode standard). Narrowing the second byte's
// range is what rejects overlong forms (E0, F0), encoded surrogates (ED) and values past U+10FFFF
// (F4); every later continuation byte is 80..BF.
struct LeadInfo {
    // With length 1 the second-byte bounds are unused; with length 0 the byte is rejected.
    int length;  // total bytes in the sequence; 0 for a byte that cannot start one
    std::uint8_t second_min;
    std::uint8_t second_max;
};

LeadInfo lead_info(std::uint8_t b) {
    if (b < 0x80) return {1, 0, 0};
    // C0 and C1 could only encode values below 0x80 (overlong), and bytes 80..BF are continuation
    // bytes, so none of them starts a sequence.
    if (b < 0xC2) return {0, 0, 0};
    if (b < 0xE0) return {2, 0x80, 0xBF};
    if (b == 0xE0) return {3, 0xA0, 0xBF};
    if (b == 0xED) return {3, 0x80, 0x9F};
    if (b < 0xF0) return {3, 0x80, 0xBF};
    if (b == 0xF0) return {4, 0x90, 0xBF};
    if (b < 0xF4) return {4, 0x80, 0xBF};
    if (b == 0xF4) return {4, 0x80, 0x8F};
    return {0, 0, 0};
}

}  // namespace

int utf8_to_utf16(const char* src, int src_len, char16_t* dst, int dst_len) {
    if (src == nullptr || src_len <= 0 || dst_len < 0 || (dst_len > 0 && dst == nullptr)) {
        return 0;
    }
    const auto* in = reinterpret_cast<const std::uint8_t*>(src);
    const bool writing = dst_len > 0;
    int out = 0;
    int i = 0;
    while (i < src_len) {
        const LeadInfo info = lead_info(in[i]);
        // A sequence cut off by the end of the input is rejected before any byte past src_len is
        // read.
        if (info.length == 0 || src_len - i < info.length) {
            return 0;
        }
        std::uint32_t cp = 0;
        if (info.length == 1) {
            cp = in[i];
        } else {
            if (in[i + 1] < info.second_min || in[i + 1] > info.second_max) {
                return 0;
            }
            // Keeps the lead byte's payload bits: 0x1F for two bytes, 0x0F for three, 0x07 for
            // four.
            cp = in[i] & (0xFFu >> (info.length + 1));
            for (int k = 1; k < info.length; ++k) {
                if ((in[i + k] & 0xC0) != 0x80) {
                    return 0;
                }
                cp = (cp << 6) | (in[i + k] & 0x3Fu);
            }
        }
        i += info.length;
        // For example, F0 9F 98 80 decodes to 0x1F600. Minus 0x10000 that is 0xF600, which gives
        // the high unit D800 + 0x3D = D83D and the low unit DC00 + 0x200 = DE00.
        const int units = cp >= 0x10000 ? 2 : 1;
        if (writing) {
            if (dst_len - out < units) {
                return 0;
            }
            if (units == 2) {
                cp -= 0x10000;
                dst[out] = static_cast<char16_t>(0xD800 + (cp >> 10));
                dst[out + 1] = static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
            } else {
                dst[out] = static_cast<char16_t>(cp);
            }
        }
        // Each sequence of n bytes yields at most n units, so out never exceeds src_len and needs
        // no overflow guard.
        out += units;
    }
    return out;
}

int utf16_to_utf8(const char16_t* src, int src_len, char* dst, int dst_len) {
    if (src == nullptr || src_len <= 0 || dst_len < 0 || (dst_len > 0 && dst == nullptr)) {
        return 0;
    }
    const bool writing = dst_len > 0;
    int out = 0;
    int i = 0;
    while (i < src_len) {
        // A run of ASCII (identities, numbers and most texts are all ASCII) is copied unit for
        // byte, without classifying each unit.
        if (src[i] < 0x80) {
            int end = i + 1;
            while (end < src_len && src[end] < 0x80) ++end;
            const int run = end - i;
            // Output can reach three bytes per input unit, so the running byte count can outgrow
            // int. That is checked before adding.
            if (out > std::numeric_limits<int>::max() - run) {
                return 0;
            }
            if (writing) {
                if (dst_len - out < run) {
                    return 0;
                }
                for (int k = 0; k < run; ++k) dst[out + k] = static_cast<char>(src[i + k]);
            }
            out += run;
            i = end;
            continue;
        }
        std::uint32_t cp = src[i];
        // A low surrogate without a preceding high one is unpaired.
        if (cp >= 0xDC00 && cp <= 0xDFFF) {
            return 0;
        }
        if (cp >= 0xD800 && cp <= 0xDBFF) {
            if (i + 1 >= src_len || src[i + 1] < 0xDC00 || src[i + 1] > 0xDFFF) {
                return 0;
            }
            // For example, D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600, which is
            // encoded as four bytes.
            cp = 0x10000 + ((cp - 0xD800) << 10) + (src[i + 1] - 0xDC00u);
            i += 2;
        } else {
            i += 1;
        }
        const int bytes = cp < 0x80 ? 1 : cp < 0x800 ? 2 : cp < 0x10000 ? 3 : 4;
        if (out > std::numeric_limits<int>::max() - bytes) {
            return 0;
        }
        if (writing) {
            if (dst_len - out < bytes) {
                return 0;
            }
            auto* o = reinterpret_cast<unsigned char*>(dst + out);
            switch (bytes) {
                case 1:
                    o[0] = static_cast<unsigned char>(cp);
                    break;
                case 2:
                    o[0] = static_cast<unsigned char>(0xC0 | (cp >> 6));
                    o[1] = static_cast<unsigned char>(0x80 | (cp & 0x3F));
                    break;
                case 3:
                    o[0] = static_cast<unsigned char>(0xE0 | (cp >> 12));
                    o[1] = static_cast<unsigned char>(0x80 | ((cp >> 6) & 0x3F));
                    o[2] = static_cast<unsigned char>(0x80 | (cp & 0x3F));
                    break;
                default:
                    o[0] = static_cast<unsigned char>(0xF0 | (cp >> 18));
                    o[1] = static_cast<unsigned char>(0x80 | ((cp >> 12) & 0x3F));
                    o[2] = static_cast<unsigned char>(0x80 | ((cp >> 6) & 0x3F));
                    o[3] = static_cast<unsigned char>(0x80 | (cp & 0x3F));
                    break;
            }
        }
        out += bytes;
    }
    return out;
}

}  // namespace lumora::platform::portable
