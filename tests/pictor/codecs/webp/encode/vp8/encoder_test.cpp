// The lossy encoder's driver, checked against the decoders: our own and the webp tools as
// black boxes. The encoder's reconstruction (what it predicts from) must equal what a decoder
// rebuilds before loop filtering, sample for sample.
#include "pictor/codecs/webp/encode/vp8/encoder.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "pictor/codecs/webp/encode/container.hpp"
#include "pictor/codecs/webp/encode/vp8/analysis.hpp"
#include "pictor/codecs/webp/encode/vp8/frame.hpp"
#include "pictor/codecs/webp/encode/vp8/partitions.hpp"
#include "pictor/codecs/webp/decode.hpp"
#include "pictor/cpu_clones.hpp"
#include "tests/pictor/codecs/webp/webp_tools.hpp"

namespace enc = pictor::codecs::webp::encode;
namespace vp8 = enc::vp8;
using enc::Checked;
using enc::Unchecked;
using webp_test::Bytes;

namespace {

// A smooth picture with edges and noise.
Bytes photo(std::uint32_t w, std::uint32_t h, std::uint32_t seed) {
    // The picture is deterministic for a seed. It is a sum of two waves plus a step of 30 over the
    // right half, with noise in -6..6. Channel c scales the waves by 1, 0.65 and 0.3, and the
    // result is clamped to 0..255.
    std::mt19937 rng(seed);
    Bytes px;
    for (std::uint32_t y = 0; y < h; ++y) {
        for (std::uint32_t x = 0; x < w; ++x) {
            const double s = std::sin(x * 0.11 + y * 0.05) * 70 + std::cos(y * 0.09 - x * 0.02) * 40 + (x > w / 2 ? 30 : 0);
            for (int c = 0; c < 3; ++c) {
                const double v = 120 + s * (1 - 0.35 * c) + static_cast<double>(rng() % 13) - 6;
                px.push_back(static_cast<std::uint8_t>(std::clamp(v, 0.0, 255.0)));
            }
        }
    }
    return px;
}

double psnr(const Bytes& a, const Bytes& b) {
    double sum = 0;
    for (std::size_t i = 0; i < a.size(); ++i) sum += (a[i] - b[i]) * (a[i] - b[i]);
    // Identical inputs give 99 in place of an infinite ratio. b is read at every index of a, so it
    // must be at least as long.
    return sum == 0 ? 99.0 : 10 * std::log10(255.0 * 255.0 * static_cast<double>(a.size()) / sum);
}

Bytes luma_of(const Bytes& rgb, std::size_t channels) {
    Bytes y;
    // The loop steps by channels and uses only the first three bytes of each pixel. The i + 2
    // bound stops a partial trailing pixel from being read.
    for (std::size_t i = 0; i + 2 < rgb.size(); i += channels) y.push_back(vp8::rgb_to_y(rgb[i], rgb[i + 1], rgb[i + 2]));
    return y;
}

Bytes encode_rgb(const Bytes& rgb, std::uint32_t w, std::uint32_t h, std::uint8_t q, std::uint8_t m) {
    auto f = vp8::encode_vp8_lossy(rgb, w, h, {q, m}, Unchecked{});
    EXPECT_TRUE(f.has_value());
    // A failed encode records a test failure and returns an empty byte vector, so the caller fails
    // on decoding rather than crashing.
    return f ? *f : Bytes{};
}

}  // namespace

TEST(WebpLossyDriver, FrameHeaderBytes) {
    // Width 4000 is stored little-endian as a0 0f and height 3000 as b8 0b, after the start code
    // 9d 01 2a. The first three bytes hold 300 << 5 = 0x2580 plus 0x10, the show-frame bit, giving
    // 90 25 00.
    const auto h = vp8::build_frame_header(4000, 3000, 300);
    EXPECT_EQ(h, (std::array<std::uint8_t, 10>{0x90, 0x25, 0x00, 0x9d, 0x01, 0x2a, 0xa0, 0x0f, 0xb8, 0x0b}));
}

