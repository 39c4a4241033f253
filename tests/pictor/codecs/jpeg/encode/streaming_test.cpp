// The streaming encoders write the general path's file byte for byte (the token forces the
// general path), over ragged sizes, restarts and the restart limit; the fused 4:2:0 encoder's
// one stated difference; the worked scans of flat images; and the front's choice of encoder.
#include "pictor/codecs/jpeg/encode/streaming.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "pictor/codecs/jpeg/encode/colour.hpp"
#include "pictor/codecs/jpeg/encode/front.hpp"
#include "pictor/codecs/jpeg/encode/quant.hpp"
#include "pictor/codecs/jpeg/kernels/rgb_to_ycbcr.hpp"
#include "pictor/codecs/jpeg/tables.hpp"
#include "pictor/cpu_clones.hpp"

namespace {

using namespace pictor::codecs::jpeg::encode;
using pictor::codecs::error::CodecError;
using pictor::types::DecodedImage;
using pictor::types::ImageMode;
using Bytes = std::vector<std::uint8_t>;

// Gradients, hard edges and noise, so that blocks carry DC steps, long zero runs and
// coefficients past 127 at high qualities.
DecodedImage test_image(ImageMode mode, std::uint32_t w, std::uint32_t h, std::uint32_t seed) {
    DecodedImage img;
    img.width = w;
    img.height = h;
    img.mode = mode;
    img.color_type = pictor::types::color_type_for(mode);
    img.pixels.resize(*pictor::types::pixel_byte_count(mode, w, h), 0);
    std::uint32_t state = seed * 2654435761u + 7;
    const std::size_t channels = mode == ImageMode::L1 ? 1 : img.pixels.size() / (std::size_t{w} * h);
    const std::size_t row_bytes = mode == ImageMode::L1 ? (w + 7) / 8 : w * channels;
    for (std::size_t y = 0; y < h; ++y) {
        for (std::size_t i = 0; i < row_bytes; ++i) {
            state = state * 1103515245u + 12345u;
            const std::size_t x = i / channels, c = i % channels;
            std::uint32_t v = static_cast<std::uint32_t>(x * (29 + 13 * c) + y * (17 + 5 * c)) % 256;
            if ((x / 6 + y / 5 + c) % 3 == 0) v = 255 - v;
            v = (v + (state >> 16) % 24) % 256;
            img.pixels[y * row_bytes + i] = static_cast<std::uint8_t>(v);
        }
    }
    return img;
}

Bytes general_path(const DecodedImage& img, const JpegEncodeOptions& o) {
    const pictor::WorkBudgetToken token(0, pictor::ResourceLimit::Unlimited);
    auto r = encode_with_token(img, o, &token);
    EXPECT_TRUE(r.has_value()) << r.error();
    return r ? *r : Bytes{};
}

struct Tables {
    std::vector<QuantTable> quant;
    QuantDivisors luma, chroma;
};

Tables tables_for(std::optional<std::uint8_t> quality) {
    const std::uint32_t q = effective_quality(quality);
    Tables t;
    t.quant = {scaled_quant_table(pictor::codecs::jpeg::tables::kLuminanceQuant, q),
               scaled_quant_table(pictor::codecs::jpeg::tables::kChrominanceQuant, q)};
    t.luma = quant_divisors(t.quant[0]);
    t.chroma = quant_divisors(t.quant[1]);
    return t;
}

// Each streamer, the 4:2:2, 4:4:4 and CMYK ones both from planes and from interleaved pixels.
enum class Streamer { Grey, Bilevel, Cmyk, CmykPixels, Ycbcr422, Ycbcr422Rgb, Ycbcr444, Ycbcr444Rgb, Fused420Rgb, Fused420Planes };

const char* name_of(Streamer s) {
    switch (s) {
        case Streamer::Grey: return "grey";
        case Streamer::Bilevel: return "bilevel";
        case Streamer::Cmyk: return "cmyk";
        case Streamer::CmykPixels: return "cmyk pixels";
        case Streamer::Ycbcr422: return "422";
        case Streamer::Ycbcr422Rgb: return "422 rgb";
        case Streamer::Ycbcr444: return "444";
        case Streamer::Ycbcr444Rgb: return "444 rgb";
        case Streamer::Fused420Rgb: return "420 rgb";
        case Streamer::Fused420Planes: return "420 planes";
    }
    return "";
}

ImageMode mode_of(Streamer s) {
    switch (s) {
        case Streamer::Grey: return ImageMode::L8;
        case Streamer::Bilevel: return ImageMode::L1;
        case Streamer::Cmyk:
        case Streamer::CmykPixels: return ImageMode::Cmyk8;
        default: return ImageMode::Rgb8;
    }
}

JpegSubsampling subsampling_of(Streamer s) {
    if (s == Streamer::Ycbcr422 || s == Streamer::Ycbcr422Rgb) return JpegSubsampling::Yuv422;
    if (s == Streamer::Ycbcr444 || s == Streamer::Ycbcr444Rgb) return JpegSubsampling::Yuv444;
    return JpegSubsampling::Auto;
}

// Runs one streamer directly on planes made the way the front makes them.
std::expected<Bytes, CodecError> run_streamer(Streamer s, const DecodedImage& img, const JpegEncodeOptions& o) {
    const std::size_t w = img.width, h = img.height;
    const Tables t = tables_for(o.quality);
    switch (s) {
        case Streamer::Grey:
            return encode_baseline_grayscale_block_row_streaming(img.pixels, w, h, t.quant[0], t.luma, o);
        case Streamer::Bilevel: {
            Bytes plane(w * h);
            for (std::size_t y = 0; y < h; ++y) {
                for (std::size_t x = 0; x < w; ++x) {
                    plane[y * w + x] = (img.pixels[y * ((w + 7) / 8) + x / 8] >> (7 - x % 8)) & 1 ? 255 : 0;
                }
            }
            return encode_baseline_grayscale_block_row_streaming(plane, w, h, t.quant[0], t.luma, o);
        }
        case Streamer::Cmyk: {
            std::vector<Bytes> planes(4, Bytes(w * h));
            for (std::size_t i = 0; i < w * h; ++i) {
                for (std::size_t c = 0; c < 4; ++c) planes[c][i] = static_cast<std::uint8_t>(255 - img.pixels[4 * i + c]);
            }
            return encode_baseline_cmyk_block_row_streaming(planes[0], planes[1], planes[2], planes[3], w, h,
                                                            t.quant[0], t.luma, o);
        }
        case Streamer::CmykPixels:
            return encode_baseline_cmyk_block_row_streaming_from_pixels(img.pixels, w, h, t.quant[0], t.luma, o);
        case Streamer::Ycbcr422Rgb:
            return encode_baseline_422_block_row_streaming_from_rgb(img.pixels, w, h, t.quant, t.luma, t.chroma, o);
        case Streamer::Ycbcr444Rgb:
            return encode_baseline_444_block_row_streaming_from_rgb(img.pixels, w, h, t.quant, t.luma, t.chroma, o);
        case Streamer::Fused420Rgb:
            return encode_baseline_420_mcu_row_streaming(JpegPixelSource{JpegPixelSource::Rgb{img.pixels}}, w, h,
                                                         t.quant, t.luma, t.chroma, o);
        default: break;
    }
    const auto full = pictor::codecs::jpeg::kernels::rgb_to_ycbcr_batch(img.pixels, w, h);
    if (s == Streamer::Fused420Planes) {
        const auto p = pictor::codecs::jpeg::kernels::rgb_to_ycbcr_420_batch(img.pixels, w, h);
        const std::size_t cw = pictor::codecs::jpeg::kernels::chroma_420_width(w);
        const std::size_t ch = pictor::codecs::jpeg::kernels::chroma_420_height(h);
        return encode_baseline_420_mcu_row_streaming(JpegPixelSource{JpegPixelSource::Planes{p.y, p.cb, p.cr, cw, ch}},
                                                     w, h, t.quant, t.luma, t.chroma, o);
    }
    if (s == Streamer::Ycbcr444) {
        return encode_baseline_444_block_row_streaming(full.y, full.cb, full.cr, w, h, t.quant, t.luma, t.chroma, o);
    }
    const std::size_t cw = 8 * ((w + 15) / 16);
    const auto cb = downsample(full.cb, w, h, cw, h, 2, 1, nullptr);
    const auto cr = downsample(full.cr, w, h, cw, h, 2, 1, nullptr);
    return encode_baseline_422_block_row_streaming(full.y, *cb, *cr, w, h, cw, h, t.quant, t.luma, t.chroma, o);
}

JpegEncodeOptions options_for(Streamer s, std::uint32_t restart_rows, std::uint8_t quality) {
    JpegEncodeOptions o;
    o.subsampling = subsampling_of(s);
    o.quality = quality;
    if (restart_rows != 0) o.restart_interval = restart_rows;
    return o;
}

const Streamer kAll[] = {Streamer::Grey,        Streamer::Bilevel,  Streamer::Cmyk,        Streamer::CmykPixels,
                         Streamer::Ycbcr422,    Streamer::Ycbcr422Rgb, Streamer::Ycbcr444, Streamer::Ycbcr444Rgb,
                         Streamer::Fused420Rgb, Streamer::Fused420Planes};

// The fused encoder from RGB differs from the general path only at even heights that are not
// a multiple of 16 (see FusedRgbFormAtEvenHeights).
bool same_bytes_expected(Streamer s, std::uint32_t h) { return s != Streamer::Fused420Rgb || h % 2 == 1 || h % 16 == 0; }

TEST(JpegStreamingEncoders, EqualTheGeneralPathByteForByte) {
    const std::pair<std::uint32_t, std::uint32_t> sizes[] = {
        {1, 1},   {17, 17}, {32, 8},  {33, 35}, {40, 33},   {64, 8},    {64, 16},  {24, 21},
        {31, 20}, {32, 21}, {24, 20}, {1023, 21}, {1023, 16}, {8, 1024}, {21, 1024}, {31, 1021}};
    std::uint32_t seed = 1;
    for (const auto& [w, h] : sizes) {
        for (const Streamer s : kAll) {
            // The 4:4:4 streamer serves widths of whole blocks (from pixels it would take any).
            if ((s == Streamer::Ycbcr444 || s == Streamer::Ycbcr444Rgb) && w % 8 != 0) continue;
            const DecodedImage img = test_image(mode_of(s), w, h, seed++);
            for (const std::uint32_t restart : {0U, 1U, 2U}) {
                // The planes form serves qualities up to 25, the others any.
                const std::uint8_t quality = s == Streamer::Fused420Planes ? 20 : (restart == 2 ? 95 : 75);
                const JpegEncodeOptions o = options_for(s, restart, quality);
                const auto streamed = run_streamer(s, img, o);
                ASSERT_TRUE(streamed.has_value()) << streamed.error();
                const Bytes general = general_path(img, o);
                if (same_bytes_expected(s, h)) {
                    EXPECT_EQ(*streamed, general) << name_of(s) << " " << w << "x" << h << " restart " << restart;
                }
            }
        }
    }
}

// Every streamer writes the same file whatever instruction set its kernels run with (the
// portable loops, the AVX2 clones and hand-written forms, the AVX-512 clones): colour rows,
// transform, quantiser and the MCU row coder, over widths around the 32-pixel steps.
TEST(JpegStreamingEncoders, SameBytesAtEveryInstructionSetLevel) {
    using pictor::cpu::Level;
    const std::pair<std::uint32_t, std::uint32_t> sizes[] = {{33, 35}, {96, 17}, {1023, 21}, {200, 40}};
    std::uint32_t seed = 40;
    for (const auto& [w, h] : sizes) {
        for (const Streamer s : kAll) {
            if ((s == Streamer::Ycbcr444 || s == Streamer::Ycbcr444Rgb) && w % 8 != 0) continue;
            const DecodedImage img = test_image(mode_of(s), w, h, seed++);
            const JpegEncodeOptions o = options_for(s, w == 96 ? 1U : 0U, s == Streamer::Fused420Planes ? 20 : 90);
            std::vector<Bytes> files;
            for (const Level cap : {Level::Baseline, Level::X86_64_V3, Level::X86_64_V4}) {
                pictor::cpu::cap_level_for_tests(cap);
                const auto streamed = run_streamer(s, img, o);
                ASSERT_TRUE(streamed.has_value()) << streamed.error();
                files.push_back(*streamed);
            }
            pictor::cpu::cap_level_for_tests(Level::X86_64_V4);
            EXPECT_EQ(files[0], files[1]) << name_of(s) << " " << w << "x" << h;
            EXPECT_EQ(files[0], files[2]) << name_of(s) << " " << w << "x" << h;
            if (same_bytes_expected(s, h)) {
                EXPECT_EQ(files[0], general_path(img, o)) << name_of(s) << " " << w << "x" << h;
            }
        }
    }
}

// The restart interval in MCUs may be 65535 exactly; one MCU row more is refused before any
// output, by the streamer and by the front alike.
TEST(JpegStreamingEncoders, RestartIntervalLimit) {
    struct Case {
        Streamer streamer;
        std::uint32_t w, h;  // 257 MCUs per row
    };
    const Case cases[] = {{Streamer::Grey, 2056, 8},         {Streamer::Cmyk, 2056, 8},
                          {Streamer::CmykPixels, 2056, 8},   {Streamer::Ycbcr444, 2056, 8},
                          {Streamer::Ycbcr444Rgb, 2056, 8},  {Streamer::Ycbcr422, 4112, 8},
                          {Streamer::Ycbcr422Rgb, 4112, 8},  {Streamer::Fused420Rgb, 4112, 16},
                          {Streamer::Fused420Planes, 4112, 16}};
    for (const Case& c : cases) {
        const DecodedImage img = test_image(mode_of(c.streamer), c.w, c.h, 3);
        const std::uint8_t quality = c.streamer == Streamer::Fused420Planes ? 10 : 60;
        const JpegEncodeOptions fits = options_for(c.streamer, 255, quality);
        const auto ok = run_streamer(c.streamer, img, fits);
        ASSERT_TRUE(ok.has_value()) << name_of(c.streamer) << ": " << ok.error();
        EXPECT_EQ(*ok, general_path(img, fits)) << name_of(c.streamer);
        const Bytes dri = {0xFF, 0xDD, 0x00, 0x04, 0xFF, 0xFF};
        EXPECT_NE(std::search(ok->begin(), ok->end(), dri.begin(), dri.end()), ok->end()) << name_of(c.streamer);

        const JpegEncodeOptions over = options_for(c.streamer, 256, quality);
        for (const bool direct : {true, false}) {
            const auto r = direct ? run_streamer(c.streamer, img, over) : encode_with_token(img, over, nullptr);
            ASSERT_FALSE(r.has_value()) << name_of(c.streamer);
            EXPECT_EQ(r.error().kind(), CodecError::Kind::Parameter);
            EXPECT_EQ(r.error().message(), "JPEG restart interval exceeds 65535 MCUs");
        }
    }
}

// From RGB at an even height that is not a multiple of 16, the chroma rows below the image come
// from the last image row alone. At height 20 that is what the general path makes of the image
// with its last row repeated once (height 21, the same block grids), so the scans agree with
// that file's; the general path's own file differs. At height 21 nothing differs (the equality
// test above).
TEST(JpegStreamingEncoders, FusedRgbFormAtEvenHeights) {
    for (const std::uint32_t w : {64U, 73U, 100U}) {  // 1024 pixels or more: the front streams them
        const DecodedImage img = test_image(ImageMode::Rgb8, w, 20, w);
        DecodedImage taller = img;
        taller.height = 21;
        taller.pixels.insert(taller.pixels.end(), img.pixels.end() - 3 * w, img.pixels.end());
        for (const std::uint32_t restart : {0U, 1U}) {
            const JpegEncodeOptions o = options_for(Streamer::Fused420Rgb, restart, 75);
            const auto fused = encode_with_token(img, o, nullptr);  // the front's choice without a token
            ASSERT_TRUE(fused.has_value());
            Bytes expected = general_path(taller, o);
            // SOF0 height field: the segment's bytes FF C0, length, precision, then the height.
            const Bytes sof = {0xFF, 0xC0, 0x00, 0x11, 0x08, 0x00, 21};
            auto at = std::search(expected.begin(), expected.end(), sof.begin(), sof.end());
            ASSERT_NE(at, expected.end());
            at[6] = 20;
            EXPECT_EQ(*fused, expected) << w << " restart " << restart;
            EXPECT_NE(*fused, general_path(img, o)) << w;
            EXPECT_EQ(*run_streamer(Streamer::Fused420Planes, img, o), general_path(img, o)) << w;
        }
    }
}

// The scan of a file: the bytes between the SOS segment and EOI.
Bytes scan_of(const Bytes& f) {
    for (std::size_t i = 2; i + 4 <= f.size();) {
        const std::size_t len = (std::size_t{f[i + 2]} << 8) | f[i + 3];
        if (f[i + 1] == 0xDA) return Bytes(f.begin() + static_cast<std::ptrdiff_t>(i + 2 + len), f.end() - 2);
        i += 2 + len;
    }
    ADD_FAILURE() << "no SOS";
    return {};
}

// Flat mid-grey pictures: every coefficient is 0, so each block codes as its DC size 0 and EOB.
TEST(JpegStreamingEncoders, FlatPictureScans) {
    struct Case {
        Streamer streamer;
        std::uint32_t w, h, restart;
        Bytes scan;
    };
    const Bytes ten = {0x28, 0xA0, 0x02, 0x8A, 0x00, 0x28, 0xA0, 0x02, 0x8A, 0x00};
    Bytes restarted = ten;
    restarted.insert(restarted.end(), {0xFF, 0xD0});
    restarted.insert(restarted.end(), ten.begin(), ten.end());
    const Case cases[] = {
        // 4:2:2, per MCU 001010 001010 0000 0000: two luma and two chroma blocks.
        {Streamer::Ycbcr422, 64, 8, 0, ten},
        // Four MCUs a row; each row ends on a byte boundary, so the marker needs no padding.
        {Streamer::Ycbcr422, 64, 16, 1, restarted},
        // 4:4:4, per MCU 001010 0000 0000.
        {Streamer::Ycbcr444, 32, 8, 0, {0x28, 0x00, 0xA0, 0x02, 0x80, 0x0A, 0x00}},
        {Streamer::Ycbcr422Rgb, 64, 16, 1, restarted},
        {Streamer::Ycbcr444Rgb, 32, 8, 0, {0x28, 0x00, 0xA0, 0x02, 0x80, 0x0A, 0x00}},
    };
    for (const Case& c : cases) {
        DecodedImage img = test_image(ImageMode::Rgb8, c.w, c.h, 1);
        img.pixels.assign(img.pixels.size(), 128);
        for (const std::uint8_t quality : {1, 75, 100}) {
            const auto f = run_streamer(c.streamer, img, options_for(c.streamer, c.restart, quality));
            ASSERT_TRUE(f.has_value());
            EXPECT_EQ(scan_of(*f), c.scan) << name_of(c.streamer) << " " << c.w << "x" << c.h;
            if (c.restart == 1) {
                const Bytes dri = {0xFF, 0xDD, 0x00, 0x04, 0x00, 0x04};
                EXPECT_NE(std::search(f->begin(), f->end(), dri.begin(), dri.end()), f->end());
            }
        }
    }
}

// Restart markers stand before each MCU row but the first, numbered 0..7 and round again, and
// the DC of the first block after one is coded from 0.
TEST(JpegStreamingEncoders, RestartMarkersOnRowBoundaries) {
    DecodedImage img = test_image(ImageMode::L8, 100, 80, 9);  // 13 MCUs a row, 10 rows
    const JpegEncodeOptions o = options_for(Streamer::Grey, 1, 75);
    const auto f = run_streamer(Streamer::Grey, img, o);
    ASSERT_TRUE(f.has_value());
    const Bytes dri = {0xFF, 0xDD, 0x00, 0x04, 0x00, 13};
    EXPECT_NE(std::search(f->begin(), f->end(), dri.begin(), dri.end()), f->end());
    const Bytes scan = scan_of(*f);
    Bytes markers;
    for (std::size_t i = 0; i + 1 < scan.size(); ++i) {
        if (scan[i] == 0xFF && scan[i + 1] != 0x00) markers.push_back(scan[i + 1]);
    }
    EXPECT_EQ(markers, (Bytes{0xD0, 0xD1, 0xD2, 0xD3, 0xD4, 0xD5, 0xD6, 0xD7, 0xD0}));

    // 5042 rows of 13 MCUs is 65546 MCUs.
    const auto far = run_streamer(Streamer::Grey, img, options_for(Streamer::Grey, 5042, 75));
    ASSERT_FALSE(far.has_value());
    EXPECT_EQ(far.error().message(), "JPEG restart interval exceeds 65535 MCUs");
}

// CMYK (0, 0, 0, 0) is stored as 255 in all four components, which share DQT 0 and the
// luminance tables; an EXIF payload stands between APP14 and DQT.
TEST(JpegStreamingEncoders, CmykSegmentsAndExif) {
    DecodedImage img = test_image(ImageMode::Cmyk8, 40, 33, 2);
    img.pixels.assign(img.pixels.size(), 0);
    JpegEncodeOptions o;
    o.exif = Bytes{'E', 'x', 'i', 'f', 0, 0, 1, 2};
    const auto f = run_streamer(Streamer::Cmyk, img, o);
    ASSERT_TRUE(f.has_value());
    EXPECT_EQ(*f, general_path(img, o));
    const Bytes head = {0xFF, 0xD8, 0xFF, 0xEE, 0x00, 0x0E, 'A', 'd', 'o', 'b', 'e', 0, 100, 0, 0, 0, 0, 0,
                        0xFF, 0xE1, 0x00, 0x0A, 'E', 'x', 'i', 'f', 0, 0, 1, 2, 0xFF, 0xDB};
    EXPECT_EQ(Bytes(f->begin(), f->begin() + static_cast<std::ptrdiff_t>(head.size())), head);
    const Bytes sof = {0xFF, 0xC0, 0x00, 0x14, 8, 0, 33, 0, 40, 4, 'C', 0x11, 0, 'M', 0x11, 0, 'Y', 0x11, 0, 'K', 0x11, 0};
    EXPECT_NE(std::search(f->begin(), f->end(), sof.begin(), sof.end()), f->end());

    o.exif = Bytes(65534, 1);
    const auto big = run_streamer(Streamer::Cmyk, img, o);
    ASSERT_FALSE(big.has_value());
    EXPECT_EQ(big.error().message(), "JPEG EXIF payload is too large");
}

TEST(JpegStreamingEncoders, FrontChoosesTheEncoder) {
    struct Case {
        ImageMode mode;
        std::uint32_t w, h;
        JpegSubsampling sub;
        std::optional<std::uint8_t> quality;
        bool progressive, optimize, token;
        EncoderPath path;
    };
    using enum EncoderPath;
    const auto rgb = ImageMode::Rgb8;
    const auto s420 = JpegSubsampling::Auto, s422 = JpegSubsampling::Yuv422, s444 = JpegSubsampling::Yuv444;
    const Case cases[] = {
        {rgb, 64, 16, s420, std::nullopt, false, false, false, Fused420Rgb},
        {rgb, 32, 32, s420, 26, false, false, false, Fused420Rgb},
        {rgb, 32, 32, s420, 25, false, false, false, Fused420Planes},
        {rgb, 32, 32, JpegSubsampling::Yuv420, 0, false, false, false, Fused420Planes},
        {rgb, 32, 32, s420, 255, false, false, false, Fused420Rgb},
        {rgb, 1023, 1, s420, 26, false, false, false, General},
        {rgb, 1023, 1, s420, 25, false, false, false, General},
        {rgb, 64, 16, s420, std::nullopt, false, false, true, General},
        {rgb, 64, 16, s420, std::nullopt, true, false, false, General},
        {rgb, 64, 16, s420, std::nullopt, false, true, false, General},
        {rgb, 64, 8, s422, 75, false, false, false, Ycbcr422},
        {rgb, 40, 32, s422, 75, false, false, false, Ycbcr422},
        {rgb, 40, 8, s422, 75, false, false, false, General},
        {rgb, 32, 8, s444, 75, false, false, false, Ycbcr444},
        {rgb, 40, 40, s444, 75, false, false, false, Ycbcr444},
        {rgb, 36, 40, s444, 75, false, false, false, General},
        {rgb, 31, 40, s444, 75, false, false, false, General},
        {ImageMode::Cmyk8, 32, 8, s420, 75, false, false, false, Cmyk},
        {ImageMode::Cmyk8, 33, 8, s420, 75, false, false, false, General},
        {ImageMode::Cmyk8, 40, 33, s420, 75, false, false, false, Cmyk},
        {ImageMode::Cmyk8, 40, 33, s420, 75, false, true, false, General},
        {ImageMode::Cmyk8, 32, 8, s420, 75, false, false, true, General},
        {ImageMode::L8, 32, 8, s420, 75, false, false, false, Grayscale},
        {ImageMode::L1, 40, 33, s420, 75, false, false, false, Grayscale},
        {ImageMode::L8, 9, 9, s420, 75, false, false, false, General},
        {ImageMode::L8, 40, 33, s420, 75, true, false, false, General},
        {ImageMode::L8, 40, 33, s420, 75, false, true, false, General},
    };
    for (const Case& c : cases) {
        JpegEncodeOptions o;
        o.subsampling = c.sub;
        o.quality = c.quality;
        if (c.progressive) o.progressive = true;
        if (c.optimize) o.optimize = true;
        EXPECT_EQ(choose_encoder_path(c.mode, c.w, c.h, o, c.token), c.path)
            << pictor::types::debug_name(c.mode) << " " << c.w << "x" << c.h << " " << subsampling_name(c.sub);
    }
}

}  // namespace
