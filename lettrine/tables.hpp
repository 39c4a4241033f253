// The per-face record every glyph loader works from: a private copy of the
// font file, the parsed tables, the variation coordinates, the hinting
// programs and a cache of unscaled outlines. After it is built only the
// glyph cache changes; a new set of coordinates builds a new record, so
// nothing cached depends on them. The active size's scale state is kept by
// each face (font::Font::scale), so faces that share one record size apart.
#pragma once

#include "lettrine/error.hpp"
#include "lettrine/tt.hpp"
#include "lettrine/tt/avar.hpp"
#include "lettrine/tt/cff.hpp"
#include "lettrine/tt/cmap.hpp"
#include "lettrine/tt/fvar.hpp"
#include "lettrine/tt/gasp.hpp"
#include "lettrine/tt/glyf.hpp"
#include "lettrine/tt/gvar.hpp"
#include "lettrine/tt/hdmx.hpp"
#include "lettrine/tt/hhea.hpp"
#include "lettrine/tt/hmtx.hpp"
#include "lettrine/tt/hvar.hpp"
#include "lettrine/tt/kern.hpp"
#include "lettrine/tt/maxp.hpp"
#include "lettrine/tt/mvar.hpp"
#include "lettrine/tt/name.hpp"
#include "lettrine/tt/os2.hpp"
#include "lettrine/tt/post.hpp"
#include "lettrine/tt/sbit.hpp"
#include "lettrine/tt/sbix.hpp"
#include "lettrine/tt/svg.hpp"
#include "lettrine/tt/vhea.hpp"
#include "lettrine/tt/vmtx.hpp"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <vector>

namespace lettrine::tables {

using GlyphOutlineHandle = std::shared_ptr<const tt::glyf::GlyphOutline>;

// The font-unit outline of one glyph of a face whose glyphs are programs
// kept outside any SFNT table (Type 1 charstrings).
using ProgramOutlines = std::function<error::FontResult<tt::glyf::GlyphOutline>(std::uint16_t)>;

// The bytes of a font file, immutable once read: every face of the file and
// every rebuild of a face (new coordinates, another named instance) shares
// one copy.
using FileBytes = std::shared_ptr<const std::vector<std::uint8_t>>;

// What the face builder keeps of 'head'.
struct HeadTable {
    std::uint16_t flags = 0;
    std::uint16_t units_per_em = 0;
    std::int16_t x_min = 0;
    std::int16_t y_min = 0;
    std::int16_t x_max = 0;
    std::int16_t y_max = 0;
    std::uint16_t mac_style = 0;
    std::uint16_t lowest_rec_ppem = 0;
    std::int16_t index_to_loc_format = 0;
};

// The active size's scales, kept by each face and rewritten whenever its
// size changes (font::sync_active_size_metrics).
struct ScaleState {
    std::int32_t x_scale = 0;
    std::int32_t y_scale = 0;
    std::int32_t grid_x_scale = 0;
    std::int32_t grid_y_scale = 0;
    std::int32_t max_ppem_scale = 0;
    std::int32_t max_ppem = 0;
    std::int32_t x_ratio = 0x10000;
    std::int32_t y_ratio = 0x10000;
    std::int32_t size_26_6 = 0;
};

// Which loader draws the face's glyphs.
enum class OutlineFormat : std::uint8_t { None, Glyf, Cff, Cff2 };

class FontData {
public:
    std::optional<error::FontError> deferred_error;
    FileBytes file;
    // The whole of `file`; every table view below points into it.
    std::span<const std::uint8_t> data;
    std::vector<tt::TableRecord> table_directory;
    std::uint64_t directory_offset = 0;
    std::uint64_t face_count = 0;
    std::uint64_t face_word = 0;
    tt::cmap::CmapTable cmap;
    std::vector<std::int32_t> design_coords;
    std::vector<std::int16_t> normalized_coords;
    std::vector<std::int32_t> normalized_coords_fixed;
    std::vector<std::int32_t> normalized_coords_copy;
    tt::hmtx::HmtxTable hmtx;
    std::optional<tt::name::NameTable> name;
    // Views into `data` (empty when the table is absent): the glyph loader
    // reads the glyphs in place. The file is shared and immutable, so copies
    // of the record keep valid views.
    std::span<const std::uint8_t> loca;
    std::span<const std::uint8_t> glyf;
    std::optional<tt::fvar::FvarTable> fvar;
    std::optional<tt::avar::AvarTable> avar;
    std::optional<tt::gvar::GvarTable> gvar;
    std::optional<tt::hvar::HvarTable> hvar;
    std::optional<tt::mvar::MvarTable> mvar;
    std::optional<tt::post::PostTable> post;
    std::optional<tt::cff::CffTable> cff;
    std::optional<tt::cff::Cff2Table> cff2;
    std::optional<tt::gasp::GaspTable> gasp;
    std::optional<tt::vmtx::VmtxTable> vmtx;
    std::optional<tt::hdmx::HdmxTable> hdmx;
    std::optional<std::vector<tt::kern::KernPair>> kern_pairs;
    std::optional<tt::sbit::SbitTable> sbit;
    std::optional<tt::sbix::SbixTable> sbix;
    std::optional<tt::svg::SvgTable> svg;
    std::optional<std::vector<std::uint8_t>> fpgm;
    std::optional<std::vector<std::uint8_t>> prep;
    std::optional<std::vector<std::int32_t>> cvt;  // font units * 64, as an execution context takes them
    std::optional<tt::os2::Os2Table> os2;
    OutlineFormat outline_format = OutlineFormat::None;
    // Set for a Type 1 face: its glyph programs become the outlines that
    // load_glyph_outline gives (the automatic hinter measures a face
    // through it); empty for every SFNT face.
    ProgramOutlines program_outlines;
    std::uint32_t interpreter_version = 40;
    // The character size the face was opened with.
    float size = 0;
    bool has_vertical = false;
    std::optional<tt::vhea::VheaTable> vhea;
    HeadTable head;
    tt::hhea::HheaTable hhea{};
    tt::maxp::MaxpTable maxp;
    bool coords_non_default = false;