TEST(WebpLossyDriver, PaddingRepeatsLastColumnAndRow) {
    Bytes plane(17);
    for (int i = 0; i < 17; ++i) plane[i] = static_cast<std::uint8_t>(i * 3);
    std::uint64_t samples = 0;
    // Pads a 17x1 plane to 32x16, which is 512 samples.
    auto p = vp8::pad_plane(plane, 17, 1, 32, 16, Unchecked{}, samples);
    ASSERT_TRUE(p.has_value());
    ASSERT_EQ(p->size(), 512U);
    // With a token: one unit per 1024 samples written, counted across calls; a plane that
    // needs no padding costs nothing.
    const pictor::WorkBudgetToken token(0, pictor::ResourceLimit::Unlimited);
    samples = 1000;
    ASSERT_TRUE(vp8::pad_plane(plane, 17, 1, 32, 16, Checked{&token}, samples).has_value());
    // The counter carries over from 1000 to 1000 + 512 = 1512. It crosses 1024 once, so one unit
    // is charged.
    EXPECT_EQ(samples, 1512U);
    EXPECT_EQ(token.tick(), 1U);
    // The plane is already 32x16, so no unit is charged and the tick stays at 1.
    ASSERT_TRUE(vp8::pad_plane(*p, 32, 16, 32, 16, Checked{&token}, samples).has_value());
    EXPECT_EQ(token.tick(), 1U);
    for (int y = 0; y < 16; ++y) {
        // Column 16, the last source column with value 48, repeats to the right, and row 0 repeats
        // downward.
        for (int x = 0; x < 32; ++x) EXPECT_EQ((*p)[y * 32 + x], std::min(x, 16) * 3) << x << "," << y;
    }
}

TEST(WebpLossyDriver, AllZeroMacroblock) {
    // Grey 128 everywhere: the first macroblock's DC prediction is exact, so every level is 0
    // and the token partition holds 25 end-of-block decisions.
    Bytes y(256, 128), u(64, 128), v(64, 128);
    const vp8::PaddedPlanes planes{y, u, v, 16, 16};
    auto analysis = vp8::analyze(planes, 80, 4, Unchecked{});
    ASSERT_TRUE(analysis.has_value());
    auto decisions = vp8::select_frame(planes, *analysis, {80.0, 4}, Unchecked{});
    ASSERT_TRUE(decisions.has_value());
    ASSERT_EQ(decisions->size(), 1U);
    EXPECT_EQ((*decisions)[0].nz, 0U);
    EXPECT_EQ((*decisions)[0].luma_mode, vp8::kDcPred);
    vp8::BoolEncoder expected;
    const vp8::Levels zero{};
    const auto& probs = pictor::codecs::webp::native::vp8_tables::kDefaultCoeffProbs;
    // The expected partition holds 25 empty blocks, all with context 0 because no neighbour has
    // levels. There is one type 1 block from position 0, sixteen type 0 blocks from position 1 and
    // eight type 2 blocks.
    vp8::write_block(expected, zero, 0, 1, 0, probs);
    for (int k = 0; k < 16; ++k) vp8::write_block(expected, zero, 1, 0, 0, probs);
    for (int k = 0; k < 8; ++k) vp8::write_block(expected, zero, 0, 2, 0, probs);
    auto tokens = vp8::encode_coefficients(*decisions, 1, probs, Unchecked{});
    EXPECT_EQ(*tokens, expected.finish());
    auto frame = vp8::encode_vp8_planes({y, u, v}, 16, 16, {80, 4}, Unchecked{});
    auto file = enc::wrap_simple_lossy(*frame, Unchecked{});
    // The same planes go through the whole path, frame and then RIFF wrapper, and the file must
    // decode to a 16-wide picture.
    auto decoded = pictor::codecs::webp::decode::decode(*file, nullptr);
    ASSERT_TRUE(decoded.has_value());
    EXPECT_EQ(decoded->width, 16U);
}

