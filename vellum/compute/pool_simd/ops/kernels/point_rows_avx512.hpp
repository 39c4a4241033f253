// The table lookup of the point kernels (`PointRows::lut`: n bytes, byte i
// through band i mod channels of `tables`, channels x 256 bytes band-major) in
// 512-bit registers with byte permutes across a whole register. A 256-entry
// band is four 64-byte registers: two two-register permutes give the entries of
// the index's low seven bits from each half and the index's top bit picks one.
// Pixels of C interleaved bands look each register up in every band and keep
// each lane's own band by lane masks (three rotating sets for three bands, as 64
// is not a multiple of 3). The last partial register is loaded and stored under
// a lane mask: nothing outside the n bytes is read or written, and `in` may
// equal `out`.
//
// Compiled with function-level target attributes on x86-64 (GCC and Clang);
// elsewhere `avx512_point_rows_supported()` is false and the row forwards to the
// scalar rows. Callers check the processor first (see wide_rows.hpp).
#pragma once

#include <cstddef>
#include <cstdint>

namespace vellum::compute::pool_simd::ops::kernels {

// Whether this processor has AVX-512 F, BW, VL and VBMI (no level cap applied).
bool avx512_point_rows_supported() noexcept;

// The same bytes as `PointRows::lut`; the span starts at a pixel boundary and
// `channels` is 1 to 4. Only call where `avx512_point_rows_supported()`.
void lut_row_avx512(const std::uint8_t* in, std::uint8_t* out, std::size_t n, std::size_t channels,
                    const std::uint8_t* tables);

// n grey bytes to n pixels of three bytes, byte c of pixel i = tables[256 c +
// in[i]] (`tables` 3 x 256 bytes, band-major; `out` 3n bytes, apart from `in`):
// each output register's lanes are first given their pixel's grey byte by one
// permute, then looked up as three interleaved bands. Only call where supported.
void expand3_row_avx512(const std::uint8_t* in, std::uint8_t* out, std::size_t n, const std::uint8_t* tables);

}  // namespace vellum::compute::pool_simd::ops::kernels
