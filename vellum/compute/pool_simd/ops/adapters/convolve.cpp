#include "vellum/compute/pool_simd/ops/adapters/convolve.hpp"

#include <array>
#include <cmath>
#include <cstring>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "pictor/numeric.hpp"
#include "vellum/compute/pool_simd/admission_layouts.hpp"
#include "vellum/compute/pool_simd/ops/adapters/layouts.hpp"
#include "vellum/compute/pool_simd/ops/adapters/wide_rows.hpp"
#include "vellum/compute/pool_simd/ops/kernels/convolve_rows.hpp"
#include "vellum/compute/pool_simd/ops/kernels/convolve_rows_avx512.hpp"
#include "vellum/compute/telemetry.hpp"
#include "vellum/ops/convolve.hpp"
#include "vellum/ops/kernel_frame.hpp"

namespace vellum::compute::pool_simd::ops::adapters {

namespace {

namespace frame = vellum::ops::kernel_frame;

VlmError refused(std::string_view key) {
    return VlmError::not_implemented_error("SIMD " + std::string(key) +
                                           " is unsupported for the validated image layout/parameters");
}

// The image given back unchanged: a plain copy, counted in 16-byte blocks.
VlmResult<DynamicImage> identity_copy(const DynamicImage& image, std::span<const std::uint8_t> src, std::size_t c) {
    record_pipeline_operation_path("native-copy");
    record_pipeline_operation_vector_blocks((src.size() + 15) / 16);
    record_pipeline_operation_scalar_tail(src.size() % 16);
    return frame::wrap_output(image.tag(), image.width(), image.height(),
                              std::vector<std::uint8_t>(src.begin(), src.end()), c);
}

// A small image of one colour whose colour the kernel maps onto itself in every
// channel (each window then holds that colour only): the filter leaves it as it is.
// The colour's value is computed by the CPU's own row formula over a run of it.
template <int S>
bool uniform_identity(std::span<const std::uint8_t> src, std::uint32_t w, std::uint32_t h, std::size_t c,
                      const std::array<float, S * S>& k, float bias) {
    constexpr std::uint64_t LIMIT = S == 3 ? 4096 : 65536;
    const std::uint64_t pixels = std::uint64_t{w} * h;
    if (w < S || h < S || pixels > LIMIT || c == 0 || c > 4 || src.size() != pixels * c) return false;
    for (std::size_t i = c; i < src.size(); ++i)
        if (src[i] != src[i % c]) return false;
    std::array<std::uint8_t, 4 * S> run{};
    for (std::size_t i = 0; i < S * c; ++i) run[i] = src[i % c];
    std::array<const std::uint8_t*, S> rows{};
    rows.fill(run.data());
    std::array<std::uint8_t, 4 * S> one{};
    constexpr std::size_t d = S / 2;
    if constexpr (S == 3)
        vellum::ops::convolve::conv_row3(rows, one.data(), d * c, d * c + c, c, k.data(), bias);
    else
        vellum::ops::convolve::conv_row5(rows, one.data(), d * c, d * c + c, c, k.data(), bias);
    for (std::size_t ch = 0; ch < c; ++ch)
        if (one[d * c + ch] != src[ch]) return false;
    return true;
}

// The vector blocks of one filter pass over `rows` interior rows of `columns`
// interior pixels, counted in 8-lane blocks: "I" one 32-bit sample per lane; two
// and four bytes a pixel packed, 8 / c whole pixels a block; one and three bytes a
// pixel one channel at a time, 8 pixels a block per channel.
std::uint64_t filter_vector_blocks(std::uint64_t columns, std::uint64_t rows, std::size_t c, bool int_mode) {
    using pictor::numeric::saturating_mul;
    if (int_mode) return saturating_mul<std::uint64_t>((columns + 7) / 8, rows);
    if (c == 2 || c == 4) {
        const std::uint64_t per_block = 8 / c;
        return saturating_mul<std::uint64_t>((columns + per_block - 1) / per_block, rows);
    }
    return saturating_mul<std::uint64_t>(saturating_mul<std::uint64_t>(c, (columns + 7) / 8), rows);
}

template <int S>
VlmResult<DynamicImage> convolve(const DynamicImage& image, const std::array<float, S * S>& weights, float scale,
                                 float offset, const ModeText& mode, std::string_view key) {
    constexpr std::uint32_t d = S / 2;
    if (!std::isfinite(scale) || scale == 0.0f) return std::unexpected(refused(key));
    for (float w : weights)
        if (!std::isfinite(w)) return std::unexpected(refused(key));
    const auto fb = layout_channels(LayoutFamily::FilterByte, variant_of(image), mode);
    const bool int_mode = !fb && image.tag() == raster::dynamic::DynamicTag::ImageRgba8 && mode && *mode == "I";
    if (!fb && !int_mode) return std::unexpected(refused(key));
    const std::size_t c = int_mode ? 4 : *fb;
    const std::uint32_t w = image.width(), h = image.height();
    const auto src = image.as_bytes();
    if (w == 0 || h == 0 || src.size() != std::size_t{w} * h * c) return std::unexpected(refused(key));

    std::array<float, S * S> k{};
    for (int i = 0; i < S * S; ++i) k[i] = weights[i] / scale;
    const float bias = offset + 0.5f;
    const std::size_t row_bytes = std::size_t{w} * c;
    // No interior (every pixel is border), or a small one-coloured image the kernel
    // keeps: the image comes back as it is.
    if (w < S || h < S || (!int_mode && uniform_identity<S>(src, w, h, c, k, bias)))
        return identity_copy(image, src, c);
    // The output is written once: the d top and bottom rows and the d pixels at
    // both ends of every interior row copied from the input, the rest by the
    // rows below (no copy of the whole input that the rows then overwrite).
    auto out = frame::alloc_output_for_overwrite(w, h, static_cast<std::uint8_t>(c));
    if (!out) return std::unexpected(std::move(out).error());
    std::uint8_t* const dst = out->data();
    const std::size_t edge_rows = d * row_bytes, edge = d * c;
    std::memcpy(dst, src.data(), edge_rows);
    std::memcpy(dst + (h - d) * row_bytes, src.data() + (h - d) * row_bytes, edge_rows);
    const auto edges = [&](std::size_t y) {
        std::memcpy(dst + y * row_bytes, src.data() + y * row_bytes, edge);
        std::memcpy(dst + (y + 1) * row_bytes - edge, src.data() + (y + 1) * row_bytes - edge, edge);
    };
    std::uint64_t blocks = 0;
    {
        const auto& rows = kernels::convolve_rows();
        const std::size_t interior = h - 2 * d;
        // The byte layouts take the CPU's own float rows where its clones are wider
        // than the vector layer (measured faster there); "I" keeps the vector rows.
        const bool wide = !int_mode && wide_cpu_rows_available();
        // Where the processor has them, 512-bit rows of their own, the byte layouts
        // reading each input row as floats converted once per range (a ring of S
        // rows) instead of once per output row that reads it.
        const bool avx512 = avx512_vbmi_rows_available() && kernels::avx512_convolve_rows_supported();
        frame::for_each_range(interior, true, [&](std::size_t i0, std::size_t i1) {
            if (avx512 && int_mode) {
                for (std::size_t y = i0 + d; y < i1 + d; ++y) {
                    const std::uint8_t* in[S];
                    for (int r = 0; r < S; ++r) in[r] = src.data() + (y + d - static_cast<std::size_t>(r)) * row_bytes;
                    std::uint8_t* row = dst + y * row_bytes;
                    edges(y);
                    if constexpr (S == 3)
                        kernels::conv_i32_3_avx512(in, row, w, k.data(), bias);
                    else
                        kernels::conv_i32_5_avx512(in, row, w, k.data(), bias);
                }
                return;
            }
            if (avx512) {
                std::vector<float> ring(S * row_bytes);
                const auto slot = [&](std::size_t j) { return ring.data() + j % S * row_bytes; };
                for (std::size_t j = i0; j + 1 < i0 + S; ++j)
                    kernels::bytes_to_floats_avx512(src.data() + j * row_bytes, slot(j), row_bytes);
                for (std::size_t y = i0 + d; y < i1 + d; ++y) {
                    kernels::bytes_to_floats_avx512(src.data() + (y + d) * row_bytes, slot(y + d), row_bytes);
                    const float* in[S];
                    for (int r = 0; r < S; ++r) in[r] = slot(y + d - static_cast<std::size_t>(r));
                    std::uint8_t* row = dst + y * row_bytes;
                    edges(y);
                    if constexpr (S == 3)
                        kernels::conv_row3f_avx512(in, row, d * c, row_bytes - d * c, c, k.data(), bias);
                    else
                        kernels::conv_row5f_avx512(in, row, d * c, row_bytes - d * c, c, k.data(), bias);
                }
                return;
            }
            if (wide) {
                // Each input row converted once per range, into a ring of S rows (as
                // the 512-bit rows do), not once for each output row that reads it.
                std::vector<float> ring(S * row_bytes);
                const auto slot = [&](std::size_t j) { return ring.data() + j % S * row_bytes; };
                for (std::size_t j = i0; j + 1 < i0 + S; ++j)
                    vellum::ops::convolve::bytes_to_floats(src.data() + j * row_bytes, slot(j), row_bytes);
                for (std::size_t y = i0 + d; y < i1 + d; ++y) {
                    vellum::ops::convolve::bytes_to_floats(src.data() + (y + d) * row_bytes, slot(y + d), row_bytes);
                    std::array<const float*, S> in{};
                    for (int r = 0; r < S; ++r) in[r] = slot(y + d - static_cast<std::size_t>(r));
                    std::uint8_t* row = dst + y * row_bytes;
                    edges(y);
                    if constexpr (S == 3)
                        vellum::ops::convolve::conv_row3f(in, row, d * c, row_bytes - d * c, c, k.data(), bias);
                    else
                        vellum::ops::convolve::conv_row5f(in, row, d * c, row_bytes - d * c, c, k.data(), bias);
                }
                return;
            }
            for (std::size_t y = i0 + d; y < i1 + d; ++y) {
                const std::uint8_t* in[S];
                for (int r = 0; r < S; ++r) in[r] = src.data() + (y + d - static_cast<std::size_t>(r)) * row_bytes;
                std::uint8_t* row = dst + y * row_bytes;
                edges(y);
                if (int_mode)
                    (S == 3 ? rows.i32_3 : rows.i32_5)(in, row, w, k.data(), bias);
                else
                    (S == 3 ? rows.bytes3 : rows.bytes5)(in, row, d * c, row_bytes - d * c, c, k.data(), bias);
            }
        });
        blocks = filter_vector_blocks(w - 2 * d, interior, c, int_mode);
    }
    // Every block covers its row's last columns with discarded lanes: no scalar tail.
    if (blocks != 0) record_pipeline_operation_vector_blocks(blocks);
    record_pipeline_operation_scalar_tail(0);
    record_pipeline_operation_path("vector");
    return frame::wrap_output(image.tag(), w, h, std::move(*out), c);
}

}  // namespace

VlmResult<DynamicImage> simd_filter3x3(const DynamicImage& image, const PipelineOp& op, const ModeText& mode) {
    const auto* f = op.get_if<PipelineOp::Filter3x3>();
    if (!f) return std::unexpected(VlmError::value_error("expected Filter3x3 op"));
    return convolve<3>(image, f->kernel, f->scale, f->offset, mode, "Filter3x3");
}

VlmResult<DynamicImage> simd_filter5x5(const DynamicImage& image, const PipelineOp& op, const ModeText& mode) {
    const auto* f = op.get_if<PipelineOp::Filter5x5>();
    if (!f) return std::unexpected(VlmError::value_error("expected Filter5x5 op"));
    return convolve<5>(image, f->kernel, f->scale, f->offset, mode, "Filter5x5");
}

}  // namespace vellum::compute::pool_simd::ops::adapters
