// What every match finder of the zlib encoder shares: the token, the constants that
// fix the encoder's choices, the multiplicative hash, string insertion, the quick
// candidate check and the match length; plus the tick policies that let one
// algorithm serve both the token-free and the work-budget variants.
//
// The module pictor::codecs::compression::zlib_ng (match finders and block writer)
// is split over the files of this directory; pictor/codecs/compression/zlib_ng.hpp
// includes them all.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <ostream>
#include <span>
#include <string>
#include <vector>

#include "pictor/codecs/bytes.hpp"
#include "pictor/codecs/error.hpp"
#include "pictor/work_budget_token.hpp"

namespace pictor::codecs::compression::zlib_ng {

using pictor::codecs::error::CodecError;

// The number of rows the row feeding walks. Rows of length 0 hold no input and make no
// step of any matcher (nothing becomes available, so no row boundary is crossed), so they
// are not walked at all: the stream is the same, and a row count of up to 2^64 - 1 empty
// rows cannot keep the encoder looping.
constexpr std::uint64_t rows_to_feed(std::uint64_t row_length, std::uint64_t row_count) noexcept {
    return row_length == 0 ? 0 : row_count;
}

// A match finder consumes input only while at least this many bytes lie ahead.
inline constexpr std::uint64_t kMinLookahead = 262;
// The farthest back a match may reach.
inline constexpr std::uint64_t kMaxDistance = 32506;
inline constexpr std::uint64_t kMaxMatch = 258;
inline constexpr std::size_t kHashSize = 65536;
inline constexpr std::size_t kChainSize = 32768;
inline constexpr std::uint64_t kChainMask = kChainSize - 1;

enum class TokenKind : std::uint8_t { Literal = 0, Match = 1 };

// One output item: a literal byte, or a back-reference of `length` (4..258) bytes
// starting `distance` (1..32,506) bytes back. Stored compactly (6 bytes) because
// a large image yields tens of millions of tokens.
struct DeflateToken {
    TokenKind kind = TokenKind::Literal;
    std::uint8_t literal = 0;    // meaningful for a literal
    std::uint16_t length = 0;    // meaningful for a match
    std::uint16_t distance = 0;  // meaningful for a match

    static constexpr DeflateToken make_literal(std::uint8_t b) noexcept {
        return DeflateToken{TokenKind::Literal, b, 0, 0};
    }
    static constexpr DeflateToken make_match(std::uint64_t length, std::uint64_t distance) noexcept {
        return DeflateToken{TokenKind::Match, 0, static_cast<std::uint16_t>(length),
                            static_cast<std::uint16_t>(distance)};
    }
    constexpr bool is_literal() const noexcept { return kind == TokenKind::Literal; }
    // Number of input bytes the token stands for.
    constexpr std::uint64_t covered() const noexcept { return is_literal() ? 1 : length; }
    friend constexpr bool operator==(const DeflateToken&, const DeflateToken&) = default;
};

// "L97" for a literal, "M258/1" for a match: readable test output.
std::string to_string(const DeflateToken& t);
std::ostream& operator<<(std::ostream& os, const DeflateToken& t);

// ---- tick policies ----
// The token-free variant: every tick passes and compiles away.
struct NoTick {
    constexpr bool operator()() const noexcept { return true; }
};

// One unit of work on a WorkBudgetToken; the first failure is kept in `error`
// and every routine that sees `false` stops at once.
struct TokenTick {
    const pictor::WorkBudgetToken* token = nullptr;
    std::optional<CodecError> error;
    bool operator()();
};

// ---- byte helpers ----
using bytes::load_le32;
using bytes::load_le64;
inline std::uint16_t load_u16(const std::uint8_t* p) noexcept {
    std::uint16_t v;
    std::memcpy(&v, p, 2);
    return v;
}

// Multiplicative hash of the four bytes at p (0..65,535).
inline std::uint32_t mult_hash(const std::uint8_t* p) noexcept {
    return (load_le32(p) * 0x9E3779B1u) >> 16;
}

// Number of leading equal bytes of a and b, at most m. Reads no byte at or past a + m, b + m.
inline std::uint64_t match_length(const std::uint8_t* a, const std::uint8_t* b, std::uint64_t m) noexcept {
    std::uint64_t i = 0;
    while (i + 8 <= m) {
        const std::uint64_t x = load_le64(a + i) ^ load_le64(b + i);
        if (x != 0) return i + (static_cast<std::uint64_t>(std::countr_zero(x)) >> 3);
        i += 8;
    }
    while (i < m && a[i] == b[i]) ++i;
    return i;
}

// The quick check: can candidate c beat the best length b at position p? Compares a
// 2-, 4- or 8-byte word at the start and the word ending at offset b. Fails when any
// byte involved lies at or past src_len.
inline bool candidate_quick_check(const std::uint8_t* src, std::uint64_t src_len, std::uint64_t c,
                                  std::uint64_t p, std::uint64_t b) noexcept {
    if (p + b + 1 > src_len) return false;
    const std::uint8_t* cp = src + c;
    const std::uint8_t* pp = src + p;
    if (b < 4) {
        const std::uint64_t k = b - 1;
        return load_u16(cp) == load_u16(pp) && load_u16(cp + k) == load_u16(pp + k);
    }
    if (b < 8) {
        const std::uint64_t k = b - 3;
        return load_le32(cp) == load_le32(pp) && load_le32(cp + k) == load_le32(pp + k);
    }
    const std::uint64_t k = b - 7;
    return load_le64(cp) == load_le64(pp) && load_le64(cp + k) == load_le64(pp + k);
}

// The quick check of the medium and lazy finders over the input. Where a check
// reaches past the input the candidate could not beat b anyway (the match length is
// bounded by the lookahead), so failing it there chooses nothing differently.
inline bool medium_candidate_can_improve(std::span<const std::uint8_t> input, std::uint64_t c, std::uint64_t p,
                                         std::uint64_t b) noexcept {
    return candidate_quick_check(input.data(), input.size(), c, p, b);
}

// Zero-filled position tables.
inline std::vector<std::uint64_t> zeroed_table(std::size_t n) { return std::vector<std::uint64_t>(n, 0); }

}  // namespace pictor::codecs::compression::zlib_ng
