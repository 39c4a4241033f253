// Reading a PFR file down to the physical font of one logical font. Every
// number is big-endian; every read is checked against the record it lies in.
#include "lettrine/pfr.hpp"

#include "lettrine/be_reader.hpp"

namespace lettrine::pfr {

using be_reader::BeReader;

namespace {

using Failure = std::unexpected<std::string>;

// Wraps a message as the error of a parse result; std::expected converts it.
Failure fail(const char* message) { return std::unexpected(std::string(message)); }

}  // namespace

std::expected<PfrFont, std::string> PfrFont::parse_physical(std::span<const std::uint8_t> record) {
    const BeReader r(record);
    const std::uint64_t p = record.size();
    // The reads up to the flag byte at offset 14 are not checked one by one; they rely on this
    // length.
    if (p <= 14) return fail("truncated PFR physical font");
    PfrFont font;
    font.outline_resolution = r.u16_in(2);
    font.metrics_resolution = r.u16_in(4);
    if (font.outline_resolution == 0 || font.metrics_resolution == 0) return fail("invalid zero PFR resolution");
    for (int i = 0; i < 4; ++i) font.bbox[i] = r.i16_in(6 + 2 * static_cast<std::uint64_t>(i));
    // Flag bits used below: 0x01 vertical, 0x04 proportional, 0x80 extra items, 0x02 two-byte
    // codes, and 0x08, 0x10 and 0x20 one extra descriptor byte each.
    const std::uint8_t g = *r.u8(14);
    font.vertical = (g & 0x01) != 0;
    font.proportional = (g & 0x04) != 0;
    std::uint64_t at = 15;
    std::int32_t standard_advance = 0;
    // Fixed-pitch fonts store one signed advance at offset 15 that every character takes, so the
    // record must reach past byte 16.
    if (!font.proportional) {
        if (p <= 16) return fail("missing PFR standard advance");
        standard_advance = r.i16_in(15);
        at = 17;
    }
    if ((g & 0x80) != 0) {
        const auto count = r.u8(at);
        if (!count) return fail("missing PFR physical extra-item count");
        ++at;
        // Each item is a length byte, a type byte and that many data bytes, which must end inside
        // the record; types other than 4 are stepped over.
        for (unsigned item = 0; item < *count; ++item) {
            const auto length = r.u8(at);
            const auto type = r.u8(at + 1);
            if (!length || !type) return fail("truncated PFR physical extra item");
            const std::uint64_t data = at + 2;
            if (data + *length > p) return fail("PFR extra item outside physical font");
            if (*type == 4) {
                // Kerning: pair count, base adjustment, flags, then the pairs.
                if (*length < 4) return fail("truncated PFR kerning item");
                const std::uint64_t end = data + *length;
                const unsigned pairs = *r.u8(data);
                const std::int32_t base = r.i16_in(data + 1);
                const std::uint8_t flags = *r.u8(data + 3);
                // Flag bit 1 widens codes and bit 2 widens adjustments to two bytes, so a pair
                // takes 3 to 6 bytes: flags 3 give 2 + 2 + 2, and flags 0 give 1 + 1 + 1.
                const std::uint64_t code_size = (flags & 1) != 0 ? 2 : 1;
                const std::uint64_t adjust_size = (flags & 2) != 0 ? 2 : 1;
                std::uint64_t q = data + 4;
                for (unsigned i = 0; i < pairs; ++i) {
                    if (q + 2 * code_size > end) return fail("truncated PFR kerning pair");
                    KerningPair pair;
                    pair.left_code = code_size == 2 ? r.u16_in(q) : *r.u8(q);
                    pair.right_code = code_size == 2 ? r.u16_in(q + 2) : *r.u8(q + 1);
                    q += 2 * code_size;
                    if (q + adjust_size > end) return fail("truncated PFR kerning adjustment");
                    // The adjustment is base plus either a signed 16-bit value or a byte read as
                    // unsigned.
                    pair.adjustment = base + (adjust_size == 2 ? std::int32_t{r.i16_in(q)} : std::int32_t{*r.u8(q)});
                    q += adjust_size;
                    font.kerning_pairs.push_back(pair);
                }
            }
            // The next item starts after the declared length, however many bytes the pairs used.
            at = data + *length;
        }
    }
    // The checked reads yield no value past the record, and that becomes the error. The auxiliary
    // data is skipped by its 24-bit size.
    const auto aux_size = r.u24(at);
    if (!aux_size) return fail("missing PFR auxiliary data size");
    at += 3 + *aux_size;
    const auto blues = r.u8(at);
    if (!blues) return fail("missing PFR blue-value count");
    // Blue values take two bytes each, and six more bytes are stepped over before the character
    // count.
    at += 1 + 2 * std::uint64_t{*blues} + 6;
    const auto count = r.u16(at);
    if (!count) return fail("missing PFR character count");
    if (*count == 0) return fail("PFR physical font has no characters");
    at += 2;
    // Every descriptor ends with 3 bytes plus one for each of flag bits 0x10, 0x20 and 0x08,
    // skipped unread; g = 0x30 makes the tail 5.
    const std::uint64_t descriptor_tail =
        3 + ((g & 0x10) != 0 ? 1 : 0) + ((g & 0x20) != 0 ? 1 : 0) + ((g & 0x08) != 0 ? 1 : 0);
    // Each character takes at least one byte, so a count the record cannot
    // hold fails before anything is reserved for it.
    for (unsigned i = 0; i < *count; ++i) {
        // Flag bit 0x02 picks two-byte codes over one-byte codes.
        std::uint16_t code = 0;
        if ((g & 0x02) != 0) {
            const auto c = r.u16(at);
            if (!c) return fail("truncated PFR character code");
            code = *c;
            at += 2;
        } else {
            const auto c = r.u8(at);
            if (!c) return fail("truncated PFR character code");
            code = *c;
            at += 1;
        }
        std::int32_t advance = standard_advance;
        if (font.proportional) {
            const auto a = r.i16(at);
            if (!a) return fail("truncated PFR character advance");
            advance = *a;
            at += 2;
        }
        at += descriptor_tail;
        // The tail is checked only through at, so the last descriptor may end exactly at the
        // record's end.
        if (at > p) return fail("truncated PFR character descriptor");
        // char_codes and advances grow together, so index i describes the same character in both.
        font.char_codes.push_back(code);
        font.advances.push_back(advance);
    }
    return font;
}

std::expected<PfrFont, std::string> parse_pfr(std::span<const std::uint8_t> file, std::uint64_t face_index) {
    const BeReader r(file);
    const std::uint64_t n = file.size();
    // Requiring at least 58 bytes puts the fixed reads at offsets 4, 6 to 9, 12 and 41 inside the
    // file; bytes 6 and 7 must be CR and LF.
    if (n < 58 || r.u16_in(4) > 4 || file[6] != 0x0D || file[7] != 0x0A || r.u16_in(8) < 58) {
        return fail("invalid PFR header");
    }
    const std::uint64_t d = r.u16_in(12);
    const auto logical_count = r.u16(d);
    if (!logical_count) return fail("truncated PFR logical directory");
    if (face_index >= *logical_count) return fail("PFR face index out of range");
    // Directory entries are 5 bytes each after the 2-byte count, holding a 16-bit size and a
    // 24-bit offset, so face 1's entry starts at d + 7.
    const std::uint64_t e = d + 2 + 5 * face_index;
    const auto size = r.u16(e);
    if (!size) return fail("truncated PFR logical directory entry");
    const auto offset = r.u24(e + 2);
    if (!offset) return fail("invalid PFR logical font offset");
    if (std::uint64_t{*offset} + *size > n) return fail("PFR logical font outside stream");
    // Requiring at least 18 bytes lets the flag byte at offset 12 be read unchecked.
    if (*size < 18) return fail("truncated PFR logical font");

    const BeReader logical(file.subspan(*offset, *size));
    const std::uint64_t s = *size;
    const std::uint8_t f = *logical.u8(12);
    std::uint64_t q = 13;
    // Flag bits fix where the physical font reference starts: 0x04 moves it to 14, plus 1 for 0x08
    // and plus 3 when the low two bits are clear; then 0x10 adds 1, or 2 with 0x20. f = 0x04 gives
    // 17, and f = 0x00 keeps 13.
    if ((f & 0x04) != 0) q = 14 + ((f & 0x08) != 0 ? 1 : 0) + ((f & 0x03) == 0 ? 3 : 0);
    if ((f & 0x10) != 0) q += (f & 0x20) != 0 ? 2 : 1;
    if ((f & 0x40) != 0) {
        const auto count = logical.u8(q);
        if (!count) return fail("missing PFR extra-item count");
        ++q;
        // Each item is its length byte, one more byte and that many data bytes, all skipped
        // unread; the running end is checked against the logical record.
        for (unsigned i = 0; i < *count; ++i) {
            const auto length = logical.u8(q);
            if (!length) return fail("truncated PFR extra item");
            q += std::uint64_t{*length} + 2;
            if (q > s) return fail("PFR extra item outside table");
        }
    }
    // The physical font is given by a 16-bit size and a 24-bit offset into the whole file.
    const auto physical_size16 = logical.u16(q);
    if (!physical_size16) return fail("truncated PFR physical font size");
    const auto physical_offset = logical.u24(q + 2);
    if (!physical_offset) return fail("invalid PFR physical font offset");
    std::uint64_t physical_size = *physical_size16;
    // A nonzero header byte 41 adds a high size byte after the offset: size 0x0010 with high byte
    // 1 becomes 0x10010.
    if (file[41] != 0) {
        const auto high = logical.u8(q + 5);
        if (!high) return fail("truncated high PFR physical font size");
        physical_size |= std::uint64_t{*high} << 16;
    }
    // The bound is checked in 64 bits against the file before slicing, so subspan receives an
    // in-range window.
    if (std::uint64_t{*physical_offset} + physical_size > n) return fail("PFR physical font outside stream");
    return PfrFont::parse_physical(file.subspan(*physical_offset, physical_size));
}

}  // namespace lettrine::pfr
