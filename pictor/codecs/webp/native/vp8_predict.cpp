#include "pictor/codecs/webp/native/vp8_predict.hpp"

#include <algorithm>
#include <bit>
#include <cstring>

#include "pictor/codecs/webp/native/vp8_lanes.hpp"
#include "pictor/codecs/webp/native/vp8_subblock.hpp"
#include "pictor/codecs/webp/native/vp8_tables.hpp"
#include "pictor/cpu_clones.hpp"
#include "pictor/numeric.hpp"

namespace pictor::codecs::webp::native::vp8_predict {

namespace vt = vp8_tables;

namespace {

using numeric::clamp_byte;
using subblock_detail::avg2;
using subblock_detail::avg3;
using subblock_detail::fill_samples;

}  // namespace

namespace {

template <int Size>
void predict_block_of(std::uint8_t* area, int stride, std::uint8_t mode, bool have_above, bool have_left) noexcept {
    const std::uint8_t* above = area + 1;
    std::uint8_t* block = area + stride + 1;
    const int corner = area[0];
    switch (mode) {
        case vt::DC_PRED: {
            int sum = 0;
            constexpr int shift = Size == 16 ? 3 : 2;
            int value = 128;
            if (have_above && have_left) {
                for (int i = 0; i < Size; ++i) sum += above[i] + block[i * stride - 1];
                value = (sum + Size) >> (shift + 2);
            } else if (have_above || have_left) {
                for (int i = 0; i < Size; ++i) sum += have_above ? above[i] : block[i * stride - 1];
                value = (sum + Size / 2) >> (shift + 1);
            }
            for (int y = 0; y < Size; ++y) fill_samples<Size>(block + y * stride, static_cast<std::uint8_t>(value));
            break;
        }
        case vt::V_PRED:
            for (int y = 0; y < Size; ++y) std::memcpy(block + y * stride, above, Size);
            break;
        case vt::H_PRED:
            for (int y = 0; y < Size; ++y) fill_samples<Size>(block + y * stride, block[y * stride - 1]);
            break;
        default:  // TM_PRED
            for (int y = 0; y < Size; ++y) {
                const int left = block[y * stride - 1] - corner;
                for (int x = 0; x < Size; ++x) block[y * stride + x] = clamp_byte(left + above[x]);
            }
            break;
    }
}

}  // namespace

void predict_block(std::uint8_t* area, int stride, int size, std::uint8_t mode, bool have_above,
                   bool have_left) noexcept {
    if (size == 16) {
        predict_block_of<16>(area, stride, mode, have_above, have_left);
    } else {
        predict_block_of<8>(area, stride, mode, have_above, have_left);
    }
}

namespace {

// The kernels, inlined into the cloned entry points below.
// Adds four columns of values to the 4 x 4 samples at `at` over four lanes (lane = row): the
// samples of a row are one 32-bit word, column k its byte k. A value clamped to +-256 gives
// the same clamped sum.
[[gnu::always_inline]] inline void add_columns(std::uint8_t* at, int stride, const vp8_lanes::I4 (&cols)[4]) noexcept {
    using vp8_lanes::I4;
    I4 words;
    for (int r = 0; r < 4; ++r) std::memcpy(reinterpret_cast<std::int32_t*>(&words) + r, at + r * stride, 4);
    I4 packed{};
    for (int k = 0; k < 4; ++k) {
        I4 d = cols[k];
        d = d < -256 ? -256 : d;
        d = d > 256 ? 256 : d;
        I4 v = ((words >> (8 * k)) & 255) + d;
        v = v < 0 ? 0 : v;
        v = v > 255 ? 255 : v;
        packed |= v << (8 * k);
    }
    for (int r = 0; r < 4; ++r) std::memcpy(at + r * stride, reinterpret_cast<const std::int32_t*>(&packed) + r, 4);
}

// The residual in raster order, or with kColumns column by column (residual[4 k + r] is
// row r of column k).
template <bool kColumns = false>
[[gnu::always_inline]] inline void residual_kernel(std::uint8_t* at, int stride, const std::int32_t* residual) noexcept {
    if constexpr (std::endian::native == std::endian::little) {
        using namespace vp8_lanes;
        const I4 in[4] = {load4(residual), load4(residual + 4), load4(residual + 8), load4(residual + 12)};
        if constexpr (kColumns) {
            add_columns(at, stride, in);
        } else {
            I4 cols[4];
            transpose4(in, cols);
            add_columns(at, stride, cols);
        }
        return;
    }
    for (int r = 0; r < 4; ++r) {
        for (int c = 0; c < 4; ++c) {
            const std::int64_t v = std::int64_t{at[r * stride + c]} + residual[kColumns ? 4 * c + r : 4 * r + c];
            at[r * stride + c] = clamp_byte(v);
        }
    }
}

[[gnu::always_inline]] inline void constant_kernel(std::uint8_t* at, int stride, std::int32_t value) noexcept {
    if constexpr (std::endian::native == std::endian::little) {
        // The same lanes with one value in every column: a row's four samples in one word,
        // instead of sixteen byte-sized loads, clamps and stores.
        const vp8_lanes::I4 v = vp8_lanes::I4{} + value;
        const vp8_lanes::I4 cols[4] = {v, v, v, v};
        add_columns(at, stride, cols);
        return;
    }
    const std::int64_t v = value;
    for (int r = 0; r < 4; ++r) {
        for (int c = 0; c < 4; ++c) {
            at[r * stride + c] = clamp_byte(at[r * stride + c] + v);
        }
    }
}

}  // namespace

PICTOR_CLONED(void, predict_subblock, (std::uint8_t * at, int stride, std::uint8_t mode), (at, stride, mode), noexcept) {
    predict_subblock_inline(at, stride, mode);
}

PICTOR_CLONED(void, add_residual, (std::uint8_t * at, int stride, const std::int32_t* residual), (at, stride, residual),
              noexcept) {
    residual_kernel(at, stride, residual);
}

void add_constant(std::uint8_t* at, int stride, std::int32_t value) noexcept { constant_kernel(at, stride, value); }

PICTOR_CLONED(void, add_blocks,
              (std::uint8_t * area, int stride, int across, int count, const std::uint8_t* modes, std::int32_t* coeffs,
               const std::uint8_t* kinds),
              (area, stride, across, count, modes, coeffs, kinds), noexcept) {
    // Block k's top-left sample, moved along the row of blocks and down to the next row
    // (rather than found by dividing k by `across`).
    std::uint8_t* row_start = area + stride + 1;
    std::uint8_t* at = row_start;
    for (int k = 0, x = 0; k < count; ++k) {
        if (modes != nullptr) predict_subblock_inline(at, stride, modes[k]);
        std::int32_t* block = coeffs + 16 * k;
        if (kinds[k] == kFullResidual) {
            residual_kernel<true>(at, stride, block);
            std::fill_n(block, 16, 0);
        } else if (kinds[k] == kDcOnly) {
            constant_kernel(at, stride, block[0]);
            block[0] = 0;
        }
        if (++x == across) {
            x = 0;
            row_start += 4 * stride;
            at = row_start;
        } else {
            at += 4;
        }
    }
}

}  // namespace pictor::codecs::webp::native::vp8_predict
