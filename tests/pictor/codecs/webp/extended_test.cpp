// Extended lossy files: the ALPH chunk (raw and lossless planes, its four filters, its
// header errors), the lossy still path's alpha rules and size checks, and the animation
// reader (first frame on the ANIM colour, blending and its formula, placement and size
// errors, skipped frames, flat memory for a hostile frame header).
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <array>
#include <span>
#include <string>
#include <random>
#include <vector>

#include "pictor/codecs/webp/decode.hpp"
#include "pictor/codecs/webp/native/extended.hpp"
#include "pictor/overwrite_vector.hpp"
#include "tests/pictor/format_fixtures.hpp"
#include "vp8_test_writer.hpp"
#include "argb_pixels.hpp"
#include "webp_test_writer.hpp"

using namespace webp_test;
namespace ext = pictor::codecs::webp::native::extended;
using pictor::codecs::error::CodecError;
using pictor::codecs::webp::decode::decode;
using pictor::codecs::webp::native::decoding_error::DecodingError;
using pictor::types::ImageMode;

namespace {

using webp_test::argb;

// A lossless w x h payload of literal pixels (with its header).
Bytes vp8l(std::uint32_t w, std::uint32_t h, const std::vector<std::uint32_t>& px, bool alpha_bit = true) {
    BitWriter bw;
    write_header(bw, w, h, alpha_bit);
    bw.put(0, 1);
    write_image(bw, literals(px), true);
    return bw.bytes();
}

// A lossy w x h payload without residuals (prediction only), so it is small and valid.
Bytes vp8(std::uint16_t w, std::uint16_t h, std::uint32_t seed = 1) {
    Vp8Options o;
    o.width = w;
    o.height = h;
    o.seed = seed;
    o.level = 20;
    return write_vp8(o);
}

Bytes anim(std::array<std::uint8_t, 4> bgra) {
    return chunk("ANIM", Bytes{bgra[0], bgra[1], bgra[2], bgra[3], 0, 0});
}

// An ANMF chunk: frame at (2*X, 2*Y) of w x h with the flags, over these sub-chunks.
Bytes anmf(std::uint32_t half_x, std::uint32_t half_y, std::uint32_t w, std::uint32_t h, std::uint8_t flags,
           const std::vector<Bytes>& subs) {
    Bytes p;
    pictor_test::append_le24(p, half_x);
    pictor_test::append_le24(p, half_y);
    pictor_test::append_le24(p, w - 1);
    pictor_test::append_le24(p, h - 1);
    pictor_test::append_le24(p, 100);
    p.push_back(flags);
    for (const Bytes& s : subs) p.insert(p.end(), s.begin(), s.end());
    return chunk("ANMF", p);
}

DecodingError error_of(const Bytes& file) {
    auto r = decode(file, nullptr);
    EXPECT_FALSE(r.has_value());
    if (r) return DecodingError::IoError;
    // The message names the variant: "WebP decoder failure: {variant}".
    const std::string& text = r.error().innermost().message();
    for (int v = 0; v <= 19; ++v) {
        const auto e = static_cast<DecodingError>(v);
        if (text == "WebP decoder failure: " + std::string(pictor::codecs::webp::native::decoding_error::variant_name(e))) {
            return e;
        }
    }
    ADD_FAILURE() << r.error().debug_string();
    return DecodingError::IoError;
}

std::vector<std::uint8_t> alpha_of(std::span<const std::uint8_t> rgba) {
    std::vector<std::uint8_t> a;
    for (std::size_t i = 3; i < rgba.size(); i += 4) a.push_back(rgba[i]);
    return a;
}

long peak_rss_kb() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_maxrss;
}

}  // namespace

// ---- ALPH ------------------------------------------------------------------------------------

