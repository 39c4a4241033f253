// Progressive (SOF2) decoding: every scan the parser recorded is decoded into one
// coefficient store per component (DC and AC first scans, their successive-approximation
// refinements, end-of-band runs, restart segments), and the stores are then turned into
// pixels, with DC-only files smoothed from the neighbouring DC values.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <memory>
#include <span>
#include <vector>

#include "pictor/codecs/error.hpp"
#include "pictor/codecs/jpeg/decode/parser.hpp"
#include "pictor/numeric.hpp"
#include "pictor/types.hpp"
#include "pictor/work_budget_token.hpp"

namespace pictor::codecs::jpeg::decode::progressive {

// One component's coefficients over its padded block grid (whole MCUs): block (row r,
// column q) is entry r * blocks_x + q, 64 coefficients in zig-zag order each.
//
// Memory: the DC term of every block is kept apart in 32 bits; the 63 AC terms of each block
// (slot 0 of its 64 unused) live in memory that is zeroed by the system page by page as it
// is first written, so blocks whose AC terms stay zero cost nothing, and in 16 bits, which
// hold every AC value an 8-bit JPEG can code (at most 2^10 in magnitude, a refinement
// adding one bit below the first scan's). A file whose values leave 16 bits is decoded again
// into a 32-bit store (`wide`), with the same result as if it had been 32 bits throughout.
class CoefficientStore {
public:
    CoefficientStore() = default;
    CoefficientStore(std::uint32_t blocks_x, std::uint32_t blocks_y, bool wide);

    std::uint32_t blocks_x = 0;
    std::uint32_t blocks_y = 0;
    // Per block, bit k set when coefficient k is non-zero: refinement over an end-of-band run
    // then visits only the coefficients that take a correction bit, so a few bytes of runs
    // cannot buy a walk over every position of every block.
    std::vector<std::uint64_t> nonzero;
    // Bit b of word w set when block 64 w + b has (or had) a non-zero AC coefficient, and
    // their count: a refinement run over blocks with none is skipped 64 blocks at a time,
    // and at once when no block has any.
    std::vector<std::uint64_t> ac_blocks;
    std::uint64_t ac_block_count = 0;

    std::size_t blocks() const noexcept { return nonzero.size(); }
    bool wide() const noexcept { return wide_; }
    // A value did not fit the 16-bit store: the decode must be run again with wide stores.
    bool overflowed() const noexcept { return overflowed_; }

    std::int32_t get(std::size_t index, std::uint32_t k) const noexcept {
        if (k == 0) return dc_[index];
        const std::size_t at = 64 * index + k;
        return wide_ ? static_cast<const std::int32_t*>(ac_.get())[at] : static_cast<const std::int16_t*>(ac_.get())[at];
    }
    // The 64 entries of a block's AC store (entry 0 unused), in the store's width.
    const std::int16_t* narrow_block(std::size_t index) const noexcept {
        return static_cast<const std::int16_t*>(ac_.get()) + 64 * index;
    }
    const std::int32_t* wide_block(std::size_t index) const noexcept {
        return static_cast<const std::int32_t*>(ac_.get()) + 64 * index;
    }
    // Stores coefficient k of a block and keeps the non-zero masks in step.
    void set(std::size_t index, std::uint32_t k, std::int32_t v) noexcept {
        const std::uint64_t bit = std::uint64_t{1} << k;
        std::uint64_t& mask = nonzero[index];
        if (v != 0) {
            // The block mask changes only when the block gets its first AC term.
            if (k != 0 && (mask & ~std::uint64_t{1}) == 0) mark_ac(index);
            mask |= bit;
        } else {
            mask &= ~bit;
        }
        if (k == 0) {
            dc_[index] = v;
            return;
        }
        const std::size_t at = 64 * index + k;
        if (wide_) {
            static_cast<std::int32_t*>(ac_.get())[at] = v;
        } else if (v >= -32768 && v <= 32767) {
            static_cast<std::int16_t*>(ac_.get())[at] = static_cast<std::int16_t>(v);
        } else {
            overflowed_ = true;
        }
    }

    // `set` for a non-zero value at an AC position (k 1..63), with the checks that those
    // two facts settle left out.
    void set_new_ac(std::size_t index, std::uint32_t k, std::int32_t v) noexcept {
        std::uint64_t& mask = nonzero[index];
        if ((mask & ~std::uint64_t{1}) == 0) mark_ac(index);
        mask |= std::uint64_t{1} << k;
        const std::size_t at = 64 * index + k;
        if (wide_) {
            static_cast<std::int32_t*>(ac_.get())[at] = v;
        } else if (v >= -32768 && v <= 32767) {
            static_cast<std::int16_t*>(ac_.get())[at] = static_cast<std::int16_t>(v);
        } else {
            overflowed_ = true;
        }
    }

