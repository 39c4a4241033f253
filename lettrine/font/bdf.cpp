// BDF text fonts. A validating pass enforces the file's structure and
// reports the first offending line; a collecting pass then gathers the
// face name, the properties, the character codes and the strike metrics.
// Bitmap rows are counted and skipped: glyph images stay in the kept bytes.
#include "lettrine/font/bdf.hpp"

#include "lettrine/font/readers.hpp"
#include "lettrine/utf8.hpp"
#include "lettrine/white_space.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <limits>
#include <string>
#include <unordered_map>

namespace lettrine::font {

using error::FontError;
using error::FontResult;
using Kind = FontError::Kind;

namespace {

// The length of the white-space character at `at`, or 0.
std::size_t space_at(std::string_view s, std::size_t at) {
    // Below 0x80 only space and tab through carriage return count; other characters are decoded
    // and checked with is_white_space, and bytes that do not decode are never space.
    const auto c = static_cast<unsigned char>(s[at]);
    if (c < 0x80) return (c == ' ' || (c >= 0x09 && c <= 0x0D)) ? 1 : 0;
    const auto d = utf8::decode_at(s, at);
    return d && white_space::is_white_space(d->code_point) ? static_cast<std::size_t>(d->length) : 0;
}

std::size_t char_length(std::string_view s, std::size_t at) {
    // A byte that does not decode counts as one character, so every walk over the line advances.
    const auto d = utf8::decode_at(s, at);
    return d ? static_cast<std::size_t>(d->length) : 1;
}

std::string_view trim(std::string_view s) {
    std::size_t start = 0;
    while (start < s.size()) {
        const std::size_t n = space_at(s, start);
        if (n == 0) break;
        start += n;
    }
    // Find the end of the last non-space character by walking forward.
    std::size_t end = start, at = start;
    // Walks forward because decode_at only reads forward; `end` stays just past the last non-space
    // character, so "ab  " gives "ab".
    while (at < s.size()) {
        const std::size_t n = space_at(s, at);
        if (n == 0) {
            at += char_length(s, at);
            end = at;
        } else {
            at += n;
        }
    }
    return s.substr(start, end - start);
}

// Splits off the first token of `s` (already trimmed at its start); `s`
// becomes the rest, trimmed at its start.
std::string_view next_token(std::string_view& s) {
    std::size_t at = 0;
    while (at < s.size() && space_at(s, at) == 0) at += char_length(s, at);
    const std::string_view token = s.substr(0, at);
    // Then skips the white space after the token, so the next call starts on a token.
    while (at < s.size()) {
        const std::size_t n = space_at(s, at);
        if (n == 0) break;
        at += n;
    }
    s.remove_prefix(at);
    return token;
}

std::string_view token_at(std::string_view line, int index) {
    std::string_view rest = line;
    std::string_view token;
    // Index 0 is the keyword; asking past the last token gives an empty view.
    for (int i = 0; i <= index; ++i) token = next_token(rest);
    return token;
}

// Calls `each` with every trimmed, non-empty line; stops when it returns false.
template <class Each>
void for_each_line(std::string_view text, Each each) {
    std::size_t start = 0;
    // `<=` with the npos check handles a last line without a newline; a trailing newline leaves an
    // empty line, which is skipped.
    while (start <= text.size()) {
        std::size_t end = text.find('\n', start);
        const bool last = end == std::string_view::npos;
        if (last) end = text.size();
        const std::string_view line = trim(text.substr(start, end - start));
        if (!line.empty() && !each(line)) return;
        if (last) return;
        start = end + 1;
    }
}

// The leading decimal digits of `s`, saturating: nullopt when there are none.
std::optional<std::uint64_t> leading_digits(std::string_view s, bool& overflow) {
    overflow = false;
    std::uint64_t v = 0;
    std::size_t i = 0;
    for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i) {
        const std::uint64_t digit = static_cast<std::uint64_t>(s[i] - '0');
        // Once overflow is set, v stops growing but the digits are still consumed, so an over-long
        // number reports overflow with a partial value.
        if (v > (std::numeric_limits<std::uint64_t>::max() - digit) / 10) overflow = true;
        else v = v * 10 + digit;
    }
    if (i == 0) return std::nullopt;
    return v;
}

// No digits give 1; 0 or 1 give 1, 2 gives 2, 3 or 4 give 4, and 5 or more, or overflow, give 8.
int bits_per_pixel(std::string_view token) {
    bool overflow = false;
    const auto v = leading_digits(token, overflow);
    if (!v) return 1;
    if (overflow || *v >= 5) return 8;
    if (*v <= 1) return 1;
    return *v == 2 ? 2 : 4;
}

// A whole token as a signed decimal of type T with an optional sign.
template <class T>
std::optional<T> signed_token(std::string_view token) {
    const bool plus = !token.empty() && token[0] == '+';
    if (plus) token.remove_prefix(1);
    // from_chars takes no '+', so one leading plus is removed here; "++5" and "+-5" are refused,
    // and "-5" is left to from_chars.
    if (token.empty() || token[0] == '+' || (plus && token[0] == '-')) return std::nullopt;
    T v{};
    const auto [end, ec] = std::from_chars(token.data(), token.data() + token.size(), v);
    // The whole token must be used and fit T: "12x" or an out-of-range value gives nullopt.
    if (ec != std::errc() || end != token.data() + token.size()) return std::nullopt;
    return v;
}

// Single pass that checks keyword order and reports the first breach; beyond BBX sizes and the
// SIZE bits per pixel, numbers are not checked here.
FontResult<void> validate(std::string_view text) {
    bool seen_font = false, seen_size = false, seen_bbox = false, seen_chars = false;
    bool in_glyph = false, has_encoding = false, has_bbx = false, zero_sized = false, ended = false;
    std::uint32_t width = 0, height = 0, rows = 0;
    int bpp = 1;
    std::optional<FontError> failure;
    auto stop = [&](FontError e) {
        failure = std::move(e);
        return false;
    };
    for_each_line(text, [&](std::string_view line) {
        // Lines after BITMAP are counted off as row data without being read; blank lines never
        // reach here, so they are not rows.
        if (rows > 0) {
            --rows;
            return true;
        }
        std::string_view rest = line;
        const std::string_view keyword = next_token(rest);
        if (keyword == "FONT") {
            seen_font = true;
        } else if (keyword == "SIZE") {
            seen_size = true;
            // Token 4 of SIZE (the keyword is token 0) sets the bits per pixel used by the BBX
            // limit for the glyphs that follow.
            bpp = bits_per_pixel(token_at(line, 4));
        } else if (keyword == "FONTBOUNDINGBOX") {
            seen_bbox = true;
        } else if (keyword == "CHARS") {
            // FONT, SIZE and FONTBOUNDINGBOX must all come before CHARS, checked in that order.
            if (!seen_font) return stop(FontError(Kind::BdfHeaderMissingFont));
            if (!seen_size) return stop(FontError(Kind::BdfHeaderMissingSize));
            if (!seen_bbox) return stop(FontError(Kind::BdfHeaderMissingFontBoundingBox));
            seen_chars = true;
        } else if (keyword == "STARTCHAR") {
            if (!seen_chars) return stop(FontError(Kind::InvalidFileFormat, "BDF STARTCHAR appeared before CHARS"));
            // A second STARTCHAR before ENDCHAR fails.
            if (in_glyph) return stop(FontError(Kind::BdfGlyphMissingStartchar));
            in_glyph = true;
            has_encoding = has_bbx = zero_sized = false;
        } else if (keyword == "ENCODING") {
            if (!in_glyph) return stop(FontError(Kind::BdfGlyphMissingStartchar));
            has_encoding = true;
        } else if (keyword == "BBX") {
            if (!in_glyph || !has_encoding) return stop(FontError(Kind::BdfGlyphMissingEncoding));
            const auto [w, h] = parse_bdf_bbx(line);
            has_bbx = true;
            if (w >= 1 && h >= 1) {
                const std::uint64_t bits = std::uint64_t{w} * static_cast<std::uint64_t>(bpp);
                // A row may hold at most 0x7fff8 bits, 65535 bytes, and the whole bitmap must stay
                // under 65536 bytes: 100 pixels wide at 8 bits is 100 bytes a row, so 655 rows
                // pass and 656 fail. Zero sizes skip the check.
                if (bits > 0x7fff8 || std::uint64_t{h} * ((bits + 7) / 8) >= 65536) {
                    return stop(FontError(Kind::BdfGlyphBitmapTooLarge));
                }
            }
            width = w;
            height = h;
        } else if (keyword == "BITMAP") {
            // Inside a glyph with ENCODING but no BBX reports the missing BBX; any other state
            // reports the missing encoding.
            if (in_glyph && has_encoding && !has_bbx) return stop(FontError(Kind::BdfGlyphMissingBbx));
            if (!in_glyph || !has_encoding) return stop(FontError(Kind::BdfGlyphMissingEncoding));
            zero_sized = width == 0 || height == 0;
            // The next `height` lines are taken as rows; a zero-sized bitmap takes none, and the
            // flag makes a later stray line fail.
            rows = zero_sized ? 0 : height;
        } else if (keyword == "ENDCHAR") {
            // ENDCHAR outside a glyph is accepted.
            in_glyph = has_encoding = has_bbx = zero_sized = false;
            width = height = 0;
        } else if (keyword == "ENDFONT") {
            if (in_glyph) return stop(FontError(Kind::BdfGlyphsCorrupted));
            if (!seen_chars) return stop(FontError(Kind::BdfHeaderCorrupted));
            ended = true;
            // Returning false ends the walk, so nothing after ENDFONT is checked.
            return false;
        } else if (keyword == "COMMENT" || keyword == "SWIDTH" || keyword == "DWIDTH") {
            // Nothing; a zero-sized bitmap may still be followed by these.
        } else {
            // Unknown keywords pass, except right after a zero-sized bitmap, where such a line
            // would be row data.
            if (zero_sized) {
                return stop(FontError(Kind::InvalidFileFormat, "BDF bitmap row follows a zero-sized bitmap"));
            }
        }
        return true;
    });
    if (failure) return std::unexpected(std::move(*failure));
    // Without ENDFONT the text still passes once CHARS was seen and no glyph is open.
    if (ended) return {};
    if (!seen_chars) return error::fail(Kind::BdfHeaderCorrupted);
    if (in_glyph) return error::fail(Kind::BdfGlyphsCorrupted);
    return {};
}

enum class PropertyType { String, Signed, Unsigned };

// Names map to types by exact, case-sensitive match; any other name is a string.
PropertyType property_type(std::string_view name) {
    static constexpr std::array<std::string_view, 7> kUnsigned{
        "WEIGHT", "DESTINATION", "DEFAULT_CHAR", "RESOLUTION_X", "RESOLUTION_Y", "RELATIVE_WEIGHT", "RELATIVE_SETWIDTH"};
    static constexpr std::array<std::string_view, 59> kSigned{
        "X_HEIGHT", "END_SPACE", "MAX_SPACE", "MIN_SPACE", "CAP_HEIGHT", "NORM_SPACE", "PIXEL_SIZE", "POINT_SIZE",
        "QUAD_WIDTH", "RAW_ASCENT", "RESOLUTION", "FONT_ASCENT", "RAW_DESCENT", "SUBSCRIPT_X", "SUBSCRIPT_Y",
        "FIGURE_WIDTH", "FONT_DESCENT", "ITALIC_ANGLE", "RAW_X_HEIGHT", "AVERAGE_WIDTH", "RAW_END_SPACE",
        "RAW_MAX_SPACE", "RAW_MIN_SPACE", "RAW_PIXELSIZE", "RAW_POINTSIZE", "SUPERSCRIPT_X", "SUPERSCRIPT_Y",
        "RAW_CAP_HEIGHT", "RAW_NORM_SPACE", "RAW_PIXEL_SIZE", "RAW_POINT_SIZE", "RAW_QUAD_WIDTH", "SMALL_CAP_SIZE",
        "SUBSCRIPT_SIZE", "RAW_SUBSCRIPT_X", "RAW_SUBSCRIPT_Y", "RAW_FIGURE_WIDTH", "STRIKEOUT_ASCENT",
        "SUPERSCRIPT_SIZE", "AVG_CAPITAL_WIDTH", "RAW_AVERAGE_WIDTH", "RAW_SUPERSCRIPT_X", "RAW_SUPERSCRIPT_Y",
        "STRIKEOUT_DESCENT", "RAW_SMALL_CAP_SIZE", "RAW_SUBSCRIPT_SIZE", "UNDERLINE_POSITION", "AVG_LOWERCASE_WIDTH",
        "UNDERLINE_THICKNESS", "RAW_STRIKEOUT_ASCENT", "RAW_SUPERSCRIPT_SIZE", "RAW_AVG_CAPITAL_WIDTH",
        "RAW_STRIKEOUT_DESCENT", "_MULE_BASELINE_OFFSET", "RAW_UNDERLINE_POSITION", "_MULE_RELATIVE_COMPOSE",
        "RAW_AVG_LOWERCASE_WIDTH", "RAW_UNDERLINE_THICKNESS"};
    if (std::find(kUnsigned.begin(), kUnsigned.end(), name) != kUnsigned.end()) return PropertyType::Unsigned;
    if (std::find(kSigned.begin(), kSigned.end(), name) != kSigned.end()) return PropertyType::Signed;
    return PropertyType::String;
}

std::variant<std::string, std::int32_t, std::uint32_t> property_value(std::string_view name, std::string_view value) {
    switch (property_type(name)) {
    case PropertyType::Unsigned: {
        bool overflow = false;
        // No digits give 0 and overflow gives 0xFFFFFFFF; a value above 32 bits that fits in 64
        // keeps its low 32 bits, so 4294967296 becomes 0.
        const std::uint64_t v = leading_digits(value, overflow).value_or(0);
        return overflow ? 0xFFFFFFFFu : static_cast<std::uint32_t>(v);
    }
    case PropertyType::Signed: {
        // One leading '-' negates; a '+' leaves no digits and gives 0. Example: "-12" gives v =
        // 12, then 0 - 12, whose low 32 bits read as -12.
        const bool negative = !value.empty() && value[0] == '-';
        if (negative) value.remove_prefix(1);
        bool overflow = false;
        std::uint64_t v = leading_digits(value, overflow).value_or(0);
        if (overflow || v > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) v = 0xFFFFFFFF;
        if (negative) v = 0 - v;
        return static_cast<std::int32_t>(static_cast<std::uint32_t>(v));
    }
    case PropertyType::String:
        break;
    }
    while (!value.empty() && value.front() == '"') value.remove_prefix(1);
    while (!value.empty() && value.back() == '"') value.remove_suffix(1);
    // All leading and trailing double quotes were stripped above; quotes inside stay.
    return std::string(value);
}

bool starts_with(std::string_view s, std::string_view prefix) { return s.substr(0, prefix.size()) == prefix; }

// Gathers metadata from text that validate has accepted, so it relies on the keyword order and
// only guards its numbers.
PcfBdfFaceInfo collect(std::string_view text) {
    PcfBdfFaceInfo info;
    // Used as the family when no FONT line appears outside the properties.
    std::string face_name = "BDF";
    std::unordered_map<std::string, std::size_t> property_at;
    std::int32_t point_size = 0;
    std::array<std::int16_t, 4> bbox{};
    bool bbox_valid = false, in_properties = false, has_encoding = false, has_bbx = false;
    // glyphs counts STARTCHAR lines up to 0xffff; current is that 1-based number inside a glyph
    // and 0 outside; complete counts glyphs with both ENCODING and BBX.
    std::uint16_t glyphs = 0, current = 0, complete = 0;
    for_each_line(text, [&](std::string_view line) {
        // Property handling comes first, so FONT or SIZE lines between STARTPROPERTIES and
        // ENDPROPERTIES are read as properties.
        if (starts_with(line, "STARTPROPERTIES ")) {
            in_properties = true;
        } else if (line == "ENDPROPERTIES") {
            in_properties = false;
        } else if (in_properties) {
            std::string_view rest = line;
            const std::string_view name = next_token(rest);
            if (name.empty()) return true;
            auto value = property_value(name, trim(rest));
            // An index keeps repeated names linear: the value is replaced in
            // place and the entry keeps its first position.
            const auto [it, added] = property_at.try_emplace(std::string(name), info.properties.size());
            if (added) info.properties.push_back({std::string(name), std::move(value)});
            else info.properties[it->second].value = std::move(value);
        } else if (starts_with(line, "FONT ")) {
            face_name = std::string(trim(line.substr(5)));
        } else if (starts_with(line, "SIZE ")) {
            std::string_view rest = trim(line.substr(5));
            // The first SIZE value, clamped to 0..32767; a token that is not a whole int32 gives
            // 0.
            point_size = std::clamp(signed_token<std::int32_t>(next_token(rest)).value_or(0), 0, 32767);
        } else if (starts_with(line, "FONTBOUNDINGBOX ")) {
            std::string_view rest = trim(line.substr(16));
            // All four values must be whole int16 tokens, else the box is zeroed after the walk.
            bbox_valid = true;
            for (auto& v : bbox) {
                const auto n = signed_token<std::int16_t>(next_token(rest));
                if (!n) bbox_valid = false;
                v = n.value_or(0);
            }
        } else if (starts_with(line, "STARTCHAR ")) {
            if (glyphs < 0xffff) ++glyphs;
            current = glyphs;
            has_encoding = has_bbx = false;
        } else if (starts_with(line, "ENCODING ")) {
            std::string_view rest = trim(line.substr(9));
            const auto code = signed_token<std::int64_t>(next_token(rest));
            // Negative, above 32-bit or non-numeric codes add no pair and leave the glyph out of
            // `complete`; an ENCODING outside a glyph pairs with 0.
            if (code && *code >= 0 && *code <= 0xFFFFFFFF) {
                info.encoding_pairs.emplace_back(static_cast<std::uint32_t>(*code), current);
                has_encoding = true;
            }
        } else if (starts_with(line, "BBX ")) {
            // BBX counts only inside a glyph.
            if (current != 0) has_bbx = true;
        } else if (line == "ENDCHAR") {
            if (has_encoding && has_bbx && complete < 0xffff) ++complete;
            current = 0;
        }
        return true;
    });
    if (!bbox_valid) bbox = {};
    info.family = std::move(face_name);
    info.pixel_width = bbox[0];
    info.pixel_height = bbox[1];
    info.left_bearing = bbox[2];
    info.descender = bbox[3];
    const auto registry = first_string_property(info.properties, "CHARSET_REGISTRY", true);
    const auto encoding = first_string_property(info.properties, "CHARSET_ENCODING", true);
    info.unicode = registry && encoding && is_unicode_charset(*registry, *encoding);
    // Only the first PIXEL_SIZE property is used; its absolute value is taken in 64 bits, so
    // INT32_MIN cannot overflow, and capped at 32767.
    std::int32_t pixel_size = 0;
    for (const auto& p : info.properties) {
        if (p.name != "PIXEL_SIZE") continue;
        if (const auto* v = std::get_if<std::int32_t>(&p.value)) {
            pixel_size = static_cast<std::int32_t>(std::min<std::int64_t>(std::abs(std::int64_t{*v}), 32767));
        }
        break;
    }
    // Without a positive pixel size the SIZE point size is used, at least 1.
    info.height_alt = static_cast<std::int16_t>(pixel_size >= 1 ? pixel_size : std::max(point_size, 1));
    // A face always reports at least one glyph.
    info.glyph_count = std::max<std::uint16_t>(glyphs, 1);
    info.strike_flag = complete;
    return info;
}

}  // namespace

