#include "pictor/codecs/gif/coalesce.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "pictor/codecs/gif/encode.hpp"
#include "pictor/codecs/gif/lzw_decode.hpp"
#include "tests/pictor/codecs/gif/gif_oracle.hpp"
#include "tests/pictor/test_support.hpp"

using pictor::codecs::error::CodecError;
using pictor::codecs::gif::coalesce::coalesce_identical_frames_with_token;
using pictor::codecs::gif::coalesce::mask_equal_indexed_pixels;
using pictor::codecs::gif::encode::encode_sequence_with_token;
using pictor::codecs::gif::encode::GifEncodeOptions;
using pictor::types::DecodedFrame;
using pictor::types::DecodedImage;
using pictor::types::DecodedSequence;
using pictor::types::FrameDisposal;
using pictor::types::ImageMode;
using pictor_test::Bytes;
using pictor_test::image_of;

namespace {

// An RGB frame at (left, top) of a w x h image filled with `fill`, with (x, y, colour) dots.
struct Dot {
    std::uint32_t x, y;
    std::array<std::uint8_t, 3> colour;
};

DecodedFrame rgb_frame(std::uint32_t w, std::uint32_t h, std::array<std::uint8_t, 3> fill, std::vector<Dot> dots = {},
                       std::uint64_t tenths = 1, std::uint32_t left = 0, std::uint32_t top = 0) {
    Bytes px;
    for (std::uint32_t i = 0; i < w * h; ++i) px.insert(px.end(), fill.begin(), fill.end());
    for (const Dot& d : dots) std::copy(d.colour.begin(), d.colour.end(), px.begin() + 3 * (d.y * w + d.x));
    DecodedFrame f;
    f.image = image_of(ImageMode::Rgb8, w, h, std::move(px));
    f.left = left;
    f.top = top;
    f.width = w;
    f.height = h;
    f.duration_numerator = tenths;
    f.duration_denominator = 10;
    f.disposal = FrameDisposal::from_gif(1);
    return f;
}

DecodedSequence sequence_of(std::uint32_t w, std::uint32_t h, std::vector<DecodedFrame> frames) {
    DecodedSequence s;
    s.canvas_width = w;
    s.canvas_height = h;
    s.frames = std::move(frames);
    return s;
}

// What the written stream holds per image: its control block fields, rectangle, table and indices.
struct WrittenFrame {
    std::uint8_t disposal = 0;
    std::uint16_t delay = 0;
    std::optional<std::uint8_t> transparency;
    std::uint32_t left = 0, top = 0, width = 0, height = 0;
    Bytes palette;
    Bytes indices;
};

std::vector<WrittenFrame> walk(const Bytes& gif) {
    std::vector<WrittenFrame> frames;
    std::size_t at = 13;
    Bytes global;
    if (gif[10] & 0x80) {
        const std::size_t n = 3 * (std::size_t{2} << (gif[10] & 7));
        global.assign(gif.begin() + 13, gif.begin() + static_cast<std::ptrdiff_t>(13 + n));
        at += n;
    }
    WrittenFrame next;
    const auto sub_blocks = [&](Bytes* data) {
        while (gif.at(at) != 0) {
            if (data) data->insert(data->end(), gif.begin() + static_cast<std::ptrdiff_t>(at + 1),
                                   gif.begin() + static_cast<std::ptrdiff_t>(at + 1 + gif[at]));
            at += 1 + gif[at];
        }
        ++at;
    };
    while (gif.at(at) != 0x3B) {
        if (gif[at] == 0x21) {
            if (gif[at + 1] == 0xF9) {
                next.disposal = (gif[at + 3] >> 2) & 7;
                next.delay = pictor_test::read_le16(gif, at + 4);
                if (gif[at + 3] & 1) next.transparency = gif[at + 6];
            }
            at += 2;
            sub_blocks(nullptr);
            continue;
        }
        EXPECT_EQ(gif[at], 0x2C);
        next.left = pictor_test::read_le16(gif, at + 1);
        next.top = pictor_test::read_le16(gif, at + 3);
        next.width = pictor_test::read_le16(gif, at + 5);
        next.height = pictor_test::read_le16(gif, at + 7);
        const std::uint8_t flags = gif[at + 9];
        at += 10;
        next.palette = global;
        if (flags & 0x80) {
            const std::size_t n = 3 * (std::size_t{2} << (flags & 7));
            next.palette.assign(gif.begin() + static_cast<std::ptrdiff_t>(at), gif.begin() + static_cast<std::ptrdiff_t>(at + n));
            at += n;
        }
        const std::uint8_t code_size = gif[at++];
        Bytes data;
        sub_blocks(&data);
        auto indices = pictor::codecs::gif::lzw_decode::decode_lzw(data, code_size, std::uint64_t{next.width} * next.height);
        EXPECT_TRUE(indices.has_value());
        if (indices) next.indices.assign(indices->begin(), indices->end());
        frames.push_back(std::move(next));
        next = {};
    }
    return frames;
}

std::array<std::uint8_t, 3> colour_of(const WrittenFrame& f, std::size_t i) {
    const std::size_t e = 3 * std::size_t{f.indices[i]};
    return {f.palette[e], f.palette[e + 1], f.palette[e + 2]};
}

// Each frame as an outside player composes it: the tool rewrites the animation as full
// frames (after merging local colour tables into one, which changes no colour below 256 in
// all), and the reader splits them.
std::vector<std::optional<gif_test::Pnm>> oracle_frames(const Bytes& gif, std::uint32_t w, std::uint32_t h) {
    const auto in = gif_test::scratch_path("anim.gif"), full = gif_test::scratch_path("anim_full.gif"),
               out = gif_test::scratch_path("anim.pnm");
    std::vector<std::optional<gif_test::Pnm>> frames;
    if (!pictor_test::write_file(in, gif)) return frames;
    const auto r = pictor_test::run("gifsicle --colors=255 " + in.string() + " 2>/dev/null | gifsicle --unoptimize > " +
                                    full.string() + " && giftopnm -image=all " + full.string() + " > " + out.string());
    const Bytes all = r.status == 0 ? pictor_test::read_file(out) : Bytes{};
    std::filesystem::remove(in);
    std::filesystem::remove(full);
    std::filesystem::remove(out);
    // Concatenated P6 images of the canvas size.
    const std::size_t one = ("P6\n" + std::to_string(w) + " " + std::to_string(h) + "\n255\n").size() + 3 * std::size_t{w} * h;
    for (std::size_t at = 0; at + one <= all.size(); at += one) {
        frames.push_back(gif_test::parse_pnm(Bytes(all.begin() + static_cast<std::ptrdiff_t>(at),
                                                   all.begin() + static_cast<std::ptrdiff_t>(at + one))));
    }
    return frames;
}

const std::array<std::uint8_t, 3> kGrey{90, 90, 90}, kRed{220, 0, 0}, kBlue{10, 10, 220}, kGreen{10, 200, 10};

}  // namespace

