// A small glyf face for glyph-loading tests: glyphs given as byte strings
// (tt/glyf_fixtures.hpp builds them), long loca offsets, one hmtx entry per
// glyph, a version 1.0 maxp with room for small hinting programs, 'A' ->
// glyph 1 in the cmap, and any further table set on `tables`.
#pragma once

#include "face_fixture.hpp"
#include "../tt/cff_fixtures.hpp"
#include "../tt/glyf_fixtures.hpp"

#include "lettrine/api/face.hpp"

#include <stdexcept>
#include <utility>
#include <vector>

namespace lettrine_test {

struct GlyphFace {
    std::vector<Bytes> glyphs;
    std::vector<std::pair<std::uint16_t, std::int16_t>> metrics;  // advance, lsb per glyph
    std::uint32_t upem = 1024;
    std::uint32_t head_flags = 0;
    FaceFixture tables;  // extra tables (hdmx, vmtx, fpgm, cvt, SVG ...) or replacements

    Bytes build() const {
        FaceFixture f = minimal_face(upem);
        Bytes head = head_table(upem, head_flags);
        head.put16(50, 1);  // long loca offsets
        f.set("head", head);
        GlyfFont g(glyphs);
        if (g.glyf.size() == 0) g.glyf.zeros(4);
        f.set("glyf", g.glyf).set("loca", g.loca);
        Bytes hmtx;
        for (std::size_t i = 0; i < glyphs.size(); ++i) {
            const auto m = i < metrics.size() ? metrics[i] : std::pair<std::uint16_t, std::int16_t>{600, 0};
            hmtx.u16(m.first).u16(static_cast<std::uint16_t>(m.second));
        }
        f.set("hmtx", hmtx);
        f.set("hhea", hhea_table(800, -200, 90, 600, static_cast<std::uint32_t>(glyphs.size())));
        Bytes maxp;
        maxp.u32(0x00010000).u16(static_cast<std::uint32_t>(glyphs.size()));
        maxp.u16(64).u16(4).u16(64).u16(4).u16(2).u16(4).u16(16).u16(64).u16(0).u16(64).u16(0).u16(2).u16(2);
        f.set("maxp", maxp);
        for (const auto& t : tables.tables) f.set(t.tag, t.body);
        return f.build();
    }

    // Opened and sized to `ppem` (a nominal request, as the text layer asks).
    lettrine::font::Font open(int ppem) const {
        auto font = lettrine::font::Font::memory_face(build(), 0, static_cast<float>(ppem));
        if (!font) throw std::runtime_error(font.error().display());
        if (font->request_size({ppem * 64, ppem * 64, 0, 0, 0}) != lettrine::font::kSizeApplied) {
            throw std::runtime_error("size refused");
        }
        return std::move(*font);
    }
};

// A square of side `size` font units at (x, y).
inline Bytes square_glyph(int x, int y, int size, const std::vector<std::uint8_t>& instructions = {}) {
    return simple_glyph({{x, y}, {x, y + size}, {x + size, y + size}, {x + size, y}}, {3}, instructions);
}

// An 'OTTO' face of 1000 units per em whose one glyph is `charstring`.
inline Bytes cff_face_with(const Bytes& charstring) {
    CffParts p;
    p.charstrings = {charstring};
    p.tail = Bytes().u8(139).u8(12).u8(19);  // Private DICT: initialRandomSeed 0
    p.top = [](Bytes& d, std::uint32_t tail_at) {
        dict_int(dict_int(d, 3), static_cast<std::int32_t>(tail_at)).u8(18);
    };
    FaceFixture f = minimal_face(1000);
    f.drop("glyf").drop("loca");
    f.set("CFF ", cff_table(p));
    f.set("hmtx", Bytes().u16(500).u16(0));
    f.set("maxp", Bytes().u32(0x00005000).u16(1));
    return f.build(0x4F54544F);
}

inline lettrine::error::FontResult<lettrine::api::GlyphSlot> load(const lettrine::font::Font& font,
                                                                   std::uint32_t glyph, std::uint32_t flags) {
    lettrine::api::GlyphTransform none;
    return lettrine::api::Face::load_glyph_from_font(font, glyph, lettrine::font::CoreLoadFlags{flags}, none);
}

}  // namespace lettrine_test
