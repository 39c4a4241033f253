// Row bodies of the vector backend's offset (a wrap-around shift). Result pixel
// (x, y) is source pixel ((x + ax) mod W, (y + ay) mod H) of c bytes.
//   wide rows (n = W * c bytes, at least 16): the result row is the source row
//     read circularly from byte s = ax * c, one 16-byte block per 16 result
//     bytes; a block that crosses the row's end is the row's last 16 bytes and
//     its first 16 bytes combined by one byte shuffle each; the last n mod 16
//     bytes are the start of one more such block;
//   narrow rows (fewer than 16 bytes): the result buffer is assembled 16 bytes
//     at a time across rows, each byte from its source pixel; the last block is
//     stored partially.
// Nothing outside the source and result buffers is read or written.
//
// The bodies are written once (offset_rows-inl.hpp) and compiled with the native
// vector half (offset_rows_vector.cpp) and the scalar half (offset_rows_scalar.cpp);
// both give the same bytes.
#pragma once

#include <cstddef>
#include <cstdint>

#if defined(__x86_64__) || defined(__aarch64__)
#define VELLUM_HAS_VECTOR_OFFSET_ROWS 1
#else
#define VELLUM_HAS_VECTOR_OFFSET_ROWS 0
#endif

namespace vellum::compute::pool_simd::ops::kernels {

struct OffsetCounts {
    std::uint64_t blocks = 0;  // 16-byte blocks (a partial last one of the narrow form included)
    std::uint64_t tail = 0;    // bytes past the last whole block
};

// One result row of n >= 16 bytes: out[k] = row[(s + k) mod n], s < n.
using OffsetWideRowFn = OffsetCounts (*)(const std::uint8_t* row, std::size_t n, std::size_t s, std::uint8_t* out);
// The whole result of a W x H image of c-byte pixels (any row length), in
// 16-byte blocks across rows.
using OffsetNarrowFn = OffsetCounts (*)(const std::uint8_t* src, std::uint32_t w, std::uint32_t h, std::size_t c,
                                        std::uint64_t ax, std::uint64_t ay, std::uint8_t* out);

struct OffsetRows {
    OffsetWideRowFn wide_row;
    OffsetNarrowFn narrow;
};

const OffsetRows& scalar_offset_rows() noexcept;
#if VELLUM_HAS_VECTOR_OFFSET_ROWS
const OffsetRows& vector_offset_rows() noexcept;
#endif
// The vector set when the processor runs it, else the scalar one.
const OffsetRows& offset_rows() noexcept;

}  // namespace vellum::compute::pool_simd::ops::kernels