TEST(GifCoalesce, RepeatsAreDroppedWithTheirDurationsAdded) {
    const DecodedSequence s = sequence_of(12, 9, {rgb_frame(12, 9, kGrey), rgb_frame(12, 9, kGrey),
                                                  rgb_frame(12, 9, kGrey, {{5, 7, kRed}})});
    auto frames = coalesce_identical_frames_with_token(s, 3, false, 0, nullptr);
    ASSERT_TRUE(frames.has_value()) << frames.error();
    ASSERT_EQ(frames->size(), 2u);
    EXPECT_EQ((*frames)[0].duration_numerator, 2u);
    EXPECT_EQ((*frames)[0].duration_denominator, 10u);
    // The one changed pixel is the whole second frame.
    const DecodedFrame& second = (*frames)[1];
    EXPECT_EQ((std::array<std::uint32_t, 4>{second.left, second.top, second.image.width, second.image.height}),
              (std::array<std::uint32_t, 4>{5, 7, 1, 1}));
    EXPECT_EQ(second.image.mode, ImageMode::P8);

    auto gif = encode_sequence_with_token(s, GifEncodeOptions{}, nullptr);
    ASSERT_TRUE(gif.has_value()) << gif.error();
    const auto written = walk(*gif);
    ASSERT_EQ(written.size(), 2u);
    EXPECT_EQ(written[0].delay, 20);
    EXPECT_EQ(written[1].delay, 10);
    EXPECT_EQ((std::array<std::uint32_t, 4>{written[1].left, written[1].top, written[1].width, written[1].height}),
              (std::array<std::uint32_t, 4>{5, 7, 1, 1}));
    EXPECT_EQ(colour_of(written[1], 0), kRed);
}

