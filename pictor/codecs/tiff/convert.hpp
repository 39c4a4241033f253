// The last step of a TIFF decode: the image buffer (every strip or tile in place, rows of
// stored samples) becomes the pixels of the layout's image mode, in the same vector.
// Conversions that keep the size rewrite bytes where they are; those that enlarge the
// pixels (packed values unpacked to bytes, YCbCr data units to RGB) rewrite the buffer
// row by row from the end where the output rows lie beyond the stored ones (from the
// start otherwise), through one row of scratch, so no second plane is ever held.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "pictor/codecs/error.hpp"
#include "pictor/codecs/tiff/inspect.hpp"
#include "pictor/types.hpp"
#include "pictor/work_budget_token.hpp"

namespace pictor::codecs::tiff::convert {

using error::CodecResult;

// Buffer geometry of a decode. Every layout but YCbCr stores one image row per buffer
// row and one pixel per unit; YCbCr stores one row of data units (hsub x vsub luma
// samples followed by Cb and Cr) per vsub image rows.
struct Geometry {
    std::uint64_t row_bytes = 0;   // bytes of one buffer row
    std::uint64_t rows = 0;        // buffer rows
    std::uint32_t hsub = 1;        // pixels across one unit
    std::uint32_t vsub = 1;        // image rows per buffer row
    std::uint64_t unit_bytes = 0;  // bytes per unit (tiles only; bits are whole bytes there)
    std::uint64_t size() const { return row_bytes * rows; }
    std::uint64_t buffer_rows_for(std::uint64_t image_rows) const { return (image_rows + vsub - 1) / vsub; }
};

// Bytes of the converted pixels of a width x height image of `layout` whose buffer holds
// `stored` bytes (the converted size of the layouts that keep the size).
std::uint64_t converted_size(const inspect::TiffLayout& layout, std::uint32_t width, std::uint32_t height,
                             std::uint64_t stored) noexcept;

// Unpacks `height` rows of 1-, 2- or 4-bit values (each row starting on a byte, the
// whole of `buf`) into one byte per value, in place, as unpack_indices_with_token does
// (with its units of work).
CodecResult<void> unpack_in_place(types::PixelBytes& buf, std::uint32_t width, std::uint32_t height,
                                  unsigned bits, const WorkBudgetToken* token);

// Converts the decoded buffer (exactly g.size() bytes) into the layout's image mode. The
// pixels are the buffer itself afterwards; room reserved up to converted_size keeps the
// buffer from moving while it grows.
CodecResult<types::DecodedImage> convert_pixels_for_token(std::uint32_t width, std::uint32_t height,
                                                          types::PixelBytes buf, inspect::TiffLayout layout,
                                                          bool big_endian, std::optional<types::ImagePalette> palette,
                                                          std::optional<types::AlphaMode> alpha, const Geometry& g,
                                                          const WorkBudgetToken* token);

}  // namespace pictor::codecs::tiff::convert
