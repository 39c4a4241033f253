// The handle layer's face record: what the text layer and the handle
// operations see of an opened face (counts, flags, names, metrics, fixed
// sizes, character maps, the active size, raw tables), plus what the layer
// keeps per face: the engine face shared behind one cell, its size list,
// the face transform, the automatic hinter's per-glyph style map and the
// palette-foreground and kerning-override cells.
//
// face_to_ffi builds the whole record from an engine face and never fails:
// a missing or damaged table leaves its field absent. A record is rebuilt
// whole when the face's variation changes; sync_active_size_state
// refreshes its size part after a size request.
//
// A record, its cells and the size registry belong to the thread that made
// them; nothing here takes a lock.
#pragma once

#include "lettrine/api/face.hpp"
#include "lettrine/ffi/handles/face_tables.hpp"
#include "lettrine/ffi/handles/fixed_sizes.hpp"
#include "lettrine/ffi/handles/outline.hpp"
#include "lettrine/ffi/handles/size_registry.hpp"
#include "lettrine/tt/colr.hpp"
#include "lettrine/tt/cpal.hpp"

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace lettrine::ffi::handles {

// Four ASCII letters packed big-end first ('unic' = 0x756E6963).
constexpr std::uint32_t encoding_tag(const char (&s)[5]) noexcept {
    return std::uint32_t(std::uint8_t(s[0])) << 24 | std::uint32_t(std::uint8_t(s[1])) << 16 |
           std::uint32_t(std::uint8_t(s[2])) << 8 | std::uint32_t(std::uint8_t(s[3]));
}
inline constexpr std::uint32_t LT_ENCODING_NONE = 0;
inline constexpr std::uint32_t LT_ENCODING_UNICODE = encoding_tag("unic");

// The encoding tag a charmap of (platform, encoding) carries; a BDF or PCF
// face's Unicode-platform charmap carries none.
std::uint32_t charmap_encoding_tag(std::uint16_t platform_id, std::uint16_t encoding_id, bool bdf_or_pcf) noexcept;

// The record's `charmap` for an engine selection of `selected` among
// `count` charmaps: the index when it names one (and fits 31 bits), else -1.
std::int32_t charmap_record_index(std::ptrdiff_t selected, std::size_t count) noexcept;

struct LT_CharMapRec {
    const void* face = nullptr;  // never set: a record does not point back at its face
    std::uint32_t encoding = LT_ENCODING_NONE;
    std::uint16_t platform_id = 0;
    std::uint16_t encoding_id = 0;
    friend bool operator==(const LT_CharMapRec&, const LT_CharMapRec&) = default;
};

struct LT_CharMapMetadata {
    std::int64_t format = 0;  // cmap subtable format; -1 on BDF and PCF faces
    std::uint64_t language = 0;
    friend bool operator==(const LT_CharMapMetadata&, const LT_CharMapMetadata&) = default;
};

// Blue, green, red, alpha (the low byte of the packed word is blue).
struct LT_Color {
    std::uint8_t blue = 0;
    std::uint8_t green = 0;
    std::uint8_t red = 0;
    std::uint8_t alpha = 0;
    friend bool operator==(const LT_Color&, const LT_Color&) = default;
};

// The palettes of a face's CPAL table and the palette in use.
struct CpalState {
    std::vector<std::vector<LT_Color>> palettes;
    std::vector<std::uint32_t> palette_types;
    std::vector<std::uint16_t> palette_labels;
    std::vector<std::uint16_t> palette_entry_labels;
    std::vector<LT_Color> current_palette;  // a copy of palette 0
    std::uint16_t selected_palette = 0;
};

// The record's colour-table values of a font (fields absent as the
// readers leave them).
struct ColourTables {
    std::shared_ptr<CpalState> cpal;
    std::shared_ptr<const tt::colr::ColrV0> colr_v0;
    std::shared_ptr<const tt::colr::ColrV1> colr_v1;
};
ColourTables colour_tables(const font::Font& font);

struct LT_BBox {
    std::int64_t xMin = 0, yMin = 0, xMax = 0, yMax = 0;
    friend bool operator==(const LT_BBox&, const LT_BBox&) = default;
};

struct LT_Size_Metrics {
    std::uint16_t x_ppem = 0;
    std::uint16_t y_ppem = 0;
    std::int64_t x_scale = 0;  // 16.16, font units to 26.6
    std::int64_t y_scale = 0;
    std::int64_t ascender = 0;  // 26.6
    std::int64_t descender = 0;
    std::int64_t height = 0;
    std::int64_t max_advance = 0;
    friend bool operator==(const LT_Size_Metrics&, const LT_Size_Metrics&) = default;
};

// The record of an engine size: ppems copied, the rest widened.
LT_Size_Metrics size_metrics_record(const font::SizeMetrics& m);

struct LT_Matrix {
    std::int64_t xx = 0x10000, xy = 0, yx = 0, yy = 0x10000;  // 16.16
    friend bool operator==(const LT_Matrix&, const LT_Matrix&) = default;
};

// The face's bytes as the public stream record presents them; its other
// seven fields are always zero here and are left out.
struct LT_StreamRec {
    const std::uint8_t* base = nullptr;
    std::uint64_t size = 0;
    std::uint64_t pos = 0;  // file offset of the 'cvt ' table, 0 without one
};

// The five PostScript font-information strings; none holds a NUL byte.
struct PS_FontInfoRec {
    std::optional<std::string> version;
    std::optional<std::string> notice;
    std::optional<std::string> full_name;
    std::optional<std::string> family_name;
    std::optional<std::string> weight;
    friend bool operator==(const PS_FontInfoRec&, const PS_FontInfoRec&) = default;
};

struct KerningOverride {
    std::uint32_t left = 0;
    std::uint32_t right = 0;
    std::int32_t value = 0;  // font units
};

// A library's optional 32-byte value; face records and glyph slots copy it.
using LT_LibraryValue = std::optional<std::array<std::uint8_t, 32>>;

struct LT_Face {
    // Identity.
    std::int64_t num_faces = 0;
    std::int64_t face_index = 0;  // bits 16-30 carry a named instance
    std::int64_t face_flags = 0;
    std::int64_t style_flags = 0;
    std::int64_t num_glyphs = 0;

    // Names (the byte strings are not NUL-terminated; the C-string ones are
    // NUL-free, so c_str() gives them terminated).
    std::optional<std::string> family_name;
    std::optional<std::string> style_name;
    std::optional<std::string> postscript_name;
    std::optional<PS_FontInfoRec> ps_font_info;
    std::optional<std::string> cid_registry;
    std::optional<std::string> cid_ordering;
    std::uint32_t cid_supplement = 0;
    std::vector<std::string> mm_axis_names;

    // Global metrics in font units.
    LT_BBox bbox;
    std::uint16_t units_per_EM = 0;
    std::int16_t ascender = 0;
    std::int16_t descender = 0;
    std::int16_t height = 0;
    std::int16_t max_advance_width = 0;
    std::int16_t max_advance_height = 0;
    std::int16_t underline_position = 0;
    std::int16_t underline_thickness = 0;

    std::vector<LT_Bitmap_Size> available_sizes;
    std::int32_t num_fixed_sizes = 0;

    std::vector<LT_CharMapRec> charmaps;
    std::vector<LT_CharMapMetadata> charmap_metadata;  // parallel to charmaps
    std::int32_t charmap = -1;  // the engine face's selected charmap, -1 for none

    std::uint64_t size = 0;  // id of the active size, 0 for none
    LT_Size_Metrics size_metrics;

    // Shared with glyph loads and with whoever holds the size list.
    std::shared_ptr<api::Face> face_state;
    std::shared_ptr<SizeList> sizes;

    LT_StreamRec stream;

    std::optional<TT_OS2> os2;
    std::optional<TT_Header> head;
    std::optional<TT_MaxProfile> maxp;
    std::optional<TT_HoriHeader> hhea;
    std::optional<TT_VertHeader> vhea;
    std::optional<TT_Postscript> post;
    std::optional<TT_PCLT> pclt;

    // The font's colour tables as parsed when the record was built (absent
    // without the table or when it is malformed); nothing reads them back yet.
    std::shared_ptr<CpalState> cpal;
    std::shared_ptr<const tt::colr::ColrV0> colr_v0;
    std::shared_ptr<const tt::colr::ColrV1> colr_v1;

    // Written by the colour text renderer through
    // LT_Palette_Set_Foreground_Color; nothing reads them back yet.
    std::shared_ptr<bool> palette_foreground_set = std::make_shared<bool>(false);
    std::shared_ptr<LT_Color> palette_foreground_color = std::make_shared<LT_Color>();

    LT_Matrix transform_matrix;
    LT_Vector transform_delta;  // 26.6

    // One word per glyph: bits 0-12 the style, bit 13 set by a Unicode
    // range, bit 14 non-base, bit 15 digit; handed to the automatic hinter
    // before each load with autohint_property.
    std::vector<std::uint16_t> glyph_style_map;
    std::uint32_t autohint_property = 0;

    // Sorted by (left, right); consulted before the font's own kern pairs.
    std::shared_ptr<std::optional<std::vector<KerningOverride>>> kerning_overrides =
        std::make_shared<std::optional<std::vector<KerningOverride>>>();

    LT_LibraryValue library;
    bool no_sizes = false;
    bool otvalid_present = false;
    bool gxvalid_present = false;

    LT_Face() = default;
    LT_Face(LT_Face&&) noexcept = default;
    LT_Face& operator=(LT_Face&&) noexcept = default;
    // A copy would share the engine face and the size list with the
    // original: records are moved, or rebuilt.
    LT_Face(const LT_Face&) = delete;
    LT_Face& operator=(const LT_Face&) = delete;
};

// Builds the record of `face`. Unless `no_sizes`, the face gets one size,
// registered in this thread's size registry and active.
LT_Face face_to_ffi(api::Face face, bool no_sizes, const LT_LibraryValue& library);

// Copies the engine face's active size into the record (after a size
// request): the active size record's state, `size` and `size_metrics`.
void sync_active_size_state(LT_Face& face);

}  // namespace lettrine::ffi::handles
