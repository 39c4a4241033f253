// Decoding straight to RGB(A), each macroblock row converted once the loop filter is done
// with it, against decoding the whole frame to planes and converting those afterwards: the
// same bytes for odd sizes, with the filter off, simple and normal, with segments of their
// own filter levels, and the same errors for streams cut short.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <random>
#include <string>

#include "pictor/codecs/webp/native/vp8.hpp"
#include "pictor/overwrite_vector.hpp"
#include "vp8_test_writer.hpp"

using namespace webp_test;
namespace vp8 = pictor::codecs::webp::native::vp8;
using pictor::codecs::webp::native::decoding_error::DecodingError;

namespace {

struct RowCase {
    std::uint16_t w, h;
    int level;
    bool simple;
    int sharpness;
    bool segments;  // four segments with filter levels 0, 20, 40, 63
    int max_value = 400;  // large: strong block edges; small: edges the filter smooths over
};

Vp8Options options_for(const RowCase& c, std::uint32_t seed) {
    Vp8Options o;
    o.width = c.w;
    o.height = c.h;
    o.level = c.level;
    o.simple_filter = c.simple;
    o.sharpness = c.sharpness;
    o.skip_prob_present = false;
    o.density = 40;
    o.max_value = c.max_value;
    o.seed = seed;
    if (c.segments) {
        o.segmentation = o.update_map = o.update_data = o.absolute = true;
        o.segment_q = {20, 40, 60, 90};
        o.segment_lf = {0, 20, 40, 63};
        o.segment_probs = {128, 128, 128};
    }
    return o;
}

std::string name(const RowCase& c, int bpp) {
    return std::to_string(c.w) + "x" + std::to_string(c.h) + " level " + std::to_string(c.level) +
           (c.simple ? " simple" : " normal") + (c.segments ? " segments" : "") + " bpp " + std::to_string(bpp);
}

}  // namespace

TEST(Vp8RowOutput, EqualsTheWholeFrameConversion) {
    const RowCase cases[] = {
        {1, 1, 0, false, 0, false},     {1, 1, 63, false, 0, false},   {17, 33, 0, false, 0, false},
        {17, 33, 40, false, 0, false},  {17, 33, 40, true, 0, false},  {33, 47, 63, false, 3, false},
        {40, 72, 63, true, 0, false},   {40, 72, 30, false, 7, true},  {16, 48, 63, false, 0, false},
        {50, 17, 25, false, 0, true},   {3, 65, 63, false, 0, false},  {64, 16, 63, true, 5, false},
        {40, 72, 63, false, 0, false, 12}, {24, 56, 63, false, 0, false, 4}, {40, 72, 63, true, 0, false, 6},
    };
    // Smooth frames of many macroblock rows, where the filter changes the most rows above
    // each macroblock edge, under several seeds.
    std::vector<std::pair<RowCase, std::uint32_t>> runs;
    for (const RowCase& c : cases) runs.emplace_back(c, 5u + c.w * 3u + c.h);
    for (std::uint32_t seed = 1; seed <= 4; ++seed) {
        runs.emplace_back(RowCase{48, 160, 63, false, 0, false, 4}, seed);
        runs.emplace_back(RowCase{47, 150, 50, false, 2, false, 8}, seed);
        runs.emplace_back(RowCase{48, 160, 63, true, 0, false, 4}, seed);
    }
    for (const auto& [c, seed] : runs) {
        const Bytes b = write_vp8(options_for(c, seed));
        const auto frame = vp8::decode_frame(b);
        ASSERT_TRUE(frame.has_value()) << name(c, 3);
        for (int bpp : {3, 4}) {
            const std::size_t n = std::size_t{c.w} * c.h * static_cast<std::size_t>(bpp);
            std::vector<std::uint8_t> want(n, 0x3C);
            if (bpp == 3) {
                frame->fill_rgb(want);
            } else {
                frame->fill_rgba(want);
            }
            // Whatever fresh plane memory holds, every output byte comes from the decode, and
            // the fourth byte of RGBA pixels is left alone.
            for (int poison : {0x00, 0xFF}) {
                std::vector<std::uint8_t> got(n, 0x3C);
                pictor::overwrite::poison_for_tests(poison);
                const auto r = vp8::decode_frame_into(b, got, bpp);
                pictor::overwrite::poison_for_tests(-1);
                ASSERT_TRUE(r.has_value()) << name(c, bpp);
                EXPECT_EQ(r->width, c.w);
                EXPECT_EQ(r->height, c.h);
                const auto at = std::mismatch(got.begin(), got.end(), want.begin()).first - got.begin();
                ASSERT_EQ(at, static_cast<std::ptrdiff_t>(n))
                    << name(c, bpp) << " seed " << seed << " poison " << poison << ": first difference in row "
                    << at / (static_cast<std::ptrdiff_t>(c.w) * bpp);
            }
        }
    }
}

