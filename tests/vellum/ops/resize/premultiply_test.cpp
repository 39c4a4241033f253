#include <gtest/gtest.h>

#include "test_images.hpp"
#include "vellum/ops/premultiply.hpp"

namespace {

using namespace resize_test;
using namespace vellum::ops::premultiply;

TEST(Premultiply, ByteFormulas) {
    EXPECT_EQ(premultiply_byte(128, 128), 64);
    EXPECT_EQ(premultiply_byte(255, 255), 255);
    EXPECT_EQ(premultiply_byte(1, 2), 0);
    EXPECT_EQ(unpremultiply_byte(64, 128), 127);
    EXPECT_EQ(unpremultiply_byte(200, 100), 255);  // clamped
    EXPECT_EQ(unpremultiply_byte(9, 0), 9);        // alpha 0 leaves colour
    EXPECT_EQ(unpremultiply_byte_f64(64, 128), 127);
    EXPECT_EQ(unpremultiply_byte_f64(255, 254), 255);
    // Exact for every pair: (c * a + 127) / 255 is the floor of c * a / 255 + 0.498.
    for (int c = 0; c < 256; ++c)
        for (int a = 0; a < 256; ++a) ASSERT_EQ(premultiply_byte(c, a), (c * a + 127) / 255);
    // The in-place pixel form agrees for every pair, grey+alpha and RGBA.
    std::vector<std::uint8_t> la, rgba;
    for (int c = 0; c < 256; ++c)
        for (int a = 0; a < 256; ++a) {
            la.insert(la.end(), {std::uint8_t(c), std::uint8_t(a)});
            rgba.insert(rgba.end(), {std::uint8_t(c), std::uint8_t(255 - c), std::uint8_t(a / 2), std::uint8_t(a)});
        }
    premultiply_pixels_exact(la.data(), 65536, 2);
    premultiply_pixels_exact(rgba.data(), 65536, 4);
    for (int i = 0; i < 65536; ++i) {
        const int c = i / 256, a = i % 256;
        ASSERT_EQ(la[i * 2], (c * a + 127) / 255);
        ASSERT_EQ(la[i * 2 + 1], a);
        ASSERT_EQ(rgba[i * 4 + 1], ((255 - c) * a + 127) / 255);
        ASSERT_EQ(rgba[i * 4 + 2], ((a / 2) * a + 127) / 255);
        ASSERT_EQ(rgba[i * 4 + 3], a);
    }
}

TEST(Premultiply, ImagesOfEachLayout) {
    const DynamicImage rgba = image8(2, 1, 4, {100, 200, 255, 128, 50, 60, 70, 0});
    EXPECT_EQ(bytes_of(premultiply_alpha(rgba)), (std::vector<std::uint8_t>{50, 100, 128, 128, 0, 0, 0, 0}));
    EXPECT_EQ(bytes_of(unpremultiply_alpha(image8(2, 1, 4, {50, 100, 128, 128, 5, 6, 7, 0}))),
              (std::vector<std::uint8_t>{99, 199, 255, 128, 5, 6, 7, 0}));
    const DynamicImage la = image8(1, 1, 2, {255, 51});
    EXPECT_EQ(bytes_of(premultiply_alpha(la)), (std::vector<std::uint8_t>{51, 51}));
    const DynamicImage rgb = image8(1, 1, 3, {1, 2, 3});
    EXPECT_EQ(premultiply_alpha(rgb), rgb);
    EXPECT_EQ(unpremultiply_alpha(rgb), rgb);
}

}  // namespace
