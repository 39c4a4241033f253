// Files made by Debian's TIFF and netpbm tools decode to the pixels they were made from:
// every compression, predictor 2, strips and tiles, both byte orders, every layout.
#include <gtest/gtest.h>

#include <map>

#include "pictor/codecs/tiff/decode.hpp"
#include "pictor/codecs/tiff/inspect.hpp"
#include "tests/pictor/codecs/tiff/tiff_test_util.hpp"

using namespace pictor::codecs::tiff;
using pictor::types::ImageMode;
using tiff_test::Bytes;
using tiff_test::message_of;
using tiff_test::path_arg;
using tiff_test::run;

namespace {

// Odd sizes keep strips and tiles from dividing the image evenly: with "-r 5" the 21 rows make
// four 5-row strips and a last strip of 1 row, and with 16 x 16 tiles the 37 columns need 3 tiles
// across (the last holds 5 real columns) and the 21 rows need 2 tiles down (the last holds 5 real
// rows).
constexpr std::uint32_t kW = 37, kH = 21;

// All four tools are needed; each test skips as a whole rather than running with only some of
// them.
bool tools_present() {
    return tiff_test::have_tool("raw2tiff") && tiff_test::have_tool("tiffcp") && tiff_test::have_tool("tiffset") &&
           tiff_test::have_tool("pamtotiff");
}

// One raw2tiff input: bands, dtype and photometric go straight into the command line, sample_bytes
// sizes the raw buffer, and mode is the ImageMode the decoder must report.
struct Source {
    const char* name;
    int bands;
    const char* dtype;
    int sample_bytes;
    const char* photometric;
    int extra;  // ExtraSamples of the last band: 0 none, 2 unassociated alpha, 1 associated alpha
    ImageMode mode;
    bool invert;  // expected bytes are the complement of the raw bytes
    bool is_signed = false;  // samples are two's complement, read as 32-bit integers
};

// Each of invert, extra == 1 and is_signed rebuilds the expected bytes from raw on its own, so no
// row sets more than one of them.
const Source kSources[] = {
    {"grey8", 1, "byte", 1, "minisblack", 0, ImageMode::L8, false},
    {"white8", 1, "byte", 1, "miniswhite", 0, ImageMode::L8, true},
    {"grey16", 1, "short", 2, "minisblack", 0, ImageMode::L16, false},
    {"white16", 1, "short", 2, "miniswhite", 0, ImageMode::L16, true},
    {"grey32", 1, "long", 4, "minisblack", 0, ImageMode::I32, false},
    {"signed8", 1, "sbyte", 1, "minisblack", 0, ImageMode::I32, false, true},
    {"signed16", 1, "sshort", 2, "minisblack", 0, ImageMode::I32, false, true},
    {"signed32", 1, "slong", 4, "minisblack", 0, ImageMode::I32, false, true},
    {"float32", 1, "float", 4, "minisblack", 0, ImageMode::F32, false},
    {"greyalpha", 2, "byte", 1, "minisblack", 2, ImageMode::La8, false},
    {"greyalpha-associated", 2, "byte", 1, "minisblack", 1, ImageMode::La8, false},
    {"rgb", 3, "byte", 1, "rgb", 0, ImageMode::Rgb8, false},
    {"rgba", 4, "byte", 1, "rgb", 2, ImageMode::Rgba8, false},
    {"rgba-associated", 4, "byte", 1, "rgb", 1, ImageMode::Rgba8, false},
    {"cmyk", 4, "byte", 1, "cmyk", 0, ImageMode::Cmyk8, false},
};

// Runs a tool command and fails the test with its output when it does not succeed.
bool tool(const std::string& cmd) {
    // The check is EXPECT, not ASSERT, so one failed command is recorded and the caller's loop can
    // skip that case with continue, or stop with ASSERT_TRUE.
    auto r = run(cmd);
    EXPECT_EQ(r.status, 0) << cmd << "\n" << r.output;
    return r.status == 0;
}

}  // namespace