TEST(GifCoalesce, DurationSums) {
    struct Case {
        std::uint64_t a, b, c, d;
        std::optional<std::pair<std::uint64_t, std::uint64_t>> sum;  // absent: the error
        std::string error;
    };
    const std::uint64_t big = std::uint64_t{1} << 63;
    const Case cases[] = {
        {1, 10, 1, 10, {{2, 10}}, ""},
        {1, 3, 1, 2, {{5, 6}}, ""},
        {1, 4, 1, 6, {{5, 12}}, ""},  // over b * (d / gcd) = 12, not 24
        {big, 1, big, 1, std::nullopt, "GIF frame duration overflows"},
        {1, big, 1, 3, std::nullopt, "GIF frame duration overflows"},
    };
    for (const Case& c : cases) {
        DecodedFrame first = rgb_frame(2, 1, kGrey), repeat = rgb_frame(2, 1, kGrey);
        first.duration_numerator = c.a;
        first.duration_denominator = c.b;
        repeat.duration_numerator = c.c;
        repeat.duration_denominator = c.d;
        auto frames = coalesce_identical_frames_with_token(sequence_of(2, 1, {first, repeat}), 2, false, 0, nullptr);
        if (!c.sum) {
            ASSERT_FALSE(frames.has_value()) << c.a << "/" << c.b;
            EXPECT_EQ(frames.error(), CodecError::parameter(c.error));
            continue;
        }
        ASSERT_TRUE(frames.has_value()) << frames.error();
        ASSERT_EQ(frames->size(), 1u);
        EXPECT_EQ((*frames)[0].duration_numerator, c.sum->first) << c.a << "/" << c.b << " + " << c.c << "/" << c.d;
        EXPECT_EQ((*frames)[0].duration_denominator, c.sum->second);
    }
}

TEST(GifCoalesce, TransparencyOfChangedRegions) {
    // Frame 1 covers the canvas; frame 2 is a small frame at (2, 1). With disposal 1 the region
    // gets an added transparent entry (black) for the masking; after disposal 2 it keeps only
    // what its preparation found (none for RGB).
    struct Case {
        std::uint8_t disposal;
        bool transparent;
    };
    for (const Case& c : {Case{1, true}, Case{0, true}, Case{2, false}}) {
        DecodedFrame first = rgb_frame(6, 4, kGrey);
        first.disposal = FrameDisposal::from_gif(c.disposal);
        DecodedFrame second = rgb_frame(2, 2, kBlue, {}, 1, 2, 1);
        auto frames = coalesce_identical_frames_with_token(sequence_of(6, 4, {first, second}), 2, false, 0, nullptr);
        ASSERT_TRUE(frames.has_value()) << frames.error();
        ASSERT_EQ(frames->size(), 2u);
        const DecodedImage& img = (*frames)[1].image;
        ASSERT_TRUE(img.palette.has_value());
        const auto& alpha = img.palette->alpha;
        const bool has_clear = std::find(alpha.begin(), alpha.end(), 0) != alpha.end();
        EXPECT_EQ(has_clear, c.transparent) << "disposal " << int{c.disposal};
        if (c.disposal == 2) {
            // The first frame's whole rectangle was cleared: the change covers the canvas.
            EXPECT_EQ(img.width, 6u);
            EXPECT_EQ(img.height, 4u);
        } else {
            EXPECT_EQ((*frames)[1].left, 2u);
            EXPECT_EQ(img.width, 2u);
        }
    }
}

