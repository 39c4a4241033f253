// Files written by other GIF tools decode to exactly the colours the oracle reader gives.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "pictor/codecs/gif/decode.hpp"
#include "pictor/codecs/gif/inspect.hpp"
#include "tests/pictor/codecs/gif/gif_oracle.hpp"
#include "tests/pictor/codecs/gif/gif_streams.hpp"

using gif_test::Bytes;
using pictor::codecs::error::CodecError;
using pictor::codecs::gif::decode::decode;
using pictor::types::MetadataItem;

namespace {

bool have_tools() {
    return pictor_test::have_tool("giftopnm") && pictor_test::have_tool("gifsicle") && pictor_test::have_tool("convert");
}

// Runs a tool command whose output file is `name` in a scratch directory; the file's bytes.
Bytes make(const std::string& name, const std::string& command) {
    // Every command runs inside the same scratch directory, so its relative file names land there
    // and `name` is read back from it; TearDown deletes the directory after each test. A non-zero
    // exit status adds a failure but still reads the file.
    const auto dir = gif_test::scratch_path("files");
    std::filesystem::create_directories(dir);
    const auto r = pictor_test::run("cd " + dir.string() + " && " + command);
    EXPECT_EQ(r.status, 0) << command << "\n" << r.output;
    return pictor_test::read_file(dir / name);
}

// Offsets just after each image separator, found by walking the blocks.
std::vector<std::uint64_t> image_offsets(const Bytes& gif) {
    std::vector<std::uint64_t> out;
    // The 6-byte signature and the 7-byte logical screen descriptor come first. If bit 0x80 of
    // byte 10 is set, a global table of 3 * 2^(n+1) bytes follows, where n is the low three bits;
    // for n = 7 that is 3 << 8 = 768 bytes.
    std::size_t at = 13;
    if (gif.at(10) & 0x80) at += 3u << ((gif[10] & 7) + 1);
    // Each data sub-block starts with its length byte. A zero length ends the chain, and the final
    // increment steps past that terminator.
    const auto skip_blocks = [&] {
        while (gif.at(at) != 0) at += gif[at] + 1u;
        ++at;
    };
    // The walk stops at the 0x3B trailer. An 0x21 extension skips its introducer and label before
    // its sub-blocks. Any other byte is taken as an image separator. Using .at() makes a truncated
    // file throw rather than read past the end.
    while (gif.at(at) != 0x3B) {
        if (gif[at] == 0x21) {
            at += 2;
            skip_blocks();
        } else {
            // The recorded offset is that of the descriptor fields after the separator. The packed
            // byte sits 9 bytes past the separator, after four 2-byte fields, and the 10-byte step
            // lands on the local table or the code size byte.
            out.push_back(at + 1);
            const std::uint8_t packed = gif.at(at + 9);
            at += 10;
            if (packed & 0x80) at += 3u << ((packed & 7) + 1);
            ++at;  // LZW code size
            skip_blocks();
        }
    }
    return out;
}

class GifToolFiles : public ::testing::Test {
protected:
    void SetUp() override {
        // Each test here needs all three tools. GTEST_SKIP in SetUp skips the test body, and
        // TearDown still runs.
        if (!have_tools()) GTEST_SKIP() << "giftopnm, gifsicle or convert is not installed";
    }
    void TearDown() override { std::filesystem::remove_all(gif_test::scratch_path("files")); }
};

}  // namespace

TEST_F(GifToolFiles, DecodeToTheOracleColours) {
    struct Case { const char* what; std::string name; std::string command; };
    const std::string base = "convert -size 37x23 gradient:red-blue ";
    const Case cases[] = {
        {"2 colours", "c2.gif", base + "-colors 2 c2.gif"},
        {"16 colours", "c16.gif", base + "-colors 16 c16.gif"},
        {"256 colours", "c256.gif", "convert -size 64x40 plasma:fractal -colors 256 c256.gif"},
        {"interlaced", "il.gif", "convert -size 41x33 plasma:fractal -colors 100 -interlace GIF il.gif"},
        {"gifsicle interlaced", "gi.gif", base + "-colors 30 g.gif && gifsicle -i g.gif > gi.gif"},
        {"transparency", "t.gif",
         "convert -size 20x10 xc:none -fill red -draw 'rectangle 2,2 8,8' -fill blue -draw 'rectangle 10,1 15,8' t.gif"},
        {"comment and loop count", "cl.gif", base + "-colors 12 g.gif && gifsicle -c hello -l3 g.gif > cl.gif"},
        {"two frames, the second with its own table", "two.gif",
         "convert -size 30x20 plasma:fractal -colors 64 p.gif && convert -size 30x20 gradient:green-yellow -colors 8 "
         "y.gif && gifsicle p.gif y.gif > two.gif"},
        {"grey", "grey.gif", "convert -size 19x7 gradient:black-white -colorspace gray -colors 7 grey.gif"},
    };
    for (const Case& c : cases) {
        const Bytes file = make(c.name, c.command);
        ASSERT_FALSE(file.empty()) << c.what;
        auto r = decode(file, nullptr);
        ASSERT_TRUE(r.has_value()) << c.what << ": " << r.error();
        std::vector<std::uint8_t> oracle_alpha, alpha;
        auto o = gif_test::oracle_decode(file, &oracle_alpha);
        ASSERT_TRUE(o.has_value()) << c.what;
        EXPECT_EQ(r->image.width, o->width) << c.what;
        EXPECT_EQ(r->image.height, o->height) << c.what;
        // rgb_of fills `alpha` alongside the colours, so transparency is compared with the
        // oracle's as well as the RGB values.
        EXPECT_EQ(gif_test::rgb_of(r->image, &alpha), o->rgb) << c.what;
        EXPECT_EQ(alpha, oracle_alpha) << c.what;
        if (c.name == "cl.gif") {
            // The comment extension (label 0xFE) is kept as its raw sub-blocks: a length byte of
            // 5, the five characters, then the zero terminator.
            EXPECT_EQ(r->image.metadata, (std::vector<MetadataItem>{{{0xFE}, {5, 'h', 'e', 'l', 'l', 'o', 0}}}));
        }
        if (c.name == "t.gif") {
            EXPECT_NE(std::count(alpha.begin(), alpha.end(), 0), 0) << "no transparent pixel";
        }
    }
}

