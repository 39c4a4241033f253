// An opened face: the format it was read from, its names, the shared
// per-face record every glyph loader reads, the automatic hinter's state,
// the active size and the rasteriser's scratch. Font::memory_face is the one
// way a font file becomes a Font.
//
// Copies share the per-face record (parsed tables, file bytes, outline
// cache), which no size change writes: each copy keeps its own scale state,
// so a size change on one copy never shows in another and copies nothing
// but that state.
#pragma once

#include "lettrine/autohint/globals.hpp"
#include "lettrine/error.hpp"
#include "lettrine/font/bitmap_face.hpp"
#include "lettrine/font/bytecode_context_cache.hpp"
#include "lettrine/font/loaded_glyph.hpp"
#include "lettrine/font/render_mode.hpp"
#include "lettrine/font/sfnt_bdf.hpp"
#include "lettrine/font/size_metrics.hpp"
#include "lettrine/font/type1_charstring.hpp"
#include "lettrine/font/type1_dict.hpp"
#include "lettrine/font/winfnt.hpp"
#include "lettrine/grays/raster_scratch.hpp"
#include "lettrine/pfr.hpp"
#include "lettrine/tables.hpp"

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace lettrine::scaler {
struct ScaledGlyph;
}

namespace lettrine::font {

// How slot_load_from_scaled lays out a scaled glyph's metrics: unrounded,
// or fitted to the grid for horizontal or vertical layout.
enum class SlotLayout : std::uint8_t { Unhinted = 0, Horizontal = 1, Vertical = 2 };

// The format a face was read from.
enum class FaceKind : std::uint8_t { Sfnt = 0, Bdf = 1, Pcf = 2, Pfr = 3, CidType1 = 4, Type1 = 5, Type42 = 6, WinFnt = 7 };

// Face-flag bits.
namespace face_flag {
inline constexpr std::uint32_t kScalable = 0x1;
inline constexpr std::uint32_t kFixedSizes = 0x2;
inline constexpr std::uint32_t kFixedWidth = 0x4;
inline constexpr std::uint32_t kSfnt = 0x8;
inline constexpr std::uint32_t kHorizontal = 0x10;
inline constexpr std::uint32_t kVertical = 0x20;
inline constexpr std::uint32_t kKerning = 0x40;
inline constexpr std::uint32_t kMultipleMasters = 0x100;
inline constexpr std::uint32_t kGlyphNames = 0x200;
inline constexpr std::uint32_t kHinter = 0x800;
inline constexpr std::uint32_t kCidKeyed = 0x1000;
inline constexpr std::uint32_t kColor = 0x4000;
inline constexpr std::uint32_t kVariation = 0x8000;
inline constexpr std::uint32_t kSvgDocuments = 0x10000;
inline constexpr std::uint32_t kSbixAndOutlines = 0x20000;
inline constexpr std::uint32_t kSbixDrawOutlines = 0x40000;
}  // namespace face_flag

// The face-level summary the handle layer builds its face record from.
struct FaceInfo {
    std::string family_name;
    std::string style_name;
    std::optional<std::string> postscript_name;
    std::string format_name;
    std::uint64_t face_count = 0;
    std::uint64_t face_word = 0;
    std::int32_t x_min = 0, y_min = 0, x_max = 0, y_max = 0;
    std::uint16_t max_advance_width = 0;
    std::int32_t max_advance_height = 0;
    std::uint32_t face_flags = 0;
    std::uint32_t style_flags = 0;  // bit 0 italic, bit 1 bold, bits 16-31 named instances
    std::uint16_t units_per_em = 0;
    std::uint16_t glyph_count = 0;
    std::int16_t ascender = 0;
    std::int16_t descender = 0;
    std::int32_t height = 0;
    std::int16_t underline_position = 0;
    std::int16_t underline_thickness = 0;
    std::uint16_t fs_type = 0;
};

class Font {
public:
    // Recognises the format by the first bytes and opens face `face_index`
    // (SFNT: bits 0-15 the face of a collection, bits 16-30 a named
    // instance) at `char_size` points. The bytes are copied.
    static error::FontResult<Font> memory_face(std::span<const std::uint8_t> data, std::uint64_t face_index,
                                               float char_size);

    // Builds an SFNT face from shared file bytes: the face builder and every
    // rebuild (named instance, design coordinates) come through here.
    static error::FontResult<Font> truetype_face_with_load_mode_and_design_coords(
        tables::FileBytes data, std::uint64_t face_word, std::uint8_t load_mode,
        const std::vector<std::int32_t>* design_coords, bool coords_non_default, float size);

