/*
 * sequence_length checks one UTF-8 sequence at a time. is_valid and decode_lossy step through a
 * buffer by its result, decode_at turns one valid sequence into a code point, and append encodes
 * the other way.
 */
#include "lettrine/utf8.hpp"

namespace lettrine::utf8 {

int sequence_length(std::span<const std::uint8_t> b) noexcept {
    if (b.empty()) return 0;
    const std::uint8_t c = b[0];
    if (c < 0x80) return 1;
    int need;
    // Only the first continuation byte gets a narrowed range (for E0, ED, F0 and F4); later
    // continuation bytes are always 80–BF.
    std::uint8_t lo = 0x80;
    std::uint8_t hi = 0xBF;
    // C0 and C1 can only start overlong forms, so they fall to -1, as do bytes F5 and above and
    // lone continuation bytes.
    if (c >= 0xC2 && c <= 0xDF) {
        need = 1;
    } else if (c >= 0xE0 && c <= 0xEF) {
        need = 2;
        if (c == 0xE0) lo = 0xA0;  // no overlong three-byte forms
        if (c == 0xED) hi = 0x9F;  // no surrogates
    } else if (c >= 0xF0 && c <= 0xF4) {
        need = 3;
        if (c == 0xF0) lo = 0x90;  // no overlong four-byte forms
        if (c == 0xF4) hi = 0x8F;  // nothing above U+10FFFF
    } else {
        return -1;
    }
    for (int i = 1; i <= need; ++i) {
        // On truncation the lead byte and the continuation bytes already accepted form the invalid
        // prefix: E2 82 at the end of input gives -2, which becomes one replacement.
        if (static_cast<std::size_t>(i) >= b.size()) return -i;
        const std::uint8_t t = b[static_cast<std::size_t>(i)];
        const std::uint8_t tlo = i == 1 ? lo : std::uint8_t{0x80};
        const std::uint8_t thi = i == 1 ? hi : std::uint8_t{0xBF};
        // The bad byte is not counted, so it starts the next sequence: E2 41 gives -1, and 41 is
        // then read as 'A'.
        if (t < tlo || t > thi) return -i;
    }
    return need + 1;
}

bool is_valid(std::span<const std::uint8_t> bytes) noexcept {
    std::size_t at = 0;
    while (at < bytes.size()) {
        const int n = sequence_length(bytes.subspan(at));
        if (n <= 0) return false;
        at += static_cast<std::size_t>(n);
    }
    return true;
}

std::string decode_lossy(std::span<const std::uint8_t> bytes) {
    std::string out;
    out.reserve(bytes.size());
    std::size_t at = 0;
    while (at < bytes.size()) {
        const int n = sequence_length(bytes.subspan(at));
        if (n > 0) {
            out.append(reinterpret_cast<const char*>(bytes.data() + at), static_cast<std::size_t>(n));
            at += static_cast<std::size_t>(n);
        } else {
            // This is U+FFFD in UTF-8.
            out += "\xEF\xBF\xBD";
            // -n is at least 1, so the loop always advances.
            at += static_cast<std::size_t>(-n);
        }
    }
    return out;
}

std::optional<Decoded> decode_at(std::string_view s, std::size_t at) noexcept {
    if (at >= s.size()) return std::nullopt;
    const auto* p = reinterpret_cast<const std::uint8_t*>(s.data()) + at;
    const std::span<const std::uint8_t> rest(p, s.size() - at);
    const int n = sequence_length(rest);
    // Invalid input gives nullopt here, not a replacement character.
    if (n <= 0) return std::nullopt;
    char32_t c;
    switch (n) {
    case 1:
        c = p[0];
        break;
    case 2:
        // The masks drop the length marker bits: C3 A9 gives (0x03 << 6) | 0x29 = U+00E9.
        c = char32_t(p[0] & 0x1F) << 6 | (p[1] & 0x3F);
        break;
    case 3:
        c = char32_t(p[0] & 0x0F) << 12 | char32_t(p[1] & 0x3F) << 6 | (p[2] & 0x3F);
        break;
    default:
        c = char32_t(p[0] & 0x07) << 18 | char32_t(p[1] & 0x3F) << 12 | char32_t(p[2] & 0x3F) << 6 | (p[3] & 0x3F);
        break;
    }
    return Decoded{c, n};
}

void append(std::string& out, char32_t c) {
    // Surrogates and values above U+10FFFF are replaced before encoding, so the output is always
    // valid UTF-8.
    if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) c = 0xFFFD;
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

}  // namespace lettrine::utf8
