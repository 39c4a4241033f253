#include "pictor/codecs/gif/inspect.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "../../format_fixtures.hpp"
#include "pictor/codecs/gif/decode.hpp"
#include "pictor/codecs/inspect.hpp"
#include "tests/pictor/codecs/gif/gif_streams.hpp"

using namespace pictor::codecs::gif::inspect;
using pictor::codecs::error::CodecError;
using pictor::codecs::inspect_format;
using pictor::types::AlphaMode;
using pictor::types::ImageFormat;
using pictor::types::ImageMode;
using pictor_test::fixture;

namespace {

using Bytes = std::vector<std::uint8_t>;

// Builds GIF streams byte by byte.
struct Gif {
    Bytes b;
    void u8(int v) { b.push_back(static_cast<std::uint8_t>(v)); }
    void u16(int v) {
        u8(v & 0xFF);
        u8((v >> 8) & 0xFF);
    }
    void table(int entries) {
        for (int i = 0; i < entries * 3; ++i) u8(i);
    }
    // Header and logical screen; a global table of 2^(bits) entries when bits > 0.
    static Gif screen(int w, int h, int global_bits) {
        Gif g;
        for (char c : std::string("GIF89a")) g.u8(c);
        g.u16(w);
        g.u16(h);
        g.u8(global_bits > 0 ? (0x80 | (global_bits - 1)) : 0);
        g.u8(0);
        g.u8(0);
        if (global_bits > 0) g.table(1 << global_bits);
        return g;
    }
    void control(bool transparent, int index, int terminator = 0) {
        u8(0x21);
        u8(0xF9);
        u8(4);
        u8(transparent ? 1 : 0);
        u16(10);
        u8(index);
        u8(terminator);
    }
    // Image descriptor, code size and one data sub-block of two bytes.
    void image(int left, int top, int w, int h, int local_bits = 0) {
        u8(0x2C);
        u16(left);
        u16(top);
        u16(w);
        u16(h);
        u8(local_bits > 0 ? (0x80 | (local_bits - 1)) : 0);
        if (local_bits > 0) table(1 << local_bits);
        u8(2);
        u8(2);
        u8(0x4C);
        u8(0x01);
        u8(0);
    }
    void comment(int length) {
        u8(0x21);
        u8(0xFE);
        u8(length);
        for (int i = 0; i < length; ++i) u8('c');
        u8(0);
    }
    void trailer() { u8(0x3B); }
};

std::expected<pictor::types::ImageInfo, CodecError> run(const Bytes& b) {
    return inspect(b);
}

}  // namespace

TEST(GifInspect, ToolMadeFiles) {
    auto still = inspect_format(fixture("rgb.gif"), ImageFormat::Gif);
    ASSERT_TRUE(still.has_value()) << still.error();
    EXPECT_EQ(still->width, 5u);
    EXPECT_EQ(still->height, 3u);
    EXPECT_EQ(still->mode, ImageMode::P8);
    EXPECT_EQ(still->bit_depth, 4);
    EXPECT_EQ(still->frame_count, 1u);
    EXPECT_FALSE(still->animated);
    EXPECT_TRUE(still->complete);
    ASSERT_TRUE(still->palette.has_value());
    EXPECT_EQ(still->palette->rgb.size(), 48u);
    EXPECT_TRUE(still->palette->alpha.empty());
    EXPECT_FALSE(still->source.alpha.has_value());

    auto anim = inspect_format(fixture("anim.gif"), ImageFormat::Gif);
    ASSERT_TRUE(anim.has_value()) << anim.error();
    EXPECT_EQ(anim->frame_count, 2u);
    EXPECT_TRUE(anim->animated);
    EXPECT_TRUE(anim->complete);
    EXPECT_EQ(anim->width, 5u);
}

TEST(GifInspect, TruncatedHeaderMinimums) {
    Gif g = Gif::screen(4, 4, 0);
    g.image(0, 0, 4, 4);
    g.trailer();
    struct Case { std::size_t n; const char* message; std::uint64_t minimum; };
    const Case cases[] = {
        {6, "truncated GIF field", 8},       {7, "truncated GIF field", 8},
        {8, "truncated GIF field", 10},      {9, "truncated GIF field", 10},
        {10, "truncated GIF byte field", 11}, {11, "truncated GIF field", 13},
        {12, "truncated GIF field", 13},     {13, "GIF contains no image frame", 14},
    };
    for (const Case& c : cases) {
        auto r = run(Bytes(g.b.begin(), g.b.begin() + c.n));
        ASSERT_FALSE(r.has_value()) << c.n;
        EXPECT_EQ(r.error(), CodecError::need_more(c.message, c.minimum)) << c.n << ": " << r.error();
    }
    // At the boundary a truncation reads as malformed data with the context word.
    auto e = inspect_format(Bytes(g.b.begin(), g.b.begin() + 13), ImageFormat::Gif);
    ASSERT_FALSE(e.has_value());
    EXPECT_EQ(e.error().to_string(), "malformed Gif image data: inspect: GIF contains no image frame");
    EXPECT_EQ(e.error().stage, pictor::types::CodecStage::Inspection);
}