    // A PCF (kind Pcf) or BDF (kind Bdf) face from the values its reader
    // gathered: one strike, no glyph images read. Any face index but 0 fails.
    static error::FontResult<Font> bitmap_face(std::span<const std::uint8_t> data, std::uint64_t face_index,
                                               PcfBdfFaceInfo info, FaceKind kind, float char_size);

    // A Windows FNT (version 2 or 3) raster font; the header is kept in
    // `winfnt`.
    static error::FontResult<Font> winfnt_face(std::span<const std::uint8_t> data, std::uint64_t face_index,
                                               float char_size);

    std::uint32_t face_flags() const;
    const char* font_format() const;
    FaceInfo face_info() const;

    // The face's charmap list: a Type 1 face's made-up one, else one item
    // per entry of its cmap.
    std::vector<CharmapInfo> charmaps() const;

    // Runs the glyph program of a Type 1 face: its outline in font units and
    // its advance. "Type 1 glyph index out of range" for a glyph without a
    // program (every glyph of a face of another kind, or CID-keyed).
    error::FontResult<Type1GlyphOutline> type1_glyph_program(std::uint16_t glyph) const;

    // Blends a Type 1 multiple-master face at the given design values (axes
    // beyond them take half the width of their design range); `given` tells
    // whether coordinates were given. "face has no Type 1 MM design
    // coordinates" for a face without a multiple-master description.
    error::FontResult<void> set_type1_mm_design_coordinates_long(std::span<const std::int64_t> values, bool given);

    // A copy of an SFNT table: "face is not SFNT", "SFNT table 0x... not
    // found" (missing or empty) or "SFNT table read exceeds data".
    error::FontResult<std::vector<std::uint8_t>> load_sfnt_table(std::uint32_t tag) const;

    // Outcome 4 applies the size and keeps the request; 0 to 3 leave the
    // face unchanged.
    int request_size(const SizeRequest& request);
    // Size metrics all zero, the scale state with them.
    void reset_size_to_undefined();
    // Makes this face, just rebuilt from `previous`'s bytes at another named
    // instance or other design coordinates, take `previous`'s place: its
    // charmap selection (limited to the charmaps there are), its Type 42
    // label, and its active size. A builder opens at whole pixels per em,
    // so the size a request made is requested again (its 26.6 sizes: a
    // fractional size stays fractional, and the line metrics are the new
    // instance's); a face without a size gets none.
    void take_place_of(const Font& previous);
    // Makes `size` the active size: the scale state follows it, and the
    // automatic hinter's globals and the bytecode contexts start afresh.
    // The face builders call it once `font_data` is set.
    void set_active_size(const SizeMetrics& size);

    const tables::FontData& data() const noexcept { return *font_data; }

    // ---- The load modes: one glyph at the active size, as an outline with
    // its metrics (api::Face::load_glyph_from_font picks one per load).

    // Font units, no hinting; a composite is reported with its components.
    error::FontResult<LoadedGlyph> glyph_slot_load_no_scale_with_layout(std::uint16_t glyph, bool vertical) const;
    error::FontResult<LoadedGlyph> glyph_slot_load_no_hinting(std::uint16_t glyph) const;
    error::FontResult<LoadedGlyph> glyph_slot_load_force_autohint_with_layout_and_mode(std::uint16_t glyph,
                                                                                      bool vertical,
                                                                                      RenderMode mode) const;
    error::FontResult<LoadedGlyph> glyph_slot_load_force_autohint_light_with_layout(std::uint16_t glyph,
                                                                                   bool vertical) const;
    error::FontResult<LoadedGlyph> glyph_slot_load_target_light(std::uint16_t glyph, bool vertical) const;
    // Bytecode hinting where the face has a font program and control
    // values (a result larger than 256 pixels is hinted again by the
    // automatic hinter), automatic hinting where it has no hinting
    // programs, plain scaling otherwise.
    error::FontResult<LoadedGlyph> glyph_slot_load_default_with_layout_and_mode_and_hdmx_and_pedantic(
        std::uint16_t glyph, bool vertical, RenderMode mode, bool hdmx, bool pedantic) const;
    error::FontResult<LoadedGlyph> glyph_slot_load_no_autohint_with_layout_and_mode_and_pedantic(
        std::uint16_t glyph, bool vertical, RenderMode mode, bool pedantic) const;
    // The Type 1 loaders: the glyph program in font units; scaled by the
    // whole-pixel scales, its metrics fitted to the grid with `hinting`;
    // scaled and hinted by the automatic hinter.
    error::FontResult<LoadedGlyph> glyph_slot_load_type1_unscaled(std::uint16_t glyph) const;
    error::FontResult<LoadedGlyph> glyph_slot_load_type1_scaled(std::uint16_t glyph, bool hinting) const;
    error::FontResult<LoadedGlyph> glyph_slot_load_type1_autohinted(std::uint16_t glyph, bool vertical,
                                                                   RenderMode mode) const;

