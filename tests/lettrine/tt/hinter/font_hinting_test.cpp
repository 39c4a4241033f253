// The installed DejaVu and Liberation fonts through their own font and CVT
// programs: every size prepares in every render mode, every glyph hints in
// pedantic mode, repeated hinting is stable, and a few glyphs match reviewed
// dumps. Under the sanitizers a sample of sizes and glyphs keeps CI short.
#include "font_hinting.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

namespace {

using lettrine_test::hinting::Face;
using lettrine_test::hinting::open_face;

// VELLUM_FULL_FONT_RUN=1 runs every size and glyph under the sanitizers too.
#if defined(__SANITIZE_ADDRESS__)
const bool kSampled = std::getenv("VELLUM_FULL_FONT_RUN") == nullptr;
#else
const bool kSampled = false;
#endif

const std::string kDejaVu = "/usr/share/fonts/truetype/dejavu/";
const std::string kLiberation = "/usr/share/fonts/truetype/liberation2/";

std::vector<std::string> font_paths() {
    std::vector<std::string> paths{kDejaVu + "DejaVuSans.ttf", kDejaVu + "DejaVuSerif.ttf"};
    for (const char* family : {"Sans", "Serif", "Mono"}) {
        for (const char* style : {"Regular", "Bold", "Italic", "BoldItalic"}) {
            paths.push_back(kLiberation + "Liberation" + family + "-" + style + ".ttf");
        }
    }
    return paths;
}

TEST(BytecodeFonts, EverySizePreparesInEveryRenderMode) {
    for (const auto& path : font_paths()) {
        auto face = open_face(path);
        if (!face) GTEST_SKIP() << path << " is not installed (scripts/setup.sh installs it)";
        ASSERT_FALSE(face->fpgm.empty()) << path;
        for (std::int32_t ppem = 6; ppem <= 72; ppem += kSampled ? 11 : 1) {
            for (std::uint8_t mode = 0; mode < 4; ++mode) {
                auto c = lettrine_test::hinting::prepare(*face, ppem, mode, true);
                EXPECT_TRUE(c) << path << " ppem " << ppem << " mode " << int(mode) << ": " << c.error().display();
            }
        }
    }
}

// Glyphs whose own instructions are faulty, traced by hand: pedantic mode
// must report exactly these, and lenient mode still hints them.
struct KnownFault {
    const char* font;
    std::uint16_t gid;
    lettrine::error::FontError::Kind kind;
    const char* why;
};
const KnownFault kKnownFaults[] = {
    {"DejaVuSans.ttf", 350, lettrine::error::FontError::Kind::BytecodeTooFewArguments,
     "uni019C: the program ends with IUP[x] then an IP whose point was never pushed (the last SLOOP 6 IP used up "
     "the stack)"},
};

const KnownFault* known_fault(const std::string& path, std::uint32_t gid) {
    for (const auto& k : kKnownFaults) {
        if (path.ends_with(std::string("/") + k.font) && gid == k.gid) return &k;
    }
    return nullptr;
}

TEST(BytecodeFonts, EveryGlyphHintsInPedanticMode) {
    for (const auto& path : font_paths()) {
        auto face = open_face(path);
        if (!face) GTEST_SKIP() << path << " is not installed";
        const std::uint32_t glyphs = face->data->maxp.num_glyphs;
        for (std::int32_t ppem : {9, 13, 24, 48}) {
            for (std::uint8_t mode : {std::uint8_t{0}, std::uint8_t{1}}) {
                if (mode == 1 && ppem != 13) continue;  // mono once: compatibility mode off
                auto c = lettrine_test::hinting::prepare(*face, ppem, mode, true);
                ASSERT_TRUE(c) << path;
                std::uint32_t failures = 0;
                // The sample keeps the known faults in.
                for (std::uint32_t gid = 0; gid < glyphs; gid += kSampled ? 25 : 1) {
                    auto h = lettrine_test::hinting::hint(*face, static_cast<std::uint16_t>(gid), ppem, *c, true);
                    const KnownFault* fault = known_fault(path, gid);
                    if (fault != nullptr) {
                        ASSERT_FALSE(h) << path << " glyph " << gid << " was expected to fail: " << fault->why;
                        EXPECT_EQ(h.error().kind(), fault->kind) << fault->why;
                        EXPECT_TRUE(lettrine_test::hinting::hint(*face, static_cast<std::uint16_t>(gid), ppem, *c, false));
                    } else if (!h) {
                        ADD_FAILURE() << path << " glyph " << gid << " ppem " << ppem << " mode " << int(mode) << ": "
                                      << h.error().display();
                        if (++failures > 5) break;
                    }
                }
            }
        }
    }
}

TEST(BytecodeFonts, HintingTwiceFromOneContextGivesTheSamePoints) {
    auto face = open_face(kDejaVu + "DejaVuSerif.ttf");
    if (!face) GTEST_SKIP() << "DejaVuSerif is not installed";
    auto c = lettrine_test::hinting::prepare(*face, 13, 0, false);
    ASSERT_TRUE(c);
    const auto cvt = c->cvt;
    const auto storage = c->storage;
    for (std::uint16_t gid = 30; gid < 120; gid += kSampled ? 9 : 1) {
        auto a = lettrine_test::hinting::hint(*face, gid, 13, *c, false);
        auto b = lettrine_test::hinting::hint(*face, gid, 13, *c, false);
        ASSERT_TRUE(a && b) << gid;
        EXPECT_EQ(a->points, b->points) << gid;
        EXPECT_EQ(a->hinted.advance_x, b->hinted.advance_x) << gid;
    }
    EXPECT_EQ(c->cvt, cvt);
    EXPECT_EQ(c->storage, storage);
}

TEST(BytecodeFonts, HintedGlyphsSitOnThePixelGridWhereTheFontSaysSo) {
    // DejaVu Sans "H" at 13 ppem in mono (compatibility off): the stems'
    // outer edges and the cap height land on whole pixels.
    auto face = open_face(kDejaVu + "DejaVuSans.ttf");
    if (!face) GTEST_SKIP() << "DejaVuSans is not installed";
    const auto gid = face->data->cmap.char_index('H');
    ASSERT_TRUE(gid);
    auto c = lettrine_test::hinting::prepare(*face, 13, 1, true);
    ASSERT_TRUE(c);
    auto h = lettrine_test::hinting::hint(*face, static_cast<std::uint16_t>(*gid), 13, *c, true);
    ASSERT_TRUE(h);
    for (const auto& p : h->points) {
        EXPECT_EQ(p.x % 64, 0) << p.x;
        EXPECT_EQ(p.y % 64, 0) << p.y;
    }
    EXPECT_EQ(h->hinted.advance_x % 64, 0);
}

// Reviewed dumps of a few glyphs. To regenerate after a deliberate change,
// run with VELLUM_UPDATE_HINTING_DUMPS=1 and review the difference.
TEST(BytecodeFonts, GlyphsMatchReviewedDumps) {
    struct Case {
        const char* font;
        char32_t ch;
        std::int32_t ppem;
        std::uint8_t mode;
        const char* file;
    };
    const Case cases[] = {
        {"DejaVuSans.ttf", U'a', 13, 1, "dejavusans_a_13_mono.txt"},
        {"DejaVuSans.ttf", U'o', 13, 0, "dejavusans_o_13_gray.txt"},
        {"DejaVuSerif.ttf", U'g', 24, 1, "dejavuserif_g_24_mono.txt"},
    };
    for (const Case& k : cases) {
        auto face = open_face(kDejaVu + k.font);
        if (!face) GTEST_SKIP() << k.font << " is not installed";
        const auto gid = face->data->cmap.char_index(k.ch);
        ASSERT_TRUE(gid);
        auto c = lettrine_test::hinting::prepare(*face, k.ppem, k.mode, true);
        ASSERT_TRUE(c);
        auto h = lettrine_test::hinting::hint(*face, static_cast<std::uint16_t>(*gid), k.ppem, *c, true);
        ASSERT_TRUE(h);
        const std::string got = lettrine_test::hinting::dump(*h);
        const std::string path = std::string(VELLUM_TEST_DATA) + "/hinting/" + k.file;
        if (std::getenv("VELLUM_UPDATE_HINTING_DUMPS")) {
            std::ofstream(path) << got;
            continue;
        }
        std::ifstream in(path);
        ASSERT_TRUE(in) << path;
        std::stringstream want;
        want << in.rdbuf();
        EXPECT_EQ(got, want.str()) << k.file;
    }
}

}  // namespace