TEST(GifInspect, BlockWalkErrors) {
    Gif trailer_first = Gif::screen(4, 4, 0);
    trailer_first.trailer();
    EXPECT_EQ(run(trailer_first.b).error(), CodecError::malformed("GIF contains no image frame"));

    Gif stray = Gif::screen(4, 4, 0);
    stray.u8(0x00);
    EXPECT_EQ(run(stray.b).error(), CodecError::malformed("unknown GIF block marker"));

    // A graphic control whose terminator is not zero swallows one more block and tolerates
    // stray bytes until the next image.
    Gif lenient = Gif::screen(4, 4, 0);
    lenient.control(false, 0, 2);
    lenient.u8(0xAA);
    lenient.u8(0xBB);
    lenient.u8(0);  // end of the sub-blocks after the extra block
    lenient.u8(0x77);  // stray byte, tolerated
    lenient.image(0, 0, 4, 4);
    lenient.u8(0x77);  // after a complete image, stray bytes are refused again
    EXPECT_EQ(run(lenient.b).error(), CodecError::malformed("unknown GIF block marker"));

    Gif cut_descriptor = Gif::screen(4, 4, 0);
    cut_descriptor.u8(0x2C);
    cut_descriptor.u16(0);
    cut_descriptor.u8(0);
    EXPECT_EQ(run(cut_descriptor.b).error(), CodecError::need_more("truncated GIF field", 18));

    Gif cut_control = Gif::screen(4, 4, 0);
    cut_control.u8(0x21);
    cut_control.u8(0xF9);
    cut_control.u8(4);
    cut_control.u8(1);
    cut_control.u8(0);  // one byte of the delay
    EXPECT_EQ(run(cut_control.b).error(), CodecError::need_more("truncated GIF field", 19));

    Gif cut_label = Gif::screen(4, 4, 0);
    cut_label.u8(0x21);
    EXPECT_EQ(run(cut_label.b).error(), CodecError::need_more("truncated GIF byte field", 15));

    Gif cut_code_size = Gif::screen(4, 4, 0);
    cut_code_size.image(0, 0, 4, 4);
    cut_code_size.b.resize(13 + 10);  // the descriptor only
    EXPECT_EQ(run(cut_code_size.b).error(), CodecError::need_more("truncated GIF field", 24));
}

TEST(GifInspect, CanvasGrowthAndPixelLimit) {
    Gif grown = Gif::screen(10, 10, 0);
    grown.image(0, 0, 100, 100);
    grown.trailer();
    auto info = run(grown.b);
    ASSERT_TRUE(info.has_value()) << info.error();
    EXPECT_EQ(info->width, 100u);
    EXPECT_EQ(info->height, 100u);

    Gif bomb = Gif::screen(1, 1, 0);
    bomb.image(65534, 65534, 1, 1);  // right and bottom edge 65535
    bomb.trailer();
    EXPECT_EQ(run(bomb.b).error(), CodecError::dimensions("GIF frame expands beyond Vellum's decompression-bomb limit"));
    auto shown = inspect_format(bomb.b, ImageFormat::Gif);
    EXPECT_EQ(shown.error().to_string(),
              "invalid Gif dimensions: inspect: GIF frame expands beyond Vellum's decompression-bomb limit");

    // Each frame alone fits; together they grow the canvas past the limit.
    Gif combined = Gif::screen(1, 1, 0);
    combined.image(0, 0, 65535, 2000);
    combined.image(0, 0, 2000, 65535);
    combined.trailer();
    EXPECT_EQ(run(combined.b).error().message(), "GIF frame expands beyond Vellum's decompression-bomb limit");

    // A canvas just under the limit passes: 65535 x 2730 = 178,910,550 pixels.
    Gif edge = Gif::screen(65535, 2730, 0);
    edge.image(0, 0, 1, 1);
    edge.trailer();
    EXPECT_TRUE(run(edge.b).has_value());
}

