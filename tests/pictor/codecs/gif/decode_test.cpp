#include "pictor/codecs/gif/decode.hpp"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "pictor/codecs/gif/inspect.hpp"
#include "tests/pictor/codecs/gif/gif_streams.hpp"

using gif_test::Bytes;
using gif_test::GifFile;
using gif_test::pack_codes;
using pictor::codecs::error::CodecError;
using pictor::codecs::error::DecodeDiagnostic;
using pictor::codecs::error::DiagnosticKind;
using pictor::codecs::gif::decode::decode;
using pictor::types::AlphaMode;
using pictor::types::ImageFormat;
using pictor::types::ImageMode;
using pictor::types::MetadataItem;
using pictor::types::OpaqueBlock;

namespace {

const Bytes kTable2 = {10, 20, 30, 40, 50, 60};  // two entries

// A minimal valid file: 2 x 1 screen and image with a two-entry global table.
GifFile simple() {
    GifFile f(2, 1, kTable2);
    f.image(0, 0, 2, 1, {1, 0});
    return f;
}

}  // namespace

TEST(GifDecode, TrailerAndConsumedLength) {
    GifFile f = simple();
    const std::uint64_t end = f.bytes.size();
    auto cut = decode(f.bytes, nullptr);
    ASSERT_FALSE(cut.has_value());
    EXPECT_EQ(cut.error(), CodecError::at(CodecError::need_more("truncated GIF byte field", end + 1), end, "gif_block"));

    f.trailer();
    Bytes padded = f.bytes;
    padded.insert(padded.end(), {0xFF, 0x00, 0x13});  // never read
    for (const Bytes* b : {&f.bytes, &padded}) {
        auto r = decode(*b, nullptr);
        ASSERT_TRUE(r.has_value()) << r.error();
        EXPECT_EQ(r->consumed, end + 1);
        EXPECT_EQ(r->image.mode, ImageMode::P8);
        EXPECT_EQ(r->image.pixels, (Bytes{1, 0}));
        EXPECT_EQ(r->image.palette->rgb, kTable2);
        EXPECT_TRUE(r->image.palette->alpha.empty());
        EXPECT_TRUE(r->diagnostics.empty());
    }
}

TEST(GifDecode, HeaderAndBlockErrors) {
    struct Case { const char* what; Bytes file; CodecError error; };
    GifFile no_image(2, 1, kTable2);
    no_image.trailer();
    GifFile stray = simple();
    stray.bytes.push_back(0x99);
    GifFile zero_width(2, 1, kTable2);
    zero_width.image(0, 0, 0, 1, {});
    GifFile huge(2, 1, kTable2);
    huge.image_lzw(0, 0, 65535, 65535, 8, {});
    GifFile bad_code_size(2, 1, kTable2);
    bad_code_size.image_lzw(0, 0, 2, 1, 12, pack_codes(8, {256, 1, 0, 257}));
    const Bytes whole = simple().bytes;
    const std::uint64_t image_at = 13 + 6 + 1;  // just after the 0x2C byte
    const Case cases[] = {
        {"five bytes", {'G', 'I', 'F', '8', '9'}, CodecError::need_more("truncated GIF field", 6)},
        {"signature", {'G', 'I', 'F', '8', '8', 'a', 0, 0}, CodecError::malformed("invalid GIF signature")},
        {"screen cut short", {'G', 'I', 'F', '8', '7', 'a', 1, 0, 1}, CodecError::need_more("truncated GIF field", 10)},
        {"global table cut short", Bytes(whole.begin(), whole.begin() + 15),
         CodecError::need_more("truncated GIF field", 19)},
        {"trailer before any image", no_image.bytes, CodecError::malformed("GIF contains no image frame")},
        {"unknown marker", stray.bytes, CodecError::malformed("unknown GIF block marker")},
        {"zero width", zero_width.bytes,
         CodecError::at(CodecError::dimensions("GIF frame dimensions must be nonzero"), image_at, "gif_image")},
        {"over the pixel limit", huge.bytes,
         CodecError::at(CodecError::dimensions("GIF frame expands beyond Vellum's decompression-bomb limit"), image_at,
                        "gif_image")},
        {"LZW code size", bad_code_size.bytes,
         CodecError::at(CodecError::malformed("invalid GIF LZW minimum code size"), image_at, "gif_image")},
    };
    for (const Case& c : cases) {
        auto r = decode(c.file, nullptr);
        ASSERT_FALSE(r.has_value()) << c.what;
        EXPECT_EQ(r.error(), c.error) << c.what << ": " << r.error();
    }
}

