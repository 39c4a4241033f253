#include "vellum/compute/pool_simd/ops/adapters/rotate.hpp"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <vector>

#include "vellum/checked_dims.hpp"
#include "vellum/compute/parallel.hpp"
#include "vellum/compute/pool_simd/admission.hpp"
#include "vellum/compute/pool_simd/admission_layouts.hpp"
#include "vellum/compute/pool_simd/ops/adapters/alpha_tables.hpp"
#include "vellum/compute/pool_simd/ops/adapters/bilinear_tiles.hpp"
#include "vellum/compute/pool_simd/ops/adapters/copies.hpp"
#include "vellum/compute/pool_simd/ops/adapters/geometry.hpp"
#include "vellum/compute/pool_simd/ops/adapters/layouts.hpp"
#include "vellum/compute/pool_simd/ops/adapters/right_angle_walk.hpp"
#include "vellum/compute/pool_simd/ops/adapters/wide_rows.hpp"
#include "vellum/compute/pool_simd/ops/kernels/quarter_rows_avx2.hpp"
#include "vellum/compute/pool_simd/ops/kernels/quarter_rows_avx512.hpp"
#include "vellum/compute/pool_simd/ops/kernels/nearest_rows_avx512.hpp"
#include "vellum/compute/pool_simd/ops/kernels/rotate_rows.hpp"
#include "vellum/compute/telemetry.hpp"
#include "vellum/image/materialize.hpp"
#include "vellum/image_utils.hpp"
#include "vellum/ops/geometry/layout_bytes.hpp"
#include "vellum/ops/geometry/sampling.hpp"
#include "vellum/ops/kernel_frame.hpp"
#include "vellum/ops/premultiply.hpp"
#include "vellum/ops/rotate.hpp"
#include "vellum/raster/samples.hpp"

