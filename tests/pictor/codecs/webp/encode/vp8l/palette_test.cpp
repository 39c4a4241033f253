/*
 * Tests the lossless encoder's colour-indexing work: how a palette is ordered and how many entries
 * get written, how pixels are packed into palette indices, the subtract-green step, and whole
 * encoded streams. Each result is checked against the native lossless decoder, either by running
 * its inverse transforms directly on a decoder whose fields are set by hand, or by decoding a full
 * stream. The budgeted encode must write the same bytes as the plain one, and it must fail with
 * WorkBudgetExceeded when given half the work units a full run counted.
 */
#include "pictor/codecs/webp/encode/vp8l/palette.hpp"

#include <gtest/gtest.h>

#include <random>

#include "pictor/codecs/webp/encode/vp8l/encoder.hpp"
#include "pictor/codecs/webp/native/lossless.hpp"

namespace vp8l = pictor::codecs::webp::encode::vp8l;
namespace ll = pictor::codecs::webp::native::lossless;
using pictor::codecs::webp::encode::Unchecked;
using Words = std::vector<std::uint32_t>;

namespace {

// A decoder set up as if it had read one colour-indexing transform with `table` (the colours,
// not their deltas) for a `w` x `h` image.
ll::LosslessDecoder palette_decoder(const Words& table, std::size_t written, std::uint32_t w, std::uint32_t h) {
    // The decoder gets no input bytes. Its fields are set as if a header had been read, so
    // apply_transforms can be run directly. The transform goes in the slot matching its tag, 3.
    ll::LosslessDecoder d({});
    d.width = static_cast<std::uint16_t>(w);
    d.height = static_cast<std::uint16_t>(h);
    d.transform_count = 1;
    d.transform_order[0] = 3;
    d.transforms[3].tag = 3;
    d.transforms[3].table_size = static_cast<std::uint16_t>(written);
    // Only the first `written` colours are copied. For the round trip to hold, an index at or past
    // table_size must still decode to 0x00000000, which is the colour order_palette leaves
    // unwritten.
    std::copy_n(table.begin(), written, d.color_table.begin());
    return d;
}

// `colors` distinct opaque-or-not colours, ascending; `with_zero` puts 0x00000000 among them.
Words palette_of(std::size_t colors, bool with_zero, std::uint32_t seed) {
    std::mt19937 rng(seed);
    Words p;
    if (with_zero) p.push_back(0);
    while (p.size() < colors) {
        // Setting the low alpha bit keeps every drawn colour nonzero, so the only 0x00000000 is
        // the one `with_zero` adds.
        const std::uint32_t c = rng() | 0x01000000u;
        if (std::find(p.begin(), p.end(), c) == p.end()) p.push_back(c);
    }
    // The ascending sort puts that zero first, which is the order the tests hand to order_palette.
    std::sort(p.begin(), p.end());
    return p;
}

// The whole bitstream of `pixels` with transform `kind`, read back by the decoder.
Words through_decoder(Words pixels, std::uint32_t w, std::uint32_t h, vp8l::LosslessTransformKind kind, Words palette) {
    vp8l::LosslessScratch scratch;
    // `pixels` is a by-value copy, so the caller's vector is unchanged by whatever the encoder
    // does through the span; each call also gets its own scratch.
    auto stream = vp8l::encode_frame_stream(std::span<std::uint32_t>(pixels), w, h, true, kind, false, 3, std::move(palette),
                                            scratch, Unchecked{});
    EXPECT_TRUE(stream.has_value());
    if (!stream) return {};
    ll::LosslessDecoder d(*stream);
    EXPECT_TRUE(d.read_frame_header().has_value());
    auto out = d.decode_pixels();
    // The failing error is printed as an int so the message shows which error it was.
    EXPECT_TRUE(out.has_value()) << (out ? 0 : static_cast<int>(out.error()));
    return out ? *out : Words{};
}

}  // namespace