TEST(GifInspect, EmptyCanvasIsRefused) {
    // Screen and every image without width or height: there is no pixel to show, and an
    // inspection that succeeded here used to report a 0 x 0 image.
    struct Case {
        int screen_w, screen_h, w, h;
        bool refused;
    };
    const Case cases[] = {
        {0, 0, 0, 0, true}, {0, 5, 0, 5, true}, {5, 0, 5, 0, true}, {0, 0, 0, 3, true},
        {4, 4, 0, 0, false},  // the screen alone gives the canvas its size
        {0, 0, 2, 3, false},  // so does an image that lies outside the screen
    };
    for (const auto& c : cases) {
        Gif g = Gif::screen(c.screen_w, c.screen_h, 0);
        g.image(0, 0, c.w, c.h);
        g.trailer();
        auto info = run(g.b);
        if (c.refused) {
            ASSERT_FALSE(info.has_value()) << c.screen_w << "x" << c.screen_h << ", image " << c.w << "x" << c.h;
            EXPECT_EQ(info.error(), CodecError::dimensions("GIF frame dimensions must be nonzero"));
        } else {
            ASSERT_TRUE(info.has_value()) << info.error();
            EXPECT_GT(info->width, 0u);
            EXPECT_GT(info->height, 0u);
        }
    }
    Gif empty = Gif::screen(0, 0, 0);
    empty.image(0, 0, 0, 0);
    empty.trailer();
    EXPECT_EQ(inspect_format(empty.b, ImageFormat::Gif).error().kind, pictor::types::ImageError::Kind::Dimensions);
}

TEST(GifInspect, TruncatedImageDataIsToleratedWithoutFrameCount) {
    Gif g = Gif::screen(8, 8, 2);
    g.image(0, 0, 8, 8);
    g.image(0, 0, 8, 8);
    g.trailer();
    // Cut inside the second image's data: everything seen so far is reported.
    Bytes cut(g.b.begin(), g.b.end() - 3);
    auto info = run(cut);
    ASSERT_TRUE(info.has_value()) << info.error();
    EXPECT_FALSE(info->frame_count.has_value());
    EXPECT_TRUE(info->animated);
    EXPECT_FALSE(info->complete);

    // Cut inside the first image's data: one image seen, still no frame count.
    Gif one = Gif::screen(8, 8, 2);
    one.image(0, 0, 8, 8);
    Bytes cut_one(one.b.begin(), one.b.end() - 2);
    auto first = run(cut_one);
    ASSERT_TRUE(first.has_value()) << first.error();
    EXPECT_FALSE(first->frame_count.has_value());
    EXPECT_FALSE(first->animated);
    EXPECT_FALSE(first->complete);
}

TEST(GifInspect, ModeBitDepthPaletteAndTransparency) {
    Gif none = Gif::screen(4, 4, 0);
    none.image(0, 0, 4, 4);
    none.trailer();
    auto grey = run(none.b);
    ASSERT_TRUE(grey.has_value());
    EXPECT_EQ(grey->mode, ImageMode::L8);
    EXPECT_EQ(grey->bit_depth, 8);
    EXPECT_FALSE(grey->palette.has_value());

    Gif local = Gif::screen(4, 4, 0);
    local.image(0, 0, 4, 4, 4);  // 16-entry local table
    local.trailer();
    auto l = run(local.b);
    ASSERT_TRUE(l.has_value());
    EXPECT_EQ(l->mode, ImageMode::P8);
    EXPECT_EQ(l->bit_depth, 4);
    EXPECT_EQ(l->palette->rgb.size(), 48u);

    Gif transparent = Gif::screen(4, 4, 2);
    transparent.control(true, 2);
    transparent.image(0, 0, 4, 4);
    transparent.trailer();
    auto t = run(transparent.b);
    ASSERT_TRUE(t.has_value());
    EXPECT_EQ(t->bit_depth, 2);
    EXPECT_EQ(t->palette->alpha, (Bytes{255, 255, 0, 255}));
    EXPECT_EQ(t->source.alpha, AlphaMode::TransparentIndex);

    Gif beyond = Gif::screen(4, 4, 2);
    beyond.control(true, 9);
    beyond.image(0, 0, 4, 4);
    beyond.trailer();
    auto bt = run(beyond.b);
    ASSERT_TRUE(bt.has_value());
    EXPECT_TRUE(bt->palette->alpha.empty());
    EXPECT_FALSE(bt->source.alpha.has_value());
}

