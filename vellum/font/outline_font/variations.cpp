/*
 * Reads a font's variation data from two sources: the Type 1 multiple-master record held by the
 * loaded face, or the fvar and name tables parsed straight from the font's source bytes. The
 * instance-name calls ask type1_mm_axes first, so a multiple-master face never reaches the table
 * parsing. Name records are picked by a fixed platform preference, and Windows ones are decoded
 * from UTF-16BE. Setting design coordinates turns floats into saturated 16.16 values, hands them
 * to the engine and then refreshes the metadata the font copied from the face.
 */
#include "vellum/font/outline_font/variations.hpp"

#include "lettrine/ffi/error_codes.hpp"
#include "lettrine/ffi/handles/variations.hpp"
#include "lettrine/font/font_face.hpp"
#include "lettrine/tt.hpp"
#include "lettrine/utf8.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace vellum::font::outline_font {

namespace lt = lettrine::ffi::handles;
namespace name = lettrine::tt::name;

namespace {

// Limits used by type1_mm_axis_count: a face with more axes or design positions than these is
// reported as not multiple-master rather than as an error.
constexpr std::size_t kMaxMmAxes = 4;
constexpr std::size_t kMaxMmDesigns = 16;

// Failures that carry no engine code of their own map to the engine's invalid-argument error.
error::VlmError invalid_argument() { return lt_error_to_vlm(lettrine::ffi::LT_Err_Invalid_Argument); }

// Three passes over the records, each returning the first match in record order: Windows Unicode
// (encoding 1 or 10) in language 1033, then Windows Unicode in any language, then any Macintosh
// record. Null when no record has `name_id`.
const name::NameRecord* choose_record(std::span<const name::NameRecord> records, std::uint16_t name_id) {
    const auto find = [&](auto&& wanted) -> const name::NameRecord* {
        for (const name::NameRecord& r : records) {
            if (r.name_id == name_id && wanted(r)) return &r;
        }
        return nullptr;
    };
    const auto windows_unicode = [](const name::NameRecord& r) {
        return r.platform_id == 3 && (r.encoding_id == 1 || r.encoding_id == 10);
    };
    if (auto* r = find([&](const name::NameRecord& r) { return windows_unicode(r) && r.language_id == 1033; })) {
        return r;
    }
    if (auto* r = find(windows_unicode)) return r;
    return find([](const name::NameRecord& r) { return r.platform_id == 1; });
}

// Removes every zero byte, not only trailing ones: bytes 42 00 6F become 42 6F.
std::vector<std::uint8_t> without_zero_bytes(std::vector<std::uint8_t> bytes) {
    std::erase(bytes, std::uint8_t{0});
    return bytes;
}

// A table of the directory inside the file, or null.
std::optional<std::span<const std::uint8_t>> table_bytes(std::span<const std::uint8_t> data,
                                                         const std::vector<lettrine::tt::TableRecord>& directory,
                                                         const char (&tag)[5]) {
    const auto* record = lettrine::tt::find_table(directory, lettrine::tt::make_tag(tag));
    if (record == nullptr) return std::nullopt;
    // The sum is taken in 64 bits so that an offset and length near the 32-bit limit cannot wrap
    // round and pass the bounds check.
    if (std::uint64_t{record->offset} + record->length > data.size()) return std::nullopt;
    return data.subspan(record->offset, record->length);
}

}  // namespace

std::pair<bool, std::size_t> type1_mm_axis_count(const OutlineFont& font) {
    if (!font.face.face_state || font_format(font) != "Type 1") return {false, 0};
    const lettrine::font::Font& f = font.face.face_state->font();
    if (!f.type1 || !f.type1->multiple_master) return {false, 0};
    const auto& master = *f.type1->multiple_master;
    const std::size_t axes = master.axes.size();
    if (axes > kMaxMmAxes || master.design_positions.size() > kMaxMmDesigns) return {false, 0};
    // The face must also carry a name for each axis; with fewer names it counts as non-MM instead
    // of failing later.
    if (font.face.mm_axis_names.size() < axes) return {false, 0};
    return {true, axes};
}

