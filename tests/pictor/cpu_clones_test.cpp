// The instruction-set switch: the test-only baseline switch takes effect at once and
// is undone, and the codec kernels compiled twice (JPEG colour, transform and
// sampling stages, BMP channel swaps) give the same bytes with either clone.
#include "pictor/cpu_clones.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "../baseline_clones_env.hpp"
#include "pictor/decode.hpp"
#include "pictor/encode.hpp"
#include "test_support.hpp"

namespace {

using pictor::cpu::Level;
using pictor::types::ImageFormat;
using pictor::types::ImageMode;

// Restores what the processor offers when a test ends, even on a failed assertion.
struct ForcedBaseline {
    explicit ForcedBaseline(bool on) { pictor::cpu::force_baseline_for_tests(on); }
    ~ForcedBaseline() { pictor::cpu::force_baseline_for_tests(false); }
};

TEST(CpuClones, BaselineSwitchTakesEffectAndIsUndone) {
    const Level native = pictor::cpu::level();
    {
        ForcedBaseline forced(true);
        EXPECT_EQ(pictor::cpu::level(), Level::Baseline);
    }
    EXPECT_EQ(pictor::cpu::level(), native);
#if PICTOR_HAS_CLONES
    EXPECT_EQ(native == Level::X86_64_V3, static_cast<bool>(__builtin_cpu_supports("x86-64-v3")));
#else
    EXPECT_EQ(native, Level::Baseline);
#endif
}

std::vector<std::uint8_t> encode_then_decode(ImageFormat format, const pictor::types::DecodedImage& img) {
    auto bytes = pictor::encode_default(img, format);
    EXPECT_TRUE(bytes.has_value());
    if (!bytes) return {};
    auto decoded = pictor::decode(*bytes);
    EXPECT_TRUE(decoded.has_value());
    if (!decoded) return {};
    std::vector<std::uint8_t> out = *bytes;  // the file and the pixels read back
    out.insert(out.end(), decoded->image.pixels.begin(), decoded->image.pixels.end());
    return out;
}

TEST(CpuClones, CodecKernelsGiveTheSameBytesWithEitherClone) {
    // Odd sizes leave partial vectors and partial blocks at the row and image ends.
    const struct {
        ImageMode mode;
        std::uint32_t channels;
        ImageFormat format;
    } cases[] = {
        {ImageMode::Rgb8, 3, ImageFormat::Jpeg},
        {ImageMode::L8, 1, ImageFormat::Jpeg},
        {ImageMode::Rgb8, 3, ImageFormat::Bmp},
        {ImageMode::Rgba8, 4, ImageFormat::Bmp},
    };
    for (const auto& c : cases) {
        const std::uint32_t w = 77, h = 29;
        std::vector<std::uint8_t> px(std::size_t{w} * h * c.channels);
        std::uint32_t state = 7;
        for (std::size_t i = 0; i < px.size(); ++i) {
            state = state * 1103515245u + 12345u;
            // Smooth ramps plus noise: JPEG's transforms see both flat and busy blocks.
            px[i] = static_cast<std::uint8_t>((i / c.channels) % w * 3 + ((state >> 16) & 31));
        }
        const auto img = pictor_test::image_of(c.mode, w, h, px);
        const std::vector<std::uint8_t> native = encode_then_decode(c.format, img);
        std::vector<std::uint8_t> baseline;
        {
            ForcedBaseline forced(true);
            baseline = encode_then_decode(c.format, img);
        }
        ASSERT_FALSE(native.empty());
        EXPECT_EQ(native, baseline) << "format " << static_cast<int>(c.format) << ", channels " << c.channels;
    }
}

}  // namespace
