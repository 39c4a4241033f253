/*
 * Checks paste planning in the vector pool. native_paste_region clips a placed source against the
 * destination into offsets and a size. native_paste_plan_for_image puts together the layout, the
 * region and the mask choice as NoMask, Masked or Refused, and the shape form gives the same
 * answer from the storage kind. native_paste_actual_layout then confirms that a storage really
 * holds the planned layout, including its exact byte length.
 */
#include "vellum/compute/pool_simd/admission_paste.hpp"

#include <gtest/gtest.h>

#include "admission_fixtures.hpp"

namespace {

using adm_fix::image_of;
using adm_fix::m;
using adm_fix::storage;
namespace ps = vellum::compute::pool_simd;
using ps::PastePlanKind;

TEST(SimdPastePlan, RegionOfThePlacedSource) {
    // Destination 5 x 4, source 10 x 2, placed at (-3, 1). The first 3 source columns fall off, so
    // src_x = 3, and width = min(5, 10 - 3) = 5. The rows 1 to 2 fit, so height = 2.
    const auto r = ps::native_paste_region(5, 4, 10, 2, -3, 1);
    ASSERT_TRUE(r.present);
    EXPECT_EQ(r.src_x, 3u);
    EXPECT_EQ(r.dst_x, 0u);
    EXPECT_EQ(r.width, 5u);
    EXPECT_EQ(r.src_y, 0u);
    EXPECT_EQ(r.dst_y, 1u);
    EXPECT_EQ(r.height, 2u);
    // Each placement only touches an edge or lies far outside: x = 5 starts at the right edge, x =
    // -10 ends at the left, and y = 4 starts at the bottom. INT32_MIN is included too. An absent
    // region must leave every field at zero.
    for (const auto& [x, y] : std::vector<std::pair<int, int>>{{5, 0}, {-10, 0}, {0, 4}, {INT32_MIN, INT32_MIN}}) {
        const auto out = ps::native_paste_region(5, 4, 10, 2, x, y);
        EXPECT_FALSE(out.present) << x << "," << y;
        EXPECT_EQ(out.width + out.height + out.src_x + out.dst_x + out.src_y + out.dst_y, 0u);
    }
}

TEST(SimdPastePlan, LayoutsMasksAndSources) {
    const auto rgb = image_of("RGB", 10, 2);
    // Outside the destination still gives a plan, with no region.
    const auto outside = ps::native_paste_plan_for_image(storage(2, 5, 4), rgb.get(), 7, 0, 10, 2, nullptr, false,
                                                         std::nullopt);
    // A source wholly outside still gets a NoMask plan with the destination's RGB layout at 3
    // bytes per pixel, and only the region is absent.
    EXPECT_EQ(outside.kind, PastePlanKind::NoMask);
    EXPECT_FALSE(outside.region.present);
    EXPECT_EQ(outside.layout.mode, "RGB");
    EXPECT_EQ(outside.layout.bytes_per_pixel, 3u);

    // The mask byte is the alpha byte with the flag set; without it such a mask refuses.
    const auto la = image_of("LA", 10, 2), rgba = image_of("RGBA", 10, 2), grey = image_of("L", 10, 2);
    const auto with_la = ps::native_paste_plan_for_image(storage(2, 5, 4), rgb.get(), 0, 0, 10, 2, la.get(), true, m("RGB"));
    // With the flag set, an LA mask reads byte 1 of its two, and RGBA reads byte 3.
    EXPECT_EQ(with_la.kind, PastePlanKind::Masked);
    EXPECT_EQ(with_la.mask_channels, 2u);
    EXPECT_EQ(with_la.mask_byte, 1u);
    const auto with_rgba = ps::native_paste_plan_for_image(storage(2, 5, 4), rgb.get(), 0, 0, 10, 2, rgba.get(), true, m("RGB"));
    EXPECT_EQ(with_rgba.mask_byte, 3u);
    // The same LA mask with the flag cleared refuses the whole paste.
    EXPECT_EQ(ps::native_paste_plan_for_image(storage(2, 5, 4), rgb.get(), 0, 0, 10, 2, la.get(), false, m("RGB")).kind,
              PastePlanKind::Refused);

    // A mask on "P", "1", "RGBa", "F" or "I" refuses; without one they get a plan.
    for (const auto& [variant, mode] : std::vector<std::pair<int, const char*>>{{0, "P"}, {0, "1"}, {3, "RGBa"}, {3, "F"}, {3, "I"}}) {
        const auto src = image_of(mode, 10, 2);
        // A grey mask refuses on these modes, but the same paste with no mask is admitted.
        EXPECT_EQ(ps::native_paste_plan_for_image(storage(variant, 5, 4), src.get(), 0, 0, 10, 2, grey.get(), false, m(mode)).kind,
                  PastePlanKind::Refused) << mode;
        EXPECT_EQ(ps::native_paste_plan_for_image(storage(variant, 5, 4), src.get(), 0, 0, 10, 2, nullptr, false, m(mode)).kind,
                  PastePlanKind::NoMask) << mode;
    }

    // "I;16L" onto "I;16"; a source of another size or mode, or a negative size, refuses.
    const auto i16l = image_of("I;16L", 3, 3);
    // The plan's layout takes the destination's mode name, "I;16", not the source's "I;16L".
    const auto grey16 = ps::native_paste_plan_for_image(storage(4, 5, 4), i16l.get(), 1, 1, 3, 3, nullptr, false, m("I;16"));
    EXPECT_EQ(grey16.kind, PastePlanKind::NoMask);
    EXPECT_EQ(grey16.layout.mode, "I;16");
    // The stated source size must equal the image's own size. A height of 3 against 2, an RGBA
    // source onto RGB, or a width of -10 all refuse.
    EXPECT_EQ(ps::native_paste_plan_for_image(storage(2, 5, 4), rgb.get(), 0, 0, 10, 3, nullptr, false, m("RGB")).kind,
              PastePlanKind::Refused);
    EXPECT_EQ(ps::native_paste_plan_for_image(storage(2, 5, 4), rgba.get(), 0, 0, 10, 2, nullptr, false, m("RGB")).kind,
              PastePlanKind::Refused);
    EXPECT_EQ(ps::native_paste_plan_for_image(storage(2, 5, 4), rgb.get(), 0, 0, -10, 2, nullptr, false, m("RGB")).kind,
              PastePlanKind::Refused);
    // The shape form answers the same from the kind.
    EXPECT_EQ(ps::native_paste_plan_for_shape({5, 4, 2}, rgb.get(), -3, 0, 10, 2, nullptr, false, std::nullopt).region.width, 5u);
}

TEST(SimdPastePlan, ActualLayout) {
    // Each layout pairs a mode name with its bytes per pixel.
    const ps::NativePasteLayout cmyk{"CMYK", 4}, i16{"I;16", 2}, l{"L", 1}, f{"F", 4};
    // CMYK and F need RGBA8 storage, I;16 needs Luma16, and L needs Luma8. Any other variant
    // refuses.
    EXPECT_TRUE(ps::native_paste_actual_layout(storage(3, 4, 4), cmyk));
    EXPECT_FALSE(ps::native_paste_actual_layout(storage(2, 4, 4), cmyk));
    EXPECT_TRUE(ps::native_paste_actual_layout(storage(4, 4, 4), i16));
    EXPECT_TRUE(ps::native_paste_actual_layout(storage(0, 4, 4), l));
    EXPECT_FALSE(ps::native_paste_actual_layout(storage(1, 4, 4), l));
    EXPECT_TRUE(ps::native_paste_actual_layout(storage(3, 4, 4), f));
    // A 4 x 4 Luma8 built over 17 bytes refuses, because the buffer must be exactly 4·4·1 = 16.
    const vellum::compute::DynamicImage longer(*vellum::raster::dynamic::ImageLuma8::from_raw(4, 4, std::vector<std::uint8_t>(17)));
    EXPECT_FALSE(ps::native_paste_actual_layout(longer, l));
}

}  // namespace