TEST(TiffToolFiles, EveryLayoutCompressionTilingAndByteOrder) {
    if (!tools_present()) GTEST_SKIP() << "TIFF command-line tools are not installed";
    const auto dir = tiff_test::temp_dir();
    // A ":2" suffix asks tiffcp for that compression with predictor 2, horizontal differencing.
    const char* compressions[] = {"none", "lzw", "zip", "packbits", "lzw:2", "zip:2"};
    // Strips of 5 rows, or 16 x 16 tiles.
    const char* layouts[] = {"-r 5", "-t -w 16 -l 16"};
    // Either byte order, and either bit order (FillOrder 2 stores every byte of the
    // strips and tiles with its bits reversed).
    const char* orders[] = {"-L", "-B", "-L -f lsb2msb", "-B -f lsb2msb"};
    // Pre-incremented, so the sources get seeds 1 to 15 and each a different pattern.
    int seed = 0;
    for (const auto& src : kSources) {
        // Raw size in bytes, e.g. rgb: 37 * 21 * 3 * 1 = 2331, grey32: 37 * 21 * 1 * 4 = 3108.
        const std::size_t n = std::size_t{kW} * kH * src.bands * src.sample_bytes;
        Bytes raw = tiff_test::pattern(n, static_cast<std::uint32_t>(++seed));
        if (std::string(src.dtype) == "float") {
            // Keep the floats finite and ordinary: the low bytes vary, the exponent does not.
            for (std::size_t i = 3; i < n; i += 4) raw[i] = 0x3F;
        }
        const auto raw_path = dir / (std::string(src.name) + ".raw");
        const auto base = dir / (std::string(src.name) + ".tif");
        tiff_test::write_file(raw_path, raw);
        if (!tool("raw2tiff -M -w " + std::to_string(kW) + " -l " + std::to_string(kH) + " -b " +
                  std::to_string(src.bands) + " -d " + src.dtype + " -p " + src.photometric + " " +
                  path_arg(raw_path) + " " + path_arg(base))) {
            continue;
        }
        // Tag 338 is ExtraSamples; it is set with a count of 1 and the Source's extra value after
        // raw2tiff has written the base file.
        if (src.extra != 0 && !tool("tiffset -s 338 1 " + std::to_string(src.extra) + " " + path_arg(base))) continue;
        Bytes expected = raw;
        if (src.invert) {
            for (auto& b : expected) b = static_cast<std::uint8_t>(~b);
        }
        // Associated colours come out divided by their alpha, after every compression,
        // predictor, tiling and byte order.
        if (src.extra == 1) expected = tiff_test::straight_from_associated(raw, src.bands);
        // Signed samples become 32-bit integers; unsigned 32-bit ones past the largest
        // integer of an "I" pixel are held there.
        if (src.is_signed) expected = tiff_test::sign_extended(raw, src.sample_bytes);
        // Byte 3 of each 4 is taken as the most significant: a sample stored as 00 00 00 80 has
        // its top bit set and is expected as FF FF FF 7F, which is 2147483647.
        if (std::string(src.dtype) == "long") {
            for (std::size_t i = 3; i < expected.size(); i += 4) {
                if (expected[i] & 0x80) expected[i - 3] = expected[i - 2] = expected[i - 1] = 0xFF, expected[i] = 0x7F;
            }
        }
        // 6 compressions x 2 layouts x 4 orders give 48 files per source, 720 across the 15
        // sources.
        for (const char* comp : compressions) {
            for (const char* layout : layouts) {
                for (const char* order : orders) {
                    const std::string label = std::string(src.name) + " " + comp + " " + layout + " " + order;
                    // The same output path is overwritten for every case.
                    const auto out = dir / "case.tif";
                    // A failed tiffcp is already reported by tool; the case is skipped and the
                    // remaining cases still run.
                    if (!tool(std::string("tiffcp -c ") + comp + " " + layout + " " + order + " " + path_arg(base) +
                              " " + path_arg(out))) {
                        continue;
                    }
                    const Bytes file = tiff_test::read_file(out);
                    // The decoded image is the first member of the result pair.
                    auto dec = decode::decode_ifd(file);
                    ASSERT_TRUE(dec) << label << ": " << dec.error().debug_string();
                    const auto& img = dec->first;
                    EXPECT_EQ(img.mode, src.mode) << label;
                    EXPECT_EQ(img.width, kW) << label;
                    EXPECT_EQ(img.height, kH) << label;
                    // The whole buffers are compared with a bool, so a failure shows the label
                    // rather than thousands of bytes.
                    EXPECT_TRUE(img.pixels == expected) << label;
                    // Only the orders that begin with "-B" are big-endian; "-L -f lsb2msb" is
                    // little-endian.
                    EXPECT_EQ(img.source.byte_order, std::string(order).starts_with("-B")
                                                         ? pictor::types::ByteOrder::BigEndian
                                                         : pictor::types::ByteOrder::LittleEndian)
                        << label;
                    // Premultiplied is still reported for extra == 1, even though the pixels
                    // themselves come out straight.
                    if (src.extra != 0) {
                        EXPECT_EQ(img.source.alpha, src.extra == 2 ? pictor::types::AlphaMode::Straight
                                                                   : pictor::types::AlphaMode::Premultiplied)
                            << label;
                    }
                    EXPECT_TRUE(img.validate().has_value()) << label;
                    // The inspector reads the same bytes and must agree with the decoder on the
                    // mode and find one frame.
                    auto info = inspect::inspect_tiff(file);
                    ASSERT_TRUE(info) << label << ": " << message_of(info.error());
                    EXPECT_EQ(info->mode, src.mode) << label;
                    EXPECT_EQ(info->frame_count, 1u) << label;
                }
            }
        }
    }
}

