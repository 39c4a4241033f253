// 512-bit rows of the 8-bit resample passes on x86-64 processors with AVX-512
// (F, BW, VL, byte permutes) and its 8-bit multiply-adds (VNNI): the horizontal and
// vertical sums of the CPU's 22-bit fixed-point table, as three digit sums (four
// for the horizontal rows of enlargements: resample_digits.hpp), so with the CPU's
// bytes.
//
// Horizontal: the row is split into one plane per channel (colour premultiplied by
// alpha on the way where asked, as the CPU does), then each block of 16 outputs
// gathers four taps per lane from a 128-byte window of the plane with one two-table
// byte permute and adds their digit products, per channel. Vertical: 64 columns at
// a time, the bytes of four source rows interleaved so that each 32-bit lane holds
// one column's four taps; the packing back to bytes undoes the interleaving.
//
// Elsewhere (AArch64, other compilers) the functions exist but are never called:
// digit_rows_available() is false there.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "vellum/compute/pool_simd/ops/kernels/resample_digits.hpp"

namespace vellum::compute::pool_simd::ops::kernels {

// True where the processor has the instructions these rows use (not affected by
// a test's level cap: callers ask adapters::avx512_vbmi_rows_available() too).
bool digit_rows_available() noexcept;

// Per-thread planes of digit_row, kept by each thread between rows and calls. The
// padding past a plane's samples is zeroed when the planes are made; a later
// table may leave other bytes there, but bytes past a row's end are only ever
// read with weight 0.
struct DigitPlanes {
    std::vector<std::uint8_t> bytes;
    std::size_t stride = 0;
};

// One output row of t.out_w pixels of `ch` bytes (1 to 4) from one source row of
// t.in_w pixels; with `premultiply` (two or four channels, alpha last) each colour
// byte c of alpha a is taken as (c a + 127) / 255 first.
void digit_row(const DigitRowTable& t, const std::uint8_t* row, std::size_t ch, bool premultiply,
               std::uint8_t* out, DigitPlanes& planes);

// One output row of `len` bytes: byte i = the clipped sum over the n taps of the
// row's digit words (t.words + t.offset[y], t.groups[y] groups) times
// base[k * stride + i]. n = 0 writes zeros.
void digit_column(const std::uint8_t* base, std::size_t stride, std::uint64_t n, const std::uint32_t* words,
                  std::uint32_t groups, std::size_t len, std::uint8_t* out);

}  // namespace vellum::compute::pool_simd::ops::kernels
