// Resampling (vellum::ops::vlm_resize): the six resampling filters, the per-axis
// weight tables every convolution resize draws from (22-bit fixed point and
// double), the two process-wide table caches, the separable two-pass resize of
// one pixel buffer and the region (box) resize.
//
// The tables are fixed bit for bit: faster backends are admitted only where they
// reproduce the CPU result exactly, so every builder follows one documented
// order of floating-point operations (build with -ffp-contract=off).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "vellum/error.hpp"
#include "vellum/raster/dynamic.hpp"
#include "vellum/raster/samples.hpp"

namespace vellum::ops::vlm_resize {

using error::VlmError;
using error::VlmResult;
using raster::dynamic::DynamicImage;
using raster::dynamic::DynamicTag;

// The filter code carried by Resize, Thumbnail and friends (one byte).
enum class ResampleFilter : std::uint8_t {
    Nearest = 0,
    Bilinear = 1,
    Bicubic = 2,
    Lanczos = 3,
    Box = 4,
    Hamming = 5,
};

// The code as a filter, or nothing for a byte above 5.
std::optional<ResampleFilter> resample_filter_from_code(std::uint8_t code) noexcept;

using KernelFn = double (*)(double);

// 1 on (-0.5, 0.5], else 0.
double kernel_box(double x) noexcept;
// 1 - |x| inside (-1, 1).
double kernel_triangle(double x) noexcept;
// Cubic convolution with a = -0.5, support 2.
double kernel_catrom(double x) noexcept;
// Lanczos, three lobes; 1 for |x| < 1e-10, 0 for |x| >= 3.
double kernel_lanczos3(double x) noexcept;
// sinc windowed by a Hamming window, support 1.
double kernel_hamming(double x) noexcept;

struct FilterKernel {
    KernelFn kernel;
    double support;
};

// The kernel and support of a code (Nearest and Box share kernel_box, 0.5).
FilterKernel filter_from_resample(ResampleFilter filter) noexcept;

// Fixed-point weights of one axis. Position i reads source samples xmin[i] ..
// xmin[i] + tap_count[i] - 1 with weights[weight_offset[i] + k]; the weights of a
// position sum to about 2^22. Runs of consecutive positions follow each other.
struct FilterCoeffs {
    std::vector<std::uint64_t> xmin;
    std::vector<std::uint64_t> tap_count;
    std::vector<std::uint64_t> weight_offset;
    std::vector<std::int64_t> weights;

    // 8 bytes per vector element (saturating).
    std::uint64_t size_bytes() const noexcept;
    friend bool operator==(const FilterCoeffs&, const FilterCoeffs&) = default;
};

// Double weights of one axis: rows[i] holds tap_count[i] normalised weights.
struct FilterCoeffsF64 {
    std::vector<std::uint64_t> xmin;
    std::vector<std::uint64_t> tap_count;
    std::vector<std::vector<double>> rows;

