// Style metrics: width condensing, scaling with the x-height fit and zone
// activation, and the measured metrics of a real face kept as a reviewed
// dump. To regenerate the dump after a deliberate change, run with
// VELLUM_UPDATE_AUTOHINT_DUMPS=1 and review the difference.
#include "lettrine/autohint/style_metrics.hpp"
#include "lettrine/autohint/styles.hpp"
#include "lettrine/fixed.hpp"
#include "lettrine/font/font_face.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>

namespace {

using namespace lettrine::autohint::types;
namespace latin = lettrine::autohint::latin;
namespace metrics = lettrine::autohint::metrics;

TEST(AutohintStyleMetrics, SortAndQuantizeWidths) {
    struct Case {
        std::vector<std::int32_t> in;
        std::int32_t threshold;
        std::vector<std::int32_t> out;
    };
    const Case cases[] = {
        // 10 and 11 merge (mean 10); 30 closes that cluster untouched and 31
        // stands alone.
        {{31, 10, 30, 11}, 5, {10, 30, 31}},
        {{10, 11, 12}, 5, {11}},           // one cluster to the last index
        {{100, 10}, 5, {10, 100}},         // sorted, nothing merged
        {{42}, 5, {42}},                   // fewer than two: untouched
        {{20, 21, 22, 60, 90, 91}, 5, {21, 60, 90}},
    };
    for (const auto& c : cases) {
        std::array<WidthRecord, kMaxWidths> w{};
        for (std::size_t i = 0; i < c.in.size(); ++i) w[i].org = c.in[i];
        std::size_t n = c.in.size();
        latin::sort_and_quantize_widths(n, w, c.threshold);
        std::vector<std::int32_t> got;
        for (std::size_t i = 0; i < n; ++i) got.push_back(w[i].org);
        EXPECT_EQ(got, c.out) << "first input " << c.in[0];
    }
}

AfLatinMetrics with_zones(std::int32_t upem, std::vector<BlueZone> zones) {
    AfLatinMetrics m;
    m.units_per_em = upem;
    m.axis[1].blues = std::move(zones);
    m.axis[1].blue_count = m.axis[1].blues.size();
    return m;
}

BlueZone zone(std::int32_t ref, std::int32_t shoot, std::uint32_t flags) {
    BlueZone z;
    z.ref.org = ref;
    z.shoot.org = shoot;
    z.flags = flags;
    return z;
}

// At 12 ppem with a unit scale the x-height's overshoot line is the scaled
// value itself: 422 (6.6 px) fits to 448 either way; 403 (6.3 px) drops to
// 384 unless the size is within the increase limit.
TEST(AutohintStyleMetrics, XHeightFitAdjustsTheVerticalScale) {
    struct Case {
        std::int32_t shoot;
        std::uint32_t limit, ppem;
        std::int32_t fitted;
    };
    const Case cases[] = {{422, 14, 12, 448}, {422, 0, 0, 448}, {403, 0, 0, 384}, {403, 14, 12, 448},
                          {403, 14, 15, 384},  // above the limit: no increase
                          {403, 14, 5, 384}};  // at 5 ppem and below: no increase
    for (const auto& c : cases) {
        auto m = with_zones(1000, {zone(c.shoot - 10, c.shoot, 0x10 | 0x2)});
        const std::int32_t s = latin::metrics_scale_dim_with_increase_x_height(m, 0x10000, 0x10000, c.limit, c.ppem);
        EXPECT_EQ(s, lettrine::fixed::lt_mul_div_long(0x10000, c.fitted, c.shoot)) << c.shoot << " " << c.ppem;
        EXPECT_EQ(m.axis[1].scale, s);
        EXPECT_NEAR(m.axis[1].blues[0].shoot.cur, c.fitted, 1);
        EXPECT_EQ(m.axis[0].scale, 0x10000);
    }
    // A face whose extent would move by more than 127 units keeps its scale.
    auto big = with_zones(4000, {zone(412, 422, 0x10 | 0x2)});
    EXPECT_EQ(latin::metrics_scale_dim_with_increase_x_height(big, 0x10000, 0x10000, 0, 0), 0x10000);
    // The measured heights count towards the extent too.
    auto tall = with_zones(1000, {zone(412, 422, 0x10 | 0x2)});
    tall.axis[1].blues[0].highest = 2500;
    EXPECT_EQ(latin::metrics_scale_dim_with_increase_x_height(tall, 0x10000, 0x10000, 0, 0), 0x10000);
}

TEST(AutohintStyleMetrics, ZoneActivationAndOvershoot) {
    struct Case {
        std::int32_t ref, shoot;
        std::uint32_t flags;
        bool active;
        std::int32_t ref_fit, shoot_fit;
    };
    const Case cases[] = {
        {500, 540, 0x2, true, 512, 544},   // 40/64 above: +32
        {500, 549, 0x2, false, 500, 549},  // 49/64: too far, not activated
        {0, -40, 0x40, true, 0, -32},      // below: -32
        {0, -48, 0x40, true, 0, -64},      // 48/64 and more: a whole pixel
        {300, 310, 0x2, true, 320, 320},   // under half a pixel: none
    };
    for (const auto& c : cases) {
        auto m = with_zones(1000, {zone(c.ref, c.shoot, c.flags)});
        latin::metrics_scale_dim_with_increase_x_height(m, 0x10000, 0x10000, 0, 0);
        const auto& z = m.axis[1].blues[0];
        EXPECT_EQ((z.flags & kZoneActive) != 0, c.active) << c.ref << "/" << c.shoot;
        EXPECT_EQ(z.ref.fit, c.ref_fit) << c.ref << "/" << c.shoot;
        EXPECT_EQ(z.shoot.fit, c.shoot_fit) << c.ref << "/" << c.shoot;
    }
    // A zone of the second top kind overlapping an active zone gives way.
    auto m = with_zones(1000, {zone(700, 710, 0x2), zone(705, 712, 0x4), zone(100, 110, 0x4)});
    latin::metrics_scale_dim_with_increase_x_height(m, 0x10000, 0x10000, 0, 0);
    EXPECT_TRUE(m.axis[1].blues[0].flags & kZoneActive);
    EXPECT_FALSE(m.axis[1].blues[1].flags & kZoneActive);
    EXPECT_TRUE(m.axis[1].blues[2].flags & kZoneActive);
}

TEST(AutohintStyleMetrics, CjkZoneActivation) {
    MetricsAxis a;
    a.blues = {zone(800, 830, 0x2), zone(800, 900, 0x2)};
    a.blue_count = 2;
    lettrine::autohint::cjk::scale_axis(a, 0x10000);
    EXPECT_EQ(a.scale, 0x10000);
    EXPECT_TRUE(a.blues[0].flags & kZoneActive);
    EXPECT_EQ(a.blues[0].ref.fit, 832);
    // Back in units the reference sits 2 above the overshoot: under half a
    // pixel, so no overshoot.
    EXPECT_EQ(a.blues[0].shoot.fit, 832);
    EXPECT_FALSE(a.blues[1].flags & kZoneActive);
}

std::optional<lettrine::font::Font> open_face(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    auto f = lettrine::font::Font::memory_face(bytes, 0, 12.0f);
    if (!f) return std::nullopt;
    return std::move(*f);
}

std::string dump(const AfLatinMetrics& m) {
    std::ostringstream out;
    out << "units_per_em " << m.units_per_em << " cjk " << m.cjk << " digits_same_width " << m.digits_have_same_width
        << " fixed_pitch " << m.fixed_pitch << "\n";
    for (int d = 0; d < 2; ++d) {
        const auto& a = m.axis[d];
        out << (d == 0 ? "Horz" : "Vert") << " scale " << a.scale << " standard_width " << a.standard_width
            << " edge_distance_threshold " << a.edge_distance_threshold << " extra_light " << a.extra_light << "\n";
        for (std::size_t i = 0; i < a.width_count; ++i) {
            out << "  width " << a.widths[i].org << " cur " << a.widths[i].cur << "\n";
        }
        for (std::size_t i = 0; i < a.blue_count; ++i) {
            const auto& z = a.blues[i];
            out << "  zone " << i << " flags 0x" << std::hex << z.flags << std::dec << " ref " << z.ref.org << " "
                << z.ref.cur << " " << z.ref.fit << " shoot " << z.shoot.org << " " << z.shoot.cur << " "
                << z.shoot.fit << " highest " << z.highest << " lowest " << z.lowest << "\n";
        }
    }
    return out.str();
}

TEST(AutohintStyleMetrics, DejaVuSansLatinAt12PpemMatchesReviewedDump) {
    auto font = open_face("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf");
    if (!font) GTEST_SKIP() << "DejaVuSans is not installed";
    const auto& g = *font->autohint_globals;
    const std::int32_t upem = font->data().head.units_per_em;
    const std::int32_t scale = lettrine::fixed::div_fix(12 * 64, upem);
    const auto m = metrics::get_metrics_for_style(g, lettrine::autohint::styles::kLatinStyle, scale, scale);
    ASSERT_TRUE(m);
    // Cached: the same record on the next request.
    EXPECT_EQ(metrics::get_metrics_for_style(g, lettrine::autohint::styles::kLatinStyle, scale, scale), m);
    EXPECT_FALSE(m->cjk);
    EXPECT_TRUE(m->digits_have_same_width);
    EXPECT_FALSE(m->fixed_pitch);
    ASSERT_GT(m->axis[0].width_count, 0u);
    ASSERT_GT(m->axis[1].blue_count, 0u);
    // Hebrew: its top string asks for the long flat segments of the letters.
    std::size_t hebrew = 0;
    for (std::size_t s = 0; s < lettrine::autohint::styles::kStyleCount; ++s) {
        if (lettrine::autohint::styles::kStyles[s].tag == "hebr") hebrew = s;
    }
    const auto hm = metrics::get_metrics_for_style(g, hebrew, scale, scale);
    ASSERT_TRUE(hm);
    ASSERT_EQ(hm->axis[1].blue_count, 3u);
    const std::string got = "# DejaVu Sans, latin style, 12 ppem, scale " + std::to_string(scale) + "\n" + dump(*m) +
                            "# DejaVu Sans, Hebrew style\n" + dump(*hm);
    const std::string path = std::string(VELLUM_TEST_DATA) + "/autohint/dejavusans_latin_metrics_12.txt";
    if (std::getenv("VELLUM_UPDATE_AUTOHINT_DUMPS")) {
        std::ofstream(path) << got;
        return;
    }
    std::ifstream want_in(path);
    ASSERT_TRUE(want_in) << path;
    std::stringstream want;
    want << want_in.rdbuf();
    EXPECT_EQ(got, want.str());
}

// Without any of the reference characters the widths are the defaults.
TEST(AutohintStyleMetrics, DefaultWidthsWithoutReferenceCharacters) {
    auto font = open_face("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf");
    if (!font) GTEST_SKIP() << "DejaVuSans is not installed";
    // The Ethiopic style's reference character is not in DejaVu Sans.
    std::size_t ethi = 0;
    for (std::size_t s = 0; s < lettrine::autohint::styles::kStyleCount; ++s) {
        if (lettrine::autohint::styles::kStyles[s].tag == "ethi") ethi = s;
    }
    ASSERT_NE(ethi, 0u);
    ASSERT_FALSE(font->data().cmap.char_index(0x12D0).value_or(0));
    const auto m = metrics::measure_style(font->data(), ethi, {}, {});
    const std::int32_t upem = font->data().head.units_per_em;
    for (const auto& a : m.axis) {
        EXPECT_EQ(a.standard_width, upem * 50 / 2048);
        EXPECT_EQ(a.edge_distance_threshold, upem * 50 / 10240);
        EXPECT_EQ(a.width_count, 0u);
    }
}

}  // namespace