TEST(GifCoalesce, OneFrameAndRefusals) {
    // A rendered single frame is placed at the origin as a plain frame; nothing is drawn.
    DecodedFrame rendered = rgb_frame(3, 2, kGrey);
    rendered.rendered = true;
    rendered.left = 1;
    rendered.interlaced = true;
    auto one = coalesce_identical_frames_with_token(sequence_of(3, 2, {rendered}), 1, false, 0, nullptr);
    ASSERT_TRUE(one.has_value());
    ASSERT_EQ(one->size(), 1u);
    EXPECT_EQ((*one)[0].left, 0u);
    EXPECT_FALSE((*one)[0].rendered);
    EXPECT_FALSE((*one)[0].interlaced);
    EXPECT_EQ((*one)[0].disposal, FrameDisposal{});
    EXPECT_EQ((*one)[0].image, rendered.image);

    // A canvas beyond the library's pixel limit is refused before it is allocated.
    const DecodedSequence huge = sequence_of(20000, 20000, {rgb_frame(1, 1, kGrey), rgb_frame(1, 1, kRed)});
    auto r = coalesce_identical_frames_with_token(huge, 2, false, 0, nullptr);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error(), CodecError::dimensions("GIF canvas exceeds Vellum's pixel limit"));
    EXPECT_EQ(encode_sequence_with_token(huge, GifEncodeOptions{}, nullptr).error(),
              CodecError::dimensions("GIF canvas exceeds Vellum's pixel limit"));
    // The format's own limits come first.
    EXPECT_EQ(encode_sequence_with_token(sequence_of(70000, 1, {rgb_frame(1, 1, kGrey), rgb_frame(1, 1, kRed)}),
                                         GifEncodeOptions{}, nullptr)
                  .error(),
              CodecError::dimensions("GIF width exceeds format limits"));

    // A raw disposal above seven.
    DecodedFrame odd = rgb_frame(2, 1, kGrey);
    odd.disposal = FrameDisposal{FrameDisposal::Kind::Other, 9};
    auto bad = coalesce_identical_frames_with_token(sequence_of(2, 1, {odd, rgb_frame(2, 1, kRed)}), 2, false, 0, nullptr);
    ASSERT_FALSE(bad.has_value());
    EXPECT_EQ(bad.error(), CodecError::parameter("GIF disposal value exceeds its three-bit field"));
}

TEST(GifCoalesce, MaskingTable) {
    const Bytes prev_palette{1, 1, 1, 2, 2, 2, 3, 3, 3};
    const Bytes cur_palette{2, 2, 2, 9, 9, 9, 1, 1, 1, 0, 0, 0};
    struct Case {
        const char* what;
        Bytes previous;
        std::optional<std::uint8_t> previous_transparency;
        Bytes current;
        Bytes masked;
    };
    const Case cases[] = {
        {"equal colours under different indices", {0, 1, 2}, std::nullopt, {2, 0, 1}, {3, 3, 1}},
        {"the previous transparent index shows something older", {0, 1, 2}, 0, {2, 0, 1}, {2, 3, 1}},
        {"different colours stay", {2, 2}, std::nullopt, {0, 1}, {0, 1}},
    };
    for (const Case& c : cases) {
        Bytes current = c.current;
        mask_equal_indexed_pixels(c.previous, prev_palette, c.previous_transparency, current, cur_palette, 3);
        EXPECT_EQ(current, c.masked) << c.what;
    }
}

