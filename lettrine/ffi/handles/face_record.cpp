/*
 * Builds the C-layout face record from a parsed font in one pass. It copies the face summary and
 * metrics, the raw SFNT table records, the fixed strikes, the colour tables, the charmap list with
 * its encoding tags, the family and style names and the PostScript data. The face itself then
 * moves into shared state, and unless no sizes were asked for, one size record is registered whose
 * id is the address of a heap cell it owns. sync_active_size_state copies the shared face's
 * current active size state and metrics back into the record and its active size entry.
 */
#include "lettrine/ffi/handles/face.hpp"

#include "lettrine/autohint/style_map.hpp"
#include "lettrine/tt/name.hpp"

#include <algorithm>
#include <limits>

namespace lettrine::ffi::handles {

namespace {

// Platform 3 encodings 0-6 and platform 7 encodings 0-3.
constexpr std::array<std::uint32_t, 7> kWindowsTags{encoding_tag("symb"), encoding_tag("unic"), encoding_tag("sjis"),
                                                    encoding_tag("gb  "), encoding_tag("big5"), encoding_tag("wans"),
                                                    encoding_tag("joha")};
constexpr std::array<std::uint32_t, 4> kAdobeTags{encoding_tag("ADOB"), encoding_tag("ADBE"), encoding_tag("ADBC"),
                                                  encoding_tag("lat1")};

// A copy usable as a C string: absent when the text holds a NUL byte.
std::optional<std::string> c_string(const std::optional<std::string>& s) {
    // An absent text and a text with an embedded NUL both give nothing; any other text is copied
    // whole.
    if (!s || s->find('\0') != std::string::npos) return std::nullopt;
    return *s;
}

PS_FontInfoRec font_info_record(const font::Type1FontInfo& info) {
    return {c_string(info.version), c_string(info.notice), c_string(info.full_name), c_string(info.family_name),
            c_string(info.weight)};
}

// The offset of the "cvt " table in the file, or 0 when the directory has no such table; it
// becomes the stream's third field.
std::uint64_t cvt_position(const tables::FontData& fd) {
    const tt::TableRecord* cvt = tt::find_table(fd.table_directory, tt::make_tag("cvt "));
    return cvt != nullptr ? cvt->offset : 0;
}

void fill_names(LT_Face& r, const font::Font& font, const font::FaceInfo& summary) {
    r.postscript_name = summary.postscript_name;
    const tables::FontData& fd = font.data();
    // Faces that are not SFNT take the summary's names unchanged.
    if ((summary.face_flags & font::face_flag::kSfnt) == 0) {
        r.family_name = summary.family_name;
        r.style_name = summary.style_name;
        return;
    }
    // Presence comes from the name records themselves, so a face whose
    // table lacks the family gets none even though the summary made one up.
    const bool wws = fd.os2 && fd.os2->version != 0xFFFF && (fd.os2->fs_selection & 0x100) != 0;
    // Without a name table the span is empty, so both lookups fail and neither name is set.
    const std::span<const tt::name::NameRecord> records =
        fd.name ? std::span<const tt::name::NameRecord>(fd.name->records) : std::span<const tt::name::NameRecord>();
    if (tt::name::selected_family_name_from_records(records, wws)) r.family_name = summary.family_name;
    if (tt::name::selected_subfamily_name_from_records(records, wws)) r.style_name = summary.style_name;
}

void set_cid(LT_Face& r, const std::optional<std::string>& registry, const std::optional<std::string>& ordering,
             std::int64_t supplement) {
    r.cid_registry = c_string(registry);
    r.cid_ordering = c_string(ordering);
    // A supplement outside 32 bits keeps its low 32 bits; -1 becomes 0xFFFFFFFF.
    r.cid_supplement = static_cast<std::uint32_t>(supplement);
}

void fill_postscript_data(LT_Face& r, const font::Font& font) {
    // A face read from Type 1 dictionaries (Type 1, CID-keyed or Type 42)
    // answers from them; CFF data answers otherwise.
    const tables::FontData& fd = font.data();
    if (font.type1) {
        const font::Type1Face& t1 = *font.type1;
        r.ps_font_info = font_info_record(t1.font_info);
        if (t1.multiple_master) {
            for (const std::string& name : t1.multiple_master->axis_names) {
                // Axis names holding a NUL are dropped, so this list can be shorter than the
                // font's axis list.
                if (auto c = c_string(name)) r.mm_axis_names.push_back(std::move(*c));
            }
        }
        // A CID-keyed Type 1 face stops here, so its CID fields come from the Type 1 dictionary.
        // Other Type 1 faces fall through and still take CID fields from CFF data when that
        // exists.
        if (t1.cid) return set_cid(r, t1.cid->registry, t1.cid->ordering, t1.cid->supplement);
    } else if (fd.cff) {
        r.ps_font_info = font_info_record(fd.cff->font_info);
    }
    if (fd.cff && fd.cff->cid) set_cid(r, fd.cff->cid->registry, fd.cff->cid->ordering, fd.cff->cid->supplement);
}

void fill_charmaps(LT_Face& r, const font::Font& font) {
    const std::vector<font::CharmapInfo> charmaps = font.charmaps();
    // For BDF and PCF, platform 0 charmaps get no encoding tag and the format is stored as -1.
    const bool bdf_or_pcf = font.kind == font::FaceKind::Bdf || font.kind == font::FaceKind::Pcf;
    r.charmaps.reserve(charmaps.size());
    r.charmap_metadata.reserve(charmaps.size());
    for (const font::CharmapInfo& c : charmaps) {
        // Both vectors are filled in the same loop, so charmap_metadata[i] always describes
        // charmaps[i].
        r.charmaps.push_back({nullptr, charmap_encoding_tag(c.platform_id, c.encoding_id, bdf_or_pcf), c.platform_id,
                              c.encoding_id});
        r.charmap_metadata.push_back({bdf_or_pcf ? -1 : std::int64_t{c.format}, c.language});
    }
    // The font's selected charmap becomes an index into the record's list, or -1.
    r.charmap = charmap_record_index(font.charmap_index, charmaps.size());
}

}  // namespace

LT_Size_Metrics size_metrics_record(const font::SizeMetrics& m) {
    return {m.x_ppem, m.y_ppem, m.x_scale, m.y_scale, m.ascender, m.descender, m.height, m.max_advance};
}

// For example, selected 3 with count 3 gives -1, as do any negative value and any value above the
// int32 maximum.
std::int32_t charmap_record_index(std::ptrdiff_t selected, std::size_t count) noexcept {
    return selected >= 0 && static_cast<std::size_t>(selected) < count &&
                   selected <= std::numeric_limits<std::int32_t>::max()
               ? static_cast<std::int32_t>(selected)
               : -1;
}

// Platform 3 encodings 0-6 and platform 7 encodings 0-3 index the tables above. Platform 3
// encoding 10 is also Unicode, platform 1 is tagged only for encoding 0, and every other pair gets
// no tag.
std::uint32_t charmap_encoding_tag(std::uint16_t platform_id, std::uint16_t encoding_id, bool bdf_or_pcf) noexcept {
    switch (platform_id) {
    case 0:
        return bdf_or_pcf ? LT_ENCODING_NONE : LT_ENCODING_UNICODE;
    case 1:
        return encoding_id == 0 ? encoding_tag("armn") : LT_ENCODING_NONE;
    case 2:
        return LT_ENCODING_UNICODE;
    case 3:
        if (encoding_id < kWindowsTags.size()) return kWindowsTags[encoding_id];
        return encoding_id == 10 ? LT_ENCODING_UNICODE : LT_ENCODING_NONE;
    case 7:
        return encoding_id < kAdobeTags.size() ? kAdobeTags[encoding_id] : LT_ENCODING_NONE;
    default:
        return LT_ENCODING_NONE;
    }
}

LT_Face face_to_ffi(api::Face face, bool no_sizes, const LT_LibraryValue& library) {
    const font::Font& font = face.font();
    const tables::FontData& fd = font.data();
    const font::FaceInfo summary = font.face_info();
    LT_Face r;

    // The stream points into the font data without copying, so that data must outlive the record.
    r.stream = {fd.data.data(), fd.data.size(), cvt_position(fd)};

    r.num_faces = static_cast<std::int64_t>(summary.face_count);
    r.face_index = static_cast<std::int64_t>(summary.face_word);
    r.face_flags = summary.face_flags;
    r.style_flags = summary.style_flags;
    r.num_glyphs = summary.glyph_count;
    r.bbox = {summary.x_min, summary.y_min, summary.x_max, summary.y_max};
    r.units_per_EM = summary.units_per_em;
    r.ascender = summary.ascender;
    r.descender = summary.descender;
    // The record's metrics are 16-bit; wider summary values keep their low bits.
    r.height = static_cast<std::int16_t>(summary.height);
    r.max_advance_width = static_cast<std::int16_t>(summary.max_advance_width);
    r.max_advance_height = static_cast<std::int16_t>(summary.max_advance_height);
    r.underline_position = summary.underline_position;
    r.underline_thickness = summary.underline_thickness;

    fill_postscript_data(r, font);
    r.size_metrics = size_metrics_record(font.size_metrics);

    r.os2 = os2_record(fd);
    r.head = head_record(fd);
    r.maxp = maxp_record(fd);
    r.hhea = hhea_record(fd);
    r.vhea = vhea_record(fd);
    r.post = post_record(fd);
    r.pclt = pclt_record(fd);

    r.available_sizes = available_sizes(font);
    // The count saturates at the int32 maximum, while available_sizes keeps every strike.
    r.num_fixed_sizes = static_cast<std::int32_t>(
        std::min<std::size_t>(r.available_sizes.size(), std::numeric_limits<std::int32_t>::max()));

    ColourTables colour = colour_tables(font);
    r.cpal = std::move(colour.cpal);
    r.colr_v0 = std::move(colour.colr_v0);
    r.colr_v1 = std::move(colour.colr_v1);

    fill_charmaps(r, font);
    r.glyph_style_map = autohint::styles::glyph_style_map(fd.cmap, summary.glyph_count);
    fill_names(r, font, summary);

    // The state must be read before the face is moved on the next line; after the move `face` is
    // no longer usable.
    const api::ActiveSizeState state = face.active_size_state();
    r.face_state = std::make_shared<api::Face>(std::move(face));
    r.sizes = std::make_shared<SizeList>();
    if (!no_sizes) {
        // The heap cell's only use is its address. That address serves as a size id unique among
        // live cells, and it stays fixed while the size record owns the cell.
        auto handle = std::make_unique<std::uint64_t>(0);
        const auto id = static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(handle.get()));
        r.sizes->records.push_back({state, std::move(handle), id});
        r.sizes->active = id;
        r.size = id;
        register_size_handle(id, r.face_state, r.sizes);
    }

    r.library = library;
    r.no_sizes = no_sizes;
    return r;
}

void sync_active_size_state(LT_Face& face) {
    const font::Font& font = face.face_state->font();
    // With no active id, or an id not in the list, the record's size becomes 0, but the size
    // metrics are still refreshed from the font.
    SizeRecord* active = face.sizes->active ? face.sizes->find(*face.sizes->active) : nullptr;
    if (active != nullptr) active->state = face.face_state->active_size_state();
    face.size = active != nullptr ? active->id : 0;
    face.size_metrics = size_metrics_record(font.size_metrics);
}

}  // namespace lettrine::ffi::handles
