// The weight tables of the 512-bit resample rows (resample_rows_avx512.hpp), made
// from the CPU resampler's 22-bit fixed-point table of one axis.
//
// Each weight w is split into three byte digits, w = a 2^14 + b 2^7 + c with
// c = w mod 2^7, b = floor(w / 2^7) mod 2^7 (both in [0, 128)) and a = floor(w / 2^14),
// which must lie in [-128, 128) (|w| < 2^21: shrinks by more than about two). Each
// digit fits a signed byte, so a multiply-add of unsigned sample bytes by signed
// digit bytes (four products per 32-bit lane) sums one digit's products, and the
// three digit sums A, B and C give the CPU's sum S = sum w p exactly as
// A 2^14 + B 2^7 + C. The byte is then the CPU's clip8((S + 2^21) >> 22).
//
// No 32-bit step overflows when, for every output, 255 (2^14 sum|a| + 2^7 sum b +
// sum c) + 2^21 < 2^31: each digit sum, each shifted sum, and every partial total
// lies within that in magnitude (samples are in [0, 255]). The builders check it
// and refuse a table that does not keep it, as they refuse a weight outside the
// digits' range; such tables stay with the other kernels.
//
// Enlargements have weights up to 2^22 (a tap on a source pixel's centre), past
// the three digits. Their horizontal tables take four, w = a 2^21 + b 2^14 + c 2^7 + d with
// b, c, d in [0, 128) and a = floor(w / 2^21) in [-128, 128), one more
// multiply-add per group; the sum is put together from the top digit down,
// S = ((A 2^7 + B) 2^7 + C) 2^7 + D, whose partial totals are the sums of
// floor(w / 2^14) p and floor(w / 2^7) p, so nothing overflows when
// 255 (sum|w| + 2^7 n) + 2^21 < 2^31 for the n taps of every output.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "vellum/ops/vlm_resize.hpp"

namespace vellum::compute::pool_simd::ops::kernels {

// Outputs per block of the horizontal table: one per 32-bit lane of a 512-bit vector.
inline constexpr std::size_t DIGIT_BLOCK = 16;
// Bytes of source row one block reads at a time (two 64-byte vectors).
inline constexpr std::size_t DIGIT_WINDOW = 128;

// The three digits of w, or nothing when a is outside [-128, 128).
struct Digits {
    std::int8_t a, b, c;
};
inline std::optional<Digits> digits_of(std::int64_t w) noexcept {
    const std::int64_t a = w >> 14;  // floor
    if (a < -128 || a > 127) return std::nullopt;
    const std::int64_t rest = w - a * (std::int64_t{1} << 14);  // [0, 2^14)
    return Digits{static_cast<std::int8_t>(a), static_cast<std::int8_t>(rest >> 7),
                  static_cast<std::int8_t>(rest & 127)};
}

// Digits per weight: three, or four for enlargements.
inline constexpr std::uint32_t MAX_DIGITS = 4;

// The four digits of w, top digit first (w = d[0] 2^21 + d[1] 2^14 + d[2] 2^7 +
// d[3]), or nothing when the top digit is outside [-128, 128).
inline std::optional<std::array<std::int8_t, 4>> four_digits_of(std::int64_t w) noexcept {
    const std::int64_t a = w >> 21;  // floor
    if (a < -128 || a > 127) return std::nullopt;
    const std::int64_t rest = w - a * (std::int64_t{1} << 21);  // [0, 2^21)
    return std::array<std::int8_t, 4>{static_cast<std::int8_t>(a), static_cast<std::int8_t>(rest >> 14),
                                      static_cast<std::int8_t>((rest >> 7) & 127),
                                      static_cast<std::int8_t>(rest & 127)};
}

// Horizontal: blocks of DIGIT_BLOCK outputs. Output x = DIGIT_BLOCK * k + j is lane j
// of block k; its taps, padded with zero weights to 4 x groups, start `off` bytes
// after the block's `base` in a plane of one channel. The block reads its plane in
// windows of DIGIT_WINDOW bytes, `chunk` groups of four taps per window: window i
// starts at base + 4 x chunk x i, and lane j's bytes of group g within it are at
// off_j + 4 g .. off_j + 4 g + 3 (all below DIGIT_WINDOW).
struct DigitRowTable {
    std::uint32_t in_w = 0, out_w = 0;
    std::uint32_t groups = 0;  // taps padded to 4 x groups
    std::uint32_t chunk = 0;   // groups per window
    std::uint32_t digit_count = 3;    // 3 or 4 digits a weight
    std::vector<std::uint32_t> base;  // per block
    std::vector<std::uint8_t> index;  // per block, 64 bytes: off_j + t at byte 4 j + t
    // Per block, per group: the digits of its 16 x 4 taps, top digit first, 64
    // bytes each (byte 4 j + t: tap 4 g + t of lane j).
    std::vector<std::int8_t> digits;

    // One-byte rows: blocks [0, direct) read nothing past the row's in_w bytes (so
    // they may read the row itself); the others read from byte `tail` on.
    std::size_t direct = 0;
    std::uint32_t tail = 0;

    std::size_t blocks() const noexcept { return base.size(); }
    // Bytes a plane must hold past its in_w samples (zeros) for the windows' reads.
    std::size_t pad() const noexcept { return 4 * std::size_t{groups} + DIGIT_WINDOW; }
};

// The table of one horizontal axis (in_w source pixels) with `digits` digits a
// weight (3 or 4), or nothing: a weight outside the digits' range, sums that may
// overflow 32 bits, windows too far apart for one block's reads (shrinks by more
// than about eight), or a window outside the row.
std::optional<DigitRowTable> digit_row_table(const vellum::ops::vlm_resize::FilterCoeffs& c, std::uint32_t in_w,
                                             std::uint32_t digits = 3);

// Vertical: per output row, its taps padded with zero weights to 4 x groups[y], as
// three 32-bit words per group of four taps (the a, b and c digits, tap 4 g + t in
// byte t); a padded tap reads the row's last source row.
struct DigitColumnTable {
    std::vector<std::uint32_t> groups;
    std::vector<std::uint64_t> offset;  // into `words`, per output row
    std::vector<std::uint32_t> words;
};

// The table of one vertical axis (in_h source rows), or nothing on the refusals of
// digit_row_table but the block one.
std::optional<DigitColumnTable> digit_column_table(const vellum::ops::vlm_resize::FilterCoeffs& c,
                                                   std::uint32_t in_h);

}  // namespace vellum::compute::pool_simd::ops::kernels
