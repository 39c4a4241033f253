// A small writer of lossless WebP streams and RIFF files for the decoder tests: a bit writer
// (least significant bit first), canonical prefix codes built from chosen lengths or over
// the symbols a stream uses, and an image writer over a list of tokens (literal, cache
// reference, backward reference). It writes only what the tests need and checks nothing.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "tests/pictor/test_support.hpp"

namespace webp_test {

using Bytes = std::vector<std::uint8_t>;

class BitWriter {
public:
    void put(std::uint64_t value, unsigned nbits) {
        for (unsigned i = 0; i < nbits; ++i) {
            if (used_ == 0) bytes_.push_back(0);
            bytes_.back() |= static_cast<std::uint8_t>(((value >> i) & 1) << used_);
            used_ = (used_ + 1) % 8;
        }
    }
    const Bytes& bytes() const { return bytes_; }

private:
    Bytes bytes_;
    unsigned used_ = 0;
};

// Canonical code of a length list (index = symbol).
struct Code {
    std::vector<std::uint16_t> lengths;
    std::vector<std::uint32_t> codes;

    static Code from_lengths(std::vector<std::uint16_t> lengths) {
        Code c;
        c.lengths = std::move(lengths);
        c.codes.assign(c.lengths.size(), 0);
        std::array<std::uint32_t, 17> count{}, next{};
        for (auto l : c.lengths) count[l] += l != 0;
        for (unsigned l = 1; l < 16; ++l) next[l + 1] = (next[l] + count[l]) << 1;
        for (std::size_t s = 0; s < c.lengths.size(); ++s) {
            if (c.lengths[s] != 0) c.codes[s] = next[c.lengths[s]]++;
        }
        return c;
    }
    // A complete code over the given symbols with lengths as even as possible (one symbol:
    // a code that uses no bits).
    static Code balanced(const std::set<std::uint32_t>& symbols, std::size_t alphabet) {
        std::vector<std::uint16_t> lengths(alphabet, 0);
        const std::size_t k = symbols.size();
        if (k == 1) {
            lengths[*symbols.begin()] = 1;
            return from_lengths(lengths);
        }
        unsigned L = 0;
        while ((std::size_t{1} << L) < k) ++L;
        std::size_t shorter = (std::size_t{1} << L) - k;  // these get L - 1
        for (std::uint32_t s : symbols) lengths[s] = static_cast<std::uint16_t>(shorter > 0 ? (--shorter, L - 1) : L);
        return from_lengths(lengths);
    }
    std::size_t used() const {
        return static_cast<std::size_t>(std::count_if(lengths.begin(), lengths.end(), [](auto l) { return l != 0; }));
    }
    // Writes the symbol's code, first bit of the code first; a one-symbol code writes nothing.
    void write(BitWriter& w, std::uint32_t symbol) const {
        if (used() <= 1) return;
        const unsigned l = lengths.at(symbol);
        for (unsigned i = l; i-- > 0;) w.put((codes[symbol] >> i) & 1, 1);
    }
};

inline constexpr std::array<std::uint8_t, 19> kOrder = {17, 18, 0, 1, 2, 3, 4, 5, 16, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};

// One code-length symbol with its extra bits.
struct ClSymbol {
    std::uint32_t symbol;
    std::uint32_t extra = 0;
};

// A normal prefix code: the code-length code's lengths, then the code-length symbols.
inline void write_normal_code(BitWriter& w, const std::array<std::uint16_t, 19>& cl_lengths,
                              const std::vector<ClSymbol>& sequence, int max_symbol = -1) {
    w.put(0, 1);
    std::size_t count = 4;
    for (std::size_t k = 0; k < 19; ++k) {
        if (cl_lengths[kOrder[k]] != 0) count = std::max(count, k + 1);
    }
    w.put(count - 4, 4);
    for (std::size_t k = 0; k < count; ++k) w.put(cl_lengths[kOrder[k]], 3);
    if (max_symbol < 0) {
        w.put(0, 1);
    } else {
        // length_nbits = 2 + 2 * 3 = 8
        w.put(1, 1);
        w.put(3, 3);
        w.put(static_cast<std::uint32_t>(max_symbol - 2), 8);
    }
    const Code cl = Code::from_lengths({cl_lengths.begin(), cl_lengths.end()});
    for (const ClSymbol& s : sequence) {
        cl.write(w, s.symbol);
        if (s.symbol == 16) w.put(s.extra, 2);
        if (s.symbol == 17) w.put(s.extra, 3);
        if (s.symbol == 18) w.put(s.extra, 7);
    }
}

// The code's lengths written as plain code-length literals.
inline void write_code(BitWriter& w, const Code& code) {
    std::set<std::uint32_t> values(code.lengths.begin(), code.lengths.end());
    const Code cl = Code::balanced(values, 19);
    std::array<std::uint16_t, 19> cl_lengths{};
    std::copy(cl.lengths.begin(), cl.lengths.end(), cl_lengths.begin());
    std::vector<ClSymbol> seq;
    for (auto l : code.lengths) seq.push_back({l});
    write_normal_code(w, cl_lengths, seq);
}

inline void write_simple_code(BitWriter& w, std::uint32_t s0, int s1 = -1) {
    w.put(1, 1);
    w.put(s1 >= 0 ? 1 : 0, 1);
    const bool eight = s0 > 1;
    w.put(eight ? 1 : 0, 1);
    w.put(s0, eight ? 8 : 1);
    if (s1 >= 0) w.put(static_cast<std::uint32_t>(s1), 8);
}

// Value v >= 1 as a prefix code and its extra bits.
struct Prefix {
    std::uint32_t code;
    unsigned extra_bits;
    std::uint32_t extra;
};
inline Prefix prefix_of(std::uint32_t v) {
    if (v <= 4) return {v - 1, 0, 0};
    const std::uint32_t d = v - 1;
    unsigned h = 31;
    while (((d >> h) & 1) == 0) --h;
    const std::uint32_t second = (d >> (h - 1)) & 1;
    return {2 * h + second, h - 1, d & ((1u << (h - 1)) - 1)};
}

// A token of an entropy-coded image.
struct Token {
    enum Kind { Literal, Cache, Copy } kind = Literal;
    std::uint32_t argb = 0;          // Literal
    std::uint32_t index = 0;         // Cache
    std::uint32_t length = 0;        // Copy
    std::uint32_t distance_code = 0; // Copy: 1..120 through the map, above 120 plain + 120
};
inline Token lit(std::uint32_t argb) { return {Token::Literal, argb, 0, 0, 0}; }
inline Token cache_ref(std::uint32_t index) { return {Token::Cache, 0, index, 0, 0}; }
inline Token copy(std::uint32_t length, std::uint32_t distance_code) { return {Token::Copy, 0, 0, length, distance_code}; }

// One entropy-coded image with a single group: colour-cache field, (for the main image) no
// meta codes, five codes balanced over the symbols the tokens use, then the tokens.
inline void write_image(BitWriter& w, const std::vector<Token>& tokens, bool is_main, unsigned cache_bits = 0) {
    if (cache_bits == 0) {
        w.put(0, 1);
    } else {
        w.put(1, 1);
        w.put(cache_bits, 4);
    }
    if (is_main) w.put(0, 1);
    std::array<std::set<std::uint32_t>, 5> used;
    for (const Token& t : tokens) {
        if (t.kind == Token::Literal) {
            used[0].insert((t.argb >> 8) & 0xFF);
            used[1].insert((t.argb >> 16) & 0xFF);
            used[2].insert(t.argb & 0xFF);
            used[3].insert(t.argb >> 24);
        } else if (t.kind == Token::Cache) {
            used[0].insert(280 + t.index);
        } else {
            used[0].insert(256 + prefix_of(t.length).code);
            used[4].insert(prefix_of(t.distance_code).code);
        }
    }
    const std::size_t alphabet[5] = {280 + (cache_bits ? (std::size_t{1} << cache_bits) : 0), 256, 256, 256, 40};
    std::array<Code, 5> codes;
    for (std::size_t k = 0; k < 5; ++k) {
        if (used[k].empty()) used[k].insert(0);
        codes[k] = Code::balanced(used[k], alphabet[k]);
        write_code(w, codes[k]);
    }
    for (const Token& t : tokens) {
        if (t.kind == Token::Literal) {
            codes[0].write(w, (t.argb >> 8) & 0xFF);
            codes[1].write(w, (t.argb >> 16) & 0xFF);
            codes[2].write(w, t.argb & 0xFF);
            codes[3].write(w, t.argb >> 24);
        } else if (t.kind == Token::Cache) {
            codes[0].write(w, 280 + t.index);
        } else {
            const Prefix l = prefix_of(t.length);
            codes[0].write(w, 256 + l.code);
            w.put(l.extra, l.extra_bits);
            const Prefix d = prefix_of(t.distance_code);
            codes[4].write(w, d.code);
            w.put(d.extra, d.extra_bits);
        }
    }
}

inline std::vector<Token> literals(const std::vector<std::uint32_t>& argb) {
    std::vector<Token> t;
    for (auto p : argb) t.push_back(lit(p));
    return t;
}

// The VP8L header: signature, size, alpha flag, version 0.
inline void write_header(BitWriter& w, std::uint32_t width, std::uint32_t height, bool alpha) {
    w.put(0x2F, 8);
    w.put(width - 1, 14);
    w.put(height - 1, 14);
    w.put(alpha ? 1 : 0, 1);
    w.put(0, 3);
}

// ---- RIFF files ---------------------------------------------------------------------------

inline Bytes chunk(const std::string& fourcc, const Bytes& payload) {
    Bytes out(fourcc.begin(), fourcc.end());
    pictor_test::append_le32(out, static_cast<std::uint32_t>(payload.size()));
    out.insert(out.end(), payload.begin(), payload.end());
    if (payload.size() % 2 == 1) out.push_back(0);
    return out;
}

inline Bytes riff(const std::vector<Bytes>& chunks) {
    Bytes body;
    for (const Bytes& c : chunks) body.insert(body.end(), c.begin(), c.end());
    Bytes out = {'R', 'I', 'F', 'F'};
    pictor_test::append_le32(out, static_cast<std::uint32_t>(body.size() + 4));
    out.insert(out.end(), {'W', 'E', 'B', 'P'});
    out.insert(out.end(), body.begin(), body.end());
    return out;
}

// The ten-byte VP8X payload.
inline Bytes vp8x(std::uint8_t flags, std::uint32_t width, std::uint32_t height) {
    Bytes p = {flags, 0, 0, 0};
    pictor_test::append_le24(p, width - 1);
    pictor_test::append_le24(p, height - 1);
    return p;
}

// The first ten bytes of a VP8 key frame of this size (the rest is not looked at by the
// container).
inline Bytes vp8_frame(std::uint32_t width_field, std::uint32_t height_field, std::uint32_t tag = 0) {
    Bytes p;
    pictor_test::append_le24(p, tag);
    p.insert(p.end(), {0x9D, 0x01, 0x2A});
    pictor_test::append_le16(p, width_field);
    pictor_test::append_le16(p, height_field);
    p.insert(p.end(), 6, 0);
    return p;
}

// A simple lossless file around a VP8L payload.
inline Bytes lossless_file(const Bytes& vp8l) { return riff({chunk("VP8L", vp8l)}); }

// An opaque w x h lossless file of these literal ARGB pixels.
inline Bytes literal_file(std::uint32_t w, std::uint32_t h, const std::vector<std::uint32_t>& argb, bool alpha) {
    BitWriter bw;
    write_header(bw, w, h, alpha);
    bw.put(0, 1);  // no transform
    write_image(bw, literals(argb), true);
    return lossless_file(bw.bytes());
}

}  // namespace webp_test
