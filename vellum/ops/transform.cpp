// Transform kernel: dispatch, the sample-based paths and the registry adapter.
// The float and 16-bit paths live in transform_float.cpp.
#include "vellum/ops/transform.hpp"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "pictor/cpu_clones.hpp"
#include "vellum/checked_dims.hpp"
#include "vellum/compute/parallel.hpp"
#include "vellum/image/materialize.hpp"
#include "vellum/numeric.hpp"
#include "vellum/ops/geometry/layout_bytes.hpp"
#include "vellum/ops/kernel_frame.hpp"
#include "vellum/ops/premultiply.hpp"

namespace vellum::ops::transform {
namespace {

using error::VlmError;
using geometry::sampling::fill_pixel;
using geometry::sampling::Samples;
using geometry::transform_map::CoordMap;
using geometry::transform_map::quad_coeffs;
using raster::dynamic::DynamicTag;

// False when no mode is given.
bool mode_is(const ModeText& mode, const char* name) { return mode && *mode == name; }

// Samples input position (x, y) into `out`; false when the position has no source.
template <typename S>
bool sample_at(const Samples<S>& src, Filter filter, double x, double y, S* out) {
    if (filter == Filter::Nearest) {
        // Negative coordinates become -1 rather than truncating toward zero, so x = -0.3 is
        // outside the source while x = 2.9 selects column 2.
        const std::int64_t i = x < 0 ? -1 : numeric::saturating_cast<std::int64_t>(x);
        const std::int64_t j = y < 0 ? -1 : numeric::saturating_cast<std::int64_t>(y);
        if (i < 0 || i >= src.width || j < 0 || j >= src.height) return false;
        const std::uint32_t idx = src.width * static_cast<std::uint32_t>(j) + static_cast<std::uint32_t>(i);
        std::memcpy(out, src.data + std::size_t{idx} * src.n, src.n * sizeof(S));
        return true;
    }
    // The other filters need the position inside [0, width) x [0, height). They interpolate at
    // coordinates shifted by half a pixel because pixel centres sit at +0.5: x = 3.5 samples at
    // 3.0, the centre of column 3.
    if (!(x >= 0 && x < src.width && y >= 0 && y < src.height)) return false;
    geometry::sampling::interpolate(src, filter, x - 0.5, y - 0.5, out);
    return true;
}

// The output buffer, validated before allocation: width x height whole pixels
// of `like`'s layout.
VlmResult<std::vector<std::uint8_t>> alloc_output(const DynamicImage& like, std::uint32_t width,
                                                  std::uint32_t height) {
    // One pixel is bytes per sample times channels. CheckedDims validates width x height x that
    // size before any allocation.
    const std::size_t px_bytes = std::size_t{like.bytes_per_sample()} * like.channel_count();
    auto dims = checked_dims::CheckedDims::new_(width, height, static_cast<std::uint8_t>(px_bytes));
    if (!dims) return std::unexpected(dims.error());
    return dims->alloc_buffer();
}

// Output rows [y0, y1) of a width-pixel output through one map.
// Compiled for x86-64-v3 as well (each fused multiply-add one instruction instead of
// a library call); both clones give the same correctly rounded results.
PICTOR_CLONED_TEMPLATE((template <typename S>), (S), void, map_rows,
                       (const Samples<S>& s, const CoordMap& map, Filter filter, std::uint32_t width, std::size_t y0,
                        std::size_t y1, const std::uint8_t* fill_px, std::size_t px_bytes, std::uint8_t* out),
                       (s, map, filter, width, y0, y1, fill_px, px_bytes, out)) {
    // Perspective maps can give infinities or NaN near the horizon line, so non-finite results
    // count as having no source.
    const bool perspective = map.method == Method::Perspective;
    S px[4];
    for (std::size_t y = y0; y < y1; ++y) {
        // Each call writes only rows [y0, y1), so parallel calls on separate ranges never touch
        // the same bytes.
        std::uint8_t* d = out + y * width * px_bytes;
        // Output pixels are mapped at their centres, (x + 0.5, y + 0.5).
        const double v = static_cast<double>(y) + 0.5;
        for (std::uint32_t x = 0; x < width; ++x, d += px_bytes) {
            double xi, yi;
            bool ok = map.map(x + 0.5, v, xi, yi);
            if (perspective) ok = ok && std::isfinite(xi) && std::isfinite(yi);
            // A failed mapping or a position outside the source writes the fill pixel.
            if (ok && sample_at(s, filter, xi, yi, px))
                std::memcpy(d, px, px_bytes);
            else
                std::memcpy(d, fill_px, px_bytes);
        }
    }
}

// Every output pixel through one map, row by row.
VlmResult<DynamicImage> map_all(const DynamicImage& src, const DynamicImage& like, std::uint32_t width,
                                std::uint32_t height, const CoordMap& map, Filter filter, const FillBytes& fill) {
    auto buf = alloc_output(like, width, height);
    if (!buf) return std::unexpected(buf.error());
    std::vector<std::uint8_t>& out = *buf;
    // The fill pixel's size sets the stride used both for output pixels and for each copied
    // sample.
    const std::vector<std::uint8_t> fill_px = fill_pixel(like, fill, true);
    const std::size_t px_bytes = fill_px.size();
    // visit hands over the concrete buffer, so S is that storage's subpixel type and n its channel
    // count.
    src.visit([&](const auto& b) {
        using B = std::remove_cvref_t<decltype(b)>;
        using S = typename B::Subpixel;
        const Samples<S> s{b.as_raw().data(), b.width(), b.height(), B::CHANNEL_COUNT};
        auto rows = [&](std::size_t y0, std::size_t y1) {
            map_rows(s, map, filter, width, y0, y1, fill_px.data(), px_bytes, out.data());
        };
        // Images below SEQUENTIAL_PIXELS pixels run on the calling thread; larger ones split rows
        // across parallel_for.
        if (std::uint64_t{width} * height < kernel_frame::SEQUENTIAL_PIXELS)
            rows(0, height);
        else
            compute::parallel::parallel_for(0, height, 1, rows);
    });
    return geometry::layout_bytes::wrap_like(like, width, height, std::move(out));
}

VlmResult<DynamicImage> mesh_all(const DynamicImage& src, const DynamicImage& like, std::uint32_t width,
                                 std::uint32_t height, std::span<const double> entries, Filter filter,
                                 const FillBytes& fill, bool fill_none) {
    auto buf = alloc_output(like, width, height);
    if (!buf) return std::unexpected(buf.error());
    std::vector<std::uint8_t>& out = *buf;
    const std::vector<std::uint8_t> fill_px = fill_pixel(like, fill, true);
    const std::size_t px_bytes = fill_px.size();
    // The whole output is pre-filled because the quads need not cover it; pixels outside every
    // quad keep the fill.
    for (std::size_t i = 0; i < out.size(); i += px_bytes) std::memcpy(&out[i], fill_px.data(), px_bytes);
    src.visit([&](const auto& b) {
        using B = std::remove_cvref_t<decltype(b)>;
        using S = typename B::Subpixel;
        const Samples<S> s{b.as_raw().data(), b.width(), b.height(), B::CHANNEL_COUNT};
        S px[4];
        // Entries are read in whole MESH_ENTRY_LEN chunks, and a trailing incomplete chunk is
        // ignored.
        for (std::size_t e = 0; e + MESH_ENTRY_LEN <= entries.size(); e += MESH_ENTRY_LEN) {
            const auto box = geometry::transform_map::mesh_box(entries.subspan(e, MESH_ENTRY_LEN), width, height);
            // A quad for which mesh_box gives no box is skipped.
            if (!box) continue;
            const auto& q = box->q;
            for (std::int64_t y = box->y0; y < box->y1; ++y) {
                // u and v are measured from the box origin, at pixel centres.
                const double v = static_cast<double>(y - box->y0) + 0.5;
                std::uint8_t* d = out.data() + (static_cast<std::size_t>(y) * width + static_cast<std::size_t>(box->x0)) * px_bytes;
                for (std::int64_t x = box->x0; x < box->x1; ++x, d += px_bytes) {
                    const double u = static_cast<double>(x - box->x0) + 0.5;
                    const double xi = geometry::transform_map::quad_fused(q.x, u, v);
                    const double yi = geometry::transform_map::quad_fused(q.y, u, v);
                    // Inside a box, a point with no source is set to zero when fill_none is set
                    // and otherwise keeps the pre-fill. Later quads overwrite earlier ones where
                    // they overlap.
                    if (sample_at(s, filter, xi, yi, px))
                        std::memcpy(d, px, px_bytes);
                    else if (fill_none)
                        std::memset(d, 0, px_bytes);
                }
            }
        }
    });
    return geometry::layout_bytes::wrap_like(like, width, height, std::move(out));
}

// Runs `path` on the premultiplied input when the filter and mode ask for it,
// and brings the result back to straight alpha and the input's layout.
template <typename Path>
VlmResult<DynamicImage> with_alpha_rule(const DynamicImage& input, const ModeText& mode, Filter filter, Path path) {
    // premultiplies decides from the input, mode and filter. With it, the path sees premultiplied
    // data and its result is converted back to straight alpha. Either way, preserve_mode then
    // restores the input's tag.
    const bool premul = geometry::sampling::premultiplies(input, mode, filter);
    VlmResult<DynamicImage> out = premul ? path(premultiply::premultiply_alpha(input)) : path(input);
    if (!out) return out;
    if (premul) *out = premultiply::unpremultiply_alpha(*out);
    return image::preserve_mode(input.tag(), std::move(*out));
}

// Affine needs 6 coefficients and Mesh 0 (mesh_all skips any incomplete entry); every other method
// needs 8.
std::size_t coefficients_needed(Method m) {
    return m == Method::Affine ? 6 : m == Method::Mesh ? 0 : 8;
}

}  // namespace

VlmResult<DynamicImage> transform_projective_generic(const DynamicImage& input, std::uint32_t width,
                                                     std::uint32_t height, std::span<const double> coefficients,
                                                     Filter filter, const FillBytes& fill, bool quad) {
    // Fewer than 8 coefficients is an error; any extra ones are ignored.
    if (coefficients.size() < 8)
        return std::unexpected(VlmError::value_error("transform needs 8 coefficients"));
    CoordMap map;
    if (quad) {
        map.method = Method::Quad;
        // The quad coefficients are derived from the eight values together with the output size.
        map.q = quad_coeffs(coefficients, width, height);
    } else {
        map.method = Method::Perspective;
        std::copy_n(coefficients.begin(), 8, map.a);
    }
    // The input serves as both the sample source and the layout model, and no premultiplication is
    // applied.
    return map_all(input, input, width, height, map, filter, fill);
}

VlmResult<DynamicImage> op_transform(const DynamicImage& input, const TransformParams& p, const ModeText& mode) {
    const std::size_t need = coefficients_needed(p.method);
    // The range check relies on Mesh being the last enumerator.
    if (p.method > Method::Mesh) return std::unexpected(VlmError::value_error("unknown transform method"));
    if (p.coefficients.size() < need)
        return std::unexpected(VlmError::value_error("transform needs " + std::to_string(need) + " coefficients"));
    const Filter requested = geometry::sampling::filter_from_code(p.filter);
    // The float path keeps the requested filter; the nearest override below applies only to "P",
    // "1" and "I", never to "F".
    const bool float_path = mode_is(mode, "F") && requested != Filter::Nearest;
    // Palette and bilevel indices must not be blended; "I" values are whole
    // 32-bit numbers, not four independent bytes, so they take the nearest one.
    Filter filter = requested;
    if (mode_is(mode, "P") || mode_is(mode, "1") || mode_is(mode, "I")) filter = Filter::Nearest;

    switch (p.method) {
        case Method::Affine: {
            // 16-bit luma affine takes its own path, which receives no filter argument.
            if (input.tag() == DynamicTag::ImageLuma16)
                return transform_affine_luma16(input, p.width, p.height, p.coefficients, p.fill);
            if (float_path) return transform_affine_f32(input, p.width, p.height, p.coefficients, requested, p.fill);
            CoordMap map;
            std::copy_n(p.coefficients.begin(), 6, map.a);
            // The map is built once and captured by reference; the lambda runs before this case
            // returns.
            return with_alpha_rule(input, mode, filter, [&](const DynamicImage& src) {
                return map_all(src, input, p.width, p.height, map, filter, p.fill);
            });
        }
        case Method::Perspective:
        case Method::Quad: {
            const bool quad = p.method == Method::Quad;
            if (float_path)
                return transform_projective_f32(input, p.width, p.height, p.coefficients, requested, p.fill, quad);
            return with_alpha_rule(input, mode, filter, [&](const DynamicImage& src) {
                // Sampled from the (possibly premultiplied) source, shaped like the input.
                CoordMap map;
                if (quad) {
                    map.method = Method::Quad;
                    map.q = quad_coeffs(p.coefficients, p.width, p.height);
                } else {
                    map.method = Method::Perspective;
                    std::copy_n(p.coefficients.begin(), 8, map.a);
                }
                return map_all(src, input, p.width, p.height, map, filter, p.fill);
            });
        }
        case Method::Mesh:
            if (float_path)
                return transform_mesh_f32(input, p.width, p.height, p.coefficients, requested, p.fill, p.fill_none);
            return with_alpha_rule(input, mode, filter, [&](const DynamicImage& src) {
                return mesh_all(src, input, p.width, p.height, p.coefficients, filter, p.fill, p.fill_none);
            });
    }
    // Reached only for a method value that the switch does not list.
    return std::unexpected(VlmError::value_error("unknown transform method"));
}

VlmResult<DynamicImage> cpu_transform(const DynamicImage& image, const PipelineOp& op, const ModeText& mode) {
    // An op of any other kind is a ValueError.
    const auto* t = op.get_if<PipelineOp::Transform>();
    if (!t) return std::unexpected(VlmError::value_error("expected Transform op"));
    TransformParams p;
    p.width = t->width;
    p.height = t->height;
    // The raw method value is cast without checking; op_transform rejects anything beyond Mesh.
    p.method = static_cast<Method>(t->method);
    if (t->coefficients) p.coefficients = *t->coefficients;
    p.filter = t->filter;
    // A palette fill puts the index in the first byte and 255 in the fourth. Otherwise the packed
    // fill is decoded, with bit 0 of option passed as the flag.
    p.fill = t->palette_fill ? FillBytes{true, {t->palette_index, 0, 0, 255}}
                             : geometry::sampling::fill_from_packed((t->option & 1) != 0, t->fill);
    // The clear flag becomes fill_none, which zeroes mesh pixels that have no source.
    p.fill_none = t->clear;
    return op_transform(image, p, mode);
}

}  // namespace vellum::ops::transform
