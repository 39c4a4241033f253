// Builders for small glyf/loca fixtures: glyphs are byte strings, the font
// is their concatenation with a long-offset loca.
#pragma once

#include "../font_bytes.hpp"

#include "lettrine/tt/glyf.hpp"
#include "lettrine/tt/hmtx.hpp"

#include <cstdint>
#include <utility>
#include <vector>

namespace lettrine_test {

struct Pt {
    int x;
    int y;
    bool on = true;
};

// A simple glyph with i16 coordinate deltas and plain flags.
inline Bytes simple_glyph(const std::vector<Pt>& pts, const std::vector<std::uint16_t>& ends,
                          const std::vector<std::uint8_t>& instructions = {}, std::uint8_t first_flag_extra = 0) {
    Bytes b;
    int x_min = 0, y_min = 0, x_max = 0, y_max = 0;
    for (std::size_t i = 0; i < pts.size(); ++i) {
        if (i == 0 || pts[i].x < x_min) x_min = pts[i].x;
        if (i == 0 || pts[i].y < y_min) y_min = pts[i].y;
        if (i == 0 || pts[i].x > x_max) x_max = pts[i].x;
        if (i == 0 || pts[i].y > y_max) y_max = pts[i].y;
    }
    b.u16(static_cast<std::uint32_t>(ends.size())).u16(x_min).u16(y_min).u16(x_max).u16(y_max);
    for (auto e : ends) b.u16(e);
    b.u16(static_cast<std::uint32_t>(instructions.size()));
    for (auto i : instructions) b.u8(i);
    for (std::size_t i = 0; i < pts.size(); ++i) b.u8((pts[i].on ? 1 : 0) | (i == 0 ? first_flag_extra : 0));
    int prev = 0;
    for (const auto& p : pts) b.u16(static_cast<std::uint32_t>(p.x - prev)), prev = p.x;
    prev = 0;
    for (const auto& p : pts) b.u16(static_cast<std::uint32_t>(p.y - prev)), prev = p.y;
    return b;
}

// A composite glyph header with the given box; records appended by the caller.
inline Bytes composite_header(int x_min = 0, int y_min = 0, int x_max = 0, int y_max = 0) {
    return Bytes().u16(0xFFFF).u16(x_min).u16(y_min).u16(x_max).u16(y_max);
}

// One component record with word arguments (flag 0x0001 added).
inline Bytes& component(Bytes& b, std::uint16_t flags, std::uint16_t glyph, int a1, int a2) {
    return b.u16(flags | 0x0001).u16(glyph).u16(static_cast<std::uint32_t>(a1)).u16(static_cast<std::uint32_t>(a2));
}

struct GlyfFont {
    Bytes glyf;
    Bytes loca;  // long offsets
    lettrine::tt::hmtx::HmtxTable hmtx;

    explicit GlyfFont(const std::vector<Bytes>& glyphs) {
        std::uint32_t at = 0;
        for (const auto& g : glyphs) {
            loca.u32(at);
            glyf.append(g);
            at += static_cast<std::uint32_t>(g.size());
        }
        loca.u32(at);
        for (std::size_t i = 0; i < glyphs.size(); ++i) {
            hmtx.metrics.push_back({static_cast<std::uint16_t>(500 + i), static_cast<std::int16_t>(10 + i)});
        }
    }

    lettrine::error::FontResult<lettrine::tt::glyf::GlyphOutline> load(
        std::uint16_t gid, const lettrine::tt::glyf::GlyfLoadContext& ctx = {}) const {
        return lettrine::tt::glyf::load_glyph_inner(glyf, loca, 1, gid, hmtx, ctx);
    }
};

}  // namespace lettrine_test