TEST(WebpAlpha, RawPlanesAndFilters) {
    const std::uint32_t w = 4, h = 3;
    auto unfiltered = [&](std::uint8_t header, const Bytes& values) {
        Bytes payload{header};
        payload.insert(payload.end(), values.begin(), values.end());
        auto plane = ext::read_alpha_chunk(payload, w, h);
        EXPECT_TRUE(plane.has_value());
        std::vector<std::uint8_t> rgba(w * h * 4, 0x11);
        if (plane) ext::unfilter_alpha(*plane, w, h, rgba.data());
        return alpha_of(rgba);
    };
    const Bytes ramp = {0, 1, 2, 3, 10, 11, 12, 13, 250, 251, 252, 253};
    EXPECT_EQ(unfiltered(0x00, ramp), ramp);
    EXPECT_EQ(unfiltered(0x04, Bytes(12, 0)), Bytes(12, 0));
    // Horizontal, every value 1: row y starts at y + 1 and rises by one.
    EXPECT_EQ(unfiltered(0x04, Bytes(12, 1)), (Bytes{1, 2, 3, 4, 2, 3, 4, 5, 3, 4, 5, 6}));
    // Vertical, every value 1: the first row rises along x, later rows add one to the row above.
    EXPECT_EQ(unfiltered(0x08, Bytes(12, 1)), (Bytes{1, 2, 3, 4, 2, 3, 4, 5, 3, 4, 5, 6}));
    // Vertical with residuals 0 below the first row copies it down; wraps mod 256.
    EXPECT_EQ(unfiltered(0x08, Bytes{200, 100, 100, 0, 0, 0, 0, 0, 0, 0, 0, 0}),
              (Bytes{200, 44, 144, 144, 200, 44, 144, 144, 200, 44, 144, 144}));
    // Gradient: left + above - above-left, clipped.
    EXPECT_EQ(unfiltered(0x0C, Bytes{10, 0, 0, 0, 5, 0, 0, 0, 0, 0, 0, 0}),
              (Bytes{10, 10, 10, 10, 15, 15, 15, 15, 15, 15, 15, 15}));
    // A payload longer than the plane is fine; preprocessing 1 is accepted and ignored.
    Bytes longer = ramp;
    longer.insert(longer.end(), 5, 0xEE);
    EXPECT_EQ(unfiltered(0x10, longer), ramp);
}

TEST(WebpAlpha, GradientPredictorClips) {
    // A(x-1, y) = 200, A(x, y-1) = 200, A(x-1, y-1) = 10 predicts 255; 10, 10, 200 predicts 0.
    for (const auto& [left, above, corner, want] :
         {std::array<int, 4>{200, 200, 10, 255}, std::array<int, 4>{10, 10, 200, 0}, std::array<int, 4>{50, 60, 40, 70}}) {
        std::vector<std::uint8_t> rgba(2 * 2 * 4, 0);
        rgba[3] = static_cast<std::uint8_t>(corner);
        rgba[7] = static_cast<std::uint8_t>(above);
        rgba[11] = static_cast<std::uint8_t>(left);
        EXPECT_EQ(ext::get_alpha_predictor(1, 1, 2, ext::AlphaFilter::Gradient, rgba.data()), want);
    }
}

TEST(WebpAlpha, HeaderErrorsAndLosslessPlanes) {
    struct Case {
        Bytes payload;
        DecodingError want;
    };
    const Case cases[] = {
        {{}, DecodingError::IoError},
        {{0x33, 1, 2, 3, 4}, DecodingError::InvalidAlphaPreprocessing},  // preprocessing checked first
        {{0x20, 1, 2, 3, 4}, DecodingError::InvalidAlphaPreprocessing},
        {{0x02, 1, 2, 3, 4}, DecodingError::InvalidCompressionMethod},
        {{0x03, 1, 2, 3, 4}, DecodingError::InvalidCompressionMethod},
        {{0x00, 1, 2, 3}, DecodingError::IoError},  // one byte short
    };
    for (const Case& c : cases) {
        auto r = ext::read_alpha_chunk(c.payload, 2, 2);
        ASSERT_FALSE(r.has_value());
        EXPECT_EQ(r.error(), c.want);
    }
    // A lossless plane: the green bytes of a header-less lossless image of the plane's size.
    BitWriter bw;
    bw.put(0, 1);
    write_image(bw, literals({argb(0, 9, 40, 9), argb(0, 9, 80, 9), argb(255, 1, 120, 1), argb(7, 2, 160, 3)}), true);
    Bytes payload{0x01};
    payload.insert(payload.end(), bw.bytes().begin(), bw.bytes().end());
    auto plane = ext::read_alpha_chunk(payload, 2, 2);
    ASSERT_TRUE(plane.has_value());
    EXPECT_EQ(plane->values, (std::vector<std::uint8_t>{40, 80, 120, 160}));
}

