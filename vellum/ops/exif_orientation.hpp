// Turning an image upright by the Orientation entry of its EXIF block
// (vellum::ops::exif_orientation): finding the entry, the transpose it asks for,
// and the block rewritten without it.
//
// The block is untrusted: every read is bounds-checked with 64-bit offsets, and a
// malformed or truncated block never fails; it means "no orientation" or "keep the
// block as it is". The rewrite keeps every byte behind IFD0's entry table at its
// offset (the freed entry slots become zeros after the next-IFD word), so pointers
// into that region (sub-IFDs, out-of-line values, the next IFD) stay valid.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "vellum/error.hpp"
#include "vellum/image.hpp"

namespace vellum::ops::exif_orientation {

using Bytes = std::vector<std::uint8_t>;
using error::VlmResult;
using image::Image;

inline constexpr std::uint16_t ORIENTATION_TAG = 274;
inline constexpr std::uint16_t IMAGE_WIDTH_TAG = 256;

// IFD entries (12-byte records: tag, type, count, value) without the Orientation
// records; an ImageWidth record of type SHORT and count 1 comes back as a LONG of
// the same value. All fields in the block's byte order. A partial record at the end
// is ignored.
struct FilteredEntries {
    Bytes entries;
    std::size_t dropped = 0;
};
FilteredEntries filter_directory_entries(std::span<const std::uint8_t> records, bool big_endian);

// Where a block's directory lives, which decides how an entry of several values
// reads: in an EXIF block carried by a container (a JPEG's APP1 segment, a PNG eXIf
// or WebP EXIF chunk), or in a TIFF file, the block being the file itself.
enum class BlockOrigin { ExifContainer, TiffFile };

// The origin of a block an image holds: a JPEG's block is its APP1 payload, which
// always starts with "Exif\0\0", and a TIFF file's block is the file, which starts
// with its byte order. The block is what every copy, load and conversion of the
// image carries along; the image's format is not (copies forget it).
BlockOrigin image_block_origin(const image::SharedBytes& exif);

// The orientation given by the first Orientation entry of IFD0 when the block starts
// well ("Exif\0\0" optional, "II" or "MM", 42, an IFD0 inside the block with
// entries) and the value is 2..8; otherwise nothing. The entry is read by its type
// and count: only the integer types (BYTE, SBYTE, SHORT, SSHORT, LONG, SLONG) hold
// an orientation, in the block's byte order and signed where the type is; a count
// of 0 holds none; of several values the first counts, read where the values are
// stored (in the entry for 4 bytes or less, else at its offset, inside the block),
// except in a TIFF file's own directory, where such an entry holds none.
std::optional<std::uint16_t> find_orientation(std::span<const std::uint8_t> exif, BlockOrigin origin);
// The same, read from an image's block as it is stored.
std::optional<std::uint16_t> find_block_orientation(const image::SharedBytes& exif, BlockOrigin origin);

// The transpose method of an orientation 2..8 ("FLIP_LEFT_RIGHT", "ROTATE_180",
// "FLIP_TOP_BOTTOM", "TRANSPOSE", "ROTATE_270", "TRANSVERSE", "ROTATE_90").
std::optional<std::string_view> transpose_method(std::uint16_t orientation) noexcept;

// The block without IFD0's Orientation entries (see filter_directory_entries): the
// header and everything before IFD0 as they were, the new count and entries, the
// next-IFD word, zeros for the freed slots, then the rest of the block unmoved. A
// block whose header cannot be read, or with nothing to drop, is copied; a table cut
// short by the block's end keeps its whole entries and ends with a next-IFD word of 0.
Bytes rewrite_without_orientation(std::span<const std::uint8_t> exif);
// The same rewrite of an image's block as it is stored: only the bytes that change
// are written, so a compact block stays compact.
image::SharedBytes block_without_orientation(const image::SharedBytes& exif);

// The image turned upright and computed, carrying the rewritten block; nothing when
// its EXIF block (of the origin image_block_origin gives) asks for no transposition.
// Errors of the transpose and of computing the pixels are passed on.
VlmResult<std::optional<Image>> exif_transpose(const Image& image);

}  // namespace vellum::ops::exif_orientation
