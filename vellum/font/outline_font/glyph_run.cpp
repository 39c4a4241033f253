/*
 * Turns UTF-8 text into a run of positioned glyphs and measures it. glyph_run decodes the text,
 * maps each code point to a glyph index and loads it through the cache. It places each glyph on a
 * 26.6 pen with pairwise kerning. run_extent rounds the run to whole-pixel extents, and
 * bbox_from_run turns them into a box measured down from the ascender line. anchored_bbox shifts
 * such a box for a two-letter anchor checked by check_anchor, and check_character_count is a
 * separate length guard on the raw text.
 */
#include "vellum/font/outline_font/glyph_run.hpp"

#include "vellum/font/outline_font/glyph_load.hpp"

#include <algorithm>
#include <cstdlib>

namespace vellum::font::outline_font {

namespace lt = lettrine::ffi::handles;
using error::VlmError;

std::vector<std::uint32_t> decode_utf8(std::string_view text) {
    std::vector<std::uint32_t> out;
    // Each code point takes at least one byte, so the byte count bounds the output.
    out.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        const auto b0 = static_cast<std::uint8_t>(text[i]);
        std::size_t len = 0;
        std::uint32_t cp = 0;
        if (b0 < 0x80) {
            len = 1, cp = b0;
        } else if ((b0 & 0xE0) == 0xC0) {
            len = 2, cp = b0 & 0x1F;
        } else if ((b0 & 0xF0) == 0xE0) {
            len = 3, cp = b0 & 0x0F;
        } else if ((b0 & 0xF8) == 0xF0) {
            len = 4, cp = b0 & 0x07;
        }
        // A bad lead byte, a sequence cut off by the end, or a non-continuation byte yields one
        // U+FFFD, and decoding resumes at the next byte. "\xC3A" decodes to U+FFFD then 'A', while
        // "\xC3\xA9" gives U+00E9.
        bool ok = len != 0 && i + len <= text.size();
        for (std::size_t k = 1; ok && k < len; ++k) {
            const auto b = static_cast<std::uint8_t>(text[i + k]);
            if ((b & 0xC0) != 0x80) ok = false;
            cp = (cp << 6) | (b & 0x3F);
        }
        if (!ok) {
            out.push_back(0xFFFD);
            ++i;
            continue;
        }
        out.push_back(cp);
        i += len;
    }
    return out;
}

VlmResult<void> check_character_count(std::string_view text) {
    if (text.size() < 32) return {};
    std::uint64_t count = 0;
    // Counts the bytes that aren't continuation bytes (10xxxxxx), one per lead byte, so "é" counts
    // once.
    for (char c : text) count += (static_cast<std::uint8_t>(c) & 0xC0) != 0x80;
    if (count > kMaxTextCharacters) return std::unexpected(VlmError::value_error("too many characters in string"));
    return {};
}

VlmResult<GlyphRun> glyph_run(const OutlineFont& font, std::string_view text, std::uint32_t load_flags) {
    GlyphRun run;
    // Empty text gives a run with no glyphs and both pens at 0.
    if (text.empty()) return run;
    const std::vector<std::uint32_t> codes = decode_utf8(text);
    run.glyphs.reserve(codes.size());
    std::int32_t pen = 0;
    std::int32_t max_pen = 0;
    std::uint32_t previous = 0;
    bool first = true;
    for (std::uint32_t code : codes) {
        const std::uint32_t glyph = lt::LT_Glyph_Index_For_Char(font.face, code);
        auto slot = load_glyph(font, glyph, load_flags);
        if (!slot) return std::unexpected(lt_error_to_vlm(slot.error()));
        const CachedGlyph& g = **slot;
        // 0x200000 in 26.6 is 32,768 pixels: no real glyph is that wide, and
        // pen sums stay far from the 32-bit limits.
        if (g.advance_x >= 0x200000 || g.advance_x <= -0x200000) {
            return std::unexpected(VlmError::os_error("invalid argument"));
        }
        // Kerning applies only between consecutive glyphs whose indices are both non-zero, so
        // glyph 0 on either side gets none.
        if (!first && previous != 0 && glyph != 0) {
            const std::int64_t v = lt::LT_Pair_Kerning(font.face, previous, glyph);
            // Rounded to whole pixels but added to the 26.6 pen as it is: a
            // kerning of one pixel moves the next glyph by 1/64 pixel. Stored
            // layouts rely on this placement, so it is kept.
            const auto v32 = static_cast<std::int32_t>(static_cast<std::uint32_t>(static_cast<std::uint64_t>(v)));
            // Adding 32 and then an arithmetic >>6 rounds to the nearest pixel. A kerning of 100
            // (about 1.56 px) gives 132>>6 = 2, which moves the pen by 2 units.
            const std::int32_t k = numeric::wrapping_add<std::int32_t>(v32, 32) >> 6;
            pen = numeric::saturating_add<std::int32_t>(pen, k);
        }
        PositionedGlyph pg;
        // A rendered glyph's box comes from its bitmap, scaled back to 26.6. Left 1, top 10, 8
        // wide and 12 rows give x 64..576 and y -128..640. An unrendered glyph uses its outline
        // control box.
        if (g.has_bitmap) {
            pg.x_min = std::int64_t(g.bitmap_left) * 64;
            pg.y_min = (std::int64_t(g.bitmap_top) - std::int64_t(g.rows)) * 64;
            pg.x_max = (std::int64_t(g.bitmap_left) + std::int64_t(g.width)) * 64;
            pg.y_max = std::int64_t(g.bitmap_top) * 64;
        } else {
            pg.x_min = g.cbox.xMin;
            pg.y_min = g.cbox.yMin;
            pg.x_max = g.cbox.xMax;
            pg.y_max = g.cbox.yMax;
        }
        pg.glyph = glyph;
        pg.x = pen;
        // The pen steps by metrics.horiAdvance clamped to int32; advance.x is used only in the
        // range check above.
        pg.advance = numeric::clamp_cast<std::int32_t>(g.hori_advance);
        run.glyphs.push_back(pg);
        pen = numeric::saturating_add<std::int32_t>(pen, pg.advance);
        // The largest pen reached is kept, since kerning or a negative advance can move the pen
        // back below an earlier maximum.
        max_pen = std::max(max_pen, pen);
        previous = glyph;
        first = false;
    }
    run.pen_x = pen;
    run.max_pen_x = max_pen;
    return run;
}

