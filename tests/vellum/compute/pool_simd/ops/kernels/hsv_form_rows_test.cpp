/*
 * Checks that every HSV row set's convert_form gives hsv_form_pixel's bytes for three forms, with
 * both the baseline and the processor's own encoding forced. It also checks that a null form gives
 * the same bytes as convert. form_row_sets lists the scalar set, plus the vector set when
 * vector_rows_supported allows it.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

#include "pictor/cpu_clones.hpp"
#include "vellum/compute/pool_simd/ops/kernels/hsv_form.hpp"
#include "vellum/compute/pool_simd/ops/kernels/hsv_rows.hpp"
#include "vellum/compute/pool_simd/ops/kernels/point_rows.hpp"

namespace {

using namespace vellum::compute::pool_simd::ops::kernels;

std::vector<const HsvRows*> form_row_sets() {
    std::vector<const HsvRows*> s = {&scalar_hsv_rows()};
#if VELLUM_HAS_VECTOR_POINT_ROWS
    if (vector_rows_supported()) s.push_back(&vector_hsv_rows());
#endif
    return s;
}

// Whatever hues a form lists, every row set gives the form's model
// (hsv_form_pixel) on colours that reach every hue, on random colours and on
// greys, from 3- and 4-byte pixels, in rows of every partial-group length; bytes
// past a row stay untouched. Without a form the rows are the float steps.
TEST(SimdHsvFormRows, RowsGiveTheModelOfAnyForm) {
    std::mt19937 gen(3);
    std::vector<std::uint8_t> colours;
    // Each (x, y) pair adds two pixels, (0, x, y) and (y, 0, x). Their smallest channel is 0, so
    // every hue is reached. Then 20000 random pixels and the 256 greys follow.
    for (int x = 0; x < 256; ++x)
        for (int y = 0; y < 256; ++y)
            for (const std::uint8_t px : {std::uint8_t{0}, static_cast<std::uint8_t>(x), static_cast<std::uint8_t>(y),
                                          static_cast<std::uint8_t>(y), std::uint8_t{0}, static_cast<std::uint8_t>(x)})
                colours.push_back(px);
    for (int i = 0; i < 3 * 20000; ++i) colours.push_back(static_cast<std::uint8_t>(gen()));
    for (int v = 0; v < 256; ++v) colours.insert(colours.end(), 3, static_cast<std::uint8_t>(v));
    const std::size_t n = colours.size() / 3;
    std::vector<std::uint8_t> four(4 * n);
    for (std::size_t i = 0; i < n; ++i)
        for (std::size_t k = 0; k < 4; ++k) four[4 * i + k] = k < 3 ? colours[3 * i + k] : static_cast<std::uint8_t>(i);
    // forms[0] stays default-constructed, forms[1] has every down bit set and forms[2] has random
    // bits. The rows must therefore follow whatever list they are given.
    HsvForm forms[3];
    for (auto& b : forms[1].down) b = 0xff;
    for (auto& b : forms[2].down) b = static_cast<std::uint8_t>(gen());
    for (const HsvForm& form : forms) {
        std::vector<std::uint8_t> want(3 * n);
        for (std::size_t i = 0; i < n; ++i) {
            const auto px = hsv_form_pixel(form, colours[3 * i], colours[3 * i + 1], colours[3 * i + 2]);
            for (std::size_t k = 0; k < 3; ++k) want[3 * i + k] = px[k];
        }
        for (const bool baseline : {false, true}) {
            pictor::cpu::force_baseline_for_tests(baseline);
            for (const HsvRows* rows : form_row_sets())
                for (const std::size_t source : {std::size_t{3}, std::size_t{4}}) {
                    std::vector<std::uint8_t> got(3 * n + 8, 0xA5);
                    const std::uint8_t* in = source == 3 ? colours.data() : four.data();
                    std::size_t at = 0;
                    // Lengths cycle 1, 2, ..., 40, 1, ... and the last call is cut to the pixels
                    // left, so rows end in every partial-group length.
                    for (std::size_t len = 1; at < n; len = len % 40 + 1) {
                        const std::size_t m = std::min(len, n - at);
                        rows->convert_form(in + source * at, source, got.data() + 3 * at, m, &form);
                        at += m;
                    }
                    ASSERT_TRUE(std::equal(want.begin(), want.end(), got.begin())) << "source " << source;
                    // The eight 0xA5 bytes after the 3n outputs must stay as they were.
                    for (std::size_t i = 3 * n; i < got.size(); ++i) ASSERT_EQ(got[i], 0xA5);
                }
        }
        // Restores normal dispatch before the next form and before the null-form check.
        pictor::cpu::force_baseline_for_tests(false);
    }
    // No form: the float steps, as `convert`.
    for (const HsvRows* rows : form_row_sets()) {
        std::vector<std::uint8_t> a(3 * n), b(3 * n);
        rows->convert(colours.data(), 3, a.data(), n);
        rows->convert_form(colours.data(), 3, b.data(), n, nullptr);
        EXPECT_EQ(a, b);
    }
}

}  // namespace
