// The face of a PCF or BDF bitmap font: one fixed size whose pixel height is
// also the units per em, a character map of single-code groups, and
// table-shaped values made up from the strike so that the size code and the
// face record treat the face like any other. The glyph images stay in the
// kept file bytes.
#include "lettrine/font/bitmap_face.hpp"

#include "lettrine/font.hpp"
#include "lettrine/font/font_face.hpp"

#include <algorithm>

namespace lettrine::font {

using error::FontResult;

namespace {

std::string ascii_lower(std::string_view s) {
    std::string out(s);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
}

// Saturates to the int16 range, so a bounding-box sum such as 32767 + 10 becomes 32767 instead of
// wrapping.
std::int16_t clamp16(std::int32_t v) { return static_cast<std::int16_t>(std::clamp(v, -32768, 32767)); }

}  // namespace

// Only the registry is lower-cased: "ISO10646" counts with any encoding, while "ISO8859" counts
// only with an encoding of exactly "1".
bool is_unicode_charset(std::string_view registry, std::string_view encoding) {
    const std::string r = ascii_lower(registry);
    return r == "iso10646" || (r == "iso646.1991" && encoding == "IRV") || (r == "iso8859" && encoding == "1");
}

// The view points into `properties`, so it is valid only while that vector and its entry stay
// unchanged.
std::optional<std::string_view> first_string_property(const std::vector<BdfPropertyEntry>& properties,
                                                      std::string_view name, bool nul_free) {
    for (const auto& p : properties) {
        if (p.name != name) continue;
        const auto* text = std::get_if<std::string>(&p.value);
        if (text == nullptr) continue;
        if (nul_free && (text->empty() || text->find('\0') != std::string::npos)) continue;
        return std::string_view(*text);
    }
    return std::nullopt;
}

FontResult<Font> Font::bitmap_face(std::span<const std::uint8_t> data, std::uint64_t face_index, PcfBdfFaceInfo info,
                                   FaceKind kind, float char_size) {
    if (face_index != 0) {
        return error::invalid_truetype_font("face index " + std::to_string(face_index) + " out of range for 1 face(s)");
    }
    // Non-positive pixel sizes are raised to 1, keeping units per em and the pixel size above
    // zero; e.g. width 8 with bearing -1 gives x_max 7, and height 16 with descender -4 gives
    // y_max 12.
    const std::int32_t w = std::max<std::int32_t>(info.pixel_width, 1);
    const std::int32_t h = std::max<std::int32_t>(info.pixel_height, 1);
    const std::int16_t x_max = clamp16(w + info.left_bearing);
    const std::int16_t y_max = clamp16(h + info.descender);

    // A stable sort keeps the first of repeated codes in file order.
    auto& pairs = info.encoding_pairs;
    // Glyph 0 means no glyph, so those pairs are dropped before duplicate codes are removed.
    std::erase_if(pairs, [](const auto& p) { return p.second == 0; });
    std::stable_sort(pairs.begin(), pairs.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    pairs.erase(std::unique(pairs.begin(), pairs.end(), [](const auto& a, const auto& b) { return a.first == b.first; }),
                pairs.end());

    tables::FontData fd;
    fd.file = std::make_shared<const std::vector<std::uint8_t>>(data.begin(), data.end());
    fd.data = *fd.file;
    // Unicode codes get a cmap with platform 3, encoding 1; other codes get platform 0, encoding
    // 0.
    fd.cmap = info.unicode ? single_code_cmap(pairs, 3, 1) : single_code_cmap(pairs, 0, 0);
    fd.hmtx.metrics.push_back({static_cast<std::uint16_t>(w), info.left_bearing});
    tt::name::NameTable name;
    name.family_name = info.family;
    name.subfamily_name = "Regular";
    fd.name = std::move(name);
    // Units per em equal the pixel height, so at the strike's own size one font unit is one pixel.
    fd.head.units_per_em = static_cast<std::uint16_t>(h);
    fd.head.x_min = info.left_bearing;
    fd.head.y_min = info.descender;
    fd.head.x_max = x_max;
    fd.head.y_max = y_max;
    // With strike_flag zero, the alternative height, raised to at least 1, is the lowest
    // recommended ppem; otherwise it is 0.
    fd.head.lowest_rec_ppem =
        info.strike_flag == 0 ? static_cast<std::uint16_t>(std::max<std::int32_t>(info.height_alt, 1)) : 0;
    fd.hhea.ascender = y_max;
    fd.hhea.descender = info.descender;
    fd.hhea.line_gap = 0;
    fd.hhea.advance_width_max = static_cast<std::uint16_t>(w);
    fd.hhea.number_of_h_metrics = 1;
    // One more than the file's glyph count to make room for the empty glyph 0; a count of 0xfffe
    // or more gives 0xffff.
    fd.maxp.num_glyphs = info.glyph_count >= 0xfffe ? 0xffff : static_cast<std::uint16_t>(info.glyph_count + 1);
    fd.size = char_size;
    auto shared = tables::FontData::make_shared(std::move(fd));

    Font font;
    font.kind = kind;
    font.font_data = shared;
    font.set_active_size(
        SizeMetrics::from_pixel_size(static_cast<std::uint32_t>(w), static_cast<std::uint32_t>(h), *shared));
    font.family_name = shared->name->family_name;
    font.style_name = shared->name->subfamily_name;
    font.properties = std::move(info.properties);
    font.charmap_index = 0;
    font.char_size = char_size;
    return font;
}

}  // namespace lettrine::font
