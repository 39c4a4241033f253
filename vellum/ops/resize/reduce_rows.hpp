// Row kernels of the 8-bit reduce by whole factors (vellum/ops/reduce.hpp): the
// sums and averages of the boxes. The portable loops are compiled for each
// instruction level (pictor/cpu_clones.hpp); the 2 x 2 boxes also have forms in
// 512-bit registers, taken on x86-64-v4 processors, and in 256-bit ones
// (reduce_rows_avx2.hpp), taken on x86-64-v3 processors. Every form gives the
// same bytes.
#pragma once

#include <cstddef>
#include <cstdint>

namespace vellum::ops::resize::reduce_rows {

// n outputs of `ch` bytes (1 to 4) from 2 x 2 boxes: output i, byte k is
// (r0[2iC+k] + r0[(2i+1)C+k] + r1[2iC+k] + r1[(2i+1)C+k] + 2) >> 2, which is the
// 8-bit average of a box of four, ((sum + 2) * 2^22) >> 24. Reads 2 n ch bytes
// of each row. `next0` and `next1`, where not null, are the two rows the next
// call reads (as long as these): some forms fetch them into the cache meanwhile.
void halve(std::size_t ch, const std::uint8_t* r0, const std::uint8_t* r1, std::uint8_t* out, std::size_t n,
           const std::uint8_t* next0 = nullptr, const std::uint8_t* next1 = nullptr) noexcept;

// halve's portable loops alone (what halve runs below x86-64-v3), at any level;
// the tests compare the other forms with them.
void halve_portable(std::size_t ch, const std::uint8_t* r0, const std::uint8_t* r1, std::uint8_t* out,
                    std::size_t n) noexcept;

// The same boxes of grey+alpha or RGBA pixels (ch 2 or 4, alpha last) averaged
// with their colour premultiplied, and given back as straight colour: each colour
// byte c of alpha a is first (c a + 127) / 255, and an average v of alpha A
// becomes min(255, v 255 / A) (v for A = 0), alpha_rows::unpremultiply's byte.
// `scratch` holds 4 n ch bytes (the premultiplied rows, where they are made);
// `next0` and `next1` as for halve.
void halve_alpha(std::size_t ch, const std::uint8_t* r0, const std::uint8_t* r1, std::uint8_t* out, std::size_t n,
                 std::uint8_t* scratch, const std::uint8_t* next0 = nullptr,
                 const std::uint8_t* next1 = nullptr) noexcept;

// Column sums of a box's rows: `start` sets sums[i] = row[i], `add` adds row[i],
// for i < len.
void start_sums(const std::uint8_t* row, std::uint32_t* sums, std::size_t len) noexcept;
void add_sums(const std::uint8_t* row, std::uint32_t* sums, std::size_t len) noexcept;

// The 8-bit average of a box of n pixels of summed samples s: ((s + amend) *
// mult) >> 24, with mult = floor(2^32 / (256 n)) and amend = floor(n / 2). For
// n <= 65,536 and s <= 255 n the product stays below 2^32 and the result below 256.
struct Average {
    std::uint32_t mult, amend;
};

// n boxes of `fx` pixels of `ch` column sums each (box c: sums of pixels c fx to
// c fx + fx - 1), averaged with `a` into n pixels of ch bytes. The sums of a box
// must not pass 255 times its pixel count, which must be at most 65,536.
void box_averages(std::size_t ch, const std::uint32_t* sums, std::size_t fx, std::size_t n, Average a,
                  std::uint8_t* out) noexcept;

// Whether the 512-bit forms of these rows and of reduce_word_rows.hpp run: on
// x86-64-v4 processors, unless a test caps the level below it.
bool wide_registers() noexcept;

}  // namespace vellum::ops::resize::reduce_rows
