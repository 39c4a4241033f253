// The table lookup of the point kernels (`PointRows::lut`: n bytes, byte i
// through band i mod channels of `tables`, channels x 256 bytes band-major) in
// 512-bit registers with byte permutes across a whole register. A 256-entry
// table is four 64-byte registers: two two-register permutes give the entries of
// the index's low seven bits from each half and the index's top bit picks one.
// Pixels of interleaved bands look each register up in every distinct table of
// the row and keep each lane's own by lane masks (three rotating sets for three
// bands, as 64 is not a multiple of 3): bands with equal tables share one lookup
// (brightness on RGB is one), and bands whose table is the identity (the alpha
// band brightness keeps) keep their bytes without one. The last partial
// register is loaded and stored under a lane mask: nothing outside the n bytes
// is read or written, and `in` may equal `out`.
//
// Compiled with function-level target attributes on x86-64 (GCC and Clang);
// elsewhere `avx512_point_rows_supported()` is false and the rows forward to the
// scalar rows. Callers check the processor first (see wide_rows.hpp).
#pragma once

#include <cstddef>
#include <cstdint>

namespace vellum::compute::pool_simd::ops::kernels {

// Whether this processor has AVX-512 F, BW, VL and VBMI (no level cap applied).
bool avx512_point_rows_supported() noexcept;

// How the bands of a row map onto distinct tables, made once per image.
struct ByteTablePlan {
    std::size_t channels = 1;                // 1 to 4
    const std::uint8_t* tables = nullptr;    // channels x 256 bytes, as given
    std::size_t lookups = 0;                 // distinct tables that are not the identity
    const std::uint8_t* lookup[4] = {};      // each 256 bytes, inside `tables`
    // For a register whose first byte is band p (p < channels where 64 mod
    // channels != 0, else 0): the lanes of lookup u, and the lanes kept as read.
    std::uint64_t lanes[3][4] = {};
    std::uint64_t keep[3] = {};
};

// The plan of `channels` (1 to 4) bands of `tables`; it refers to `tables`.
ByteTablePlan plan_byte_tables(std::size_t channels, const std::uint8_t* tables) noexcept;

// The same bytes as `PointRows::lut` for the plan's tables; the span starts at a
// pixel boundary. Only call where `avx512_point_rows_supported()`.
void lut_row_avx512(const std::uint8_t* in, std::uint8_t* out, std::size_t n, const ByteTablePlan& plan);
// The same with the plan made for this row.
void lut_row_avx512(const std::uint8_t* in, std::uint8_t* out, std::size_t n, std::size_t channels,
                    const std::uint8_t* tables);

// n grey bytes to n pixels of three bytes, byte c of pixel i = tables[256 c +
// in[i]] for the tables of a plan of 3 bands (`out` 3n bytes, apart from `in`):
// each output register's lanes are first given their pixel's grey byte by one
// permute, then looked up as three interleaved bands. Only call where supported.
void expand3_row_avx512(const std::uint8_t* in, std::uint8_t* out, std::size_t n, const ByteTablePlan& plan);

}  // namespace vellum::compute::pool_simd::ops::kernels
