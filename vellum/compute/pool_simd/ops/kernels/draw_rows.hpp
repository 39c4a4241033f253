// Row bodies of the vector backend's drawing: one horizontal span of one ink
// written into a row of interleaved 8-bit pixels (1 to 4 bytes each).
//
// A span shorter than 16 bytes is one masked 16-byte block store: the block
// starts at the span, or at the row's last 16 bytes when the span sits at the
// row's end, and only the lanes inside the span take the ink. A longer span
// is whole blocks from its start and its last bytes (fewer than 16) one by
// one. With the blend flag (3-byte pixels only) every written byte becomes
// (a·ink + (255 − a)·old + 127) / 255 with a the ink's alpha, exactly as the
// CPU canvas mixes. Nothing outside the row is read or written.
//
// The bodies are written once (draw_rows-inl.hpp) and compiled with the
// native vector half (draw_rows_vector.cpp) and the scalar half
// (draw_rows_scalar.cpp); both give the same bytes.
#pragma once

#include <cstddef>
#include <cstdint>

#if defined(__x86_64__) || defined(__aarch64__)
#define VELLUM_HAS_VECTOR_DRAW_ROWS 1
#else
#define VELLUM_HAS_VECTOR_DRAW_ROWS 0
#endif

namespace vellum::compute::pool_simd::ops::kernels {

struct DrawCounts {
    std::uint64_t blocks = 0;  // 16-byte block stores
    std::uint64_t tail = 0;    // bytes written one at a time
};

// The ink laid out along the pixel grid: byte i is the ink's value for the
// channel i mod bpp ("LA" takes ink bytes 0 and 3, the others bytes 0 ... bpp − 1).
struct InkPattern {
    std::uint8_t bytes[32];
    std::uint8_t alpha;  // ink byte 3, the blend's weight
    std::uint8_t bpp;
};
InkPattern ink_pattern(std::uint32_t ink, std::size_t bpp) noexcept;

// Writes the row offsets [lo, hi) of `row` (stride bytes, at least 16;
// lo < hi <= stride). `blend` mixes instead of storing (meant for 3-byte
// pixels only; the caller decides).
using SpanFn = DrawCounts (*)(std::uint8_t* row, std::size_t stride, std::size_t lo, std::size_t hi,
                              const InkPattern& ink, bool blend);
// Replaces the bytes of the 16-byte block at row offset `block` whose offsets
// lie in [lo, hi); the block lies inside the row.
using BlockFn = void (*)(std::uint8_t* row, std::size_t block, std::size_t lo, std::size_t hi, const InkPattern& ink,
                         bool blend);

struct DrawRows {
    SpanFn span;
    BlockFn block;
};

const DrawRows& scalar_draw_rows() noexcept;
#if VELLUM_HAS_VECTOR_DRAW_ROWS
const DrawRows& vector_draw_rows() noexcept;
#endif
// The vector set when the processor runs it, else the scalar one.
const DrawRows& draw_rows() noexcept;

}  // namespace vellum::compute::pool_simd::ops::kernels
