// Segments and edges of real glyphs, kept as reviewed dumps. To regenerate
// after a deliberate change, run with VELLUM_UPDATE_AUTOHINT_DUMPS=1 and
// review the difference.
#include "lettrine/autohint/cjk.hpp"
#include "lettrine/autohint/latin.hpp"
#include "lettrine/autohint/loader.hpp"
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

// Prints kNone as "-" so that a missing link, serif or edge cannot be mistaken for index 0 in a
// dump.
std::string index_text(Index i) { return i == kNone ? "-" : std::to_string(i); }

// Any value outside the four named directions, kDirNone included, prints as "None".
std::string direction_text(Direction d) {
    switch (d) {
    case kDirUp: return "Up";
    case kDirDown: return "Down";
    case kDirLeft: return "Left";
    case kDirRight: return "Right";
    default: return "None";
    }
}

// Writes one header line, then for the horizontal axis and then the vertical one its major
// direction, every segment and every edge with their fields and links. Because the stored files
// are compared as whole strings, a change in any printed field, or in list order, fails the test.
std::string dump(const GlyphHints& h) {
    std::ostringstream out;
    out << "points " << h.points.size() << " contours " << h.contours.size() << " clockwise " << h.clockwise << "\n";
    for (const Dimension d : {Dimension::Horz, Dimension::Vert}) {
        const auto& ax = h.axis[static_cast<int>(d)];
        out << dimension_text(d) << " major " << direction_text(ax.major_dir) << "\n";
        for (std::size_t i = 0; i < ax.segments.size(); ++i) {
            const auto& s = ax.segments[i];
            out << "  seg " << i << " " << direction_text(s.dir) << " pos " << s.pos << " delta " << s.delta
                << " coords " << s.min_coord << ".." << s.max_coord << " height " << s.height << " points "
                << s.first << "-" << s.last << (s.flags & kSegmentRound ? " round" : "") << " link "
                << index_text(s.link) << " serif " << index_text(s.serif) << " edge " << index_text(s.edge)
                << "\n";
        }
        for (std::size_t i = 0; i < ax.edges.size(); ++i) {
            const auto& e = ax.edges[i];
            out << "  edge " << i << " " << direction_text(e.dir) << " fpos " << e.fpos << " opos " << e.opos
                << " link " << index_text(e.link) << " serif " << index_text(e.serif)
                << (e.flags & edge_flags::kRound ? " round" : "") << (e.flags & edge_flags::kSerif ? " serif-of" : "")
                << " segs";
            // Prints first, then follows edge_next until last has been printed; when first equals
            // last, only one index is written.
            for (Index s = e.first;; s = ax.segments[s].edge_next) {
                out << " " << s;
                if (s == e.last) break;
            }
            out << "\n";
        }
    }
    return out.str();
}

