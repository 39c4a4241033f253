/*
 * Implements the load command. The options pick the face and size. One glyph, or every glyph below
 * maxp's count, is then loaded with no transform, and print_slot turns each slot into text lines.
 * All the text is gathered in one string and written to stdout in one call after the loop.
 */
#include "glyph_load.hpp"

#include "load_options.hpp"
#include "tools/lettrine_dump/print.hpp"

#include <charconv>
#include <string>

namespace lettrine_dump {

using namespace lettrine;

namespace {

void print_slot(std::string& text, std::uint32_t gid, const api::GlyphSlot& s) {
    auto line = [&](const std::string& l) {
        text += l;
        text += '\n';
    };
    line("glyph " + std::to_string(gid) + " format " + std::to_string(static_cast<int>(s.format)) + " advance " +
         join({s.advance_x, s.advance_y}));
    const auto& m = s.metrics;
    line("metrics " + join({m.width, m.height, m.hori_bearing_x, m.hori_bearing_y, m.hori_advance, m.vert_bearing_x,
                            m.vert_bearing_y, m.vert_advance}));
    const auto& b = s.control_box;
    const auto& e = s.exact_box;
    line("box " + join({b.x_min, b.y_min, b.x_max, b.y_max}) + " exact " + join({e.x_min, e.y_min, e.x_max, e.y_max}));
    if (s.outline) {
        const auto& o = *s.outline;
        line("outline contours " + std::to_string(o.contour_count) + " flags " + std::to_string(o.flags));
        std::string ends = "ends";
        for (const auto c : o.contour_ends) {
            ends += ' ';
            ends += std::to_string(c);
        }
        line(ends);
        for (std::size_t i = 0; i < o.points.size(); ++i) {
            // A point's tag is the low two bits of the outline's tag entry when one exists for
            // that index, otherwise the tag the point carries itself.
            const int tag = i < o.tags.size() ? (o.tags[i] & 3) : o.points[i].tag;
            line("pt " + join({o.points[i].x, o.points[i].y, tag}));
        }
    }
    for (const auto& c : s.subglyphs) line("sub " + join({c.glyph_index, c.flags, c.argument1, c.argument2}));
    if (s.bitmap) {
        const auto& bm = *s.bitmap;
        line("bitmap " + join({bm.width, bm.rows, bm.pitch, bm.left, bm.top, static_cast<int>(bm.pixel_mode),
                               bm.num_grays}));
    }
}

}  // namespace

int load_command(std::span<const std::string_view> args) {
    auto options = parse_load_options(args, false);
    // Exactly one positional argument is required; this message is printed only when the options
    // themselves parsed.
    if (!options || options->positional.size() != 1) {
        if (options) std::fprintf(stderr, "lettrine_dump: load needs one glyph index or \"all\"\n");
        return 2;
    }
    auto face = open_sized_face(*options);
    if (!face) return fail(face.error());
    const std::uint32_t count = face->font().data().maxp.num_glyphs;
    std::uint32_t first = 0, last = count;
    const std::string_view which = options->positional[0];
    if (which != "all") {
        const auto [end, ec] = std::from_chars(which.data(), which.data() + which.size(), first);
        // The index must take up the whole argument and lie below the glyph count, otherwise
        // status 2.
        if (ec != std::errc() || end != which.data() + which.size() || first >= count) {
            std::fprintf(stderr, "lettrine_dump: no glyph %.*s\n", int(which.size()), which.data());
            return 2;
        }
        last = first + 1;
    }
    // The load and render flags are combined into one flag word used for every glyph.
    const font::CoreLoadFlags flags{options->flags | options->render};
    std::string text;
    int status = 0;
    for (std::uint32_t g = first; g < last; ++g) {
        api::GlyphTransform none;
        auto slot = face->load_glyph(g, flags, none);
        if (!slot) {
            text += "glyph " + std::to_string(g) + " error " + slot.error().display() + "\n";
            // A failure becomes a text line and the loop goes on; status becomes 1 only when a
            // single glyph was asked for, so "all" still exits 0.
            if (last - first == 1) status = 1;
            continue;
        }
        print_slot(text, g, *slot);
    }
    std::fwrite(text.data(), 1, text.size(), stdout);
    return status;
}

}  // namespace lettrine_dump
