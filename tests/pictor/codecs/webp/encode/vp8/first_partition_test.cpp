// Our first partitions read back with the decoder's own boolean reader and trees: the
// segment map, the luma and sub-block modes, the chroma modes and the updated token
// probabilities are what the encoder decided.
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "pictor/codecs/webp/encode/vp8/analysis.hpp"
#include "pictor/codecs/webp/encode/vp8/encoder.hpp"
#include "pictor/codecs/webp/encode/vp8/frame.hpp"
#include "pictor/codecs/webp/encode/vp8/intra4.hpp"
#include "pictor/codecs/webp/encode/vp8/partitions.hpp"
#include "pictor/codecs/webp/encode/vp8/probability.hpp"
#include "pictor/codecs/webp/native/vp8_arithmetic_decoder.hpp"
#include "pictor/codecs/webp/native/vp8_tables.hpp"

namespace enc = pictor::codecs::webp::encode;
namespace vp8 = enc::vp8;
namespace tables = pictor::codecs::webp::native::vp8_tables;
using pictor::codecs::webp::native::vp8_arithmetic_decoder::ArithmeticDecoder;

namespace {

// What the reader recovered for one macroblock. segment stays 0 unless the frame is segmented, and
// sub is only filled when luma is B_PRED.
struct ReadMacroblock {
    std::uint8_t segment = 0;
    std::uint8_t luma = 0;  // bitstream numbering: DC 0, V 1, H 2, TM 3, B 4
    std::array<std::uint8_t, 16> sub{};
    std::uint8_t chroma = 0;
};

struct ReadFrame {
    bool segmented = false;
    std::array<std::int32_t, 4> quant{};
    tables::CoeffProbs probs{};
    std::vector<ReadMacroblock> mbs;
};

// Walks the first partition field by field in the order the header is written, then reads each
// macroblock's modes. mb_w and mb_h count macroblocks. A field read with the wrong width shifts
// every bit after it, and the failure then shows up in the mode or probability checks.
ReadFrame read_first_partition(std::span<const std::uint8_t> bytes, std::uint32_t mb_w, std::uint32_t mb_h) {
    ArithmeticDecoder d;
    d.init(bytes);
    ReadFrame f;
    d.read_flag();  // colour space
    d.read_flag();  // clamping
    // Segmentation on or off; this also decides whether segment data and per-macroblock segment
    // ids follow.
    f.segmented = d.read_flag();
    // Map probabilities that are not sent count as 255.
    std::array<std::uint8_t, 3> seg_probs = {255, 255, 255};
    if (f.segmented) {
        const bool update_map = d.read_flag();
        const bool update_data = d.read_flag();
        // Whenever segmentation is on, the encoder is expected to send both the map and the
        // segment data.
        EXPECT_TRUE(update_map && update_data);
        d.read_flag();  // absolute
        for (auto& q : f.quant) q = d.read_optional_signed_value(7);
        // Four segment filter values of 6 bits each, read only to advance the reader.
        for (int s = 0; s < 4; ++s) d.read_optional_signed_value(6);
        // Each of the three tree probabilities has a presence flag; an absent probability stays
        // 255.
        for (auto& p : seg_probs) p = d.read_flag() ? d.read_literal(8) : 255;
    }
    // Filter type, a 6-bit level and a 3-bit sharpness; the test ignores all three.
    d.read_flag();
    d.read_literal(6);
    d.read_literal(3);
    // No loop-filter delta adjustments are expected.
    EXPECT_FALSE(d.read_flag());
    // Zero here means a single token partition.
    EXPECT_EQ(d.read_literal(2), 0);
    const std::int32_t base = d.read_literal(7);
    if (!f.segmented) f.quant.fill(base);
    // Five optional 4-bit quantiser deltas, read and dropped. The test only checks the base and
    // per-segment indices.
    for (int i = 0; i < 5; ++i) d.read_optional_signed_value(4);
    d.read_flag();  // refresh entropy probabilities
    for (std::size_t t = 0; t < 4; ++t)
        for (std::size_t b = 0; b < 8; ++b)
            for (std::size_t c = 0; c < 3; ++c)
                for (std::size_t n = 0; n < 11; ++n) {
                    f.probs[t][b][c][n] = d.read_bool(tables::kCoeffUpdateProbs[t][b][c][n]) ? d.read_literal(8)
                                                                                              : tables::kDefaultCoeffProbs[t][b][c][n];
                }
    // With the skip flag off, no per-macroblock skip bit appears before the modes.
    EXPECT_FALSE(d.read_flag());  // no skip flags
    auto seg_tree = tables::kSegmentTreeShape;
    // The segment tree is reused with the probabilities read above.
    for (std::size_t i = 0; i < 3; ++i) seg_tree[i].prob = seg_probs[i];
    std::vector<std::uint8_t> grid(std::size_t{mb_w} * 4 * mb_h * 4, 0);
    const std::size_t gw = std::size_t{mb_w} * 4;
    // The bitstream's 16x16 luma modes as the 4x4 modes of the same direction.
    constexpr std::array<std::uint8_t, 4> as_sub = {tables::B_DC_PRED, tables::B_VE_PRED, tables::B_HE_PRED, tables::B_TM_PRED};
    // Macroblocks are read in raster order, the same order as the encoder's decisions, so f.mbs[i]
    // pairs with decisions[i].
    for (std::uint32_t my = 0; my < mb_h; ++my) {
        for (std::uint32_t mx = 0; mx < mb_w; ++mx) {
            ReadMacroblock mb;
            if (f.segmented) mb.segment = d.read_with_tree(seg_tree.data());
            mb.luma = d.read_with_tree(tables::kKfYmodeTree.data());
            for (std::size_t k = 0; k < 16; ++k) {
                // Sub-block k sits at column k%4 and row k/4 inside the macroblock. For example, k
                // = 6 in macroblock (1, 0) gives x = 6, y = 1.
                const std::size_t x = 4 * mx + k % 4, y = 4 * my + k / 4;
                if (mb.luma == tables::B_PRED) {
                    const std::uint8_t above = y == 0 ? 0 : grid[(y - 1) * gw + x];
                    const std::uint8_t left = x == 0 ? 0 : grid[y * gw + x - 1];
                    auto tree = tables::kBmodeTreeShape;
                    // Each tree node's probability depends on the modes above and to the left.
                    // Those come from earlier sub-blocks of this macroblock or from macroblocks
                    // already read.
                    for (auto& node : tree) node.prob = tables::kKfBmodeProbs[above][left][node.index];
                    mb.sub[k] = d.read_with_tree(tree.data());
                    grid[y * gw + x] = mb.sub[k];
                } else {
                    // A 16x16 macroblock still writes a sub-mode for each of its sub-blocks, so a
                    // B_PRED neighbour below or to the right gets the matching direction as
                    // context.
                    grid[y * gw + x] = as_sub[mb.luma];
                }
            }
            // The chroma mode always follows the luma modes, whatever the luma kind.
            mb.chroma = d.read_with_tree(tables::kKfUvModeTree.data());
            f.mbs.push_back(mb);
        }
    }
    // Reading the modes must end inside the partition; this also checks that first_len was taken
    // correctly.
    EXPECT_FALSE(d.past_end());
    return f;
}

}  // namespace

