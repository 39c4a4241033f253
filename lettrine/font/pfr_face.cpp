// The face of a PFR file: the chosen logical font's physical font, with
// table-shaped values made up from it. Reader messages become font errors
// by their text.
#include "lettrine/font/font_face.hpp"
#include "lettrine/font/outline_font_data.hpp"
#include "lettrine/font/readers.hpp"

#include <algorithm>

namespace lettrine::font {

using error::FontError;
using error::FontResult;

namespace {

// Reader messages are sorted by their exact text. "PFR face index out of range" becomes
// InvalidArgument, and "invalid PFR header" becomes an InvalidTrueTypeFont stream error. Every
// other message becomes InvalidFontTable with its text unchanged.
FontError pfr_error(std::string message) {
    if (message == "PFR face index out of range") return FontError(FontError::Kind::InvalidArgument, std::move(message));
    if (message == "invalid PFR header") {
        return FontError(FontError::Kind::InvalidTrueTypeFont, "PFR stream operation: invalid PFR header");
    }
    return FontError(FontError::Kind::InvalidFontTable, std::move(message));
}

}  // namespace

FontResult<Font> pfr_face(std::span<const std::uint8_t> data, std::uint64_t face_index, float char_size) {
    auto parsed = pfr::parse_pfr(data, face_index);
    if (!parsed) return std::unexpected(pfr_error(std::move(parsed.error())));
    pfr::PfrFont& physical = *parsed;
    // The glyph count is the code count plus one and must fit 16 bits, so at most 65534 codes are
    // accepted.
    if (physical.char_codes.size() >= 65535) return error::invalid_truetype_font("too many PFR glyphs");
    Type1Metadata meta;
    meta.font_name = "PFR";
    meta.bbox_x_min = physical.bbox[0];
    meta.bbox_y_min = physical.bbox[1];
    meta.bbox_x_max = physical.bbox[2];
    meta.bbox_y_max = physical.bbox[3];
    // The widest advance is used as both the single default advance and the maximum advance.
    const std::int32_t widest = *std::max_element(physical.advances.begin(), physical.advances.end());
    // The outline resolution serves as units per em.
    auto shared = non_sfnt_outline_font_data(data, meta, static_cast<std::int32_t>(physical.char_codes.size()) + 1,
                                             physical.outline_resolution, widest, widest, char_size);
    Font font;
    font.kind = FaceKind::Pfr;
    font.font_data = shared;
    const std::int32_t size_26_6 = char_size_26_6(char_size);
    // Both axes get the 26.6 char size. If that gives no size, a 1×1 pixel size is used instead.
    font.set_active_size(SizeMetrics::try_from_char_size(size_26_6, size_26_6, *shared)
                             .value_or(SizeMetrics::from_pixel_size(1, 1, *shared)));
    font.charmap_index = 0;
    font.char_size = char_size;
    // The physical font is moved in last, after every value the face needs has been read from it.
    font.pfr = std::move(physical);
    return font;
}

}  // namespace lettrine::font