// Raising q through 10, 50, 80 and 95 must strictly grow both the file size and the luma PSNR.
// Floors of 33 dB at q80 and 38 dB at q95 are also required.
TEST(WebpLossyDriver, QualityRaisesSizeAndFidelity) {
    const std::uint32_t w = 96, h = 80;
    const Bytes rgb = photo(w, h, 1);
    const Bytes want = luma_of(rgb, 3);
    std::size_t last_size = 0;
    double last_psnr = 0;
    for (const std::uint8_t q : {10, 50, 80, 95}) {
        const Bytes file = encode_rgb(rgb, w, h, q, 4);
        auto decoded = pictor::codecs::webp::decode::decode(file, nullptr);
        ASSERT_TRUE(decoded.has_value()) << int(q);
        ASSERT_EQ(decoded->mode, pictor::types::ImageMode::Rgb8);
        // PSNR is taken on luma recomputed with rgb_to_y from both the source and the decoded RGB.
        const double p = psnr(want, luma_of(Bytes(decoded->pixels.begin(), decoded->pixels.end()), 3));
        EXPECT_GT(file.size(), last_size) << int(q);
        EXPECT_GT(p, last_psnr) << int(q);
        last_size = file.size();
        last_psnr = p;
        if (q == 80) {
            EXPECT_GT(p, 33.0);
        }
        if (q == 95) {
            EXPECT_GT(p, 38.0);
        }
    }
}

TEST(WebpLossyDriver, EveryMethodDecodes) {
    // 37x21 is not a multiple of 16, so every method from 0 to 6 must handle partial macroblocks.
    const std::uint32_t w = 37, h = 21;
    const Bytes rgb = photo(w, h, 2);
    for (std::uint8_t m = 0; m <= 6; ++m) {
        const Bytes file = encode_rgb(rgb, w, h, 75, m);
        auto decoded = pictor::codecs::webp::decode::decode(file, nullptr);
        ASSERT_TRUE(decoded.has_value()) << int(m);
        EXPECT_GT(psnr(luma_of(rgb, 3), luma_of(Bytes(decoded->pixels.begin(), decoded->pixels.end()), 3)), 30.0) << int(m);
    }
}

TEST(WebpLossyDriver, TokenDoesNotChangeBytes) {
    const std::uint32_t w = 50, h = 40;
    const Bytes rgb = photo(w, h, 3);
    const pictor::WorkBudgetToken unlimited(0, pictor::ResourceLimit::Unlimited);
    for (std::uint8_t m = 0; m <= 6; ++m) {
        auto checked = vp8::encode_vp8_lossy(rgb, w, h, {80, m}, Checked{&unlimited});
        ASSERT_TRUE(checked.has_value());
        // A Checked run with an unlimited token must give the same bytes as the Unchecked run at
        // every method.
        EXPECT_EQ(*checked, encode_rgb(rgb, w, h, 80, m));
    }
    // Over 20 ticks across the seven runs shows that the checks really charge work.
    EXPECT_GT(unlimited.tick(), 20U);
}

TEST(WebpLossyDriver, BudgetAndCancellationStopTheEncoder) {
    const std::uint32_t w = 64, h = 64;
    const Bytes rgb = photo(w, h, 4);
    const pictor::WorkBudgetToken spent(0, pictor::ResourceLimit::EncodeWorkUnits);
    auto r = vp8::encode_vp8_lossy(rgb, w, h, {80, 4}, Checked{&spent});
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().kind(), pictor::codecs::error::CodecError::Kind::WorkBudgetExceeded);
    // A budget that runs out half way stops at the check where it does.
    const pictor::WorkBudgetToken counter(0, pictor::ResourceLimit::Unlimited);
    ASSERT_TRUE(vp8::encode_vp8_lossy(rgb, w, h, {80, 4}, Checked{&counter}).has_value());
    // The first run only counts ticks. Half of that count becomes a hard budget, and the failure
    // must report the tick that first exceeds it, half + 1.
    const pictor::WorkBudgetToken half(counter.tick() / 2, pictor::ResourceLimit::EncodeWorkUnits);
    r = vp8::encode_vp8_lossy(rgb, w, h, {80, 4}, Checked{&half});
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().observed(), counter.tick() / 2 + 1);
    const pictor::WorkBudgetToken cancel(0, pictor::ResourceLimit::Unlimited);
    // The hook cancels at tick 10, which is far below the count the full encode needs.
    cancel.set_cancel_hook([](std::uint64_t tick) { return tick == 10; });
    r = vp8::encode_vp8_lossy(rgb, w, h, {80, 4}, Checked{&cancel});
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().kind(), pictor::codecs::error::CodecError::Kind::Cancelled);
}

