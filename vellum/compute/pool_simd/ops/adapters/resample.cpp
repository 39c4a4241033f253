#include "vellum/compute/pool_simd/ops/adapters/resample.hpp"
#include "vellum/compute/pool_simd/ops/adapters/resample_bands.hpp"
#include "vellum/compute/pool_simd/ops/adapters/resample_digits.hpp"
#include "vellum/compute/pool_simd/ops/adapters/resample_numbers.hpp"
#include "vellum/compute/pool_simd/ops/adapters/wide_rows.hpp"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "vellum/checked_dims.hpp"
#include "vellum/compute/parallel.hpp"
#include "vellum/compute/pool_simd/admission_resample.hpp"
#include "vellum/compute/pool_simd/ops/adapters/block_counts.hpp"
#include "vellum/compute/pool_simd/ops/kernels/bilinear_halving_rows.hpp"
#include "vellum/compute/pool_simd/ops/kernels/resample_rows.hpp"
#include "vellum/compute/pool_simd/ops/kernels/resample_tables.hpp"
#include "vellum/compute/telemetry.hpp"
#include "vellum/numeric.hpp"
#include "vellum/ops/bilevel.hpp"
#include "vellum/ops/imageops_size.hpp"
#include "vellum/ops/kernel_frame.hpp"
#include "vellum/ops/premultiply.hpp"
#include "vellum/ops/resize/nearest.hpp"
#include "vellum/ops/resize/nearest_rows.hpp"
#include "vellum/ops/resize/periodic_taps.hpp"
#include "vellum/ops/vlm_resize.hpp"
#include "vellum/raster/samples.hpp"

