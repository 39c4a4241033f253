// Hint application: edge placement rules on hand-built edge lists, point
// interpolation, the horizontal shift and hinted advance, the entry gates,
// and every glyph of a real face without its bytecode tables.
#include "lettrine/autohint/apply_hints.hpp"
#include "lettrine/autohint/cjk.hpp"
#include "lettrine/autohint/latin.hpp"
#include "lettrine/autohint/style_metrics.hpp"
#include "lettrine/fixed.hpp"
#include "lettrine/font/font_face.hpp"
#include "lettrine/log.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace {

using namespace lettrine::autohint::types;
namespace latin = lettrine::autohint::latin;
namespace metrics = lettrine::autohint::metrics;

HintEdge edge(std::int32_t opos, Index link = kNone) {
    HintEdge e;
    e.opos = e.pos = opos;
    e.fpos = static_cast<std::int16_t>(opos);
    e.link = link;
    return e;
}

GlyphHints with_edges(Dimension d, std::vector<HintEdge> edges) {
    GlyphHints h;
    h.x_scale = h.y_scale = 0x10000;
    h.axis[static_cast<int>(d)].edges = std::move(edges);
    return h;
}

std::vector<std::int32_t> positions(const GlyphHints& h, Dimension d) {
    std::vector<std::int32_t> p;
    for (const auto& e : h.axis[static_cast<int>(d)].edges) p.push_back(e.pos);
    return p;
}

// The first stem anchors the rest: width 80, unhinted centre 100 goes to
// the centre 90 (of 90 and 154), so its left edge lands on 50.
TEST(AutohintHintEdges, AnchorStemCentredOnTheNearerCandidate) {
    auto h = with_edges(Dimension::Horz, {edge(60, 1), edge(140, 0)});
    latin::hint_edges(h, Dimension::Horz, {}, 12);
    EXPECT_EQ(positions(h, Dimension::Horz), (std::vector<std::int32_t>{50, 130}));
    struct Case {
        std::int32_t left, right, want_left;
    };
    // Narrow stems centre on half pixels, wide ones start on a whole pixel.
    const Case cases[] = {{90, 130, 76}, {70, 200, 64}, {10, 50, 12}};
    for (const auto& c : cases) {
        auto g = with_edges(Dimension::Horz, {edge(c.left, 1), edge(c.right, 0)});
        latin::hint_edges(g, Dimension::Horz, {}, 12);
        EXPECT_EQ(positions(g, Dimension::Horz),
                  (std::vector<std::int32_t>{c.want_left, c.want_left + c.right - c.left}))
            << c.left << ".." << c.right;
    }
}

// Three stems with the middle one centred between the outer ones: the
// right stem is placed symmetrically to the left one.
TEST(AutohintHintEdges, MiddleStemKeepsOuterStemsSymmetric) {
    auto h = with_edges(Dimension::Horz,
                        {edge(0, 1), edge(80, 0), edge(300, 3), edge(380, 2), edge(602, 5), edge(682, 4)});
    latin::hint_edges(h, Dimension::Horz, {}, 12);
    const auto p = positions(h, Dimension::Horz);
    EXPECT_EQ(p, (std::vector<std::int32_t>{-14, 66, 306, 386, 626, 706}));
    EXPECT_EQ(p[4] - p[2], p[2] - p[0]);
    // Off by 8 or more the rule does not apply: edge 4 stays on its own grid
    // choice (centre 618 goes to 602), not the symmetric 626.
    auto off = with_edges(Dimension::Horz,
                          {edge(0, 1), edge(80, 0), edge(300, 3), edge(380, 2), edge(592, 5), edge(672, 4)});
    latin::hint_edges(off, Dimension::Horz, {}, 12);
    EXPECT_EQ(positions(off, Dimension::Horz)[4], 562);
}

// Vertical edges without links: blue edges snap (the first becomes the
// anchor), a lone edge between placed edges is interpolated, one with no
// placed edge after it keeps its distance to the anchor in half pixels.
TEST(AutohintHintEdges, LoneEdgesInterpolatedOrKeptFromTheAnchor) {
    std::vector<HintEdge> e = {edge(0), edge(100), edge(300), edge(400)};
    e[0].blue = BlueLine{0, 0, 0};
    e[2].blue = BlueLine{300, 300, 320};
    auto h = with_edges(Dimension::Vert, e);
    latin::hint_edges(h, Dimension::Vert, {}, 12);
    EXPECT_EQ(positions(h, Dimension::Vert), (std::vector<std::int32_t>{0, 107, 320, 416}));
    for (const auto& x : h.axis[1].edges) EXPECT_TRUE(x.flags & edge_flags::kDone);
    // An edge placed earlier in the same pass serves the next one.
    std::vector<HintEdge> f = {edge(0), edge(100), edge(150), edge(300)};
    f[0].blue = BlueLine{0, 0, 0};
    f[3].blue = BlueLine{300, 300, 320};
    auto g = with_edges(Dimension::Vert, f);
    latin::hint_edges(g, Dimension::Vert, {}, 12);
    EXPECT_EQ(positions(g, Dimension::Vert), (std::vector<std::int32_t>{0, 107, 160, 320}));
}

