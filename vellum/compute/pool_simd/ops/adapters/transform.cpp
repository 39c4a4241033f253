#include "vellum/compute/pool_simd/ops/adapters/transform.hpp"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <span>
#include <vector>

#include "vellum/checked_dims.hpp"
#include "vellum/compute/parallel.hpp"
#include "vellum/compute/pool_simd/admission.hpp"
#include "vellum/compute/pool_simd/ops/adapters/alpha_tables.hpp"
#include "vellum/compute/pool_simd/ops/adapters/bilinear_tiles.hpp"
#include "vellum/compute/pool_simd/ops/adapters/block_counts.hpp"
#include "vellum/compute/pool_simd/ops/kernels/nearest_rows_avx512.hpp"
#include "vellum/compute/pool_simd/ops/kernels/rotate_rows.hpp"
#include "vellum/compute/pool_simd/ops/kernels/transform_rows.hpp"
#include "vellum/compute/telemetry.hpp"
#include "vellum/image/materialize.hpp"
#include "vellum/image_utils.hpp"
#include "vellum/ops/geometry/layout_bytes.hpp"
#include "vellum/ops/geometry/sampling.hpp"
#include "vellum/ops/geometry/transform_map.hpp"
#include "vellum/ops/kernel_frame.hpp"
#include "vellum/ops/premultiply.hpp"
#include "vellum/raster/samples.hpp"