TEST(GifDecode, GraphicControlOddities) {
    // Size byte 5: still four fields and a terminator, and one diagnostic at the 0x21 byte.
    GifFile odd(2, 1, kTable2);
    const std::uint64_t control_at = odd.bytes.size();
    odd.control(true, 1, 0, 5);
    odd.image(0, 0, 2, 1, {1, 0}).trailer();
    auto r = decode(odd.bytes, nullptr);
    ASSERT_TRUE(r.has_value()) << r.error();
    EXPECT_EQ(r->diagnostics, (std::vector<DecodeDiagnostic>{
                                  {control_at, "gif_graphic_control", DiagnosticKind::Anomaly, std::nullopt, ImageFormat::Gif}}));
    EXPECT_EQ(r->image.palette->alpha, (Bytes{255, 0}));
    EXPECT_EQ(r->image.source.alpha, AlphaMode::TransparentIndex);

    // Terminator 3: three bytes and a sub-block chain are skipped, then stray bytes are tolerated
    // until the image descriptor.
    GifFile longer(2, 1, kTable2);
    longer.control(false, 0, 0, 4, 3);
    longer.bytes.insert(longer.bytes.end(), {7, 7, 7, 2, 9, 9, 0, 0x99, 0x42});
    longer.image(0, 0, 2, 1, {0, 1}).trailer();
    auto l = decode(longer.bytes, nullptr);
    ASSERT_TRUE(l.has_value()) << l.error();
    EXPECT_EQ(l->image.pixels, (Bytes{0, 1}));
    // The leniency ends with the image.
    longer.bytes.insert(longer.bytes.end() - 1, 0x99);
    EXPECT_EQ(decode(longer.bytes, nullptr).error(), CodecError::malformed("unknown GIF block marker"));
}

TEST(GifDecode, LayoutAndPalette) {
    struct Case {
        const char* what;
        Bytes table;
        bool transparent;
        std::uint8_t index;
        Bytes pixels;
        ImageMode mode;
        Bytes rgb;    // palette (P8)
        Bytes alpha;  // palette alpha (P8)
    };
    const Bytes ramp = {0, 0, 0, 1, 1, 1, 2, 2, 2, 3, 3, 3};
    const Case cases[] = {
        {"no table: indices as grey", {}, false, 0, {7, 200}, ImageMode::L8, {}, {}},
        {"grey ramp: grey", ramp, false, 0, {3, 1}, ImageMode::L8, {}, {}},
        {"grey ramp with transparency: indexed", ramp, true, 2, {3, 1}, ImageMode::P8, ramp, {255, 255, 0, 255}},
        {"index past the table: black entries", kTable2, false, 0, {3, 0}, ImageMode::P8,
         {10, 20, 30, 40, 50, 60, 0, 0, 0, 0, 0, 0}, {}},
        {"transparent index past the entries: opaque", kTable2, true, 5, {1, 0}, ImageMode::P8, kTable2, {}},
    };
    for (const Case& c : cases) {
        GifFile f(2, 1, c.table);
        if (c.transparent) f.control(true, c.index);
        f.image(0, 0, 2, 1, c.pixels).trailer();
        auto r = decode(f.bytes, nullptr);
        ASSERT_TRUE(r.has_value()) << c.what << ": " << r.error();
        EXPECT_EQ(r->image.mode, c.mode) << c.what;
        EXPECT_EQ(r->image.pixels, c.pixels) << c.what;
        EXPECT_TRUE(r->image.validate().has_value()) << c.what;
        if (c.mode == ImageMode::P8) {
            ASSERT_TRUE(r->image.palette.has_value()) << c.what;
            EXPECT_EQ(r->image.palette->rgb, c.rgb) << c.what;
            EXPECT_EQ(r->image.palette->alpha, c.alpha) << c.what;
        } else {
            EXPECT_FALSE(r->image.palette.has_value()) << c.what;
        }
    }
}

