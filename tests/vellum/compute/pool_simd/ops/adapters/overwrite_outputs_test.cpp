// Outputs that start uninitialised are written in full: the SIMD backend's results
// made while every fresh array is poisoned (with two different bytes) equal the
// CPU backend's, on odd widths and heights whose rows end in partial blocks.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "vellum/compute/pool_cpu.hpp"
#include "vellum/compute/pool_simd.hpp"
#include "vellum/image.hpp"
#include "vellum/raster/samples.hpp"

namespace {

using vellum::compute::DynamicImage;
using vellum::pipeline::ConvertMode;
using vellum::pipeline::PipelineOp;
using vellum::raster::dynamic::ImageLuma8;
using vellum::raster::dynamic::ImageLumaA8;
using vellum::raster::dynamic::ImageRgb8;
using vellum::raster::dynamic::ImageRgba8;

// Produces deterministic bytes. The seed is scrambled by a multiply plus 7, and each byte is the
// top 8 bits of the next LCG step, so seeds 1 and 2 give different images of the same size.
std::vector<std::uint8_t> noise(std::size_t n, std::uint32_t seed) {
    std::vector<std::uint8_t> b(n);
    std::uint32_t s = seed * 2654435761u + 7;
    for (auto& v : b) v = static_cast<std::uint8_t>((s = s * 1664525u + 1013904223u) >> 24);
    return b;
}

// Builds an image with the given channel count from w * h * channels noise bytes. Any count other
// than 1, 2 or 3 gives RGBA.
DynamicImage noisy_image(std::size_t channels, std::uint32_t w, std::uint32_t h, std::uint32_t seed) {
    auto b = noise(std::size_t{w} * h * channels, seed);
    switch (channels) {
        case 1: return DynamicImage(*ImageLuma8::from_raw(w, h, std::move(b)));
        case 2: return DynamicImage(*ImageLumaA8::from_raw(w, h, std::move(b)));
        case 3: return DynamicImage(*ImageRgb8::from_raw(w, h, std::move(b)));
        default: return DynamicImage(*ImageRgba8::from_raw(w, h, std::move(b)));
    }
}

// Maps channels 1 to 4 onto their mode names. The index is channels - 1, so the count must lie in
// 1..4.
const char* mode_of(std::size_t channels) {
    static const char* const names[] = {"L", "LA", "RGB", "RGBA"};
    return names[channels - 1];
}

// Sets the poison byte for fresh output arrays for one scope. The destructor passes -1, so the
// poison is cleared even when an assertion leaves the loop early.
struct Poisoned {
    explicit Poisoned(int byte) { vellum::raster::samples::poison_overwrite_for_tests(byte); }
    ~Poisoned() { vellum::raster::samples::poison_overwrite_for_tests(-1); }
};

TEST(SimdOverwriteOutputs, EveryByteWrittenUnderPoison) {
    struct Case {
        std::string name;
        std::size_t channels;
        int op;  // 0 blend 0.1, 1 blend 0.3, 2 convert to L, 3 invert, 4 multiply,
                 // 5 bilinear affine map, 6 bilinear turn by 30 degrees
    };
    const Case cases[] = {
        {"blend 0.1 RGB", 3, 0}, {"blend 0.1 LA", 2, 0}, {"blend 0.3 RGBA", 4, 1}, {"convert RGB to L", 3, 2},
        {"convert RGBA to L", 4, 2}, {"invert RGB", 3, 3}, {"invert L", 1, 3}, {"multiply RGB", 3, 4},
        {"affine bilinear RGB", 3, 5}, {"affine bilinear LA", 2, 5}, {"rotate bilinear L", 1, 6},
        {"rotate bilinear RGBA", 4, 6},
    };
    // The sizes are a 1x1 image, odd widths and heights whose rows end in partial blocks, a
    // 1000-wide strip and 257x257.
    const std::pair<std::uint32_t, std::uint32_t> sizes[] = {{1, 1}, {7, 3}, {17, 5}, {33, 7}, {1000, 3}, {257, 257}};
    const vellum::compute::pool_cpu::CpuPool cpu;
    const vellum::compute::pool_simd::SimdPool simd;
    for (const auto& c : cases)
        for (const auto& [w, h] : sizes) {
            const DynamicImage a = noisy_image(c.channels, w, h, 1);
            const auto other = std::make_shared<const vellum::image::Image>(
                vellum::image::Image::from_dynamic(noisy_image(c.channels, w, h, 2), mode_of(c.channels)));
            // Invert is the default, so op code 3 takes no branch below and stays Invert.
            PipelineOp op = PipelineOp::Invert{};
            if (c.op <= 1) {
                PipelineOp::BlendModule b;
                b.alpha = c.op == 0 ? 0.1 : 0.3;
                b.other = other;
                op = b;
            } else if (c.op == 2) {
                PipelineOp::Convert cv;
                cv.mode = ConvertMode::L;
                op = cv;
            } else if (c.op == 4) {
                PipelineOp::Multiply m;
                m.other = other;
                op = m;
            } else if (c.op == 5) {
                // Over the source's edges on every side, partly wholly inside.
                PipelineOp::Transform t;
                // Sets filter 1, the bilinear filter named in the op-code list.
                t.filter = 1;
                // The output is 5 wider and 3 taller than the source, so the map samples outside
                // the source's edges.
                t.width = w + 5, t.height = h + 3;
                // These are the six coefficients of the affine map.
                t.coefficients = std::make_shared<const std::vector<double>>(
                    std::vector<double>{0.9, 0.2, -2.5, -0.15, 1.05, -1.5});
                op = t;
            } else if (c.op == 6) {
                PipelineOp::Rotate r;
                r.filter = 1;
                r.angle = 30.0;
                op = r;
            }
            const std::vector<PipelineOp> ops = {op};
            const std::string mode = mode_of(c.channels);
            // The CPU result is the reference. It is computed once per case and size, before any
            // poison guard is active.
            const auto want = cpu.execute_batch(ops, a, mode);
            ASSERT_TRUE(want.has_value()) << c.name;
            // Each SIMD run happens under two different poison bytes. A skipped byte can match the
            // CPU by chance under at most one of them, so running both exposes any unwritten byte.
            for (const int poison : {0x00, 0xff}) {
                const Poisoned guard(poison);
                const auto got = simd.execute_batch(ops, a, mode);
                if (!got) {  // too small for the vector backend: refused, never half made
                    ASSERT_TRUE(got.error().to_string().starts_with("SIMD does not support "))
                        << c.name << " " << w << "x" << h << ": " << got.error().to_string();
                    // A refusal is allowed only below 16 bytes in total. For example, 1x1 RGBA is
                    // 4 bytes and may be refused, while 7x3 L is 21 bytes and must succeed.
                    ASSERT_LT(std::size_t{w} * h * c.channels, 16u) << c.name;
                    continue;
                }
                // The SIMD output must have the same image tag as the CPU's before its bytes are
                // compared.
                ASSERT_EQ(got->tag(), want->tag()) << c.name;
                const auto x = got->as_bytes(), y = want->as_bytes();
                ASSERT_EQ(x.size(), y.size()) << c.name;
                // Compares byte by byte, so a failure reports the first differing byte together
                // with the poison in use.
                for (std::size_t i = 0; i < x.size(); ++i)
                    ASSERT_EQ(x[i], y[i]) << c.name << " " << w << "x" << h << " poison " << poison << " byte " << i;
            }
        }
}

}  // namespace
