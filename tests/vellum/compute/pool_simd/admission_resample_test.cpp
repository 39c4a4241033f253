/*
 * Checks the contracts for vector-pool resampling. These are the nearest-index table, the rules
 * that derive output sizes, and the per-operation admission for images: resize, contain, cover,
 * reduce, pad, fit and thumbnail. Admission depends on the storage variant, the mode, the filter
 * and the bounds on block or extent size. The image forms read the real buffer, while the shape
 * forms judge from width, height and kind alone. Filters are passed as the raw codes declared at
 * the top.
 */
#include "vellum/compute/pool_simd/admission_resample.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string_view>

#include "admission_fixtures.hpp"

namespace {

using adm_fix::m;
using adm_fix::storage;
using ps_shape = vellum::compute::pool_simd::NativeShape;
namespace ps = vellum::compute::pool_simd;

// Only these three filter codes are used. Code 2 never appears.
constexpr std::uint8_t NEAREST = 0, BILINEAR = 1, LANCZOS = 3;

TEST(SimdResampleContracts, NearestIndicesFollowTheRunningSum) {
    // Each expected index matches floor((i + 0.5)·src / dst). For 3 → 2 that is 0.75 → 0 and 2.25
    // → 2, and for 5 → 1 it is 2.5 → 2.
    EXPECT_EQ(ps::resize_nearest_indices(3, 2), (std::vector<std::uint32_t>{0, 2}));
    EXPECT_EQ(ps::resize_nearest_indices(2, 4), (std::vector<std::uint32_t>{0, 0, 1, 1}));
    EXPECT_EQ(ps::resize_nearest_indices(5, 1), (std::vector<std::uint32_t>{2}));
    // A zero source or a zero output yields no table at all, not an empty one.
    EXPECT_FALSE(ps::resize_nearest_indices(0, 4));
    EXPECT_FALSE(ps::resize_nearest_indices(4, 0));
    // The last index never passes the source.
    const auto up = ps::resize_nearest_indices(7, 1000);
    ASSERT_TRUE(up);
    EXPECT_EQ(up->back(), 6u);
}

TEST(SimdResampleContracts, SizeRules) {
    using P = std::pair<std::uint32_t, std::uint32_t>;
    // Both 2.5 and 1.5 land on 2, so exact halves round to even.
    EXPECT_EQ(ps::native_scale_dimensions(5, 3, 0.5), (P{2, 2}));  // 2.5 and 1.5 both to 2
    EXPECT_FALSE(ps::native_scale_dimensions(5, 3, 0.0));
    EXPECT_FALSE(ps::native_scale_dimensions(5, 3, -1.0));
    EXPECT_FALSE(ps::native_scale_dimensions(5, 3, std::nan("")));
    // 3·0.1 = 0.3 rounds to 0 and refuses. 4e9·2 exceeds 32 bits and refuses.
    EXPECT_FALSE(ps::native_scale_dimensions(5, 3, 0.1));  // 0.3 rounds to 0
    EXPECT_FALSE(ps::native_scale_dimensions(4000000000u, 3, 2.0));
    // Contain uses the smaller ratio and cover the larger: 400 x 200 into 100 x 100 scales by 0.25
    // to 100 x 50, or by 0.5 to 200 x 100.
    EXPECT_EQ(ps::native_pad_contained_dimensions(400, 200, 100, 100), (P{100, 50}));
    EXPECT_EQ(ps::native_cover_dimensions(400, 200, 100, 100), (P{200, 100}));
    // For 4 x 2 into 5 x 10 the ratio is min(1.25, 5) = 1.25, which gives 5 x 2.5. The 2.5 rounds
    // to even, which is 2.
    EXPECT_EQ(ps::native_pad_contained_dimensions(4, 2, 5, 10), (P{5, 2}));  // 2.5 to 2
    EXPECT_EQ(ps::native_pad_contained_dimensions(3, 1, 30, 10), (P{30, 10}));
    EXPECT_FALSE(ps::native_pad_contained_dimensions(0, 2, 5, 10));
}

TEST(SimdResampleContracts, ImageContracts) {
    EXPECT_FALSE(ps::native_resize_supported_for_image(storage(0, 2, 2), 2, 2, LANCZOS, m("L")));  // 4 bytes
    EXPECT_TRUE(ps::native_resize_supported_for_image(storage(0, 4, 4), 4, 4, LANCZOS, m("L")));
    // A zero-width source is admitted, but a zero target width refuses even with nearest.
    EXPECT_TRUE(ps::native_resize_supported_for_image(storage(0, 0, 4), 9, 9, LANCZOS, m("L")));  // zero source
    EXPECT_FALSE(ps::native_resize_supported_for_image(storage(0, 4, 4), 0, 9, NEAREST, m("L")));
    // "F"/"I" numbers are resized on vectors by every filter, from 4-byte storage
    // only; 16-bit grey from 16-bit grey storage only.
    EXPECT_TRUE(ps::native_resize_supported_for_image(storage(3, 4, 4), 8, 8, NEAREST, m("F")));
    EXPECT_TRUE(ps::native_resize_supported_for_image(storage(3, 4, 4), 8, 8, BILINEAR, m("F")));
    EXPECT_TRUE(ps::native_resize_supported_for_image(storage(3, 4, 4), 8, 8, LANCZOS, m("I")));
    EXPECT_FALSE(ps::native_resize_supported_for_image(storage(2, 4, 4), 8, 8, BILINEAR, m("F")));
    EXPECT_TRUE(ps::native_resize_supported_for_image(storage(4, 4, 4), 8, 8, BILINEAR, m("I;16L")));
    EXPECT_TRUE(ps::native_resize_supported_for_image(storage(4, 4, 4), 8, 8, NEAREST, m("I;16")));
    EXPECT_TRUE(ps::native_resize_supported_for_image(storage(4, 4, 4), 8, 8, LANCZOS, std::nullopt));
    EXPECT_FALSE(ps::native_resize_supported_for_image(storage(4, 4, 4), 8, 8, LANCZOS, m("L")));
    EXPECT_FALSE(ps::native_resize_supported_for_image(storage(0, 4, 4), 8, 8, LANCZOS, m("I;16")));
    EXPECT_FALSE(ps::native_resize_supported_for_image(storage(6, 4, 4), 8, 8, BILINEAR, std::nullopt));

    // Contain and cover refuse filtered 2- and 4-channel modes the CPU does not
    // premultiply; numbers are weighted as numbers.
    for (const char* mode : {"CMYK", "I", "F"}) {
        const bool number = std::string_view(mode) != "CMYK";
        EXPECT_EQ(ps::native_contain_supported_for_image(storage(3, 40, 20), 10, 10, BILINEAR, m(mode)), number)
            << mode;
        EXPECT_TRUE(ps::native_contain_supported_for_image(storage(3, 40, 20), 10, 10, NEAREST, m(mode))) << mode;
        EXPECT_EQ(ps::native_cover_supported_for_image(storage(3, 40, 20), 10, 10, BILINEAR, m(mode)), number) << mode;
        EXPECT_TRUE(ps::native_cover_supported_for_image(storage(3, 40, 20), 10, 10, NEAREST, m(mode))) << mode;
    }
    // PA refuses the bilinear filter but is admitted with nearest, while RGBA is admitted even
    // when filtered.
    EXPECT_FALSE(ps::native_contain_supported_for_image(storage(1, 40, 20), 10, 10, BILINEAR, m("PA")));
    EXPECT_TRUE(ps::native_contain_supported_for_image(storage(1, 40, 20), 10, 10, NEAREST, m("PA")));
    // "RGBX" has no pad layout at all.
    EXPECT_FALSE(ps::native_contain_supported_for_image(storage(3, 40, 20), 10, 10, NEAREST, m("RGBX")));
    EXPECT_TRUE(ps::native_contain_supported_for_image(storage(3, 40, 20), 10, 10, BILINEAR, m("RGBA")));

    // Reduce: the block of one output pixel stays below 2^24.
    EXPECT_FALSE(ps::native_reduce_supported_for_image(storage(0, 4096, 4096), 4096, 4096, m("L")));
    EXPECT_TRUE(ps::native_reduce_supported_for_image(storage(0, 4096, 4096), 4096, 4095, m("L")));
    EXPECT_FALSE(ps::native_reduce_supported_for_image(storage(0, 16, 16), 0, 2, m("L")));
    // RGBX and PA reduce only by a factor of 1.
    EXPECT_TRUE(ps::native_reduce_supported_for_image(storage(3, 16, 16), 1, 1, m("RGBX")));
    EXPECT_FALSE(ps::native_reduce_supported_for_image(storage(3, 16, 16), 2, 2, m("RGBX")));
    EXPECT_TRUE(ps::native_reduce_supported_for_image(storage(1, 16, 16), 1, 1, m("PA")));
    EXPECT_FALSE(ps::native_reduce_supported_for_image(storage(1, 16, 16), 2, 1, m("PA")));
    // Numbers and 16-bit grey are averaged as such, under the same block bound.
    EXPECT_TRUE(ps::native_reduce_supported_for_image(storage(3, 16, 16), 3, 2, m("F")));
    EXPECT_TRUE(ps::native_reduce_supported_for_image(storage(4, 16, 16), 3, 2, m("I;16N")));
    EXPECT_FALSE(ps::native_reduce_supported_for_image(storage(4, 4096, 4096), 4096, 4096, m("I;16")));
    EXPECT_FALSE(ps::native_reduce_supported_for_image(storage(3, 4096, 4096), 4096, 4096, m("I")));
    EXPECT_FALSE(ps::native_reduce_supported_for_image(storage(2, 16, 16), 2, 2, m("I")));

    // Pad: the contained size must fit the canvas; P resamples with nearest.
    EXPECT_TRUE(ps::native_pad_supported_for_image(storage(0, 40, 20), 10, 10, LANCZOS, m("P")));
    EXPECT_FALSE(ps::native_pad_supported_for_image(storage(0, 40, 20), 0, 10, NEAREST, m("L")));
    EXPECT_TRUE(ps::native_pad_supported_for_image(storage(0, 0, 0), 10, 10, NEAREST, m("L")));

    // Fit: a zero target width only for a zero-width image of the same height.
    EXPECT_TRUE(ps::native_fit_supported_for_image(storage(0, 0, 5), 0, 5, NEAREST, m("L"), 0.0, 0.5, 0.5));
    EXPECT_FALSE(ps::native_fit_supported_for_image(storage(0, 4, 5), 0, 5, NEAREST, m("L"), 0.0, 0.5, 0.5));
    // Numbers and 16-bit grey take their own region resizes, from their own storage.
    EXPECT_TRUE(ps::native_fit_supported_for_image(storage(3, 4, 5), 3, 3, LANCZOS, m("F"), 0.1, 0.5, 0.5));
    EXPECT_TRUE(ps::native_fit_supported_for_image(storage(3, 4, 5), 3, 3, NEAREST, m("F"), 0.1, 0.5, 0.5));
    EXPECT_FALSE(ps::native_fit_supported_for_image(storage(2, 4, 5), 3, 3, NEAREST, m("I"), 0.1, 0.5, 0.5));
    EXPECT_TRUE(ps::native_fit_supported_for_image(storage(4, 4, 5), 3, 3, BILINEAR, m("I;16B"), 0.1, 0.5, 0.5));
    EXPECT_TRUE(ps::native_fit_supported_for_image(storage(3, 4, 5), 3, 3, LANCZOS, m("RGBA"), 0.1, 0.5, 0.5));
    EXPECT_FALSE(ps::native_fit_supported_for_image(storage(0, 4, 5), 3, 3, NEAREST, m("L"), 0.0, std::nan(""), 0.5));

    // Thumbnail: "I" and "F" need RGBA8 storage; an RGB image is reduced before it is resized.
    EXPECT_TRUE(ps::native_thumbnail_supported_for_image(storage(2, 64, 64), 8, 8, LANCZOS, m("RGB")));
    EXPECT_FALSE(ps::native_thumbnail_supported_for_image(storage(2, 64, 64), 8, 8, LANCZOS, m("F")));
    EXPECT_TRUE(ps::native_thumbnail_supported_for_image(storage(3, 64, 64), 8, 8, LANCZOS, m("F")));
    EXPECT_TRUE(ps::native_thumbnail_supported_for_image(storage(4, 64, 64), 8, 8, LANCZOS, m("I;16")));
    // A 4096 x 4096 reduction box is past the block bound whatever the layout.
    EXPECT_FALSE(ps::native_thumbnail_supported_for_shape(ps_shape{16384, 16384, 3}, 2, 2, LANCZOS, m("I")));
    EXPECT_TRUE(ps::native_thumbnail_supported_for_shape(ps_shape{16384, 16384, 3}, 3, 3, LANCZOS, m("I")));
    EXPECT_FALSE(ps::native_thumbnail_supported_for_image(storage(2, 64, 64), 0, 8, LANCZOS, m("RGB")));
}

TEST(SimdResampleContracts, ShapeFormsUseExtentsInsteadOfBuffers) {
    // The shape's third field is the storage kind, and no buffer is read. Kind 5 with no mode
    // refuses, F needs kind 3, and kind 4 takes "I;16".
    EXPECT_TRUE(ps::native_resize_supported_for_shape(ps_shape{4, 4, 0}, 4, 4, LANCZOS, m("L")));
    EXPECT_FALSE(ps::native_resize_supported_for_shape(ps_shape{4, 4, 5}, 8, 8, LANCZOS, std::nullopt));
    EXPECT_TRUE(ps::native_resize_supported_for_shape(ps_shape{4, 4, 4}, 8, 8, LANCZOS, m("I;16")));
    EXPECT_TRUE(ps::native_resize_supported_for_shape(ps_shape{4, 4, 3}, 8, 8, NEAREST, m("F")));
    EXPECT_TRUE(ps::native_resize_supported_for_shape(ps_shape{4, 4, 3}, 8, 8, LANCZOS, m("F")));
    EXPECT_FALSE(ps::native_resize_supported_for_shape(ps_shape{4, 4, 2}, 8, 8, LANCZOS, m("F")));
    EXPECT_TRUE(ps::native_reduce_supported_for_shape(ps_shape{9, 9, 2}, 2, 3, m("RGB")));
    // 70000·70000 ≈ 4.9e9 is past 2^32, so the extent refuses even at factor 1.
    EXPECT_FALSE(ps::native_reduce_supported_for_shape(ps_shape{70000, 70000, 0}, 1, 1, m("L")));
}

}  // namespace
