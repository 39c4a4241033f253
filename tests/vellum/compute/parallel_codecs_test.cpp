// The image core lends its data-parallel pool to the codec library: the GIF encoder's
// quantiser then runs its loops on it, and writes the same file as on the calling thread alone.
// (In the Parallel suite: it takes the lent pool back for a moment, process-wide state.)
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "pictor/encode.hpp"
#include "pictor/parallel.hpp"

namespace {

TEST(Parallel, LentToTheCodecsGifSaveMatchesTheCallingThread) {
    ASSERT_TRUE(pictor::parallel::has_runner());
    std::mt19937 rng(11);
    // Above one chunk of pixels and of distinct colours: every pixel its own colour, and a
    // gradient with noise.
    for (const bool distinct : {true, false}) {
        pictor::types::DecodedImage image;
        image.width = 400;
        image.height = 300;
        image.mode = pictor::types::ImageMode::Rgb8;
        image.color_type = pictor::types::ColorType::Rgb8;
        for (std::uint32_t i = 0; i < image.width * image.height; ++i) {
            const std::uint32_t x = i % image.width, y = i / image.width;
            const std::uint32_t c = distinct ? (i * 7) & 0xFFFFFF
                                             : (x * 255 / image.width + rng() % 9) << 16 |
                                                   (y * 200 / image.height + rng() % 5) << 8 | ((x + y) / 3 + rng() % 5);
            image.pixels.insert(image.pixels.end(), {static_cast<std::uint8_t>(c >> 16), static_cast<std::uint8_t>(c >> 8),
                                                     static_cast<std::uint8_t>(c)});
        }
        const auto pooled = pictor::encode_default(image, pictor::types::ImageFormat::Gif);
        ASSERT_TRUE(pooled.has_value());
        const pictor::parallel::Runner runner = pictor::parallel::lent_runner();
        pictor::parallel::lend_runner(nullptr);
        const auto alone = pictor::encode_default(image, pictor::types::ImageFormat::Gif);
        pictor::parallel::lend_runner(runner);
        ASSERT_TRUE(alone.has_value());
        EXPECT_EQ(*pooled, *alone) << (distinct ? "distinct" : "photo");
    }
}

}  // namespace
