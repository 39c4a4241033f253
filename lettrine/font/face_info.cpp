// What an opened face tells about itself: its flag word, its format name and
// the face-level summary the handle layer builds its face record from.
#include "lettrine/font/font_face.hpp"

#include "lettrine/font.hpp"

#include <algorithm>

namespace lettrine::font {

namespace {

// The number of named instances a face reports: fvar's, plus one for the
// default instance unless fvar lists it itself.
std::uint32_t named_instance_count(const tables::FontData& fd) {
    if (!fd.fvar) return 0;
    const auto& fvar = *fd.fvar;
    // An instance counts as the default only when it has one coordinate per axis and each equals
    // that axis's default value.
    const bool lists_default = std::any_of(fvar.instances.begin(), fvar.instances.end(), [&](const auto& inst) {
        if (inst.coordinates.size() != fvar.axes.size()) return false;
        for (std::size_t i = 0; i < fvar.axes.size(); ++i) {
            if (inst.coordinates[i] != fvar.axes[i].default_value) return false;
        }
        return true;
    });
    // E.g. three instances, none at the defaults, give 4; the cap keeps the count within the 16
    // bits that face_info shifts it into.
    return std::min<std::uint32_t>(std::uint32_t{fvar.instance_count} + (lists_default ? 0 : 1), 0xFFFF);
}

}  // namespace

const char* Font::font_format() const {
    switch (kind) {
    case FaceKind::Sfnt: {
        const auto& fd = *font_data;
        const std::uint64_t at = fd.directory_offset;
        // The bounds are checked before the four bytes at the table directory are read; the tag
        // OTTO there marks CFF outlines.
        const bool otto = at <= fd.data.size() && fd.data.size() - at >= 4 && fd.data[at] == 'O' &&
                          fd.data[at + 1] == 'T' && fd.data[at + 2] == 'T' && fd.data[at + 3] == 'O';
        return otto ? "CFF" : "TrueType";
    }
    case FaceKind::Bdf:
        return "BDF";
    case FaceKind::Pcf:
        return "PCF";
    case FaceKind::Pfr:
        return "PFR";
    case FaceKind::CidType1:
        return "CID Type 1";
    case FaceKind::Type1:
        return "Type 1";
    case FaceKind::Type42:
        return "Type 42";
    case FaceKind::WinFnt:
        return "Windows FNT";
    }
    // Reached only for a kind value outside the enumerators.
    return "TrueType";
}

std::uint32_t Font::face_flags() const {
    using namespace face_flag;
    switch (kind) {
    case FaceKind::Bdf:
    case FaceKind::Pcf:
        return kFixedSizes | kHorizontal;
    case FaceKind::WinFnt: {
        std::uint32_t f = kFixedSizes | kHorizontal;
        // A Windows FNT face is fixed-width when its header gives a pixel width or its average
        // width equals its maximum.
        if (winfnt && (winfnt->pixel_width != 0 || winfnt->avg_width == winfnt->max_width)) f |= kFixedWidth;
        return f;
    }
    case FaceKind::Pfr: {
        // A PFR face without its parsed record reports no flags at all.
        if (!pfr) return 0;
        std::uint32_t f = kScalable | (pfr->vertical ? kVertical : kHorizontal);
        if (!pfr->proportional) f |= kFixedWidth;
        if (!pfr->kerning_pairs.empty()) f |= kKerning;
        return f;
    }
    case FaceKind::CidType1:
    case FaceKind::Type1:
    case FaceKind::Type42: {
        const bool fixed_pitch = type1 && type1->metadata.is_fixed_pitch;
        // CID-keyed faces get kCidKeyed where the other two kinds get kGlyphNames.
        std::uint32_t f = kind == FaceKind::CidType1 ? kScalable | kHorizontal | kHinter | kCidKeyed
                                                     : kScalable | kHorizontal | kGlyphNames | kHinter;
        if (fixed_pitch) f |= kFixedWidth;
        if (kind == FaceKind::Type1 && type1 && type1->multiple_master) f |= kMultipleMasters;
        if (kind == FaceKind::Type1 && type1_mm_coords_set) f |= kVariation;
        return f;
    }
    case FaceKind::Sfnt:
        break;
    }
    // Only SFNT faces reach here.
    const tables::FontData& fd = *font_data;
    std::uint32_t f = kScalable | kSfnt | kHorizontal;
    if (fd.sbit) {
        if (!fd.sbit->strikes.empty()) f |= kFixedSizes;
        // A colour bitmap table makes the face non-scalable.
        if (fd.sbit->is_color) f = (f & ~kScalable) | kColor;
    }
    if (fd.sbix) {
        // The mask 0x3FFE clears kScalable and every bit from kColor upward, and then kColor is
        // set again.
        f = (f & 0x3FFE) | kColor;
        if (!fd.glyf.empty() || fd.cff || fd.cff2) f |= kSbixAndOutlines;
        if ((fd.sbix->flags & 0x2) != 0) f |= kSbixDrawOutlines;
        if (!fd.sbix->strikes.empty()) f |= kFixedSizes;
    }
    if (fd.post && fd.post->is_fixed_pitch != 0) f |= kFixedWidth;
    // Glyph names come from a non-CID CFF table, or else from a post table of version 1.0, 2.0 or
    // 2.5.
    if (fd.cff && !fd.cff->cid) f |= kGlyphNames;
    else if (fd.post && (fd.post->version == 0x00010000 || fd.post->version == 0x00020000 ||
                         fd.post->version == 0x00025000)) {
        f |= kGlyphNames;
    }
    if (fd.has_vertical && fd.vmtx) f |= kVertical;
    if (fd.kern_pairs && !fd.kern_pairs->empty()) f |= kKerning;
    if (fd.fvar && !fd.fvar->axes.empty()) f |= kMultipleMasters;
    if (fd.coords_non_default) f |= kVariation;
    if (fd.svg) f |= kSvgDocuments;
    // A file starting with the bytes 00 01 00 00, or any face with a glyf table, is marked as
    // having a hinter.
    const bool true_type_file = fd.data.size() >= 4 && fd.data[0] == 0 && fd.data[1] == 1 && fd.data[2] == 0 &&
                                fd.data[3] == 0;
    if (true_type_file || tt::find_table(fd.table_directory, tt::make_tag("glyf")) != nullptr) f |= kHinter;
    return f;
}

FaceInfo Font::face_info() const {
    const tables::FontData& fd = *font_data;
    FaceInfo info;
    info.family_name = family_name;
    info.style_name = style_name;
    if (fd.name) info.postscript_name = fd.name->postscript_name;
    info.format_name = font_format();
    info.face_count = fd.face_count;
    info.face_word = fd.face_word;
    info.x_min = fd.head.x_min;
    info.y_min = fd.head.y_min;
    info.x_max = fd.head.x_max;
    info.y_max = fd.head.y_max;
    info.max_advance_width = fd.hhea.advance_width_max;
    info.face_flags = face_flags();
    info.units_per_em = fd.head.units_per_em;
    info.glyph_count = fd.maxp.num_glyphs;
    const LineMetrics line = face_line_metrics(fd);
    info.ascender = static_cast<std::int16_t>(line.ascender);
    info.descender = static_cast<std::int16_t>(line.descender);
    info.height = line.height;
    // Without vertical metrics, the largest vertical advance falls back to the line height.
    info.max_advance_height = fd.has_vertical && fd.vhea ? fd.vhea->advance_height_max : info.height;
    // mac_style bit 1 (italic) becomes bit 0 and bit 0 (bold) becomes bit 1; the named instance
    // count fills the high 16 bits.
    info.style_flags = ((fd.head.mac_style & 0x2) != 0 ? 1u : 0u) | ((fd.head.mac_style & 0x1) != 0 ? 2u : 0u) |
                       named_instance_count(fd) << 16;
    // A Type 1 face's underline values are taken as stored; otherwise post's position is moved
    // down by half its thickness, e.g. -100 with thickness 50 gives -125.
    if (type1) {
        info.underline_position = type1->font_info.underline_position;
        info.underline_thickness = static_cast<std::int16_t>(type1->font_info.underline_thickness);
    } else if (fd.post) {
        info.underline_thickness = fd.post->underline_thickness;
        info.underline_position =
            static_cast<std::int16_t>(fd.post->underline_position - fd.post->underline_thickness / 2);
    }
    // Zero when the face has no OS/2 table.
    info.fs_type = fd.os2 ? fd.os2->fs_type : 0;
    return info;
}

std::vector<CharmapInfo> Font::charmaps() const {
    if (kind == FaceKind::Type1) {
        // A Type 1 face's charmaps follow its encoding kind, or None when it has no encoding;
        // every other kind lists its cmap entries.
        return type1_charmaps(type1 && type1->encoding ? type1->encoding->kind : Type1EncodingKind::None);
    }
    return sfnt_charmaps(font_data->cmap);
}

}  // namespace lettrine::font
