// Transforms on the GPU through per-pixel geometry records: the host maps every
// output pixel to its source exactly as the CPU kernel does (the same coordinate
// maps, in double precision with the same fused steps) and writes the source
// index (nearest) or the clamped taps and binary64 fractions (bilinear,
// bicubic); the shader moves the word or interpolates in emulated binary64
// arithmetic. Where the CPU premultiplies straight alpha around filtered
// sampling (LA, RGBA) the shader does the same with the CPU's own table and
// integer unpremultiplication; "F" images, whose filtered sampling takes the
// CPU's float path, are not run this way.
#pragma once

#include <cstdint>
#include <vector>

#include "vellum/compute/backend.hpp"

namespace vellum::compute::pool_gpu {

// Output pixels a record table may cover: 13 words each plus the two fill
// words stay within the 134,217,728-byte storage binding of the device.
inline constexpr std::uint64_t GEOMETRY_RECORD_PIXEL_LIMIT = 2581110;
inline constexpr std::size_t GEOMETRY_RECORD_WORDS = 13;
// Filtered sampling of straight alpha also carries the CPU's premultiplication
// table (65,536 bytes) after the records, which leaves room for fewer pixels.
inline constexpr std::size_t PREMULTIPLY_TABLE_WORDS = 16384;
inline constexpr std::uint64_t PREMULTIPLIED_RECORD_PIXEL_LIMIT =
    ((std::uint64_t{1} << 25) - 2 - PREMULTIPLY_TABLE_WORDS) / GEOMETRY_RECORD_WORDS;

// Whether the CPU samples this Transform by nearest neighbour: filter 0, or a
// "P", "1" or "I" image (whose samples must not be blended).
bool gpu_transform_uses_nearest(const ModeText& mode, std::uint8_t filter) noexcept;

// Whether a Transform on a w x h image of this storage runs through the records:
// an 8-bit storage, nearest sampling or a filtered one outside "F", a known
// method with the coefficients the CPU needs, and an output of 1 to
// GEOMETRY_RECORD_PIXEL_LIMIT pixels (PREMULTIPLIED_RECORD_PIXEL_LIMIT where
// the premultiplication table comes along).
bool gpu_transform_records_admitted(const PipelineOp& op, raster::dynamic::DynamicTag storage, std::uint32_t w,
                                    std::uint32_t h, const ModeText& mode);

// The record table of an admitted Transform on a w x h image: word 0 the fill
// texel, word 1 the zero texel (both as the upload packs a pixel of the
// storage), then 13 words per output pixel, row-major: word 0 the kind (0 fill,
// 1 nearest sample, 2 zero, 3 bilinear, 4 bicubic); for a nearest sample word 1
// is the source index x + y * w; for a filtered one words 1-4 are the clamped
// columns x0 - 1 .. x0 + 2, words 5-8 the clamped rows y0 - 1 .. y0 + 2 times w,
// words 9-10 and 11-12 the fractions dx and dy as binary64 (low word first).
// Filtered sampling of straight alpha appends the premultiplication table:
// byte a * 256 + c is the CPU's premultiplied c under alpha a (and the fill and
// zero texels are unpremultiplied, as the CPU unpremultiplies every output
// pixel). ValueError for an op the records do not admit.
VlmResult<std::vector<std::uint32_t>> gpu_transform_geometry_words(const PipelineOp& op,
                                                                   raster::dynamic::DynamicTag storage,
                                                                   std::uint32_t w, std::uint32_t h,
                                                                   const ModeText& mode);

}  // namespace vellum::compute::pool_gpu
