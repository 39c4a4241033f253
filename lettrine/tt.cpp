/*
 * Reads the SFNT container of a font file held as one byte span. A face index is turned into the
 * file offset of that face's offset table, and the table directory there is parsed into
 * TableRecords. A table is then found by tag and returned either as a view into the data or as an
 * owned copy. Nothing is cached: callers keep the directory and pass it back together with the
 * same data.
 */
#include "lettrine/tt.hpp"

#include "lettrine/be_reader.hpp"

namespace lettrine::tt {

using be_reader::BeReader;
using error::FontError;
using error::invalid_truetype_font;

std::string tag_hex(std::uint32_t tag) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string s(8, '0');
    // Fills the string from the last digit back, taking the low nibble each round, so the most
    // significant nibble lands first.
    for (int i = 7; i >= 0; --i) {
        s[static_cast<std::size_t>(i)] = kDigits[tag & 0xF];
        tag >>= 4;
    }
    return s;
}

FontResult<std::vector<TableRecord>> parse_table_directory_at(std::span<const std::uint8_t> data,
                                                              std::uint64_t offset) {
    const BeReader r(data);
    // Checking offset against the size first keeps the subtraction on the next line from wrapping.
    if (offset > r.size()) return invalid_truetype_font("font offset out of range");
    if (r.size() - offset < 12) return invalid_truetype_font("data too short for offset table (need 12 bytes)");
    const std::uint32_t version = r.u32_in(offset);
    // Only these two sfVersion values are accepted; any other value is reported in hex.
    if (version != 0x00010000 && version != 0x4F54544F) {
        return invalid_truetype_font("unknown sfVersion: 0x" + tag_hex(version));
    }
    const std::uint16_t count = r.u16_in(offset + 4);
    if (count == 0) return error::fail(FontError::Kind::SfntNoTableRecords);
    // Each record is 16 bytes after the 12-byte header; count is widened so that 16 * count cannot
    // wrap.
    if (r.size() - offset < 12 + 16 * std::uint64_t{count}) {
        return invalid_truetype_font("data too short for " + std::to_string(count) + " table records");
    }
    std::vector<TableRecord> records;
    records.reserve(count);
    for (std::uint64_t i = 0; i < count; ++i) {
        const std::uint64_t at = offset + 12 + 16 * i;
        // Record fields are tag, checksum, offset and length, and the checksum at +4 is skipped.
        // For example, the third record of a directory at offset 0 starts at 12 + 32 = 44, with
        // its table offset at 52.
        records.push_back({r.u32_in(at), r.u32_in(at + 8), r.u32_in(at + 12)});
    }
    return records;
}

FontResult<FaceLocation> resolve_face_index(std::span<const std::uint8_t> data, std::uint64_t face_index) {
    const BeReader r(data);
    if (r.size() < 4) return invalid_truetype_font("data too short for SFNT header");
    // A collection header holds the face count at byte 8, then one 32-bit offset-table offset per
    // face from byte 12.
    if (r.u32_in(0) == make_tag("ttcf")) {
        if (r.size() < 12) return invalid_truetype_font("TTC header too short (need 12 bytes)");
        const std::uint64_t fonts = r.u32_in(8);
        // 4 * fonts cannot wrap: fonts is below 2^32.
        if (r.size() < 12 + 4 * fonts) return error::fail(FontError::Kind::ArrayAllocationTooLarge);
        if (face_index >= fonts) {
            return invalid_truetype_font("face index " + std::to_string(face_index) + " out of range for " +
                                         std::to_string(fonts) + " face(s)");
        }
        // The offset read here is not checked against the file; parse_table_directory_at checks it
        // when it is called with this offset.
        return FaceLocation{fonts, r.u32_in(12 + 4 * face_index)};
    }
    // A single face is parsed only to validate it, so a broken directory is reported before a bad
    // face index.
    auto directory = parse_table_directory_at(data, 0);
    if (!directory) return std::unexpected(std::move(directory.error()));
    if (face_index != 0) {
        return invalid_truetype_font("face index " + std::to_string(face_index) + " out of range for 1 face(s)");
    }
    return FaceLocation{1, 0};
}

const TableRecord* find_table(std::span<const TableRecord> directory, std::uint32_t tag) noexcept {
    for (const TableRecord& rec : directory) {
        if (rec.tag == tag) return &rec;
    }
    return nullptr;
}

FontResult<std::span<const std::uint8_t>> table_bytes(std::span<const std::uint8_t> data,
                                                      std::span<const TableRecord> directory, std::uint32_t tag) {
    const TableRecord* rec = find_table(directory, tag);
    // A zero-length table is reported as not found, the same as a missing one.
    if (rec == nullptr || rec->length == 0) return invalid_truetype_font("SFNT table 0x" + tag_hex(tag) + " not found");
    const BeReader r(data);
    auto bytes = r.slice(rec->offset, rec->length);
    if (!bytes) return invalid_truetype_font("SFNT table read exceeds data");
    return *bytes;
}

FontResult<std::vector<std::uint8_t>> copy_table(std::span<const std::uint8_t> data,
                                                 std::span<const TableRecord> directory, std::uint32_t tag) {
    auto bytes = table_bytes(data, directory, tag);
    if (!bytes) return std::unexpected(std::move(bytes.error()));
    return std::vector<std::uint8_t>(bytes->begin(), bytes->end());
}

}  // namespace lettrine::tt
