/*
 * Builds the raw SFNT table records from a face's font data. Each builder finds its table in the
 * directory and checks a minimum length. It then reads big-endian fields at fixed offsets through
 * Fields, which turns any read past the bytes into 0. head, post and PCLT go through table(), maxp
 * bounds its bytes by the directory record itself, and hhea and vhea share metrics_header before
 * vhea adds MVAR deltas. The OS/2 record is the already parsed table.
 */
#include "lettrine/ffi/handles/face_tables.hpp"

#include "lettrine/be_reader.hpp"

#include <algorithm>

namespace lettrine::ffi::handles {

namespace {

using be_reader::BeReader;

// Reads of a table whose minimum length was checked; a field past the
// bytes (only possible where a record reads beyond its minimum) is 0.
struct Fields {
    BeReader r;
    std::uint16_t u16(std::uint64_t at) const { return r.u16(at).value_or(0); }
    std::int16_t i16(std::uint64_t at) const { return r.i16(at).value_or(0); }
    std::uint32_t u32(std::uint64_t at) const { return r.u32(at).value_or(0); }
    // A 32-bit field widened with sign.
    std::int64_t i32(std::uint64_t at) const { return r.i32(at).value_or(0); }
    std::uint8_t u8(std::uint64_t at) const { return r.u8(at).value_or(0); }
    template <std::size_t N>
    std::array<std::uint8_t, N> bytes(std::uint64_t at) const {
        std::array<std::uint8_t, N> out{};
        // Bytes are read one by one, so any missing byte is 0 while the rest are kept.
        for (std::size_t i = 0; i < N; ++i) out[i] = u8(at + i);
        return out;
    }
};

// The table's fields when it has at least `minimum` bytes.
std::optional<Fields> table(const tables::FontData& fd, const char (&tag)[5], std::size_t minimum) {
    auto bytes = tt::table_bytes(fd.data, fd.table_directory, tt::make_tag(tag));
    // A missing table and a short one are treated alike: no record.
    if (!bytes || bytes->size() < minimum) return std::nullopt;
    return Fields{BeReader(*bytes)};
}

std::optional<TT_HoriHeader> metrics_header(const tables::FontData& fd, const char (&tag)[5]) {
    // 36 bytes is exactly where number_Of_HMetrics ends (offset 34 plus 2), so every read below is
    // within the table.
    const auto t = table(fd, tag, 36);
    if (!t) return std::nullopt;
    TT_HoriHeader h;
    h.Version = t->i32(0);
    h.Ascender = t->i16(4);
    h.Descender = t->i16(6);
    h.Line_Gap = t->i16(8);
    h.advance_Width_Max = t->u16(10);
    h.min_Left_Side_Bearing = t->i16(12);
    h.min_Right_Side_Bearing = t->i16(14);
    h.xMax_Extent = t->i16(16);
    h.caret_Slope_Rise = t->i16(18);
    h.caret_Slope_Run = t->i16(20);
    h.caret_Offset = t->i16(22);
    for (std::size_t i = 0; i < 4; ++i) h.Reserved[i] = t->i16(24 + 2 * i);
    h.metric_Data_Format = t->i16(32);
    h.number_Of_HMetrics = t->u16(34);
    return h;
}

}  // namespace

// No length check here; the table was parsed with the font data.
std::optional<TT_OS2> os2_record(const tables::FontData& fd) { return fd.os2; }

std::optional<TT_Header> head_record(const tables::FontData& fd) {
    // 54 is where Glyph_Data_Format ends (52 plus 2).
    const auto t = table(fd, "head", 54);
    if (!t) return std::nullopt;
    TT_Header h;
    h.Table_Version = t->i32(0);
    h.Font_Revision = t->i32(4);
    h.CheckSum_Adjust = t->i32(8);
    h.Magic_Number = t->i32(12);
    h.Flags = t->u16(16);
    h.Units_Per_EM = t->u16(18);
    h.Created = {t->u32(20), t->u32(24)};
    h.Modified = {t->u32(28), t->u32(32)};
    h.xMin = t->i16(36);
    h.yMin = t->i16(38);
    h.xMax = t->i16(40);
    h.yMax = t->i16(42);
    h.Mac_Style = t->u16(44);
    h.Lowest_Rec_PPEM = t->u16(46);
    h.Font_Direction = t->i16(48);
    h.Index_To_Loc_Format = t->i16(50);
    h.Glyph_Data_Format = t->i16(52);
    return h;
}

std::optional<TT_MaxProfile> maxp_record(const tables::FontData& fd) {
    const tt::TableRecord* rec = tt::find_table(fd.table_directory, tt::make_tag("maxp"));
    // An offset past the file gives nothing. An offset equal to the file size leaves 0 bytes and
    // is rejected below.
    if (rec == nullptr || rec->offset > fd.data.size()) return std::nullopt;
    // Within the table's own length: the bytes after a short table belong
    // to the next one.
    const std::size_t available = std::min<std::size_t>(rec->length, fd.data.size() - rec->offset);
    // Six bytes hold the version and numGlyphs.
    if (available < 6) return std::nullopt;
    const Fields t{BeReader(fd.data.subspan(rec->offset, available))};
    TT_MaxProfile m;
    m.version = t.i32(0);
    m.numGlyphs = t.u16(4);
    // The version is tested on its upper 16 bits: 0x00005000 stops here, while 0x00010000 reads
    // the full profile.
    if ((static_cast<std::uint64_t>(m.version) & 0xFFFF0000u) == 0) return m;  // version 0.5: nothing more
    m.maxPoints = t.u16(6);
    m.maxContours = t.u16(8);
    m.maxCompositePoints = t.u16(10);
    m.maxCompositeContours = t.u16(12);
    m.maxZones = t.u16(14);
    m.maxTwilightPoints = t.u16(16);
    m.maxStorage = t.u16(18);
    // A table cut short before offset 20 reads 0 here and so also gets 64.
    m.maxFunctionDefs = std::max<std::uint16_t>(t.u16(20), 64);
    m.maxInstructionDefs = t.u16(22);
    m.maxStackElements = t.u16(24);
    m.maxSizeOfInstructions = t.u16(26);
    m.maxComponentElements = t.u16(28);
    m.maxComponentDepth = t.u16(30);
    return m;
}

std::optional<TT_HoriHeader> hhea_record(const tables::FontData& fd) { return metrics_header(fd, "hhea"); }

std::optional<TT_VertHeader> vhea_record(const tables::FontData& fd) {
    auto h = metrics_header(fd, "vhea");
    // Without a vhea table, or without MVAR, the header is returned as read.
    if (!h || !fd.mvar) return h;
    struct Target {
        std::uint32_t tag;
        std::int16_t* field;
    };
    // Each target points into h, so the loop updates the header in place.
    const Target targets[] = {{tt::make_tag("vasc"), &h->Ascender},        {tt::make_tag("vdsc"), &h->Descender},
                              {tt::make_tag("vlgp"), &h->Line_Gap},        {tt::make_tag("vcrs"), &h->caret_Slope_Rise},
                              {tt::make_tag("vcrn"), &h->caret_Slope_Run}, {tt::make_tag("vcof"), &h->caret_Offset}};
    const auto& records = fd.mvar->records;
    for (const Target& t : targets) {
        // The last record of the tag decides; only its delta is computed.
        const auto it = std::find_if(records.rbegin(), records.rend(),
                                     [&](const tt::mvar::ValueRecord& r) { return r.value_tag == t.tag; });
        if (it == records.rend()) continue;
        // The delta of the record's outer/inner item at the face's normalized coordinates.
        const std::int32_t delta = fd.mvar->store.item_delta(it->outer, it->inner, fd.normalized_coords);
        // The sum is done unsigned so it wraps instead of overflowing; 32767 plus a delta of 1
        // becomes -32768.
        const std::uint32_t sum = static_cast<std::uint32_t>(*t.field) + static_cast<std::uint32_t>(delta);
        *t.field = static_cast<std::int16_t>(sum);
    }
    return h;
}

std::optional<TT_Postscript> post_record(const tables::FontData& fd) {
    // 32 bytes is where maxMemType1 ends (28 plus 4).
    const auto t = table(fd, "post", 32);
    if (!t) return std::nullopt;
    TT_Postscript p;
    p.FormatType = t->i32(0);
    p.italicAngle = t->i32(4);
    p.underlinePosition = t->i16(8);
    p.underlineThickness = t->i16(10);
    // These unsigned 32-bit fields are widened without sign.
    p.isFixedPitch = t->u32(12);
    p.minMemType42 = t->u32(16);
    p.maxMemType42 = t->u32(20);
    p.minMemType1 = t->u32(24);
    p.maxMemType1 = t->u32(28);
    return p;
}

std::optional<TT_PCLT> pclt_record(const tables::FontData& fd) {
    // 54 bytes is where Reserved ends (53 plus 1).
    const auto t = table(fd, "PCLT", 54);
    if (!t) return std::nullopt;
    TT_PCLT p;
    p.Version = t->i32(0);
    p.FontNumber = t->u32(4);
    p.Pitch = t->u16(8);
    p.xHeight = t->u16(10);
    p.Style = t->u16(12);
    p.TypeFamily = t->u16(14);
    p.CapHeight = t->u16(16);
    p.SymbolSet = t->u16(18);
    p.TypeFace = t->bytes<16>(20);
    p.CharacterComplement = t->bytes<8>(36);
    p.FileName = t->bytes<6>(44);
    // The byte is read as signed, so 0xFF becomes -1.
    p.StrokeWeight = static_cast<std::int8_t>(t->u8(50));
    p.WidthType = static_cast<std::int8_t>(t->u8(51));
    p.SerifStyle = t->u8(52);
    p.Reserved = t->u8(53);
    return p;
}

}  // namespace lettrine::ffi::handles