namespace vellum::compute::pool_simd::ops::adapters {

namespace {

namespace sampling = vellum::ops::geometry::sampling;
using kernels::RotateCounts;
using kernels::RotateRowJob;
using kernels::RotateSamples;

constexpr std::uint8_t BILINEAR = 1;
// The bilinear walk's tiles; strips are whole groups of eight pixels.
constexpr std::size_t BAND_ROWS = 32;
constexpr std::uint32_t STRIP_PIXELS = 256;

VlmError refused() {
    return VlmError::not_implemented_error("SIMD Rotate is unsupported for the validated image layout/parameters");
}

double reduced(double angle) {
    double a = std::fmod(angle, 360.0);
    if (a < 0) a += 360.0;
    return a;
}

void record(std::string_view path, RotateCounts c) {
    record_pipeline_operation_vector_blocks(c.blocks);
    record_pipeline_operation_scalar_tail(c.tail);
    record_pipeline_operation_path(path);
}

// A result buffer every byte of which the kernels write (no clearing first).
using ResultBytes = raster::samples::OverwriteVector<std::uint8_t>;

// The written bytes as an image of `like`'s layout.
VlmResult<DynamicImage> wrap_result(const DynamicImage& like, std::uint32_t w, std::uint32_t h, ResultBytes bytes,
                                    std::size_t pixel) {
    if (like.tag() == DynamicTag::ImageLuma16)
        return vellum::ops::geometry::layout_bytes::wrap_like(like, w, h,
                                                              std::vector<std::uint8_t>(bytes.begin(), bytes.end()));
    return image_utils::raw_bytes_to_image_with_empty(w, h, std::move(bytes), pixel, false);
}

VlmResult<DynamicImage> finish(const DynamicImage& image, VlmResult<DynamicImage> out) {
    if (!out) return out;
    return image::preserve_mode(image.tag(), std::move(*out));
}

// The result of an empty source, as the CPU's paths give it: the empty image for
// the copy and the moves that swap or keep the size, the size error where the
// result would have no pixels, the fill everywhere else.
VlmResult<DynamicImage> empty_source(const DynamicImage& image, const ModeText& mode, const PipelineOp::Rotate& r,
                                     double alpha, const RotateGeometry& g, const sampling::FillBytes& fill,
                                     sampling::Filter filter) {
    const std::size_t pixel = std::size_t{image.bytes_per_sample()} * image.channel_count();
    const bool moves = !r.center && !r.translate;
    std::uint32_t ow = g.width, oh = g.height;
    if (moves && std::fabs(alpha) <= vellum::ops::rotate::ZERO_ANGLE) {
        record("scalar-control", {});
        return finish(image, image.clone());
    }
    if (moves && (alpha == 180.0 || ((alpha == 90.0 || alpha == 270.0) && r.expand))) {
        ow = alpha == 180.0 ? image.width() : image.height();
        oh = alpha == 180.0 ? image.height() : image.width();
        record("scalar-control", {});
        return finish(image, image_utils::raw_bytes_to_image_with_empty(ow, oh, {}, pixel, true));
    }
    if (moves && (alpha == 90.0 || alpha == 270.0)) ow = image.width(), oh = image.height();
    auto dims = checked_dims::CheckedDims::new_(ow, oh, static_cast<std::uint8_t>(pixel));
    if (!dims) return std::unexpected(dims.error());
    std::vector<std::uint8_t> out = dims->alloc_buffer();
    const std::vector<std::uint8_t> fill_px = sampling::fill_pixel(image, fill, false);
    fill_pixels(out.data(), std::size_t{ow} * oh, fill_px.data(), pixel);
    // The fill is written in 16-byte stores.
    record("vector", {(out.size() + 15) / 16, 0});
    auto wrapped = vellum::ops::geometry::layout_bytes::wrap_like(image, ow, oh, std::move(out));
    // Fill pixels of a premultiplied layout go through the un-premultiplication
    // like every sampled output.
    if (wrapped && sampling::premultiplies(image, mode, filter))
        *wrapped = vellum::ops::premultiply::unpremultiply_alpha(*wrapped);
    return finish(image, std::move(wrapped));
}

// A quarter turn that keeps the size through a swap block (the 512-bit tiles, or
// the portable pixel walk where that is faster than the right-angle rows): result
// (x, y) is the transposition T (method 2 for 90 degrees, 4 for 270) of the
// source at (x - u, y - v) where that lies inside T, the fill elsewhere. Bands
// of result rows get their fill runs first, then the inside rectangle in tiles
// that write whole 64-byte runs. Counts as the right-angle row kernel gives them.
void quarter_keep_block(kernels::SwapBlockFn swap, const RotateRowJob& job, std::uint8_t* out,
                         std::uint32_t out_h, std::uint64_t pixels, RotateCounts& counts) {
    const std::uint32_t w = job.width, h = job.height, ow = job.out_w;
    const std::size_t pixel = job.pixel, row_bytes = std::size_t{ow} * pixel;
    const auto clamp_to = [](std::int64_t v, std::int64_t hi) {
        return static_cast<std::uint32_t>(std::clamp<std::int64_t>(v, 0, hi));
    };
    const std::uint32_t xa = clamp_to(job.right_u, ow), xb = clamp_to(job.right_u + h, ow);
    const std::uint32_t ya = clamp_to(job.right_v, out_h), yb = clamp_to(job.right_v + w, out_h);
    const kernels::SwapBlockJob block{job.src, w, h, pixel, job.quarter_90, !job.quarter_90, out, row_bytes,
                                      job.right_u, job.right_v};
    constexpr std::size_t BAND = 128;
    auto body = [&](std::size_t b0, std::size_t b1) {
        const auto r0 = static_cast<std::uint32_t>(std::min<std::size_t>(b0 * BAND, out_h));
        const auto r1 = static_cast<std::uint32_t>(std::min<std::size_t>(b1 * BAND, out_h));
        const bool inside_cols = xa < xb;
        for (std::uint32_t y = r0; y < r1; ++y) {
            std::uint8_t* row = out + std::size_t{y} * row_bytes;
            if (!inside_cols || y < ya || y >= yb) {
                fill_pixels(row, ow, job.fill, pixel);
                continue;
            }
            fill_pixels(row, xa, job.fill, pixel);
            fill_pixels(row + std::size_t{xb} * pixel, ow - xb, job.fill, pixel);
        }
        const std::uint32_t y0 = std::max(r0, ya), y1 = std::min(r1, yb);
        if (inside_cols && y0 < y1)
            swap(block, static_cast<std::uint32_t>(y0 - job.right_v), static_cast<std::uint32_t>(y1 - job.right_v),
                 static_cast<std::uint32_t>(xa - job.right_u), static_cast<std::uint32_t>(xb - job.right_u));
    };
    const std::size_t bands = (std::size_t{out_h} + BAND - 1) / BAND;
    if (pixels < vellum::ops::kernel_frame::SEQUENTIAL_PIXELS)
        body(0, bands);
    else
        compute::parallel::parallel_for(0, bands, 1, body);
    const std::uint64_t k = 16 / pixel;
    counts = {std::uint64_t{out_h} * (ow / k), std::uint64_t{out_h} * (ow % k)};
}

// Whole quarter and half turns without centre or translation: transpositions
// (half turns, and quarter turns that expand: pixels of 1, 2 or 4 bytes move as
// transposed 16-byte tiles, 3-byte pixels one by one; all of them in 512-bit
// tiles where the processor has those, in 256-bit tiles at x86-64-v3), or for
// quarter turns that keep the size a swap block between fill runs (see
// quarter_keep_block) or the right-angle kernel walked in tiles.
VlmResult<DynamicImage> moved(const DynamicImage& image, const ModeText& mode, double alpha, bool expand,
                              const sampling::FillBytes& fill) {
    const std::uint32_t w = image.width(), h = image.height();
    const std::size_t pixel = std::size_t{image.bytes_per_sample()} * image.channel_count();
    if (expand && pixel == 3 && alpha != 180.0) {
        // The 512-bit swap tiles move 3-byte pixels whole (same bytes and counts).
        if (avx512_vbmi_rows_available() && kernels::avx512_swap_block()) {
            auto turned = simd_transpose(image, PipelineOp::Transpose{std::uint8_t(alpha == 90.0 ? 2 : 4)}, mode);
            if (turned) {
                record_pipeline_operation_path("native-copy");
                return finish(image, std::move(turned));
            }
        }
        // 3-byte pixels have no 16-byte tile form: the raster's tiled transposition
        // (its 256-bit tiles at x86-64-v3, else one 4-byte word a pixel) is the
        // fastest form here.
        DynamicImage turned = alpha == 90.0 ? image.rotate270() : image.rotate90();
        const auto c = transpose_counts(w, h, pixel, alpha == 90.0 ? 2 : 4);
        record("native-copy", {c.blocks, c.tail});
        return finish(image, std::move(turned));
    }
    if (alpha == 180.0 || expand) {
        // 90 degrees counter-clockwise is the transpose method 2, 180 method 3,
        // 270 method 4.
        const std::uint8_t method = alpha == 90.0 ? 2 : alpha == 180.0 ? 3 : 4;
        auto turned = simd_transpose(image, PipelineOp::Transpose{method}, mode);
        if (!turned) return turned;
        record_pipeline_operation_path("native-copy");
        return finish(image, std::move(turned));
    }
    const std::uint32_t ow = expand ? h : w, oh = expand ? w : h;
    auto dims = checked_dims::CheckedDims::new_(ow, oh, static_cast<std::uint8_t>(pixel));
    if (!dims) return std::unexpected(dims.error());
    ResultBytes out = raster::samples::for_overwrite<std::uint8_t>(dims->bytes);
    const std::vector<std::uint8_t> fill_px = sampling::fill_pixel(image, fill, false);
    RotateRowJob job{};
    job.src = image.as_bytes().data();
    job.width = w, job.height = h, job.pixel = pixel, job.out_w = ow;
    job.fill = fill_px.data();
    job.quarter_90 = alpha == 90.0;
    if (!expand) {
        const double half_wh = (static_cast<double>(w) - h) * 0.5, half_hw = (static_cast<double>(h) - w) * 0.5;
        job.right_u = static_cast<std::int64_t>(job.quarter_90 ? std::floor(half_wh) : std::ceil(half_wh));
        job.right_v = static_cast<std::int64_t>(job.quarter_90 ? std::ceil(half_hw) : std::floor(half_hw));
    }
    // Without the 512-bit tiles, the CPU backend's 256-bit tiles where the level
    // has them (4000 x 3000, one thread: about 0.3 of the time of the
    // right-angle rows for "L", 0.5 to 0.75 of the pixel walk for "RGB" and
    // "RGBA"), else 3- and 4-byte pixels one by one in square tiles (as the CPU
    // backend moves them), faster than the right-angle rows.
    kernels::SwapBlockFn swap = avx512_vbmi_rows_available() ? kernels::avx512_swap_block() : nullptr;
    if (!swap && pixel >= 1 && pixel <= 4) swap = kernels::avx2_swap_block();
    if (!swap && (pixel == 3 || pixel == 4)) swap = kernels::scalar_swap_block();
    if (swap && pixel >= 1 && pixel <= 4) {
        RotateCounts c;
        quarter_keep_block(swap, job, out.data(), oh, dims->pixels, c);
        record("native-copy", c);
        return finish(image, wrap_result(image, ow, oh, std::move(out), pixel));
    }
    const auto fn = kernels::rotate_rows().right_angle;
    // Bands staged where rows are narrow enough, else written in place.
    const std::size_t stage_rows = right_stage_rows(std::size_t{ow} * pixel);
    const std::size_t band_rows = stage_rows ? stage_rows : RIGHT_BAND_ROWS;
    std::atomic<std::uint64_t> blocks{0}, tail{0};
    auto body = [&](std::size_t b0, std::size_t b1) {
        // Every staged byte is written before it is copied out.
        ResultBytes stage = raster::samples::for_overwrite<std::uint8_t>(
            stage_rows ? std::min(stage_rows, std::size_t{oh}) * ow * pixel : 0);
        const RotateCounts c =
            right_angle_bands(fn, job, oh, band_rows, b0, b1, out.data(), stage_rows ? stage.data() : nullptr);
        blocks.fetch_add(c.blocks, std::memory_order_relaxed);
        tail.fetch_add(c.tail, std::memory_order_relaxed);
    };
    const std::size_t bands = (std::size_t{oh} + band_rows - 1) / band_rows;
    if (dims->pixels < vellum::ops::kernel_frame::SEQUENTIAL_PIXELS)
        body(0, bands);
    else
        compute::parallel::parallel_for(0, bands, 1, body);
    record("native-copy", {blocks.load(), tail.load()});
    return finish(image, wrap_result(image, ow, oh, std::move(out), pixel));
}

// The nearest tile walk: the 512-bit rows where the processor has them and no
// test caps the level below x86-64-v4, else the 128-bit rows (same bytes and
// counts).
kernels::RotateNearestTileFn nearest_tile_rows() noexcept {
    if (avx512_vbmi_rows_available())
        if (const kernels::RotateNearestTileFn wide = kernels::avx512_rotate_nearest_tile()) return wide;
    return kernels::rotate_rows().nearest_tile;
}

// Samples every result row of the source bytes `src` (premultiplied where the
// layout asks for it: `unpremultiply` then turns each tile back while it is in
// cache) with the row kernel.
VlmResult<DynamicImage> sampled(const std::uint8_t* src, const DynamicImage& like, RotateRowJob job,
                                std::uint32_t out_h, bool nearest, bool unpremultiply) {
    auto dims = checked_dims::CheckedDims::new_(job.out_w, out_h, static_cast<std::uint8_t>(job.pixel));
    if (!dims) return std::unexpected(dims.error());
    ResultBytes out = raster::samples::for_overwrite<std::uint8_t>(dims->bytes);
    job.src = src;
    const kernels::RotateNearestTileFn nearest_tile = nearest ? nearest_tile_rows() : nullptr;
    const kernels::RotateTileFn bilinear_tile = nearest ? nullptr : bilinear_tile_rows();
    const std::uint64_t total = dims->pixels;
    std::atomic<std::uint64_t> blocks{0}, tail{0};
    auto body = [&](std::size_t a, std::size_t b) {
        RotateCounts c;
        if (nearest) {
            // Tiles as for the bilinear walk, over the same groups as a row-major walk.
            for (std::size_t band = a; band < b; ++band) {
                const std::size_t y0 = band * BAND_ROWS, y1 = std::min<std::size_t>(y0 + BAND_ROWS, out_h);
                for (std::uint32_t x0 = 0; x0 < job.out_w; x0 += std::min(job.out_w - x0, STRIP_PIXELS)) {
                    const RotateCounts r = nearest_tile(job, static_cast<std::uint32_t>(y0),
                                                             static_cast<std::uint32_t>(y1), x0,
                                                             x0 + std::min(job.out_w - x0, STRIP_PIXELS), total,
                                                             out.data());
                    c.blocks += r.blocks;
                    c.tail += r.tail;
                }
            }
        } else {
            // Tiles of BAND_ROWS rows by STRIP_PIXELS columns: the source pixels a
            // tile reads stay in cache across its rows.
            const std::size_t row_bytes = std::size_t{job.out_w} * job.pixel;
            for (std::size_t band = a; band < b; ++band) {
                const std::size_t y0 = band * BAND_ROWS, y1 = std::min<std::size_t>(y0 + BAND_ROWS, out_h);
                for (std::uint32_t x0 = 0; x0 < job.out_w; x0 += std::min(job.out_w - x0, STRIP_PIXELS)) {
                    const std::uint32_t x1 = x0 + std::min(job.out_w - x0, STRIP_PIXELS);
                    const RotateCounts r = bilinear_tile(job, static_cast<std::uint32_t>(y0),
                                                              static_cast<std::uint32_t>(y1), x0, x1, out.data(),
                                                              row_bytes);
                    c.blocks += r.blocks;
                    c.tail += r.tail;
                    if (unpremultiply)
                        for (std::size_t y = y0; y < y1; ++y)
                            unpremultiply_pixels_by_table(out.data() + y * row_bytes + std::size_t{x0} * job.pixel,
                                                          x1 - x0, job.pixel);
                }
            }
        }
        blocks.fetch_add(c.blocks, std::memory_order_relaxed);
        tail.fetch_add(c.tail, std::memory_order_relaxed);
    };
    const std::size_t units = (std::size_t{out_h} + BAND_ROWS - 1) / BAND_ROWS;
    if (total < vellum::ops::kernel_frame::SEQUENTIAL_PIXELS)
        body(0, units);
    else
        compute::parallel::parallel_for(0, units, 1, body);
    record("vector", {blocks.load(), tail.load()});
    return wrap_result(like, job.out_w, out_h, std::move(out), job.pixel);
}

}  // namespace

VlmResult<DynamicImage> simd_rotate(const DynamicImage& image, const PipelineOp& op, const ModeText& mode) {
    const auto* r = op.get_if<PipelineOp::Rotate>();
    if (!r) return std::unexpected(VlmError::value_error("expected Rotate op"));
    const std::uint32_t w = image.width(), h = image.height();
    const std::uint8_t variant = variant_of(image);
    const Channels rb = layout_channels(LayoutFamily::Rotate, variant, mode);
    const bool is_one = mode_is(mode, "1"), is_p = mode_is(mode, "P");
    const bool nearest = r->force_nearest || is_one || is_p ||
                         sampling::filter_from_code(r->filter) == sampling::Filter::Nearest;
    const double alpha = reduced(r->angle);
    sampling::FillBytes fill = sampling::fill_from_packed(r->fill.has_value(), r->fill.value_or(0));
    if (mode_is(mode, "PA") && fill.present) fill = sampling::FillBytes{true, {fill.c[0], fill.c[3], 0, fill.c[3]}};

    if (w == 0 || h == 0) {
        if (variant == 4 || !rb || !image.as_bytes().empty()) return std::unexpected(refused());
        const auto g = simd_rotate_geometry(w, h, r->expand, r->center, r->translate, r->angle);
        if (!g) return std::unexpected(refused());
        return empty_source(image, mode, *r, alpha, *g, fill,
                            nearest ? sampling::Filter::Nearest : sampling::filter_from_code(r->filter));
    }
    if (rotate_identity_contract(r->center, r->translate, r->angle)) {
        auto copied = native_copy_image_bytes(image, mode);
        if (!copied) return std::unexpected(copied.error());
        if (!*copied) return std::unexpected(refused());
        return finish(image, std::move(**copied));
    }
    if (!rb) return std::unexpected(refused());
    if (rotate_uses_discrete_fast_path(r->center.has_value(), r->translate.has_value(), r->angle))
        return moved(image, mode, alpha, r->expand, fill);
    if (nearest ? !rotate_nearest_supported_for_shape(w, h, rb, r->expand, r->angle, r->center, r->translate)
                : (variant == 4 || r->filter != BILINEAR ||
                   !rotate_bilinear_supported_for_shape(w, h, true, r->expand, r->angle, r->center, r->translate)))
        return std::unexpected(refused());
    const auto g = simd_rotate_geometry(w, h, r->expand, r->center, r->translate, r->angle);
    if (!g) return std::unexpected(refused());
    const std::size_t pixel = std::size_t{image.bytes_per_sample()} * image.channel_count();
    if (pixel != *rb || image.as_bytes().size() != std::size_t{w} * h * pixel) return std::unexpected(refused());

    const std::vector<std::uint8_t> fill_px = sampling::fill_pixel(image, fill, false);
    RotateRowJob job{};
    job.a = g->a, job.b = g->b, job.c = g->c, job.d = g->d, job.e = g->e, job.f = g->f;
    job.fa = sampling::fix16(g->a), job.fb = sampling::fix16(g->b);
    job.fd = sampling::fix16(g->d), job.fe = sampling::fix16(g->e);
    job.fx0 = sampling::fix16((g->a * 0.5 + g->c) + g->b * 0.5);
    job.fy0 = sampling::fix16((g->d * 0.5 + g->f) + g->e * 0.5);
    job.width = w, job.height = h, job.pixel = pixel, job.out_w = g->width;
    job.fill = fill_px.data();
    job.pa = mode_is(mode, "PA");
    job.samples = RotateSamples::Bytes;
    if (nearest && pixel >= 3 && !avx512_vbmi_rows_available()) {
        // Nearest turns of 3- and 4-byte pixels without the 512-bit rows: the CPU's
        // own kernel, which the 128-bit group walk took 1.2 to 1.9 times as long
        // as. Counted as that walk counts: the result pixels in row-major groups of
        // 16 / pixel bytes, the last total mod group pixels one by one.
        auto out = vellum::ops::rotate::cpu_rotate(image, op, mode);
        if (!out) return out;
        const std::uint64_t total = std::uint64_t{g->width} * g->height, k = 16 / pixel;
        record("vector", {total / k, total % k});
        return finish(image, std::move(out));
    }
    if (!nearest && variant == 3 && (mode_is(mode, "F") || mode_is(mode, "I"))) {
        // Bilinear "F" and "I" samples: the CPU's own kernel, which the vector walk
        // (two f64 lanes a pixel pair) took 1.1 to 1.9 times as long as at every
        // level. Counted as that walk counts: a block per group of up to eight
        // result pixels of a row.
        auto out = vellum::ops::rotate::cpu_rotate(image, op, mode);
        if (!out) return out;
        record("vector", {std::uint64_t{g->height} * ((std::uint64_t{g->width} + 7) / 8), 0});
        return finish(image, std::move(out));
    }
    const sampling::Filter filter = nearest ? sampling::Filter::Nearest : sampling::Filter::Bilinear;
    if (!sampling::premultiplies(image, mode, filter))
        return finish(image, sampled(image.as_bytes().data(), image, job, g->height, nearest, false));
    // 8-bit bilinear of "LA" and "RGBA": premultiplied source, each tile turned back.
    const auto premultiplied = premultiplied_copy(image.as_bytes(), pixel);
    return finish(image, sampled(premultiplied.data(), image, job, g->height, nearest, true));
}

}  // namespace vellum::compute::pool_simd::ops::adapters