TEST(GifDecode, ExtensionsAreKept) {
    GifFile f(2, 1, kTable2);
    const Bytes comment = {3, 'h', 'e', 'y', 0};
    const Bytes netscape = {11, 'N', 'E', 'T', 'S', 'C', 'A', 'P', 'E', '2', '.', '0', 3, 1, 0, 0, 0};
    const Bytes other_app = {11, 'X', 'M', 'P', ' ', 'D', 'a', 't', 'a', 'X', 'M', 'P', 2, 'a', 'b', 0};
    const Bytes plain_text = {12, 0, 0, 0, 0, 2, 0, 1, 0, 8, 8, 1, 0, 1, 'z', 0};
    const Bytes unknown = {1, 42, 0};
    f.extension(0xFE, comment).extension(0xFF, netscape).extension(0xFF, other_app);
    f.extension(0x01, plain_text).extension(0xF8, unknown);
    f.image(0, 0, 2, 1, {0, 1}).trailer();
    auto r = decode(f.bytes, nullptr);
    ASSERT_TRUE(r.has_value()) << r.error();
    EXPECT_EQ(r->image.metadata, (std::vector<MetadataItem>{{{0xFE}, comment}, {{0xFF}, other_app}, {{0x01}, plain_text}}));
    EXPECT_EQ(r->image.opaque_blocks, (std::vector<OpaqueBlock>{{{0xF8}, unknown, true}}));
}

TEST(GifDecode, LaterImagesAreCheckedAndDropped) {
    GifFile f(2, 1, kTable2);
    f.image(0, 0, 2, 1, {1, 1});
    const std::uint64_t second = f.bytes.size() + 1;
    GifFile good = f, bad = f, short_data = f;
    good.image(0, 0, 2, 1, {0, 0}).trailer();
    auto r = decode(good.bytes, nullptr);
    ASSERT_TRUE(r.has_value()) << r.error();
    EXPECT_EQ(r->image.pixels, (Bytes{1, 1}));
    // A future code in the second image fails the whole decode.
    bad.image_lzw(0, 0, 2, 1, 8, pack_codes(8, {256, 1, 300, 257})).trailer();
    EXPECT_EQ(decode(bad.bytes, nullptr).error(),
              CodecError::at(CodecError::malformed("GIF LZW code references a future dictionary entry"), second,
                             "gif_image"));
    short_data.image_lzw(0, 0, 2, 1, 8, pack_codes(8, {256, 1, 257})).trailer();
    EXPECT_EQ(decode(short_data.bytes, nullptr).error(),
              CodecError::at(CodecError::malformed("GIF LZW stream ended before filling the frame"), second, "gif_image"));
}