    // An sbix glyph of a bitmap-only face that has no image at `y_ppem`:
    // its scaled metrics without a bitmap.
    std::optional<tt::sbit::SbitGlyph> sbix_missing_bitmap_glyph(std::uint16_t glyph, std::uint16_t y_ppem) const;
    // The glyph's image in the embedded strike of the active size.
    error::FontResult<tt::sbit::SbitGlyph> load_sbit_only_glyph(std::uint16_t glyph) const;
    // The scaled horizontal advance (variations applied); never fails.
    std::int32_t glyph_index_hori_advance_26dot6(std::uint16_t glyph) const;

    // The scaled glyph as a loaded glyph: its outlines, boxes and metrics.
    LoadedGlyph slot_load_from_scaled(std::uint16_t glyph, scaler::ScaledGlyph&& scaled, SlotLayout layout) const;

    // The prepared bytecode context of the active size for `mode` (made on
    // first use and kept), or in pedantic mode a fresh strict one; null
    // when the face has no font program or no control values.
    error::FontResult<std::shared_ptr<const tt::hinter::exec::ExecContext>> bytecode_context_for_mode_with_pedantic(
        RenderMode mode, bool pedantic) const;
    // The automatic hinter's style metrics of a glyph (glyph 0 takes the
    // fallback style); "autohinter glyph index out of range" for a glyph
    // beyond the face's glyph count.
    error::FontResult<std::shared_ptr<const autohint::types::AfLatinMetrics>> autohint_metrics_for_glyph_checked(
        std::uint16_t glyph) const;

    std::string family_name;
    std::string style_name;
    std::vector<BdfPropertyEntry> properties;
    std::optional<SfntBdfTable> sfnt_bdf;
    std::optional<pfr::PfrFont> pfr;
    // The header of a Windows FNT face; absent for every other kind.
    std::optional<WinFntHeader> winfnt;
    std::shared_ptr<const autohint::globals::FaceGlobals> autohint_globals;
    // The glyph scaler's own hinter globals, never given a property array:
    // the style metrics it measures for glyphs loaded without any (glyph 0
    // takes the fallback style) are kept for the size instead of measured
    // again on every load.
    std::shared_ptr<const autohint::globals::FaceGlobals> scaler_globals;
    FaceKind kind = FaceKind::Sfnt;
    std::shared_ptr<const tables::FontData> font_data;
    // The active size's scales (font units to 26.6), this copy's own.
    tables::ScaleState scale;
    BytecodeContextCache bytecode_contexts;
    std::ptrdiff_t charmap_index = -1;
    float char_size = 0;
    SizeMetrics size_metrics;
    // The request that made the active size; absent while the size is the
    // one the face was opened at, or none.
    std::optional<SizeRequest> size_request;
    bool italic = false;
    std::uint8_t load_mode = 0;
    // What a Type 1, CID Type 1 or Type 42 face keeps of its dictionaries
    // (null for every other kind); the isFixedPitch flag in it is the byte
    // such a face kind carries.
    std::shared_ptr<const Type1Face> type1;
    // The blend of a Type 1 multiple-master face: one 16.16 weight per
    // master (the font's WeightVector until design coordinates are set),
    // and whether design coordinates were set.
    std::vector<std::int32_t> type1_mm_weights;
    bool type1_mm_coords_set = false;
    // Each copy renders into its own scratch; lent to one render at a time.
    std::shared_ptr<grays::RasterScratch> raster_scratch = std::make_shared<grays::RasterScratch>();

    Font() = default;
    Font(const Font& other);
    Font& operator=(const Font& other);
    Font(Font&&) noexcept = default;
    Font& operator=(Font&&) noexcept = default;

};

}  // namespace lettrine::font
