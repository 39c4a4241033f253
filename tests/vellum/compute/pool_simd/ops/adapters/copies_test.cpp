/*
 * Tests the byte-copy adapters, which copy in 16-byte blocks plus a tail, and the uniform-image
 * check. The raw slice copy is checked first for its block and tail counts. The whole-image copy
 * is then checked for a fresh buffer holding the same bytes, a telemetry record written under an
 * open operation, and the none or error results it gives for other layouts. Last come the
 * pixel-size and pixel-limit rules of the uniform check.
 */
#include "vellum/compute/pool_simd/ops/adapters/copies.hpp"

#include <gtest/gtest.h>

#include <vector>

#include "vellum/compute/telemetry.hpp"

namespace {

namespace ad = vellum::compute::pool_simd::ops::adapters;
using namespace vellum::compute;
using vellum::raster::dynamic::DynamicTag;
using vellum::raster::dynamic::ImageLuma16;
using vellum::raster::dynamic::ImageLuma8;
using vellum::raster::dynamic::ImageRgb8;
using vellum::raster::dynamic::ImageRgba8;

// Because 11 is coprime with 256, any 256 consecutive bytes are distinct, so a byte copied to the
// wrong place or left unwritten shows up.
std::vector<std::uint8_t> ramp(std::size_t n) {
    std::vector<std::uint8_t> v(n);
    for (std::size_t i = 0; i < n; ++i) v[i] = static_cast<std::uint8_t>(i * 11 + 3);
    return v;
}

// The first count is ceil(n / 16) and the second is n mod 16, so a partial block is counted in
// both: 33 bytes give two full blocks plus one partial block, which is {3, 1}, and 1000 bytes give
// {63, 8}.
TEST(SimdCopies, BlocksAndTailOfAByteCopy) {
    struct Case {
        std::size_t n;
        ad::CopyCounts counts;
    };
    for (const Case& c : std::vector<Case>{{0, {0, 0}}, {1, {1, 1}}, {15, {1, 15}}, {16, {1, 0}}, {32, {2, 0}},
                                           {33, {3, 1}}, {1000, {63, 8}}}) {
        const auto src = ramp(c.n);
        std::vector<std::uint8_t> dst(c.n, 0xee);
        // The destination starts as 0xee, so any byte the copy skips makes the equality check
        // below fail.
        const auto got = ad::copy_native_bytes(src, dst);
        ASSERT_TRUE(got) << c.n;
        EXPECT_EQ(*got, c.counts) << c.n;
        EXPECT_EQ(dst, src) << c.n;
    }
    // Different lengths: nothing written.
    const auto src = ramp(17);
    // A source one byte longer than the destination is refused before any write, as the check that
    // the 0xee bytes stay unchanged shows.
    std::vector<std::uint8_t> dst(16, 0xee);
    EXPECT_FALSE(ad::copy_native_bytes(src, dst));
    EXPECT_EQ(dst, std::vector<std::uint8_t>(16, 0xee));
}

TEST(SimdCopies, ImageCopyKeepsTheBytesAndRecordsACopy) {
    // Turns telemetry on for this test and keeps the old setting so the last line can restore it.
    const bool was = set_pipeline_telemetry_enabled(true);
    // Clears the stores so the finished list holds only the record made below.
    reset_execution_stores();
    // An "I" image is four bytes a pixel in RGBA storage: copied as such.
    const DynamicImage i_image(*ImageRgba8::from_raw(3, 3, ramp(36)));
    begin_pipeline_operation_telemetry("Crop");
    auto copy = ad::native_copy_image_bytes(i_image, std::string("I"));
    finish_pipeline_operation_telemetry();
    ASSERT_TRUE(copy);
    ASSERT_TRUE(*copy);
    EXPECT_EQ((*copy)->tag(), DynamicTag::ImageRgba8);
    EXPECT_TRUE(std::ranges::equal((*copy)->as_bytes(), i_image.as_bytes()));
    EXPECT_NE((*copy)->as_bytes().data(), i_image.as_bytes().data());
    ASSERT_EQ(finished_operation_telemetry().size(), 1u);
    // The 36 bytes of a 3 x 3 RGBA image give ceil(36 / 16) = 3 blocks and 36 mod 16 = 4 tail
    // bytes.
    EXPECT_EQ(finished_operation_telemetry()[0], (OperationTelemetry{"Crop", "native-copy", 3, 4, 0, 0}));

    // Layouts the copy does not take: none, and no record touched.
    const DynamicImage g16(*ImageLuma16::from_raw(2, 2, std::vector<std::uint16_t>(4, 1)));
    // Here an unsupported layout gives a present result that holds no image, which is not an
    // error.
    auto none = ad::native_copy_image_bytes(g16, std::nullopt);
    ASSERT_TRUE(none);
    EXPECT_FALSE(*none);
    const DynamicImage rgb(*ImageRgb8::from_raw(2, 1, ramp(6)));
    none = ad::native_copy_image_bytes(rgb, std::string("RGBA"));
    ASSERT_TRUE(none);
    EXPECT_FALSE(*none);
    // An empty image of a copied layout is the wrapping's error.
    const DynamicImage empty(*ImageLuma8::from_raw(0, 4, {}));
    // A 0 x 4 image fails the outer result itself.
    EXPECT_FALSE(ad::native_copy_image_bytes(empty, std::nullopt));
    set_pipeline_telemetry_enabled(was);
}

TEST(SimdCopies, UniformImages) {
    const DynamicImage same(*ImageRgb8::from_raw(2, 1, {1, 2, 3, 1, 2, 3}));
    const DynamicImage differs(*ImageRgb8::from_raw(2, 1, {1, 2, 3, 1, 2, 4}));
    // With 3 bytes to a pixel, both pixels read 1, 2, 3, so the image is uniform. Changing one
    // byte of the second pixel breaks this.
    EXPECT_TRUE(ad::native_uniform_byte_image_up_to(same, 3, 4096));
    EXPECT_FALSE(ad::native_uniform_byte_image_up_to(differs, 3, 4096));
    // Read as single bytes the first image is not uniform.
    EXPECT_FALSE(ad::native_uniform_byte_image_up_to(same, 1, 4096));
    // Over the pixel limit: false whatever the bytes.
    const DynamicImage big(*ImageLuma8::from_raw(64, 65, std::vector<std::uint8_t>(64 * 65, 7)));
    // 64 x 65 = 4160 pixels is over the 4096 limit, and the same image passes when the limit
    // equals its pixel count, so the limit is inclusive.
    EXPECT_FALSE(ad::native_uniform_byte_image_up_to(big, 1, 4096));
    EXPECT_TRUE(ad::native_uniform_byte_image_up_to(big, 1, 64 * 65));
    // Empty images and byte counts that are not whole pixels are never uniform.
    EXPECT_FALSE(ad::native_uniform_byte_image_up_to(DynamicImage(*ImageLuma8::from_raw(0, 3, {})), 1, 4096));
    // Six bytes do not split into 4-byte pixels.
    EXPECT_FALSE(ad::native_uniform_byte_image_up_to(same, 4, 4096));
    const DynamicImage one(*ImageLuma8::from_raw(1, 1, {5}));
    // A single one-byte pixel is uniform at limit 1, but as 2-byte pixels its one byte is not a
    // whole pixel.
    EXPECT_TRUE(ad::native_uniform_byte_image_up_to(one, 1, 1));
    EXPECT_FALSE(ad::native_uniform_byte_image_up_to(one, 2, 1));
}

}  // namespace
