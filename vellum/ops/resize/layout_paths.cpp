/*
 * Implements the resize paths shared by every pixel layout. nearest_copy hands the image's
 * concrete buffer to nearest_buf. nearest_buf builds one nearest_rows::RowPlan from the column map
 * and fills bands of output rows in parallel, working on raw bytes. wide_convolve hands the buffer
 * to convolve_buf, which runs two passes, each parallel over rows. The horizontal pass writes an
 * intermediate of in_h rows by out_w pixels, and the vertical pass reads it. store_sample turns
 * every double sum into the layout's sample type.
 */
#include "vellum/ops/resize/layout_paths.hpp"

#include <cstring>
#include <type_traits>

#include "vellum/compute/parallel.hpp"
#include "vellum/numeric.hpp"
#include "vellum/ops/resize/nearest_rows.hpp"

namespace vellum::ops::resize::layout_paths {

namespace {

using raster::dynamic::DynamicTag;

// Result rows in bands on the pool (see nearest_rows::fill_rows).
template <typename Buf>
Buf nearest_buf(const Buf& src, const std::vector<std::uint32_t>& cols, const std::vector<std::uint32_t>& rows) {
    // Bytes per pixel, so rows can be copied as raw bytes for any layout: for example, 4 channels
    // of uint16 give 8.
    constexpr std::size_t PIXEL = Buf::CHANNEL_COUNT * sizeof(typename Buf::Subpixel);
    const auto out_w = static_cast<std::uint32_t>(cols.size());
    const auto out_h = static_cast<std::uint32_t>(rows.size());
    Buf out = Buf::for_overwrite(out_w, out_h);
    // Empty maps return early, before the plan is built or pixel pointers are taken.
    if (out_w == 0 || out_h == 0) return out;
    const auto* s = reinterpret_cast<const std::uint8_t*>(src.as_raw().data());
    auto* d = reinterpret_cast<std::uint8_t*>(out.inner_pixels_mut().data());
    const std::size_t in_row = std::size_t{src.width()} * PIXEL;
    const std::size_t out_row = std::size_t{out_w} * PIXEL;
    const nearest_rows::RowPlan plan(cols, src.width(), PIXEL);
    // Bands of 16 rows; each band writes only its own output rows, so the bands never touch the
    // same memory.
    compute::parallel::parallel_for(0, out_h, 16, [&](std::size_t lo, std::size_t hi) {
        nearest_rows::fill_rows(plan, s, in_row, rows.data(), d, out_row, lo, hi);
    });
    return out;
}

// A sum's value in the layout's sample type: 16-bit values rounded and
// saturated, float values narrowed.
template <typename T>
T store_sample(double v) noexcept {
    if constexpr (std::is_same_v<T, std::uint16_t>) {
        return vlm_resize::luma16_resample_write(v);
    } else {
        return static_cast<T>(v);
    }
}

template <typename Buf>
Buf convolve_buf(const Buf& src, std::uint32_t out_w, std::uint32_t out_h, const FilterCoeffsF64& hc,
                 const FilterCoeffsF64& vc, bool premultiply) {
    using T = typename Buf::Subpixel;
    constexpr std::size_t CH = Buf::CHANNEL_COUNT;
    // The alpha scale: a / ALPHA_MAX maps full alpha to 1 for both 16-bit and float samples.
    constexpr double ALPHA_MAX = std::is_same_v<T, std::uint16_t> ? 65535.0 : 1.0;
    // Only 2- and 4-channel layouts carry alpha in their last channel; any other layout ignores
    // the flag.
    premultiply = premultiply && (CH == 2 || CH == 4);
    const std::uint32_t in_w = src.width();
    const std::uint32_t in_h = src.height();
    // Value-initialised to zero. It is stored in T, so 16-bit sums are rounded once between the
    // passes.
    std::vector<T> inter(std::size_t{out_w} * in_h * CH);
    const T* s = src.as_raw().data();
    compute::parallel::parallel_for(0, in_h, 8, [&](std::size_t lo, std::size_t hi) {
        for (std::size_t y = lo; y < hi; ++y) {
            const T* row = s + y * in_w * CH;
            T* o = inter.data() + y * out_w * CH;
            for (std::uint32_t x = 0; x < out_w; ++x) {
                const std::uint64_t n = hc.tap_count[x];
                // A column with no taps keeps the intermediate's zero.
                if (n == 0) continue;
                const double* w = hc.rows[x].data();
                const T* p = row + hc.xmin[x] * CH;
                for (std::size_t c = 0; c < CH; ++c) {
                    double v = 0.0;
                    // The alpha channel itself is summed unweighted. A sample with alpha 0 adds no
                    // colour, and one with full alpha adds its colour unchanged.
                    if (premultiply && c + 1 < CH) {
                        for (std::uint64_t k = 0; k < n; ++k) {
                            const double a = static_cast<double>(p[k * CH + CH - 1]) / ALPHA_MAX;
                            v = v + w[k] * (static_cast<double>(p[k * CH + c]) * a);
                        }
                    } else {
                        for (std::uint64_t k = 0; k < n; ++k) v = v + w[k] * static_cast<double>(p[k * CH + c]);
                    }
                    o[x * CH + c] = store_sample<T>(v);
                }
            }
        }
    });
    Buf out(out_w, out_h);
    T* d = out.inner_pixels_mut().data();
    const std::size_t row_len = std::size_t{out_w} * CH;
    compute::parallel::parallel_for(0, out_h, 8, [&](std::size_t lo, std::size_t hi) {
        for (std::size_t y = lo; y < hi; ++y) {
            const std::uint64_t n = vc.tap_count[y];
            T* o = d + y * row_len;
            if (n == 0) continue;  // the buffer starts zeroed
            const double* w = vc.rows[y].data();
            // The taps of output row y are n consecutive intermediate rows, starting at row
            // vc.xmin[y] and one row_len apart.
            const T* base = inter.data() + vc.xmin[y] * row_len;
            for (std::size_t px = 0; px < row_len; px += CH) {
                double v[CH];
                for (std::size_t c = 0; c < CH; ++c) {
                    v[c] = 0.0;
                    for (std::uint64_t k = 0; k < n; ++k)
                        v[c] = v[c] + w[k] * static_cast<double>(base[k * row_len + px + c]);
                }
                // Undoes the weighting. For 16-bit, summed colour 16384 with alpha 32768 gives
                // 16384 / 32768 * 65535 = 32767.5, which is stored as 32768. Where alpha is 0 or
                // below, the colour is left as summed.
                if (premultiply && v[CH - 1] > 0.0)
                    for (std::size_t c = 0; c + 1 < CH; ++c) v[c] = v[c] / v[CH - 1] * ALPHA_MAX;
                for (std::size_t c = 0; c < CH; ++c) o[px + c] = store_sample<T>(v[c]);
            }
        }
    });
    return out;
}

}  // namespace

// Treats every tag numbered 4 or higher as wide, so it depends on the order of DynamicTag's
// values.
bool is_wide_layout(DynamicTag tag) noexcept { return static_cast<std::uint8_t>(tag) >= 4; }

DynamicImage nearest_copy(const DynamicImage& src, const std::vector<std::uint32_t>& cols,
                          const std::vector<std::uint32_t>& rows) {
    // The result wraps a buffer of the same concrete type, so the source layout is kept.
    return src.visit([&](const auto& buf) { return DynamicImage(nearest_buf(buf, cols, rows)); });
}

DynamicImage nearest_copy(const raster::dynamic::ImageRgba8& src, const std::vector<std::uint32_t>& cols,
                          const std::vector<std::uint32_t>& rows) {
    return DynamicImage(nearest_buf(src, cols, rows));
}

DynamicImage wide_convolve(const DynamicImage& src, std::uint32_t out_w, std::uint32_t out_h,
                           const FilterCoeffsF64& horizontal, const FilterCoeffsF64& vertical, bool premultiply) {
    return src.visit([&](const auto& buf) -> DynamicImage {
        using Buf = std::remove_cvref_t<decltype(buf)>;
        // Decided at compile time for each layout, so convolve_buf is never instantiated for 8-bit
        // samples.
        if constexpr (std::is_same_v<typename Buf::Subpixel, std::uint8_t>) {
            // Not a wide layout: the 8-bit paths handle these.
            return DynamicImage(Buf(out_w, out_h));
        } else {
            return DynamicImage(convolve_buf(buf, out_w, out_h, horizontal, vertical, premultiply));
        }
    });
}

}  // namespace vellum::ops::resize::layout_paths