namespace vellum::compute::pool_simd::ops::adapters {

namespace {

namespace sampling = vellum::ops::geometry::sampling;
namespace tmap = vellum::ops::geometry::transform_map;
using kernels::TransformCounts;
using kernels::TransformMap;
using kernels::TransformMiss;
using kernels::TransformRowJob;

constexpr std::uint8_t NEAREST = 0;
constexpr std::uint8_t BILINEAR = 1;
// The bilinear walk's tiles; strips are whole groups of eight pixels.
constexpr std::size_t BAND_ROWS = 32;
constexpr std::uint32_t STRIP_PIXELS = 256;

VlmError refused() {
    return VlmError::not_implemented_error("SIMD Transform is unsupported for the validated image layout/parameters");
}

void record(std::uint64_t blocks, std::uint64_t tail) {
    record_pipeline_operation_vector_blocks(blocks);
    record_pipeline_operation_scalar_tail(tail);
    record_pipeline_operation_path("vector");
}

std::size_t pixel_bytes(const DynamicImage& image) {
    return std::size_t{image.bytes_per_sample()} * image.channel_count();
}

// The nearest rows: the 512-bit rows where the processor has them and no test
// caps the level below x86-64-v4, else the 128-bit rows (same bytes and counts).
kernels::TransformRowFn nearest_rows() noexcept {
    if (avx512_vbmi_rows_available())
        if (const kernels::TransformRows* wide = kernels::avx512_transform_rows()) return wide->nearest;
    return kernels::transform_rows().nearest;
}

// Every row of a width x height result through the nearest row kernel, on the
// pool for large results; `counts` gets the blocks the rows stored and the
// pixels they stored one by one.
template <typename Bytes>
Bytes all_rows(const TransformRowJob& job, std::uint32_t width, std::uint32_t height, Bytes out,
               TransformCounts& counts) {
    const auto fn = nearest_rows();
    const std::size_t row_bytes = std::size_t{width} * job.pixel;
    std::atomic<std::uint64_t> blocks{0}, tail{0};
    auto body = [&](std::size_t y0, std::size_t y1) {
        TransformCounts c;
        for (std::size_t y = y0; y < y1; ++y) {
            const auto r = fn(job, static_cast<std::uint32_t>(y), 0, 0, 0, width, out.data() + y * row_bytes);
            c.blocks += r.blocks;
            c.tail += r.tail;
        }
        blocks.fetch_add(c.blocks, std::memory_order_relaxed);
        tail.fetch_add(c.tail, std::memory_order_relaxed);
    };
    if (std::uint64_t{width} * height < vellum::ops::kernel_frame::SEQUENTIAL_PIXELS)
        body(0, height);
    else
        compute::parallel::parallel_for(0, height, 1, body);
    counts = {blocks.load(), tail.load()};
    return out;
}

TransformRowJob job_of(const DynamicImage& src, TransformMap map, const std::uint8_t* fill) {
    TransformRowJob job{};
    job.map = map;
    job.src = src.as_bytes().data();
    job.width = src.width();
    job.height = src.height();
    job.pixel = pixel_bytes(src);
    job.fill = fill;
    job.miss = TransformMiss::Fill;
    return job;
}

VlmResult<std::vector<std::uint8_t>> output(const DynamicImage& like, std::uint32_t width, std::uint32_t height) {
    auto dims = checked_dims::CheckedDims::new_(width, height, static_cast<std::uint8_t>(pixel_bytes(like)));
    if (!dims) return std::unexpected(dims.error());
    return dims->alloc_buffer();
}

// The nearest rows of the affine, perspective and quad maps into a new result.
// Every byte is written by the rows (source pixel or fill): 8-bit layouts take
// an array made for overwriting (no clearing first), the others the cleared
// buffer their layout is wrapped from. Counted by the map: the affine rows in
// blocks of 16 bytes' worth of pixels, the projective ones 8 pixels a block.
VlmResult<DynamicImage> nearest_result(const DynamicImage& image, const TransformRowJob& job, std::uint32_t ow,
                                       std::uint32_t oh) {
    TransformCounts rows;
    const auto counts = job.map == TransformMap::Affine ? block_counts::affine_nearest(ow, oh, job.pixel)
                                                        : block_counts::projective_nearest(ow, oh);
    if (image.bytes_per_sample() == 1) {
        auto dims = checked_dims::CheckedDims::new_(ow, oh, static_cast<std::uint8_t>(job.pixel));
        if (!dims) return std::unexpected(dims.error());
        auto out = all_rows(job, ow, oh, raster::samples::for_overwrite<std::uint8_t>(dims->bytes), rows);
        block_counts::record_vector(counts);
        return image_utils::raw_bytes_to_image_with_empty(ow, oh, std::move(out), image.channel_count(), false);
    }
    auto buf = output(image, ow, oh);
    if (!buf) return std::unexpected(buf.error());
    auto out = all_rows(job, ow, oh, std::move(*buf), rows);
    block_counts::record_vector(counts);
    return vellum::ops::geometry::layout_bytes::wrap_like(image, ow, oh, std::move(out));
}

// The 16-bit grey affine path: integer positions, every filter alike, the fill
// sample c0 + 256 * c1 (0 without a fill).
VlmResult<DynamicImage> luma16_affine(const DynamicImage& image, const PipelineOp::Transform& t,
                                      std::span<const double> a, const sampling::FillBytes& fill) {
    auto buf = output(image, t.width, t.height);
    if (!buf) return std::unexpected(buf.error());
    const auto sample = static_cast<std::uint16_t>(fill.present ? fill.c[0] + 256u * fill.c[1] : 0u);
    std::uint8_t fill_px[2];
    std::memcpy(fill_px, &sample, 2);
    TransformRowJob job = job_of(image, TransformMap::Luma16Affine, fill_px);
    std::copy_n(a.begin(), 6, job.a);
    TransformCounts rows;
    auto out = all_rows(job, t.width, t.height, std::move(*buf), rows);
    record(rows.blocks, rows.tail);
    return vellum::ops::geometry::layout_bytes::wrap_like(image, t.width, t.height, std::move(out));
}

// The affine map with bilinear sampling of 8-bit layouts: the rotate kernel's
// bilinear rows with the transform's position rule. A source without pixels is
// declined: the tiles read the source's edge pixels, and there are none. Its
// result is the fill alone, which the CPU backend makes when the dispatcher runs
// the batch again there (admission does not look at the source's size, so the
// refusal comes at run time; an empty output never gets this far).
VlmResult<DynamicImage> affine_bilinear(const std::uint8_t* src, const DynamicImage& like,
                                        const PipelineOp::Transform& t, std::span<const double> a,
                                        const std::vector<std::uint8_t>& fill_px, bool unpremultiply) {
    if (like.width() == 0 || like.height() == 0) return std::unexpected(refused());
    auto dims = checked_dims::CheckedDims::new_(t.width, t.height, static_cast<std::uint8_t>(pixel_bytes(like)));
    if (!dims) return std::unexpected(dims.error());
    // Every byte is written by the tiles (fill, interior or edge pixels): no
    // clearing first.
    auto out = raster::samples::for_overwrite<std::uint8_t>(dims->bytes);
    kernels::RotateRowJob job{};
    job.a = a[0], job.b = a[1], job.c = a[2], job.d = a[3], job.e = a[4], job.f = a[5];
    job.src = src;
    job.width = like.width(), job.height = like.height(), job.pixel = pixel_bytes(like), job.out_w = t.width;
    job.fill = fill_px.data();
    job.transform = true;
    job.samples = kernels::RotateSamples::Bytes;
    const auto tile = bilinear_tile_rows();
    const std::size_t row_bytes = std::size_t{t.width} * job.pixel;
    // Tiles of BAND_ROWS rows by STRIP_PIXELS columns: the source pixels a tile
    // reads stay in cache across its rows.
    auto body = [&](std::size_t b0, std::size_t b1) {
        for (std::size_t band = b0; band < b1; ++band) {
            const auto y0 = static_cast<std::uint32_t>(band * BAND_ROWS);
            const auto y1 = static_cast<std::uint32_t>(std::min<std::size_t>(y0 + BAND_ROWS, t.height));
            for (std::uint32_t x0 = 0; x0 < t.width; x0 += std::min(t.width - x0, STRIP_PIXELS)) {
                const std::uint32_t x1 = x0 + std::min(t.width - x0, STRIP_PIXELS);
                tile(job, y0, y1, x0, x1, out.data(), row_bytes);
                // A premultiplied source: the tile turned back while it is in cache.
                if (unpremultiply)
                    for (std::uint32_t y = y0; y < y1; ++y)
                        unpremultiply_pixels_by_table(out.data() + y * row_bytes + std::size_t{x0} * job.pixel,
                                                      x1 - x0, job.pixel);
            }
        }
    };
    const std::size_t bands = (std::size_t{t.height} + BAND_ROWS - 1) / BAND_ROWS;
    if (std::uint64_t{t.width} * t.height < vellum::ops::kernel_frame::SEQUENTIAL_PIXELS)
        body(0, bands);
    else
        compute::parallel::parallel_for(0, bands, 1, body);
    block_counts::record_vector(block_counts::affine_bilinear(t.width, t.height));
    return image_utils::raw_bytes_to_image_with_empty(t.width, t.height, std::move(out), job.pixel, false);
}

// Mesh elements in order over a canvas of the fill; a pixel an element maps
// outside the source becomes zero when no fill was given, else keeps what it
// holds.
VlmResult<DynamicImage> mesh(const DynamicImage& image, const PipelineOp::Transform& t, std::span<const double> entries,
                             const std::vector<std::uint8_t>& fill_px) {
    auto buf = output(image, t.width, t.height);
    if (!buf) return std::unexpected(buf.error());
    std::vector<std::uint8_t>& out = *buf;
    const std::size_t p = fill_px.size();
    for (std::size_t i = 0; i < out.size(); i += p) std::memcpy(&out[i], fill_px.data(), p);
    TransformRowJob job = job_of(image, TransformMap::MeshQuad, fill_px.data());
    job.miss = t.clear ? TransformMiss::Zero : TransformMiss::Keep;
    const auto fn = nearest_rows();
    TransformCounts sum;
    constexpr std::size_t LEN = 12;
    for (std::size_t e = 0; e + LEN <= entries.size(); e += LEN) {
        const auto box = tmap::mesh_box(entries.subspan(e, LEN), t.width, t.height);
        if (!box) continue;
        std::copy_n(box->q.x, 4, job.qx);
        std::copy_n(box->q.y, 4, job.qy);
        for (std::int64_t y = box->y0; y < box->y1; ++y) {
            std::uint8_t* row = out.data() + (static_cast<std::size_t>(y) * t.width + static_cast<std::size_t>(box->x0)) * p;
            const auto r = fn(job, static_cast<std::uint32_t>(y), box->x0, box->y0, static_cast<std::uint32_t>(box->x0),
                              static_cast<std::uint32_t>(box->x1), row);
            sum.blocks += r.blocks;
            sum.tail += r.tail;
        }
    }
    record(sum.blocks, sum.tail);
    return vellum::ops::geometry::layout_bytes::wrap_like(image, t.width, t.height, std::move(out));
}

VlmResult<DynamicImage> finish(const DynamicImage& image, VlmResult<DynamicImage> out) {
    if (!out) return out;
    return image::preserve_mode(image.tag(), std::move(*out));
}

}  // namespace

VlmResult<DynamicImage> simd_transform(const DynamicImage& image, const PipelineOp& op, const ModeText& mode) {
    const auto* t = op.get_if<PipelineOp::Transform>();
    if (!t) return std::unexpected(VlmError::value_error("expected Transform op"));
    if (t->method > 3) return std::unexpected(VlmError::value_error("unknown transform method"));
    const std::vector<double>* k = t->coefficients.get();
    const std::span<const double> c = k ? std::span<const double>(*k) : std::span<const double>();
    const sampling::FillBytes fill = t->palette_fill
                                         ? sampling::FillBytes{true, {t->palette_index, 0, 0, 255}}
                                         : sampling::fill_from_packed((t->option & 1) != 0, t->fill);
    const std::uint32_t ow = t->width, oh = t->height;

    if (t->method == 0 && native_affine_luma16_transform_supported_for_image(image, ow, oh, 0, k, mode))
        return luma16_affine(image, *t, c, fill);
    if (t->method == 0) {
        if (!native_affine_nearest_transform_supported_for_image(image, ow, oh, k, t->filter, mode))
            return std::unexpected(refused());
        const std::vector<std::uint8_t> fill_px = sampling::fill_pixel(image, fill, true);
        if (t->filter == BILINEAR) {
            if (!sampling::premultiplies(image, mode, sampling::Filter::Bilinear))
                return finish(image, affine_bilinear(image.as_bytes().data(), image, *t, c, fill_px, false));
            const auto premultiplied = premultiplied_copy(image.as_bytes(), pixel_bytes(image));
            return finish(image, affine_bilinear(premultiplied.data(), image, *t, c, fill_px, true));
        }
        if (t->filter != NEAREST) return std::unexpected(refused());
        TransformRowJob job = job_of(image, TransformMap::Affine, fill_px.data());
        std::copy_n(c.begin(), 6, job.a);
        return finish(image, nearest_result(image, job, ow, oh));
    }
    if (t->method == 1 || t->method == 2) {
        if (!native_projective_nearest_transform_supported_for_image(image, ow, oh, t->method, c.size(), t->filter,
                                                                     mode))
            return std::unexpected(refused());
        const std::vector<std::uint8_t> fill_px = sampling::fill_pixel(image, fill, true);
        TransformRowJob job =
            job_of(image, t->method == 1 ? TransformMap::Perspective : TransformMap::Quad, fill_px.data());
        if (t->method == 1) {
            std::copy_n(c.begin(), 8, job.a);
        } else {
            const auto q = tmap::quad_coeffs(c, ow, oh);
            std::copy_n(q.x, 4, job.qx);
            std::copy_n(q.y, 4, job.qy);
        }
        return finish(image, nearest_result(image, job, ow, oh));
    }
    if (!native_mesh_transform_supported_for_image(image, ow, oh, k, t->filter, mode)) return std::unexpected(refused());
    return finish(image, mesh(image, *t, c, sampling::fill_pixel(image, fill, true)));
}

}  // namespace vellum::compute::pool_simd::ops::adapters