RunExtent run_extent(const GlyphRun& run) {
    RunExtent e;
    for (const PositionedGlyph& g : run.glyphs) {
        // Adding 32 before floor64 rounds the pen to the nearest pixel, and the glyph's ink is
        // offset from that rounded pen.
        const std::int64_t p = floor64(std::int64_t(g.x) + 32);
        const std::int64_t end = floor64(std::int64_t(numeric::saturating_add<std::int32_t>(g.x, g.advance)) + 32);
        e.x0 = std::min(e.x0, p + floor64(g.x_min));
        // The right edge covers the pen, the end of the advance and the ink, so trailing space
        // counts in the width.
        e.x1 = std::max({e.x1, p, end, p + ceil64(g.x_max)});
        e.y_lo = std::min(e.y_lo, floor64(g.y_min));
        e.y_hi = std::max(e.y_hi, ceil64(g.y_max));
    }
    // The furthest pen of the whole run also widens the right edge.
    if (!run.glyphs.empty()) e.x1 = std::max(e.x1, floor64(std::int64_t(run.max_pen_x) + 32));
    return e;
}

PixelBox bbox_from_run(const OutlineFont& font, const GlyphRun& run) {
    // An empty run gives a default-constructed box.
    if (run.glyphs.empty()) return {};
    const RunExtent e = run_extent(run);
    const std::int64_t a = floor64(font.size_metrics.ascender + 32);
    // Glyph y grows upward while box y grows downward. So the top is the ascender less the highest
    // ink, and the bottom is the ascender less the lowest.
    return PixelBox{numeric::clamp_cast<std::int32_t>(e.x0), numeric::clamp_cast<std::int32_t>(a - e.y_hi),
                    numeric::clamp_cast<std::int32_t>(e.x1), numeric::clamp_cast<std::int32_t>(a - e.y_lo)};
}

VlmResult<PixelBox> bbox_from_run_with_flags(const OutlineFont& font, std::string_view text,
                                             std::uint32_t load_flags) {
    auto run = glyph_run(font, text, load_flags);
    if (!run) return std::unexpected(std::move(run.error()));
    return bbox_from_run(font, *run);
}

VlmResult<void> check_anchor(const std::optional<std::string>& anchor, bool draw_call) {
    if (!anchor) return {};
    const std::string& text = *anchor;
    // Draw calls report a wrong length with their own message. Otherwise, and for any bad letter,
    // the message names the anchor, as in "bad anchor specified: lx".
    if (text.size() != 2) {
        return std::unexpected(VlmError::value_error(draw_call ? std::string("anchor must be a 2 character string")
                                                               : "bad anchor specified: " + text));
    }
    const std::string_view across = "lmr", along = "atmsbd";
    if (across.find(text[0]) == std::string_view::npos || along.find(text[1]) == std::string_view::npos) {
        return std::unexpected(VlmError::value_error("bad anchor specified: " + text));
    }
    return {};
}

VlmResult<FloatBox> anchored_bbox(std::int64_t ascender, std::int64_t descender, PixelBox box,
                                  const std::optional<std::string>& anchor, bool draw_call) {
    auto as_float = [](std::int64_t x0, std::int64_t y0, std::int64_t x1, std::int64_t y1) {
        return FloatBox{float(x0), float(y0), float(x1), float(y1)};
    };
    if (!anchor) return as_float(box.x0, box.y0, box.x1, box.y1);
    if (auto ok = check_anchor(anchor, draw_call); !ok) return std::unexpected(std::move(ok.error()));
    const std::string& text = *anchor;
    const std::int64_t x0 = box.x0, y0 = box.y0, x1 = box.x1, y1 = box.y1;
    std::int64_t h = 0;
    switch (text[0]) {
    // Integer division truncates toward zero, so x0 0 and x1 10 give 11 / -2 = -5.
    case 'm': h = (x1 - x0 + 1) / -2; break;
    case 'r': h = x0 - x1; break;
    default: h = 0; break;  // 'l'
    }
    const std::int64_t a = floor64(ascender + 32);
    const std::int64_t d = floor64(descender + 32);
    std::int64_t v = 0;
    switch (text[1]) {
    case 't': v = -y0; break;
    // The box is already measured from the ascender, so 'a' needs no shift. 'm' centres between
    // ascender and descender: with a at 12 and d at -3, v = 15 / -2 = -7, and 'd' gives -15.
    case 'm': v = (a - d) / -2; break;
    case 's': v = -a; break;
    case 'b': v = -y1; break;
    case 'd': v = d - a; break;
    default: v = 0; break;  // 'a'
    }
    return as_float(x0 + h, y0 + v, x1 + h, y1 + v);
}

}  // namespace vellum::font::outline_font