// Builds segments and edges for 'H' and 'o' at 16 ppem and compares their dumps with the stored
// text files.
TEST(AutohintGlyphEdges, DejaVuSansMatchesReviewedDumps) {
    std::ifstream in("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", std::ios::binary);
    if (!in) GTEST_SKIP() << "DejaVuSans is not installed";
    const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    auto font = lettrine::font::Font::memory_face(bytes, 0, 12.0f);
    ASSERT_TRUE(font);
    const auto& data = font->data();
    const std::int32_t upem = data.head.units_per_em;
    const std::int32_t ppem = 16;
    // The 16.16 factor from font units to 26.6 pixels: with 2048 units per em, 16 * 64 = 1024 over
    // 2048 gives 0.5, that is 0x8000.
    const std::int32_t scale = lettrine::fixed::div_fix(ppem * 64, upem);
    struct Case {
        char32_t ch;
        const char* file;
    };
    for (const Case k : {Case{U'H', "dejavusans_H_16.txt"}, Case{U'o', "dejavusans_o_16.txt"}}) {
        SCOPED_TRACE(k.file);
        const auto gid = data.cmap.char_index(k.ch);
        ASSERT_TRUE(gid);
        auto outline = data.load_glyph_outline_no_hinting(static_cast<std::uint16_t>(*gid));
        ASSERT_TRUE(outline);
        std::vector<lettrine::autohint::loader::ScaledPoint> scaled;
        // Scales each point to 26.6 and keeps only whether it lies on the curve, as 1 or 0.
        for (const auto& p : (*outline)->points) {
            scaled.push_back({lettrine::fixed::mul_fix(p.x, scale), lettrine::fixed::mul_fix(p.y, scale),
                              static_cast<std::uint8_t>(p.on_curve ? 1 : 0)});
        }
        GlyphHints h;
        h.x_scale = h.y_scale = scale;
        // The style's default metrics: no measured widths, an edge distance
        // threshold of upem * 50 / 10240 units.
        AfLatinMetrics m;
        m.units_per_em = upem;
        // Integer division: 2048 units per em gives 2048 * 50 / 10240 = 10 units.
        for (auto& a : m.axis) a.edge_distance_threshold = upem * 50 / 10240;
        h.metrics = m;
        // Loads points and contours into the hints before analysis. Per dimension, segments, then
        // links, then edges must run in that order, since each step works on what the previous one
        // left in the axis.
        lettrine::autohint::loader::reload(h, **outline, scaled, upem, 0);
        for (const Dimension d : {Dimension::Horz, Dimension::Vert}) {
            latin::compute_segments(h, d);
            latin::link_segments_inner(h, d, 0, {}, kMaxWidths);
            latin::compute_edges(h, d);
        }
        std::ostringstream head;
        head << "# DejaVu Sans U+" << std::hex << std::uppercase << static_cast<std::uint32_t>(k.ch) << std::dec
             << " glyph " << *gid << " at " << ppem << " ppem, units per em " << upem << ", scale " << scale << "\n";
        const std::string got = head.str() + dump(h);
        const std::string path = std::string(VELLUM_TEST_DATA) + "/autohint/" + k.file;
        // Only a non-null getenv result is tested, so the variable counts as set even when empty.
        // In that mode the file is overwritten and nothing is compared.
        if (std::getenv("VELLUM_UPDATE_AUTOHINT_DUMPS")) {
            std::ofstream(path) << got;
            continue;
        }
        // A missing file stops the whole test here, so later cases in the loop are not checked.
        std::ifstream want_in(path);
        ASSERT_TRUE(want_in) << path;
        std::stringstream want;
        want << want_in.rdbuf();
        EXPECT_EQ(got, want.str());
    }
}

