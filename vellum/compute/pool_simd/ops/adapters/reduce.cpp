#include "vellum/compute/pool_simd/ops/adapters/reduce.hpp"
#include "vellum/compute/pool_simd/ops/adapters/reduce_numbers.hpp"

#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "pictor/cpu_clones.hpp"
#include "vellum/checked_dims.hpp"
#include "vellum/compute/parallel.hpp"
#include "vellum/compute/pool_simd/admission_resample.hpp"
#include "vellum/compute/pool_simd/ops/adapters/block_counts.hpp"
#include "vellum/compute/pool_simd/ops/adapters/copies.hpp"
#include "vellum/compute/pool_simd/ops/kernels/resample_rows.hpp"
#include "vellum/compute/telemetry.hpp"
#include "vellum/ops/kernel_frame.hpp"
#include "vellum/ops/premultiply.hpp"
#include "vellum/ops/resize/alpha_rows.hpp"
#include "vellum/ops/reduce.hpp"
#include "vellum/ops/vlm_resize.hpp"
#include "vellum/raster/samples.hpp"

namespace vellum::compute::pool_simd::ops::adapters {

using raster::dynamic::DynamicTag;
namespace rd = vellum::ops::reduce;

namespace {

// Output rows from 1,024 output pixels on are spread over the pool.
constexpr std::uint64_t POOL_FROM_PIXELS = 1024;

VlmError refused() {
    return VlmError::not_implemented_error("SIMD Reduce is unsupported for the validated image layout/parameters");
}

bool mode_in(const ModeText& mode, std::initializer_list<std::string_view> names) {
    if (!mode) return false;
    for (std::string_view n : names)
        if (*mode == n) return true;
    return false;
}

// Whole 2 x 2 boxes of n output pixels of C bytes from the source rows r0 and r1:
// the average of a box of 4 is ((sum + 2) * 2^22) >> 24, which is (sum + 2) >> 2.
PICTOR_CLONED_TEMPLATE((template <std::size_t C>), (C), void, halve_rows,
                       (const std::uint8_t* r0, const std::uint8_t* r1, std::uint8_t* out, std::size_t n),
                       (r0, r1, out, n)) {
    for (std::size_t i = 0; i < n; ++i)
        for (std::size_t k = 0; k < C; ++k) {
            const std::size_t a = 2 * i * C + k, b = a + C;
            const unsigned sum = 2u + r0[a] + r0[b] + r1[a] + r1[b];
            out[i * C + k] = static_cast<std::uint8_t>(sum >> 2);
        }
}

void halve_rows_of(std::size_t ch, const std::uint8_t* r0, const std::uint8_t* r1, std::uint8_t* out, std::size_t n) {
    switch (ch) {
        case 1: return halve_rows<1>(r0, r1, out, n);
        case 2: return halve_rows<2>(r0, r1, out, n);
        case 3: return halve_rows<3>(r0, r1, out, n);
        default: return halve_rows<4>(r0, r1, out, n);
    }
}

}  // namespace

std::optional<DynamicImage> native_reduce_bytes(const DynamicImage& image, std::size_t ch, bool alpha,
                                                std::uint32_t fx, std::uint32_t fy) {
    const std::uint32_t w = image.width(), h = image.height();
    if (ch < 1 || ch > 4 || fx == 0 || fy == 0 || w == 0 || h == 0) return std::nullopt;
    if (image.as_bytes().size() != std::size_t{w} * h * ch) return std::nullopt;
    if (std::uint64_t{std::min(fx, w)} * std::min(fy, h) >= (std::uint64_t{1} << 24)) return std::nullopt;
    alpha = alpha && (ch == 2 || ch == 4);
    const auto out_w = static_cast<std::uint32_t>((std::uint64_t{w} + fx - 1) / fx);
    const auto out_h = static_cast<std::uint32_t>((std::uint64_t{h} + fy - 1) / fy);
    // Every box of an all-zero image averages to 0 (colour and alpha alike): a
    // small one is answered without its sums.
    if (native_zero_byte_image(image, ch)) {
        block_counts::record_vector(block_counts::pixel_batches(out_w, out_h));
        return vellum::ops::vlm_resize::raw_to_dynamic_owned(
            std::vector<std::uint8_t>(std::size_t{out_w} * out_h * ch), out_w, out_h, ch);
    }
    const std::uint32_t full_cols = w / fx, full_rows = h / fy;
    const rd::BoxAverage avg[4] = {
        rd::box_average(std::uint64_t{fx} * fy),
        rd::box_average(std::uint64_t{w % fx} * fy),
        rd::box_average(std::uint64_t{fx} * (h % fy)),
        rd::box_average(std::uint64_t{w % fx} * (h % fy)),
    };
    const std::size_t in_row = std::size_t{w} * ch, out_row = std::size_t{out_w} * ch;
    const std::uint8_t* src = image.as_bytes().data();
    auto out = raster::samples::for_overwrite<std::uint8_t>(out_row * out_h);
    const auto& rows = kernels::resample_rows();
    const bool pool = std::uint64_t{out_w} * out_h >= POOL_FROM_PIXELS;
    // Reduce by 2: whole boxes are plain byte averages (of premultiplied colour
    // where there is alpha).
    const bool halving = fx == 2 && fy == 2;
    auto run = [&](std::size_t lo, std::size_t hi) {
        std::vector<std::uint32_t> sums(in_row);
        // Premultiplied colour is summed: up to PREMULTIPLIED_ROWS source rows at a
        // time are premultiplied into scratch, so no copy of the image is held.
        constexpr std::size_t PREMULTIPLIED_ROWS = 16;
        std::vector<std::uint8_t> pm(alpha ? in_row * std::min<std::size_t>(fy, PREMULTIPLIED_ROWS) : 0);
        std::vector<std::uint8_t> pair(halving && alpha ? 2 * in_row : 0);
        for (std::size_t r = lo; r < hi; ++r) {
            const std::size_t y0 = r * fy;
            const std::size_t bh = r < full_rows ? fy : h % fy;
            std::uint32_t first_col = 0;
            if (halving && r < full_rows) {
                // The whole boxes straight from the two source rows (premultiplied
                // first where there is alpha, opaque rows as they are, and the
                // averages turned back to straight colour: the same bytes as the
                // sums below, min(255, c * 255 / a) being trunc(c * 255.0 / a)); a
                // last column of one pixel (odd widths) takes the general sums.
                const std::uint8_t* r0 = src + y0 * in_row;
                const std::uint8_t* r1 = r0 + in_row;
                std::uint8_t* o = out.data() + r * out_row;
                if (alpha) {
                    const std::uint8_t* next = y0 + 2 < h ? r1 + in_row : nullptr;
                    r0 = vellum::ops::resize::alpha_rows::premultiplied(r0, w, ch, pair.data(), r1);
                    r1 = vellum::ops::resize::alpha_rows::premultiplied(r1, w, ch, pair.data() + in_row, next);
                }
                halve_rows_of(ch, r0, r1, o, full_cols);
                if (alpha) vellum::ops::resize::alpha_rows::unpremultiply(o, full_cols, ch);
                first_col = full_cols;
                if (first_col == out_w) continue;
            }
            // Sums only of the columns the general loop reads.
            const std::size_t from = std::size_t{first_col} * fx * ch;
            std::fill(sums.begin() + static_cast<std::ptrdiff_t>(from), sums.end(), 0u);
            if (alpha) {
                const std::size_t len = in_row - from;
                for (std::size_t y = y0; y < y0 + bh;) {
                    const std::size_t n = std::min(PREMULTIPLIED_ROWS, y0 + bh - y);
                    for (std::size_t i = 0; i < n; ++i) {
                        std::uint8_t* row = pm.data() + i * in_row + from;
                        std::memcpy(row, src + (y + i) * in_row + from, len);
                        vellum::ops::premultiply::premultiply_pixels_exact(row, len / ch, ch);
                    }
                    rows.column_sums(pm.data() + from, in_row, n, len, sums.data() + from);
                    y += n;
                }
            } else {
                rows.column_sums(src + y0 * in_row + from, in_row, bh, in_row - from, sums.data() + from);
            }
            std::uint8_t* o = out.data() + r * out_row;
            for (std::uint32_t c = first_col; c < out_w; ++c) {
                const std::size_t x0 = std::size_t{c} * fx;
                const std::size_t bw = c < full_cols ? fx : w % fx;
                const rd::BoxAverage& a = avg[(c >= full_cols ? 1 : 0) + (r >= full_rows ? 2 : 0)];
                std::uint64_t sum[4] = {0, 0, 0, 0};
                const std::uint32_t* p = sums.data() + x0 * ch;
                for (std::size_t x = 0; x < bw; ++x, p += ch)
                    for (std::size_t k = 0; k < ch; ++k) sum[k] += p[k];
                std::uint8_t* px = o + std::size_t{c} * ch;
                for (std::size_t k = 0; k < ch; ++k) px[k] = a.average(sum[k]);
                if (alpha && px[ch - 1] != 0)
                    for (std::size_t k = 0; k + 1 < ch; ++k)
                        px[k] = static_cast<std::uint8_t>(std::min<std::uint32_t>(255u, px[k] * 255u / px[ch - 1]));
            }
        }
    };
    if (pool)
        compute::parallel::parallel_for(0, out_h, 1, run);
    else
        run(0, out_h);
    block_counts::record_vector(block_counts::reduce_bytes(out_w, out_h));
    return vellum::ops::vlm_resize::raw_to_dynamic_owned(std::move(out), out_w, out_h, ch);
}

VlmResult<DynamicImage> simd_reduce(const DynamicImage& image, const PipelineOp& op, const ModeText& mode) {
    auto r = vellum::ops::kernel_frame::expect_op<PipelineOp::Reduce>(op);
    if (!r) return std::unexpected(std::move(r).error());
    const std::uint32_t fx = std::max<std::uint32_t>((*r)->x_factor, 1), fy = std::max<std::uint32_t>((*r)->y_factor, 1);
    const DynamicTag tag = image.tag();
    const bool numbers = mode_in(mode, {"F", "I"}), grey16 = tag == DynamicTag::ImageLuma16;
    if ((static_cast<std::uint8_t>(tag) > 3 && !grey16) || (numbers && tag != DynamicTag::ImageRgba8))
        return std::unexpected(refused());
    if (!native_reduce_supported_for_image(image, (*r)->x_factor, (*r)->y_factor, mode))
        return std::unexpected(refused());
    if (fx == 1 && fy == 1) {
        record_pipeline_operation_vector_blocks((image.as_bytes().size() + 15) / 16);
        record_pipeline_operation_scalar_tail(image.as_bytes().size() % 16);
        record_pipeline_operation_path("native-copy");
        return image.clone();
    }
    if (numbers || grey16) {
        auto out = numbers ? simd_reduce_numbers(image, fx, fy, mode_in(mode, {"I"}))
                           : simd_reduce_luma16(image, fx, fy, vellum::ops::vlm_resize::luma16_resample_big_endian(mode));
        if (!out) return std::unexpected(refused());
        return std::move(*out);
    }
    const std::uint8_t ch = image.channel_count();
    const auto out_w = static_cast<std::uint32_t>((std::uint64_t{image.width()} + fx - 1) / fx);
    const auto out_h = static_cast<std::uint32_t>((std::uint64_t{image.height()} + fy - 1) / fy);
    if (auto dims = checked_dims::CheckedDims::new_(out_w, out_h, ch); !dims) return std::unexpected(dims.error());
    const bool alpha = (tag == DynamicTag::ImageLumaA8 || tag == DynamicTag::ImageRgba8) &&
                       !mode_in(mode, {"CMYK", "RGBa", "RGBX"});
    auto out = native_reduce_bytes(image, ch, alpha, fx, fy);
    if (!out) return std::unexpected(refused());
    return std::move(*out);
}

}  // namespace vellum::compute::pool_simd::ops::adapters
