// The clear-text values, the FontInfo, the Private values and the encoding
// of a Type 1 font, read from the dictionary text.
#include "lettrine/font/type1_dict.hpp"

#include "lettrine/font/type1_text.hpp"
#include "lettrine/utf8.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace lettrine::font {

using error::FontError;
using error::FontResult;

namespace {

std::string_view as_text(std::span<const std::uint8_t> bytes) {
    return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

// Only the exact token "true" counts; an absent entry or any other token, such as "True", gives
// false.
bool token_is_true(std::string_view text, std::string_view key) {
    auto token = type1_number_token(text, key);
    return token && *token == "true";
}

// FontBBox: "{" or "[" right at the tail, and the first four integers of
// the text up to the first closer of that kind (other tokens passed over).
std::optional<std::array<std::int32_t, 4>> font_bbox(std::string_view text) {
    auto tail = type1_value_tail(text, "FontBBox");
    if (!tail || tail->empty() || (tail->front() != '{' && tail->front() != '[')) return std::nullopt;
    const std::size_t close = tail->find(tail->front() == '{' ? '}' : ']');
    if (close == std::string_view::npos) return std::nullopt;
    std::array<std::int32_t, 4> box{};
    std::size_t found = 0;
    // The opener and the closer are both left out. For "{0 -200 1000 800} readonly def", the four
    // tokens inside become the box, in that order.
    Type1Tokens tokens(tail->substr(1, close - 1));
    while (found < 4) {
        auto token = tokens.next();
        // Fewer than four integers before the closer means no box, and the caller then fails with
        // a missing FontBBox.
        if (!token) return std::nullopt;
        if (auto v = type1_parse_i32(*token)) box[found++] = *v;
    }
    return box;
}

// A blue-zone or stem-snap array: the first values of the dictionary's
// array, each whole 16-bit number kept at its own position and counted.
template <std::size_t N>
void read_zone_array(std::string_view text, std::string_view key, std::array<std::int16_t, N>& values,
                     std::uint8_t& count) {
    auto array = type1_number_array(text, key);
    if (!array) return;
    std::size_t stored = 0;
    // At most N values are looked at. Each one is kept at its own index, so BlueValues [-15 0
    // 500.5 515] gives -15, 0, an untouched 0 and 515, with a count of 3.
    for (std::size_t i = 0; i < std::min(N, array->size()); ++i) {
        const double v = (*array)[i];
        // NaN fails the whole-number test and infinities fail the range test, so neither is
        // stored.
        if (v == std::floor(v) && v >= std::numeric_limits<std::int16_t>::min() &&
            v <= std::numeric_limits<std::int16_t>::max()) {
            values[i] = static_cast<std::int16_t>(v);
            ++stored;
        }
    }
    // The number stored never exceeds N, so the clamp only guards the narrowing to 8 bits.
    count = static_cast<std::uint8_t>(std::min<std::size_t>(stored, 255));
}

// A real entry times `factor` in 16.16, or absent when it does not read or fit.
std::optional<std::int32_t> fixed_value(std::string_view text, std::string_view key, double factor) {
    auto token = type1_number_token(text, key);
    if (!token) return std::nullopt;
    auto v = type1_decimal(*token);
    if (!v) return std::nullopt;
    // The factor is applied before the 16.16 scaling. BlueScale 0.039625 times 1000 is 39.625, and
    // times 65536 that is 2596864, the struct's default.
    return type1_real_to_i32(*v * factor * 65536.0);
}

// Only the array's first element is used, and only when it is a whole number from 0 to 65535;
// otherwise the caller stores 0.
std::optional<std::uint16_t> first_std_width(std::string_view text, std::string_view key) {
    auto array = type1_number_array(text, key);
    if (!array || array->empty()) return std::nullopt;
    const double v = array->front();
    if (v != std::floor(v) || v < 0 || v > 65535) return std::nullopt;
    return static_cast<std::uint16_t>(v);
}

}  // namespace

std::optional<std::span<const std::uint8_t>> type1_clear_text(std::span<const std::uint8_t> file) {
    const std::size_t n = file.size();
    // A PFB segment header is 80 01 and then a little-endian 32-bit length. For 80 01 10 00 00 00
    // the length is 16, and bytes 6 to 21 are returned if the file holds at least 22 bytes.
    if (n > 5 && file[0] == 0x80 && file[1] == 0x01) {
        const std::uint64_t length = std::uint64_t{file[2]} | std::uint64_t{file[3]} << 8 |
                                     std::uint64_t{file[4]} << 16 | std::uint64_t{file[5]} << 24;
        // The sum is done in 64 bits, so a length near 2^32 cannot wrap past the size check.
        if (length + 6 > n || length < 2) return std::nullopt;
        return file.subspan(6, static_cast<std::size_t>(length));
    }
    // A file that is not a PFB segment, including one of five or fewer bytes that starts 80 01, is
    // taken whole when it has at least two bytes.
    if (n < 2) return std::nullopt;
    return file;
}

FontResult<Type1Metadata> parse_type1_metadata(std::span<const std::uint8_t> clear_text) {
    if (!utf8::is_valid(clear_text)) return error::invalid_truetype_font("Type 1 clear-text dictionary is not UTF-8");
    const std::string_view text = as_text(clear_text);
    Type1Metadata meta;
    auto name_tail = type1_value_tail(text, "FontName");
    if (!name_tail || name_tail->empty() || name_tail->front() != '/') {
        return error::invalid_truetype_font("Type 1 missing FontName");
    }
    // The name runs from after the slash to the first white space, so "/Foo-Bold def" gives
    // "Foo-Bold".
    meta.font_name = std::string(type1_until_white_space(name_tail->substr(1)));
    meta.version = type1_string_value(text, "version");
    meta.notice = type1_string_value(text, "Notice");
    meta.full_name = type1_string_value(text, "FullName");
    // A missing FamilyName falls back to the FontName, and a missing Weight to "Regular".
    meta.family_name = type1_string_value(text, "FamilyName").value_or(meta.font_name);
    meta.weight = type1_string_value(text, "Weight").value_or("Regular");
    const auto box = font_bbox(text);
    if (!box) return error::invalid_truetype_font("Type 1 missing FontBBox");
    meta.bbox_x_min = (*box)[0];
    meta.bbox_y_min = (*box)[1];
    meta.bbox_x_max = (*box)[2];
    meta.bbox_y_max = (*box)[3];
    // An entry that is absent or does not read as a 16-bit integer leaves 0.
    meta.italic_angle = type1_i16_value(text, "ItalicAngle").value_or(0);
    meta.underline_position = type1_i16_value(text, "UnderlinePosition").value_or(0);
    meta.underline_thickness = type1_i16_value(text, "UnderlineThickness").value_or(0);
    meta.is_fixed_pitch = token_is_true(text, "isFixedPitch");
    return meta;
}

Type1FontInfo type1_font_info_from_metadata(const Type1Metadata& meta) {
    Type1FontInfo info;
    info.version = meta.version;
    info.notice = meta.notice;
    info.full_name = meta.full_name;
    info.family_name = meta.family_name;
    info.weight = meta.weight;
    // Whole degrees become 16.16 fixed point, so -12 becomes -786432.
    info.italic_angle = std::int32_t{meta.italic_angle} * 65536;
    info.underline_position = meta.underline_position;
    // A negative thickness is clamped to 0 before the unsigned cast, so it cannot wrap to a large
    // value.
    info.underline_thickness = static_cast<std::uint16_t>(std::max<std::int16_t>(meta.underline_thickness, 0));
    info.is_fixed_pitch = meta.is_fixed_pitch;
    return info;
}

Type1Private parse_type1_private(std::string_view text) {
    Type1Private p;
    // Each entry that is absent or does not read keeps the default set in Type1Private.
    p.len_iv = type1_i32_value(text, "lenIV").value_or(p.len_iv);
    p.blue_shift = type1_i32_value(text, "BlueShift").value_or(p.blue_shift);
    p.blue_fuzz = type1_i32_value(text, "BlueFuzz").value_or(p.blue_fuzz);
    p.language_group = type1_i32_value(text, "LanguageGroup").value_or(p.language_group);
    p.password = type1_i32_value(text, "password").value_or(p.password);
    p.unique_id = type1_i32_value(text, "UniqueID").value_or(p.unique_id);
    p.blue_scale = fixed_value(text, "BlueScale", 1000.0).value_or(p.blue_scale);
    p.expansion_factor = fixed_value(text, "ExpansionFactor", 1.0).value_or(p.expansion_factor);
    p.force_bold = token_is_true(text, "ForceBold");
    read_zone_array(text, "BlueValues", p.blue_values, p.num_blue_values);
    read_zone_array(text, "OtherBlues", p.other_blues, p.num_other_blues);
    read_zone_array(text, "FamilyBlues", p.family_blues, p.num_family_blues);
    read_zone_array(text, "FamilyOtherBlues", p.family_other_blues, p.num_family_other_blues);
    read_zone_array(text, "StemSnapH", p.stem_snap_h, p.num_stem_snap_h);
    read_zone_array(text, "StemSnapV", p.stem_snap_v, p.num_stem_snap_v);
    p.std_hw = first_std_width(text, "StdHW").value_or(0);
    p.std_vw = first_std_width(text, "StdVW").value_or(0);
    return p;
}

// An absent entry yields an empty optional and not an error. A present entry that names no known
// encoding yields kind None with no names.
FontResult<std::optional<Type1EncodingInfo>> parse_type1_encoding(std::string_view text) {
    auto tail = type1_exact_key_tail(text, "Encoding");
    if (!tail) return std::optional<Type1EncodingInfo>{};
    Type1EncodingInfo info;
    if (tail->starts_with("StandardEncoding")) {
        info.kind = Type1EncodingKind::Standard;
    } else if (tail->starts_with("ISOLatin1Encoding")) {
        info.kind = Type1EncodingKind::IsoLatin1;
    } else if (tail->starts_with("ExpertEncoding")) {
        info.kind = Type1EncodingKind::Expert;
    } else if (tail->starts_with("256 array")) {
        info.kind = Type1EncodingKind::CustomArray;
        // Every code the array does not assign keeps ".notdef".
        info.names.assign(256, ".notdef");
        // "dup CODE /NAME put", found by a window of four tokens moved one
        // token at a time; later entries overwrite earlier ones.
        std::array<std::string_view, 4> window{};
        std::size_t seen = 0;
        Type1Tokens tokens(*tail);
        while (auto token = tokens.next()) {
            window = {window[1], window[2], window[3], *token};
            // Nothing is matched until four tokens have filled the window.
            if (++seen < 4) continue;
            // For "dup 65 /A put", code 65 gets the name "A".
            if (window[0] != "dup" || window[3] != "put" || !window[2].starts_with('/')) continue;
            const std::string_view code = window[1];
            unsigned v = 0;
            bool ok = !code.empty();
            for (char c : code) {
                if (c < '0' || c > '9') ok = false;
                else v = std::min(v * 10 + static_cast<unsigned>(c - '0'), 256u);
            }
            if (!ok || v >= 256) {
                // One bad code, such as a non-decimal one, fails the whole encoding rather than
                // being skipped.
                return std::unexpected(FontError(FontError::Kind::InvalidArgument, "Type 1 encoding index is invalid"));
            }
            info.names[v] = std::string(window[2].substr(1));
        }
    }
    return std::optional<Type1EncodingInfo>(std::move(info));
}

}  // namespace lettrine::font