// ---- the lossy still path ----------------------------------------------------------------------

TEST(WebpLossyPath, AlphaRulesOfTheContainer) {
    const Bytes frame = vp8(9, 7);
    // Alpha flag without ALPH: every alpha byte 255.
    auto a = decode(riff({chunk("VP8X", vp8x(0x10, 9, 7)), chunk("VP8 ", frame)}), nullptr);
    ASSERT_TRUE(a.has_value());
    EXPECT_EQ(a->mode, ImageMode::Rgba8);
    EXPECT_EQ(alpha_of(a->pixels), std::vector<std::uint8_t>(63, 255));
    // No alpha flag: RGB, and an ALPH chunk, even a broken one, is not read.
    auto b = decode(riff({chunk("VP8X", vp8x(0, 9, 7)), chunk("ALPH", Bytes{0x33}), chunk("VP8 ", frame)}), nullptr);
    ASSERT_TRUE(b.has_value());
    EXPECT_EQ(b->mode, ImageMode::Rgb8);
    auto simple = decode(riff({chunk("VP8 ", frame)}), nullptr);
    ASSERT_TRUE(simple.has_value());
    EXPECT_EQ(b->pixels, simple->pixels);
    for (std::size_t i = 0; i < 63; ++i) {
        EXPECT_TRUE(std::equal(a->pixels.begin() + static_cast<std::ptrdiff_t>(4 * i),
                               a->pixels.begin() + static_cast<std::ptrdiff_t>(4 * i + 3),
                               simple->pixels.begin() + static_cast<std::ptrdiff_t>(3 * i)));
    }
    // With ALPH: the plane's values, unfiltered.
    Bytes alph{0x00};
    for (int i = 0; i < 63; ++i) alph.push_back(static_cast<std::uint8_t>(i * 4));
    auto c = decode(riff({chunk("VP8X", vp8x(0x10, 9, 7)), chunk("ALPH", alph), chunk("VP8 ", frame)}), nullptr);
    ASSERT_TRUE(c.has_value());
    EXPECT_EQ(alpha_of(c->pixels), std::vector<std::uint8_t>(alph.begin() + 1, alph.end()));
    // A broken ALPH under the alpha flag fails the decode with its error, located at the VP8 payload.
    EXPECT_EQ(error_of(riff({chunk("VP8X", vp8x(0x10, 9, 7)), chunk("ALPH", Bytes{0x02}), chunk("VP8 ", frame)})),
              DecodingError::InvalidCompressionMethod);
}

