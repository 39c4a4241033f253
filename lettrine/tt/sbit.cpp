/*
 * Finds and decodes embedded bitmap glyphs. parse_sbit picks a location table and a data table,
 * reads the 48-byte strike records and keeps views of both tables. find_image walks a strike's
 * index subtables to find a glyph's byte range in the data table, then decodes that range into
 * byte-aligned rows. Compound images recurse through the same find and share one CompoundBudget
 * per top-level call, so the depth and image limits hold across the whole tree.
 * strike_metrics_for_ppem turns a strike's signed byte line metrics into 26.6 values.
 */
#include "lettrine/tt/sbit.hpp"

#include "lettrine/be_reader.hpp"
#include "lettrine/fixed.hpp"

#include <algorithm>
#include <string>

namespace lettrine::tt::sbit {

using be_reader::BeReader;
using error::FontError;
using error::FontResult;
using error::invalid_truetype_font;

namespace {

// Views a table's bytes inside the file; nothing when the tag is absent or when slice yields
// nothing for the record's offset and length.
std::optional<std::span<const std::uint8_t>> table_inside(std::span<const TableRecord> directory,
                                                          std::span<const std::uint8_t> file, const char (&tag)[5]) {
    const TableRecord* rec = find_table(directory, make_tag(tag));
    if (rec == nullptr) return std::nullopt;
    return BeReader(file).slice(rec->offset, rec->length);
}

// Tries the three tags in order and returns the first table found. `first` is set only when the
// first tag matched, so a caller's false stays false otherwise.
std::optional<std::span<const std::uint8_t>> first_of(std::span<const TableRecord> directory,
                                                      std::span<const std::uint8_t> file, const char (&a)[5],
                                                      const char (&b)[5], const char (&c)[5], bool* first = nullptr) {
    if (auto t = table_inside(directory, file, a)) {
        if (first != nullptr) *first = true;
        return t;
    }
    if (auto t = table_inside(directory, file, b)) return t;
    return table_inside(directory, file, c);
}

// Reads an 8-byte big-metrics record: sizes and advances are unsigned, bearings are signed, and
// each is scaled by 64 into 26.6.
SbitMetrics big_metrics(const BeReader& r, std::uint64_t at) {
    SbitMetrics m;
    m.height = std::int32_t{r.u8_in(at)} * 64;
    m.width = std::int32_t{r.u8_in(at + 1)} * 64;
    m.hori_bearing_x = std::int32_t{static_cast<std::int8_t>(r.u8_in(at + 2))} * 64;
    m.hori_bearing_y = std::int32_t{static_cast<std::int8_t>(r.u8_in(at + 3))} * 64;
    m.hori_advance = std::int32_t{r.u8_in(at + 4)} * 64;
    m.vert_bearing_x = std::int32_t{static_cast<std::int8_t>(r.u8_in(at + 5))} * 64;
    m.vert_bearing_y = std::int32_t{static_cast<std::int8_t>(r.u8_in(at + 6))} * 64;
    m.vert_advance = std::int32_t{r.u8_in(at + 7)} * 64;
    return m;
}

// Where one glyph's image lies, relative to the subtable's image data
// offset, and the metrics an index subtable carries for it.
struct ImageRange {
    std::uint16_t image_format = 0;
    std::uint32_t image_data_offset = 0;
    // Byte offsets of the image, relative to image_data_offset; find treats an empty or reversed
    // range as no image.
    std::uint64_t start = 0;
    std::uint64_t end = 0;
    // Set only by index formats 2 and 5, whose subtables carry one metrics record shared by all
    // their glyphs.
    std::optional<SbitMetrics> index_metrics;
};

// Walks the decoder's shared state: the images placed so far for this glyph.
struct CompoundBudget {
    std::uint32_t images = 0;
};

// A missing image is MissingEmbeddedBitmap for the requested glyph but InvalidGlyphComposite for a
// compound's component.
FontError missing(std::uint32_t depth) {
    return FontError(depth == 0 ? FontError::Kind::MissingEmbeddedBitmap : FontError::Kind::InvalidGlyphComposite);
}

// Scans the 8-byte index array entries (first glyph, last glyph, subtable offset relative to the
// array) and decodes the first subtable whose range holds the glyph. A layout that does not fit
// the location table gives nothing rather than an error; only an offset past 32 bits is an error.
FontResult<std::optional<ImageRange>> locate(const SbitStrike& s, std::span<const std::uint8_t> location,
                                             std::uint16_t glyph) {
    const BeReader r(location);
    const std::uint64_t array = s.index_subtable_array_offset;
    if (!r.covers(array, 8 * std::uint64_t{s.index_subtable_count})) return std::nullopt;
    for (std::uint64_t i = 0; i < s.index_subtable_count; ++i) {
        const std::uint64_t e = array + 8 * i;
        const std::uint16_t first = r.u16_in(e);
        const std::uint16_t last = r.u16_in(e + 2);
        if (glyph < first || glyph > last) continue;
        const std::uint64_t sub = array + r.u32_in(e + 4);
        if (!r.covers(sub, 8)) return std::nullopt;
        ImageRange out;
        const std::uint16_t index_format = r.u16_in(sub);
        out.image_format = r.u16_in(sub + 2);
        out.image_data_offset = r.u32_in(sub + 4);
        // k is the glyph's position within the subtable's range, used by the per-glyph offset
        // arrays and by format 2.
        const std::uint64_t k = glyph - first;
        // For constant-size images the range is image_size times the position, so size 20 at
        // position 3 spans 60 to 80. Products past 32 bits are an error.
        auto sized = [&](std::uint64_t image_size, std::uint64_t position) -> FontResult<bool> {
            const std::uint64_t start = image_size * position;
            if (start > 0xFFFFFFFFu || start + image_size > 0xFFFFFFFFu) {
                return invalid_truetype_font("embedded bitmap image offset overflow");
            }
            out.start = start;
            out.end = start + image_size;
            return true;
        };
        switch (index_format) {
        case 1:
            // Format 1 holds one 32-bit offset per glyph plus one more, so a glyph's end is the
            // next glyph's start.
            if (!r.covers(sub + 8 + 4 * k, 8)) return std::nullopt;
            out.start = r.u32_in(sub + 8 + 4 * k);
            out.end = r.u32_in(sub + 12 + 4 * k);
            return out;
        case 3:
            // Format 3 works the same way with 16-bit offsets.
            if (!r.covers(sub + 8 + 2 * k, 4)) return std::nullopt;
            out.start = r.u16_in(sub + 8 + 2 * k);
            out.end = r.u16_in(sub + 10 + 2 * k);
            return out;
        case 2: {
            // Format 2 holds a 4-byte image size and then one big-metrics record, covered as 12
            // bytes from sub + 8.
            if (!r.covers(sub + 8, 12)) return std::nullopt;
            out.index_metrics = big_metrics(r, sub + 12);
            auto ok = sized(r.u32_in(sub + 8), k);
            if (!ok) return std::unexpected(ok.error());
            return out;
        }
        case 4: {
            // Format 4 lists n + 1 pairs of glyph number and 16-bit offset. A glyph's end is the
            // offset in the pair after its own, hence the n + 1 coverage.
            if (!r.covers(sub + 8, 4)) return std::nullopt;
            const std::uint64_t n = r.u32_in(sub + 8);
            if (!r.covers(sub + 12, 4 * (n + 1))) return std::nullopt;
            for (std::uint64_t j = 0; j < n; ++j) {
                if (r.u16_in(sub + 12 + 4 * j) != glyph) continue;
                out.start = r.u16_in(sub + 14 + 4 * j);
                out.end = r.u16_in(sub + 18 + 4 * j);
                return out;
            }
            return std::nullopt;
        }
        case 5: {
            if (!r.covers(sub + 8, 16)) return std::nullopt;
            out.index_metrics = big_metrics(r, sub + 12);
            // Format 5 holds an image size, big metrics, a glyph count and a list of glyph
            // numbers. The image's place is the glyph's index j in that list, not k.
            const std::uint64_t n = r.u32_in(sub + 20);
            if (!r.covers(sub + 24, 2 * n)) return std::nullopt;
            for (std::uint64_t j = 0; j < n; ++j) {
                if (r.u16_in(sub + 24 + 2 * j) != glyph) continue;
                auto ok = sized(r.u32_in(sub + 8), j);
                if (!ok) return std::unexpected(ok.error());
                return out;
            }
            return std::nullopt;
        }
        // An unknown index format ends the search for this glyph without trying later subtables.
        default:
            return std::nullopt;
        }
    }
    return std::nullopt;
}

// Copies `bits` bits from src (starting at bit `src_bit`) into dst (starting
// at bit `dst_bit`), ORing them in; whole bytes when both sides are aligned.
void or_bits(std::span<std::uint8_t> dst, std::uint64_t dst_bit, std::span<const std::uint8_t> src,
             std::uint64_t src_bit, std::uint64_t bits) {
    // When both sides are aligned, whole bytes are ORed directly; for example, 13 bits copy one
    // byte here and leave 5 bits for the loop below.
    if (dst_bit % 8 == 0 && src_bit % 8 == 0) {
        const std::uint64_t whole = bits / 8;
        for (std::uint64_t i = 0; i < whole; ++i) dst[dst_bit / 8 + i] |= src[src_bit / 8 + i];
        dst_bit += whole * 8;
        src_bit += whole * 8;
        bits -= whole * 8;
    }
    // Works bit by bit, most significant bit first, setting each destination bit whose source bit
    // is set. Zero bits leave the destination as it is, which is what lets components overlap.
    for (std::uint64_t i = 0; i < bits; ++i) {
        const std::uint64_t s = src_bit + i;
        if ((src[s / 8] >> (7 - s % 8) & 1) == 0) continue;
        const std::uint64_t d = dst_bit + i;
        dst[d / 8] |= static_cast<std::uint8_t>(0x80u >> (d % 8));
    }
}

// Locates the glyph, bounds its image inside the data table and decodes it by image format. The
// compound formats call find again for each component, with depth + 1 and the same budget.
FontResult<SbitGlyph> find(const SbitStrike& s, std::span<const std::uint8_t> location,
                           std::span<const std::uint8_t> data, std::uint16_t glyph, std::uint32_t depth,
                           CompoundBudget& budget) {
    if (depth > kMaxCompoundDepth) return error::fail(FontError::Kind::InvalidGlyphComposite);
    auto found = locate(s, location, glyph);
    if (!found) return std::unexpected(found.error());
    if (!*found) return std::unexpected(missing(depth));
    const ImageRange& range = **found;
    if (range.start >= range.end) return std::unexpected(missing(depth));
    // The offsets are added in 64 bits, so a large image_data_offset plus start cannot wrap before
    // the 32-bit check.
    const std::uint64_t from = std::uint64_t{range.image_data_offset} + range.start;
    const std::uint64_t to = std::uint64_t{range.image_data_offset} + range.end;
    if (from > 0xFFFFFFFFu || to > 0xFFFFFFFFu) return invalid_truetype_font("embedded bitmap image offset overflow");
    if (to > data.size()) return invalid_truetype_font("embedded bitmap image exceeds data");
    const std::span<const std::uint8_t> image = data.subspan(from, to - from);
    const BeReader r(image);
    const std::uint16_t format = range.image_format;
    if (format != 1 && format != 5 && format != 8 && format != 9) {
        return invalid_truetype_font("unsupported embedded bitmap image format " + std::to_string(format));
    }

    SbitGlyph out;
    // Sets the output size and the pitch, pixel mode and gray levels that the strike's bit depth
    // gives for this width; an unsupported bit depth fails here.
    auto shape = [&](std::uint32_t width, std::uint32_t rows) -> FontResult<bool> {
        auto layout = bitmap_layout_for_bit_depth(s.bit_depth, width);
        if (!layout) return std::unexpected(layout.error());
        out.width = width;
        out.rows = rows;
        out.pitch = layout->pitch;
        out.pixel_mode = layout->pixel_mode;
        out.gray_levels = layout->gray_levels;
        return true;
    };

    if (format == 1) {
        if (image.size() < 2) return invalid_truetype_font("embedded bitmap small metrics missing");
        // Format 1 holds small metrics (byte 0 is the height, byte 1 the width) followed by
        // byte-aligned rows from offset 5, which are copied as they are.
        if (auto ok = shape(image[1], image[0]); !ok) return std::unexpected(ok.error());
        auto metrics = read_small_metrics(image);
        if (!metrics) return std::unexpected(metrics.error());
        out.metrics = *metrics;
        // Width and rows are bytes, so the product stays far below any limit.
        const std::uint64_t bytes = std::uint64_t{out.rows} * out.pitch;
        if (image.size() - 5 < bytes || image.size() < 5) return invalid_truetype_font("embedded bitmap image data truncated");
        out.bitmap.assign(image.begin() + 5, image.begin() + 5 + static_cast<std::ptrdiff_t>(bytes));
        return out;
    }
    if (format == 5) {
        // The image holds no metrics of its own, so it needs the shared metrics from an index
        // format 2 or 5 subtable.
        if (!range.index_metrics) return invalid_truetype_font("embedded bitmap bit-aligned metrics missing");
        out.metrics = *range.index_metrics;
        const auto width = static_cast<std::uint32_t>(out.metrics.width / 64);
        const auto rows = static_cast<std::uint32_t>(out.metrics.height / 64);
        if (auto ok = shape(width, rows); !ok) return std::unexpected(ok.error());
        // Rows are packed end to end with no padding. Width 10 at 1 bit gives 10-bit rows, so 3
        // rows need (30 + 7) / 8 = 4 bytes, and each row is spread into its own 2-byte pitch.
        const std::uint64_t row_bits = std::uint64_t{width} * s.bit_depth;
        if (image.size() < (row_bits * rows + 7) / 8) {
            return invalid_truetype_font("embedded bitmap bit-aligned image data truncated");
        }
        out.bitmap.assign(std::size_t{rows} * out.pitch, 0);
        for (std::uint64_t y = 0; y < rows; ++y) or_bits(out.bitmap, y * out.pitch * 8, image, y * row_bits, row_bits);
        return out;
    }

    // Compound images: components ORed into a zero-filled target.
    std::uint64_t count_at = 0;
    // Format 8 holds small metrics, one pad byte and the component count at offset 6; format 9
    // holds big metrics and the count at offset 8.
    if (format == 8) {
        auto metrics = read_small_metrics(image);
        if (!metrics) return std::unexpected(metrics.error());
        out.metrics = *metrics;
        count_at = 6;
    } else {
        if (image.size() < 8) return invalid_truetype_font("embedded bitmap big metrics missing");
        out.metrics = big_metrics(r, 0);
        count_at = 8;
    }
    if (auto ok = shape(static_cast<std::uint32_t>(out.metrics.width / 64),
                        static_cast<std::uint32_t>(out.metrics.height / 64));
        !ok) {
        return std::unexpected(ok.error());
    }
    if (!r.covers(count_at, 2)) return invalid_truetype_font("embedded bitmap compound count missing");
    const std::uint16_t count = r.u16_in(count_at);
    // Each component record is 4 bytes: a glyph number, then signed x and y offsets.
    if (!r.covers(count_at + 2, 4 * std::uint64_t{count})) {
        return invalid_truetype_font("embedded bitmap compound record truncated");
    }
    out.bitmap.assign(std::size_t{out.rows} * out.pitch, 0);
    const std::uint64_t bpp = s.bit_depth;
    for (std::uint64_t i = 0; i < count; ++i) {
        // The count rises before the component is decoded, so nested components add to the same
        // total.
        if (++budget.images > kMaxCompoundImages) return error::fail(FontError::Kind::InvalidGlyphComposite);
        const std::uint64_t rec = count_at + 2 + 4 * i;
        const std::uint16_t component_glyph = r.u16_in(rec);
        const auto dx = static_cast<std::int8_t>(r.u8_in(rec + 2));
        const auto dy = static_cast<std::int8_t>(r.u8_in(rec + 3));
        auto component = find(s, location, data, component_glyph, depth + 1, budget);
        if (!component) return std::unexpected(component.error());
        // Each component must lie wholly inside the target; negative offsets are refused rather
        // than clipped.
        if (dx < 0 || dy < 0 || std::uint64_t(dx) + component->width > out.width ||
            std::uint64_t(dy) + component->rows > out.rows) {
            return invalid_truetype_font("embedded bitmap compound component outside target");
        }
        // Each component row is ORed in at bit (dy + y) * pitch * 8 + dx * bpp, so dx 3 at 1 bit
        // starts 3 bits into the target row. Component and target come from the same strike and
        // share its bit depth.
        const std::uint64_t bits = std::uint64_t{component->width} * bpp;
        for (std::uint64_t y = 0; y < component->rows; ++y) {
            or_bits(out.bitmap, (std::uint64_t(dy) + y) * out.pitch * 8 + std::uint64_t(dx) * bpp, component->bitmap,
                    y * component->pitch * 8, bits);
        }
    }
    return out;
}

}  // namespace

// Rows are padded to whole bytes: width 10 gives pitch 2 at 1 bit, 3 at 2 bits, 5 at 4 bits, 10 at
// 8 bits and 40 at 32 bits.
FontResult<BitmapLayout> bitmap_layout_for_bit_depth(std::uint8_t bit_depth, std::uint32_t width) {
    const std::uint64_t w = width;
    switch (bit_depth) {
    case 1:
        return BitmapLayout{static_cast<std::uint32_t>((w + 7) / 8), 0, 2};
    case 2:
        return BitmapLayout{static_cast<std::uint32_t>((w + 3) / 4), 1, 4};
    case 4:
        return BitmapLayout{static_cast<std::uint32_t>((w + 1) / 2), 2, 16};
    case 8:
        return BitmapLayout{width, 3, 256};
    case 32:
        // Only the 32-bit case can pass 32 bits, since every other pitch is at most the width.
        if (w * 4 > 0xFFFFFFFFu) return invalid_truetype_font("embedded bitmap buffer length overflow");
        return BitmapLayout{width * 4, 4, 256};
    default:
        return invalid_truetype_font("unsupported embedded bitmap bit depth " + std::to_string(bit_depth));
    }
}

FontResult<SbitMetrics> read_small_metrics(std::span<const std::uint8_t> bytes) {
    if (bytes.size() < 5) return invalid_truetype_font("embedded bitmap small metrics missing");
    SbitMetrics m;
    m.height = std::int32_t{bytes[0]} * 64;
    m.width = std::int32_t{bytes[1]} * 64;
    m.hori_bearing_x = std::int32_t{static_cast<std::int8_t>(bytes[2])} * 64;
    m.hori_bearing_y = std::int32_t{static_cast<std::int8_t>(bytes[3])} * 64;
    m.hori_advance = std::int32_t{bytes[4]} * 64;
    return m;
}

FontResult<SbitGlyph> SbitStrike::find_image(std::span<const std::uint8_t> location, std::span<const std::uint8_t> data,
                                             std::uint16_t glyph, std::uint32_t depth) const {
    // A fresh budget per top-level lookup makes the image limit apply to each glyph requested.
    CompoundBudget budget;
    return find(*this, location, data, glyph, depth, budget);
}

std::optional<StrikeMetrics> SbitTable::strike_metrics_for_ppem(std::span<const SbitStrike> strikes,
                                                                std::uint32_t ppem_x, std::uint32_t ppem_y) {
    for (const SbitStrike& s : strikes) {
        if (s.ppem_x != ppem_x || s.ppem_y != ppem_y) continue;
        // Fills gaps in the strike's metrics. A positive descender is negated when min_after_bl is
        // negative. An all-zero ascender and descender fall back to max_before_bl and
        // min_after_bl, or to ppem_y and 0 when those are zero too.
        std::int32_t a = s.ascender;
        std::int32_t d = s.descender;
        if (d > 0) {
            if (s.min_after_bl < 0) d = -d;
        } else if (a == 0 && d == 0) {
            if (s.max_before_bl != 0 || s.min_after_bl != 0) {
                a = s.max_before_bl;
                d = s.min_after_bl;
            } else {
                a = s.ppem_y;
                d = 0;
            }
        }
        StrikeMetrics m;
        m.ascender = a * 64;
        // Equal values take the descender from ppem_y, so ascender 12 with ppem_y 16 gives a
        // descender of -4 pixels (-256) and height 16. Otherwise ascender 12 and descender -3 give
        // height 15.
        if (a == d) {
            m.descender = (a - std::int32_t{s.ppem_y}) * 64;
            m.height = s.ppem_y;
        } else {
            m.descender = d * 64;
            m.height = static_cast<std::uint16_t>(a - d);
        }
        // The widest glyph plus both minimum side bearings, scaled to 26.6.
        m.max_advance = (std::int32_t{s.width_max} + s.min_origin_sb + s.min_advance_sb) * 64;
        m.ppem_x = s.ppem_x;
        m.ppem_y = s.ppem_y;
        return m;
    }
    return std::nullopt;
}

std::optional<SbitTable> parse_sbit(std::span<const TableRecord> directory, std::span<const std::uint8_t> file) {
    SbitTable t;
    // is_color is set only when 'CBLC' is the location table found; the data table is chosen by
    // its own order of tags.
    auto location = first_of(directory, file, "CBLC", "EBLC", "bloc", &t.is_color);
    if (!location) return std::nullopt;
    auto data = first_of(directory, file, "CBDT", "EBDT", "bdat");
    if (!data || data->empty() || location->size() < 8) return std::nullopt;
    const BeReader r(*location);
    const std::uint32_t version = r.u32_in(0);
    const std::uint32_t hi = version >> 16;
    const std::uint32_t lo = version & 0xFFFF;
    if (hi != 2 && hi != 3 && !(lo >= 0x0200 && lo <= 0x03FF)) return std::nullopt;
    const std::uint32_t sizes = r.u32_in(4);
    if (sizes >= 65536) return std::nullopt;
    // Counts of 65536 or more are refused outright. Smaller counts are cut to the 48-byte records
    // that fit after the 8-byte header, so a 104-byte table holds at most 2.
    const std::uint64_t count = std::min<std::uint64_t>(sizes, (r.size() - 8) / 48);
    t.strikes.reserve(count);
    for (std::uint64_t i = 0; i < count; ++i) {
        const std::uint64_t at = 8 + 48 * i;
        SbitStrike s;
        s.index_subtable_array_offset = r.u32_in(at);
        s.index_subtable_count = r.u32_in(at + 8);
        s.ascender = static_cast<std::int8_t>(r.u8_in(at + 16));
        s.descender = static_cast<std::int8_t>(r.u8_in(at + 17));
        s.width_max = r.u8_in(at + 18);
        s.min_origin_sb = static_cast<std::int8_t>(r.u8_in(at + 22));
        s.min_advance_sb = static_cast<std::int8_t>(r.u8_in(at + 23));
        s.max_before_bl = static_cast<std::int8_t>(r.u8_in(at + 24));
        s.min_after_bl = static_cast<std::int8_t>(r.u8_in(at + 25));
        s.vert_ascender = static_cast<std::int8_t>(r.u8_in(at + 28));
        s.vert_descender = static_cast<std::int8_t>(r.u8_in(at + 29));
        s.ppem_x = r.u8_in(at + 44);
        s.ppem_y = r.u8_in(at + 45);
        s.bit_depth = r.u8_in(at + 46);
        t.strikes.push_back(s);
    }
    t.location = *location;
    t.data = *data;
    return t;
}

}  // namespace lettrine::tt::sbit
