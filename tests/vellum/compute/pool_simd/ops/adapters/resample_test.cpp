/*
 * Checks that the pool's table-driven resize rows give the CPU resizer's bytes. The reference
 * first runs the CPU horizontal pass into an intermediate buffer, then runs its vertical pass over
 * that buffer. The test builds horizontal and vertical tables from the same coefficients and runs
 * them through adapters::detail::convolve_rows. It runs every case twice, once with the vector
 * rows and once with the scalar rows forced, and then switches the scalar override back off.
 */
#include "vellum/compute/pool_simd/ops/adapters/resample.hpp"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "vellum/compute/pool_simd/ops/kernels/resample_rows.hpp"
#include "vellum/compute/pool_simd/ops/kernels/resample_tables.hpp"
#include "vellum/ops/vlm_resize.hpp"

namespace {

using namespace vellum::compute::pool_simd::ops::kernels;
namespace adapters = vellum::compute::pool_simd::ops::adapters;
namespace vr = vellum::ops::vlm_resize;

// The CPU's passes over one buffer: the reference bytes.
std::vector<std::uint8_t> cpu_both_passes(const std::vector<std::uint8_t>& src, std::uint32_t in_w,
                                          std::uint32_t in_h, std::uint32_t out_w, std::uint32_t out_h,
                                          std::size_t ch, const vr::FilterCoeffs& h, const vr::FilterCoeffs& v) {
    // The intermediate buffer has the output width but the input height, because the horizontal
    // pass changes only the width.
    std::vector<std::uint8_t> inter(std::size_t{out_w} * in_h * ch), out(std::size_t{out_w} * out_h * ch);
    // Premultiply is false here, which matches the false passed to convolve_rows in the test.
    vr::horizontal_pass_rows(src.data(), in_w, in_h, out_w, ch, h, false, inter.data());
    vr::vertical_pass_rows(inter.data(), in_h, out_w, out_h, ch, v, out.data());
    return out;
}

// Every filter, channel count and a spread of sizes (block multiples, tails,
// single pixels, up- and downscales) against the CPU passes, with the vector rows
// and with the scalar rows.
TEST(SimdResizeConvolution, PassesGiveTheCpuBytes) {
    std::mt19937 g(76);
    const std::uint32_t sizes[] = {1, 2, 3, 7, 8, 9, 15, 16, 17, 33, 40};
    for (const bool scalar : {false, true}) {
        SCOPED_TRACE(scalar ? "scalar rows" : "vector rows");
        force_scalar_point_rows_for_tests(scalar);
        for (int f = 1; f <= 5; ++f) {
            const auto filter = static_cast<vr::ResampleFilter>(f);
            for (std::size_t ch = 1; ch <= 4; ++ch)
                for (int trial = 0; trial < 6; ++trial) {
                    // Each dimension is drawn on its own from 11 sizes, so one trial can enlarge
                    // one axis and shrink the other, for example width 3 to 40 and height 33 to 1.
                    const std::uint32_t in_w = sizes[g() % 11], in_h = sizes[g() % 11];
                    const std::uint32_t out_w = sizes[g() % 11], out_h = sizes[g() % 11];
                    std::vector<std::uint8_t> src(std::size_t{in_w} * in_h * ch);
                    // About one byte in three is set to 0 or 255, so both end values appear often
                    // alongside random bytes.
                    for (auto& b : src) b = static_cast<std::uint8_t>(g() % 3 == 0 ? 255 * (g() % 2) : g());
                    const auto fk = vr::filter_from_resample(filter);
                    const auto h = vr::build_coeffs(out_w, in_w, fk.kernel, fk.support);
                    const auto v = vr::build_coeffs(out_h, in_h, fk.kernel, fk.support);
                    std::vector<std::uint8_t> got(std::size_t{out_w} * out_h * ch);
                    const auto ht = horizontal_table(h, in_w, ch);
                    const auto vt = vertical_table(v, in_h);
                    // Both tables must build for every size drawn here; if either fails, the test
                    // fails instead of skipping the shape.
                    ASSERT_TRUE(ht && vt);
                    adapters::detail::convolve_rows(src.data(), in_w, in_h, out_w, out_h, ch, &*ht, v, &*vt, false,
                                                    got.data());
                    ASSERT_EQ(got, cpu_both_passes(src, in_w, in_h, out_w, out_h, ch, h, v))
                        << "filter " << f << " ch " << ch << " " << in_w << "x" << in_h << " -> " << out_w << "x"
                        << out_h;
                }
        }
    }
    // Turns the scalar override off so that later tests in the program use the vector rows.
    force_scalar_point_rows_for_tests(false);
}

}  // namespace