TEST(WebpLossyFirstPartition, DecoderSeesSegmentsModesAndProbabilities) {
    // Smooth areas, noise and hard edges: several segments, both luma kinds, updated
    // probabilities.
    const std::uint32_t w = 96, h = 64;
    // 96x64 gives 6x4 macroblocks; each chroma plane is a quarter of the luma size.
    std::vector<std::uint8_t> y(w * h), u(w * h / 4), v(w * h / 4);
    std::mt19937 rng(3);
    for (std::uint32_t r = 0; r < h; ++r) {
        for (std::uint32_t c = 0; c < w; ++c) {
            // A sine base, noise added from column 48 on, 8x8 diagonal stripes forced to 30, and a
            // flat 32x32 corner of 100 that overrides the rest.
            double s = 120 + 60 * std::sin(c * 0.1 + r * 0.05);
            if (c >= 48) s += static_cast<double>(rng() % 90) - 45;
            if ((c / 8 + r / 8) % 5 == 0) s = 30;
            if (r < 32 && c < 32) s = 100;  // flat: 16x16 luma
            y[r * w + c] = static_cast<std::uint8_t>(std::clamp(s, 0.0, 255.0));
        }
    }
    for (std::size_t i = 0; i < u.size(); ++i) {
        u[i] = static_cast<std::uint8_t>(110 + (i * 7) % 40);
        v[i] = static_cast<std::uint8_t>(140 - (i * 3) % 30);
    }
    const vp8::Planes planes{y, u, v};
    const vp8::PaddedPlanes padded{y, u, v, w, h};
    // Maps the encoder's mode numbering (DC, TM, V, H) to the bitstream's. It is used for luma and
    // chroma alike.
    constexpr std::array<std::uint8_t, 4> luma_to_bitstream = {tables::DC_PRED, tables::TM_PRED, tables::V_PRED, tables::H_PRED};
    for (const std::uint8_t method : {0, 2, 4, 6}) {
        // The encoder's decisions, through the same stages as the driver.
        auto analysis = vp8::analyze(padded, 80, method, enc::Unchecked{});
        vp8::SegmentHeader header = vp8::segment_params(*analysis, 80);
        auto decisions = vp8::select_frame(padded, *analysis, {80.0, method, method == 6}, enc::Unchecked{});
        const auto map = vp8::simplify_segments(header);
        // The decisions take the remapped segment ids, so they compare with the ids written in the
        // bitstream.
        for (auto& d : *decisions) d.segment = map[d.segment];
        const std::size_t counted = method == 0 ? 50 : decisions->size();
        // w / 16 = 6 macroblocks per row.
        auto probs = vp8::adapt_coefficients(*decisions, counted, w / 16, method > 2, enc::Unchecked{});

        // An independent full encode. Its first partition must agree with the stages computed
        // above.
        auto frame = vp8::encode_vp8_planes(planes, w, h, {80, method}, enc::Unchecked{});
        ASSERT_TRUE(frame.has_value());
        // The first partition size is the 19 bits from bit 5 of the 3-byte frame tag. For example,
        // bytes 0x40, 0x02, 0x00 give 2 + 16 = 18.
        const std::size_t first_len = (*frame)[0] >> 5 | std::size_t{(*frame)[1]} << 3 | std::size_t{(*frame)[2]} << 11;
        // Skips the 3-byte tag, the 3-byte start code and the 4 bytes of dimensions that open a
        // key frame.
        const ReadFrame f = read_first_partition(std::span(*frame).subspan(10, first_len), w / 16, h / 16);

        EXPECT_TRUE(f.segmented) << int(method);
        EXPECT_TRUE(f.probs == probs->probabilities) << int(method);
        ASSERT_EQ(f.mbs.size(), decisions->size());
        std::size_t intra4 = 0, intra16 = 0;
        std::array<bool, 4> used{};
        for (std::size_t i = 0; i < f.mbs.size(); ++i) {
            const auto& want = (*decisions)[i];
            const auto& got = f.mbs[i];
            EXPECT_EQ(got.segment, want.segment) << int(method) << " mb " << i;
            used[got.segment] = true;
            EXPECT_EQ(f.quant[got.segment], header.segments[want.segment].quant_index);
            if (want.intra4) {
                ++intra4;
                ASSERT_EQ(got.luma, tables::B_PRED) << int(method) << " mb " << i;
                for (std::size_t k = 0; k < 16; ++k) EXPECT_EQ(got.sub[k], vp8::to_bitstream_mode(want.modes4[k]));
            } else {
                ++intra16;
                EXPECT_EQ(got.luma, luma_to_bitstream[want.luma_mode]) << int(method) << " mb " << i;
            }
            EXPECT_EQ(got.chroma, luma_to_bitstream[want.uv_mode]);
        }
        // The image is built so that each method uses both luma kinds and at least two segments.
        EXPECT_GT(intra4, 0U) << int(method);
        EXPECT_GT(intra16, 0U) << int(method);
        EXPECT_GE(std::count(used.begin(), used.end(), true), 2) << int(method);
    }
}