TEST(AutohintHintEdges, CjkStemCorrectionWithoutStemAdjust) {
    GlyphHints h = with_edges(Dimension::Horz, {edge(100, 1), edge(170, 0)});
    AfLatinMetrics m;
    m.cjk = true;
    m.units_per_em = 1000;
    h.metrics = m;
    latin::hint_edges(h, Dimension::Horz, {}, 12);
    // w 70 over the threshold 59, both fractions (36, 42) within it: the
    // candidates are a = 22 (left up to the pixel) and b = 17 (right on to
    // 59); the smaller, 17, is clamped to 14 without stem adjustment.
    const auto p = positions(h, Dimension::Horz);
    EXPECT_EQ(p[1] - p[0], 70);
    EXPECT_EQ(p[0], 100 + 14);
}

TEST(AutohintPoints, IupInterp) {
    GlyphHints h;
    h.points.resize(6);
    h.points[0].v = 100, h.points[0].u = 110;
    h.points[1].v = 0, h.points[1].u = -5;
    const std::int32_t vs[] = {-10, 50, 200};
    for (int i = 0; i < 3; ++i) h.points[2 + i].v = h.points[2 + i].u = vs[i];
    const Index run[] = {2, 3, 4};
    latin::iup_interp(h, run, 0, 1);
    EXPECT_EQ(h.points[2].u, -15);  // below both: moves with the lower
    EXPECT_EQ(h.points[3].u, -5 + lettrine::fixed::mul_fix(lettrine::fixed::div_fix(115, 100), 50));
    EXPECT_EQ(h.points[4].u, 210);  // above both: moves with the upper
    // Equal current values: the point between takes that value.
    h.points[1].u = 110;
    h.points[3].u = 50;
    latin::iup_interp(h, std::span<const Index>(run + 1, 1), 0, 1);
    EXPECT_EQ(h.points[3].u, 110);
}

TEST(AutohintAdvance, ShiftAndAdvance) {
    struct Case {
        std::int32_t opos0, pos0, shift;
    };
    const Case cases[] = {{20, 0, 0}, {100, 192, 64}, {10, 64, 0}};
    for (const auto& c : cases) {
        auto h = with_edges(Dimension::Horz, {edge(c.opos0), edge(500)});
        h.axis[0].edges[0].pos = c.pos0;
        h.axis[0].edges[1].pos = 512;
        h.points.resize(1);
        h.points[0].x = 200;
        const auto r = latin::shift_and_advance(h, 640, false);
        EXPECT_EQ(h.points[0].x, 200 - c.shift) << c.opos0 << " " << c.pos0;
        // rsb 140: (512 + 140 + 32) & ~63 = 640, less the shift.
        EXPECT_TRUE(r.changed);
        EXPECT_EQ(r.advance, 640 - c.shift);
    }
    // A small right bearing rounds up with 40 and keeps at least a pixel.
    auto h = with_edges(Dimension::Horz, {edge(0), edge(500)});
    h.axis[0].edges[1].pos = 520;
    EXPECT_EQ(latin::shift_and_advance(h, 510, false).advance, 576);
    // Kept advances are only rounded (the shift still moves points).
    EXPECT_EQ(latin::shift_and_advance(h, 650, true).advance, 640);
    // Fewer than two edges: rounded; no advance: unchanged.
    auto one = with_edges(Dimension::Horz, {edge(0)});
    EXPECT_EQ(latin::shift_and_advance(one, 650, false).advance, 640);
    EXPECT_FALSE(latin::shift_and_advance(one, 0, false).changed);
}

lettrine::tt::glyf::GlyphOutline square_outline() {
    lettrine::tt::glyf::GlyphOutline o;
    for (auto [x, y] : {std::pair{100, 0}, {100, 700}, {400, 700}, {400, 0}}) o.points.push_back({x, y, 1, true});
    o.end_points = {3};
    o.contour_count = 1;
    return o;
}