// The first image sits at its offset on the canvas inspection reports; uncovered pixels take
// the transparent index when the image has one, else the background index.
TEST(GifDecode, FirstImageOnTheCanvas) {
    struct Case { const char* what; bool transparent; Bytes table; std::uint32_t w, h; Bytes pixels; Bytes alpha; };
    const Bytes table3 = {10, 20, 30, 40, 50, 60, 70, 80, 90};
    // Screen 4 x 3, background index 2; a 2 x 2 image at (1, 1) of indices 0 1 / 1 0.
    const Bytes placed = {2, 2, 2, 2, 2, 0, 1, 2, 2, 1, 0, 2};
    const Case cases[] = {
        {"background fill", false, table3, 4, 3, placed, {}},
        // The three entries fill a table of four.
        {"transparent fill", true, table3, 4, 3, {1, 1, 1, 1, 1, 0, 1, 1, 1, 1, 0, 1}, {255, 0, 255, 255}},
        {"grey without a table", false, {}, 4, 3, placed, {}},
    };
    for (const Case& c : cases) {
        GifFile f(4, 3, c.table, 2);
        if (c.transparent) f.control(true, 1);
        f.image(1, 1, 2, 2, {0, 1, 1, 0}).trailer();
        auto r = decode(f.bytes, nullptr);
        ASSERT_TRUE(r.has_value()) << c.what << ": " << r.error();
        EXPECT_EQ(r->image.width, c.w) << c.what;
        EXPECT_EQ(r->image.height, c.h) << c.what;
        EXPECT_EQ(r->image.pixels, c.pixels) << c.what;
        if (r->image.palette) {
            EXPECT_EQ(r->image.palette->alpha, c.alpha) << c.what;
        }
        auto info = pictor::codecs::gif::inspect::inspect(f.bytes);
        ASSERT_TRUE(info.has_value());
        EXPECT_EQ(info->width, r->image.width) << c.what;
        EXPECT_EQ(info->height, r->image.height) << c.what;
    }
    // A later image beyond the screen grows the canvas; the background index past a two-entry
    // table gets a black entry.
    GifFile grown(2, 1, kTable2, 3);
    grown.image(0, 0, 2, 1, {1, 0}).image(1, 1, 2, 1, {0, 0}).trailer();
    auto g = decode(grown.bytes, nullptr);
    ASSERT_TRUE(g.has_value()) << g.error();
    EXPECT_EQ(g->image.width, 3u);
    EXPECT_EQ(g->image.height, 2u);
    EXPECT_EQ(g->image.pixels, (Bytes{1, 0, 3, 3, 3, 3}));
    EXPECT_EQ(g->image.palette->rgb, (Bytes{10, 20, 30, 40, 50, 60, 0, 0, 0, 0, 0, 0}));
    EXPECT_TRUE(g->image.validate().has_value());
}

TEST(GifDecode, InterlacedImage) {
    const Bytes table = {0, 0, 0, 255, 255, 255, 9, 9, 9, 7, 7, 7};
    // Rows 0..4 stored in the order 0, 4, 2, 1, 3; one pixel each, the row number.
    GifFile f(1, 5, table);
    f.image(0, 0, 1, 5, {0, 3, 2, 0, 1}, 2, {}, true).trailer();
    auto r = decode(f.bytes, nullptr);
    ASSERT_TRUE(r.has_value()) << r.error();
    EXPECT_EQ(r->image.pixels, (Bytes{0, 0, 2, 1, 3}));
}

// Without any colour table the values are the indices, so a transparent index is a grey value
// that is transparent wherever a pixel holds it: the decoder and the inspection both report it
// as the image's colour key. A table (global or local, a ramp here) makes the image indexed
// with the transparency in its palette instead; no control block, a clear flag, or a control
// block that belongs to a later image gives no key.
TEST(GifDecode, TablelessTransparentIndexIsAColourKey) {
    Bytes ramp;
    for (int i = 0; i < 256; ++i) ramp.insert(ramp.end(), 3, static_cast<std::uint8_t>(i));
    enum class Table { None, Global, Local };
    enum class Control { None, Clear, Set, SetOnLaterImage };
    // Screen 3 x 2, image 2 x 2 at (1, 0): the uncovered column takes the transparent index
    // when the first image has one, else the background index 4.
    const Bytes indices = {0, 7, 7, 255};
    for (const std::uint8_t index : {std::uint8_t{7}, std::uint8_t{0}, std::uint8_t{255}, std::uint8_t{200}}) {
        for (const Table table : {Table::None, Table::Global, Table::Local}) {
            for (const Control control : {Control::None, Control::Clear, Control::Set, Control::SetOnLaterImage}) {
                const std::string what = "index " + std::to_string(index) + ", table " +
                                         std::to_string(static_cast<int>(table)) + ", control " +
                                         std::to_string(static_cast<int>(control));
                GifFile f(3, 2, table == Table::Global ? ramp : Bytes{}, 4);
                if (control == Control::Clear) f.control(false, index);
                if (control == Control::Set) f.control(true, index);
                f.image(1, 0, 2, 2, indices, 8, table == Table::Local ? ramp : Bytes{});
                if (control == Control::SetOnLaterImage) f.control(true, index);
                f.image(0, 0, 1, 1, {index}).trailer();
                auto r = decode(f.bytes, nullptr);
                ASSERT_TRUE(r.has_value()) << what << ": " << r.error();
                const bool keyed = control == Control::Set;
                const std::uint8_t fill = keyed ? index : 4;
                EXPECT_EQ(r->image.pixels, (Bytes{fill, 0, 7, fill, 7, 255})) << what;
                EXPECT_TRUE(r->image.validate().has_value()) << what;
                auto info = pictor::codecs::gif::inspect::inspect(f.bytes);
                ASSERT_TRUE(info.has_value()) << what;
                if (table == Table::None) {
                    const std::vector<std::uint16_t> key =
                        keyed ? std::vector<std::uint16_t>{index} : std::vector<std::uint16_t>{};
                    EXPECT_EQ(r->image.mode, ImageMode::L8) << what;
                    EXPECT_EQ(r->image.source.color_key, key) << what;
                    EXPECT_EQ(info->mode, ImageMode::L8) << what;
                    EXPECT_EQ(info->source.color_key, key) << what;
                } else {
                    // The twin: indexed when transparent, with the transparent entry's alpha 0.
                    EXPECT_TRUE(r->image.source.color_key.empty()) << what;
                    EXPECT_TRUE(info->source.color_key.empty()) << what;
                    EXPECT_EQ(r->image.mode, keyed ? ImageMode::P8 : ImageMode::L8) << what;
                    if (keyed) {
                        ASSERT_TRUE(r->image.palette.has_value()) << what;
                        Bytes alpha(256, 255);
                        alpha[index] = 0;
                        EXPECT_EQ(r->image.palette->alpha, alpha) << what;
                    }
                }
            }
        }
    }
}

