// What the resize row tests share: a whole resize against the naive reference, on
// the pool, on one thread and with the baseline clones; and whole shrinks of random
// "RGBA" (and "RGBa", not premultiplied) images that way.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "../../one_thread.hpp"
#include "pictor/cpu_clones.hpp"
#include "test_images.hpp"
#include "vellum/ops/vlm_resize.hpp"

namespace resize_test {

struct ShrinkCase {
    std::uint32_t w, h, ow, oh;
    vellum::ops::vlm_resize::ResampleFilter f;
};

// Bytes a row kernel wrote into `got`, one guard byte 0xEE past the end: the guard
// untouched and the rest equal to `want`.
inline void expect_row_with_guard(std::vector<std::uint8_t> got, const std::vector<std::uint8_t>& want) {
    ASSERT_FALSE(got.empty());
    EXPECT_EQ(got.back(), 0xEE);
    got.pop_back();
    EXPECT_EQ(got, want);
}

// The naive reference of resizing all of `src` to ow x oh with filter `f`; `alpha`:
// it premultiplies (the mode's alpha is straight).
inline naive::Img8 naive_resized(const DynamicImage& src, std::uint32_t ow, std::uint32_t oh,
                                 vellum::ops::vlm_resize::ResampleFilter f, bool alpha) {
    const vellum::ops::vlm_resize::FilterKernel fk = vellum::ops::vlm_resize::filter_from_resample(f);
    return naive::resize8(as_naive(src), ow, oh, fk.kernel, fk.support, 0, 0, src.width(), src.height(), alpha);
}

// `alpha`: the reference premultiplies (the mode's alpha is straight).
inline void expect_resize_matches_naive(const DynamicImage& src, std::uint32_t ow, std::uint32_t oh,
                                        vellum::ops::vlm_resize::ResampleFilter f,
                                        std::optional<std::string_view> mode, bool alpha) {
    using namespace vellum::ops::vlm_resize;
    const auto want = naive_resized(src, ow, oh, f, alpha).px;
    const auto pooled = vlm_resize(src, ow, oh, f, mode);
    const auto single = vellum_test::on_one_thread([&] { return vlm_resize(src, ow, oh, f, mode); });
    pictor::cpu::force_baseline_for_tests(true);
    const auto baseline = vlm_resize(src, ow, oh, f, mode);
    pictor::cpu::force_baseline_for_tests(false);
    ASSERT_TRUE(pooled && single && baseline);
    EXPECT_EQ(bytes_of(*pooled), want);
    EXPECT_EQ(bytes_of(*single), want);
    EXPECT_EQ(bytes_of(*baseline), want);
}

inline void expect_rgba_shrinks_match_naive(std::mt19937& rng, const std::vector<ShrinkCase>& cases) {
    using namespace vellum::ops::vlm_resize;
    const std::optional<std::string_view> modes[] = {std::nullopt, "RGBa"};
    for (const ShrinkCase& c : cases)
        for (const auto& mode : modes) {
            SCOPED_TRACE(std::to_string(c.w) + " -> " + std::to_string(c.ow) + (mode ? " RGBa" : ""));
            const DynamicImage src = image8(c.w, c.h, 4, random_bytes(rng, std::size_t{c.w} * c.h * 4, 4, true));
            expect_resize_matches_naive(src, c.ow, c.oh, c.f, mode, !mode);
        }
}

}  // namespace resize_test
