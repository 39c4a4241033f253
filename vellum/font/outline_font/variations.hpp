// The variation side of an outline font: the axes of a Type 1
// multiple-master face, the axes and named instances of a variable SFNT
// face read from its fvar and name tables, and moving the face to explicit
// design coordinates. The Python font class names the axes itself and
// switches named instances through the handle layer; these are the
// pieces it shares.
#pragma once

#include "lettrine/tt/fvar.hpp"
#include "lettrine/tt/name.hpp"
#include "vellum/font/outline_font.hpp"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace vellum::font::outline_font {

// One axis in whole design units (16.16 values truncated toward zero).
struct VariationAxis {
    std::string name;  // left empty here; the binding names the axes
    std::int32_t minimum = 0;
    std::int32_t default_value = 0;
    std::int32_t maximum = 0;
    friend bool operator==(const VariationAxis&, const VariationAxis&) = default;
};

struct VariationTables {
    lettrine::tt::fvar::FvarTable fvar;
    lettrine::tt::name::NameTable name;
};

// (true, axes) only for a Type 1 face with multiple-master data of at most
// 4 axes and 16 designs whose record names every axis; (false, 0) otherwise.
std::pair<bool, std::size_t> type1_mm_axis_count(const OutlineFont& font);

// The axes of a Type 1 multiple-master face (absent for any other face);
// OsError "invalid argument" for a value beyond 32 bits.
VlmResult<std::optional<std::vector<VariationAxis>>> type1_mm_axes(const OutlineFont& font);

// The fvar and name tables of the font's face (its index's low 16 bits, so
// a face opened at a named instance finds its tables). Any missing,
// out-of-range or unreadable table is OsError "invalid argument".
VlmResult<VariationTables> variation_tables(const OutlineFont& font);

// The bytes of the record chosen for `name_id`: a Windows Unicode record in
// US English, else any Windows Unicode record, else a Macintosh record.
std::optional<std::vector<std::uint8_t>> raw_name_bytes(std::span<const lettrine::tt::name::NameRecord> records,
                                                        std::uint16_t name_id);
// The same record as text: a Windows record's UTF-16BE decoded to UTF-8
// (a lone surrogate becomes U+FFFD, a final odd byte is dropped); other
// platforms' bytes unchanged.
std::optional<std::vector<std::uint8_t>> name_bytes(std::span<const lettrine::tt::name::NameRecord> records,
                                                    std::uint16_t name_id);
std::string utf16be_to_utf8(std::span<const std::uint8_t> bytes);

// The subfamily name of every named instance, in fvar order, decoded, with
// zero bytes removed (empty when absent); empty for a Type 1
// multiple-master face.
VlmResult<std::vector<std::vector<std::uint8_t>>> variation_instance_names(const OutlineFont& font);
// The same with each name kept once, at its first place.
VlmResult<std::vector<std::vector<std::uint8_t>>> get_variation_names(const OutlineFont& font);

// A value as a 16.16 design coordinate: saturated to 32 bits, truncated
// toward zero; NaN gives 0 and anything beyond 2^63 (infinities) the
// lowest value.
std::int32_t design_coordinate_from_value(float value) noexcept;

// Moves the face to the given design values; OsError "invalid argument"
// for a face without variation data. On failure the font is unchanged.
VlmResult<void> set_variation_by_axes(OutlineFont& font, std::span<const float> values);

// Copies the face record's names and size metrics into the font after the
// face changed in place. The font keeps the index it was loaded with, so
// that a font_variant starts from the font as loaded rather than from the
// instance the face was moved to.
inline void refresh_engine_metadata(OutlineFont& font) {
    const std::int64_t loaded_index = font.index;
    copy_face_metadata(font);
    font.index = loaded_index;
}

}  // namespace vellum::font::outline_font
