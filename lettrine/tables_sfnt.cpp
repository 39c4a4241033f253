// Building the per-face record of an SFNT face from its tables.
#include "lettrine/be_reader.hpp"
#include "lettrine/font/var_coords.hpp"
#include "lettrine/tables.hpp"

#include <algorithm>

namespace lettrine::tables {

using error::FontResult;
using tt::make_tag;

namespace {

struct Face {
    const std::vector<std::uint8_t>& data;
    const std::vector<tt::TableRecord>& directory;

    std::optional<std::span<const std::uint8_t>> table(std::uint32_t tag) const {
        auto bytes = tt::table_bytes(data, directory, tag);
        if (!bytes) return std::nullopt;
        return *bytes;
    }
};

FontResult<HeadTable> parse_head(std::span<const std::uint8_t> bytes) {
    if (bytes.size() < 54) return error::invalid_truetype_font("head table too short (need 54 bytes)");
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
    return h;
}

}  // namespace

FontResult<std::shared_ptr<FontData>> build_sfnt_font_data(std::span<const std::uint8_t> file,
                                                           std::uint64_t face_word,
                                                           std::span<const std::int32_t> design_coords) {
    FontData fd;
    fd.data.assign(file.begin(), file.end());
    fd.face_word = face_word;
    auto where = tt::resolve_face_index(fd.data, face_word & 0xFFFF);
    if (!where) return std::unexpected(where.error());
    auto directory = tt::parse_table_directory_at(fd.data, where->offset);
    if (!directory) return std::unexpected(directory.error());
    fd.face_count = where->face_count;
    fd.directory_offset = where->offset;
    fd.table_directory = std::move(*directory);
    const Face face{fd.data, fd.table_directory};

    auto head_bytes = tt::table_bytes(fd.data, fd.table_directory, make_tag("head"));
    if (!head_bytes) return std::unexpected(head_bytes.error());
    auto head = parse_head(*head_bytes);
    if (!head) return std::unexpected(head.error());
    fd.head = *head;
    if (auto b = face.table(make_tag("maxp"))) {
        auto maxp = tt::maxp::parse_maxp(*b);
        if (!maxp) return std::unexpected(maxp.error());
        fd.maxp = *maxp;
    }
    auto hhea_bytes = tt::table_bytes(fd.data, fd.table_directory, make_tag("hhea"));
    if (!hhea_bytes) return std::unexpected(hhea_bytes.error());
    auto hhea = tt::hhea::parse_hhea(*hhea_bytes);
    if (!hhea) return std::unexpected(hhea.error());
    fd.hhea = *hhea;
    auto hmtx_bytes = tt::table_bytes(fd.data, fd.table_directory, make_tag("hmtx"));
    if (!hmtx_bytes) return std::unexpected(hmtx_bytes.error());
    auto hmtx = tt::hmtx::parse_hmtx(*hmtx_bytes, fd.hhea.number_of_h_metrics, fd.maxp.num_glyphs);
    if (!hmtx) return std::unexpected(hmtx.error());
    fd.hmtx = std::move(*hmtx);

    if (auto b = face.table(make_tag("cmap"))) {
        if (auto cmap = tt::cmap::parse_cmap(*b)) fd.cmap = std::move(*cmap);
    }
    if (auto b = face.table(make_tag("name"))) {
        if (auto name = tt::name::parse_name(*b)) fd.name = std::move(*name);
    }
    if (auto b = face.table(make_tag("OS/2"))) fd.os2 = tt::os2::parse_os2(*b);
    if (auto b = face.table(make_tag("post"))) fd.post = tt::post::parse_post(*b);
    if (auto b = face.table(make_tag("vhea"))) {
        if (auto vhea = tt::vhea::parse_vhea(*b)) {
            fd.vhea = *vhea;
            fd.has_vertical = true;
        }
    }

    auto loca = face.table(make_tag("loca"));
    auto glyf = face.table(make_tag("glyf"));
    if (loca && glyf) {
        fd.loca = *loca;
        fd.glyf = *glyf;
        fd.outline_format = OutlineFormat::Glyf;
    } else if (auto cff2 = face.table(make_tag("CFF2"))) {
        fd.outline_format = OutlineFormat::Cff2;
        auto t = tt::cff::parse_cff2(*cff2);
        if (t) fd.cff2 = std::move(*t);
        else fd.outline_table_error = t.error();
    } else if (auto cff = face.table(make_tag("CFF "))) {
        fd.outline_format = OutlineFormat::Cff;
        auto t = tt::cff::parse_cff(*cff);
        if (t) fd.cff = std::move(*t);
        else fd.outline_table_error = t.error();
    }
    if (auto b = face.table(make_tag("fpgm"))) fd.fpgm.emplace(b->begin(), b->end());
    if (auto b = face.table(make_tag("prep"))) fd.prep.emplace(b->begin(), b->end());
    if (auto b = face.table(make_tag("cvt "))) {
        const be_reader::BeReader r(*b);
        std::vector<std::int32_t> cvt;
        cvt.reserve(b->size() / 2);
        for (std::uint64_t at = 0; at + 2 <= b->size(); at += 2) cvt.push_back(r.i16_in(at));
        fd.cvt = std::move(cvt);
    }

    if (auto b = face.table(make_tag("fvar"))) {
        if (auto fvar = tt::fvar::parse_fvar(*b)) fd.fvar = std::move(*fvar);
    }
    if (fd.fvar) {
        const std::uint32_t axes = fd.fvar->axis_count;
        if (auto b = face.table(make_tag("avar"))) {
            if (auto avar = tt::avar::parse_avar(*b, axes)) fd.avar = std::move(*avar);
        }
        if (auto b = face.table(make_tag("gvar"))) {
            auto gvar = tt::gvar::parse_gvar(*b, fd.maxp.num_glyphs);
            if (gvar) fd.gvar = std::move(*gvar);
            else fd.deferred_error = gvar.error();
        }
        if (auto b = face.table(make_tag("HVAR"))) {
            if (auto hvar = tt::hvar::parse_hvar(*b, axes)) fd.hvar = std::move(*hvar);
        }
        if (auto b = face.table(make_tag("MVAR"))) {
            if (auto mvar = tt::mvar::parse_mvar(*b, axes)) fd.mvar = std::move(*mvar);
        }
        const tt::avar::AvarTable* avar = fd.avar ? &*fd.avar : nullptr;
        fd.design_coords = font::design_variation_coords_for_design_coords(&*fd.fvar, design_coords);
        fd.normalized_coords = font::normalized_variation_coords_for_design_coords(&*fd.fvar, avar, fd.design_coords);
        fd.normalized_coords_fixed = font::normalized_variation_coords_fixed(&*fd.fvar, avar, fd.design_coords);
        fd.normalized_coords_copy = fd.normalized_coords_fixed;
        fd.coords_non_default = fd.is_varied();
    }
    return FontData::make_shared(std::move(fd));
}

}  // namespace lettrine::tables