VlmResult<std::optional<std::vector<VariationAxis>>> type1_mm_axes(const OutlineFont& font) {
    const auto [is_mm, count] = type1_mm_axis_count(font);
    if (!is_mm) return std::optional<std::vector<VariationAxis>>();
    // At least one slot, so the vector's storage is never empty, while only the first `count`
    // slots are passed to the engine.
    std::vector<lt::LT_Var_Axis> records(std::max<std::size_t>(count, 1));
    lt::LT_MM_Var mm_var;
    if (const std::int32_t code = lt::LT_Get_MM_Var(font.face, mm_var, std::span(records).first(count)); code != 0) {
        return std::unexpected(lt_error_to_vlm(code));
    }
    std::vector<VariationAxis> axes;
    axes.reserve(count);
    // The range check is on the raw 16.16 value, and the division truncates toward zero:
    // 0x00640000 gives 100, and -98304 (-1.5) gives -1.
    const auto whole = [](std::int64_t v) -> std::optional<std::int32_t> {
        if (v < std::numeric_limits<std::int32_t>::min() || v > std::numeric_limits<std::int32_t>::max()) {
            return std::nullopt;
        }
        return static_cast<std::int32_t>(v / 65536);
    };
    for (std::size_t k = 0; k < count; ++k) {
        const auto lo = whole(records[k].minimum);
        const auto def = whole(records[k].def);
        const auto hi = whole(records[k].maximum);
        if (!lo || !def || !hi) return std::unexpected(invalid_argument());
        // The name stays empty; only the three limits come from the engine.
        axes.push_back({std::string(), *lo, *def, *hi});
    }
    return std::optional<std::vector<VariationAxis>>(std::move(axes));
}

VlmResult<VariationTables> variation_tables(const OutlineFont& font) {
    if (!font.source) return std::unexpected(invalid_argument());
    const std::span<const std::uint8_t> data(*font.source);
    auto location = lettrine::tt::resolve_face_index(data, static_cast<std::uint64_t>(font.index) & 0xFFFF);
    if (!location) return std::unexpected(invalid_argument());
    auto directory = lettrine::tt::parse_table_directory_at(data, location->offset);
    if (!directory) return std::unexpected(invalid_argument());
    // Both tables are required, so a face with fvar but no name table fails as a whole instead of
    // returning unnamed instances.
    const auto fvar_bytes = table_bytes(data, *directory, "fvar");
    if (!fvar_bytes) return std::unexpected(invalid_argument());
    auto fvar = lettrine::tt::fvar::parse_fvar(*fvar_bytes);
    if (!fvar) return std::unexpected(invalid_argument());
    const auto name_table_bytes = table_bytes(data, *directory, "name");
    if (!name_table_bytes) return std::unexpected(invalid_argument());
    auto names = name::parse_name(*name_table_bytes);
    if (!names) return std::unexpected(invalid_argument());
    return VariationTables{std::move(*fvar), std::move(*names)};
}

std::optional<std::vector<std::uint8_t>> raw_name_bytes(std::span<const name::NameRecord> records,
                                                        std::uint16_t name_id) {
    const name::NameRecord* r = choose_record(records, name_id);
    if (r == nullptr) return std::nullopt;
    const auto bytes = r->bytes();
    return std::vector<std::uint8_t>(bytes.begin(), bytes.end());
}

std::string utf16be_to_utf8(std::span<const std::uint8_t> bytes) {
    std::string out;
    const std::size_t units = bytes.size() / 2;  // a final odd byte is dropped
    const auto unit = [&](std::size_t i) -> char32_t { return char32_t{bytes[2 * i]} << 8 | bytes[2 * i + 1]; };
    for (std::size_t i = 0; i < units; ++i) {
        const char32_t u = unit(i);
        // A high surrogate pairs only with a low one right after it: D83D DE00 gives 0x10000 +
        // (0x3D << 10) + 0x200 = U+1F600, and both units are used. A high surrogate in the last
        // unit falls through as lone.
        if (u >= 0xD800 && u <= 0xDBFF && i + 1 < units) {
            const char32_t low = unit(i + 1);
            if (low >= 0xDC00 && low <= 0xDFFF) {
                lettrine::utf8::append(out, 0x10000 + ((u - 0xD800) << 10) + (low - 0xDC00));
                ++i;
                continue;
            }
        }
        // A lone surrogate is no scalar value: append gives U+FFFD.
        lettrine::utf8::append(out, u);
    }
    return out;
}