TEST(GifInspect, MetadataMeasureLeavesOutImageData) {
    Gif g = Gif::screen(4, 4, 1);
    g.comment(30);
    g.image(0, 0, 4, 4);
    g.trailer();
    // Everything but the two LZW data bytes of the single image.
    EXPECT_EQ(metadata_bytes(g.b).value(), g.b.size() - 2);

    Bytes cut(g.b.begin(), g.b.end() - 1);
    auto e = metadata_bytes(cut);
    ASSERT_FALSE(e.has_value());
    EXPECT_EQ(e.error(), CodecError::at(CodecError::need_more("truncated GIF byte field", g.b.size()), g.b.size() - 1,
                                        "gif_block"));
    Bytes bad = g.b;
    bad[0] = 'X';
    EXPECT_EQ(metadata_bytes(bad).error(), CodecError::malformed("invalid GIF signature"));
}

TEST(GifInspect, ExtensionsEndWhereTheDecoderEndsThem) {
    // Inspection and the decoder agree on where an extension ends: an application
    // extension's first byte is the length of its identifier block, 0 included, and its
    // sub-blocks follow; every other extension is a chain of sub-blocks from its first
    // byte. A file both read opens and loads with the pixels of its twin without the
    // extension; a file both refuse is refused when it is opened.
    using gif_test::GifFile;
    const Bytes table = {0, 0, 0, 255, 255, 255, 255, 0, 0, 0, 0, 255};
    const Bytes indices = {0, 1, 2, 3, 3, 2, 1, 0};
    const auto make = [&](const Bytes& before, const Bytes& after) {
        GifFile f(4, 2, table);
        f.bytes.insert(f.bytes.end(), before.begin(), before.end());
        f.image(0, 0, 4, 2, indices, 2);
        f.bytes.insert(f.bytes.end(), after.begin(), after.end());
        return f.trailer().bytes;
    };
    const Bytes twin = make({}, {});
    const auto twin_pixels = pictor::codecs::gif::decode::decode(twin, nullptr);
    ASSERT_TRUE(twin_pixels) << twin_pixels.error();
    const Bytes markers = {3, 0x21, 0x2C, 0x3B, 0};  // a sub-block holding the three block markers
    const auto ext = [](std::uint8_t label, std::uint8_t first, const Bytes& rest) {
        Bytes b = {0x21, label, first};
        b.insert(b.end(), rest.begin(), rest.end());
        return b;
    };
    Bytes netscape(11, 0);
    std::copy_n("NETSCAPE2.0", 11, netscape.begin());
    netscape.insert(netscape.end(), {3, 1, 0, 0, 0});
    Bytes text_grid(12, 0x2C);  // the text's grid fields, then one sub-block of text
    text_grid.insert(text_grid.end(), {1, 0x3B, 0});
    struct Case { const char* name; Bytes extension; bool opens; };
    const Case cases[] = {
        {"application, identifier of 0 bytes, data holding markers", ext(0xFF, 0, markers), true},
        {"application, identifier of 0 bytes, no data", ext(0xFF, 0, {0}), true},
        {"application, identifier of 3 bytes", ext(0xFF, 3, {'a', 'b', 'c', 2, 0x2C, 0x3B, 0}), true},
        {"loop extension", ext(0xFF, 11, netscape), true},
        {"plain text, 12-byte block", ext(0x01, 12, text_grid), true},
        {"plain text, block size 0 ending it, then stray bytes", ext(0x01, 0, markers), false},
        {"comment ending at once, then stray bytes", ext(0xFE, 0, markers), false},
    };
    for (const Case& c : cases) {
        for (const bool after : {false, true}) {
            const Bytes file = after ? make({}, c.extension) : make(c.extension, {});
            const auto inspected = run(file);
            const auto decoded = pictor::codecs::gif::decode::decode(file, nullptr);
            EXPECT_EQ(inspected.has_value(), c.opens) << c.name << (after ? " (after)" : " (before)");
            EXPECT_EQ(decoded.has_value(), c.opens) << c.name << (after ? " (after)" : " (before)");
            if (!inspected || !decoded) continue;
            EXPECT_EQ(inspected->frame_count, 1u) << c.name;
            EXPECT_EQ(decoded->image.pixels, twin_pixels->image.pixels) << c.name;
            EXPECT_EQ(decoded->image.mode, twin_pixels->image.mode) << c.name;
            EXPECT_EQ(metadata_bytes(file).value(), metadata_bytes(twin).value() + c.extension.size()) << c.name;
        }
    }
}