TEST(TiffToolFiles, BilevelAndLowBitGrey) {
    if (!tools_present()) GTEST_SKIP() << "TIFF command-line tools are not installed";
    const auto dir = tiff_test::temp_dir();
    // A 10 x 3 bilevel image: PBM bit 1 is black, our L1 bit 1 is white.
    const Bytes pbm_rows = {0x12, 0x40, 0xFF, 0xC0, 0x80, 0x00};
    // A binary PBM header for a 10 x 3 image; each row takes 2 bytes (10 bits rounded up to 16),
    // so the six bytes that follow are the whole raster.
    Bytes pbm = {'P', '4', ' ', '1', '0', ' ', '3', '\n'};
    pbm.insert(pbm.end(), pbm_rows.begin(), pbm_rows.end());
    tiff_test::write_file(dir / "b.pbm", pbm);
    Bytes expect_l1;
    // Even entries are the first byte of a row, where all 8 bits are pixels; odd entries are the
    // second byte, where only the top 2 bits (pixels 9 and 10) are pixels, so 0xC0 clears the
    // padding after the complement.
    for (std::size_t i = 0; i < pbm_rows.size(); ++i) {
        expect_l1.push_back(static_cast<std::uint8_t>(~pbm_rows[i] & (i % 2 ? 0xC0 : 0xFF)));
    }
    // The two photometric choices store opposite bits, yet both must decode to the same L1 bytes.
    for (const char* photometric : {"-minisblack", "-miniswhite"}) {
        ASSERT_TRUE(tool(std::string("pamtotiff ") + photometric + " " + path_arg(dir / "b.pbm") + " > " +
                         path_arg(dir / "b.tif")));
        for (const char* comp : {"none", "lzw", "zip", "packbits"}) {
            for (const char* order : {"-L", "-B", "-f lsb2msb"}) {
                ASSERT_TRUE(tool(std::string("tiffcp -c ") + comp + " " + order + " " + path_arg(dir / "b.tif") + " " +
                                 path_arg(dir / "bc.tif")));
                auto dec = decode::decode_ifd(tiff_test::read_file(dir / "bc.tif"));
                ASSERT_TRUE(dec) << photometric << comp << ": " << dec.error().debug_string();
                EXPECT_EQ(dec->first.mode, ImageMode::L1);
                EXPECT_EQ(dec->first.pixels, expect_l1) << photometric << " " << comp << " " << order;
            }
        }
    }
    // 2- and 4-bit grey scale to 0..255.
    for (int maxval : {3, 15}) {
        Bytes pgm;
        const std::string head = "P5 7 5 " + std::to_string(maxval) + "\n";
        pgm.assign(head.begin(), head.end());
        Bytes expect;
        // 35 = 7 x 5 pixels. For maxval 3, i = 1 gives 5 % 4 = 1, expected 1 * 255 / 3 = 85; for
        // maxval 15, i = 3 gives 15, expected 255.
        for (int i = 0; i < 35; ++i) {
            pgm.push_back(static_cast<std::uint8_t>((i * 5) % (maxval + 1)));
            expect.push_back(static_cast<std::uint8_t>(pgm.back() * 255 / maxval));
        }
        tiff_test::write_file(dir / "g.pgm", pgm);
        ASSERT_TRUE(tool("pamtotiff " + path_arg(dir / "g.pgm") + " > " + path_arg(dir / "g.tif")));
        for (const char* comp : {"none", "lzw", "packbits"}) {
            // Only the fill order varies here; no byte-order flag is given.
            for (const char* fill : {"", " -f lsb2msb"}) {
                ASSERT_TRUE(tool(std::string("tiffcp -c ") + comp + fill + " " + path_arg(dir / "g.tif") + " " +
                                 path_arg(dir / "gc.tif")));
                const Bytes file = tiff_test::read_file(dir / "gc.tif");
                auto dec = decode::decode_ifd(file);
                ASSERT_TRUE(dec) << maxval << comp << fill << ": " << dec.error().debug_string();
                EXPECT_EQ(dec->first.mode, ImageMode::L8);
                EXPECT_EQ(dec->first.pixels, expect) << maxval << " " << comp << fill;
                // The inspector reports the stored depth even though the decoded pixels are 8-bit;
                // its result is used without a check.
                EXPECT_EQ(inspect::inspect_tiff(file)->bit_depth, maxval == 3 ? 2 : 4);
            }
        }
    }
}

