// PCF bitmap fonts: the directory, properties, first metric, accelerators,
// bitmap count and encodings, as far as the face needs them. Per-glyph
// bitmaps and metrics are checked for size but not kept. Each table's
// format word (always little-endian) says whether its other fields are
// big-endian.
#include "lettrine/font/pcf.hpp"

#include "lettrine/font/readers.hpp"
#include "lettrine/utf8.hpp"

#include <algorithm>

namespace lettrine::font {

using error::FontError;
using error::FontResult;

namespace {

// These errors have the InvalidTrueTypeFont kind. They are used for directory damage, and for
// properties damage when the properties table is not the file's last.
std::unexpected<FontError> stream_error(std::string_view reason) {
    return error::invalid_truetype_font("PCF stream operation: " + std::string(reason));
}

// These errors have the UnknownFileFormat kind and are used for malformed table contents.
std::unexpected<FontError> invalid(std::string_view reason) {
    return std::unexpected(FontError(FontError::Kind::UnknownFileFormat, "invalid PCF: " + std::string(reason)));
}

// Reads four bytes little-endian without a bounds check; the caller must make sure that `at + 4`
// is at most the span size.
std::uint32_t le32(std::span<const std::uint8_t> d, std::size_t at) {
    return std::uint32_t{d[at]} | std::uint32_t{d[at + 1]} << 8 | std::uint32_t{d[at + 2]} << 16 |
           std::uint32_t{d[at + 3]} << 24;
}

// The bytes of one table, read in the byte order its format word names.
struct Table {
    std::span<const std::uint8_t> bytes;
    bool big_endian = false;