// Every glyph of the face through both writing systems: the segment and
// edge lists stay consistent (each segment's edge holds it, latin edges in
// position order, links mutual, serifs and links valid indices).
TEST(AutohintGlyphEdges, EveryDejaVuSansGlyphKeepsListsConsistent) {
    std::ifstream in("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", std::ios::binary);
    if (!in) GTEST_SKIP() << "DejaVuSans is not installed";
    const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    auto font = lettrine::font::Font::memory_face(bytes, 0, 12.0f);
    ASSERT_TRUE(font);
    const auto& data = font->data();
    const std::int32_t upem = data.head.units_per_em;
    // Uses a different size from the dump test: 11 ppem, so 704 / upem in 16.16.
    const std::int32_t scale = lettrine::fixed::div_fix(11 * 64, upem);
    AfLatinMetrics m;
    m.units_per_em = upem;
    for (auto& a : m.axis) a.edge_distance_threshold = upem * 50 / 10240;
    std::size_t analysed = 0;
    // Glyph 0 is included. Glyphs whose outline fails to load or has no points are skipped and are
    // not counted in analysed.
    for (std::uint32_t gid = 0; gid < data.maxp.num_glyphs; ++gid) {
        auto outline = data.load_glyph_outline_no_hinting(static_cast<std::uint16_t>(gid));
        if (!outline || (*outline)->points.empty()) continue;
        std::vector<lettrine::autohint::loader::ScaledPoint> scaled;
        for (const auto& p : (*outline)->points) {
            scaled.push_back({lettrine::fixed::mul_fix(p.x, scale), lettrine::fixed::mul_fix(p.y, scale),
                              static_cast<std::uint8_t>(p.on_curve ? 1 : 0)});
        }
        // The same scaled outline goes through both writing systems. Each pass starts from fresh
        // hints, so nothing left by the latin pass reaches the CJK pass.
        for (const bool use_cjk : {false, true}) {
            GlyphHints h;
            h.x_scale = h.y_scale = scale;
            h.metrics = m;
            lettrine::autohint::loader::reload(h, **outline, scaled, upem, 0);
            for (const Dimension d : {Dimension::Horz, Dimension::Vert}) {
                latin::compute_segments(h, d);
                if (use_cjk) {
                    lettrine::autohint::cjk::cjk_link_segments(h, d);
                    lettrine::autohint::cjk::cjk_compute_edges(h, d);
                } else {
                    latin::link_segments_inner(h, d, 0, {}, kMaxWidths);
                    latin::compute_edges(h, d);
                }
                const auto& ax = h.axis[static_cast<int>(d)];
                const auto& segs = ax.segments;
                // The checks are gathered into one flag, so each glyph and axis gives a single
                // assertion that names the glyph, axis and system.
                bool ok = true;
                for (std::size_t i = 0; i < segs.size(); ++i) {
                    const auto& s = segs[i];
                    ok &= s.first < h.points.size() && s.last < h.points.size();
                    // A link must be mutual: if segment i links to j, then j links back to i.
                    ok &= s.link == kNone || (s.link < segs.size() && segs[s.link].link == i);
                    ok &= s.serif == kNone || s.serif < segs.size();
                    ok &= s.edge == kNone || s.edge < ax.edges.size();
                    if (use_cjk) ok &= s.edge != kNone;  // CJK places every segment
                }
                std::vector<std::size_t> seen(segs.size(), 0);
                for (std::size_t e = 0; e < ax.edges.size(); ++e) {
                    const auto& edge = ax.edges[e];
                    // Only latin edges are required to be in non-decreasing fpos order; CJK edge
                    // order is not checked.
                    if (!use_cjk && e > 0) ok &= ax.edges[e - 1].fpos <= edge.fpos;
                    ok &= edge.link == kNone || edge.link < ax.edges.size();
                    // An edge may have a serif only when it has no link.
                    ok &= edge.serif == kNone || (edge.serif < ax.edges.size() && edge.link == kNone);
                    Index k = edge.first;
                    // The guard allows at most segs.size() + 1 steps, so a chain that never
                    // reaches last ends instead of running on.
                    for (std::size_t guard = 0; guard <= segs.size(); ++guard) {
                        // Every segment in the chain must point back to this edge and share its
                        // direction, unless the segment has no direction.
                        ok &= k < segs.size() && segs[k].edge == e && (segs[k].dir == edge.dir || segs[k].dir == kDirNone);
                        if (!ok) break;
                        ++seen[k];
                        if (k == edge.last) break;
                        k = segs[k].edge_next;
                    }
                }
                // Each placed segment must appear in exactly one edge chain, once; a segment with
                // no edge must appear in none.
                for (std::size_t i = 0; i < segs.size(); ++i) ok &= seen[i] == (segs[i].edge == kNone ? 0u : 1u);
                ASSERT_TRUE(ok) << "glyph " << gid << " " << dimension_text(d) << (use_cjk ? " cjk" : " latin");
            }
        }
        ++analysed;
    }
    // The count shows that most of the face was actually analysed, not skipped as empty.
    EXPECT_GT(analysed, 5000u);
}

}  // namespace
