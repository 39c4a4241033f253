/*
 * UTF-8 decoding shared by the font's text handling. decode_utf8_at reads one code point at a
 * time. utf8_lossy re-encodes a byte string for error messages, with U+FFFD in place of bad
 * sequences. into_bytes turns a text input into Latin-1 bytes, counting positions in decoded
 * characters.
 */
#include "vellum/font/vlmfont_text.hpp"

#include <cstdio>

#include "vellum/font/vlmfont.hpp"

namespace vellum::font::vlmfont {

namespace {

constexpr char32_t REPLACEMENT = 0xFFFD;

// The input comes from decode_utf8_at, so it is at most U+10FFFF and never a surrogate; U+00E9
// gives 0xC3 0xA9.
void append_utf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (c >> 6)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (c >> 12)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (c >> 18)));
        out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
}

// The character as the interpreter's codec messages show it: \uXXXX, or
// \UXXXXXXXX above the 16-bit range (lower-case hexadecimal).
std::string escaped(char32_t c) {
    // The longest output, "\U" plus eight digits and a NUL, is 11 bytes.
    char buf[16];
    if (c <= 0xFFFF) std::snprintf(buf, sizeof buf, "\\u%04x", static_cast<unsigned>(c));
    else std::snprintf(buf, sizeof buf, "\\U%08x", static_cast<unsigned>(c));
    return buf;
}

}  // namespace

char32_t decode_utf8_at(std::span<const std::uint8_t> text, std::size_t& pos) {
    // pos must be below text.size().
    const std::uint8_t b = text[pos];
    if (b < 0x80) {
        ++pos;
        return b;
    }
    std::size_t len = 0;
    std::uint8_t lo = 0x80, hi = 0xBF;
    char32_t c = 0;
    // 0xC0, 0xC1 and 0xF5 upward cannot start a shortest-form sequence, and a stray continuation
    // byte lands here too; each costs exactly one byte.
    if (b >= 0xC2 && b <= 0xDF) {
        len = 2;
        c = b & 0x1F;
    } else if (b >= 0xE0 && b <= 0xEF) {
        len = 3;
        c = b & 0x0F;
        if (b == 0xE0) lo = 0xA0;
        if (b == 0xED) hi = 0x9F;  // no surrogates
    } else if (b >= 0xF0 && b <= 0xF4) {
        len = 4;
        c = b & 0x07;
        if (b == 0xF0) lo = 0x90;
        if (b == 0xF4) hi = 0x8F;  // nothing above U+10FFFF
    } else {
        ++pos;
        return REPLACEMENT;
    }
    std::size_t n = 1;
    // Stops at the first byte outside the allowed range or at the end of text; E2 82 41 consumes
    // two bytes and returns U+FFFD, leaving 41 for the next call.
    for (; n < len && pos + n < text.size(); ++n) {
        const std::uint8_t t = text[pos + n];
        if (t < (n == 1 ? lo : 0x80) || t > (n == 1 ? hi : 0xBF)) break;
        c = (c << 6) | (t & 0x3F);
    }
    pos += n;
    return n == len ? c : REPLACEMENT;
}

std::string utf8_lossy(std::span<const std::uint8_t> bytes) {
    std::string out;
    out.reserve(bytes.size());
    for (std::size_t pos = 0; pos < bytes.size();) append_utf8(out, decode_utf8_at(bytes, pos));
    return out;
}

VlmResult<std::vector<std::uint8_t>> VlmFontTextInput::into_bytes() && {
    if (auto* b = std::get_if<Bytes>(&value)) return std::move(b->data);
    // The string may hold invalid UTF-8; each bad sequence decodes to U+FFFD, which is above 0xFF,
    // so it fails here as an encode error.
    const std::string& text = std::get<Str>(value).text;
    const std::span<const std::uint8_t> units(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
    std::vector<std::uint8_t> out;
    out.reserve(units.size());
    // For "aé€" the euro sign is reported at position 2, though it starts at byte 3.
    std::size_t position = 0;  // in characters
    for (std::size_t pos = 0; pos < units.size(); ++position) {
        const char32_t c = decode_utf8_at(units, pos);
        if (c > 0xFF) {
            error::UnicodeEncodeErrorInfo info;
            info.encoding = "latin-1";
            info.object = text;
            info.start = position;
            info.end = position + 1;
            info.reason = "ordinal not in range(256)";
            info.message = "'latin-1' codec can't encode character '" + escaped(c) + "' in position " +
                           std::to_string(position) + ": ordinal not in range(256)";
            return std::unexpected(VlmError::unicode_encode_error(std::move(info)));
        }
        out.push_back(static_cast<std::uint8_t>(c));
    }
    return out;
}

}  // namespace vellum::font::vlmfont
