// Small helpers for tests that hand-craft DEFLATE data: an LSB-first bit writer with the
// fixed Huffman code, and the zlib wrapper (header and Adler-32 trailer computed here,
// independently of the library).
#pragma once

#include <algorithm>
#include <cstdint>
#include <optional>
#include <vector>

namespace deflate_bits {

class BitWriter {
public:
    // `n` bits of `v`, least significant first (header fields, extra bits).
    BitWriter& bits(std::uint32_t v, unsigned n) {
        for (unsigned i = 0; i < n; ++i) bit((v >> i) & 1u);
        return *this;
    }
    // A Huffman code of `len` bits, most significant bit first.
    BitWriter& code(std::uint32_t c, unsigned len) {
        for (unsigned i = len; i-- > 0;) bit((c >> i) & 1u);
        return *this;
    }
    // A literal/length symbol of the fixed code.
    BitWriter& fixed_lit(unsigned sym) {
        if (sym < 144) return code(0x30 + sym, 8);
        if (sym < 256) return code(0x190 + sym - 144, 9);
        if (sym < 280) return code(sym - 256, 7);
        return code(0xC0 + sym - 280, 8);
    }
    BitWriter& fixed_dist(unsigned sym) { return code(sym, 5); }
    BitWriter& align() {
        while (nbits_ % 8) bit(0);
        return *this;
    }
    BitWriter& byte(std::uint8_t b) { return bits(b, 8); }
    std::vector<std::uint8_t> bytes() const { return out_; }
    std::uint64_t size_bits() const { return nbits_; }

private:
    void bit(unsigned b) {
        if (nbits_ % 8 == 0) out_.push_back(0);
        out_.back() |= static_cast<std::uint8_t>(b << (nbits_ % 8));
        ++nbits_;
    }
    std::vector<std::uint8_t> out_;
    std::uint64_t nbits_ = 0;
};

inline std::uint32_t adler(const std::vector<std::uint8_t>& d) {
    std::uint32_t a = 1, b = 0;
    for (auto x : d) {
        a = (a + x) % 65521;
        b = (b + a) % 65521;
    }
    return b << 16 | a;
}

// Header 78 01, the DEFLATE bytes, then the trailer: the Adler-32 of `expected` or the
// given value.
inline std::vector<std::uint8_t> zlib_wrap(const std::vector<std::uint8_t>& deflate,
                                           const std::vector<std::uint8_t>& expected,
                                           std::optional<std::uint32_t> trailer = std::nullopt) {
    std::vector<std::uint8_t> z(deflate.size() + 2);
    z[0] = 0x78;
    z[1] = 0x01;
    std::copy(deflate.begin(), deflate.end(), z.begin() + 2);
    const std::uint32_t t = trailer ? *trailer : adler(expected);
    for (int s = 24; s >= 0; s -= 8) z.push_back(static_cast<std::uint8_t>(t >> s));
    return z;
}

// One stored block holding `payload`.
inline std::vector<std::uint8_t> stored_stream(const std::vector<std::uint8_t>& payload, bool final_block = true) {
    BitWriter w;
    w.bits(final_block ? 1 : 0, 1).bits(0, 2).align();
    const auto n = static_cast<std::uint32_t>(payload.size());
    w.bits(n, 16).bits(~n & 0xFFFF, 16);
    for (auto b : payload) w.byte(b);
    return w.bytes();
}

}  // namespace deflate_bits
