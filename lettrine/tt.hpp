// The SFNT container: the table directory of one face of a font file or of
// a TrueType collection, and access to one table by tag. Everything reads
// an immutable byte slice of the whole file; offsets are file offsets.
#pragma once

#include "lettrine/error.hpp"

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace lettrine::tt {

using error::FontResult;

// One table of a face: its tag as a big-endian number ('head' = 0x68656164),
// its offset from the start of the file and its length.
struct TableRecord {
    std::uint32_t tag;
    std::uint32_t offset;
    std::uint32_t length;
    friend bool operator==(const TableRecord&, const TableRecord&) = default;
};

constexpr std::uint32_t make_tag(const char (&s)[5]) noexcept {
    return std::uint32_t(std::uint8_t(s[0])) << 24 | std::uint32_t(std::uint8_t(s[1])) << 16 |
           std::uint32_t(std::uint8_t(s[2])) << 8 | std::uint32_t(std::uint8_t(s[3]));
}

// The tag as eight upper-case hexadecimal digits ("68656164").
std::string tag_hex(std::uint32_t tag);

// The table records of the offset table at `offset`, in file order,
// duplicates kept; record extents are not checked here.
FontResult<std::vector<TableRecord>> parse_table_directory_at(std::span<const std::uint8_t> data, std::uint64_t offset);

// The number of faces in the file and the offset of the offset table of
// face `face_index`.
struct FaceLocation {
    std::uint64_t face_count;
    std::uint64_t offset;
};
FontResult<FaceLocation> resolve_face_index(std::span<const std::uint8_t> data, std::uint64_t face_index);

// The first record with `tag`, or null. Later records with the same tag are
// never consulted.
const TableRecord* find_table(std::span<const TableRecord> directory, std::uint32_t tag) noexcept;

// The bytes of the table with `tag` (a view into `data`): "SFNT table 0x...
// not found" when the first record with the tag is missing or empty, "SFNT
// table read exceeds data" when it runs past the file.
FontResult<std::span<const std::uint8_t>> table_bytes(std::span<const std::uint8_t> data,
                                                      std::span<const TableRecord> directory, std::uint32_t tag);

// A copy of those bytes, owned by the caller (what a face hands out).
FontResult<std::vector<std::uint8_t>> copy_table(std::span<const std::uint8_t> data,
                                                 std::span<const TableRecord> directory, std::uint32_t tag);

}  // namespace lettrine::tt