// The mode searches are compiled for three instruction sets (the x86-64-v4 clones take the
// candidates side by side); every clone must make the same choices, so the same bytes, at
// every method (method 6 also runs the trellis quantiser) and over the whole range of
// quantisers.
TEST(WebpLossyDriver, InstructionSetsGiveSameBytes) {
    const std::uint32_t w = 67, h = 45;
    Bytes rgb = photo(w, h, 4);
    // A corner of noise: large residuals, levels past the clamp at low quantisers.
    std::mt19937 rng(9);
    for (std::uint32_t y = 0; y < 20; ++y) {
        // x runs over raw bytes, so the noisy corner is 24 RGB pixels wide and 20 rows high, at
        // the top left.
        for (std::uint32_t x = 0; x < 3 * 24; ++x) rgb[3 * y * w + x] = static_cast<std::uint8_t>(rng() % 256);
    }
    for (const std::uint8_t q : {0, 60, 100}) {
        for (std::uint8_t m = 0; m <= 6; ++m) {
            // The baseline bytes come from the forced baseline path. Baseline forcing is then
            // switched off before the V3 and V4 caps are tried.
            pictor::cpu::force_baseline_for_tests(true);
            const Bytes baseline = encode_rgb(rgb, w, h, q, m);
            pictor::cpu::force_baseline_for_tests(false);
            for (const auto cap : {pictor::cpu::Level::X86_64_V3, pictor::cpu::Level::X86_64_V4}) {
                pictor::cpu::cap_level_for_tests(cap);
                EXPECT_EQ(encode_rgb(rgb, w, h, q, m), baseline)
                    << int(q) << " " << int(m) << " " << static_cast<int>(cap);
            }
            // The cap is left at X86_64_V4 after each quantiser and method pair.
            pictor::cpu::cap_level_for_tests(pictor::cpu::Level::X86_64_V4);
        }
    }
}

TEST(WebpLossyDriver, RefusesSidesBeyondFrameHeader) {
    const Bytes rgb(16384 * 3, 0);
    // The width is one more than 16383, the largest value the 14-bit width field in the frame
    // header holds.
    auto r = vp8::encode_vp8_lossy(rgb, 16384, 1, {80, 4}, Unchecked{});
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().message(), "WebP lossy dimensions are invalid");
}

class WebpLossyOracle : public ::testing::Test {
protected:
    void SetUp() override {
        // Both oracle tests need the external dwebp and webpinfo tools, and are skipped when
        // either is absent.
        if (!pictor_test::have_tool("dwebp") || !pictor_test::have_tool("webpinfo")) {
            GTEST_SKIP() << "dwebp or webpinfo is not installed";
        }
    }
};