TEST(WebpPaletteTransform, SignTestAndGreedyOrder) {
    struct Case {
        const char* name;
        Words palette;
        Words ordered;
        std::size_t written;
    };
    Words ramp;
    // These are opaque greys with all three colour channels equal to v, for v from 0 to 19.
    for (std::uint32_t v = 0; v < 20; ++v) ramp.push_back(0xFF000000u | v * 0x010101u);
    Words twenty = ramp;  // 0x00000000 then 19 greys that rise in every channel: no sign change
    twenty[0] = 0;
    Words flipped = twenty;  // a blue that falls: the zero moves last and is not written
    flipped[19] = 0xFF0E0E80u;
    const Case cases[] = {
        {"blue 0, 128, 255", {0xFF000000u, 0xFF000080u, 0xFF0000FFu}, {0xFF000000u, 0xFF0000FFu, 0xFF000080u}, 3},
        {"grey ramp keeps its order", ramp, ramp, 20},
        {"twenty with zero, no sign change", twenty, twenty, 20},
    };
    for (const Case& c : cases) {
        Words p = c.palette;
        auto s = vp8l::order_palette(p, Unchecked{});
        ASSERT_TRUE(s.has_value());
        EXPECT_EQ(p, c.ordered) << c.name;
        EXPECT_EQ(*s, c.written) << c.name;
    }
    // It is sorted so it enters order_palette ascending, as the table cases do.
    std::sort(flipped.begin(), flipped.end());
    ASSERT_TRUE(vp8l::palette_changes_sign(flipped));
    auto s = vp8l::order_palette(flipped, Unchecked{});
    EXPECT_EQ(*s, 19U);
    EXPECT_EQ(flipped.back(), 0U);
    // Seventeen colours keep a zero in the table.
    Words seventeen = palette_of(17, true, 5);
    EXPECT_EQ(*vp8l::order_palette(seventeen, Unchecked{}), 17U);
    // These distances are not plain byte gaps: a blue gap of 255 counts 9, while an alpha gap of
    // 128 counts 128.
    EXPECT_EQ(vp8l::palette_distance(0xFF0000FFu, 0xFF000000u), 9U);
    EXPECT_EQ(vp8l::palette_distance(0x80000000u, 0), 128U);
}

TEST(WebpPaletteTransform, PackedIndicesOfThreeColours) {
    const Words palette = {0xFF000000u, 0xFF0000FFu, 0xFF000080u};
    // The indices are 2,0,1,1,2. At 2 bits each, four fit in a byte: 2 | 0<<2 | 1<<4 | 1<<6 = 82
    // in the green byte, and the fifth pixel's 2 goes alone into a second word, giving width 2.
    Words row = {palette[2], palette[0], palette[1], palette[1], palette[2]};
    auto width = vp8l::pack_palette_indices(std::span<std::uint32_t>(row), 5, 1, palette, Unchecked{});
    ASSERT_EQ(*width, 2U);
    EXPECT_EQ(row[0], 0xFF000000u | 82u << 8);
    EXPECT_EQ(row[1], 0xFF000000u | 2u << 8);
    // 7 is index 1. At 1 bit each, eight pixels fill green with 0xFF and the ninth gives 0x01.
    Words nine(9, 7u);  // two colours: nine pixels become two words
    const Words two = {3u, 7u};
    EXPECT_EQ(*vp8l::pack_palette_indices(std::span<std::uint32_t>(nine), 9, 1, two, Unchecked{}), 2U);
    EXPECT_EQ(nine[0], 0xFF00FF00u);
    EXPECT_EQ(nine[1], 0xFF000100u);
}

// Packing, then the decoder's inverse, gives the pixels back for every packing density and
// widths 1 to 9 (partial last groups), with a dropped transparent black among the colours.
TEST(WebpPaletteTransform, DecoderInvertsPackingAtEveryWidth) {
    std::mt19937 rng(11);
    for (const std::size_t colors : {1U, 2U, 3U, 4U, 5U, 16U, 17U, 20U, 256U}) {
        for (const bool zero : {false, true}) {
            // A zero is only added when there is room for another colour; the colour count doubles
            // as the seed.
            Words palette = palette_of(colors, zero && colors > 1, static_cast<std::uint32_t>(colors));
            // `written` can be one less than the palette size when the zero is dropped from the
            // table.
            const std::size_t written = *vp8l::order_palette(palette, Unchecked{});
            for (std::uint32_t w = 1; w <= 9; ++w) {
                const std::uint32_t h = 3;
                Words pixels(std::size_t{w} * h);
                for (auto& p : pixels) p = palette[rng() % colors];
                Words packed = pixels;
                auto pw = vp8l::pack_palette_indices(std::span<std::uint32_t>(packed), w, h, palette, Unchecked{});
                ASSERT_TRUE(pw.has_value());
                // The inverse is given the packed width, not w, because each word holds several
                // pixels.
                palette_decoder(palette, written, w, h).apply_transforms(packed, *pw);
                EXPECT_EQ(packed, pixels) << colors << " colours, width " << w << (zero ? ", with zero" : "");
            }
        }
    }
}