TEST_F(GifToolFiles, LocalTableOverridesTheGlobalOne) {
    // The global table holds two colours, and the image carries a three-colour local table. Index
    // 2 exists only in the local table, so pixel 0 must read 30, 20, 10 from it; indices 0 and 1
    // likewise come from the local table, not from 1,2,3 and 4,5,6.
    gif_test::GifFile f(3, 1, {1, 2, 3, 4, 5, 6});
    f.image(0, 0, 3, 1, {2, 0, 1}, 8, {90, 80, 70, 60, 50, 40, 30, 20, 10}).trailer();
    auto r = decode(f.bytes, nullptr);
    ASSERT_TRUE(r.has_value()) << r.error();
    auto o = gif_test::oracle_decode(f.bytes);
    ASSERT_TRUE(o.has_value());
    EXPECT_EQ(gif_test::rgb_of(r->image), o->rgb);
    EXPECT_EQ(o->rgb, (Bytes{30, 20, 10, 90, 80, 70, 60, 50, 40}));
}

TEST_F(GifToolFiles, CorruptSecondFrameFailsTheDecode) {
    Bytes file = make("two.gif",
                      "convert -size 30x20 plasma:fractal -colors 64 p.gif && convert -size 30x20 gradient:green-yellow "
                      "-colors 8 y.gif && gifsicle p.gif y.gif > two.gif");
    const auto images = image_offsets(file);
    ASSERT_EQ(images.size(), 2u);
    // The second image's first data sub-block becomes all ones: a code far beyond the dictionary.
    std::size_t at = images[1] + 9;
    const std::uint8_t packed = file.at(images[1] + 8);
    if (packed & 0x80) at += 3u << ((packed & 7) + 1);
    at += 1;  // LZW code size
    for (std::size_t i = 1; i <= file.at(at); ++i) file.at(at + i) = 0xFF;
    ASSERT_TRUE(gif_test::oracle_decode(file).has_value());  // the first image alone still reads
    auto r = decode(file, nullptr);
    ASSERT_FALSE(r.has_value());
    // The failure must name the image and carry the offset recorded for the second image, not that
    // of the first image or of the file's start.
    EXPECT_EQ(r.error().identity(), "gif_image");
    EXPECT_EQ(r.error().offset(), images[1]);
}

// A first image smaller than the logical screen: decoding gives the screen's size, as
// inspection reports; the image's area holds the oracle's colours and the rest the background.
TEST_F(GifToolFiles, OffsetImageOnTheLogicalScreen) {
    const Bytes file = make("off.gif",
                            "convert -size 30x20 plasma:fractal -colors 64 p.gif && gifsicle -S 50x40 -p 5,6 p.gif > off.gif");
    auto r = decode(file, nullptr);
    ASSERT_TRUE(r.has_value()) << r.error();
    auto info = pictor::codecs::gif::inspect::inspect(file);
    ASSERT_TRUE(info.has_value());
    EXPECT_EQ(r->image.width, 50u);
    EXPECT_EQ(r->image.height, 40u);
    EXPECT_EQ(info->width, r->image.width);
    EXPECT_EQ(info->height, r->image.height);
    auto o = gif_test::oracle_decode(file);
    ASSERT_TRUE(o.has_value());
    ASSERT_EQ(o->width, 30u);
    const Bytes rgb = gif_test::rgb_of(r->image);
    // Byte 11 of the logical screen descriptor is the background colour index. Pixels outside the
    // placed image must show that palette entry.
    const std::uint8_t background = file.at(11);
    const Bytes fill(r->image.palette->rgb.begin() + 3 * background, r->image.palette->rgb.begin() + 3 * background + 3);
    for (std::uint32_t y = 0; y < 40; ++y) {
        for (std::uint32_t x = 0; x < 50; ++x) {
            const Bytes got(rgb.begin() + 3 * (y * 50 + x), rgb.begin() + 3 * (y * 50 + x) + 3);
            // gifsicle places the 30x20 image at (5, 6), so the image covers x in [5, 35) and y in
            // [6, 26). For example, screen pixel (5, 6) maps to the oracle's pixel 0.
            const bool inside = x >= 5 && x < 35 && y >= 6 && y < 26;
            const Bytes want = inside ? Bytes(o->rgb.begin() + 3 * ((y - 6) * 30 + (x - 5)),
                                              o->rgb.begin() + 3 * ((y - 6) * 30 + (x - 5)) + 3)
                                      : fill;
            ASSERT_EQ(got, want) << x << "," << y;
        }
    }
}
