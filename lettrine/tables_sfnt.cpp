// Building the per-face record of an SFNT face from its tables: every table
// the engine uses is read once, in a fixed order; the required ones and a few
// damaged ones end the build, every other damaged table is left out.
#include "lettrine/be_reader.hpp"
#include "lettrine/font/instance_name.hpp"
#include "lettrine/font/var_coords.hpp"
#include "lettrine/tables.hpp"
#include "lettrine/tt/hinter/tables.hpp"

#include <algorithm>

namespace lettrine::tables {

using error::FontError;
using error::FontResult;
using error::invalid_truetype_font;
using tt::make_tag;

namespace {

// Lookups into one face's table directory, over the whole file.
struct Directory {
    std::span<const std::uint8_t> data;
    std::span<const tt::TableRecord> records;

    // The first record with the tag, when it lies wholly inside the file.
    std::optional<std::span<const std::uint8_t>> table(std::uint32_t tag) const {
        const tt::TableRecord* rec = tt::find_table(records, tag);
        if (rec == nullptr) return std::nullopt;
        return be_reader::BeReader(data).slice(rec->offset, rec->length);
    }
    // maxp and gasp: from the record's offset to the end of the file.
    std::optional<std::span<const std::uint8_t>> tail(std::uint32_t tag) const {
        const tt::TableRecord* rec = tt::find_table(records, tag);
        // The record's length is not used here; an offset equal to the file size gives an empty
        // span.
        if (rec == nullptr || rec->offset > data.size()) return std::nullopt;
        return data.subspan(rec->offset);
    }
    bool has_record(std::uint32_t tag) const { return tt::find_table(records, tag) != nullptr; }
};

FontResult<HeadTable> parse_head(std::span<const std::uint8_t> bytes) {
    // 54 bytes covers index_to_loc_format, the last field read, at offset 50.
    if (bytes.size() < 54) return invalid_truetype_font("head table too short (need 54 bytes)");
    const be_reader::BeReader r(bytes);
    HeadTable h;
    h.flags = r.u16_in(16);
    h.units_per_em = r.u16_in(18);
    h.x_min = r.i16_in(36);
    h.y_min = r.i16_in(38);
    h.x_max = r.i16_in(40);
    h.y_max = r.i16_in(42);
    h.mac_style = r.u16_in(44);
    h.lowest_rec_ppem = r.u16_in(46);
    h.index_to_loc_format = r.i16_in(50);
    // Any value outside the range ends the build: 2048 passes and 8 fails.
    if (h.units_per_em < 16 || h.units_per_em > 16384) {
        return std::unexpected(FontError(FontError::Kind::InvalidFontTable,
                                         "head: units_per_em " + std::to_string(h.units_per_em) +
                                             " is outside 16..=16384"));
    }
    return h;
}

// These names are kept when the face has no parsable name table.
tt::name::NameTable default_name_table() {
    tt::name::NameTable t;
    t.family_name = "Unknown";
    t.subfamily_name = "Regular";
    return t;
}

}  // namespace

FontResult<std::shared_ptr<FontData>> build_sfnt_font_data(FileBytes file, std::uint64_t face_word,
                                                           const std::vector<std::int32_t>* design_coords,
                                                           bool coords_non_default, float size) {
    FontData fd;
    fd.file = std::move(file);
    fd.data = *fd.file;
    fd.face_word = face_word;
    // The low 16 bits pick the face of a collection; the result gives its directory offset and the
    // file's face count.
    auto where = tt::resolve_face_index(fd.data, face_word & 0xFFFF);
    if (!where) return std::unexpected(where.error());
    auto directory = tt::parse_table_directory_at(fd.data, where->offset);
    if (!directory) return std::unexpected(directory.error());
    fd.face_count = where->face_count;
    fd.directory_offset = where->offset;
    fd.table_directory = std::move(*directory);
    const Directory face{fd.data, fd.table_directory};

    if (auto b = face.table(make_tag("fvar"))) {
        if (auto fvar = tt::fvar::parse_fvar(*b)) fd.fvar = std::move(*fvar);
    }
    if (fd.fvar) {
        // avar is read only with fvar, because its parser takes the axis count; a damaged avar is
        // dropped.
        if (auto b = face.table(make_tag("avar"))) {
            if (auto avar = tt::avar::parse_avar(*b, fd.fvar->axis_count)) fd.avar = std::move(*avar);
        }
    }
    const auto instance = static_cast<std::uint32_t>((face_word >> 16) & 0x7FFF);
    // Instances are 1-based and 0 means none. For example, face_word 0x20000 asks for instance 2,
    // which fails without fvar or when fvar has fewer than 2 instances.
    if (instance != 0 && (!fd.fvar || instance > fd.fvar->instance_count)) {
        return invalid_truetype_font("named instance " + std::to_string(instance) + " is unavailable");
    }

    auto head_bytes = face.table(make_tag("head"));
    if (!head_bytes) return invalid_truetype_font("missing 'head' table");
    auto head = parse_head(*head_bytes);
    if (!head) return std::unexpected(head.error());
    fd.head = *head;

    if (!face.has_record(make_tag("maxp"))) return invalid_truetype_font("missing 'maxp' table");
    auto maxp_bytes = face.tail(make_tag("maxp"));
    if (!maxp_bytes) return invalid_truetype_font("invalid 'maxp' table offset");
    // A maxp that fails to parse is not fatal: fd.maxp stays default-constructed.
    if (auto maxp = tt::maxp::parse_maxp(*maxp_bytes)) fd.maxp = *maxp;
    // This count bounds the hmtx, vmtx, hdmx and gvar parses below.
    const std::uint16_t glyph_count = fd.maxp.num_glyphs;

    auto cmap_bytes = face.table(make_tag("cmap"));
    if (!cmap_bytes) return invalid_truetype_font("missing 'cmap' table");
    // cmap must have a record, but a cmap that fails to parse leaves the default-constructed
    // table.
    if (auto cmap = tt::cmap::parse_cmap(*cmap_bytes)) fd.cmap = std::move(*cmap);

    auto hhea_bytes = face.table(make_tag("hhea"));
    if (!hhea_bytes) return invalid_truetype_font("missing 'hhea' table");
    auto hhea = tt::hhea::parse_hhea(*hhea_bytes);
    // Unlike cmap and maxp, a damaged hhea ends the build; its number_of_h_metrics drives the hmtx
    // parse.
    if (!hhea) return std::unexpected(hhea.error());
    fd.hhea = *hhea;

    auto hmtx_bytes = face.table(make_tag("hmtx"));
    if (!hmtx_bytes) return invalid_truetype_font("missing 'hmtx' table");
    if (auto hmtx = tt::hmtx::parse_hmtx(*hmtx_bytes, fd.hhea.number_of_h_metrics, glyph_count)) {
        fd.hmtx = std::move(*hmtx);
    }

    // A default table is set first, so fd.name always holds a value and the dereferences below
    // need no check.
    fd.name = default_name_table();
    if (auto b = face.table(make_tag("name"))) {
        if (auto name = tt::name::parse_name(*b)) fd.name = std::move(*name);
    }
    if (instance != 0) {
        // fd.fvar holds a value here, because a non-zero instance without fvar has already failed;
        // the PostScript name is replaced only when one can be derived.
        if (auto ps = font::named_instance_postscript_name(fd.name->records, &*fd.fvar, instance)) {
            fd.name->postscript_name = std::move(*ps);
        }
    }
    if (auto b = face.table(make_tag("OS/2"))) fd.os2 = tt::os2::parse_os2(*b);
    // WWS family names are chosen when OS/2 is present, its version is not 0xFFFF and fs_selection
    // bit 8 (0x100) is set.
    const bool wws = fd.os2 && fd.os2->version != 0xFFFF && (fd.os2->fs_selection & 0x100) != 0;
    fd.name->family_name = tt::name::family_name(fd.name->records, wws);
    fd.name->subfamily_name = tt::name::subfamily_name(fd.name->records, wws);

    if (auto b = face.table(make_tag("post"))) fd.post = tt::post::parse_post(*b);
    // Like maxp, gasp is read from its offset to the end of the file.
    if (auto b = face.tail(make_tag("gasp"))) fd.gasp = tt::gasp::parse_gasp(*b);
    if (auto b = face.table(make_tag("vhea"))) {
        auto vhea = tt::vhea::parse_vhea(*b);
        // A vhea that fails to parse ends the build. vmtx is looked for only after a good vhea,
        // which supplies its long-metric count.
        if (!vhea) return std::unexpected(vhea.error());
        fd.vhea = *vhea;
        fd.has_vertical = true;
        if (auto v = face.table(make_tag("vmtx"))) {
            fd.vmtx = tt::vmtx::parse_vmtx(*v, vhea->num_of_long_ver_metrics, glyph_count);
        }
    }
    if (auto b = face.table(make_tag("hdmx"))) fd.hdmx = tt::hdmx::parse_hdmx(*b, glyph_count);

    if (auto b = face.table(make_tag("gvar"))) {
        auto gvar = tt::gvar::parse_gvar(*b, glyph_count);
        // A gvar that fails to parse, or whose axis count differs from fvar's, is not fatal: it is
        // left out and recorded as deferred_error. Without fvar, a parsed gvar is kept.
        if (!gvar) {
            fd.deferred_error = gvar.error();
        } else if (fd.fvar && gvar->axis_count != fd.fvar->axis_count) {
            fd.deferred_error = FontError(FontError::Kind::InvalidFontTable, "gvar axis count mismatch");
        } else {
            fd.gvar = std::move(*gvar);
        }
    }

    const tt::fvar::FvarTable* fvar = fd.fvar ? &*fd.fvar : nullptr;
    const tt::avar::AvarTable* avar = fd.avar ? &*fd.avar : nullptr;
    // Explicit design coordinates take precedence over the named instance.
    if (design_coords != nullptr) {
        fd.design_coords = font::design_variation_coords_for_design_coords(fvar, *design_coords);
        fd.normalized_coords = font::normalized_variation_coords_for_design_coords(fvar, avar, fd.design_coords);
    } else {
        fd.design_coords = font::design_variation_coords_for_named_instance(fvar, instance);
        fd.normalized_coords = font::normalized_variation_coords_for_named_instance(fvar, avar, instance);
    }
    // The fixed-point coordinates are always derived from design_coords, whichever path set them;
    // the copy starts equal to them.
    fd.normalized_coords_fixed = font::normalized_variation_coords_fixed(fvar, avar, fd.design_coords);
    fd.normalized_coords_copy = fd.normalized_coords_fixed;

    // HVAR and MVAR need fvar's axis count, so without fvar they are not read.
    if (fvar != nullptr) {
        if (auto b = face.table(make_tag("HVAR"))) {
            if (auto hvar = tt::hvar::parse_hvar(*b, fvar->axis_count)) fd.hvar = std::move(*hvar);
        }
        if (auto b = face.table(make_tag("MVAR"))) {
            if (auto mvar = tt::mvar::parse_mvar(*b, fvar->axis_count)) fd.mvar = std::move(*mvar);
        }
    }
    if (auto b = face.table(make_tag("kern"))) fd.kern_pairs = tt::kern::parse_kern(*b);
    fd.sbit = tt::sbit::parse_sbit(fd.table_directory, fd.data);
    // sbix is read only when parse_sbit gives nothing.
    if (!fd.sbit) fd.sbix = tt::sbix::parse_sbix(fd.table_directory, fd.data);
    if (auto b = face.table(make_tag("SVG "))) fd.svg = tt::svg::parse_svg(*b);

    if (auto b = face.table(make_tag("CFF "))) {
        auto cff = tt::cff::parse_cff(*b);
        // Unlike most optional tables, a damaged CFF or CFF2 ends the build.
        if (!cff) return std::unexpected(cff.error());
        fd.cff = std::move(*cff);
    }
    if (auto b = face.table(make_tag("CFF2"))) {
        auto cff2 = tt::cff::parse_cff2(*b);
        if (!cff2) return std::unexpected(cff2.error());
        fd.cff2 = std::move(*cff2);
    }
    // A bitmap-only face (sbix, or colour or mono strikes) draws without
    // outlines; refusing it would refuse every bitmap emoji font.
    const bool glyf_excused = fd.cff || fd.cff2 || fd.sbix || (fd.sbit && !fd.sbit->strikes.empty());
    // loca and glyf are required unless CFF, CFF2, sbix or a non-empty set of sbit strikes
    // supplies the glyphs; an excused face keeps whichever of the two it has.
    if (auto b = face.table(make_tag("loca"))) fd.loca = *b;
    else if (!glyf_excused) return error::fail(FontError::Kind::LocationsTableMissing);
    if (auto b = face.table(make_tag("glyf"))) fd.glyf = *b;
    else if (!glyf_excused) return invalid_truetype_font("missing 'glyf' table");
    // CFF wins over CFF2, and either wins over glyf; the format is None when no outline table has
    // bytes, as in a bitmap-only face.
    fd.outline_format = fd.cff    ? OutlineFormat::Cff
                        : fd.cff2 ? OutlineFormat::Cff2
                        : !fd.glyf.empty() ? OutlineFormat::Glyf
                                           : OutlineFormat::None;

    // The hinting programs and control values in the forms an execution
    // context takes (control values in font units times 64).
    if (auto b = face.table(make_tag("fpgm"))) fd.fpgm = tt::hinter::tables::parse_fpgm(*b);
    // prep goes through parse_fpgm as well, so it takes the same byte-vector form.
    if (auto b = face.table(make_tag("prep"))) fd.prep = tt::hinter::tables::parse_fpgm(*b);
    if (auto b = face.table(make_tag("cvt "))) fd.cvt = tt::hinter::tables::parse_cvt(*b);

    // These are stored as given; the span overload passes false and 0.
    fd.coords_non_default = coords_non_default;
    fd.size = size;
    // The spans into *fd.file survive the move, because the bytes live behind the FileBytes
    // pointer.
    return FontData::make_shared(std::move(fd));
}

FontResult<std::shared_ptr<FontData>> build_sfnt_font_data(std::span<const std::uint8_t> file,
                                                           std::uint64_t face_word,
                                                           std::span<const std::int32_t> design_coords) {
    // The caller's bytes are copied, so the record does not depend on the span's lifetime.
    auto bytes = std::make_shared<const std::vector<std::uint8_t>>(file.begin(), file.end());
    // With no coordinates, face_word's named instance, if any, sets them.
    if (design_coords.empty()) return build_sfnt_font_data(std::move(bytes), face_word, nullptr, false, 0);
    const std::vector<std::int32_t> given(design_coords.begin(), design_coords.end());
    auto fd = build_sfnt_font_data(std::move(bytes), face_word, &given, false, 0);
    // On this path the moved flag follows the result: it is set only when some normalised
    // coordinate is non-zero, so coordinates equal to the axis defaults leave it false.
    if (fd) (*fd)->coords_non_default = (*fd)->is_varied();
    return fd;
}

}  // namespace lettrine::tables