std::optional<std::vector<std::uint8_t>> name_bytes(std::span<const name::NameRecord> records, std::uint16_t name_id) {
    const name::NameRecord* r = choose_record(records, name_id);
    if (r == nullptr) return std::nullopt;
    const auto bytes = r->bytes();
    // Macintosh and other non-Windows records are returned as stored, with no decoding.
    if (r->platform_id != 3) return std::vector<std::uint8_t>(bytes.begin(), bytes.end());
    const std::string text = utf16be_to_utf8(bytes);
    return std::vector<std::uint8_t>(text.begin(), text.end());
}

VlmResult<std::vector<std::vector<std::uint8_t>>> variation_instance_names(const OutlineFont& font) {
    auto mm = type1_mm_axes(font);
    if (!mm) return std::unexpected(std::move(mm.error()));
    // A multiple-master face has no named instances here and gets an empty list; any error from
    // reading its axes is passed on before any table is parsed.
    if (*mm) return std::vector<std::vector<std::uint8_t>>();
    auto tables = variation_tables(font);
    if (!tables) return std::unexpected(std::move(tables.error()));
    std::vector<std::vector<std::uint8_t>> names;
    names.reserve(tables->fvar.instances.size());
    for (const auto& instance : tables->fvar.instances) {
        // One entry per instance even when its name record is missing, so positions line up with
        // the fvar instance order.
        auto text = name_bytes(tables->name.records, instance.subfamily_name_id);
        names.push_back(text ? without_zero_bytes(std::move(*text)) : std::vector<std::uint8_t>());
    }
    return names;
}

VlmResult<std::vector<std::vector<std::uint8_t>>> get_variation_names(const OutlineFont& font) {
    auto all = variation_instance_names(font);
    if (!all) return all;
    std::vector<std::vector<std::uint8_t>> unique;
    // A linear search for each name keeps the first occurrence and the original order; an empty
    // name is deduplicated like any other.
    for (auto& n : *all) {
        if (std::find(unique.begin(), unique.end(), n) == unique.end()) unique.push_back(std::move(n));
    }
    return unique;
}

std::int32_t design_coordinate_from_value(float value) noexcept {
    // Widening float to double is exact, so the product is the exact 16.16 value: 1.5 gives 98304
    // and -0.5 gives -32768, after the final cast truncates toward zero.
    const double x = double(value) * 65536.0;
    if (std::isnan(x)) return 0;
    // Checked before the 32-bit saturation, so +infinity yields the minimum, not the maximum.
    if (std::fabs(x) > 9223372036854775808.0) return std::numeric_limits<std::int32_t>::min();
    if (x > 2147483647.0) return std::numeric_limits<std::int32_t>::max();
    if (x < -2147483648.0) return std::numeric_limits<std::int32_t>::min();
    return static_cast<std::int32_t>(x);
}

VlmResult<void> set_variation_by_axes(OutlineFont& font, std::span<const float> values) {
    // Refused before any conversion when the face lacks the multiple-masters flag.
    if ((font.face.face_flags & lettrine::font::face_flag::kMultipleMasters) == 0) {
        return std::unexpected(invalid_argument());
    }
    std::vector<std::int64_t> coords;
    coords.reserve(values.size());
    for (float v : values) coords.push_back(design_coordinate_from_value(v));
    // More axes than a 32-bit count holds cannot be meant.
    if (coords.size() > std::numeric_limits<std::uint32_t>::max()) return std::unexpected(invalid_argument());
    const std::int32_t code =
        lt::LT_Set_Var_Design_Coordinates(font.face, static_cast<std::uint32_t>(coords.size()), coords);
    if (code != 0) return std::unexpected(lt_error_to_vlm(code));
    // Reached only after the engine accepted the coordinates; on an error return the font's copied
    // metadata is left as it was.
    refresh_engine_metadata(font);
    return {};
}

}  // namespace vellum::font::outline_font
