/*
 * Writes the coefficient tokens of every macroblock into one partition with the boolean encoder.
 * encode_coefficients walks the decisions in raster order and keeps the above and left non-zero
 * flags that form each block's context. It hands each block to write_block_with, which walks the
 * token tree and writes extra bits through write_extra_bits. The encoder and the three cadences
 * are shared by all blocks, so checks fire by positions, blocks and macroblocks counted over the
 * whole frame. write_block runs the same walk with a plain encoder and no checks.
 */
#include <cstdlib>

#include "pictor/codecs/webp/encode/vp8/checkpoint_encoder.hpp"
#include "pictor/codecs/webp/encode/vp8/partitions.hpp"
#include "pictor/codecs/webp/native/vp8_tables.hpp"

namespace pictor::codecs::webp::encode::vp8 {
namespace {

namespace tables = native::vp8_tables;

// Writes the offset of `value` from its category's base, most significant bit first, each bit with
// its own probability from the category's row; category 0 is the one for levels 5 and 6, category
// 5 the one from 67 up.
template <class Enc>
std::expected<void, error::CodecError> write_extra_bits(Enc& enc, std::uint32_t value, std::size_t category) {
    const int count = tables::kPcatBits[category];
    for (int i = 0; i < count; ++i) {
        PICTOR_TRY(enc.encode_bool(((value >> (count - 1 - i)) & 1U) != 0,
                                   tables::kPcat[category][static_cast<std::size_t>(i)]));
    }
    return {};
}

// The plain encoder behind the interface of the checkpoint encoder.
struct PlainEncoder {
    BoolEncoder& enc;
    // Always returns success, which is what lets write_block dereference the result.
    std::expected<void, error::CodecError> encode_bool(bool bit, std::uint8_t prob) {
        enc.encode_bool(bit, prob);
        return {};
    }
};

// One block's tokens; `positions` counts the positions coded (one for a block that ends at
// its first position) and spends a unit every 4000.
template <class Enc, class Check>
std::expected<bool, error::CodecError> write_block_with(Enc& enc, const Levels& levels, int first, int type, int ctx,
                                                        const CoeffProbs& probs, Cadence<Check, 4000>& positions) {
    const auto& t = probs[static_cast<std::size_t>(type)];
    // The last non-zero level from `first` on decides where the end of block goes; -1 means the
    // block is empty.
    int last = -1;
    for (int n = 15; n >= first; --n) {
        if (levels[static_cast<std::size_t>(n)] != 0) {
            last = n;
            break;
        }
    }
    const auto band = [](int n) { return tables::kCoeffBands[static_cast<std::size_t>(n)]; };
    // An empty block costs one decision: "no tokens" at node 0, with the first position's band and
    // the given context.
    if (last < 0) {
        PICTOR_TRY(enc.encode_bool(false, t[band(first)][static_cast<std::size_t>(ctx)][0]));
        PICTOR_TRY(positions.tick());
        return false;
    }
    PICTOR_TRY(enc.encode_bool(true, t[band(first)][static_cast<std::size_t>(ctx)][0]));
    for (int n = first; n <= last; ++n) {
        PICTOR_TRY(positions.tick());
        const auto& p = t[band(n)][static_cast<std::size_t>(ctx)];
        const std::int32_t level = levels[static_cast<std::size_t>(n)];
        const auto v = static_cast<std::uint32_t>(std::abs(level));
        // A zero takes node 1 and sets context 0 for the next position; no end-of-block decision
        // follows a zero, so the loop moves on without one.
        if (v == 0) {
            PICTOR_TRY(enc.encode_bool(false, p[1]));
            ctx = 0;
            continue;
        }
        PICTOR_TRY(enc.encode_bool(true, p[1]));
        if (v == 1) {
            PICTOR_TRY(enc.encode_bool(false, p[2]));
        } else {
            PICTOR_TRY(enc.encode_bool(true, p[2]));
            // Levels 2 to 4 are coded in the tree itself: 2 stops at node 4, and 3 and 4 are told
            // apart at node 5.
            if (v <= 4) {
                PICTOR_TRY(enc.encode_bool(false, p[3]));
                if (v == 2) {
                    PICTOR_TRY(enc.encode_bool(false, p[4]));
                } else {
                    PICTOR_TRY(enc.encode_bool(true, p[4]));
                    PICTOR_TRY(enc.encode_bool(v == 4, p[5]));
                }
            } else if (v <= 10) {
                PICTOR_TRY(enc.encode_bool(true, p[3]));
                PICTOR_TRY(enc.encode_bool(false, p[6]));
                if (v <= 6) {
                    PICTOR_TRY(enc.encode_bool(false, p[7]));
                    PICTOR_TRY(write_extra_bits(enc, v - 5, 0));
                } else {
                    PICTOR_TRY(enc.encode_bool(true, p[7]));
                    PICTOR_TRY(write_extra_bits(enc, v - 7, 1));
                }
            } else {
                PICTOR_TRY(enc.encode_bool(true, p[3]));
                PICTOR_TRY(enc.encode_bool(true, p[6]));
                if (v <= 34) {
                    PICTOR_TRY(enc.encode_bool(false, p[8]));
                    if (v <= 18) {
                        PICTOR_TRY(enc.encode_bool(false, p[9]));
                        PICTOR_TRY(write_extra_bits(enc, v - 11, 2));
                    } else {
                        PICTOR_TRY(enc.encode_bool(true, p[9]));
                        PICTOR_TRY(write_extra_bits(enc, v - 19, 3));
                    }
                } else {
                    PICTOR_TRY(enc.encode_bool(true, p[8]));
                    if (v <= 66) {
                        PICTOR_TRY(enc.encode_bool(false, p[10]));
                        PICTOR_TRY(write_extra_bits(enc, v - 35, 4));
                    } else {
                        PICTOR_TRY(enc.encode_bool(true, p[10]));
                        PICTOR_TRY(write_extra_bits(enc, v - 67, 5));
                    }
                }
            }
        }
        // The sign is a plain bit at even probability.
        PICTOR_TRY(enc.encode_bool(level < 0, 128));
        // The next position's context follows this level: 1 after a one, 2 after anything larger.
        ctx = v == 1 ? 1 : 2;
        // After a non-zero level, unless it sat at position 15, one decision says whether more
        // tokens follow; it is priced with the next position's band and the new context.
        if (n < 15) PICTOR_TRY(enc.encode_bool(n != last, t[band(n + 1)][static_cast<std::size_t>(ctx)][0]));
    }
    return true;
}

}  // namespace

bool write_block(BoolEncoder& enc, const Levels& levels, int first, int type, int ctx, const CoeffProbs& probs) {
    PlainEncoder plain{enc};
    // Neither the plain encoder nor an unchecked cadence yields an error, so the result is
    // dereferenced directly.
    Cadence<Unchecked, 4000> positions{};
    return *write_block_with(plain, levels, first, type, ctx, probs, positions);
}

template <class Check>
std::expected<std::vector<std::uint8_t>, error::CodecError> encode_coefficients(
    std::span<const MacroblockDecision> decisions, std::uint32_t mb_w, const CoeffProbs& probs, Check check) {
    // Per macroblock column: 4 luma, 4 chroma (U0 U1 V0 V1) and the Y2 flag.
    std::vector<std::array<std::uint8_t, 9>> above(mb_w, std::array<std::uint8_t, 9>{});
    // Left flags for the current macroblock row, in the same nine slots; they are cleared at
    // column 0, so the decisions must come in raster order.
    std::array<std::uint8_t, 9> left{};
    CheckpointEncoder<Check, 21> enc{check};
    Cadence<Check, 4000> positions{check};
    Cadence<Check, 64> blocks{check};
    Cadence<Check, 256> macroblocks{check};
    for (const MacroblockDecision& d : decisions) {
        if (d.mb_x == 0) left.fill(0);
        auto& top = above[d.mb_x];
        // A block's context is the sum of its above and left flags (0 to 2); both flags are then
        // set to whether the block had a non-zero level.
        const auto block = [&](const Levels& levels, int first, int type, std::uint8_t& a,
                               std::uint8_t& l) -> std::expected<void, error::CodecError> {
            PICTOR_TRY_ASSIGN(const bool nz, write_block_with(enc, levels, first, type, a + l, probs, positions));
            a = l = nz ? 1 : 0;
            return blocks.tick();
        };
        // Intra 4x4 macroblocks code 16 luma blocks of type 3 from position 0 and leave flag slot
        // 8 as it is; the others code the Y2 block (type 1, slot 8) and then 16 luma blocks of
        // type 0 from position 1.
        if (d.intra4) {
            // Luma block k sits at column k % 4 and row k / 4 of the macroblock; e.g. k = 6 uses
            // top[2] and left[1].
            for (std::size_t k = 0; k < 16; ++k) PICTOR_TRY(block(d.ac_levels[k], 0, 3, top[k % 4], left[k / 4]));
        } else {
            PICTOR_TRY(block(d.y2_levels, 0, 1, top[8], left[8]));
            for (std::size_t k = 0; k < 16; ++k) PICTOR_TRY(block(d.ac_levels[k], 1, 0, top[k % 4], left[k / 4]));
        }
        // Chroma blocks are type 2, U then V, each a 2x2 grid; e.g. the V block b = 3 uses top[4 +
        // 2 + 1] = top[7] and left[7].
        for (std::size_t p = 0; p < 2; ++p) {
            for (std::size_t b = 0; b < 4; ++b) {
                PICTOR_TRY(block(d.uv_levels[4 * p + b], 0, 2, top[4 + 2 * p + b % 2], left[4 + 2 * p + b / 2]));
            }
        }
        PICTOR_TRY(macroblocks.tick());
    }
    // Flushes the encoder and returns the partition's bytes.
    return enc.finish();
}

// The two instantiations: without checks and with them.
template std::expected<std::vector<std::uint8_t>, error::CodecError> encode_coefficients<Unchecked>(
    std::span<const MacroblockDecision>, std::uint32_t, const CoeffProbs&, Unchecked);
template std::expected<std::vector<std::uint8_t>, error::CodecError> encode_coefficients<Checked>(
    std::span<const MacroblockDecision>, std::uint32_t, const CoeffProbs&, Checked);

}  // namespace pictor::codecs::webp::encode::vp8