// The still image's pixels are not zeroed before the decoder writes them: under two different
// poisons of every new array, each file decodes to the same bytes, so no byte of the output (nor
// of the planes behind it) is left unwritten. Lossy frames with and without residuals at sizes
// that end inside a macroblock, the alpha flag without ALPH (alpha 255), ALPH planes under each
// filter, and lossless images with and without alpha.
TEST(WebpLossyPath, EveryOutputByteIsWrittenWithoutZeroFill) {
    std::vector<std::pair<std::string, Bytes>> files;
    for (auto [w, h] : {std::pair<std::uint16_t, std::uint16_t>{1, 1}, {9, 7}, {33, 17}, {48, 32}}) {
        Vp8Options o;
        o.width = w;
        o.height = h;
        o.level = 30;
        o.skip_prob_present = false;
        o.density = 40;
        o.seed = 3u + w;
        const Bytes textured = write_vp8(o);
        const std::string size = std::to_string(w) + "x" + std::to_string(h);
        files.emplace_back("lossy " + size, riff({chunk("VP8 ", textured)}));
        files.emplace_back("lossy, prediction only " + size, riff({chunk("VP8 ", vp8(w, h, 5))}));
        files.emplace_back("alpha flag without ALPH " + size,
                           riff({chunk("VP8X", vp8x(0x10, w, h)), chunk("VP8 ", textured)}));
        for (std::uint8_t filter = 0; filter < 4; ++filter) {
            Bytes alph{static_cast<std::uint8_t>(filter << 2)};  // raw values, the filter's method
            for (std::size_t i = 0; i < std::size_t{w} * h; ++i) alph.push_back(static_cast<std::uint8_t>(i * 37 + filter));
            files.emplace_back("ALPH filter " + std::to_string(filter) + " " + size,
                               riff({chunk("VP8X", vp8x(0x10, w, h)), chunk("ALPH", alph), chunk("VP8 ", textured)}));
        }
        std::vector<std::uint32_t> px(std::size_t{w} * h);
        for (std::size_t i = 0; i < px.size(); ++i) px[i] = argb(static_cast<std::uint8_t>(i * 7), static_cast<std::uint8_t>(i), 3, 200);
        files.emplace_back("lossless RGBA " + size, riff({chunk("VP8L", vp8l(w, h, px, true))}));
        files.emplace_back("lossless RGB " + size, riff({chunk("VP8L", vp8l(w, h, px, false))}));
    }
    for (const auto& [what, file] : files) {
        std::vector<pictor::types::PixelBytes> got;
        for (int poison : {0x00, 0xFF}) {
            pictor::overwrite::poison_for_tests(poison);
            auto r = decode(file, nullptr);
            pictor::overwrite::poison_for_tests(-1);
            ASSERT_TRUE(r.has_value()) << what << ": " << r.error().debug_string();
            ASSERT_EQ(r->pixels.size(), std::size_t{r->width} * r->height * (r->mode == ImageMode::Rgba8 ? 4 : 3)) << what;
            got.push_back(std::move(r->pixels));
        }
        EXPECT_EQ(got[0], got[1]) << what;
    }
}

TEST(WebpLossyPath, SizeDisagreementsAndTruncation) {
    // A 100 x 100 canvas around a 100 x 99 frame.
    const Bytes inner = riff({chunk("VP8X", vp8x(0, 100, 100)), chunk("VP8 ", vp8(100, 99))});
    auto r = decode(inner, nullptr);
    ASSERT_FALSE(r.has_value());
    const std::uint64_t payload_start = 12 + 18 + 8;
    EXPECT_EQ(r.error(), CodecError::at(CodecError::malformed("WebP decoder failure: InconsistentImageSizes"),
                                        payload_start, "webp_bitstream"));
    // Cut inside the VP8 payload: NeedMore, minimum input length + 1, at the payload.
    const Bytes whole = riff({chunk("VP8 ", vp8(40, 40))});
    const Bytes cut(whole.begin(), whole.begin() + 30);
    auto t = decode(cut, nullptr);
    ASSERT_FALSE(t.has_value());
    EXPECT_EQ(t.error(), CodecError::at(CodecError::need_more("WebP decoder failure: IoError", 31), 20, "webp_bitstream"));
    // A 16383 x 16383 header inside a 16 x 16 canvas is refused before its planes exist.
    Bytes huge = vp8(16, 16);
    huge[6] = 0xFF, huge[7] = 0x3F, huge[8] = 0xFF, huge[9] = 0x3F;
    const long before = peak_rss_kb();
    EXPECT_EQ(error_of(riff({chunk("VP8X", vp8x(0, 16, 16)), chunk("VP8 ", huge)})), DecodingError::InconsistentImageSizes);
    EXPECT_LT(peak_rss_kb() - before, 64 * 1024);
}

// ---- compositing -----------------------------------------------------------------------------

TEST(WebpAnimation, BlendFormula) {
    using P = std::array<std::uint8_t, 4>;
    struct Case {
        P src, dst, want;
    };
    const Case cases[] = {
        {{255, 0, 0, 128}, {0, 0, 255, 255}, {127, 0, 126, 255}},
        {{255, 255, 255, 1}, {255, 255, 255, 255}, {254, 254, 254, 255}},
        {{1, 2, 3, 255}, {9, 9, 9, 9}, {1, 2, 3, 255}},    // opaque source wins
        {{1, 2, 3, 0}, {9, 8, 7, 6}, {9, 8, 7, 6}},        // transparent source leaves the canvas
        {{1, 2, 3, 40}, {9, 8, 7, 0}, {1, 2, 3, 40}},      // transparent canvas takes the source
        // f = (256 - 100) * 50 >> 8 = 30; a = 130; scale = 2^24 / 130 = 129055;
        // r = 129055 * (100 * 200 + 30 * 10) >> 24 = 156.
        {{200, 0, 0, 100}, {10, 0, 0, 50}, {156, 0, 0, 130}},
    };
    for (const Case& c : cases) EXPECT_EQ(ext::blend_pixel(c.src, c.dst), c.want);
}

