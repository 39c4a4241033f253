// The 8-bit minimum and maximum filters: see rank_extreme.hpp.
//
// Both passes stream whole rows, so the innermost loops run along the bytes of a
// row and vectorise for any channel count, with no transposition:
//  - columns: windows of at most DIRECT_HALF rows each side take the extreme of
//    their rows directly (one pass per row, the rows in cache); taller windows
//    take the block-wise prefix and suffix extremes down strips of the image
//    (three row extremes per output row whatever the height; a block's suffix
//    rows and one running prefix row held per strip).
//  - rows: the column extremes of an output row go to a scratch row padded by
//    repeating its end pixels; three-wide windows take the extreme of three
//    shifted reads, wider ones double the span of a running extreme
//    (1, 2, 4, ... pixels) and join two overlapping spans.
// The window is clipped to the image on each axis first (a half-width of w - 1
// already covers the whole row from every pixel), which bounds the scratch by
// the image.
#include "vellum/ops/rank_extreme.hpp"

#include <algorithm>
#include <cstring>
#include <memory>

#include "vellum/checked_dims.hpp"

namespace vellum::ops::rank_filter {

using kernel_frame::DynamicImage;
using kernel_frame::DynamicTag;
using kernel_frame::VlmResult;

namespace {

// Half-heights up to this take the rows' extreme directly: at most seven rows a
// pass, each read once per output row while they stay in cache (nine rows
// measured slower than the strip pass).
constexpr std::size_t DIRECT_HALF = 3;
// Bytes per strip of the tall-window pass: a strip's suffix rows (one per window
// row) stay in the second-level cache for windows of a few hundred rows.
constexpr std::size_t STRIP_BYTES = 1024;

// Byte minimum and maximum on values: with the references std::min and std::max
// take, GCC builds them from compares and blends instead of one instruction.
template <bool Max>
[[gnu::always_inline]] inline std::uint8_t pick(std::uint8_t a, std::uint8_t b) {
    if constexpr (Max)
        return a < b ? b : a;
    else
        return a < b ? a : b;
}

// dst = extreme of rows[0 .. n), n >= 1, `len` bytes each (rows may repeat).
template <bool Max>
[[gnu::always_inline]] inline void rows_extreme(const std::uint8_t* const* rows, std::size_t n,
                                                std::uint8_t* __restrict dst, std::size_t len) {
    const std::uint8_t* __restrict a = rows[0];
    if (n == 1) {
        std::memcpy(dst, a, len);
        return;
    }
    const std::uint8_t* __restrict b = rows[1];
    if (n == 3) {
        const std::uint8_t* __restrict c = rows[2];
        for (std::size_t i = 0; i < len; ++i) dst[i] = pick<Max>(pick<Max>(a[i], b[i]), c[i]);
        return;
    }
    for (std::size_t i = 0; i < len; ++i) dst[i] = pick<Max>(a[i], b[i]);
    std::size_t r = 2;
    for (; r + 1 < n; r += 2) {
        const std::uint8_t* __restrict c = rows[r];
        const std::uint8_t* __restrict d = rows[r + 1];
        for (std::size_t i = 0; i < len; ++i) dst[i] = pick<Max>(dst[i], pick<Max>(c[i], d[i]));
    }
    if (r < n) {
        const std::uint8_t* __restrict c = rows[r];
        for (std::size_t i = 0; i < len; ++i) dst[i] = pick<Max>(dst[i], c[i]);
    }
}

// to[i] = extreme(from[i], from[i + d]) for i < n.
template <bool Max>
[[gnu::always_inline]] inline void shifted_extreme(const std::uint8_t* __restrict from, std::uint8_t* __restrict to,
                                                   std::size_t n, std::size_t d) {
    for (std::size_t i = 0; i < n; ++i) to[i] = pick<Max>(from[i], from[i + d]);
}

// out[i] = extreme of pad[i + j * ch], j = 0 .. 2 hx, i < row_bytes; hx >= 1. `pad`
// holds row_bytes + 2 hx ch bytes and, like `tmp` (as long), is overwritten.
template <bool Max>
[[gnu::always_inline]] inline void across_extreme(std::uint8_t* __restrict pad, std::uint8_t* __restrict tmp,
                                                  std::uint8_t* __restrict out, std::size_t row_bytes,
                                                  std::size_t ch, std::size_t hx) {
    if (hx == 1) {
        for (std::size_t i = 0; i < row_bytes; ++i)
            out[i] = pick<Max>(pick<Max>(pad[i], pad[i + ch]), pad[i + 2 * ch]);
        return;
    }
    // After the pass that makes span s, from[i] is the extreme of s pixels from i
    // on, needed for i < row_bytes + (k - s) ch (so that the last join finds both
    // of its spans).
    const std::size_t k = 2 * hx + 1;
    std::uint8_t* bufs[2] = {pad, tmp};
    std::size_t s = 1, cur = 0;
    for (; 2 * s <= k; s *= 2, cur ^= 1)
        shifted_extreme<Max>(bufs[cur], bufs[cur ^ 1], row_bytes + (k - 2 * s) * ch, s * ch);
    shifted_extreme<Max>(bufs[cur], out, row_bytes, (k - s) * ch);
}

// Cloned with an AVX-512 clone: byte minima and maxima over 64-byte vectors.
PICTOR_CLONED_WIDE(void, extreme_of_rows,
                   (const std::uint8_t* const* rows, std::size_t n, std::uint8_t* dst, std::size_t len, bool is_max),
                   (rows, n, dst, len, is_max)) {
    if (is_max)
        rows_extreme<true>(rows, n, dst, len);
    else
        rows_extreme<false>(rows, n, dst, len);
}

PICTOR_CLONED_WIDE(void, extreme_across,
                   (std::uint8_t* pad, std::uint8_t* tmp, std::uint8_t* out, std::size_t row_bytes, std::size_t ch,
                    std::size_t hx, bool is_max),
                   (pad, tmp, out, row_bytes, ch, hx, is_max)) {
    if (is_max)
        across_extreme<true>(pad, tmp, out, row_bytes, ch, hx);
    else
        across_extreme<false>(pad, tmp, out, row_bytes, ch, hx);
}

// The two-row form of extreme_of_rows for the strip pass: dst = extreme(a, b).
PICTOR_CLONED_WIDE(void, extreme_of_two,
                   (const std::uint8_t* a, const std::uint8_t* b, std::uint8_t* dst, std::size_t len, bool is_max),
                   (a, b, dst, len, is_max)) {
    const std::uint8_t* rows[2] = {a, b};
    if (is_max)
        rows_extreme<true>(rows, 2, dst, len);
    else
        rows_extreme<false>(rows, 2, dst, len);
}

// dst = extreme(dst, a), the running prefix of the strip pass.
PICTOR_CLONED_WIDE(void, extreme_into, (std::uint8_t* dst, const std::uint8_t* a, std::size_t len, bool is_max),
                   (dst, a, len, is_max)) {
    std::uint8_t* __restrict d = dst;
    const std::uint8_t* __restrict s = a;
    if (is_max)
        for (std::size_t i = 0; i < len; ++i) d[i] = pick<true>(d[i], s[i]);
    else
        for (std::size_t i = 0; i < len; ++i) d[i] = pick<false>(d[i], s[i]);
}

// Scratch bytes, never zero-filled: every byte is written before it is read.
std::unique_ptr<std::uint8_t[]> uninit_bytes(std::size_t n) {
    return std::make_unique_for_overwrite<std::uint8_t[]>(n);
}

// A row's extreme along the row: `pad` holds the row hx pixels in; its ends are
// filled by repeating the end pixels, then the result goes to `out`.
void finish_row(std::uint8_t* pad, std::uint8_t* tmp, std::uint8_t* out, std::size_t row_bytes, std::size_t ch,
                std::size_t hx, bool is_max) {
    if (hx == 0) {
        std::memcpy(out, pad, row_bytes);
        return;
    }
    const std::uint8_t* first = pad + hx * ch;
    const std::uint8_t* last = pad + hx * ch + row_bytes - ch;
    for (std::size_t i = 0; i < hx; ++i) {
        std::memcpy(pad + i * ch, first, ch);
        std::memcpy(pad + hx * ch + row_bytes + i * ch, last, ch);
    }
    extreme_across(pad, tmp, out, row_bytes, ch, hx, is_max);
}

struct ExtremePlan {
    const std::uint8_t* src;
    std::uint8_t* out;
    std::size_t w, h, ch, row_bytes, hx, hy;
    bool is_max, parallel;
    std::size_t padded_bytes() const { return row_bytes + 2 * hx * ch; }
    const std::uint8_t* src_row(std::int64_t y) const {
        return src + static_cast<std::size_t>(std::clamp<std::int64_t>(y, 0, static_cast<std::int64_t>(h) - 1)) *
                         row_bytes;
    }
};

// Short windows: each output row from its 2 hy + 1 source rows, in one stream.
void direct_pass(const ExtremePlan& p) {
    kernel_frame::for_each_range(p.h, p.parallel, [&](std::size_t y0, std::size_t y1) {
        const std::size_t padded = p.padded_bytes();
        const auto pad = uninit_bytes(padded), tmp = uninit_bytes(padded);
        const std::uint8_t* rows[2 * DIRECT_HALF + 1];
        const std::size_t n = 2 * p.hy + 1;
        for (std::size_t y = y0; y < y1; ++y) {
            for (std::size_t r = 0; r < n; ++r)
                rows[r] = p.src_row(static_cast<std::int64_t>(y + r) - static_cast<std::int64_t>(p.hy));
            extreme_of_rows(rows, n, pad.get() + p.hx * p.ch, p.row_bytes, p.is_max);
            finish_row(pad.get(), tmp.get(), p.out + y * p.row_bytes, p.row_bytes, p.ch, p.hx, p.is_max);
        }
    });
}

// Tall windows, down strips of the image into `out`: padded row q stands for
// source row q - hy (clamped); output row y is the extreme of padded rows
// y .. y + k - 1. In blocks of k padded rows from b, output row b + j is the suffix
// extreme of the block from j on, joined for j > 0 with the prefix extreme of the
// next block up to j - 1.
void strip_columns(const ExtremePlan& p) {
    const std::size_t k = 2 * p.hy + 1;
    const std::size_t strips = (p.row_bytes + STRIP_BYTES - 1) / STRIP_BYTES;
    kernel_frame::for_each_range(strips, p.parallel, [&](std::size_t s0, std::size_t s1) {
        // A narrow image's strip is its row: the suffix rows never exceed twice the image.
        const std::size_t stride = std::min(STRIP_BYTES, p.row_bytes);
        const auto suf = uninit_bytes(k * stride), pre = uninit_bytes(stride);
        for (std::size_t s = s0; s < s1; ++s) {
            const std::size_t x0 = s * STRIP_BYTES, len = std::min(STRIP_BYTES, p.row_bytes - x0);
            const auto row = [&](std::size_t q) {
                return p.src_row(static_cast<std::int64_t>(q) - static_cast<std::int64_t>(p.hy)) + x0;
            };
            const auto suffix = [&](std::size_t j) { return suf.get() + j * stride; };
            for (std::size_t b = 0; b < p.h; b += k) {
                std::memcpy(suffix(k - 1), row(b + k - 1), len);
                for (std::size_t j = k - 1; j > 0; --j)
                    extreme_of_two(row(b + j - 1), suffix(j), suffix(j - 1), len, p.is_max);
                std::memcpy(p.out + b * p.row_bytes + x0, suffix(0), len);
                std::memcpy(pre.get(), row(b + k), len);
                for (std::size_t j = 1; j < k && b + j < p.h; ++j) {
                    extreme_of_two(suffix(j), pre.get(), p.out + (b + j) * p.row_bytes + x0, len, p.is_max);
                    if (j + 1 < k && b + j + 1 < p.h) extreme_into(pre.get(), row(b + k + j), len, p.is_max);
                }
            }
        }
    });
    if (p.hx == 0) return;
    kernel_frame::for_each_range(p.h, p.parallel, [&](std::size_t y0, std::size_t y1) {
        const std::size_t padded = p.padded_bytes();
        const auto pad = uninit_bytes(padded), tmp = uninit_bytes(padded);
        for (std::size_t y = y0; y < y1; ++y) {
            std::uint8_t* row = p.out + y * p.row_bytes;
            std::memcpy(pad.get() + p.hx * p.ch, row, p.row_bytes);
            finish_row(pad.get(), tmp.get(), row, p.row_bytes, p.ch, p.hx, p.is_max);
        }
    });
}

}  // namespace

void extreme_rows(const std::uint8_t* src, std::uint8_t* out, std::size_t w, std::size_t h, std::size_t ch,
                  std::uint32_t size, bool is_max, bool parallel) {
    const std::size_t half = size / 2;
    const ExtremePlan p{src, out, w, h, ch, w * ch, std::min<std::size_t>(half, w - 1),
                        std::min<std::size_t>(half, h - 1), is_max, parallel};
    if (p.hy <= DIRECT_HALF)
        direct_pass(p);
    else
        strip_columns(p);
}

VlmResult<DynamicImage> extreme_8bit(const DynamicImage& in8, DynamicTag layout, std::uint32_t size, bool is_max) {
    const std::uint32_t w = in8.width(), h = in8.height();
    if (w == 0 || h == 0) return std::unexpected(checked_dims::zero_dimensions_error(w, h));
    const std::size_t ch = in8.channel_count();
    auto out = kernel_frame::alloc_output_for_overwrite(w, h, static_cast<std::uint8_t>(ch));
    if (!out) return std::unexpected(std::move(out).error());
    extreme_rows(in8.as_bytes().data(), out->data(), w, h, ch, size, is_max,
                 std::uint64_t{w} * h >= kernel_frame::SEQUENTIAL_PIXELS);
    return kernel_frame::wrap_output(layout, w, h, std::move(*out), ch);
}

}  // namespace vellum::ops::rank_filter