// The encoder's own reconstruction equals dwebp's unfiltered YUV output: every prediction
// the encoder made was from the samples a decoder has.
TEST_F(WebpLossyOracle, ReconstructionMatchesDecoder) {
    struct Size {
        std::uint32_t w, h;
        std::uint8_t q, m;
    };
    for (const Size s : {Size{48, 32, 80, 4}, Size{33, 17, 30, 0}, Size{70, 45, 97, 1}, Size{16, 16, 100, 6}, Size{50, 40, 70, 6}}) {
        // Each size uses its width as the seed. The sizes cover partial macroblocks, q from 30 to
        // 100 and methods 0, 1, 4 and 6.
        const Bytes rgb = photo(s.w, s.h, s.w);
        auto planes = vp8::to_yuv420(rgb, 3, s.w, s.h, Unchecked{});
        vp8::Planes rec;
        auto frame = vp8::encode_vp8_planes(*planes, s.w, s.h, {s.q, s.m}, Unchecked{}, &rec);
        ASSERT_TRUE(frame.has_value());
        auto file = enc::wrap_simple_lossy(*frame, Unchecked{});
        const auto in = webp_test::scratch("rec.webp");
        const auto out = webp_test::scratch("rec.yuv");
        pictor_test::write_file(in, *file);
        const auto r = pictor_test::run("dwebp -quiet -nofilter -yuv " + webp_test::quoted(in) + " -o " + webp_test::quoted(out));
        ASSERT_EQ(r.status, 0) << r.output;
        const Bytes yuv = pictor_test::read_file(out);
        // The reconstruction keeps luma at stride pw, the width rounded up to 16, and chroma at
        // stride pw / 2. dwebp writes unpadded planes: w * h luma, then cw * ch each of U and V.
        // For 33x17 that is pw 48, cw 17, ch 9, and 561 + 306 = 867 bytes.
        const std::uint32_t pw = (s.w + 15) & ~15U, cw = (s.w + 1) / 2, ch = (s.h + 1) / 2;
        ASSERT_EQ(yuv.size(), std::size_t{s.w} * s.h + 2 * std::size_t{cw} * ch);
        std::size_t at = 0, mismatches = 0;
        for (std::uint32_t y = 0; y < s.h; ++y) {
            // at walks the packed dwebp output while rec is indexed by its padded stride.
            for (std::uint32_t x = 0; x < s.w; ++x) mismatches += yuv[at++] != rec.y[y * pw + x];
        }
        for (const Bytes* plane : {&rec.u, &rec.v}) {
            for (std::uint32_t y = 0; y < ch; ++y) {
                for (std::uint32_t x = 0; x < cw; ++x) mismatches += yuv[at++] != (*plane)[y * (pw / 2) + x];
            }
        }
        EXPECT_EQ(mismatches, 0U) << s.w << "x" << s.h << " q" << int(s.q);
    }
}

// Every file is well formed for webpinfo, and our decoder agrees with dwebp exactly.
TEST_F(WebpLossyOracle, FilesPassWebpinfoAndDecodeAlike) {
    struct Size {
        std::uint32_t w, h;
        std::uint8_t q, m;
    };
    // 1x1 is the smallest frame, and q5 at 17x40 gives coarse levels. Every size uses seed 9.
    for (const Size s : {Size{1, 1, 80, 4}, Size{31, 9, 60, 2}, Size{64, 48, 90, 5}, Size{17, 40, 5, 3}}) {
        const Bytes rgb = photo(s.w, s.h, 9);
        const Bytes file = encode_rgb(rgb, s.w, s.h, s.q, s.m);
        const auto path = webp_test::scratch("info.webp");
        pictor_test::write_file(path, file);
        const auto info = pictor_test::run("webpinfo -bitstream_info " + webp_test::quoted(path));
        EXPECT_NE(info.output.find("No error detected"), std::string::npos) << info.output;
        // The larger pictures mix smooth and noisy macroblocks: they are coded with segments.
        if (s.w * s.h >= 64 * 48) {
            EXPECT_NE(info.output.find("Use segment:      1"), std::string::npos) << info.output;
        }
        const auto pam = webp_test::scratch("info.pam");
        // -nodither keeps dwebp's RGBA exact, so it can be compared byte for byte with our
        // decoder's RGBA.
        const auto r = pictor_test::run("dwebp -quiet -nodither " + webp_test::quoted(path) + " -pam -o " + webp_test::quoted(pam));
        ASSERT_EQ(r.status, 0) << r.output;
        const Bytes theirs = webp_test::pam_rgba(pictor_test::read_file(pam));
        auto ours = webp_test::our_rgba(file);
        ASSERT_TRUE(ours.has_value());
        EXPECT_TRUE(*ours == theirs) << s.w << "x" << s.h;
    }
}