    // Refines AC coefficient k (1..63, non-zero) of a block: it moves one step further from
    // zero, by `plus` or `minus`, unless the `plus` bit is already set. A non-zero value
    // stays non-zero, so the masks stay as they are.
    void refine_nonzero_ac(std::size_t index, std::uint32_t k, std::int32_t plus, std::int32_t minus) noexcept {
        const std::size_t at = 64 * index + k;
        if (wide_) {
            std::int32_t& c = static_cast<std::int32_t*>(ac_.get())[at];
            if ((c & plus) == 0) c = numeric::saturating_add(c, c >= 0 ? plus : minus);
            return;
        }
        std::int16_t& c = static_cast<std::int16_t*>(ac_.get())[at];
        const std::int32_t v = c;
        if ((v & plus) != 0) return;
        const std::int32_t w = numeric::saturating_add(v, v >= 0 ? plus : minus);
        if (w >= -32768 && w <= 32767) {
            c = static_cast<std::int16_t>(w);
        } else {
            overflowed_ = true;
        }
    }

    // The same for a correction bit already read: `bit` 0 leaves the coefficient as it is.
    // Written without a branch on the bit, which is as often 1 as 0.
    void refine_nonzero_ac_bit(std::size_t index, std::uint32_t k, std::uint32_t bit, std::int32_t plus,
                               std::int32_t minus) noexcept {
        const std::size_t at = 64 * index + k;
        if (wide_) {
            std::int32_t& c = static_cast<std::int32_t*>(ac_.get())[at];
            if (bit != 0 && (c & plus) == 0) c = numeric::saturating_add(c, c >= 0 ? plus : minus);
            return;
        }
        std::int16_t& c = static_cast<std::int16_t*>(ac_.get())[at];
        const std::int32_t v = c;
        const std::int32_t step = (bit != 0 && (v & plus) == 0) ? (v >= 0 ? plus : minus) : 0;
        // In 64 bits the sum is exact: the same as the saturating 32-bit sum wherever that fits 16 bits.
        const std::int64_t w = std::int64_t{v} + step;
        if (w >= -32768 && w <= 32767) [[likely]] {
            c = static_cast<std::int16_t>(w);
        } else {
            overflowed_ = true;
        }
    }

    // Gives the coefficient memory back once the pixels are made.
    void release() noexcept;

private:
    void mark_ac(std::size_t index) noexcept {
        std::uint64_t& word = ac_blocks[index >> 6];
        const std::uint64_t bit = std::uint64_t{1} << (index & 63);
        if ((word & bit) == 0) {
            word |= bit;
            ++ac_block_count;
        }
    }
    struct Free {
        void operator()(void* p) const noexcept;
    };

    std::vector<std::int32_t> dc_;
    std::unique_ptr<void, Free> ac_;
    bool wide_ = false;
    bool overflowed_ = false;
};

// Every scan in file order into zeroed stores, one per frame component. Data that runs out
// ends its restart segment, not the decode; a scan whose data holds a foreign marker is
// skipped. Fails only on a missing or empty Huffman table, a DC category above 15, or the
// work budget.
std::expected<std::vector<CoefficientStore>, error::CodecError> decode_progressive_scans(
    const parser::JpegInfo& info, std::span<const std::uint8_t> bytes, const WorkBudgetToken* token);

// The whole decode: scans, then reconstruction into L8, Rgb8 or Cmyk8.
std::expected<types::DecodedImage, error::CodecError> progressive_reconstruct(const parser::JpegInfo& info,
                                                                              std::span<const std::uint8_t> bytes,
                                                                              const WorkBudgetToken* token);

// Whether a file holds DC scans only (no scan has Ss or Se above 0): its blocks are then
// rebuilt from their DC neighbourhoods.
bool dc_only(const parser::JpegInfo& info) noexcept;

// The smoothed block of a DC-only file, in natural order, before dequantisation: `dc` holds
// the 5 x 5 DC neighbourhood row by row (the block itself in the middle, edges already
// replicated), `quant` the component's table in natural order. Ten low-frequency positions
// get estimates; the other 54 stay 0.
std::array<std::int32_t, 64> smoothed_block(std::span<const std::int32_t, 25> dc,
                                            std::span<const std::int32_t, 64> quant) noexcept;

// Dequantises and transforms one block (natural order) into the plane at (x, y) when its DC
// product fits in 32 bits, and answers true; otherwise multiplies the block by the table in
// place with saturation and answers false, leaving the transform to the caller.
bool progressive_dequantize_block(std::span<std::int32_t, 64> work, std::span<const std::int32_t, 64> quant,
                                  std::span<std::int32_t, 64> workspace, std::span<std::uint8_t> plane,
                                  std::size_t stride, std::size_t x, std::size_t y, bool right_columns) noexcept;

}  // namespace pictor::codecs::jpeg::decode::progressive
