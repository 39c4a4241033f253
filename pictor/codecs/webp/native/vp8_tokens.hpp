// Reading one block's coefficient tokens: the decoder's innermost loop.
//
// Two forms read the same bits. The checked form tests before every boolean read whether
// bits must be loaded (the reads of BoolState). The fast form, used while eight or more bytes
// of the partition remain, tops the bit buffer up at the start of each position to at least
// kFastBits bits, enough for the reads of the common tokens (end of block, zero, one and the
// sign: at most four reads of at most 7 bits each), which then need no test; the rarer large
// values keep the tested reads. When too few bytes remain for a top-up, the fast form hands
// the rest of the block to the checked form at the point it reached.
#pragma once

#include <array>
#include <bit>
#include <cstdint>
#include <cstring>

#include "pictor/codecs/webp/native/vp8_arithmetic_decoder.hpp"
#include "pictor/codecs/webp/native/vp8_tables.hpp"

namespace pictor::codecs::webp::native::vp8_tokens {

using vp8_arithmetic_decoder::BoolState;
namespace vt = vp8_tables;

// A plane's node probabilities by position instead of band, so that moving to the next
// position is one step of a pointer: per position, its 3 contexts x 11 nodes, then the
// position's place in the block (zig-zag order) and the position itself. A 17th row, whose
// position is 16, marks the end.
inline constexpr std::size_t kRowBytes = 36;
inline constexpr std::size_t kZigzagByte = 33, kPositionByte = 34;
using PositionProbs = std::array<std::uint8_t, 17 * kRowBytes>;

inline void expand_by_position(const vt::CoeffProbs::value_type& band_probs, PositionProbs& out) noexcept {
    out.fill(0);
    for (std::size_t i = 0; i < 16; ++i) {
        std::uint8_t* row = out.data() + i * kRowBytes;
        for (std::size_t c = 0; c < 3; ++c) std::memcpy(row + c * 11, band_probs[vt::kCoeffBands[i]][c].data(), 11);
        row[kZigzagByte] = vt::kZigzag[i];
        row[kPositionByte] = static_cast<std::uint8_t>(i);
    }
    out[16 * kRowBytes + kPositionByte] = 16;
}

// Bits a position's common reads may use: four reads of at most 7 bits each, the last of
// which may start at bit_count 0.
inline constexpr std::int64_t kFastBits = 21;

// While eight or more bytes remain: loads as many whole bytes as fit below the value's bits
// (bit_count is -8..20 here, so 4 to 7 bytes, leaving at most 63 bits) and returns true;
// false, with nothing changed, when fewer remain.
[[gnu::always_inline]] inline bool top_up(BoolState& d) noexcept {
    if (d.end - d.next < 8) return false;
    std::uint64_t w;
    std::memcpy(&w, d.next, 8);
    if constexpr (std::endian::native == std::endian::little) w = __builtin_bswap64(w);
    const std::int64_t n = (55 - d.bit_count) >> 3;
    d.value = (d.value << (8 * n)) | (w >> (64 - 8 * n));
    d.next += n;
    d.bit_count += 8 * n;
    return true;
}

// One boolean read with no test for loading: the caller ensured bit_count >= 0.
[[gnu::always_inline]] inline bool read_loaded(BoolState& d, std::uint8_t p) noexcept {
    return d.split_at((d.range_less_one * p) >> 8);
}

// The value of a token of 2 or more, once its tree walk has passed node 2 (p: the row of node
// probabilities): the tree's remaining nodes, then a category's extra bits. Tested reads.
[[gnu::always_inline]] inline std::int32_t read_large_value(BoolState& d, const std::uint8_t* p) noexcept {
    // A read that only picks between two leaves gives its bit as a number, without a branch.
    if (!d.read_bool(p[3])) {
        if (!d.read_bool(p[4])) return 2;
        return 3 + static_cast<std::int32_t>(d.read_bit(p[5]));
    }
    std::size_t cat;
    if (!d.read_bool(p[6])) {
        cat = d.read_bit(p[7]);
    } else if (!d.read_bool(p[8])) {
        cat = 2 + d.read_bit(p[9]);
    } else {
        cat = 4 + d.read_bit(p[10]);
    }
    // The extra bits, most significant first, without a branch on their values.
    const std::uint8_t* extra_probs = vt::kPcat[cat].data();
    std::uint32_t extra = 0;
    for (std::size_t b = 0; b < vt::kPcatBits[cat]; ++b) extra = 2 * extra + d.read_bit(extra_probs[b]);
    return vt::kCategoryBase[cat] + static_cast<std::int32_t>(extra);
}

// Where a block's reading stands between two positions: at the position whose row is `pos`
// (rows + kRowBytes * position), with the context's nodes at pos + ctx (ctx: 0, 11 or 22),
// and whether the end-of-block node comes first (it does not after a zero).
struct BlockPoint {
    const std::uint8_t* pos;
    std::size_t ctx;
    bool eob_first;
};

// The tokens of one block into `block` (their quantised values, in natural order; its
// values must be zero on entry), from `at`. Returns the position
// after the last token read: the block's first position when it ends at once, 16 when no end
// of block comes. Past it every value is zero, so a result of 1 or less means no value past
// position 0 (with one exception that does not matter to the caller: a hostile run of zero
// tokens to position 16 returns 16 with no such value).
template <bool kChecked>
[[gnu::always_inline]] inline int read_tokens_from(BoolState& d, BlockPoint at, std::int32_t* block) noexcept;

// The checked form from `at`: the fast form's last bytes.
[[gnu::noinline]] int read_tokens_tail(BoolState& d, BlockPoint at, std::int32_t* block) noexcept;

template <bool kChecked>
[[gnu::always_inline]] inline int read_tokens_from(BoolState& d, BlockPoint at, std::int32_t* block) noexcept {
    // Reads of the common tokens: tested in the checked form, plain in the fast one.
    auto read = [&](std::uint8_t p) { return kChecked ? d.read_bool(p) : read_loaded(d, p); };
    // The fast form's top-up before a position's reads; false when the checked form must go on.
    auto enough_bits = [&] { return kChecked || d.bit_count >= kFastBits || top_up(d); };

    const std::uint8_t* pos = at.pos;
    std::size_t ctx = at.ctx;
    bool eob_first = at.eob_first;
    if (!enough_bits()) goto hand_over;
    if (eob_first && !read(pos[ctx])) return pos[kPositionByte];
    for (;;) {
        if (!read(pos[ctx + 1])) {
            // A run of zeros: each next position has context 0 and no end-of-block node.
            ctx = 0;
            do {
                pos += kRowBytes;
                if (pos[kPositionByte] == 16) return 16;
                if (!enough_bits()) {
                    eob_first = false;
                    goto hand_over;
                }
            } while (!read(pos[1]));
        }
        {
            std::int32_t value;
            std::size_t next_ctx;
            if (!read(pos[ctx + 2])) {
                value = kChecked ? d.apply_sign(1) : d.signed_by_loaded_flag(1);
                next_ctx = 11;
            } else {
                value = d.apply_sign(read_large_value(d, pos + ctx));
                next_ctx = 22;
            }
            block[pos[kZigzagByte]] = value;
            pos += kRowBytes;
            if (pos[kPositionByte] == 16) return 16;
            ctx = next_ctx;
        }
        if (!enough_bits()) {
            eob_first = true;
            goto hand_over;
        }
        if (!read(pos[ctx])) return pos[kPositionByte];  // end of block
    }
hand_over:
    if constexpr (!kChecked) {
        // Through memory, so that `d` itself never has its address taken.
        BoolState s = d;
        const int end = read_tokens_tail(s, BlockPoint{pos, ctx, eob_first}, block);
        d = s;
        return end;
    } else {
        return 16;  // not reached: the checked form always has enough bits
    }
}

// A whole block from position `first` (0, or 1 for luma blocks whose DC term comes from the
// Y2 block) with the neighbours' context `ctx` (0..2), in the fast form: inlined into the
// macroblock's loop (which is compiled per instruction set and keeps the state in registers).
[[gnu::always_inline]] inline int read_block_inline(BoolState& d, const std::uint8_t* rows, int first, int ctx,
                                                   std::int32_t* block) noexcept {
    const BlockPoint at{rows + kRowBytes * static_cast<std::size_t>(first), 11 * static_cast<std::size_t>(ctx), true};
    return read_tokens_from<false>(d, at, block);
}

// The same out of line (for tests, and callers outside a cloned loop).
int read_block(BoolState& d, const std::uint8_t* rows, int first, int ctx, std::int32_t* block) noexcept;

// The same in the checked form throughout (for tests: both forms must read alike).
int read_block_checked(BoolState& d, const std::uint8_t* rows, int first, int ctx, std::int32_t* block) noexcept;

}  // namespace pictor::codecs::webp::native::vp8_tokens