// Two full-canvas frames that differ at both ends: the change covers the same rectangle, so
// the second frame's unchanged middle is written as its transparent index, and readers show
// the first frame's colours there.
TEST(GifCoalesce, WriterMasksUnchangedPixelsOnlyWhereItIsSafe) {
    const auto frames_with = [](std::uint8_t disposal) {
        DecodedFrame a = rgb_frame(6, 1, kGrey, {{0, 0, kRed}, {3, 0, kBlue}});
        a.disposal = FrameDisposal::from_gif(disposal);
        DecodedFrame b = rgb_frame(6, 1, kGrey, {{0, 0, kGreen}, {3, 0, kBlue}, {5, 0, kRed}});
        b.disposal = FrameDisposal::from_gif(disposal);
        return sequence_of(6, 1, {a, b});
    };
    struct Case {
        std::uint8_t disposal;
        bool masked;
    };
    for (const Case& c : {Case{1, true}, Case{3, false}}) {
        auto gif = encode_sequence_with_token(frames_with(c.disposal), GifEncodeOptions{}, nullptr);
        ASSERT_TRUE(gif.has_value()) << gif.error();
        const auto written = walk(*gif);
        ASSERT_EQ(written.size(), 2u);
        const WrittenFrame& second = written[1];
        ASSERT_EQ(second.width, 6u);
        ASSERT_TRUE(second.transparency.has_value());
        const std::uint8_t t = *second.transparency;
        EXPECT_EQ(colour_of(second, 0), kGreen);
        EXPECT_EQ(colour_of(second, 5), kRed);
        if (pictor_test::have_tool("gifsicle") && pictor_test::have_tool("giftopnm")) {
            const auto composed = oracle_frames(*gif, 6, 1);
            ASSERT_EQ(composed.size(), 2u);
            ASSERT_TRUE(composed[1].has_value());
            EXPECT_EQ(composed[1]->rgb, frames_with(c.disposal).frames[1].image.pixels) << "disposal " << int{c.disposal};
        }
        for (std::size_t x = 1; x < 5; ++x) {
            if (c.masked) {
                EXPECT_EQ(second.indices[x], t) << "disposal " << int{c.disposal} << ", x " << x;
            } else {
                EXPECT_NE(second.indices[x], t) << "disposal " << int{c.disposal} << ", x " << x;
                EXPECT_EQ(colour_of(second, x), x == 3 ? kBlue : kGrey);
            }
        }
    }
}