namespace {

// A frame of w x h pixels in about 70 KB: strings that grow by one pixel a code until the
// dictionary is full, then the longest string over and over.
Bytes long_strings(std::uint64_t pixels) {
    std::vector<unsigned> codes{256, 0};
    std::uint64_t have = 1;
    for (unsigned code = 258; code < 4096 && have < pixels; ++code) {
        codes.push_back(code);
        have += code - 256;
    }
    while (have < pixels) {
        codes.push_back(4095);
        have += 3839;
    }
    codes.push_back(257);
    return pack_codes(8, codes);
}

// Peak resident memory (KiB) of a child process that decodes the file; -1 when it fails.
long child_peak_kib(const Bytes& file) {
    int fds[2];
    if (::pipe(fds) != 0) return -1;
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(fds[0]);
        long peak = -1;
        if (decode(file, nullptr).has_value()) {
            rusage u{};
            ::getrusage(RUSAGE_SELF, &u);
            peak = u.ru_maxrss;
        }
        (void)!::write(fds[1], &peak, sizeof peak);
        ::_exit(0);
    }
    ::close(fds[1]);
    long peak = -1;
    if (::read(fds[0], &peak, sizeof peak) != sizeof peak) peak = -1;
    ::close(fds[0]);
    ::waitpid(pid, nullptr, 0);
    return peak;
}

}  // namespace

// 13,000 x 13,000 frames (each within the pixel limit): later frames are checked without
// pixel memory, so thirty of them cost what two cost.
TEST(GifDecode, ManyHugeFramesKeepMemoryFlat) {
    const std::uint16_t side = 13000;
    const Bytes data = long_strings(std::uint64_t{side} * side);
    const auto file_with = [&](int frames) {
        GifFile f(side, side);
        for (int i = 0; i < frames; ++i) f.image_lzw(0, 0, side, side, 8, data);
        f.trailer();
        return f.bytes;
    };
    const Bytes two = file_with(2), thirty = file_with(30);
    {
        auto r = decode(thirty, nullptr);
        ASSERT_TRUE(r.has_value()) << r.error();
        EXPECT_EQ(r->image.width, side);
        EXPECT_EQ(r->image.mode, ImageMode::L8);
        EXPECT_EQ(r->image.pixels[0], 0);
        EXPECT_EQ(r->image.pixels.back(), 0);
    }
    const long peak_two = child_peak_kib(two), peak_thirty = child_peak_kib(thirty);
    ASSERT_GT(peak_two, 0);
    ASSERT_GT(peak_thirty, 0);
    // The 28 extra frames (169 MB of pixels each) add no more than a few MiB (the file is 2 MB
    // longer).
    EXPECT_LE(peak_thirty, peak_two + 8 * 1024) << peak_two << " KiB for two frames";
}