TEST(AutohintApply, GatesLeaveTheGlyphAlone) {
    const auto o = square_outline();
    std::vector<lettrine::autohint::loader::ScaledPoint> pts;
    for (const auto& p : o.points) pts.push_back({p.x / 2, p.y / 2, 1});
    const auto before = pts;
    AfLatinMetrics m;
    m.units_per_em = 1000;
    const auto opts = latin::options_for_render_mode(0, false);
    // No metrics.
    EXPECT_FALSE(latin::apply_hints_with_advance(pts, o, 0x8000, 0x8000, 1, nullptr, opts, nullptr, 0, 500).changed);
    // A quadratic glyph of a latin style without vertical zones.
    EXPECT_FALSE(latin::apply_hints_with_advance(pts, o, 0x8000, 0x8000, 1, &m, opts, nullptr, 0, 500).changed);
    for (std::size_t i = 0; i < pts.size(); ++i) {
        EXPECT_EQ(pts[i].x, before[i].x);
        EXPECT_EQ(pts[i].y, before[i].y);
    }
    // With a zone the same glyph is hinted and its advance computed.
    BlueZone z;
    z.ref.org = z.shoot.org = 700;
    z.flags = 0x2;
    m.axis[1].blues = {z};
    m.axis[1].blue_count = 1;
    latin::metrics_scale_dim_with_increase_x_height(m, 0x8000, 0x8000, 0, 0);
    const auto r = latin::apply_hints_with_advance(pts, o, 0x8000, 0x8000, 1, &m, opts, nullptr, 0, 500);
    EXPECT_TRUE(r.changed);
    EXPECT_EQ(r.advance % 64, 0);
    EXPECT_EQ(pts[1].y, 320);  // the top snapped to the zone's fitted line (350 -> 320)
}

// DejaVu Sans with its fpgm, prep and cvt removed (fontTools), every glyph
// driven straight into the hinter in every target at three sizes.
std::optional<std::vector<std::uint8_t>> stripped_dejavu() {
    const char* src = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
    if (!std::filesystem::exists(src)) return std::nullopt;
    const auto dst = std::filesystem::temp_directory_path() /
                     ("vellum_autohint_stripped_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
                      "_" + std::to_string(reinterpret_cast<std::uintptr_t>(&src)) + ".ttf");
    const std::string cmd = "python3 -c \"import sys; from fontTools.ttLib import TTFont; f = TTFont(sys.argv[1]); "
                            "[f.__delitem__(t) for t in ('fpgm', 'prep', 'cvt ') if t in f]; f.save(sys.argv[2])\" " +
                            std::string(src) + " " + dst.string();
    if (std::system(cmd.c_str()) != 0) return std::nullopt;
    std::ifstream in(dst, std::ios::binary);
    std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::filesystem::remove(dst);
    return bytes;
}

