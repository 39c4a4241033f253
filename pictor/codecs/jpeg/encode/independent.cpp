/*
 * Writes the entropy-coded data of a baseline YCbCr scan from finished coefficient planes in
 * 4:2:0, 4:2:2 or 4:4:4 layout. Each compatibility check tells whether the planes have the exact
 * block grids that its encoder indexes without bounds checks, so it must pass before that encoder
 * is called. Each encoder walks the MCUs in raster order and gives code_mcu the blocks of one MCU.
 * code_mcu codes each block into its own bit buffer, then appends the buffers to the scan writer
 * in block order. The DC predictors start at 0 and carry across the whole scan.
 */
#include "pictor/codecs/jpeg/encode/independent.hpp"

#include <array>
#include <cstdlib>

#include "pictor/codecs/jpeg/encode/baseline.hpp"
#include "pictor/codecs/jpeg/encode/block_bit_buffer.hpp"
#include "pictor/codecs/jpeg/tables.hpp"

namespace pictor::codecs::jpeg::encode {

namespace {

using huffman::DerivedTable;
using huffman::magnitude_bits;
using huffman::magnitude_of;
using huffman::magnitude_size;


// Tables for one class: class 0 serves Y, class 1 serves both Cb and Cr.
struct ClassTables {
    const DerivedTable* dc;
    const DerivedTable* ac;
    const huffman::CoefficientReadyTable* ready;
};

// One MCU of up to six blocks; `component[i]` (0 Y, 1 Cb, 2 Cr) picks the predictor and the
// tables of block i.
template <std::size_t kBlocks>
void code_mcu(RawScanWriter& w, const std::array<const CoefficientBlock*, kBlocks>& blocks,
              const std::array<std::uint8_t, kBlocks>& component, std::array<std::int32_t, 3>& pred,
              const std::array<ClassTables, 2>& classes) {
    // Coefficient k of every block is coded before k + 1. The separate buffers keep each block's
    // bits contiguous, so the appended output matches coding the blocks one after another.
    std::array<BlockBitBuffer, kBlocks> buffers{};
    std::array<std::uint32_t, kBlocks> run{};
    for (std::size_t i = 0; i < kBlocks; ++i) {
        const ClassTables& t = classes[component[i] == 0 ? 0 : 1];
        std::int32_t& p = pred[component[i]];
        // Only the difference from the component's previous DC is coded. For example, a diff of -3
        // has size 2, and its magnitude bits are the low 2 bits of -4, which are 00.
        const std::int32_t dc = (*blocks[i])[0];
        const std::int32_t diff = dc - p;
        p = dc;
        const std::uint32_t size = magnitude_size(magnitude_of(diff));
        buffers[i].put((t.dc->codes[size] << size) | magnitude_bits(diff, size), t.dc->lengths[size] + size);
    }
    // The AC coefficients are visited in zigzag order, with each block counting its own run of
    // zeros.
    for (std::size_t k = 1; k < 64; ++k) {
        const std::size_t natural = tables::kZigzag[k];
        for (std::size_t i = 0; i < kBlocks; ++i) {
            const std::int32_t z = (*blocks[i])[natural];
            if (z == 0) {
                ++run[i];
                continue;
            }
            const ClassTables& t = classes[component[i] == 0 ? 0 : 1];
            // A run of 16 or more zeros before a nonzero value needs one 0xF0 code per 16 zeros. A
            // run of 20 gives one 0xF0, then a symbol with run 4.
            while (run[i] >= 16) {
                buffers[i].put(t.ac->codes[0xF0], t.ac->lengths[0xF0]);
                run[i] -= 16;
            }
            // A value in -127..127 takes its code and magnitude bits together from the ready table
            // in one put. For run 2 and value -5, the index is 2 * 255 + 122 = 632.
            if (z >= -127 && z <= 127) {
                const std::uint32_t entry = (*t.ready)[run[i] * 255 + static_cast<std::uint32_t>(z + 127)];
                buffers[i].put(entry >> 8, entry & 0xFF);
            } else {
                const std::uint32_t size = magnitude_size(magnitude_of(z));
                const std::uint32_t symbol = run[i] * 16 + size;
                buffers[i].put((t.ac->codes[symbol] << size) | magnitude_bits(z, size), t.ac->lengths[symbol] + size);
            }
            run[i] = 0;
        }
    }
    // End-of-block is written only when zeros trail the last nonzero coefficient. A block whose
    // coefficient 63 is nonzero ends without it.
    for (std::size_t i = 0; i < kBlocks; ++i) {
        if (run[i] > 0) {
            const ClassTables& t = classes[component[i] == 0 ? 0 : 1];
            buffers[i].put(t.ac->codes[0x00], t.ac->lengths[0x00]);
        }
        buffers[i].append_to(w);
    }
}

std::size_t size_of(const CompData& c) noexcept { return c.blocks_x * c.blocks_y; }

// 2 * a == b without wrapping.
bool is_double(std::size_t a, std::size_t b) noexcept { return a <= SIZE_MAX / 2 && 2 * a == b; }

// Requires exactly three components and a non-empty luma block plane.
bool three_with_blocks(std::span<const CompData> c) noexcept { return c.size() == 3 && !c[0].blocks.empty(); }

// Cb and Cr must both be sampled 1x1 and share the same block grid, so one chroma index serves
// both planes.
bool chroma_1x1(std::span<const CompData> c) noexcept {
    return c[1].h == 1 && c[1].v == 1 && c[2].h == 1 && c[2].v == 1 && size_of(c[2]) == size_of(c[1]) &&
           c[2].blocks_x == c[1].blocks_x;
}

std::array<ClassTables, 2> class_tables(const DerivedTable& dc_luma, const DerivedTable& dc_chroma,
                                        const DerivedTable& ac_luma, const DerivedTable& ac_chroma) {
    return {ClassTables{&dc_luma, &ac_luma, &huffman::STANDARD_AC_LUMA_COEFFICIENT_READY},
            ClassTables{&dc_chroma, &ac_chroma, &huffman::STANDARD_AC_CHROMA_COEFFICIENT_READY}};
}

}  // namespace

// Requires an even luma grid exactly twice the chroma grid in each direction. A 4x6 luma grid
// therefore needs a 2x3 chroma grid.
bool baseline_420_independent_entropy_is_compatible(std::span<const CompData> c, std::uint8_t hmax,
                                                    std::uint8_t vmax) noexcept {
    if (!three_with_blocks(c) || hmax != 2 || vmax != 2 || c[0].h != 2 || c[0].v != 2 || !chroma_1x1(c)) return false;
    return c[0].blocks_x % 2 == 0 && c[0].blocks_y % 2 == 0 && is_double(c[1].blocks_x, c[0].blocks_x) &&
           is_double(c[1].blocks_y, c[0].blocks_y);
}

// Luma is twice as wide as chroma and has the same number of block rows.
bool baseline_422_independent_entropy_is_compatible(std::span<const CompData> c, std::uint8_t hmax,
                                                    std::uint8_t vmax) noexcept {
    if (!three_with_blocks(c) || hmax != 2 || vmax != 1 || c[0].h != 2 || c[0].v != 1 || !chroma_1x1(c)) return false;
    return c[0].blocks_x % 2 == 0 && is_double(c[1].blocks_x, c[0].blocks_x) && c[1].blocks_y == c[0].blocks_y;
}

// All three planes must have the same block grid.
bool baseline_444_independent_entropy_is_compatible(std::span<const CompData> c, std::uint8_t hmax,
                                                    std::uint8_t vmax) noexcept {
    if (!three_with_blocks(c) || hmax != 1 || vmax != 1 || c[0].h != 1 || c[0].v != 1 || !chroma_1x1(c)) return false;
    return c[1].blocks_x == c[0].blocks_x && c[1].blocks_y == c[0].blocks_y;
}

void encode_baseline_420_independent_entropy(std::vector<std::uint8_t>& out, std::span<const CompData> c,
                                             const DerivedTable& dc_luma, const DerivedTable& dc_chroma,
                                             const DerivedTable& ac_luma, const DerivedTable& ac_chroma) {
    // Any count other than three writes nothing.
    if (c.size() != 3) return;
    RawScanWriter w(out);
    const auto classes = class_tables(dc_luma, dc_chroma, ac_luma, ac_chroma);
    std::array<std::int32_t, 3> pred{};
    const std::size_t yx = c[0].blocks_x;
    const auto& y = c[0].blocks;
    // MCU row r covers luma block rows 2r and 2r + 1. With yx = 4, r = 1 and col = 1, the luma
    // blocks are 10, 11, 14 and 15, and the chroma block is 1 * 2 + 1 = 3.
    for (std::size_t r = 0; r < c[0].blocks_y / 2; ++r) {
        for (std::size_t col = 0; col < yx / 2; ++col) {
            const std::size_t top = 2 * r * yx + 2 * col, chroma = r * c[1].blocks_x + col;
            // The order is top-left, top-right, bottom-left, bottom-right luma, then Cb, then Cr.
            code_mcu<6>(w, {&y[top], &y[top + 1], &y[top + yx], &y[top + yx + 1], &c[1].blocks[chroma],
                            &c[2].blocks[chroma]},
                        {0, 0, 0, 0, 1, 2}, pred, classes);
        }
    }
    w.flush();
}

void encode_baseline_422_independent_entropy(std::vector<std::uint8_t>& out, std::span<const CompData> c,
                                             const DerivedTable& dc_luma, const DerivedTable& dc_chroma,
                                             const DerivedTable& ac_luma, const DerivedTable& ac_chroma) {
    if (c.size() != 3) return;
    RawScanWriter w(out);
    const auto classes = class_tables(dc_luma, dc_chroma, ac_luma, ac_chroma);
    std::array<std::int32_t, 3> pred{};
    const std::size_t yx = c[0].blocks_x;
    const auto& y = c[0].blocks;
    for (std::size_t r = 0; r < c[0].blocks_y; ++r) {
        for (std::size_t col = 0; col < yx / 2; ++col) {
            const std::size_t left = r * yx + 2 * col, chroma = r * c[1].blocks_x + col;
            // Each MCU holds two horizontally adjacent luma blocks of row r, then the chroma
            // blocks of the same row.
            code_mcu<4>(w, {&y[left], &y[left + 1], &c[1].blocks[chroma], &c[2].blocks[chroma]}, {0, 0, 1, 2}, pred,
                        classes);
        }
    }
    w.flush();
}

void encode_baseline_444_independent_entropy(std::vector<std::uint8_t>& out, std::span<const CompData> c,
                                             const DerivedTable& dc_luma, const DerivedTable& dc_chroma,
                                             const DerivedTable& ac_luma, const DerivedTable& ac_chroma) {
    if (c.size() != 3) return;
    RawScanWriter w(out);
    const auto classes = class_tables(dc_luma, dc_chroma, ac_luma, ac_chroma);
    std::array<std::int32_t, 3> pred{};
    // Each MCU holds the block at the same index in all three planes.
    for (std::size_t i = 0; i < c[0].blocks.size(); ++i) {
        code_mcu<3>(w, {&c[0].blocks[i], &c[1].blocks[i], &c[2].blocks[i]}, {0, 1, 2}, pred, classes);
    }
    w.flush();
}

}  // namespace pictor::codecs::jpeg::encode
