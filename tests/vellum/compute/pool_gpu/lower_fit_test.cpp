// Fit lowering for the GPU: which fits become a plain resize, and that the CPU's
// fit and that resize give the same bytes wherever the lowering takes place.
#include "vellum/compute/pool_gpu/lower_fit.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "vellum/compute/registry.hpp"
#include "vellum/image.hpp"

namespace {

using namespace vellum::compute::pool_gpu;
using vellum::compute::ModeText;
using vellum::compute::PipelineOp;
using vellum::raster::dynamic::DynamicImage;
using vellum::raster::dynamic::ImageLuma16;
using vellum::raster::dynamic::ImageLuma8;
using vellum::raster::dynamic::ImageRgba8;

// Packs each 32-bit word into one RGBA8 pixel, its four bytes in host order becoming the four
// channels. This lets the tests hand float and integer samples to modes "F" and "I".
DynamicImage words_image(std::uint32_t w, std::uint32_t h, const std::vector<std::uint32_t>& words) {
    std::vector<std::uint8_t> bytes(words.size() * 4);
    // When the vector is empty the copy is skipped, because its data() may be null and memcpy must
    // not receive a null pointer.
    if (!words.empty()) std::memcpy(bytes.data(), words.data(), bytes.size());
    // The from_raw result is dereferenced without a check; every caller here passes exactly w * h
    // words.
    return DynamicImage(*ImageRgba8::from_raw(w, h, std::move(bytes)));
}

// A fixed seed makes each case reproducible. Drawing floats from [-1000, 1000) and copying their
// bits keeps the image from being constant.
DynamicImage random_f(std::uint32_t w, std::uint32_t h, unsigned seed) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> v(-1000.0f, 1000.0f);
    std::vector<std::uint32_t> words(std::size_t{w} * h);
    for (auto& word : words) {
        const float f = v(rng);
        std::memcpy(&word, &f, 4);
    }
    return words_image(w, h, words);
}

DynamicImage random_i(std::uint32_t w, std::uint32_t h, unsigned seed) {
    std::mt19937 rng(seed);
    std::vector<std::uint32_t> words(std::size_t{w} * h);
    for (auto& word : words) word = rng();
    return words_image(w, h, words);
}

// Each 32-bit draw is truncated to a 16-bit sample of a single-channel 16-bit image.
DynamicImage random_16(std::uint32_t w, std::uint32_t h, unsigned seed) {
    std::mt19937 rng(seed);
    std::vector<std::uint16_t> samples(std::size_t{w} * h);
    for (auto& v : samples) v = static_cast<std::uint16_t>(rng());
    return DynamicImage(*ImageLuma16::from_raw(w, h, std::move(samples)));
}

// The defaults, no bleed and centring at 0.5, describe the whole-box fit that the lowering
// accepts; the refusal cases vary them.
PipelineOp fit(std::uint32_t w, std::uint32_t h, std::uint8_t filter, double bleed = 0.0, double cx = 0.5,
               double cy = 0.5) {
    PipelineOp::Fit f;
    f.width = w, f.height = h, f.filter = filter, f.bleed = bleed, f.centering_x = cx, f.centering_y = cy;
    return PipelineOp(f);
}

// A failed CPU run records a test failure and returns empty bytes.
std::vector<std::uint8_t> cpu_bytes(const PipelineOp& op, const DynamicImage& img, const ModeText& mode) {
    auto out = vellum::compute::registry::execute_cpu(op, img, mode);
    EXPECT_TRUE(out.has_value());
    if (!out) return {};
    const auto b = out->as_bytes();
    return {b.begin(), b.end()};
}