TEST(WebpAnimation, FirstFrameOnTheAnimColour) {
    // A 10 x 10 lossless frame at (20, 30) with blending on a 100 x 100 canvas whose ANIM
    // colour is stored as bytes 0, 0, 255, 255 (opaque red).
    std::vector<std::uint32_t> px;
    for (std::uint32_t i = 0; i < 100; ++i) px.push_back(argb(i * 2, i, 255 - i, 7));
    const Bytes file = riff({chunk("VP8X", vp8x(0x12, 100, 100)), anim({0, 0, 255, 255}),
                             anmf(10, 15, 10, 10, 0, {chunk("VP8L", vp8l(10, 10, px))})});
    auto r = decode(file, nullptr);
    ASSERT_TRUE(r.has_value()) << r.error().debug_string();
    ASSERT_EQ(r->mode, ImageMode::Rgba8);
    ASSERT_EQ(r->width, 100u);
    for (std::uint32_t y = 0; y < 100; ++y) {
        for (std::uint32_t x = 0; x < 100; ++x) {
            std::array<std::uint8_t, 4> want = {255, 0, 0, 255};
            if (x >= 20 && x < 30 && y >= 30 && y < 40) {
                const std::uint32_t v = px[(y - 30) * 10 + (x - 20)];
                want = ext::blend_pixel({static_cast<std::uint8_t>(v >> 16), static_cast<std::uint8_t>(v >> 8),
                                         static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 24)},
                                        want);
            }
            const std::size_t at = (y * 100 + x) * 4;
            ASSERT_TRUE(std::equal(want.begin(), want.end(), r->pixels.begin() + static_cast<std::ptrdiff_t>(at)))
                << x << "," << y;
        }
    }
    // The same frame without blending replaces what lies under it, alpha included.
    const Bytes replace = riff({chunk("VP8X", vp8x(0x12, 100, 100)), anim({0, 0, 255, 255}),
                                anmf(10, 15, 10, 10, 2, {chunk("VP8L", vp8l(10, 10, px))})});
    auto n = decode(replace, nullptr);
    ASSERT_TRUE(n.has_value());
    EXPECT_EQ(n->pixels[(35 * 100 + 20) * 4 + 3], px[50] >> 24);
    EXPECT_EQ(n->pixels[(35 * 100 + 20) * 4 + 0], (px[50] >> 16) & 0xFF);
}

TEST(WebpAnimation, LossyFramesAndTheCanvasLayout) {
    // Without the alpha flag the result is RGB; a lossy frame without ALPH is drawn opaque
    // whether or not it blends, so both files give the frame's own pixels at its place.
    const Bytes frame = vp8(6, 4, 3);
    auto still = decode(riff({chunk("VP8 ", frame)}), nullptr);
    ASSERT_TRUE(still.has_value());
    for (std::uint8_t flags : {0, 2}) {
        auto r = decode(riff({chunk("VP8X", vp8x(0x02, 10, 8)), anim({1, 2, 3, 0}), anmf(1, 1, 6, 4, flags, {chunk("VP8 ", frame)})}),
                        nullptr);
        ASSERT_TRUE(r.has_value());
        EXPECT_EQ(r->mode, ImageMode::Rgb8);
        for (std::uint32_t y = 0; y < 8; ++y)
            for (std::uint32_t x = 0; x < 10; ++x) {
                const std::uint8_t* got = r->pixels.data() + (y * 10 + x) * 3;
                if (x >= 2 && x < 8 && y >= 2 && y < 6) {
                    const std::uint8_t* want = still->pixels.data() + ((y - 2) * 6 + (x - 2)) * 3;
                    ASSERT_TRUE(std::equal(got, got + 3, want)) << x << "," << y;
                } else {
                    ASSERT_EQ(got[0], 3);  // the ANIM colour's red is its third byte
                    ASSERT_EQ(got[2], 1);
                }
            }
    }
    // A lossy frame with ALPH: alpha comes from the plane.
    Bytes alph{0x00};
    for (int i = 0; i < 24; ++i) alph.push_back(static_cast<std::uint8_t>(i * 10));
    auto a = decode(riff({chunk("VP8X", vp8x(0x12, 6, 4)), anim({0, 0, 0, 0}),
                          anmf(0, 0, 6, 4, 2, {chunk("ALPH", alph), chunk("VP8 ", frame)})}),
                    nullptr);
    ASSERT_TRUE(a.has_value()) << a.error().debug_string();
    EXPECT_EQ(alpha_of(a->pixels), std::vector<std::uint8_t>(alph.begin() + 1, alph.end()));
}