TEST(AutohintApply, EveryDejaVuSansGlyphWithoutBytecode) {
    const auto bytes = stripped_dejavu();
    if (!bytes) GTEST_SKIP() << "DejaVuSans or fontTools is not available";
    auto font = lettrine::font::Font::memory_face(*bytes, 0, 12.0f);
    ASSERT_TRUE(font);
    const auto& data = font->data();
    ASSERT_FALSE(data.cvt.has_value() && !data.cvt->empty());
    const std::int32_t upem = data.head.units_per_em;
    std::size_t hinted = 0, mono_stems = 0, placed_stems = 0;
    for (const std::int32_t ppem : {9, 16, 33}) {
        SCOPED_TRACE(ppem);
        const std::int32_t scale = lettrine::fixed::div_fix(ppem * 64, upem);
        lettrine::autohint::globals::FaceGlobals g(data.handle(), false);
        g.ensure_coverage();
        for (std::uint32_t gid = 0; gid < data.maxp.num_glyphs; ++gid) {
            auto outline = data.load_glyph_outline_no_hinting(static_cast<std::uint16_t>(gid));
            ASSERT_TRUE(outline) << gid;
            const auto& o = **outline;
            const auto m = metrics::get_metrics_for_style(g, (*g.coverage)->style[gid], scale, scale);
            ASSERT_TRUE(m);
            std::vector<lettrine::autohint::loader::ScaledPoint> input;
            for (const auto& p : o.points) {
                input.push_back({lettrine::fixed::mul_fix(p.x, scale), lettrine::fixed::mul_fix(p.y, scale),
                                 static_cast<std::uint8_t>(p.on_curve)});
            }
            for (int mode = 0; mode < 5; ++mode) {
                // Mode 4: the light target alone.
                latin::HintOptions opts = mode == 4 ? latin::HintOptions{} : latin::options_for_render_mode(mode, false);
                if (mode == 4) opts.light = true;
                auto pts = input;
                GlyphHints h;
                const auto r = latin::apply_hints_with_advance(pts, o, scale, m->axis[1].scale,
                                                               static_cast<std::uint16_t>(gid), m.get(), opts, &data,
                                                               0, std::nullopt, &h);
                if (o.points.empty()) {
                    EXPECT_FALSE(r.changed) << gid;
                    continue;
                }
                hinted += r.changed;
                if (r.changed) {
                    EXPECT_EQ(r.advance % 64, 0) << gid;
                }
                if (mode != 1) continue;
                // In mono every stem is drawn a whole number of pixels wide
                // (the order fix may still pull a stem's edge onto its
                // neighbour afterwards, so the width rule is what is checked).
                const std::int32_t ppem_arg = std::clamp<std::int32_t>(
                    static_cast<std::int32_t>((std::int64_t{scale} * upem) >> 22), 1, 100);
                for (int d = 0; d < 2; ++d) {
                    // Extra-light dimensions (thin standard stems) keep their widths.
                    if (h.metrics->axis[d].extra_light) continue;
                    const auto& edges = h.axis[d].edges;
                    const auto& ma = h.metrics->axis[d];
                    const std::vector<WidthRecord> widths(ma.widths.begin(), ma.widths.begin() + ma.width_count);
                    for (Index i = 0; i < edges.size(); ++i) {
                        const Index l = edges[i].link;
                        if (l == kNone || l <= i || edges[l].link != i) continue;
                        ++mono_stems;
                        const std::int32_t w = m->cjk
                            ? lettrine::autohint::cjk::compute_stem_width(h.scaler_flags, d == 1,
                                                                          edges[l].opos - edges[i].opos, widths)
                            : latin::compute_stem_width(h.scaler_flags, ppem_arg, d == 1, edges[l].opos - edges[i].opos,
                                                        0, edges[i].flags, edges[l].flags, widths, false);
                        EXPECT_EQ(w % 64, 0) << "glyph " << gid << " dim " << d << " edges " << i << "," << l;
                        // A stem placed from its own centre keeps that width.
                        if (!edges[i].blue && !edges[l].blue && (i == 0 || edges[i].pos != edges[i - 1].pos)) {
                            placed_stems += (edges[l].pos - edges[i].pos) % 64 == 0;
                        }
                    }
                }
            }
        }
    }
    EXPECT_GT(hinted, 1000u);
    EXPECT_GT(mono_stems, 1000u);
    EXPECT_GT(placed_stems, mono_stems / 2);
}

// An italic face's glyphs keep every x coordinate.
TEST(AutohintApply, ItalicFaceKeepsX) {
    std::ifstream in("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", std::ios::binary);
    if (!in) GTEST_SKIP() << "DejaVuSans is not installed";
    const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    auto font = lettrine::font::Font::memory_face(bytes, 0, 12.0f);
    ASSERT_TRUE(font);
    const auto& data = font->data();
    const std::int32_t scale = lettrine::fixed::div_fix(16 * 64, data.head.units_per_em);
    lettrine::autohint::globals::FaceGlobals g(data.handle(), true);
    g.ensure_coverage();
    std::size_t moved_y = 0;
    for (const char32_t ch : U"HOamgQ&%") {
        if (ch == 0) break;
        const auto gid = static_cast<std::uint16_t>(data.cmap.char_index(ch).value_or(0));
        auto outline = data.load_glyph_outline_no_hinting(gid);
        ASSERT_TRUE(outline);
        const auto m = metrics::get_metrics_for_style(g, (*g.coverage)->style[gid], scale, scale);
        std::vector<lettrine::autohint::loader::ScaledPoint> pts;
        for (const auto& p : (*outline)->points) {
            pts.push_back({lettrine::fixed::mul_fix(p.x, scale), lettrine::fixed::mul_fix(p.y, scale),
                           static_cast<std::uint8_t>(p.on_curve)});
        }
        const auto before = pts;
        const auto r = latin::apply_hints_with_advance(pts, **outline, scale, m->axis[1].scale, gid, m.get(),
                                                       latin::options_for_render_mode(0, true), &data, 0, std::nullopt);
        EXPECT_TRUE(r.changed);
        for (std::size_t i = 0; i < pts.size(); ++i) {
            EXPECT_EQ(pts[i].x, before[i].x) << static_cast<char>(ch) << " point " << i;
            moved_y += pts[i].y != before[i].y;
        }
    }
    EXPECT_GT(moved_y, 0u);
}

}  // namespace

