#include "pictor/colour_cube.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace {

using pictor::colour_cube::colour;
using pictor::colour_cube::key;
using pictor::colour_cube::kColours;

// Every colour has its own key below 2^24, and the key gives the colour back.
TEST(ColourCube, KeysAreOneToOneAndInvertible) {
    std::vector<std::uint8_t> seen(kColours / 8, 0);
    std::uint32_t clashes = 0, wrong = 0;
    for (std::uint32_t c = 0; c < kColours; ++c) {
        const auto r = static_cast<std::uint8_t>(c >> 16), g = static_cast<std::uint8_t>(c >> 8),
                   b = static_cast<std::uint8_t>(c);
        const std::uint32_t k = key(r, g, b);
        ASSERT_LT(k, kColours);
        clashes += (seen[k >> 3] >> (k & 7)) & 1;
        seen[k >> 3] = static_cast<std::uint8_t>(seen[k >> 3] | 1u << (k & 7));
        const auto back = colour(k);
        wrong += back[0] != r || back[1] != g || back[2] != b;
    }
    EXPECT_EQ(clashes, 0u);
    EXPECT_EQ(wrong, 0u);
}

TEST(ColourCube, NeighboursShareACube) {
    // The 512 colours of the cube at (8, 16, 24) are the keys of one 512-slot block.
    const std::uint32_t base = key(8, 16, 24);
    EXPECT_EQ(base % 512, 0u);
    EXPECT_EQ(base, (1u << 10 | 2u << 5 | 3u) << 9);
    EXPECT_EQ(key(15, 23, 31), base + 511);
    EXPECT_EQ(key(9, 16, 24), base + 64);
    EXPECT_EQ(key(8, 17, 24), base + 8);
    EXPECT_EQ(key(8, 16, 25), base + 1);
    EXPECT_EQ(key(16, 16, 24), base + (1u << 19));  // the next cube in red
}

}  // namespace