TEST(WebpAnimation, FrameErrors) {
    std::vector<std::uint32_t> px(100, argb(255, 1, 2, 3));
    const Bytes lossless10 = chunk("VP8L", vp8l(10, 10, px));
    auto file = [](std::uint32_t cw, std::uint32_t ch, const std::vector<Bytes>& tail) {
        std::vector<Bytes> chunks = {chunk("VP8X", vp8x(0x12, cw, ch)), anim({0, 0, 0, 0})};
        chunks.insert(chunks.end(), tail.begin(), tail.end());
        return riff(chunks);
    };
    struct Case {
        const char* what;
        Bytes file;
        DecodingError want;
    };
    Bytes anmf31 = anmf(0, 0, 10, 10, 0, {lossless10});
    anmf31[4] = 31, anmf31[5] = anmf31[6] = anmf31[7] = 0;
    std::vector<std::uint32_t> wide_px(2, argb(255, 0, 0, 0));
    Bytes alph16{0x00};
    alph16.insert(alph16.end(), 16, 0xFF);
    Bytes huge = vp8(16, 16);
    huge[6] = 0xFF, huge[7] = 0x3F, huge[8] = 0xFF, huge[9] = 0x3F;
    const Case cases[] = {
        {"right edge past the canvas", file(105, 20, {anmf(50, 0, 10, 10, 0, {lossless10})}), DecodingError::FrameOutsideImage},
        {"bottom edge past the canvas", file(20, 20, {anmf(0, 6, 10, 10, 0, {lossless10})}), DecodingError::FrameOutsideImage},
        {"lossless frame 16385 wide", file(20, 20, {anmf(0, 0, 16385, 1, 0, {chunk("VP8L", vp8l(1, 1, px))})}),
         DecodingError::ImageTooLarge},
        {"lossless frame of another size", file(20, 20, {anmf(0, 0, 10, 9, 0, {lossless10})}),
         DecodingError::InconsistentImageSizes},
        {"ANMF of 31 bytes", file(20, 20, {anmf31}), DecodingError::ChunkHeaderInvalid},
        {"EXIF where the next frame should be",
         file(20, 20, {anmf(0, 0, 10, 10, 0, {chunk("ABCD", Bytes(8, 0)), chunk("ABCE", Bytes(8, 0))}),
                       chunk("EXIF", Bytes(40, 0)), anmf(0, 0, 10, 10, 0, {lossless10})}),
         DecodingError::ChunkHeaderInvalid},
        {"2 x 8 bitstream in a 4 x 4 frame",
         file(20, 20, {anmf(0, 0, 4, 4, 0, {chunk("ALPH", alph16), chunk("VP8 ", vp8(2, 8))})}),
         DecodingError::InconsistentImageSizes},
        {"ALPH too short for its frame", file(20, 20, {anmf(0, 0, 5, 5, 0, {chunk("ALPH", alph16), chunk("VP8 ", vp8(5, 5))})}),
         DecodingError::IoError},
        {"16383 x 16383 lossy frame in a small canvas", file(64, 64, {anmf(0, 0, 16, 16, 0, {chunk("VP8 ", huge)})}),
         DecodingError::FrameOutsideImage},
    };
    for (const Case& c : cases) {
        const long before = peak_rss_kb();
        EXPECT_EQ(error_of(c.file), c.want) << c.what;
        EXPECT_LT(peak_rss_kb() - before, 64 * 1024) << c.what;
    }
}