    std::uint64_t size() const { return bytes.size(); }
    // Compares by subtraction, so a huge `n` cannot wrap `at + n`. For example, with a size of 10,
    // holds(8, 4) tests 4 <= 2 and fails.
    bool holds(std::uint64_t at, std::uint64_t n) const { return at <= bytes.size() && n <= bytes.size() - at; }
    // The format word is always read little-endian whatever `big_endian` says. It needs at least 4
    // bytes, which every caller checks first.
    std::uint32_t format() const { return le32(bytes, 0); }
    // Neither u16 nor u32 checks bounds; callers check the range with holds or a size test before
    // reading.
    std::uint16_t u16(std::uint64_t at) const {
        const std::uint8_t* p = bytes.data() + at;
        return static_cast<std::uint16_t>(big_endian ? p[0] << 8 | p[1] : p[1] << 8 | p[0]);
    }
    std::uint32_t u32(std::uint64_t at) const {
        const std::uint8_t* p = bytes.data() + at;
        return big_endian ? std::uint32_t{p[0]} << 24 | std::uint32_t{p[1]} << 16 | std::uint32_t{p[2]} << 8 | p[3]
                          : std::uint32_t{p[3]} << 24 | std::uint32_t{p[2]} << 16 | std::uint32_t{p[1]} << 8 | p[0];
    }
    std::int32_t i32(std::uint64_t at) const { return static_cast<std::int32_t>(u32(at)); }
    std::int16_t i16(std::uint64_t at) const { return static_cast<std::int16_t>(u16(at)); }
};

// The table of `record`, provided it lies inside the file.
std::optional<Table> table_of(std::span<const std::uint8_t> data, const PcfTableRecord& record) {
    // The check is overflow-safe in the same way as holds: the offset must not pass the end, and
    // the size must fit in what is left.
    if (record.offset > data.size() || record.size > data.size() - record.offset) return std::nullopt;
    Table t;
    t.bytes = data.subspan(record.offset, record.size);
    // Bit 2 (value 4) of the format word selects big-endian. A table shorter than 4 bytes is
    // treated as little-endian, and the readers reject it anyway.
    t.big_endian = record.size >= 4 && (le32(t.bytes, 0) & 4) != 0;
    return t;
}

// The NUL-terminated UTF-8 string at `offset` of the string table.
std::optional<std::string> pcf_string(std::span<const std::uint8_t> strings, std::int64_t offset) {
    if (offset < 0 || static_cast<std::uint64_t>(offset) >= strings.size()) return std::nullopt;
    const auto rest = strings.subspan(static_cast<std::size_t>(offset));
    const auto nul = std::find(rest.begin(), rest.end(), std::uint8_t{0});
    // A string that reaches the end of the table without a NUL is rejected, as is one that is not
    // valid UTF-8.
    if (nul == rest.end()) return std::nullopt;
    const auto text = rest.first(static_cast<std::size_t>(nul - rest.begin()));
    if (!utf8::is_valid(text)) return std::nullopt;
    return std::string(text.begin(), text.end());
}

// Every failure goes through pcf_properties_error, so `flag` decides whether the error reads as a
// broken font or as a broken stream.
FontResult<std::vector<BdfPropertyEntry>> read_properties(std::span<const std::uint8_t> data,
                                                          const PcfTableRecord& record, bool flag) {
    auto fail = [flag](std::string_view reason) { return std::unexpected(pcf_properties_error(flag, reason)); };
    const auto table = table_of(data, record);
    if (!table) return fail("properties range");
    const Table& t = *table;
    if (t.size() < 4) return fail("properties format");
    std::vector<BdfPropertyEntry> properties;
    // A properties format of 0x100 or above is not parsed; it gives an empty property list, not an
    // error, so the family later falls back to "PCF".
    if (t.format() >= 0x100) return properties;
    if (t.size() < 8) return fail("property count");
    const std::uint64_t count = t.u32(4);
    // Each property record takes 9 bytes: a 4-byte name offset, 1 type byte and a 4-byte value. A
    // count above size / 9 cannot fit, and this check also bounds the reserve below.
    if (count > t.size() / 9) return fail("property count");
    // The records are padded to a multiple of 4 bytes. For a count of 5 the padding is 3, so the
    // string size is read at 8 + 45 + 3 = 56 and the strings start at 60.
    const std::uint64_t pad = (4 - count % 4) % 4;
    const std::uint64_t size_at = 8 + 9 * count + pad;
    if (!t.holds(size_at, 4)) return fail("property string size");
    const std::uint64_t string_size = t.u32(size_at);
    if (!t.holds(size_at + 4, string_size)) return fail("property string table");
    const auto strings = t.bytes.subspan(size_at + 4, string_size);
    properties.reserve(count);
    for (std::uint64_t j = 0; j < count; ++j) {
        const std::uint64_t at = 8 + 9 * j;
        if (!t.holds(at, 4)) return fail("property name offset");
        const std::int32_t name_offset = t.i32(at);
        if (name_offset < 0) return fail("property name offset");
        auto name = pcf_string(strings, name_offset);
        if (!name) return fail("property name string");
        if (!t.holds(at + 4, 1)) return fail("property type");
        if (!t.holds(at + 5, 4)) return fail("property value");
        // A non-zero type byte means the value is an offset into the string table; zero means the
        // value is a plain signed integer.
        const bool is_string = t.bytes[at + 4] != 0;
        const std::int32_t value = t.i32(at + 5);
        if (is_string) {
            if (value < 0) return fail("property atom offset");
            auto text = pcf_string(strings, value);
            if (!text) return fail("property atom string");
            properties.push_back({std::move(*name), std::move(*text)});
        } else {
            properties.push_back({std::move(*name), value});
        }
    }
    return properties;
}

// Only the first metric record is kept, together with the record count.
struct FirstMetric {
    std::int32_t lsb = 0, rsb = 0, width = 0, ascent = 0, descent = 0;
    std::uint16_t glyphs = 0;  // the metric count, at most 0xfffe
};

FontResult<FirstMetric> read_metrics(std::span<const std::uint8_t> data, const PcfTableRecord& record) {
    const auto table = table_of(data, record);
    if (!table) return invalid("metrics range");
    const Table& t = *table;
    if (t.size() < 4) return invalid("metrics format");
    const std::uint32_t f = t.format();
    // Formats 0x000 to 0x1ff are accepted; a format of 0x100 to 0x1ff is the compressed group.
    if ((f & 0xfffffe00) != 0) return invalid("unsupported metrics format");
    const bool compressed = (f & 0xffffff00) == 0x100;
    std::uint64_t count = 0, record_size = 0, start = 0;
    // Compressed tables hold a 16-bit count at 4 and 5-byte records from 6. Uncompressed tables
    // hold a 32-bit count at 8 and 12-byte records from 8.
    if (compressed) {
        if (t.size() < 6) return invalid("compressed metric count");
        count = t.u16(4);
        record_size = 5;
        start = 6;
    } else {
        if (t.size() < 8) return invalid("metric count");
        count = t.u32(4);
        record_size = 12;
        start = 8;
    }
    // A zero count is rejected, and so is a count whose records cannot fit in the table.
    if (count == 0 || count > t.size() / record_size) return invalid("metric count out of range");
    // The count is capped at 0xfffe, and only the capped number of records is checked to be
    // present. For example, 70000 records give 65534 glyphs.
    const std::uint64_t g = std::min<std::uint64_t>(count, 0xfffe);
    if (!t.holds(start, g * record_size)) return invalid("truncated metrics");
    FirstMetric m;
    m.glyphs = static_cast<std::uint16_t>(g);
    if (compressed) {
        // Compressed fields are bytes stored with 0x80 added: 0x85 reads as 5 and 0x7e reads as
        // -2.
        auto field = [&](std::uint64_t i) { return std::int32_t{t.bytes[start + i]} - 0x80; };
        m.lsb = field(0);
        m.rsb = field(1);
        m.width = field(2);
        m.ascent = field(3);
        m.descent = field(4);
    } else {
        m.lsb = t.i16(start);
        m.rsb = t.i16(start + 2);
        m.width = t.i16(start + 4);
        m.ascent = t.i16(start + 6);
        m.descent = t.i16(start + 8);
    }
    return m;
}

struct FontExtent {
    std::int32_t ascent = 0, descent = 0;
};

// Reads the font ascent at offset 12 and the font descent at offset 16, each clamped to ±32767.
FontResult<FontExtent> read_accelerators(std::span<const std::uint8_t> data, const PcfTableRecord& record) {
    const auto table = table_of(data, record);
    if (!table) return invalid("accelerators range");
    const Table& t = *table;
    if (t.size() < 4) return invalid("accelerators format");
    // The 0x100 group adds ink bounds after the fields read here.
    if ((t.format() & 0xfffffe00) != 0) return invalid("unsupported accelerators format");
    // Each size check names the first missing field. A table shorter than 48 bytes still fails,
    // even after both values have been read.
    if (t.size() < 16) return invalid("font ascent");
    FontExtent e;
    e.ascent = std::clamp(t.i32(12), -32767, 32767);
    if (t.size() < 20) return invalid("font descent");
    e.descent = std::clamp(t.i32(16), -32767, 32767);
    if (t.size() < 48) return invalid("truncated accelerators");
    return e;
}

// Only the bitmap count is compared. It is capped at 0xfffe like the metric count, so 70000
// bitmaps still match 70000 metrics.
FontResult<void> check_bitmaps(std::span<const std::uint8_t> data, const PcfTableRecord& record, std::uint16_t glyphs) {
    const auto table = table_of(data, record);
    if (!table) return invalid("bitmaps range");
    const Table& t = *table;
    if (t.size() < 4) return invalid("bitmaps format");
    if (t.format() >= 0x100) return invalid("unsupported bitmaps format");
    if (t.size() < 8) return invalid("bitmap count");
    if (std::min<std::uint32_t>(t.u32(4), 0xfffe) != glyphs) return invalid("bitmap and metric counts differ");
    return {};
}

// Returns (character code, glyph number + 1) pairs in row-major order.
FontResult<std::vector<std::pair<std::uint32_t, std::uint16_t>>> read_encodings(std::span<const std::uint8_t> data,
                                                                               const PcfTableRecord& record,
                                                                               std::uint16_t glyphs) {
    const auto table = table_of(data, record);
    if (!table) return invalid("encodings range");
    const Table& t = *table;
    if (t.size() < 4) return invalid("encodings format");
    if (t.format() >= 0x100) return invalid("unsupported encodings format");
    if (!t.holds(4, 2)) return invalid("first encoding column");
    if (!t.holds(6, 2)) return invalid("last encoding column");
    if (!t.holds(8, 2)) return invalid("first encoding row");
    if (!t.holds(10, 2)) return invalid("last encoding row");
    const std::uint32_t first_col = t.u16(4), last_col = t.u16(6), first_row = t.u16(8), last_row = t.u16(10);
    // Rows and columns must each lie within 0..255 and must not run backwards.
    if (last_row > 255 || last_col < first_col || last_col > 255 || last_row < first_row) {
        return invalid("encoding bounds");
    }
    // For example, columns 0x20..0x7e with row 0..0 give 95 × 1 cells, so 190 bytes of 16-bit
    // glyph numbers must follow offset 14; bytes 12–13 are not read.
    const std::uint64_t cols = last_col - first_col + 1;
    const std::uint64_t rows = last_row - first_row + 1;
    if (!t.holds(14, 2 * cols * rows)) return invalid("truncated encodings");
    std::vector<std::pair<std::uint32_t, std::uint16_t>> pairs;
    for (std::uint64_t r = 0; r < rows; ++r) {
        for (std::uint64_t c = 0; c < cols; ++c) {
            const std::uint16_t number = t.u16(14 + 2 * (r * cols + c));
            // Numbers outside the metric count are skipped. Because the count is at most 0xfffe,
            // the value 0xffff is always skipped.
            if (number >= glyphs) continue;
            // The code is row × 256 + column: row 1, column 0x41 gives 0x141.
            const auto code = static_cast<std::uint32_t>((first_row + r) * 256 + first_col + c);
            // The glyph number is stored one higher, so the file's glyph 0 maps to 1.
            pairs.emplace_back(code, static_cast<std::uint16_t>(number + 1));
        }
    }
    return pairs;
}

}  // namespace

// The first four bytes are not checked here; the table count is read from offset 4.
FontResult<std::vector<PcfTableRecord>> read_pcf_directory(std::span<const std::uint8_t> data) {
    const std::uint64_t n = data.size();
    if (n < 8) return stream_error("table count");
    const std::uint64_t c = le32(data, 4);
    if (c == 0) return error::fail(FontError::Kind::PcfNoTableRecords);
    // At most nine records are read. A count above nine reads as many as fit, up to nine: a count
    // of 12 in a 100-byte file gives min(6, 9) = 6. A count of nine or less is taken as stated and
    // then checked against the file size.
    const std::uint64_t k = c <= 9 ? c : std::min<std::uint64_t>(n / 16, 9);
    const std::uint64_t directory_end = 8 + 16 * k;
    if (directory_end > n) return stream_error("truncated table directory");
    std::vector<PcfTableRecord> records;
    for (std::uint64_t i = 0; i < k; ++i) {
        const std::size_t at = static_cast<std::size_t>(8 + 16 * i);
        PcfTableRecord r;
        r.type = le32(data, at);
        r.format = le32(data, at + 4);
        r.size = le32(data, at + 8);
        r.offset = le32(data, at + 12);
        // A table may not start inside the header or the directory, nor past the end of the file.
        if (r.offset < directory_end || r.offset > n) return stream_error("table outside stream");
        // Font compilers record the full accelerator size for the file's
        // last table and write fewer bytes, so a table is read as far as
        // the file goes; a table running past its successor still fails
        // the overlap check below.
        r.size = std::min(r.size, n - r.offset);
        records.push_back(r);
    }
    // The sort is stable, so records with the same offset keep their directory order. Two tables
    // with the same offset fail the overlap check unless the earlier one is empty.
    std::stable_sort(records.begin(), records.end(), [](const auto& a, const auto& b) { return a.offset < b.offset; });
    for (std::size_t i = 1; i < records.size(); ++i) {
        // The sum cannot wrap, because both the offset and the clamped size are at most the file
        // size.
        if (records[i - 1].offset + records[i - 1].size > records[i].offset) return stream_error("overlapping tables");
    }
    return records;
}

// Returns the first record of the type in offset order; later duplicates are ignored.
FontResult<PcfTableRecord> pcf_required_table(const std::vector<PcfTableRecord>& directory, std::uint32_t type) {
    for (const auto& r : directory) {
        if (r.type == type) return r;
    }
    return invalid("required table missing");
}

FontError pcf_properties_error(bool flag, std::string_view reason) {
    return flag ? invalid(reason).error() : stream_error(reason).error();
}

// Reads the directory, then properties, metrics, accelerators, the bitmap count and the encodings,
// in that order. It returns the first error met, then builds the face info from the first metric,
// the accelerator extent and the properties.
FontResult<PcfBdfFaceInfo> parse_pcf_metadata(std::span<const std::uint8_t> data) {
    auto directory = read_pcf_directory(data);
    if (!directory) return std::unexpected(directory.error());
    const auto& records = *directory;

    const auto properties_record =
        std::find_if(records.begin(), records.end(), [](const auto& r) { return r.type == kPcfProperties; });
    // A missing properties table is a stream error, unlike the other required tables, which report
    // an invalid PCF.
    if (properties_record == records.end()) return stream_error("required table missing");
    // Damage in a properties table that ends the file reads as a broken
    // font; anywhere else as a broken stream.
    const PcfTableRecord& last = records.back();
    // "Last" means the record that matches the final sorted record in offset, size and format.
    const bool flag = properties_record->offset == last.offset && properties_record->size == last.size &&
                      properties_record->format == last.format;
    auto properties = read_properties(data, *properties_record, flag);
    if (!properties) return std::unexpected(properties.error());

    auto metrics_record = pcf_required_table(records, kPcfMetrics);
    if (!metrics_record) return std::unexpected(metrics_record.error());
    auto metric = read_metrics(data, *metrics_record);
    if (!metric) return std::unexpected(metric.error());

    auto accelerators_record = pcf_required_table(records, kPcfAccelerators);
    if (!accelerators_record) return std::unexpected(accelerators_record.error());
    auto extent = read_accelerators(data, *accelerators_record);
    if (!extent) return std::unexpected(extent.error());

    auto bitmaps_record = pcf_required_table(records, kPcfBitmaps);
    if (!bitmaps_record) return std::unexpected(bitmaps_record.error());
    if (auto checked = check_bitmaps(data, *bitmaps_record, metric->glyphs); !checked) {
        return std::unexpected(checked.error());
    }

    auto encodings_record = pcf_required_table(records, kPcfEncodings);
    if (!encodings_record) return std::unexpected(encodings_record.error());
    auto pairs = read_encodings(data, *encodings_record, metric->glyphs);
    if (!pairs) return std::unexpected(pairs.error());

    PcfBdfFaceInfo info;
    // Without a FAMILY_NAME string property the family is "PCF".
    info.family = std::string(first_string_property(*properties, "FAMILY_NAME").value_or("PCF"));
    const auto registry = first_string_property(*properties, "CHARSET_REGISTRY");
    const auto encoding = first_string_property(*properties, "CHARSET_ENCODING");
    // Unicode is set only when both charset properties are present strings and is_unicode_charset
    // accepts the pair.
    info.unicode = registry && encoding && is_unicode_charset(*registry, *encoding);
    const FirstMetric& m = *metric;
    // The width is the larger of the ink width (capped at 32767 only from above) and the advance,
    // with a minimum of 1. For example, lsb 1, rsb 7 and width 8 give 8.
    const std::int32_t ink_width = std::min(m.rsb - m.lsb, 32767);
    info.pixel_width = static_cast<std::int16_t>(std::max(1, std::max(ink_width, m.width)));
    // The height is the larger of the font's and the first glyph's ascent + descent, with a
    // minimum of 1. For example, accelerators 11 + 3 against a glyph's 10 + 2 give 14.
    const std::int32_t font_height = std::min(extent->ascent + extent->descent, 32767);
    const std::int32_t glyph_height = std::min(m.ascent + m.descent, 32767);
    info.pixel_height = static_cast<std::int16_t>(std::max(1, std::max(font_height, glyph_height)));
    info.height_alt = info.pixel_height;
    info.left_bearing = static_cast<std::int16_t>(m.lsb);
    // The descender is the accelerator descent negated: a descent of 3 gives -3.
    info.descender = static_cast<std::int16_t>(-extent->descent);
    // Both fields take the capped metric count.
    info.glyph_count = info.strike_flag = m.glyphs;
    info.encoding_pairs = std::move(*pairs);
    info.properties = std::move(*properties);
    return info;
}

}  // namespace lettrine::font