TEST(GpuFitLowering, WholeBoxFitsGiveThePlainResizesBytesOnTheCpu) {
    // Every admitted case: the CPU's Fit and the Resize it is lowered to agree to
    // the byte, reductions with rows past 16 taps and enlargements and the
    // image's own size included.
    struct Case {
        std::uint32_t w, h, tw, th;
    };
    // Every target keeps the source's aspect ratio. For example, 33 x 11 -> 6 x 2 scales both axes
    // by 5.5, and 40 x 30 -> 40 x 30 keeps the image's own size.
    const Case sizes[] = {{40, 30, 20, 15}, {40, 30, 28, 21}, {9, 7, 27, 21},  {10, 160, 1, 16},
                          {33, 11, 6, 2},   {40, 30, 40, 30}, {2, 402, 1, 201}};
    // Filters start at 1 because Nearest (0) is refused below. "F" and "I" samples come from
    // 32-bit words, and the "I;16" modes come from 16-bit samples.
    for (const std::string mode : {"F", "I", "I;16", "I;16B", "I;16N"}) {
        for (std::uint8_t filter = 1; filter <= 5; ++filter) {
            for (const Case& c : sizes) {
                // (A tall "F" image losing both sides is refused: see below.)
                if (mode == "F" && c.h > c.w * 100) continue;
                const std::uint32_t th = c.th;
                // The seed mixes the size with the filter, so different cases get different data.
                const DynamicImage img = mode == "F"   ? random_f(c.w, c.h, c.w * 31 + filter)
                                         : mode == "I" ? random_i(c.w, c.h, c.h * 17 + filter)
                                                       : random_16(c.w, c.h, c.w + filter);
                const PipelineOp op = fit(c.tw, th, filter);
                const std::string label = mode + " " + std::to_string(filter) + " " + std::to_string(c.w) + "x" +
                                          std::to_string(c.h) + "->" + std::to_string(c.tw) + "x" + std::to_string(th);
                ASSERT_TRUE(gpu_fit_is_plain_resize(op, img, mode)) << label;
                // Lowering keeps one op for each op. The Resize must carry the fit's target size
                // and filter unchanged.
                const auto lowered = lower_whole_box_fits({op}, img, mode);
                ASSERT_EQ(lowered.size(), 1u);
                const auto* r = lowered[0].get_if<PipelineOp::Resize>();
                ASSERT_NE(r, nullptr) << label;
                EXPECT_EQ(r->width, c.tw);
                EXPECT_EQ(r->height, th);
                EXPECT_EQ(r->filter, filter);
                // The fit and its lowered Resize run on the same CPU path and the same image, so
                // equal bytes show that the lowering changes nothing.
                EXPECT_EQ(cpu_bytes(op, img, mode), cpu_bytes(lowered[0], img, mode)) << label;
            }
        }
    }
}

TEST(GpuFitLowering, FitsThatAreNotAPlainResizeStay) {
    const DynamicImage f = random_f(40, 30, 5);
    const std::vector<std::uint32_t> one(40 * 30, 0x3fc00000u);  // 1.5 everywhere
    const std::vector<std::uint32_t> tall_words(2 * 402, 0x3f800001u);
    struct Case {
        const char* name;
        PipelineOp op;
        DynamicImage img;
        ModeText mode;
    };
    std::vector<std::uint32_t> tall_varied = tall_words;
    // Changing one sample makes the tall image non-constant. Without it, the case would fall under
    // the constant-value rule instead.
    tall_varied[7] = 0x40000000u;
    const Case cases[] = {
        {"cropped to another ratio", fit(20, 20, 2), f, std::string("F")},
        {"a bleed", fit(20, 15, 2, 0.1), f, std::string("F")},
        {"nearest", fit(20, 15, 0), f, std::string("F")},
        {"one F value, copied by the plain resize", fit(20, 15, 2), words_image(40, 30, one), std::string("F")},
        {"tall and losing both sides", fit(1, 201, 4), words_image(2, 402, tall_varied), std::string("F")},
        {"an 8-bit image", fit(20, 15, 2), DynamicImage(ImageLuma8(40, 30)), std::string("L")},
        {"16-bit samples in a 32-bit mode", fit(20, 15, 2), random_16(40, 30, 1), std::string("I")},
        {"a 16-bit crop", fit(20, 20, 3), random_16(40, 30, 2), std::string("I;16")},
        {"no mode", fit(20, 15, 2), f, std::nullopt},
        {"a filter code past the table", fit(20, 15, 9), f, std::string("F")},
    };
    // Each case must be judged not a plain resize and must still be a Fit after lowering.
    for (const Case& c : cases) {
        EXPECT_FALSE(gpu_fit_is_plain_resize(c.op, c.img, c.mode)) << c.name;
        const auto lowered = lower_whole_box_fits({c.op}, c.img, c.mode);
        ASSERT_EQ(lowered.size(), 1u);
        EXPECT_NE(lowered[0].get_if<PipelineOp::Fit>(), nullptr) << c.name;
    }
    // One "I" value is resampled by both paths alike, so it is lowered.
    EXPECT_TRUE(gpu_fit_is_plain_resize(fit(20, 15, 2), words_image(40, 30, one), std::string("I")));
    // Only the batch's first op is judged against the source's samples.
    const auto later = lower_whole_box_fits({PipelineOp(PipelineOp::Invert{}), fit(20, 15, 2)}, f, std::string("F"));
    // The same fit on the same image is lowered when it comes first in the batch. Placed after
    // Invert, it stays a Fit.
    EXPECT_NE(later[1].get_if<PipelineOp::Fit>(), nullptr);
}

}  // namespace
