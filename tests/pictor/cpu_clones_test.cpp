// The instruction-set switch: the test-only cap takes effect at once and is undone,
// and the codec kernels compiled several ways (JPEG colour, transform and sampling
// stages, BMP channel swaps) give the same bytes with every clone.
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

TEST(CpuClones, TestSwitchCapsTheLevelAndIsUndone) {
    const Level native = pictor::cpu::level();
    for (Level cap : {Level::Baseline, Level::X86_64_V3}) {
        pictor::cpu::cap_level_for_tests(cap);
        EXPECT_LE(static_cast<int>(pictor::cpu::level()), static_cast<int>(cap));
        EXPECT_EQ(pictor::cpu::level(), static_cast<int>(native) < static_cast<int>(cap) ? native : cap);
        pictor::cpu::cap_level_for_tests(Level::X86_64_V4);
        EXPECT_EQ(pictor::cpu::level(), native);
    }
    {
        ForcedBaseline forced(true);
        EXPECT_EQ(pictor::cpu::level(), Level::Baseline);
        EXPECT_FALSE(pictor::cpu::at_least(Level::X86_64_V3));
    }
    EXPECT_EQ(pictor::cpu::level(), native);
#if !PICTOR_HAS_CLONES
    EXPECT_EQ(native, Level::Baseline);  // one plain build of every kernel
#endif
}

// The VNNI check of the x86-64-v4 kernels follows the level cap and its own test
// switch, and both are undone.
TEST(CpuClones, VnniCheckFollowsTheLevelCapAndItsTestSwitch) {
    const bool native = pictor::cpu::has_avx512_vnni();
    if (native) {
        EXPECT_TRUE(pictor::cpu::at_least(Level::X86_64_V4));
    }
    pictor::cpu::cap_level_for_tests(Level::X86_64_V3);
    EXPECT_FALSE(pictor::cpu::has_avx512_vnni());
    pictor::cpu::cap_level_for_tests(Level::X86_64_V4);
    EXPECT_EQ(pictor::cpu::has_avx512_vnni(), native);
    const Level level = pictor::cpu::level();
    pictor::cpu::disable_vnni_for_tests(true);
    EXPECT_FALSE(pictor::cpu::has_avx512_vnni());
    EXPECT_EQ(pictor::cpu::level(), level);  // the level stays
    pictor::cpu::disable_vnni_for_tests(false);
    EXPECT_EQ(pictor::cpu::has_avx512_vnni(), native);
#if !PICTOR_HAS_CLONES
    EXPECT_FALSE(native);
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

TEST(CpuClones, CodecKernelsGiveTheSameBytesWithEveryClone) {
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
        ASSERT_FALSE(native.empty());
        for (Level cap : {Level::X86_64_V3, Level::Baseline}) {
            pictor::cpu::cap_level_for_tests(cap);
            const std::vector<std::uint8_t> capped = encode_then_decode(c.format, img);
            pictor::cpu::cap_level_for_tests(Level::X86_64_V4);
            EXPECT_EQ(native, capped) << "format " << static_cast<int>(c.format) << ", channels " << c.channels
                                      << ", level " << static_cast<int>(cap);
        }
    }
}

}  // namespace