namespace {

TEST(AutohintHintEdges, CjkMiddleStemNeedsPairedEdges) {
    AfLatinMetrics m;
    m.cjk = true;
    m.units_per_em = 1000;
    for (const bool paired : {true, false}) {
        std::vector<HintEdge> e = {edge(0, 1), edge(70, 0), edge(301, 3), edge(371, 2), edge(609, 5), edge(679, 4)};
        if (!paired) {
            // Edge 4 linked past its neighbour: the rule does not apply.
            e[4].link = 1;
        }
        auto h = with_edges(Dimension::Horz, e);
        h.metrics = m;
        latin::hint_edges(h, Dimension::Horz, {}, 12);
        const auto p = positions(h, Dimension::Horz);
        if (paired) {
            EXPECT_EQ(p[4] - p[2], p[2] - p[0]);
            EXPECT_EQ(p[5] - p[4], 70);
        } else {
            EXPECT_NE(p[4] - p[2], p[2] - p[0]);
        }
    }
}

// Trace records are written only to a sink that keeps them, and hinting
// with records on gives the same points.
std::vector<std::string>* g_records = nullptr;

TEST(AutohintApply, TraceRecordsChangeNothing) {
    std::ifstream in("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", std::ios::binary);
    if (!in) GTEST_SKIP() << "DejaVuSans is not installed";
    const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    auto font = lettrine::font::Font::memory_face(bytes, 0, 12.0f);
    ASSERT_TRUE(font);
    const auto& data = font->data();
    const std::int32_t scale = lettrine::fixed::div_fix(12 * 64, data.head.units_per_em);
    const auto gid = static_cast<std::uint16_t>(data.cmap.char_index(U'H').value_or(0));
    auto outline = data.load_glyph_outline_no_hinting(gid);
    ASSERT_TRUE(outline);
    auto run = [&] {
        lettrine::autohint::globals::FaceGlobals g(data.handle(), false);
        const auto m = metrics::get_metrics_for_style(g, 32, scale, scale);
        std::vector<lettrine::autohint::loader::ScaledPoint> pts;
        for (const auto& p : (*outline)->points) {
            pts.push_back({lettrine::fixed::mul_fix(p.x, scale), lettrine::fixed::mul_fix(p.y, scale),
                           static_cast<std::uint8_t>(p.on_curve)});
        }
        latin::apply_hints_with_advance(pts, **outline, scale, m->axis[1].scale, gid, m.get(),
                                        latin::options_for_render_mode(0, false), &data, 0, std::nullopt);
        std::vector<std::pair<int, int>> out;
        for (const auto& p : pts) out.emplace_back(p.x, p.y);
        return out;
    };
    std::vector<std::string> records;
    g_records = &records;
    // A sink that keeps only warnings: nothing from the hinter is composed.
    lettrine::log::set_sink({[](lettrine::log::Level l, std::string_view) { return l <= lettrine::log::Level::Warn; },
                             [](lettrine::log::Level, std::string_view, std::string_view m) {
                                 g_records->emplace_back(m);
                             }});
    const auto quiet = run();
    EXPECT_TRUE(records.empty());
    lettrine::log::set_sink({[](lettrine::log::Level, std::string_view t) { return t == "autohint::pipeline"; },
                             [](lettrine::log::Level, std::string_view, std::string_view m) {
                                 g_records->emplace_back(m);
                             }});
    const auto traced = run();
    lettrine::log::set_sink({nullptr, nullptr});
    g_records = nullptr;
    EXPECT_EQ(quiet, traced);
    auto has = [&](std::string_view prefix) {
        return std::any_of(records.begin(), records.end(), [&](const std::string& r) { return r.starts_with(prefix); });
    };
    for (const char* prefix : {"[XHT] ai=", "[BLUE_FINAL] entry=0", "[BLU] E0", "[P1] E", "[P2_REL] E"}) {
        EXPECT_TRUE(has(prefix)) << prefix;
    }
    // The [BLU2] record is written for edge 2 only.
    for (const auto& r : records) {
        if (r.starts_with("[BLU2]")) {
            EXPECT_TRUE(r.starts_with("[BLU2] E2 b")) << r;
        }
    }
}

}  // namespace