namespace vellum::compute::pool_simd::ops::adapters {

using raster::dynamic::DynamicTag;
namespace vr = vellum::ops::vlm_resize;

namespace {

constexpr std::uint8_t NEAREST = 0;

VlmError refused(std::string_view key) {
    return VlmError::not_implemented_error("SIMD " + std::string(key) +
                                           " is unsupported for the validated image layout/parameters");
}

bool mode_in(const ModeText& mode, std::initializer_list<std::string_view> names) {
    if (!mode) return false;
    for (std::string_view n : names)
        if (*mode == n) return true;
    return false;
}

// Rows of `row_bytes` output bytes per work item: enough that waking the pool pays.
std::size_t grain_for(std::size_t row_work) {
    return std::clamp<std::size_t>(row_work == 0 ? 64 : 65536 / row_work, 1, 64);
}

// Both passes in bands of output rows (resample_bands.hpp).
template <class H, class U>
void convolve_banded(const H& horizontal, const U& unpremultiply, std::size_t inter_row, std::uint32_t out_h,
                     const vr::FilterCoeffs& vc, const kernels::VerticalTable& vt, bool premultiply,
                     std::uint8_t* out) {
    const auto& rows = kernels::resample_rows();
    const std::uint64_t budget = band_row_budget(inter_row, vc);
    raster::samples::OverwriteVector<std::uint8_t> band;
    std::uint32_t y1 = out_h;
    while (y1 > 0) {
        const auto [y0, lo, hi] = band_ending_at(vc, y1, budget);
        band.resize(static_cast<std::size_t>(hi - lo) * inter_row);
        compute::parallel::parallel_for(lo, hi, grain_for(inter_row * 4), [&](std::size_t a, std::size_t b) {
            std::vector<std::uint8_t> pm;
            for (std::size_t y = a; y < b; ++y) horizontal(y, band.data() + (y - lo) * inter_row, pm);
        });
        compute::parallel::parallel_for(y0, y1, grain_for(inter_row * 4), [&](std::size_t a, std::size_t b) {
            for (std::size_t y = a; y < b; ++y) {
                std::uint8_t* o = out + y * inter_row;
                const std::uint64_t n = vc.tap_count[y];
                if (vt.halving) {  // source rows 2y and 2y + 1 lie in the band
                    const std::uint8_t* r = band.data() + (2 * y - lo) * inter_row;
                    rows.average(r, r + inter_row, inter_row, o);
                } else if (!vt.bilinear.empty() && vt.bilinear[y]) {  // four rows from xmin[y]
                    const std::uint8_t* r = band.data() + (vc.xmin[y] - lo) * inter_row;
                    kernels::bilinear_halving_rows().rows(r, r + inter_row, r + 2 * inter_row, r + 3 * inter_row, o,
                                                          inter_row);
                } else {
                    const std::uint8_t* base = n == 0 ? nullptr : band.data() + (vc.xmin[y] - lo) * inter_row;
                    rows.vertical(base, inter_row, vt.pairs.data() + vt.offset[y], n, inter_row, o);
                }
                if (premultiply) unpremultiply(o);
            }
        });
        y1 = y0;
    }
}

// Most source rows an output row of convolve_ring may read.
constexpr std::uint64_t RING_ROWS = 8;

// Both passes output row by output row, for heights halved by bilinear windows:
// each source row an output row reads goes through the horizontal pass once, into
// a ring of `ring_rows` rows (the tallest window) that stays in the core's nearest
// caches, instead of a band written out and read back. A chunk of output rows
// makes again the rows it shares with the chunk before it. Rows of other windows
// (at the edges) are copied together for the general vertical row.
template <class H, class U>
void convolve_ring(const H& horizontal, const U& unpremultiply, std::size_t inter_row, std::uint32_t out_h,
                   const vr::FilterCoeffs& vc, const kernels::VerticalTable& vt, std::uint64_t ring_rows,
                   bool premultiply, std::uint8_t* out) {
    const auto& rows = kernels::resample_rows();
    const std::size_t parts = 4 * compute::parallel::thread_count();
    const std::size_t grain = std::max<std::size_t>(32, (out_h + parts - 1) / parts);
    compute::parallel::parallel_for(0, out_h, grain, [&](std::size_t a, std::size_t b) {
        raster::samples::OverwriteVector<std::uint8_t> ring;  // every slot made before it is read
        ring.resize(static_cast<std::size_t>(ring_rows) * inter_row);
        std::vector<std::uint8_t> pm, joined;
        std::uint64_t held[RING_ROWS];
        std::fill_n(held, RING_ROWS, UINT64_MAX);
        const std::uint8_t* taps[RING_ROWS];
        for (std::size_t y = a; y < b; ++y) {
            std::uint8_t* o = out + y * inter_row;
            const std::uint64_t n = vc.tap_count[y];
            for (std::uint64_t k = 0; k < n; ++k) {
                const std::uint64_t r = vc.xmin[y] + k;
                const auto slot = static_cast<std::size_t>(r % ring_rows);
                std::uint8_t* at = ring.data() + slot * inter_row;
                if (held[slot] != r) {
                    horizontal(r, at, pm);
                    held[slot] = r;
                }
                taps[k] = at;
            }
            if (vt.bilinear[y]) {
                kernels::bilinear_halving_rows().rows(taps[0], taps[1], taps[2], taps[3], o, inter_row);
            } else {
                joined.resize(static_cast<std::size_t>(n) * inter_row);
                for (std::uint64_t k = 0; k < n; ++k) std::memcpy(joined.data() + k * inter_row, taps[k], inter_row);
                rows.vertical(n == 0 ? nullptr : joined.data(), inter_row, vt.pairs.data() + vt.offset[y], n,
                              inter_row, o);
            }
            if (premultiply) unpremultiply(o);
        }
    });
}

}  // namespace

namespace detail {

void convolve_rows(const std::uint8_t* src, std::uint32_t in_w, std::uint32_t in_h, std::uint32_t out_w,
                   std::uint32_t out_h, std::size_t ch, const kernels::HorizontalTable* h, const vr::FilterCoeffs& vc,
                   const kernels::VerticalTable* vt, bool premultiply, std::uint8_t* out) {
    premultiply = premultiply && (ch == 2 || ch == 4);
    const std::size_t in_row = std::size_t{in_w} * ch;
    const std::size_t inter_row = std::size_t{out_w} * ch;
    const kernels::AxisTaps hv = h ? h->view() : kernels::AxisTaps{};
    const bool planar = h && h->planar();
    const kernels::PlanarTaps pv = planar ? h->planar_view() : kernels::PlanarTaps{};
    // One row of the horizontal pass (a copy when it is skipped), premultiplied first.
    auto horizontal = [&](std::size_t y, std::uint8_t* to, std::vector<std::uint8_t>& pm) {
        const std::uint8_t* row = src + y * in_row;
        if (premultiply) {
            pm.resize(in_row);
            vellum::ops::premultiply::premultiply_pixels_exact_to(row, pm.data(), in_w, ch);
            row = pm.data();
        }
        if (h && h->halving) {
            kernels::resample_rows().halve(row, ch, out_w, to);
        } else if (h && h->bilinear_x1 > h->bilinear_x0) {
            // The bilinear halving over its run, the general rows at the edges
            // (without their blocks, which count from output 0).
            const std::uint32_t x0 = h->bilinear_x0, x1 = h->bilinear_x1;
            kernels::AxisTaps edge = hv;
            edge.block_ok = nullptr;
            edge.block8_ok = nullptr;
            if (x0 > 0) kernels::resample_rows().horizontal(row, in_row, ch, edge, x0, to);
            kernels::bilinear_halving_rows().row(row + h->bilinear_first * ch, ch, x1 - x0, to + std::size_t{x0} * ch);
            if (x1 < out_w) {
                edge.first += x1;
                edge.groups += x1;
                edge.offset += x1;
                kernels::resample_rows().horizontal(row, in_row, ch, edge, out_w - x1, to + std::size_t{x1} * ch);
            }
        } else if (planar) {
            // Each thread keeps its planes between rows (and resizes).
            thread_local std::vector<std::int16_t> planes;
            planes.resize(kernels::planar_scratch(in_w, ch));
            kernels::resample_rows().horizontal_planar(row, in_w, ch, pv, out_w, to, planes.data());
        } else if (h) {
            kernels::resample_rows().horizontal(row, in_row, ch, hv, out_w, to);
        } else {
            std::memcpy(to, row, in_row);
        }
    };
    auto unpremultiply = [&](std::uint8_t* o) {
        vellum::ops::premultiply::unpremultiply_pixels_f64(o, out_w, ch);
    };
    if (!vt) {  // the vertical pass is skipped: out_h = in_h
        assert(out_h == in_h);
        compute::parallel::parallel_for(0, in_h, grain_for(inter_row * 4), [&](std::size_t a, std::size_t b) {
            std::vector<std::uint8_t> pm(premultiply ? in_row : 0);
            for (std::size_t y = a; y < b; ++y) {
                horizontal(y, out + y * inter_row, pm);
                if (premultiply) unpremultiply(out + y * inter_row);
            }
        });
        return;
    }
    std::uint64_t tallest = 0;
    for (std::uint64_t n : vc.tap_count) tallest = std::max(tallest, n);
    if (!vt->bilinear.empty() && tallest <= RING_ROWS)
        convolve_ring(horizontal, unpremultiply, inter_row, out_h, vc, *vt, tallest, premultiply, out);
    else
        convolve_banded(horizontal, unpremultiply, inter_row, out_h, vc, *vt, premultiply, out);
}

// Whole 8-bit pixels through the CPU's index maps and its row plan (the CPU
// backend's nearest rows: measured faster than rows of their own here).
DynamicImage nearest_rows(const DynamicImage& image, const std::vector<std::uint32_t>& cols,
                          const std::vector<std::uint32_t>& rows, std::size_t ch) {
    const std::uint32_t w = image.width();
    const auto tw = static_cast<std::uint32_t>(cols.size()), th = static_cast<std::uint32_t>(rows.size());
    auto out = raster::samples::for_overwrite<std::uint8_t>(std::size_t{tw} * th * ch);
    const std::uint8_t* src = image.as_bytes().data();
    const std::size_t in_row = std::size_t{w} * ch, out_row = std::size_t{tw} * ch;
    const vellum::ops::resize::nearest_rows::RowPlan plan(cols, w, ch);
    compute::parallel::parallel_for(0, th, grain_for(out_row), [&](std::size_t a, std::size_t b) {
        vellum::ops::resize::nearest_rows::fill_rows(plan, src, in_row, rows.data(), out.data(), out_row, a, b);
    });
    return vr::raw_to_dynamic_owned(std::move(out), tw, th, ch);
}

}  // namespace detail

namespace {

// The CPU's Nearest map of "I" data: each output i independently from
// floor((i + 0.5) x in / out), clamped to the source.
std::vector<std::uint32_t> integer_nearest_map(std::uint32_t in, std::uint32_t out) {
    std::vector<std::uint32_t> m(out);
    for (std::uint32_t i = 0; i < out; ++i) {
        const double p = std::floor(((static_cast<double>(i) + 0.5) * in) / out);
        std::int64_t v = vellum::numeric::saturating_cast<std::int64_t>(p);
        v = std::clamp<std::int64_t>(v, 0, std::int64_t{in} - 1);
        m[i] = static_cast<std::uint32_t>(v);
    }
    return m;
}

// Whether every output i of the table takes source i with weight 2^22 and any
// other tap of its window with weight 0 (a filter at scale 1).
bool is_identity(const vr::FilterCoeffs& c, std::uint32_t in) {
    if (c.xmin.size() != in || c.tap_count.size() != in || c.weight_offset.size() != in) return false;
    for (std::uint32_t i = 0; i < in; ++i) {
        const std::uint64_t n = c.tap_count[i], off = c.weight_offset[i];
        if (c.xmin[i] > i || n <= i - c.xmin[i] || off > c.weights.size() || n > c.weights.size() - off) return false;
        for (std::uint64_t k = 0; k < n; ++k)
            if (c.weights[off + k] != (c.xmin[i] + k == i ? (std::int64_t{1} << 22) : 0)) return false;
    }
    return true;
}

void record_convolution(std::uint32_t tw, std::uint32_t th, std::uint32_t h) {
    block_counts::record_vector(block_counts::byte_convolution(h, tw, th));
}

DynamicImage zero_bytes(std::uint32_t tw, std::uint32_t th, std::size_t ch) {
    return vr::raw_to_dynamic_owned(std::vector<std::uint8_t>(std::size_t{tw} * th * ch), tw, th, ch);
}

// The resize of `key`'s adapter (also Scale, Contain and Cover once they know the
// size): the routes of resample.hpp.
VlmResult<DynamicImage> resize_to(std::string_view key, const DynamicImage& image, std::uint32_t tw,
                                  std::uint32_t th, std::uint8_t filter, const ModeText& mode) {
    if (!vr::resample_filter_from_code(filter))
        return std::unexpected(VlmError::value_error("unknown resampling filter " + std::to_string(filter)));
    const DynamicTag tag = image.tag();
    if (tag == DynamicTag::ImageLuma16) return simd_resize_luma16(key, image, tw, th, filter, mode);
    // Numbers ("F", "I": one per 4-byte pixel) are copied whole by Nearest and
    // weighted as numbers by the other filters (resample_numbers.hpp).
    const bool numbers = mode_in(mode, {"F", "I"});
    if (static_cast<std::uint8_t>(tag) > 3 || (numbers && tag != DynamicTag::ImageRgba8))
        return std::unexpected(refused(key));
    if (!native_resize_supported_for_image(image, tw, th, filter, mode)) return std::unexpected(refused(key));
    const std::size_t ch = image.channel_count();
    const std::uint32_t w = image.width(), h = image.height();
    if (image.as_bytes().size() != std::size_t{w} * h * ch) return std::unexpected(refused(key));
    if (mode_in(mode, {"1"}) && tag != DynamicTag::ImageLuma8) return std::unexpected(refused(key));
    if (w == tw && h == th) {
        record_pipeline_operation_path("native-copy");
        record_pipeline_operation_vector_blocks((image.as_bytes().size() + 15) / 16);
        record_pipeline_operation_scalar_tail(image.as_bytes().size() % 16);
        return image.clone();
    }
    if (auto ok = checked_dims::check_max_pixels(tw, th); !ok) return std::unexpected(ok.error());
    if (w == 0 || h == 0) {
        // "F" counts its zero words in batches of 8, the others their zero bytes
        // in 16-byte blocks.
        const std::uint64_t bytes = std::uint64_t{tw} * th * ch;
        block_counts::record_vector(mode_in(mode, {"F"}) ? block_counts::float_from_empty(tw, th)
                                                         : block_counts::Counts{(bytes + 15) / 16, 0});
        return zero_bytes(tw, th, ch);
    }
    if (numbers && filter != NEAREST) {
        auto r = simd_resize_numbers(image, tw, th, *vr::resample_filter_from_code(filter), mode_in(mode, {"I"}));
        if (!r) return std::unexpected(refused(key));
        return std::move(*r);
    }
    std::optional<DynamicImage> out;
    if (filter == NEAREST) {
        if (mode_in(mode, {"I"}))
            out = detail::nearest_rows(image, integer_nearest_map(w, tw), integer_nearest_map(h, th), ch);
        else
            out = detail::nearest_rows(image, vellum::ops::resize::nearest::column_map(w, tw),
                                       vellum::ops::resize::nearest::row_map(h, th), ch);
        block_counts::record_vector(numbers ? block_counts::nearest_words(tw, th)
                                            : block_counts::nearest_bytes(tw, th, ch));
    } else {
        if (auto ok = checked_dims::check_max_pixels(tw, h); !ok) return std::unexpected(ok.error());
        const auto bytes = image.as_bytes();
        if (std::uint64_t{w} * h <= ZERO_FILL_MAX_PIXELS &&
            std::all_of(bytes.begin(), bytes.end(), [](std::uint8_t b) { return b == 0; })) {
            const std::uint64_t n = std::uint64_t{tw} * th * ch;
            // The counts first: recording blocks marks an operation "vector".
            record_pipeline_operation_vector_blocks(n / 16);
            record_pipeline_operation_scalar_tail(n % 16);
            record_pipeline_operation_path("native-zero-fill");
            return zero_bytes(tw, th, ch);
        }
        const bool premultiply = (tag == DynamicTag::ImageLumaA8 || tag == DynamicTag::ImageRgba8) &&
                                 !mode_in(mode, {"PA", "CMYK", "RGBa", "RGBX"});
        out = simd_resize_convolution(image, tw, th, filter, ch, premultiply);
    }
    if (!out) return std::unexpected(refused(key));
    return std::move(*out);
}

}  // namespace

VlmResult<DynamicImage> simd_resample(std::string_view key, const DynamicImage& image, std::uint32_t tw,
                                      std::uint32_t th, std::uint8_t filter, const ModeText& mode) {
    return resize_to(key, image, tw, th, filter, mode);
}

std::optional<DynamicImage> simd_resize_convolution(const DynamicImage& image, std::uint32_t tw, std::uint32_t th,
                                                    std::uint8_t filter, std::size_t channels, bool premultiply) {
    const auto f = vr::resample_filter_from_code(filter);
    const std::uint32_t w = image.width(), h = image.height();
    if (!f || channels < 1 || channels > 4 || w == 0 || h == 0 || tw == 0 || th == 0) return std::nullopt;
    if (image.as_bytes().size() != std::size_t{w} * h * channels) return std::nullopt;
    const vr::SharedCoeffs hc = vr::precompute_coeffs(tw, w, *f);
    const vr::SharedCoeffs vc = vr::precompute_coeffs(th, h, *f);
    // An axis that keeps its size has the identity table (one tap of weight 2^22 at
    // its own position): its pass gives back its input bytes, so it is a copy.
    const bool same_w = is_identity(*hc, w), same_h = is_identity(*vc, h);
    // 2:1 box shrinks (along one axis, the other kept, or both) take the vector
    // rows' pair means, measured faster than the CPU's wider rows.
    const bool pair_means = (same_w || kernels::pairs_halve(*hc)) && (same_h || kernels::pairs_halve(*vc));
    // One-byte rows shrunk by exactly four both ways: the CPU's rows over the
    // windows' one repeated shape measured faster than the digit rows (the other
    // layouts and factors slower).
    const auto step = [](const vr::FilterCoeffs& c) {
        const auto run = vellum::ops::resize::periodic_taps::find_run(c);
        return run ? run->step : 0;
    };
    const bool grey_quarter = channels == 1 && step(*hc) == 4 && step(*vc) == 4;
    if (!same_w && !same_h && !pair_means && !grey_quarter) {
        // Shrinks with long windows, and Bicubic and Lanczos enlargements: the
        // 512-bit digit rows where the processor has them (resample_digits.hpp),
        // the same bytes.
        if (const auto digits = digit_tables(*hc, w, *vc, h)) {
            auto out = raster::samples::for_overwrite<std::uint8_t>(std::size_t{tw} * th * channels);
            convolve_digits(*digits, image.as_bytes().data(), w, tw, th, channels, *vc, premultiply, out.data());
            record_convolution(tw, th, h);
            return vr::vlm_preserve_mode(image.tag(), vr::raw_to_dynamic_owned(std::move(out), tw, th, channels));
        }
    }
    if (byte_resize_cpu_passes() && !pair_means) {
        // The CPU's own passes on both tables as they are, identity ones too: the
        // same bytes as the passes below, and the tables those refuse refused here
        // as well.
        if ((!same_w && !kernels::table_usable(*hc, w)) || (!same_h && !kernels::table_usable(*vc, h)))
            return std::nullopt;
        auto out = raster::samples::for_overwrite<std::uint8_t>(std::size_t{tw} * th * channels);
        vr::resize_rows_banded(image.as_bytes().data(), w, tw, th, channels, *hc, *vc, premultiply, out.data());
        record_convolution(tw, th, h);
        return vr::vlm_preserve_mode(image.tag(), vr::raw_to_dynamic_owned(std::move(out), tw, th, channels));
    }
    std::optional<kernels::HorizontalTable> ht;
    std::optional<kernels::VerticalTable> vt;
    if (!same_w && !(ht = kernels::horizontal_table(*hc, w, channels))) return std::nullopt;
    if (!same_h && !(vt = kernels::vertical_table(*vc, h))) return std::nullopt;
    auto out = raster::samples::for_overwrite<std::uint8_t>(std::size_t{tw} * th * channels);
    detail::convolve_rows(image.as_bytes().data(), w, h, tw, th, channels, ht ? &*ht : nullptr, *vc,
                          vt ? &*vt : nullptr, premultiply, out.data());
    record_convolution(tw, th, h);
    return vr::vlm_preserve_mode(image.tag(), vr::raw_to_dynamic_owned(std::move(out), tw, th, channels));
}

VlmResult<DynamicImage> simd_resize(const DynamicImage& image, const PipelineOp& op, const ModeText& mode) {
    auto r = vellum::ops::kernel_frame::expect_op<PipelineOp::Resize>(op);
    if (!r) return std::unexpected(std::move(r).error());
    auto out = resize_to("Resize", image, (*r)->width, (*r)->height, (*r)->filter, mode);
    if (!out || !vellum::ops::bilevel::is_bilevel(mode)) return out;
    // Resize alone makes a "1" result bilevel again, the same-size copy included.
    auto bytes = out->as_bytes_mut();
    if (!bytes || out->tag() != DynamicTag::ImageLuma8) return std::unexpected(refused("Resize"));
    vellum::ops::bilevel::threshold_bytes(*bytes);
    return out;
}

namespace {

// Scale, Contain and Cover resample with Nearest where samples must not be mixed
// (the picked "1" bytes are kept: vellum/ops/bilevel.hpp).
std::uint8_t aspect_filter(std::uint8_t code, const ModeText& mode) {
    return mode_in(mode, {"1", "P", "PA"}) && code <= 5 ? NEAREST : code;
}

}  // namespace

VlmResult<DynamicImage> simd_scale(const DynamicImage& image, const PipelineOp& op, const ModeText& mode) {
    auto s = vellum::ops::kernel_frame::expect_op<PipelineOp::Scale>(op);
    if (!s) return std::unexpected(std::move(s).error());
    const auto size = native_scale_dimensions(image.width(), image.height(), (*s)->factor);
    if (!size) return std::unexpected(refused("Scale"));
    auto out = resize_to("Scale", image, size->first, size->second, aspect_filter((*s)->filter, mode), mode);
    if (!out && out.error().kind() == VlmError::Kind::NotImplementedError) return std::unexpected(refused("Scale"));
    return out;
}

VlmResult<DynamicImage> simd_contain(const DynamicImage& image, const PipelineOp& op, const ModeText& mode) {
    auto p = vellum::ops::kernel_frame::expect_op<PipelineOp::Contain>(op);
    if (!p) return std::unexpected(std::move(p).error());
    const auto size = vellum::ops::imageops_size::contain_size(image.width(), image.height(), (*p)->width, (*p)->height);
    if (!size) return std::unexpected(size.error());
    return resize_to("Contain", image, size->first, size->second, aspect_filter((*p)->filter, mode), mode);
}

VlmResult<DynamicImage> simd_cover(const DynamicImage& image, const PipelineOp& op, const ModeText& mode) {
    auto p = vellum::ops::kernel_frame::expect_op<PipelineOp::Cover>(op);
    if (!p) return std::unexpected(std::move(p).error());
    const auto size = vellum::ops::imageops_size::cover_size(image.width(), image.height(), (*p)->width, (*p)->height);
    if (!size) return std::unexpected(size.error());
    return resize_to("Cover", image, size->first, size->second, aspect_filter((*p)->filter, mode), mode);
}

}  // namespace vellum::compute::pool_simd::ops::adapters
