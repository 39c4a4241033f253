/*
 * Builds the PostScript name of a variable font's named instance. prefix_from picks one name
 * record through choose and keeps only its ASCII letters and digits;
 * named_instance_postscript_name tries name IDs 25, 16 and 1 for that prefix, then appends the
 * instance's own name, its subfamily or its non-default coordinates as written by
 * variation_coordinate_text. Every result passes through limit_variation_postscript_name, which
 * replaces a name of 127 bytes or more with the prefix and a 128-bit digest from murmur3_x86_128.
 */
#include "lettrine/font/instance_name.hpp"

#include <bit>
#include <cstdio>

namespace lettrine::font {

namespace {

// Takes a 32-bit value so callers can pass raw bytes or bytes shifted out of a tag; anything
// outside the three ASCII ranges, including every byte of 0x80 and above, is rejected.
bool ascii_alnum(std::uint32_t c) {
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

std::string alnum_only(std::string_view s) {
    std::string out;
    for (char c : s) {
        // The cast keeps bytes of 0x80 and above from becoming negative; they are dropped like any
        // other non-alphanumeric byte.
        if (ascii_alnum(static_cast<unsigned char>(c))) out += c;
    }
    return out;
}

// The last record with `language` among those `pick` accepts, else the first.
template <class Pick>
const tt::name::NameRecord* choose(std::span<const tt::name::NameRecord> records, std::uint16_t name_id,
                                   std::uint16_t language, Pick pick) {
    const tt::name::NameRecord* first = nullptr;
    const tt::name::NameRecord* chosen = nullptr;
    for (const auto& rec : records) {
        if (rec.name_id != name_id || !pick(rec)) continue;
        if (first == nullptr) first = &rec;
        if (rec.language_id == language) chosen = &rec;
    }
    return chosen != nullptr ? chosen : first;
}

std::string prefix_from(std::span<const tt::name::NameRecord> records, std::uint16_t name_id) {
    std::string out;
    // Platform 3 records with encoding 0 or 1, preferring language 0x409; their bytes are read as
    // big-endian two-byte units.
    const auto* win = choose(records, name_id, 0x409, [](const tt::name::NameRecord& r) {
        return r.platform_id == 3 && (r.encoding_id == 0 || r.encoding_id == 1);
    });
    // An empty or odd byte count is skipped entirely, which falls through to the platform 1
    // records below.
    if (win != nullptr && win->bytes().size() >= 2 && win->bytes().size() % 2 == 0) {
        const auto b = win->bytes();
        for (std::size_t i = 0; i + 1 < b.size(); i += 2) {
            // Only units whose high byte is 0 and whose low byte is an ASCII letter or digit
            // survive, so the bytes 00 41 00 2D 00 42 give "AB".
            if (b[i] == 0 && ascii_alnum(b[i + 1])) out += static_cast<char>(b[i + 1]);
        }
    }
    // Platform 1, encoding 0 records are consulted only when the first pass yields nothing; each
    // of their bytes is one character.
    if (!out.empty()) return out;
    const auto* mac = choose(records, name_id, 0,
                             [](const tt::name::NameRecord& r) { return r.platform_id == 1 && r.encoding_id == 0; });
    if (mac != nullptr) {
        for (std::uint8_t c : mac->bytes()) {
            if (ascii_alnum(c)) out += static_cast<char>(c);
        }
    }
    return out;
}

std::uint32_t fmix32(std::uint32_t h) noexcept {
    h ^= h >> 16;
    h *= 0x85ebca6bU;
    h ^= h >> 13;
    h *= 0xc2b2ae35U;
    h ^= h >> 16;
    return h;
}

std::uint32_t load_le32(const std::uint8_t* p) noexcept {
    return std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 | std::uint32_t{p[3]} << 24;
}

}  // namespace

std::array<std::uint32_t, 4> murmur3_x86_128(std::span<const std::uint8_t> data, std::uint32_t seed) noexcept {
    constexpr std::uint32_t c1 = 0x239b961b, c2 = 0xab0e9789, c3 = 0x38b34ae5, c4 = 0xa1e38b93;
    std::uint32_t h1 = seed, h2 = seed, h3 = seed, h4 = seed;
    // Full 16-byte blocks are read as four little-endian words, one per lane h1..h4; each lane
    // mixes its word and then adds in the next lane.
    const std::size_t blocks = data.size() / 16;
    for (std::size_t i = 0; i < blocks; ++i) {
        const std::uint8_t* p = data.data() + 16 * i;
        std::uint32_t k1 = load_le32(p), k2 = load_le32(p + 4), k3 = load_le32(p + 8), k4 = load_le32(p + 12);
        k1 *= c1, k1 = std::rotl(k1, 15), k1 *= c2, h1 ^= k1;
        h1 = std::rotl(h1, 19), h1 += h2, h1 = h1 * 5 + 0x561ccd1b;
        k2 *= c2, k2 = std::rotl(k2, 16), k2 *= c3, h2 ^= k2;
        h2 = std::rotl(h2, 17), h2 += h3, h2 = h2 * 5 + 0x0bcaa747;
        k3 *= c3, k3 = std::rotl(k3, 17), k3 *= c4, h3 ^= k3;
        h3 = std::rotl(h3, 15), h3 += h4, h3 = h3 * 5 + 0x96cd1c35;
        k4 *= c4, k4 = std::rotl(k4, 18), k4 *= c1, h4 ^= k4;
        h4 = std::rotl(h4, 13), h4 += h1, h4 = h4 * 5 + 0x32ac3b17;
    }
    const std::uint8_t* tail = data.data() + 16 * blocks;
    const std::size_t rest = data.size() & 15;
    std::uint32_t k[4] = {0, 0, 0, 0};
    // Byte i of the 0 to 15 leftover bytes lands in word i/4 at bit 8*(i%4); with rest 5, bytes 0
    // to 3 fill k[0] and byte 4 the low byte of k[1].
    for (std::size_t i = 0; i < rest; ++i) k[i / 4] ^= std::uint32_t{tail[i]} << (8 * (i % 4));
    // Only words that received bytes are mixed: rest 5 mixes k[1] into h2 and k[0] into h1,
    // leaving h3 and h4 untouched here.
    if (rest > 12) k[3] *= c4, k[3] = std::rotl(k[3], 18), k[3] *= c1, h4 ^= k[3];
    if (rest > 8) k[2] *= c3, k[2] = std::rotl(k[2], 17), k[2] *= c4, h3 ^= k[2];
    if (rest > 4) k[1] *= c2, k[1] = std::rotl(k[1], 16), k[1] *= c3, h2 ^= k[1];
    if (rest > 0) k[0] *= c1, k[0] = std::rotl(k[0], 15), k[0] *= c2, h1 ^= k[0];

    // The length is truncated to 32 bits before it is folded into every lane.
    const auto len = static_cast<std::uint32_t>(data.size());
    h1 ^= len, h2 ^= len, h3 ^= len, h4 ^= len;
    h1 += h2, h1 += h3, h1 += h4;
    h2 += h1, h3 += h1, h4 += h1;
    h1 = fmix32(h1), h2 = fmix32(h2), h3 = fmix32(h3), h4 = fmix32(h4);
    h1 += h2, h1 += h3, h1 += h4;
    h2 += h1, h3 += h1, h4 += h1;
    return {h1, h2, h3, h4};
}

std::string limit_variation_postscript_name(std::string_view prefix, std::string_view name) {
    if (name.size() < 127) return std::string(name);
    // The name is copied with a zero byte appended, and that byte is part of the hashed input.
    std::vector<std::uint8_t> bytes(name.begin(), name.end());
    bytes.push_back(0);
    const auto h = murmur3_x86_128(bytes, 123456789);
    std::string out(prefix);
    out += '-';
    // Each word, h1 first, prints as eight uppercase hexadecimal digits; buf has room for the
    // eight digits plus the terminator snprintf writes.
    for (std::uint32_t w : h) {
        char buf[9];
        std::snprintf(buf, sizeof buf, "%08X", w);
        out += buf;
    }
    out += "...";
    return out;
}

std::string variation_coordinate_text(std::int32_t value) {
    // Zero is the only value that yields "0"; otherwise a zero integer part is left out, as in
    // "-.25".
    if (value == 0) return "0";
    std::string out;
    // Negation happens on the unsigned copy, so the most negative value gives magnitude 0x80000000
    // and prints "-32768" without overflow.
    std::uint32_t v = static_cast<std::uint32_t>(value);
    if (value < 0) {
        out += '-';
        v = 0u - v;
    }
    if (const std::uint32_t whole = v >> 16; whole != 0) out += std::to_string(whole);
    std::uint32_t f = v & 0xFFFF;
    // Returning here keeps the trailing-zero trim below from eating integer digits: 700 << 16
    // stays "700".
    if (f == 0) return out;
    out += '.';
    // Up to five digits; each step keeps fewer low bits, so the digits stop
    // once the remaining fraction cannot change the printed value.
    std::string digits;
    // Trace for 87.5 (0x00578000): f = 32768, x = 327685 gives digit 5; the next four steps give
    // zeros, leaving "50000" with r = 500000, which no adjustment below changes, and the trim
    // yields "87.5".
    std::uint64_t x = std::uint64_t{f} * 10 + 5;
    digits += static_cast<char>('0' + (x >> 16));
    x = (x & 0xFFFF) * 10;
    digits += static_cast<char>('0' + (x >> 16));
    x = (x & 0xFFFE) * 10;
    digits += static_cast<char>('0' + (x >> 16));
    std::uint64_t r = 0;
    if ((x & 0xFFFC) != 0) {
        x = (x & 0xFFFC) * 10;
        digits += static_cast<char>('0' + (x >> 16));
        if ((x & 0xFFF8) != 0) {
            x = (x & 0xFFF8) * 10;
            digits += static_cast<char>('0' + (x >> 16));
            r = (x & 0xFFF0) * 10;
        }
    }
    // Only when all five digits were produced may the last one be lowered by one, chosen from the
    // scaled remainder r and whether that digit is 1 or odd.
    if (digits.size() == 5) {
        char& c = digits.back();
        if (r <= 344799 && c == '1') {
            c = '0';
        } else if (r == 172320 && ((c - '0') & 1) != 0) {
            c = static_cast<char>(c - 1);
        } else if (c != '0' && r <= 172319) {
            c = static_cast<char>(c - 1);
        }
    }
    // The trim that follows stops at the '.' at worst, so integer digits are never removed; a '.'
    // left with no digits after it is dropped too.
    out += digits;
    while (!out.empty() && out.back() == '0') out.pop_back();
    if (!out.empty() && out.back() == '.') out.pop_back();
    return out;
}

std::optional<std::string> named_instance_postscript_name(std::span<const tt::name::NameRecord> records,
                                                          const tt::fvar::FvarTable* fvar, std::uint32_t instance) {
    // instance is 1-based, so 0 and anything past the instance count are refused.
    if (fvar == nullptr || instance == 0 || instance > fvar->instances.size()) return std::nullopt;
    std::string prefix;
    // IDs 25, 16 and 1 are tried in that order; the first that gives a non-empty alphanumeric
    // prefix wins, and if none does there is no name.
    for (const std::uint16_t id : {25, 16, 1}) {
        prefix = prefix_from(records, id);
        if (!prefix.empty()) break;
    }
    if (prefix.empty()) return std::nullopt;
    // Capping the prefix at 91 bytes keeps the hashed form at 91 + 1 + 32 + 3 = 127 bytes.
    if (prefix.size() > 91) prefix.resize(91);

    const auto& inst = fvar->instances[instance - 1];
    // An instance's own PostScript name is used as stored, without the prefix or any filtering;
    // only its length is limited.
    if (inst.postscript_name_id) {
        if (auto s = tt::name::name_string_from_records(records, *inst.postscript_name_id)) {
            return limit_variation_postscript_name(prefix, *s);
        }
    }
    if (auto s = tt::name::name_string_from_records(records, inst.subfamily_name_id)) {
        // The subfamily path joins prefix, "-" and the subfamily's letters and digits.
        return limit_variation_postscript_name(prefix, prefix + "-" + alnum_only(*s));
    }
    std::string name = prefix;
    // Taking the smaller count keeps mismatched coordinate and axis arrays from being read past
    // either end.
    const std::size_t n = std::min(inst.coordinates.size(), fvar->axes.size());
    for (std::size_t i = 0; i < n; ++i) {
        const auto& axis = fvar->axes[i];
        // Axes at their default value add nothing, so an instance at every default gets the bare
        // prefix.
        if (inst.coordinates[i] == axis.default_value) continue;
        name += '_';
        name += variation_coordinate_text(inst.coordinates[i]);
        // The tag's four bytes are taken high byte first and only letters and digits are kept, so
        // a tag 'wght' at 700 adds "_700wght".
        for (int shift = 24; shift >= 0; shift -= 8) {
            const std::uint32_t c = (axis.tag >> shift) & 0xFF;
            if (ascii_alnum(c)) name += static_cast<char>(c);
        }
    }
    return limit_variation_postscript_name(prefix, name);
}

}  // namespace lettrine::font