TEST(WebpAnimation, UnknownFramesAreSkipped) {
    std::vector<std::uint32_t> px(4, argb(255, 10, 20, 30));
    const Bytes file = riff({chunk("VP8X", vp8x(0x12, 2, 2)), anim({0, 0, 0, 0}),
                             anmf(0, 0, 2, 2, 0, {chunk("ABCD", Bytes(8, 0)), chunk("ABCE", Bytes(8, 0))}),
                             anmf(0, 0, 2, 2, 0, {chunk("VP8L", vp8l(2, 2, px))})});
    auto r = decode(file, nullptr);
    ASSERT_TRUE(r.has_value()) << r.error().debug_string();
    EXPECT_EQ(r->pixels, (std::vector<std::uint8_t>{10, 20, 30, 255, 10, 20, 30, 255, 10, 20, 30, 255, 10, 20, 30, 255}));
}

// Every truncation and many bit flips of lossy files (two token partitions, an ALPH plane,
// an animation frame): nothing crashes, and what decodes has the container's size and layout.
TEST(WebpLossyPath, DamagedFilesNeverCrash) {
    Vp8Options o;
    o.width = 37;
    o.height = 21;
    o.partitions_log2 = 1;
    o.level = 30;
    o.segmentation = o.update_map = o.update_data = true;
    o.segment_q = {1, 20, 40, 60};
    o.max_value = 40;
    const Bytes frame = write_vp8(o);
    Bytes alph{0x1C};  // raw, gradient filter, level-reduced
    for (int i = 0; i < 37 * 21; ++i) alph.push_back(static_cast<std::uint8_t>(i * 7));
    const std::vector<Bytes> files = {
        riff({chunk("VP8 ", frame)}),
        riff({chunk("VP8X", vp8x(0x10, 37, 21)), chunk("ALPH", alph), chunk("VP8 ", frame)}),
        riff({chunk("VP8X", vp8x(0x12, 40, 30)), anim({9, 8, 7, 6}),
              anmf(1, 2, 37, 21, 0, {chunk("ALPH", alph), chunk("VP8 ", frame)})}),
    };
    std::mt19937 rng(21);
    for (const Bytes& file : files) {
        ASSERT_TRUE(decode(file, nullptr).has_value());
        std::vector<Bytes> variants;
        for (std::size_t n = 0; n < file.size(); n += 1 + file.size() / 300) variants.emplace_back(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(n));
        for (int i = 0; i < 300; ++i) {
            Bytes b = file;
            for (int k = 0; k < 1 + static_cast<int>(rng() % 3); ++k) b[12 + rng() % (b.size() - 12)] ^= static_cast<std::uint8_t>(1u << (rng() % 8));
            variants.push_back(std::move(b));
        }
        for (const Bytes& v : variants) {
            auto r = decode(v, nullptr);
            if (!r) continue;
            const std::size_t bpp = r->mode == ImageMode::Rgba8 ? 4 : 3;
            EXPECT_EQ(r->pixels.size(), std::size_t{r->width} * r->height * bpp);
        }
    }
}

// An animation whose lossy first frame is cut inside its token partition: the file ended,
// which is reported as other cuts are (a need for more input), not as a corrupt stream.
TEST(WebpAnimation, LossyFrameCutInItsTokenPartition) {
    const Bytes still = pictor_test::fixture("lossy.webp");
    const Bytes payload(still.begin() + 20, still.end());  // 5 x 3, one token partition
    const Bytes whole = riff({chunk("VP8X", vp8x(0x02, 5, 3)), anim({0, 0, 0, 255}),
                              anmf(0, 0, 5, 3, 2, {chunk("VP8 ", payload)})});
    ASSERT_TRUE(decode(whole, nullptr).has_value());
    const Bytes cut(whole.begin(), whole.end() - 12);
    EXPECT_EQ(error_of(cut), DecodingError::IoError);
}