// A first partition over the limit is written again with 16x16 luma only; when even that is
// too long the encoder fails. The limit is lowered so that a small frame reaches it.
TEST_F(WebpLossyOracle, FirstPartitionFallbackToSixteenBySixteen) {
    const std::uint32_t w = 96, h = 64;
    // 4x4 checks and noise: busy enough for mostly 4x4 luma at every method.
    Bytes rgb(std::size_t{w} * h * 3);
    std::mt19937 rng(21);
    for (std::uint32_t i = 0; i < w * h; ++i) {
        // The picture is a checkerboard of 4x4 squares at 40 or 170 plus noise in 0..79 on each
        // channel.
        const int base = ((i % w) / 4 + (i / w) / 4) % 2 == 0 ? 40 : 170;
        for (std::uint32_t c = 0; c < 3; ++c) rgb[3 * i + c] = static_cast<std::uint8_t>(base + static_cast<int>(rng() % 80));
    }
    auto planes = vp8::to_yuv420(rgb, 3, w, h, Unchecked{});
    for (const std::uint8_t method : {0, 4, 6}) {
        vp8::Planes rec;
        auto normal = vp8::encode_vp8_planes(*planes, w, h, {80, method}, Unchecked{}, &rec);
        ASSERT_TRUE(normal.has_value());
        // Reads the first partition length back from the 19 bits above the low five of the frame
        // tag. Byte 0 gives the low 3 bits, byte 1 the next 8 and byte 2 the top 8; for 90 25 00
        // that is 4 + 296 = 300.
        const std::uint64_t first_len = (*normal)[0] >> 5 | std::uint64_t{(*normal)[1]} << 3 | std::uint64_t{(*normal)[2]} << 11;
        // Just fitting keeps the normal bytes.
        vp8::LossyEncodeParams fit{80, method, first_len};
        // A limit equal to the actual length must leave the output unchanged.
        EXPECT_EQ(vp8::encode_vp8_planes(*planes, w, h, fit, Unchecked{}), *normal);
        // One byte less: the fallback, 16x16 only, which has a shorter first partition.
        vp8::LossyEncodeParams tight{80, method, first_len - 1};
        // rec is filled again, now with the fallback's reconstruction, so it can be checked
        // against dwebp.
        auto fallback = vp8::encode_vp8_planes(*planes, w, h, tight, Unchecked{}, &rec);
        ASSERT_TRUE(fallback.has_value()) << int(method);
        EXPECT_NE(*fallback, *normal);
        auto file = enc::wrap_simple_lossy(*fallback, Unchecked{});
        const auto in = webp_test::scratch("fallback.webp");
        const auto out = webp_test::scratch("fallback.yuv");
        pictor_test::write_file(in, *file);
        const auto r = pictor_test::run("dwebp -quiet -nofilter -yuv " + webp_test::quoted(in) + " -o " + webp_test::quoted(out));
        ASSERT_EQ(r.status, 0) << r.output;
        const Bytes yuv = pictor_test::read_file(out);
        std::size_t mismatches = 0;
        for (std::uint32_t y = 0; y < h; ++y) {
            // 96 is a multiple of 16, so the padded luma stride equals w and one index serves both
            // buffers.
            for (std::uint32_t x = 0; x < w; ++x) mismatches += yuv[y * w + x] != rec.y[y * w + x];
        }
        EXPECT_EQ(mismatches, 0U) << int(method);
        // Too tight even for 16x16: the error.
        vp8::LossyEncodeParams hopeless{80, method, 10};
        // A 10-byte limit is below any first partition these frames can have, even with 16x16 luma
        // only, so the encode must fail.
        auto failed = vp8::encode_vp8_planes(*planes, w, h, hopeless, Unchecked{});
        ASSERT_FALSE(failed.has_value());
        EXPECT_EQ(failed.error().message(), "WebP first partition exceeds format limits");
    }
}
