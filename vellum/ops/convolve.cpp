// Convolution kernels: see convolve.hpp.
#include "vellum/ops/convolve.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <utility>
#include <vector>

#include "vellum/numeric.hpp"
#include "vellum/raster/samples.hpp"

namespace vellum::ops::convolve {

using raster::dynamic::ImageRgba8;

namespace {

inline std::int32_t clip_i32(float ss) {
    if (!(ss >= 0.0f)) return 0;  // negative or NaN
    return numeric::saturating_cast<std::int32_t>(ss);
}

// One weight row's sum in the fixed order: centre product, then the fused
// neighbours from the left.
template <int S, typename Load>
[[gnu::always_inline]] inline float row_sum(const float* k, Load p) {
    if constexpr (S == 3) {
        float r = p(0) * k[1];
        r = std::fma(p(-1), k[0], r);
        return std::fma(p(1), k[2], r);
    } else {
        float r = p(-1) * k[1];
        r = std::fma(p(-2), k[0], r);
        r = std::fma(p(0), k[2], r);
        r = std::fma(p(1), k[3], r);
        return std::fma(p(2), k[4], r);
    }
}

// row_sum over the samples q[0..S) at index i (q[j] already shifted to column j).
// Forced inline: an outlined copy would be compiled for the baseline processor and
// call the library's software fused multiply-add.
template <int S, typename T>
[[gnu::always_inline]] inline float row_sum_bytes(const float* k, const T* const* q, std::size_t i) {
    const auto p = [q, i](int j) [[gnu::always_inline]] { return static_cast<float>(q[j][i]); };
    return row_sum<S>(k, [&](int dx) [[gnu::always_inline]] { return p(S / 2 + dx); });
}

// Interior bytes [begin, end) of one output row of 8-bit samples; rows[r] is the
// input row that weight row r applies to (as bytes, or as the same values already
// converted to float), `step` the samples between neighbours.
template <int S, typename T>
[[gnu::always_inline]] inline void conv_row_8bit(const std::array<const T*, S>& rows,
                                                 std::uint8_t* __restrict out, std::size_t begin, std::size_t end,
                                                 std::size_t step, const float* weights, float bias) {
    const std::ptrdiff_t st = static_cast<std::ptrdiff_t>(step);
    float k[S * S];
    for (int i = 0; i < S * S; ++i) k[i] = weights[i];
    // One pointer per weight, shifted to its column, so every load is contiguous in i.
    const T* q[S * S];
    for (int r = 0; r < S; ++r)
        for (int j = 0; j < S; ++j) q[r * S + j] = rows[r] + (j - S / 2) * st;
    const auto sample = [&](std::size_t i) [[gnu::always_inline]] {
        float ss = bias;
        // Unrolled over the weight rows so every pointer and weight is a constant
        // index (the additions stay in row order).
#pragma GCC unroll 5
        for (int r = 0; r < S; ++r) ss = ss + row_sum_bytes<S, T>(k + S * r, q + S * r, i);
        // Branch-free clipping: NaN and sums <= 0 give 0, sums >= 255 give 255.
        float v = ss > 0.0f ? ss : 0.0f;
        v = v < 255.0f ? v : 255.0f;
        return static_cast<std::uint8_t>(static_cast<int>(v));
    };
    if constexpr (S == 3) {
        for (std::size_t i = begin; i < end; ++i) out[i] = sample(i);
    } else {
        // Computed in blocks into a local buffer, which cannot alias the input rows,
        // so the loop vectorises without a run-time overlap check per tap pointer
        // (with 25 of them the compiler gives up on the direct loop).
        constexpr std::size_t BLOCK = 64;
        std::uint8_t block[BLOCK];
        for (std::size_t b = begin; b < end; b += BLOCK) {
            const std::size_t n = std::min(BLOCK, end - b);
            for (std::size_t t = 0; t < n; ++t) block[t] = sample(b + t);
            std::memcpy(out + b, block, n);
        }
    }
}

}  // namespace

PICTOR_CLONED(void, conv_row3,
              (const std::array<const std::uint8_t*, 3>& rows, std::uint8_t* out, std::size_t begin,
               std::size_t end, std::size_t step, const float* k, float bias),
              (rows, out, begin, end, step, k, bias)) {
    conv_row_8bit<3, std::uint8_t>(rows, out, begin, end, step, k, bias);
}
PICTOR_CLONED(void, conv_row5,
              (const std::array<const std::uint8_t*, 5>& rows, std::uint8_t* out, std::size_t begin,
               std::size_t end, std::size_t step, const float* k, float bias),
              (rows, out, begin, end, step, k, bias)) {
    conv_row_8bit<5, std::uint8_t>(rows, out, begin, end, step, k, bias);
}
// The float-row forms run most of the filter: 16-lane AVX-512 clones take about
// two thirds of the time of the 8-lane ones (every lane computes the same
// correctly rounded fused sums, so every clone gives the same bytes).
PICTOR_CLONED_WIDE(void, conv_row3f,
              (const std::array<const float*, 3>& rows, std::uint8_t* out, std::size_t begin,
               std::size_t end, std::size_t step, const float* k, float bias),
              (rows, out, begin, end, step, k, bias)) {
    conv_row_8bit<3, float>(rows, out, begin, end, step, k, bias);
}
PICTOR_CLONED_WIDE(void, conv_row5f,
              (const std::array<const float*, 5>& rows, std::uint8_t* out, std::size_t begin,
               std::size_t end, std::size_t step, const float* k, float bias),
              (rows, out, begin, end, step, k, bias)) {
    conv_row_8bit<5, float>(rows, out, begin, end, step, k, bias);
}

// Bytes as floats (exact), so each input sample is converted once per output row
// that reads it rather than once per weight.
PICTOR_CLONED(void, bytes_to_floats,
              (const std::uint8_t* __restrict in, float* __restrict out, std::size_t n),
              (in, out, n)) {
    for (std::size_t i = 0; i < n; ++i) out[i] = static_cast<float>(in[i]);
}

namespace {

template <int S>
void conv_row_i32(const std::array<const std::uint8_t*, S>& rows, std::uint8_t* out, std::uint32_t width,
                  const float* k, float bias) {
    constexpr int d = S / 2;
    for (std::uint32_t x = d; x + d < width; ++x) {
        float ss = bias;
        for (int r = 0; r < S; ++r) {
            const std::uint8_t* row = rows[r];
            ss = ss + row_sum<S>(k + S * r, [&](int dx) {
                     std::int32_t v;
                     std::memcpy(&v, row + (static_cast<std::ptrdiff_t>(x) + dx) * 4, 4);
                     return static_cast<float>(v);
                 });
        }
        const std::int32_t v = clip_i32(ss);
        std::memcpy(out + std::size_t{x} * 4, &v, 4);
    }
}

// At most 4,096 pixels, at least one, all byte for byte equal.
bool uniform_small(std::span<const std::uint8_t> px, std::uint32_t w, std::uint32_t h, std::size_t c) {
    const std::uint64_t n = std::uint64_t{w} * h;
    if (n == 0 || n > 4096) return false;
    for (std::size_t i = c; i < n * c; i += c)
        if (std::memcmp(px.data(), px.data() + i, c) != 0) return false;
    return true;
}

template <int S>
VlmResult<DynamicImage> convolve_sized(const DynamicImage& input, std::span<const float> weights, float scale,
                                       float offset, const ModeText& mode) {
    constexpr int d = S / 2;
    std::array<float, S * S> k{};
    for (int i = 0; i < S * S; ++i) k[i] = weights[i] / scale;
    const float bias = offset + 0.5f;
    const std::uint32_t w = input.width(), h = input.height();

    if (kernel_frame::mode_is(mode, "I")) {
        ImageRgba8 rgba = input.to_rgba8();
        std::vector<std::uint8_t> src(rgba.as_raw().begin(), rgba.as_raw().end());
        std::vector<std::uint8_t> out = src;
        const std::size_t row_bytes = std::size_t{w} * 4;
        if (out.size() < row_bytes * h)
            return std::unexpected(kernel_frame::buffer_error(S == 3 ? "filter_3x3_i32:" : "filter_5x5_i32:"));
        if (w >= static_cast<std::uint32_t>(S)) {
            kernel_frame::for_each_row(out, row_bytes, h, true, [&](std::uint32_t y, std::span<std::uint8_t> row) {
                if (y < static_cast<std::uint32_t>(d) || y + d >= h) return;
                std::array<const std::uint8_t*, S> rows{};
                for (int r = 0; r < S; ++r) rows[r] = src.data() + (std::size_t{y} + d - r) * row_bytes;
                conv_row_i32<S>(rows, row.data(), w, k.data(), bias);
            });
        }
        auto buf = ImageRgba8::from_raw(w, h, std::move(out));
        if (!buf) return std::unexpected(kernel_frame::buffer_error(S == 3 ? "filter_3x3_i32:" : "filter_5x5_i32:"));
        return DynamicImage(std::move(*buf));
    }

    std::optional<DynamicImage> narrowed;
    const DynamicImage& in8 = kernel_frame::narrow_to_8bit(input, narrowed);
    const std::size_t c = in8.channel_count();
    const auto src = in8.as_bytes();
    const std::size_t row_bytes = std::size_t{w} * c;
    const bool uniform = w >= static_cast<std::uint32_t>(S) && uniform_small(src, w, h, c);
    if (w >= static_cast<std::uint32_t>(S) && h > 2u * d && !uniform) {
        // Every output byte is written once: the border rows and the border columns
        // of each interior row are copied, the rest computed. The size is the
        // input's own (checked when the input was made).
        auto out = raster::samples::for_overwrite<std::uint8_t>(row_bytes * h);
        std::uint8_t* o = out.data();
        const std::size_t edge = d * c;
        std::memcpy(o, src.data(), d * row_bytes);
        std::memcpy(o + (h - d) * row_bytes, src.data() + (h - d) * row_bytes, d * row_bytes);
        // Interior rows d .. h - d - 1 in ranges over the pool. Each range keeps the
        // S input rows of its window as floats in a ring of its own (input row y in
        // slot y % S), so every input row is converted once per range.
        kernel_frame::for_each_range(h - 2u * d, true, [&](std::size_t i0, std::size_t i1) {
            std::vector<float> ring(S * row_bytes);
            const auto slot = [&](std::size_t y) { return ring.data() + (y % S) * row_bytes; };
            for (std::size_t y = i0; y < i0 + 2 * d; ++y) bytes_to_floats(src.data() + y * row_bytes, slot(y), row_bytes);
            for (std::size_t y = i0 + d; y < i1 + d; ++y) {
                bytes_to_floats(src.data() + (y + d) * row_bytes, slot(y + d), row_bytes);
                std::array<const float*, S> rows{};
                for (int r = 0; r < S; ++r) rows[r] = slot(y + d - static_cast<std::size_t>(r));
                std::uint8_t* row = o + y * row_bytes;
                const std::uint8_t* in_row = src.data() + y * row_bytes;
                std::memcpy(row, in_row, edge);
                std::memcpy(row + row_bytes - edge, in_row + row_bytes - edge, edge);
                if constexpr (S == 3)
                    conv_row3f(rows, row, edge, row_bytes - edge, c, k.data(), bias);
                else
                    conv_row5f(rows, row, edge, row_bytes - edge, c, k.data(), bias);
            }
        });
        return kernel_frame::wrap_output(input.tag(), w, h, std::move(out), c);
    }
    std::vector<std::uint8_t> out(src.begin(), src.end());
    if (uniform) {
        // Every window holds the same samples: each channel's value is computed once,
        // by the same row formula over a run of equal samples, and written to the
        // interior.
        std::array<std::uint8_t, 4> value{};
        std::array<std::uint8_t, 20> run{};  // S pixels of the uniform colour
        for (std::size_t i = 0; i < run.size(); ++i) run[i] = src[i % c];
        std::array<const std::uint8_t*, S> rows{};
        rows.fill(run.data());
        std::array<std::uint8_t, 20> one{};
        if constexpr (S == 3)
            conv_row3(rows, one.data(), d * c, d * c + c, c, k.data(), bias);
        else
            conv_row5(rows, one.data(), d * c, d * c + c, c, k.data(), bias);
        std::copy_n(one.begin() + d * c, c, value.begin());
        for (std::uint32_t y = d; y + d < h; ++y)
            for (std::uint32_t x = d; x + d < w; ++x) std::copy_n(value.begin(), c, out.begin() + (std::size_t{y} * w + x) * c);
    }
    // Past the uniform short cut, an image that reaches here is narrower or lower
    // than the kernel: it is all border and keeps the input's pixels.
    return kernel_frame::wrap_output(input.tag(), w, h, std::move(out), c);
}

}  // namespace

VlmResult<DynamicImage> convolve(const DynamicImage& input, std::uint32_t size, std::span<const float> weights,
                                 float scale, float offset, const ModeText& mode) {
    if (size == 3) return convolve_sized<3>(input, weights, scale, offset, mode);
    return convolve_sized<5>(input, weights, scale, offset, mode);
}

VlmResult<DynamicImage> cpu_filter3x3(const DynamicImage& input, const PipelineOp& op, const ModeText& mode) {
    const auto p = kernel_frame::expect_op<PipelineOp::Filter3x3>(op);
    if (!p) return std::unexpected(p.error());
    return convolve(input, 3, (*p)->kernel, (*p)->scale, (*p)->offset, mode);
}

VlmResult<DynamicImage> cpu_filter5x5(const DynamicImage& input, const PipelineOp& op, const ModeText& mode) {
    const auto p = kernel_frame::expect_op<PipelineOp::Filter5x5>(op);
    if (!p) return std::unexpected(p.error());
    return convolve(input, 5, (*p)->kernel, (*p)->scale, (*p)->offset, mode);
}

}  // namespace vellum::ops::convolve
