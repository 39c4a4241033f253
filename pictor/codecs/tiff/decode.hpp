// TIFF container structure (header and directory readers) and the strip and tile
// decoder of the first page.
//
// Untrusted input: a directory keeps its integer entries as ranges of the input (read in
// place on each lookup) and copies the values of metadata and unknown tags only up to a
// per-directory cap, so that thousands of entries pointing at one large range cannot make
// a small file allocate more than the cap.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "pictor/codecs/error.hpp"
#include "pictor/types.hpp"
#include "pictor/work_budget_token.hpp"

namespace pictor::codecs::tiff::decode {

using error::CodecError;
using error::CodecResult;

// TIFF 6.0 field types.
enum FieldType : std::uint16_t {
    kByte = 1,
    kAscii = 2,
    kShort = 3,
    kLong = 4,
    kRational = 5,
    kSByte = 6,
    kUndefined = 7,
    kSShort = 8,
    kSLong = 9,
    kSRational = 10,
    kFloat = 11,
    kDouble = 12,
};

// Bytes of one value of a field type; 0 for types outside 1..12.
std::uint64_t field_type_size(std::uint16_t type) noexcept;

// Tags the reader keys by number.
namespace tag {
inline constexpr std::uint16_t kImageWidth = 256;
inline constexpr std::uint16_t kImageLength = 257;
inline constexpr std::uint16_t kBitsPerSample = 258;
inline constexpr std::uint16_t kCompression = 259;
inline constexpr std::uint16_t kPhotometric = 262;
inline constexpr std::uint16_t kFillOrder = 266;
inline constexpr std::uint16_t kImageDescription = 270;
inline constexpr std::uint16_t kStripOffsets = 273;
inline constexpr std::uint16_t kSamplesPerPixel = 277;
inline constexpr std::uint16_t kRowsPerStrip = 278;
inline constexpr std::uint16_t kStripByteCounts = 279;
inline constexpr std::uint16_t kPlanarConfiguration = 284;
inline constexpr std::uint16_t kSoftware = 305;
inline constexpr std::uint16_t kDateTime = 306;
inline constexpr std::uint16_t kArtist = 315;
inline constexpr std::uint16_t kPredictor = 317;
inline constexpr std::uint16_t kColorMap = 320;
inline constexpr std::uint16_t kTileWidth = 322;
inline constexpr std::uint16_t kTileLength = 323;
inline constexpr std::uint16_t kTileOffsets = 324;
inline constexpr std::uint16_t kTileByteCounts = 325;
inline constexpr std::uint16_t kExtraSamples = 338;
inline constexpr std::uint16_t kSampleFormat = 339;
inline constexpr std::uint16_t kYCbCrSubSampling = 530;
inline constexpr std::uint16_t kYCbCrPositioning = 531;
inline constexpr std::uint16_t kCopyright = 33432;
inline constexpr std::uint16_t kIccProfile = 34675;
}  // namespace tag

// True for the tags the reader keys by number (the image-structure tags).
bool is_known_tag(std::uint16_t tag) noexcept;
// True for the six metadata tags.
bool is_metadata_tag(std::uint16_t tag) noexcept;
// True for the tags whose values the decode of the pixels reads: the known tags, FillOrder
// and YCbCrSubSampling. An entry of any other tag whose value lies outside the file is read
// as absent; one of these refuses the directory ("TIFF directory value is out of bounds").
bool is_pixel_tag(std::uint16_t tag) noexcept;

// At most this many entries in one directory (4096 is allowed).
inline constexpr std::uint16_t kMaxDirectoryEntries = 4096;
// At most this many value bytes of metadata and unknown tags are copied out of one
// directory; entries past the cap stay listed in tag_types (and in entries when integer)
// but are not copied into metadata or opaque_blocks.
inline constexpr std::uint64_t kMaxCopiedValueBytes = 16ull << 20;

// An integer entry (BYTE, SHORT or LONG) of a directory: a range of the input.
struct Entry {
    std::uint16_t tag = 0;
    std::uint16_t kind = 0;  // kByte, kShort or kLong
    std::uint32_t count = 0;
    std::uint64_t value_offset = 0;  // absolute position of the first value byte
    std::uint64_t byte_len = 0;
    friend bool operator==(const Entry&, const Entry&) = default;
};

// One parsed image file directory (borrows the input). Each tag is read from its first
// entry only: a later entry with the same tag is listed in tag_types and nowhere else.
struct Directory {
    std::vector<std::pair<std::uint16_t, std::uint16_t>> tag_types;  // (tag, field type), every entry
    std::vector<Entry> entries;
    std::vector<types::OpaqueBlock> opaque_blocks;
    std::vector<types::MetadataItem> metadata;
    std::span<const std::uint8_t> data;
    std::uint32_t next_offset = 0;
    bool big_endian = false;
    std::uint16_t entry_count = 0;  // n as stored at the directory's offset

