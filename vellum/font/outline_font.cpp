/*
 * Opens outline fonts from shared font bytes and derives sibling fonts from them.
 * load_truetype_with_index checks the size, the index and the byte range of a few tables before
 * the engine opens the face. It then selects a known charmap, sets the character size and copies
 * names and metrics into the font through copy_face_metadata. font_variant_with_options reruns
 * that loader with one font's inputs, some of them replaced. Engine failure codes become core
 * errors through lt_error_to_vlm, and size_text prints sizes for the size error.
 */
#include "vellum/font/outline_font.hpp"

#include "lettrine/ffi/error_codes.hpp"
#include "lettrine/font/font_face.hpp"
#include "lettrine/tt.hpp"
#include "vellum/numeric.hpp"

#include <array>
#include <charconv>
#include <cmath>
#include <string_view>

namespace vellum::font::outline_font {

namespace lt = lettrine::ffi::handles;

// When the engine has no message for a code, a fixed text is used instead, so every code, known or
// not, still yields an error.
error::VlmError lt_error_to_vlm(std::int32_t code) {
    const auto message = lettrine::ffi::error_message(code);
    return error::VlmError::os_error(message ? std::string(*message) : std::string("unknown lettrine error"));
}

// NaN and the infinities are spelled out before to_chars. Whole values use fixed format, so a
// large one prints every digit rather than an exponent (3.0 prints "3"). Other values take the
// shortest text that reads back as the same float (12.5 prints "12.5").
std::string size_text(float size) {
    if (std::isnan(size)) return "NaN";
    if (std::isinf(size)) return size < 0 ? "-inf" : "inf";
    std::array<char, 64> buf{};
    const bool whole = std::trunc(size) == size;
    auto res = whole ? std::to_chars(buf.data(), buf.data() + buf.size(), size, std::chars_format::fixed)
                     : std::to_chars(buf.data(), buf.data() + buf.size(), size);
    return std::string(buf.data(), res.ptr);
}

namespace {

// The encoding tags a font's charmap can carry; other 4-byte tags are
// ignored rather than refused.
constexpr std::array<std::string_view, 13> kKnownEncodings{"unic", "symb", "ADOB", "ADBE", "ADBC", "armn", "sjis",
                                                           "gb  ", "big5", "wans", "joha", "lat1", "lat2"};

// A table the engine reads that runs past the end of the file makes the
// font unreadable; the engine would only notice some of them lazily.
bool tables_inside(std::span<const std::uint8_t> data, std::int64_t index) {
    // Only the low 16 bits, the face part, pick the directory. When the face or its directory
    // can't be resolved, the check passes and the engine's own open decides.
    auto location = lettrine::tt::resolve_face_index(data, static_cast<std::uint64_t>(index) & 0xFFFF);
    if (!location) return true;
    auto directory = lettrine::tt::parse_table_directory_at(data, location->offset);
    if (!directory) return true;
    for (std::uint32_t tag : {lettrine::tt::make_tag("head"), lettrine::tt::make_tag("cmap"),
                              lettrine::tt::make_tag("hhea"), lettrine::tt::make_tag("hmtx"),
                              lettrine::tt::make_tag("vhea")}) {
        const auto* record = lettrine::tt::find_table(*directory, tag);
        // An absent table is not counted as a range fault here.
        if (record == nullptr) continue;
        // The sum is taken in 64 bits, so a large offset plus length can't wrap around and pass
        // the check.
        if (std::uint64_t(record->offset) + std::uint64_t(record->length) > data.size()) return false;
    }
    return true;
}

std::optional<std::string> optional_text(const std::optional<std::string>& s) { return s; }

}  // namespace

void copy_face_metadata(OutlineFont& font) {
    // The face changed (or is new): glyphs loaded before may differ now.
    if (font.cache) font.cache->clear();
    // A negative face_index leaves the font's index as it was.
    if (font.face.face_index >= 0) font.index = font.face.face_index;
    font.family = optional_text(font.face.family_name);
    font.style = optional_text(font.face.style_name);
    const lt::LT_Size_Metrics& m = font.face.size_metrics;
    font.size_metrics = OutlineSizeMetrics{m.x_ppem,    m.y_ppem,     m.x_scale, m.y_scale,
                                           m.ascender, m.descender, m.height,  m.max_advance};
}

VlmResult<OutlineFont> load_truetype_with_index(std::vector<std::uint8_t> source, std::int64_t index,
                                                std::optional<std::string> encoding,
                                                std::optional<std::string> layout_engine, float size) {
    return load_truetype_with_index(std::make_shared<const std::vector<std::uint8_t>>(std::move(source)), index,
                                    std::move(encoding), std::move(layout_engine), size);
}

VlmResult<OutlineFont> load_truetype_with_index(std::shared_ptr<const std::vector<std::uint8_t>> source,
                                                std::int64_t index, std::optional<std::string> encoding,
                                                std::optional<std::string> layout_engine, float size) {
    // The test is a negated comparison, so NaN, for which every comparison is false, is refused
    // with the same value error as 0 or -3.
    if (!(size > 0.0f)) {
        return std::unexpected(error::VlmError::value_error("font size must be greater than 0, not " + size_text(size)));
    }
    if (index < 0) return std::unexpected(lt_error_to_vlm(6));
    const std::span<const std::uint8_t> data(*source);
    // This runs before the engine opens anything, so a truncated table is refused up front.
    if (!tables_inside(data, index)) return std::unexpected(lt_error_to_vlm(2));

    OutlineFont font;
    auto face = lt::LT_Open_Memory_Face(font.library, data, index);
    if (!face) return std::unexpected(lt_error_to_vlm(face.error()));
    font.face = std::move(*face);
    // Moving the shared pointer does not move the vector, so the span the face was opened over
    // stays valid.
    font.source = std::move(source);

    // Only a 4-byte tag listed in kKnownEncodings selects a charmap. Any other encoding, or none,
    // keeps the engine's default charmap, and the font still stores it.
    if (encoding && encoding->size() == 4) {
        for (std::string_view known : kKnownEncodings) {
            if (*encoding != known) continue;
            // The tag is packed big-endian, with the first character in the high byte.
            const auto tag = std::uint32_t(std::uint8_t(known[0])) << 24 | std::uint32_t(std::uint8_t(known[1])) << 16 |
                             std::uint32_t(std::uint8_t(known[2])) << 8 | std::uint32_t(std::uint8_t(known[3]));
            if (const std::int32_t code = lt::LT_Select_Charmap(font.face, tag); code != 0) {
                return std::unexpected(lt_error_to_vlm(code));
            }
            break;
        }
    }

    // 26.6, truncated toward zero (12.9 px asks for 825).
    const auto char_size = numeric::saturating_cast<std::int64_t>(std::trunc(double(size) * 64.0));
    // The size is set after the charmap choice and before copy_face_metadata, so the copied
    // metrics are those of this size. saturating_cast above pins a huge size such as 1e30 to the
    // 64-bit limit.
    if (const std::int32_t code = lt::LT_Set_Char_Size(font.face, char_size); code != 0) {
        return std::unexpected(lt_error_to_vlm(code));
    }

    font.encoding = std::move(encoding);
    font.layout_engine = std::move(layout_engine);
    copy_face_metadata(font);
    // The requested index replaces whatever copy_face_metadata took from the face record, so the
    // font keeps it exactly as passed, named-instance bits included.
    font.index = index;
    font.size = size;
    return font;
}

VlmResult<OutlineFont> font_variant_with_options(const OutlineFont& font, FontVariantOptions options) {
    // Given bytes are moved into a new shared vector. Otherwise the new font shares the old font's
    // bytes without copying them.
    auto source = options.font_bytes
                      ? std::make_shared<const std::vector<std::uint8_t>>(std::move(*options.font_bytes))
                      : font.source;
    // Each option left unset falls back to the old font's value. The result is a freshly loaded
    // font, so its glyph cache starts empty and selected_named_instance is not carried over.
    return load_truetype_with_index(std::move(source), options.index.value_or(font.index),
                                    options.encoding ? std::move(options.encoding) : font.encoding,
                                    options.layout_engine ? std::move(options.layout_engine) : font.layout_engine,
                                    options.size.value_or(font.size));
}

std::string font_format(const OutlineFont& font) {
    // A face with no state, or with a null or empty format name, reads as "Unknown".
    if (!font.face.face_state) return "Unknown";
    const char* name = font.face.face_state->font().font_format();
    return name != nullptr && *name != '\0' ? std::string(name) : std::string("Unknown");
}

}  // namespace vellum::font::outline_font