TEST(Vp8RowOutput, RowRangesJoinToTheWholeImage) {
    // Rows converted in arbitrary runs (odd starts, single rows, the last row alone) give the
    // whole image's bytes: each row picks its two chroma rows itself.
    Vp8Options o = options_for({23, 37, 20, false, 0, false}, 11);
    const auto frame = vp8::decode_frame(write_vp8(o));
    ASSERT_TRUE(frame.has_value());
    std::vector<std::uint8_t> want(23 * 37 * 3);
    frame->fill_rgb(want);
    std::mt19937 rng(3);
    for (int round = 0; round < 20; ++round) {
        std::vector<std::uint8_t> got(want.size(), 0xA5);
        std::uint32_t y = 0;
        while (y < 37) {
            const std::uint32_t next = std::min<std::uint32_t>(37, y + 1 + rng() % 6);
            frame->fill_rows(got, 3, y, next);
            y = next;
        }
        ASSERT_EQ(got, want) << "round " << round;
    }
    // Ranges past the height are clipped; an empty range writes nothing.
    std::vector<std::uint8_t> got(want.size(), 0xA5);
    frame->fill_rows(got, 3, 5, 5);
    EXPECT_EQ(got, std::vector<std::uint8_t>(want.size(), 0xA5));
    frame->fill_rows(got, 3, 0, 1000);
    EXPECT_EQ(got, want);
}

TEST(Vp8RowOutput, WrongOutputSizeIsRefused) {
    const Bytes b = write_vp8(options_for({17, 9, 10, false, 0, false}, 2));
    std::vector<std::uint8_t> small(17 * 9 * 3 - 1), rgb(17 * 9 * 3), grey(17 * 9 * 2);
    auto r = vp8::decode_frame_into(b, small, 3);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error(), DecodingError::InconsistentImageSizes);
    r = vp8::decode_frame_into(b, rgb, 4);  // the right size for 3 bytes per pixel only
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error(), DecodingError::InconsistentImageSizes);
    r = vp8::decode_frame_into(b, grey, 2);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error(), DecodingError::InconsistentImageSizes);
    EXPECT_TRUE(vp8::decode_frame_into(b, rgb, 3).has_value());
}

TEST(Vp8RowOutput, CutStreamsFailAsThePlaneDecodeDoes) {
    // Every cut of a frame that spans several macroblock rows (so some rows are already
    // converted when the data runs out) fails or succeeds as the plane decode does, with the
    // same error, and a cut that decodes gives the same bytes.
    const Bytes full = write_vp8(options_for({40, 40, 30, false, 0, false}, 21));
    std::vector<std::uint8_t> got(40 * 40 * 3), want(40 * 40 * 3);
    for (std::size_t len = 0; len < full.size(); ++len) {
        const Bytes cut(full.begin(), full.begin() + static_cast<std::ptrdiff_t>(len));
        const auto planes = vp8::decode_frame(cut);
        const auto rows = vp8::decode_frame_into(cut, got, 3);
        ASSERT_EQ(planes.has_value(), rows.has_value()) << len;
        if (!planes) {
            EXPECT_EQ(planes.error(), rows.error()) << len;
            continue;
        }
        planes->fill_rgb(want);
        EXPECT_EQ(got, want) << len;
    }
}