    std::uint64_t size_bytes() const noexcept;
    friend bool operator==(const FilterCoeffsF64&, const FilterCoeffsF64&) = default;
};

using SharedCoeffs = std::shared_ptr<const FilterCoeffs>;
using SharedCoeffsF64 = std::shared_ptr<const FilterCoeffsF64>;

// Table limits of each cache.
inline constexpr std::size_t COEFF_CACHE_MAX_ENTRIES = 16;
inline constexpr std::uint64_t COEFF_CACHE_MAX_BYTES = 8388608;

// Cached builders (FILTER_COEFF_CACHE / FILTER_COEFF_F64_CACHE). Each lookup counts a
// hit or a miss in the calling thread's resize-cache telemetry when the pipeline
// telemetry switch is on. A table larger than COEFF_CACHE_MAX_BYTES is built but
// never kept.
SharedCoeffs precompute_coeffs(std::uint32_t out_size, std::uint32_t in_size, ResampleFilter filter);
SharedCoeffsF64 precompute_coeffs_f64(std::uint32_t out_size, std::uint32_t in_size, KernelFn kernel,
                                      double support);

// The uncached builders behind them (same tables).
FilterCoeffs build_coeffs(std::uint32_t out_size, std::uint32_t in_size, KernelFn kernel, double support);
FilterCoeffsF64 build_coeffs_f64(std::uint32_t out_size, std::uint32_t in_size, KernelFn kernel, double support);

// Tables of a box [b0, b1) of the source axis (single-precision bounds): the scale
// is (b1 - b0) / out and every centre moves by b0. With b0 = 0, b1 = in they equal
// the tables above. Built per call, never cached. A box that leaves the source
// gives positions with fewer (or no) taps; no position ever reads outside [0, in).
FilterCoeffs precompute_coeffs_boxed(std::uint32_t out_size, std::uint32_t in_size, KernelFn kernel, float b0,
                                     float b1, double support);
FilterCoeffsF64 precompute_coeffs_f64_boxed(std::uint32_t out_size, std::uint32_t in_size, ResampleFilter filter,
                                            float b0, float b1);

// Number of entries currently cached (for tests and diagnostics).
std::size_t coeff_cache_len();
std::size_t coeff_cache_f64_len();

// ---- the 8-bit passes -----------------------------------------------------------------

// Horizontal pass over `in_h` rows of `in_w` pixels of `ch` bytes into rows of
// `out_w` pixels (`out` holds out_w * in_h * ch bytes). With `premultiply` colour
// bytes are premultiplied by the pixel's last byte before weighting. Rows run on
// the data-parallel pool.
void horizontal_pass_rows(const std::uint8_t* src, std::uint32_t in_w, std::uint32_t in_h, std::uint32_t out_w,
                          std::size_t ch, const FilterCoeffs& coeffs, bool premultiply, std::uint8_t* out);
// Vertical pass from an intermediate of out_w x in_h pixels into out_w x out_h.
void vertical_pass_rows(const std::uint8_t* inter, std::uint32_t in_h, std::uint32_t out_w, std::uint32_t out_h,
                        std::size_t ch, const FilterCoeffs& coeffs, std::uint8_t* out);
// The same, then every pixel with alpha a != 0 is un-premultiplied
// (min(255, trunc(c * 255.0 / a))); pixels with alpha 0 keep their colour bytes.
void vertical_pass_rows_alpha(const std::uint8_t* inter, std::uint32_t in_h, std::uint32_t out_w,
                              std::uint32_t out_h, std::size_t ch, const FilterCoeffs& coeffs, std::uint8_t* out);
// Both passes, in bands of output rows: each band's source rows go through the
// horizontal pass into a band of intermediate rows that the vertical pass then
// reads, so the whole out_w x in_h intermediate is never held (a height halved by
// bilinear windows goes row by row through a ring of a few intermediate rows
// instead). The bytes are those
// of horizontal_pass_rows followed by vertical_pass_rows (_alpha with
// `premultiply`), at any thread count. `out` holds out_w * out_h * ch bytes.
void resize_rows_banded(const std::uint8_t* src, std::uint32_t in_w, std::uint32_t out_w, std::uint32_t out_h,
                        std::size_t ch, const FilterCoeffs& horizontal, const FilterCoeffs& vertical,
                        bool premultiply, std::uint8_t* out);

// ---- 16-bit grey helpers ------------------------------------------------------------

// The 16-bit grey sample of a resampled value: rounded half away from zero and
// clamped to [0, 65535] (NaN gives 0). Every "I;16" mode keeps its samples as
// numbers in the machine's order, so they are read and written as they are.
std::uint16_t luma16_resample_write(double v) noexcept;

// ---- images -----------------------------------------------------------------------------

using ModeName = std::optional<std::string_view>;

// Bytes as an 8-bit image of ch channels (1 grey, 2 grey+alpha, 3 RGB, anything
// else RGBA). Fewer than width * height * ch bytes give a zero-filled image.
DynamicImage raw_to_dynamic(std::span<const std::uint8_t> bytes, std::uint32_t width, std::uint32_t height,
                            std::size_t ch);
DynamicImage raw_to_dynamic_owned(std::vector<std::uint8_t> bytes, std::uint32_t width, std::uint32_t height,
                                  std::size_t ch);
// The same for an array made for overwriting, which the caller has written in full.
DynamicImage raw_to_dynamic_owned(raster::samples::OverwriteVector<std::uint8_t> bytes, std::uint32_t width,
                                  std::uint32_t height, std::size_t ch);

// A result given back an 8-bit source layout (by conversion) when its own layout
// differs; other source layouts leave the result as it is.
DynamicImage vlm_preserve_mode(DynamicTag source_layout, DynamicImage result);

// Separable resize of one buffer to out_w x out_h.
//  - The same size gives a copy; a zero side on either end an all-zero ImageRgba8.
//  - An output above MAX_PIXELS pixels, or a horizontal intermediate (out_w x in_h)
//    above it, is a DimensionError before anything is allocated.
//  - Mode "F" or "I" over ImageRgba8 storage: one 32-bit number per pixel, resized
//    as numbers by resize_f / resize_i (never as four byte channels).
//  - 8-bit layouts: 22-bit fixed point, alpha premultiplied for grey+alpha and RGBA
//    unless the mode is "PA", "CMYK", "RGBa" or "RGBX" or the filter is Nearest. 16-bit and float layouts are resampled per channel at their own
//    precision (double weights) and keep their layout; their alpha layouts are
//    premultiplied under the same mode rule.
VlmResult<DynamicImage> vlm_resize(const DynamicImage& src, std::uint32_t out_w, std::uint32_t out_h,
                                   ResampleFilter filter, const ModeName& mode);

// Region resize: the box (x0, y0) - (x1, y1) of the source (doubles, narrowed to
// single precision) scaled to out_w x out_h. Identity and whole-pixel crop boxes
// are answered by a copy or crop; mode "F" and "I" data in ImageRgba8 storage is
// resampled as floats and integers (Nearest copies whole samples). The output size
// is checked against MAX_PIXELS. A non-finite box is ValueError "resize box must be
// finite".
VlmResult<DynamicImage> vlm_resize_boxed(const DynamicImage& src, std::uint32_t out_w, std::uint32_t out_h,
                                         ResampleFilter filter, const ModeName& mode, double x0, double y0,
                                         double x1, double y1);

}  // namespace vellum::ops::vlm_resize