TEST(WebpPaletteTransform, SubtractGreenUndoneByDecoder) {
    std::mt19937 rng(3);
    Words pixels(64);
    for (auto& p : pixels) p = rng();
    // Red 0x10 minus green 0xFF wraps to 0x11, and blue 0x20 minus 0xFF wraps to 0x21; green and
    // alpha stay as they are.
    pixels[0] = 0xFF10FF20u;  // wraps in both red and blue
    Words t = pixels;
    ASSERT_TRUE(vp8l::subtract_green(std::span<std::uint32_t>(t), Unchecked{}).has_value());
    EXPECT_EQ(t[0], 0xFF11FF21u);
    ll::LosslessDecoder d({});
    d.width = 8;
    d.height = 8;
    d.transform_count = 1;
    // Subtract-green sits in slot 2 with tag 2. The width passed is the full 8, since nothing is
    // packed.
    d.transform_order[0] = 2;
    d.transforms[2].tag = 2;
    d.apply_transforms(t, 8);
    EXPECT_EQ(t, pixels);
}

// Whole streams of each kind decode to the input.
TEST(WebpPaletteTransform, StreamsOfEachKindRoundTrip) {
    std::mt19937 rng(7);
    for (const std::size_t colors : {1U, 2U, 7U, 16U, 17U, 100U, 256U}) {
        for (const std::uint32_t w : {1U, 3U, 8U, 9U, 40U}) {
            const std::uint32_t h = 5;
            // A zero joins the palette only from 18 colours up. The seed mixes the colour count
            // and the width, so each size gets its own colours.
            Words palette = palette_of(colors, colors >= 18, static_cast<std::uint32_t>(colors * 31 + w));
            Words pixels(std::size_t{w} * h);
            for (auto& p : pixels) p = palette[rng() % colors];
            Words used = pixels;  // the palette is the set of colours present
            std::sort(used.begin(), used.end());
            used.erase(std::unique(used.begin(), used.end()), used.end());
            // Each kind encodes its own copy of `pixels`, because through_decoder takes the vector
            // by value.
            for (const auto kind : {vp8l::LosslessTransformKind::None, vp8l::LosslessTransformKind::SubtractGreen,
                                    vp8l::LosslessTransformKind::Palette}) {
                EXPECT_EQ(through_decoder(pixels, w, h, kind, used), pixels)
                    << colors << " colours, width " << w << ", kind " << static_cast<int>(kind);
            }
        }
    }
}

// The budgeted form writes the same bytes, and a budget that runs out stops it with an error.
TEST(WebpPaletteTransform, BudgetedStreamsMatch) {
    std::mt19937 rng(19);
    Words palette = palette_of(40, true, 2);
    Words pixels(30 * 20);
    for (auto& p : pixels) p = palette[rng() % palette.size()];
    std::sort(palette.begin(), palette.end());
    for (const auto kind : {vp8l::LosslessTransformKind::SubtractGreen, vp8l::LosslessTransformKind::Palette}) {
        // Each run gets its own pixels and scratch, so no run sees changes made by another.
        Words a = pixels, b = pixels;
        vp8l::LosslessScratch s1, s2;
        auto plain = vp8l::encode_frame_stream(std::span<std::uint32_t>(a), 30, 20, true, kind, false, 3, palette, s1, Unchecked{});
        // With no limit, the token only counts, and tick() reads back the units spent.
        const pictor::WorkBudgetToken unlimited(0, pictor::ResourceLimit::Unlimited);
        auto checked = vp8l::encode_frame_stream(std::span<std::uint32_t>(b), 30, 20, true, kind, false, 3, palette, s2,
                                                 pictor::codecs::webp::encode::Checked{&unlimited});
        ASSERT_TRUE(plain.has_value() && checked.has_value());
        EXPECT_EQ(*plain, *checked) << static_cast<int>(kind);
        // A limit of half what the full run counted must stop the encode before it ends.
        const pictor::WorkBudgetToken short_budget(unlimited.tick() / 2, pictor::ResourceLimit::EncodeWorkUnits);
        Words c = pixels;
        vp8l::LosslessScratch s3;
        auto stopped = vp8l::encode_frame_stream(std::span<std::uint32_t>(c), 30, 20, true, kind, false, 3, palette, s3,
                                                 pictor::codecs::webp::encode::Checked{&short_budget});
        ASSERT_FALSE(stopped.has_value());
        EXPECT_EQ(stopped.error().kind(), pictor::codecs::error::CodecError::Kind::WorkBudgetExceeded);
    }
}