    FontData() = default;
    // A copy shares the file bytes and the cached outlines; it gets its own
    // self-handle when it is made shared.
    FontData(const FontData&) = default;
    FontData(FontData&&) = default;
    FontData& operator=(const FontData&) = delete;

    // A shared handle to this record: the one stored when the record was
    // made shared, or else a new shared deep copy (cache entries shared).
    std::shared_ptr<const FontData> handle() const;

    // Whether any normalised coordinate is non-zero.
    bool is_varied() const noexcept;

    // `component_budget`, when given, is the count of component loads left
    // for a larger load that this one is part of (glyf faces): nested
    // components take from it, and a load that finds it spent fails.

    // The outline in font units, instructions off, never cached.
    error::FontResult<GlyphOutlineHandle> load_glyph_outline_no_hinting(
        std::uint16_t glyph, std::uint32_t* component_budget = nullptr) const;
    // The outline in font units with instructions, through the glyph cache
    // (glyf, CFF2 and Type 1 faces): a glyph is decoded once, later calls
    // share it.
    error::FontResult<GlyphOutlineHandle> load_glyph_outline(std::uint16_t glyph,
                                                             std::uint32_t* component_budget = nullptr) const;
    // A glyf outline scaled to 26.6 by 16.16 scales; never cached.
    error::FontResult<tt::glyf::GlyphOutline> load_glyph_scaled_no_hinting(
        std::uint16_t glyph, std::int32_t x_scale, std::int32_t y_scale,
        std::uint32_t* component_budget = nullptr) const;
    // The horizontal advance in font units with the HVAR delta, or else the
    // gvar phantom-point delta, of a varied face.
    error::FontResult<std::int32_t> hmtx_hori_advance_with_gvar_delta(std::uint16_t glyph,
                                                                      std::size_t point_count) const;

    // Cached outlines (for tests and statistics; never edited by callers).
    std::size_t cached_outline_count() const noexcept { return cached_count_; }

    // Gives a freshly built record its self-handle.
    static std::shared_ptr<FontData> make_shared(FontData&& built);

private:
    tt::glyf::GlyfLoadContext glyf_context(std::uint32_t* component_budget) const noexcept;
    error::FontResult<tt::glyf::GlyphOutline> load_unshared(std::uint16_t glyph, bool instructions,
                                                            std::uint32_t* component_budget) const;

    // Weak, so that a record is released with its last face; never copied.
    struct SelfHandle {
        std::weak_ptr<const FontData> held;
        SelfHandle() = default;
        SelfHandle(const SelfHandle&) noexcept {}
        SelfHandle(SelfHandle&&) noexcept {}
        SelfHandle& operator=(const SelfHandle&) noexcept { return *this; }
    };

    // Indexed by glyph, grown to the glyph count when the first outline is
    // cached (at most 65,536 entries): every load of a hinted glyph asks.
    mutable std::vector<GlyphOutlineHandle> glyph_cache_;
    mutable std::size_t cached_count_ = 0;
    SelfHandle self_handle_;
};

// Builds the per-face record of one face of an SFNT file. `face_word` holds
// the face index in bits 0-15 and a 1-based named instance in bits 16-30.
// With `design_coords` (16.16, one per fvar axis; missing ones take the axis
// default) the named instance is not used for the coordinates. Fatal table
// errors are returned; damaged optional tables are left out, and an
// unusable gvar becomes the record's deferred error.
error::FontResult<std::shared_ptr<FontData>> build_sfnt_font_data(FileBytes file, std::uint64_t face_word,
                                                                  const std::vector<std::int32_t>* design_coords,
                                                                  bool coords_non_default, float size);

// The same over a copy of `file`; non-empty `design_coords` are used as
// above and mark the face as moved when they normalise to non-zero values.
error::FontResult<std::shared_ptr<FontData>> build_sfnt_font_data(std::span<const std::uint8_t> file,
                                                                  std::uint64_t face_word,
                                                                  std::span<const std::int32_t> design_coords = {});

}  // namespace lettrine::tables