TEST(TiffToolFiles, PalettesOfOneTwoFourAndEightBits) {
    if (!tools_present()) GTEST_SKIP() << "TIFF command-line tools are not installed";
    const auto dir = tiff_test::temp_dir();
    const std::uint8_t colours[][3] = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {10, 20, 30}, {200, 100, 50},
                                       {1, 2, 3},   {9, 9, 9},   {250, 250, 0}, {77, 0, 77}};
    struct Case {
        int bits;
        int colours;
    };
    // Each case uses no more colours than its bit depth can index: 2 of 2, 4 of 4, 9 of 16 and 9
    // of 256.
    for (const Case c : {Case{1, 2}, Case{2, 4}, Case{4, 9}, Case{8, 9}}) {
        Bytes ppm;
        const std::string head = "P6 11 6 255\n";
        ppm.assign(head.begin(), head.end());
        std::vector<int> which;
        // 66 = 11 x 6 pixels; i / 11 is the row, which shifts the sequence from row to row. For i
        // = 12 with 9 colours: (84 + 1) % 9 = 4, the colour {200, 100, 50}.
        for (int i = 0; i < 66; ++i) {
            which.push_back((i * 7 + i / 11) % c.colours);
            ppm.insert(ppm.end(), colours[which.back()], colours[which.back()] + 3);
        }
        tiff_test::write_file(dir / "p.ppm", ppm);
        ASSERT_TRUE(tool("pamtotiff -indexbits=" + std::to_string(c.bits) + " " + path_arg(dir / "p.ppm") + " > " +
                         path_arg(dir / "p.tif")));
        for (const char* comp : {"none", "lzw", "zip", "packbits"}) {
            for (const char* order : {"-L", "-B", "-L -f lsb2msb"}) {
                ASSERT_TRUE(tool(std::string("tiffcp -c ") + comp + " " + order + " " + path_arg(dir / "p.tif") + " " +
                                 path_arg(dir / "pc.tif")));
                const Bytes file = tiff_test::read_file(dir / "pc.tif");
                auto dec = decode::decode_ifd(file);
                const std::string label = std::to_string(c.bits) + " " + comp + " " + order;
                ASSERT_TRUE(dec) << label << ": " << dec.error().debug_string();
                const auto& img = dec->first;
                ASSERT_EQ(img.mode, ImageMode::P8) << label;
                ASSERT_TRUE(img.palette) << label;
                // 3 << bits is 3 bytes for each of 2^bits entries, e.g. 48 bytes for 4 bits: the
                // palette is expected to have every entry of its depth, not just the colours in
                // use.
                EXPECT_EQ(img.palette->rgb.size(), 3u << c.bits) << label;
                ASSERT_EQ(img.pixels.size(), 66u);
                for (int i = 0; i < 66; ++i) {
                    // Each pixel is checked through the palette by its colour, so any assignment
                    // of index numbers passes.
                    const std::size_t idx = img.pixels[i];
                    // Stops before reading past the palette if an index is out of range.
                    ASSERT_LT(idx * 3 + 2, img.palette->rgb.size());
                    EXPECT_EQ(img.palette->rgb[idx * 3], colours[which[i]][0]) << label << " pixel " << i;
                    EXPECT_EQ(img.palette->rgb[idx * 3 + 1], colours[which[i]][1]) << label << " pixel " << i;
                    EXPECT_EQ(img.palette->rgb[idx * 3 + 2], colours[which[i]][2]) << label << " pixel " << i;
                }
                auto info = inspect::inspect_tiff(file);
                ASSERT_TRUE(info);
                EXPECT_EQ(info->bit_depth, c.bits);
                // The inspector's palette must equal the decoder's.
                EXPECT_EQ(info->palette, img.palette);
            }
        }
    }
}

