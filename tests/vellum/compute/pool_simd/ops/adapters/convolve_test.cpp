// The convolution adapters write their outputs once (border pixels copied, the
// interior computed): made while every fresh array is poisoned with two different
// bytes, at each kernel level, they equal the CPU backend's results, on sizes
// whose interiors end in partial registers, over several pool ranges, and on "I".
#include <gtest/gtest.h>

#include <algorithm>

#include <random>
#include <string>
#include <vector>

#include "pictor/cpu_clones.hpp"
#include "vellum/compute/pool_cpu.hpp"
#include "vellum/compute/pool_simd.hpp"
#include "vellum/raster/samples.hpp"

namespace {

using vellum::compute::DynamicImage;
using vellum::pipeline::PipelineOp;
using vellum::raster::dynamic::ImageLuma8;
using vellum::raster::dynamic::ImageLumaA8;
using vellum::raster::dynamic::ImageRgb8;
using vellum::raster::dynamic::ImageRgba8;

// The channel count picks the storage; every count other than 1, 2 or 3 becomes Rgba8, which is
// how the 4-byte "I" layout is stored.
DynamicImage conv_noise_image(std::size_t channels, std::uint32_t w, std::uint32_t h, std::mt19937& g) {
    std::vector<std::uint8_t> b(std::size_t{w} * h * channels);
    for (auto& v : b) v = static_cast<std::uint8_t>(g());
    switch (channels) {
        case 1: return DynamicImage(*ImageLuma8::from_raw(w, h, std::move(b)));
        case 2: return DynamicImage(*ImageLumaA8::from_raw(w, h, std::move(b)));
        case 3: return DynamicImage(*ImageRgb8::from_raw(w, h, std::move(b)));
        default: return DynamicImage(*ImageRgba8::from_raw(w, h, std::move(b)));
    }
}

// Poisons every newly allocated sample array with the given byte while in scope; the destructor
// passes -1 to end poisoning, even when an assertion exits early.
struct ConvPoison {
    explicit ConvPoison(int byte) { vellum::raster::samples::poison_overwrite_for_tests(byte); }
    ~ConvPoison() { vellum::raster::samples::poison_overwrite_for_tests(-1); }
};

TEST(SimdConvolveAdapter, EveryByteWrittenOnEveryLevelUnderPoison) {
    std::mt19937 g(75);
    std::uniform_real_distribution<float> weight(-2.0f, 2.0f);
    PipelineOp::Filter3x3 f3;
    PipelineOp::Filter5x5 f5;
    for (auto& x : f3.kernel) x = weight(g);
    for (auto& x : f5.kernel) x = weight(g);
    // Nonzero offsets and scales other than 1 make the computed interior differ from a plain copy.
    f3.scale = 1.5f, f3.offset = 20.0f, f5.scale = 3.0f, f5.offset = -4.0f;
    const std::vector<PipelineOp> kernels = {PipelineOp(f3), PipelineOp(f5)};
    // (channels, mode): the 8-bit layouts and "I" (one i32 sample in four bytes).
    const std::pair<std::size_t, const char*> layouts[] = {{1, "L"}, {2, "LA"}, {3, "RGB"}, {4, "RGBA"}, {4, "I"}};
    // 3 x 3 and 5 x 5 are the smallest sizes that leave an interior for each kernel; 301 x 257
    // spans several pool ranges.
    const std::pair<std::uint32_t, std::uint32_t> sizes[] = {{3, 3}, {5, 5}, {7, 9}, {17, 5}, {70, 7}, {1000, 3},
                                                             {301, 257}};
    const vellum::compute::pool_cpu::CpuPool cpu;
    const vellum::compute::pool_simd::SimdPool simd;
    const auto was = pictor::cpu::level();
    // Each level cap forces a narrower kernel path, so every path must match the CPU result.
    for (const auto cap : {pictor::cpu::Level::X86_64_V4, pictor::cpu::Level::X86_64_V3, pictor::cpu::Level::Baseline}) {
        pictor::cpu::cap_level_for_tests(cap);
        for (const auto& [channels, mode] : layouts)
            for (const auto& [w, h] : sizes)
                for (const PipelineOp& op : kernels) {
                    const DynamicImage a = conv_noise_image(channels, w, h, g);
                    const std::vector<PipelineOp> ops = {op};
                    const auto want = cpu.execute_batch(ops, a, std::string(mode));
                    ASSERT_TRUE(want.has_value()) << mode;
                    // With two different poison bytes, a byte the adapter never wrote cannot match
                    // the CPU result under both.
                    for (const int poison : {0x00, 0xff}) {
                        const ConvPoison guard(poison);
                        const auto got = simd.execute_batch(ops, a, std::string(mode));
                        ASSERT_TRUE(got.has_value()) << mode << " " << w << "x" << h;
                        ASSERT_EQ(got->tag(), want->tag());
                        const auto x = got->as_bytes(), y = want->as_bytes();
                        ASSERT_EQ(x.size(), y.size());
                        const auto diff = std::mismatch(x.begin(), x.end(), y.begin()).first;
                        ASSERT_TRUE(diff == x.end())
                            << mode << " " << w << "x" << h << " " << op.key() << " level " << static_cast<int>(cap)
                            << " poison " << poison << " byte " << (diff - x.begin()) << ": " << int{*diff} << " for "
                            << int{y[static_cast<std::size_t>(diff - x.begin())]};
                    }
                }
    }
    // Sets Baseline if the level was Baseline before; otherwise it caps at V4, the highest level
    // tried here.
    pictor::cpu::cap_level_for_tests(was == pictor::cpu::Level::Baseline ? pictor::cpu::Level::Baseline
                                                                         : pictor::cpu::Level::X86_64_V4);
}

}  // namespace