    // Parses the directory at `offset`, copying metadata and unknown-tag values (capped).
    static CodecResult<Directory> parse(std::span<const std::uint8_t> data, std::uint64_t offset, bool big_endian);
    // Same checks and errors, but copies nothing (used to walk the page chain).
    static CodecResult<Directory> parse_structure(std::span<const std::uint8_t> data, std::uint64_t offset,
                                                  bool big_endian);

    // The tag's entry (its first one) when that is of an integer type; else none.
    const Entry* find(std::uint16_t tag) const noexcept;
    // Every value of the tag's integer entry (see find), widened to 64 bits.
    std::optional<std::vector<std::uint64_t>> values(std::uint16_t tag) const;
    // At most the first `max` values of the tag's integer entry (see find).
    std::optional<std::vector<std::uint64_t>> values_prefix(std::uint16_t tag, std::size_t max) const;
    // Value i (below entry.count) of an integer entry of this directory.
    std::uint64_t value_at(const Entry& entry, std::size_t i) const noexcept;
    // The first value; absent when values() is absent or empty.
    std::optional<std::uint64_t> one(std::uint16_t tag) const;
    // The first value, or `fallback` when values() is absent or empty.
    std::uint64_t one_or(std::uint16_t tag, std::uint64_t fallback) const;
    // The field type of the first entry (any type) with the tag in tag_types.
    std::optional<std::uint16_t> first_type(std::uint16_t tag) const noexcept;
};

// Reads the 8-byte header: (big_endian, first IFD offset).
CodecResult<std::pair<bool, std::uint32_t>> parse_header(std::span<const std::uint8_t> data);

// Placement of one tile's rows in the image buffer.
struct TilePlacement {
    std::size_t tile_row_bytes = 0;
    std::size_t image_row_bytes = 0;
    std::size_t x = 0;  // first pixel column
    std::size_t y = 0;  // first row
    std::size_t pixel_bytes = 0;
    std::size_t rows = 0;           // rows to copy
    std::size_t bytes_per_row = 0;  // bytes per row to copy
};

// Appends the whole block to `out` (with a token, in pieces of at most 1024 bytes, one
// unit of work before each piece).
CodecResult<void> copy_raw_into(types::PixelBytes& out, std::span<const std::uint8_t> block,
                                const WorkBudgetToken* token);
// Copies the placement's rows from `tile` into `out` (which must be large enough). Reads
// never go past the end of `tile`: rows it does not hold are left as they are.
CodecResult<void> copy_raw_tile_into(std::span<std::uint8_t> out, std::span<const std::uint8_t> tile,
                                     const TilePlacement& placement, const WorkBudgetToken* token);

// Unpacks 1-, 2-, 4- or 8-bit values (rows start on a byte) into one byte per value.
types::PixelBytes unpack_indices(std::span<const std::uint8_t> bytes, std::uint32_t width,
                                         std::uint32_t height, unsigned bits);
CodecResult<types::PixelBytes> unpack_indices_with_token(std::span<const std::uint8_t> bytes,
                                                                 std::uint32_t width, std::uint32_t height,
                                                                 unsigned bits, const WorkBudgetToken* token);

// Decodes the first page: the image and the consumed length (end of the first directory).
CodecResult<std::pair<types::DecodedImage, std::uint64_t>> decode_ifd(std::span<const std::uint8_t> data,
                                                                      const WorkBudgetToken* token = nullptr);

}  // namespace pictor::codecs::tiff::decode