// Width and height are tokens 1 and 2 after BBX, read as leading digits only, so a signed or empty
// token gives 0.
std::pair<std::uint16_t, std::uint16_t> parse_bdf_bbx(std::string_view line) {
    auto dimension = [](std::string_view token) -> std::uint16_t {
        std::uint32_t v = 0;
        for (char c : token) {
            if (c < '0' || c > '9') break;
            // Saturates before a digit would leave 16 bits: any value from 65520 up gives 65535,
            // while 65519 stays exact.
            if (v >= 6552) return 65535;
            v = v * 10 + static_cast<std::uint32_t>(c - '0');
        }
        return static_cast<std::uint16_t>(v);
    };
    return {dimension(token_at(line, 1)), dimension(token_at(line, 2))};
}

// The last SIZE line outside the properties block wins; each of its three values saturates at
// 0xFFFFFFFF, and a missing value is 0.
BdfSizeLine bdf_size_line(std::string_view text) {
    auto number = [](std::string_view token) -> std::uint32_t {
        bool overflow = false;
        const std::uint64_t v = leading_digits(token, overflow).value_or(0);
        return overflow || v > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<std::uint32_t>(v);
    };
    BdfSizeLine out;
    bool in_properties = false;
    for_each_line(text, [&](std::string_view line) {
        if (starts_with(line, "STARTPROPERTIES ")) {
            in_properties = true;
        } else if (line == "ENDPROPERTIES") {
            in_properties = false;
        } else if (!in_properties && starts_with(line, "SIZE ")) {
            out = {number(token_at(line, 1)), number(token_at(line, 2)), number(token_at(line, 3))};
        }
        return true;
    });
    return out;
}

FontResult<PcfBdfFaceInfo> parse_bdf_metadata(std::string_view text) {
    // Validation runs first so collect can rely on the structure; its first error is returned as
    // is.
    if (auto valid = validate(text); !valid) return std::unexpected(valid.error());
    return collect(text);
}

}  // namespace lettrine::font