TEST(TiffToolFiles, PagesAndBigTiff) {
    if (!tools_present()) GTEST_SKIP() << "TIFF command-line tools are not installed";
    const auto dir = tiff_test::temp_dir();
    // 24 bytes for a 6 x 4 page and 18 bytes for a 9 x 2 page, one byte per pixel as the
    // first-page check below expects.
    const Bytes a = tiff_test::pattern(6 * 4, 1), b = tiff_test::pattern(9 * 2, 2);
    tiff_test::write_file(dir / "a.raw", a);
    tiff_test::write_file(dir / "b.raw", b);
    ASSERT_TRUE(tool("raw2tiff -M -w 6 -l 4 " + path_arg(dir / "a.raw") + " " + path_arg(dir / "a.tif")));
    ASSERT_TRUE(tool("raw2tiff -M -w 9 -l 2 " + path_arg(dir / "b.raw") + " " + path_arg(dir / "b.tif")));
    // With several inputs tiffcp writes them as pages of one file, here a, b, a, which gives three
    // directories.
    ASSERT_TRUE(tool("tiffcp " + path_arg(dir / "a.tif") + " " + path_arg(dir / "b.tif") + " " +
                     path_arg(dir / "a.tif") + " " + path_arg(dir / "m.tif")));
    const Bytes multi = tiff_test::read_file(dir / "m.tif");
    auto info = inspect::inspect_tiff(multi);
    ASSERT_TRUE(info);
    EXPECT_EQ(info->frame_count, 3u);
    EXPECT_TRUE(info->animated);
    EXPECT_TRUE(info->complete);
    // decode_ifd decodes the first page only, so its width and pixels are those of a.
    auto dec = decode::decode_ifd(multi);
    ASSERT_TRUE(dec);
    EXPECT_EQ(dec->first.width, 6u);
    EXPECT_EQ(dec->first.pixels, a);

    // -8 makes tiffcp write BigTIFF, which both the inspector and the decoder must reject with the
    // same message.
    ASSERT_TRUE(tool("tiffcp -8 " + path_arg(dir / "a.tif") + " " + path_arg(dir / "big.tif")));
    const Bytes big = tiff_test::read_file(dir / "big.tif");
    auto bi = inspect::inspect_tiff(big);
    ASSERT_FALSE(bi);
    EXPECT_EQ(bi.error().message(), "TIFF BigTIFF directory layout is unsupported");
    auto bd = decode::decode_ifd(big);
    ASSERT_FALSE(bd);
    EXPECT_EQ(bd.error().message(), "TIFF BigTIFF directory layout is unsupported");
}
