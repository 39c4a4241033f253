// The encrypted part of a PFB file: the eexec cipher over its binary
// segments, and the Subrs array and CharStrings dictionary inside the
// deciphered private part, each charstring deciphered with the charstring
// key.
#include "lettrine/font/type1_dict.hpp"

#include "lettrine/fixed.hpp"
#include "lettrine/utf8.hpp"

#include <algorithm>
#include <limits>
#include <string_view>

namespace lettrine::font {

using error::FontResult;

namespace {

constexpr std::uint16_t kCipherMultiplier = 52845;
constexpr std::uint16_t kCipherIncrement = 22719;

bool is_space(std::uint8_t c) noexcept { return c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' '; }

bool is_digit(std::uint8_t c) noexcept { return c >= '0' && c <= '9'; }

std::size_t find(std::span<const std::uint8_t> bytes, std::string_view what, std::size_t from) {
    const std::string_view s(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    return s.find(what, from);
}

// Whether the CharStrings dictionary ends at `at`: a line end followed by
// "end".
bool at_dictionary_end(std::span<const std::uint8_t> bytes, std::size_t at) {
    return bytes.size() - at >= 4 && (bytes[at] == '\n' || bytes[at] == '\r') && bytes[at + 1] == 'e' &&
           bytes[at + 2] == 'n' && bytes[at + 3] == 'd';
}

// The decimal digits at `at` as a number, `at` moved past them; absent
// without a digit or above `limit`.
std::optional<std::uint64_t> decimal(std::span<const std::uint8_t> bytes, std::size_t& at, std::uint64_t limit) {
    const std::size_t start = at;
    std::uint64_t value = 0;
    for (; at < bytes.size() && is_digit(bytes[at]); ++at) {
        value = value * 10 + (bytes[at] - '0');
        if (value > limit) return std::nullopt;
    }
    if (at == start) return std::nullopt;
    return value;
}

void skip_space(std::span<const std::uint8_t> bytes, std::size_t& at) {
    while (at < bytes.size() && is_space(bytes[at])) ++at;
}

// The token at `at` (up to white space), `at` moved past it.
std::string_view token(std::span<const std::uint8_t> bytes, std::size_t& at) {
    const std::size_t start = at;
    while (at < bytes.size() && !is_space(bytes[at])) ++at;
    return {reinterpret_cast<const char*>(bytes.data()) + start, at - start};
}

// A charstring or subroutine as stored: deciphered and its lenIV leading
// bytes dropped (all of them when it is shorter); kept as it is when
// lenIV is negative.
std::vector<std::uint8_t> decipher_charstring(std::span<const std::uint8_t> data, std::int32_t len_iv) {
    if (len_iv < 0) return {data.begin(), data.end()};
    std::vector<std::uint8_t> plain = type1_decrypt(data, kCharstringKey);
    const std::size_t drop = std::min<std::size_t>(plain.size(), static_cast<std::uint32_t>(len_iv));
    plain.erase(plain.begin(), plain.begin() + static_cast<std::ptrdiff_t>(drop));
    return plain;
}

}  // namespace

std::vector<std::uint8_t> type1_decrypt(std::span<const std::uint8_t> cipher, std::uint16_t key) {
    std::vector<std::uint8_t> plain;
    plain.reserve(cipher.size());
    std::uint16_t r = key;
    for (std::uint8_t c : cipher) {
        plain.push_back(static_cast<std::uint8_t>(c ^ (r >> 8)));
        // In 32 unsigned bits: the product leaves int's range.
        r = static_cast<std::uint16_t>((std::uint32_t{c} + r) * kCipherMultiplier + kCipherIncrement);
    }
    return plain;
}

std::optional<std::vector<std::uint8_t>> type1_eexec_private_bytes(std::span<const std::uint8_t> file) {
    // The cipher runs on across consecutive binary segments: a writer may
    // split the encrypted part wherever it likes.
    std::vector<std::uint8_t> cipher;
    bool in_binary = false;
    std::size_t at = 0;
    while (file.size() - at >= 6) {
        if (file[at] != 0x80) break;
        const std::uint8_t type = file[at + 1];
        const std::uint64_t length = std::uint64_t{file[at + 2]} | std::uint64_t{file[at + 3]} << 8 |
                                     std::uint64_t{file[at + 4]} << 16 | std::uint64_t{file[at + 5]} << 24;
        if (length > file.size() - at - 6) {
            if (!in_binary) return std::nullopt;
            break;
        }
        const auto body = file.subspan(at + 6, static_cast<std::size_t>(length));
        if (type == 2) {
            cipher.insert(cipher.end(), body.begin(), body.end());
            in_binary = true;
        } else if (in_binary) {
            break;
        }
        at += 6 + static_cast<std::size_t>(length);
    }
    if (!in_binary || cipher.size() < 4) return std::nullopt;
    auto plain = type1_decrypt(cipher, kEexecKey);
    plain.erase(plain.begin(), plain.begin() + 4);
    return plain;
}

FontResult<std::vector<Type1GlyphProgram>> parse_type1_charstrings(std::span<const std::uint8_t> bytes,
                                                                 std::int32_t len_iv) {
    const std::size_t key = find(bytes, "/CharStrings", 0);
    if (key == std::string_view::npos) return error::invalid_truetype_font("Type 1 CharStrings dictionary is missing");
    const std::size_t begin = find(bytes, "begin", key);
    std::vector<Type1GlyphProgram> programs;
    if (begin == std::string_view::npos) return programs;
    // The dictionary ends at a line end followed by "end" where the next
    // entry would start; charstring bytes are stepped over, so binary data
    // that happens to hold those bytes does not end it.
    std::size_t at = begin + 5;
    while (at < bytes.size()) {
        if (at_dictionary_end(bytes, at)) break;
        if (bytes[at] != '/') {
            ++at;
            continue;
        }
        const std::size_t name_start = ++at;
        while (at < bytes.size() && !is_space(bytes[at])) ++at;
        std::string name = utf8::decode_lossy(bytes.subspan(name_start, at - name_start));
        while (at < bytes.size() && is_space(bytes[at])) ++at;
        std::uint64_t length = 0;
        const std::size_t digits_start = at;
        for (; at < bytes.size() && is_digit(bytes[at]); ++at) {
            auto next = fixed::checked_size_mul(length, 10);
            if (next) next = fixed::checked_size_add(*next, bytes[at] - '0');
            if (!next) return error::invalid_truetype_font("Type 1 CharStrings length is invalid");
            length = *next;
        }
        if (at == digits_start) return error::invalid_truetype_font("Type 1 CharStrings length is invalid");
        while (at < bytes.size() && is_space(bytes[at])) ++at;
        // The token that announces the data (RD, -| ...) and the one byte after it.
        while (at < bytes.size() && !is_space(bytes[at])) ++at;
        if (at < bytes.size()) ++at;
        if (length > bytes.size() - at) return error::invalid_truetype_font("Type 1 CharString data is truncated");
        if (programs.size() == kMaxType1Glyphs) {
            return error::invalid_truetype_font("Type 1 CharStrings dictionary has more than 65535 glyphs");
        }
        const auto data = bytes.subspan(at, static_cast<std::size_t>(length));
        at += static_cast<std::size_t>(length);
        programs.push_back({std::move(name), decipher_charstring(data, len_iv)});
    }
    return programs;
}

std::vector<Type1Subr> parse_type1_subrs(std::span<const std::uint8_t> bytes, std::int32_t len_iv) {
    std::vector<Type1Subr> subrs;
    // The Private dictionary, and so the Subrs array, comes before the
    // CharStrings: searching no further keeps a match inside charstring
    // bytes out.
    const std::size_t end = std::min(find(bytes, "/CharStrings", 0), bytes.size());
    const std::size_t key = find(bytes.first(end), "/Subrs", 0);
    if (key == std::string_view::npos) return subrs;
    std::size_t at = key + 6;
    skip_space(bytes, at);
    const auto count = decimal(bytes, at, std::numeric_limits<std::uint32_t>::max());
    if (!count) return subrs;
    skip_space(bytes, at);
    token(bytes, at);  // array
    constexpr std::uint64_t kMaxLength = std::numeric_limits<std::uint32_t>::max();
    for (;;) {
        skip_space(bytes, at);
        const std::string_view word = token(bytes, at);
        // What stores the entry before: NP, |, or noaccess put.
        if (word == "NP" || word == "|" || word == "noaccess" || word == "put") continue;
        if (word != "dup") break;
        skip_space(bytes, at);
        const auto index = decimal(bytes, at, kMaxLength);
        skip_space(bytes, at);
        const auto length = decimal(bytes, at, kMaxLength);
        if (!index || !length) break;
        skip_space(bytes, at);
        // The token that announces the data (RD, -| ...) and the one byte after it.
        token(bytes, at);
        if (at < bytes.size()) ++at;
        if (*length > bytes.size() - at) break;
        const auto data = bytes.subspan(at, static_cast<std::size_t>(*length));
        at += static_cast<std::size_t>(*length);
        if (*index < *count) subrs.push_back({static_cast<std::uint32_t>(*index), decipher_charstring(data, len_iv)});
    }
    // By index; of two entries with one index the later one stays.
    std::stable_sort(subrs.begin(), subrs.end(),
                     [](const Type1Subr& a, const Type1Subr& b) { return a.index < b.index; });
    std::vector<Type1Subr> kept;
    kept.reserve(subrs.size());
    for (std::size_t i = 0; i < subrs.size(); ++i) {
        if (i + 1 < subrs.size() && subrs[i + 1].index == subrs[i].index) continue;
        kept.push_back(std::move(subrs[i]));
    }
    return kept;
}

const Type1Subr* find_type1_subr(std::span<const Type1Subr> subrs, std::int32_t index) noexcept {
    if (index < 0) return nullptr;
    const auto it = std::lower_bound(subrs.begin(), subrs.end(), static_cast<std::uint32_t>(index),
                                     [](const Type1Subr& s, std::uint32_t i) { return s.index < i; });
    return it != subrs.end() && it->index == static_cast<std::uint32_t>(index) ? &*it : nullptr;
}

}  // namespace lettrine::font