// Animations as an outside player sees them: each frame composed by the oracle tool on its
// own, then compared with the frames as drawn.
TEST(GifCoalesce, OracleComposesTheIntendedFrames) {
    if (!pictor_test::have_tool("gifsicle") || !pictor_test::have_tool("giftopnm")) {
        GTEST_SKIP() << "gifsicle or giftopnm is not installed";
    }
    const std::uint32_t w = 20, h = 12;
    // Full frames of a moving square over a stepped gradient; the third repeats the second.
    std::vector<DecodedFrame> frames;
    std::vector<Bytes> intended;
    for (int k = 0; k < 4; ++k) {
        const int at = k == 2 ? 1 : k;
        Bytes px;
        for (std::uint32_t y = 0; y < h; ++y) {
            for (std::uint32_t x = 0; x < w; ++x) {
                const bool square = x >= 3u * at && x < 3u * at + 4 && y >= 2 && y < 6;
                px.insert(px.end(), {static_cast<std::uint8_t>(square ? 250 : x / 2 * 25), static_cast<std::uint8_t>(y / 2 * 40),
                                     static_cast<std::uint8_t>(square ? 0 : 90)});
            }
        }
        DecodedFrame f;
        f.image = image_of(ImageMode::Rgb8, w, h, px);
        f.width = w;
        f.height = h;
        f.duration_numerator = 1;
        f.duration_denominator = 10;
        f.disposal = FrameDisposal::from_gif(1);
        frames.push_back(std::move(f));
        if (k != 2) intended.push_back(std::move(px));
    }
    // And a small RGBA sprite frame drawn over the last picture: clear pixels leave it alone.
    Bytes sprite;
    for (int i = 0; i < 9; ++i) {
        if (i % 2) sprite.insert(sprite.end(), {0, 255, 0, 255});
        else sprite.insert(sprite.end(), {7, 7, 7, 0});
    }
    DecodedFrame s;
    s.image = image_of(ImageMode::Rgba8, 3, 3, sprite);
    s.left = 15;
    s.top = 8;
    s.width = s.height = 3;
    s.duration_numerator = 1;
    s.duration_denominator = 10;
    frames.push_back(s);
    Bytes last = intended.back();
    for (int i = 0; i < 9; ++i) {
        if (i % 2 == 0) continue;
        const std::size_t at = 3 * ((8 + i / 3) * w + 15 + i % 3);
        last[at] = 0, last[at + 1] = 255, last[at + 2] = 0;
    }
    intended.push_back(last);

    DecodedSequence seq = sequence_of(w, h, frames);
    seq.loop_semantics = {pictor::types::SequenceLoop::Kind::Infinite, 0};
    auto gif = encode_sequence_with_token(seq, GifEncodeOptions{}, nullptr);
    ASSERT_TRUE(gif.has_value()) << gif.error();
    ASSERT_EQ(walk(*gif).size(), intended.size());

    const auto composed = oracle_frames(*gif, w, h);
    ASSERT_EQ(composed.size(), intended.size());
    for (std::size_t k = 0; k < intended.size(); ++k) {
        const std::optional<gif_test::Pnm>& frame = composed[k];
        ASSERT_TRUE(frame.has_value()) << k;
        if (k + 1 < intended.size()) {
            // At most 256 colours on these canvases: shown exactly.
            EXPECT_EQ(frame->rgb, intended[k]) << "frame " << k;
            continue;
        }
        // The sprite's region is re-quantised from the RGBA canvas by the octree: the sprite's
        // own colour, alone in its cube cell, exactly; its clear pixels within a cell's span.
        for (std::size_t i = 0; i < frame->rgb.size(); ++i) {
            const int diff = std::abs(int{frame->rgb[i]} - int{intended[k][i]});
            ASSERT_LE(diff, intended[k][i - i % 3 + 1] == 255 ? 0 : 31) << "sample " << i;
        }
    }
}

// A sprite disposed to background that changes only one pixel of the picture: a player clears
// the rectangle the frame is written with, and the next frame is worked out from a canvas
// cleared over the sprite's whole rectangle, so the sprite is written over all of it (were it
// cut to its one changed pixel, the rest of its rectangle would keep showing the old picture
// through the next frame's transparent pixels).
TEST(GifCoalesce, FrameDisposedToBackgroundKeepsItsRectangle) {
    const std::uint32_t w = 8, h = 4;
    const auto fill = [](std::uint32_t n, std::array<std::uint8_t, 4> c) {
        Bytes px;
        for (std::uint32_t i = 0; i < n; ++i) px.insert(px.end(), c.begin(), c.end());
        return px;
    };
    const auto frame = [](Bytes px, std::uint32_t fw, std::uint32_t fh, std::uint32_t left, std::uint8_t disposal) {
        DecodedFrame f;
        f.image = image_of(ImageMode::Rgba8, fw, fh, std::move(px));
        f.left = left;
        f.width = fw;
        f.height = fh;
        f.duration_numerator = 1;
        f.duration_denominator = 10;
        f.disposal = FrameDisposal::from_gif(disposal);
        return f;
    };
    Bytes sprite = fill(16, {90, 90, 90, 255});
    sprite[4 * 5] = 220, sprite[4 * 5 + 1] = 0, sprite[4 * 5 + 2] = 0;  // (1, 1) of the sprite
    for (const std::uint8_t disposal : {std::uint8_t{2}, std::uint8_t{1}}) {
        const DecodedSequence s = sequence_of(w, h, {frame(fill(w * h, {90, 90, 90, 255}), w, h, 0, 1),
                                                     frame(sprite, 4, 4, 2, disposal),
                                                     frame(fill(1, {90, 90, 90, 255}), 1, 1, 0, 1)});
        auto gif = encode_sequence_with_token(s, GifEncodeOptions{}, nullptr);
        ASSERT_TRUE(gif.has_value()) << gif.error();
        const auto written = walk(*gif);
        if (disposal == 1) {
            // Nothing is cleared: the one changed pixel is the frame, and the last frame repeats.
            ASSERT_EQ(written.size(), 2u);
            EXPECT_EQ((std::array<std::uint32_t, 4>{written[1].left, written[1].top, written[1].width, written[1].height}),
                      (std::array<std::uint32_t, 4>{3, 1, 1, 1}));
            continue;
        }
        ASSERT_EQ(written.size(), 3u);
        EXPECT_EQ(written[1].disposal, 2);
        EXPECT_EQ((std::array<std::uint32_t, 4>{written[1].left, written[1].top, written[1].width, written[1].height}),
                  (std::array<std::uint32_t, 4>{2, 0, 4, 4}));
        EXPECT_EQ(colour_of(written[1], 5), kRed);
        EXPECT_EQ(colour_of(written[1], 0), (std::array<std::uint8_t, 3>{90, 90, 90}));
        // The cleared rectangle is the last frame: all of it transparent.
        ASSERT_TRUE(written[2].transparency.has_value());
        EXPECT_EQ(written[2].indices, Bytes(16, *written[2].transparency));
    }
}

