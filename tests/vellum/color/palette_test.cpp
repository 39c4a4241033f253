// The palette colour lookup and the palette text form.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "vellum/color.hpp"

namespace {

using namespace vellum::color;
using Bytes = std::vector<std::uint8_t>;

Bytes full_rgb_palette() {
    Bytes p;
    for (int i = 0; i < 256; ++i) p.insert(p.end(), {static_cast<std::uint8_t>(i), 0, 0});
    return p;
}

TEST(PaletteGetcolor, FindAppendAndRefuse) {
    Bytes pal = {1, 2, 3, 4, 5, 6};
    EXPECT_EQ(palette_getcolor_append(pal, 4, 5, 6, 0, "RGB"), 1u);  // alpha not looked at for RGB
    EXPECT_EQ(pal.size(), 6u);
    EXPECT_EQ(palette_getcolor_append(pal, 7, 8, 9, 255, "RGB"), 2u);
    EXPECT_EQ(pal, (Bytes{1, 2, 3, 4, 5, 6, 7, 8, 9}));

    Bytes full = full_rgb_palette();
    EXPECT_EQ(palette_getcolor_append(full, 200, 0, 0, 255, "RGB"), 200u);
    const auto refused = palette_getcolor_append(full, 1, 2, 3, 255, "RGB");
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error(), "cannot allocate more than 256 colors");
    EXPECT_EQ(full, full_rgb_palette());
}

TEST(PaletteGetcolor, ValidateRules) {
    struct Case {
        Bytes palette;
        Bytes color;
        const char* mode;
        std::expected<std::size_t, std::string> want;
        Bytes palette_after;
    };
    const Case cases[] = {
        // RGB palette: an opaque 4-byte colour is cut to 3 bytes; a non-opaque one is refused.
        {{9, 9, 9}, {1, 2, 3, 255}, "RGB", 1u, {9, 9, 9, 1, 2, 3}},
        {{9, 9, 9}, {1, 2, 3, 128}, "RGB", std::unexpected(std::string(NON_OPAQUE_IN_RGB_PALETTE)), {9, 9, 9}},
        // Empty colour: the entry count, nothing appended.
        {{9, 9, 9, 8, 8, 8}, {}, "RGB", 2u, {9, 9, 9, 8, 8, 8}},
        {{1, 2, 3, 4}, {}, "RGBA", 1u, {1, 2, 3, 4}},
        // RGBA palette: a 3-byte colour gains alpha 255 before the search.
        {{1, 2, 3, 4, 1, 2, 3, 255}, {1, 2, 3}, "RGBA", 1u, {1, 2, 3, 4, 1, 2, 3, 255}},
        {{1, 2, 3, 4}, {1, 2, 3, 4}, "RGBA", 0u, {1, 2, 3, 4}},
        {{1, 2, 3, 4}, {5, 6, 7}, "RGBA", 1u, {1, 2, 3, 4, 5, 6, 7, 255}},
        // Any other palette mode: entries of 3, a longer colour cut to 3 (alpha ignored).
        {{5, 6, 7}, {5, 6, 7, 0}, "P", 0u, {5, 6, 7}},
        // A shorter colour matches on its leading bytes.
        {{5, 6, 7, 5, 9, 9}, {5, 9}, "RGB", 1u, {5, 6, 7, 5, 9, 9}},
    };
    for (const Case& c : cases) {
        Bytes pal = c.palette;
        EXPECT_EQ(palette_getcolor_validate_impl(pal, c.color, c.mode), c.want) << c.mode;
        EXPECT_EQ(pal, c.palette_after) << c.mode;
    }
}

TEST(PaletteText, Format) {
    const std::string empty_p = palette_to_text({}, "P");
    std::string want = "# Palette\n# Mode: P\n";
    for (int i = 0; i < 256; ++i) want += std::to_string(i) + " 0\n";
    EXPECT_EQ(empty_p, want);

    const Bytes pal = {1, 2, 3, 4, 5, 6, 7};
    const std::string rgb = palette_to_text(pal, "RGB");
    std::istringstream in(rgb);
    std::string line;
    std::vector<std::string> lines;
    while (std::getline(in, line)) lines.push_back(line);
    ASSERT_EQ(lines.size(), 258u);
    EXPECT_EQ(lines[1], "# Mode: RGB");
    EXPECT_EQ(lines[2], "0 1 2 3");
    EXPECT_EQ(lines[3], "1 4 5 6");
    EXPECT_EQ(lines[4], "2 7 0 0");  // a partial entry reads 0 beyond the end
    EXPECT_EQ(lines[257], "255 0 0 0");
    EXPECT_EQ(rgb.back(), '\n');

    const std::string rgba = palette_to_text(pal, "RGBA");
    EXPECT_NE(rgba.find("\n0 1 2 3 4\n1 5 6 7 0\n"), std::string::npos);
    const std::string l = palette_to_text(pal, "L");
    EXPECT_NE(l.find("\n0 1\n1 2\n2 3\n"), std::string::npos);
}

}  // namespace
