// Hinting glyphs of installed fonts the way a glyph loader does it: the
// face's tables turned into context limits and a prepared context per size,
// each glyph's outline scaled and handed to hint_glyph.
#pragma once

#include "lettrine/tables.hpp"
#include "lettrine/tt/hinter.hpp"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace lettrine_test::hinting {

struct Face {
    std::shared_ptr<lettrine::tables::FontData> data;
    std::vector<std::uint8_t> fpgm;
    std::vector<std::uint8_t> prep;
    std::vector<std::int32_t> cvt;  // font units times 64
};

// Null when the file is missing (the font package is not installed).
std::optional<Face> open_face(const std::string& path);

lettrine::tt::hinter::ContextLimits limits_for(const Face& face, std::int32_t ppem, std::uint8_t render_mode,
                                               bool pedantic);

lettrine::error::FontResult<lettrine::tt::hinter::ExecContext> prepare(const Face& face, std::int32_t ppem,
                                                                       std::uint8_t render_mode, bool pedantic);

struct HintedOutline {
    std::vector<lettrine::tt::glyf::GlyphPoint> points;  // hinted, 26.6
    std::vector<std::uint16_t> contour_ends;
    lettrine::tt::hinter::HintedGlyph hinted;
};

// Loads glyph `gid` scaled to `ppem` and hints it on a copy of `context`.
// A composite is hinted as one outline (its components already placed) with
// its own instructions.
lettrine::error::FontResult<HintedOutline> hint(const Face& face, std::uint16_t gid, std::int32_t ppem,
                                                const lettrine::tt::hinter::ExecContext& context, bool pedantic);

// The hinted points as text: "x y tag" per point, contours separated.
std::string dump(const HintedOutline& h);

}  // namespace lettrine_test::hinting