// A sprite disposed to "previous" is gone from the canvas once the next frame comes, as players
// show it: a later frame whose changed rectangle covers the sprite's place repaints it with the
// picture from before the sprite, not with the sprite.
TEST(GifCoalesce, FrameDisposedToPreviousIsTakenBack) {
    const std::uint32_t w = 6, h = 4;
    DecodedFrame sprite = rgb_frame(2, 2, kRed);
    sprite.disposal = FrameDisposal::from_gif(3);
    // A palette frame over the whole canvas, clear but for two pixels.
    DecodedFrame dots;
    Bytes idx(w * h, 0);
    idx[0] = 1;
    idx[w * h - 1] = 2;
    dots.image = image_of(ImageMode::P8, w, h, idx);
    dots.image.palette = pictor::types::ImagePalette{{0, 0, 0, 250, 250, 0, 10, 200, 10}, {0, 255, 255}};
    dots.width = w;
    dots.height = h;
    dots.duration_numerator = 1;
    dots.duration_denominator = 10;
    const DecodedSequence s = sequence_of(w, h, {rgb_frame(w, h, kGrey), sprite, dots});
    Bytes intended;
    for (std::uint32_t i = 0; i < w * h; ++i) {
        const std::array<std::uint8_t, 3> c = i == 0 ? std::array<std::uint8_t, 3>{250, 250, 0} : i == w * h - 1 ? kGreen : kGrey;
        intended.insert(intended.end(), c.begin(), c.end());
    }

    auto gif = encode_sequence_with_token(s, GifEncodeOptions{}, nullptr);
    ASSERT_TRUE(gif.has_value()) << gif.error();
    const auto written = walk(*gif);
    ASSERT_EQ(written.size(), 3u);
    EXPECT_EQ(written[1].disposal, 3);
    const WrittenFrame& last = written[2];
    ASSERT_EQ((std::array<std::uint32_t, 4>{last.left, last.top, last.width, last.height}),
              (std::array<std::uint32_t, 4>{0, 0, w, h}));
    for (const std::size_t at : {std::size_t{1}, std::size_t{w}, std::size_t{w + 1}}) {
        EXPECT_EQ(colour_of(last, at), kGrey) << "pixel " << at;
    }
    if (!pictor_test::have_tool("gifsicle") || !pictor_test::have_tool("giftopnm")) return;
    const auto composed = oracle_frames(*gif, w, h);
    ASSERT_EQ(composed.size(), 3u);
    ASSERT_TRUE(composed[2].has_value());
    EXPECT_EQ(composed[2]->rgb, intended);
}
