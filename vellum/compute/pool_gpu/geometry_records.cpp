#include "vellum/compute/pool_gpu/geometry_records.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

#include "pictor/fork_safe.hpp"
#include "vellum/numeric.hpp"
#include "vellum/ops/geometry/sampling.hpp"
#include "vellum/ops/geometry/transform_map.hpp"
#include "vellum/ops/premultiply.hpp"

namespace vellum::compute::pool_gpu {

namespace {

using ops::geometry::sampling::FillBytes;
using ops::geometry::transform_map::CoordMap;
using ops::geometry::transform_map::Method;
using raster::dynamic::DynamicTag;

constexpr std::size_t MESH_ENTRY = 12;

std::size_t coefficients_needed(std::uint8_t method) { return method == 0 ? 6 : method == 3 ? 0 : 8; }

// A one-pixel image of an 8-bit storage holding `bytes`, packed as the upload
// packs it (four-byte storages as they are, the others through RGBA).
std::uint32_t texel_of(DynamicTag storage, const std::vector<std::uint8_t>& bytes) {
    std::uint8_t t[4] = {0, 0, 0, 255};
    switch (storage) {
        case DynamicTag::ImageLuma8: t[0] = t[1] = t[2] = bytes[0]; break;
        case DynamicTag::ImageLumaA8:
            t[0] = t[1] = t[2] = bytes[0];
            t[3] = bytes[1];
            break;
        case DynamicTag::ImageRgb8: std::copy_n(bytes.begin(), 3, t); break;
        default: std::copy_n(bytes.begin(), 4, t); break;
    }
    std::uint32_t w = 0;
    std::memcpy(&w, t, 4);
    return w;
}

// A blank one-pixel image of the storage, for the CPU's fill rule.
DynamicImage one_pixel(DynamicTag storage) {
    switch (storage) {
        case DynamicTag::ImageLuma8: return DynamicImage(raster::dynamic::ImageLuma8(1, 1));
        case DynamicTag::ImageLumaA8: return DynamicImage(raster::dynamic::ImageLumaA8(1, 1));
        case DynamicTag::ImageRgb8: return DynamicImage(raster::dynamic::ImageRgb8(1, 1));
        default: return DynamicImage(raster::dynamic::ImageRgba8(1, 1));
    }
}

// Whether the CPU premultiplies straight alpha around this sampling.
bool premultiplied(DynamicTag storage, const ModeText& mode, std::uint8_t filter) {
    return ops::geometry::sampling::premultiplies(one_pixel(storage), mode,
                                                  ops::geometry::sampling::filter_from_code(filter));
}

// The CPU's premultiplication of every (colour, alpha) pair, four bytes to a
// word: byte a * 256 + c. Made once, by the CPU's own routine.
const std::vector<std::uint32_t>& premultiply_table() {
    static constinit pictor::fork_safe::OnceValue<std::vector<std::uint32_t>> cell;
    return cell.get([] {
        std::vector<std::uint8_t> pairs(2 * 65536);
        for (std::size_t i = 0; i < 65536; ++i) {
            pairs[2 * i] = static_cast<std::uint8_t>(i & 0xFF);
            pairs[2 * i + 1] = static_cast<std::uint8_t>(i >> 8);
        }
        auto grey = raster::dynamic::ImageLumaA8::from_raw(256, 256, std::move(pairs));
        const DynamicImage done = ops::premultiply::premultiply_alpha(DynamicImage(std::move(*grey)));
        const auto bytes = done.as_bytes();
        std::vector<std::uint32_t> words(PREMULTIPLY_TABLE_WORDS, 0);
        for (std::size_t i = 0; i < 65536; ++i) words[i / 4] |= std::uint32_t{bytes[2 * i]} << (8 * (i % 4));
        return words;
    });
}

// A filtered sample's record, as the CPU's interpolation reads it: the point
// (x, y) must lie inside the source; the taps are the columns x0 - 1 .. x0 + 2
// and rows y0 - 1 .. y0 + 2 around the floor of (x - 0.5, y - 0.5), clamped,
// and the fractions are the remainders, all in double precision.
bool filtered_record(double x, double y, std::uint32_t w, std::uint32_t h, std::uint32_t kind, std::uint32_t* r) {
    if (!(x >= 0 && x < w && y >= 0 && y < h)) return false;
    const double xs = x - 0.5, ys = y - 0.5;
    const double fx = std::floor(xs), fy = std::floor(ys);
    const auto x0 = static_cast<std::int64_t>(fx), y0 = static_cast<std::int64_t>(fy);
    const double dx = xs - fx, dy = ys - fy;
    r[0] = kind;
    for (int k = 0; k < 4; ++k) {
        r[1 + k] = static_cast<std::uint32_t>(std::clamp<std::int64_t>(x0 - 1 + k, 0, std::int64_t{w} - 1));
        r[5 + k] = static_cast<std::uint32_t>(std::clamp<std::int64_t>(y0 - 1 + k, 0, std::int64_t{h} - 1)) * w;
    }
    const auto bx = std::bit_cast<std::uint64_t>(dx), by = std::bit_cast<std::uint64_t>(dy);
    r[9] = static_cast<std::uint32_t>(bx), r[10] = static_cast<std::uint32_t>(bx >> 32);
    r[11] = static_cast<std::uint32_t>(by), r[12] = static_cast<std::uint32_t>(by >> 32);
    return true;
}

// The CPU's nearest selection: a negative coordinate is outside, others are
// truncated (saturating) and checked against the source.
bool nearest_index(double x, double y, std::uint32_t w, std::uint32_t h, std::uint32_t& index) {
    const std::int64_t i = x < 0 ? -1 : numeric::saturating_cast<std::int64_t>(x);
    const std::int64_t j = y < 0 ? -1 : numeric::saturating_cast<std::int64_t>(y);
    if (i < 0 || i >= w || j < 0 || j >= h) return false;
    index = w * static_cast<std::uint32_t>(j) + static_cast<std::uint32_t>(i);
    return true;
}

}  // namespace

bool gpu_transform_uses_nearest(const ModeText& mode, std::uint8_t filter) noexcept {
    if (ops::geometry::sampling::filter_from_code(filter) == ops::geometry::sampling::Filter::Nearest) return true;
    return mode && (*mode == "P" || *mode == "1" || *mode == "I");
}

bool gpu_transform_records_admitted(const PipelineOp& op, DynamicTag storage, std::uint32_t w, std::uint32_t h,
                                    const ModeText& mode) {
    const auto* t = op.get_if<PipelineOp::Transform>();
    if (!t || static_cast<std::uint8_t>(storage) > 3 || w == 0 || h == 0) return false;
    if (t->method > 3) return false;
    std::uint64_t limit = GEOMETRY_RECORD_PIXEL_LIMIT;
    if (!gpu_transform_uses_nearest(mode, t->filter)) {
        // Filtered: "F" takes the CPU's float path, which the records do not model.
        if (mode && *mode == "F") return false;
        if (premultiplied(storage, mode, t->filter)) limit = PREMULTIPLIED_RECORD_PIXEL_LIMIT;
    }
    const std::size_t have = t->coefficients ? t->coefficients->size() : 0;
    if (have < coefficients_needed(t->method)) return false;
    const std::uint64_t pixels = std::uint64_t{t->width} * t->height;
    return pixels >= 1 && pixels <= limit && std::uint64_t{w} * h <= 0xFFFFFFFFu;
}

VlmResult<std::vector<std::uint32_t>> gpu_transform_geometry_words(const PipelineOp& op, DynamicTag storage,
                                                                   std::uint32_t w, std::uint32_t h,
                                                                   const ModeText& mode) {
    if (!gpu_transform_records_admitted(op, storage, w, h, mode))
        return std::unexpected(VlmError::value_error("GPU transform geometry exceeds bounded storage or sample layout"));
    const auto& t = op.as<PipelineOp::Transform>();
    const std::uint32_t ow = t.width, oh = t.height;
    const std::vector<double>& c = *t.coefficients;
    const FillBytes fill = t.palette_fill ? FillBytes{true, {t.palette_index, 0, 0, 255}}
                                          : ops::geometry::sampling::fill_from_packed((t.option & 1) != 0, t.fill);
    const DynamicImage like = one_pixel(storage);
    std::vector<std::uint8_t> fill_px = ops::geometry::sampling::fill_pixel(like, fill, true);
    const bool premultiply = !gpu_transform_uses_nearest(mode, t.filter) && premultiplied(storage, mode, t.filter);
    if (premultiply) {
        // The CPU unpremultiplies every output pixel, the fill ones included.
        const std::uint8_t a = fill_px.back();
        for (std::size_t k = 0; k + 1 < fill_px.size(); ++k)
            fill_px[k] = ops::premultiply::unpremultiply_byte(fill_px[k], a);
    }
    const std::size_t records = 2 + std::size_t{ow} * oh * GEOMETRY_RECORD_WORDS;
    std::vector<std::uint32_t> words(records + (premultiply ? PREMULTIPLY_TABLE_WORDS : 0), 0);
    if (premultiply) std::ranges::copy(premultiply_table(), words.begin() + static_cast<std::ptrdiff_t>(records));
    words[0] = texel_of(storage, fill_px);
    words[1] = texel_of(storage, std::vector<std::uint8_t>(fill_px.size(), 0));
    const auto record = [&](std::uint64_t x, std::uint64_t y) { return &words[2 + (y * ow + x) * GEOMETRY_RECORD_WORDS]; };
    // Kind 1 samples the nearest pixel, 3 bilinear, 4 bicubic.
    const std::uint32_t kind = gpu_transform_uses_nearest(mode, t.filter) ? 1u : t.filter == 1 ? 3u : 4u;
    // Fills a sample's record; false when the point has no source pixel.
    const auto sample = [&](double sx, double sy, std::uint32_t* r) {
        if (kind != 1) return filtered_record(sx, sy, w, h, kind, r);
        std::uint32_t index = 0;
        if (!nearest_index(sx, sy, w, h, index)) return false;
        r[0] = 1;
        r[1] = index;
        return true;
    };

    if (t.method == 3) {
        // Record by record in order, as the CPU draws them: a later box overwrites
        // an earlier one where it samples, or where it misses and no fill was given.
        for (std::size_t e = 0; e + MESH_ENTRY <= c.size(); e += MESH_ENTRY) {
            const auto box = ops::geometry::transform_map::mesh_box(std::span(c).subspan(e, MESH_ENTRY), ow, oh);
            if (!box) continue;
            for (std::int64_t y = box->y0; y < box->y1; ++y) {
                const double v = static_cast<double>(y - box->y0) + 0.5;
                for (std::int64_t x = box->x0; x < box->x1; ++x) {
                    const double u = static_cast<double>(x - box->x0) + 0.5;
                    const double sx = ops::geometry::transform_map::quad_fused(box->q.x, u, v);
                    const double sy = ops::geometry::transform_map::quad_fused(box->q.y, u, v);
                    std::uint32_t* r = record(static_cast<std::uint64_t>(x), static_cast<std::uint64_t>(y));
                    if (!sample(sx, sy, r) && t.clear) {
                        std::fill_n(r, GEOMETRY_RECORD_WORDS, 0u);
                        r[0] = 2;
                    }
                }
            }
        }
        return words;
    }

    CoordMap map;
    if (t.method == 0) {
        std::copy_n(c.begin(), 6, map.a);
    } else if (t.method == 1) {
        map.method = Method::Perspective;
        std::copy_n(c.begin(), 8, map.a);
    } else {
        map.method = Method::Quad;
        map.q = ops::geometry::transform_map::quad_coeffs(c, ow, oh);
    }
    const bool perspective = t.method == 1;
    for (std::uint32_t y = 0; y < oh; ++y) {
        const double v = static_cast<double>(y) + 0.5;
        for (std::uint32_t x = 0; x < ow; ++x) {
            double sx = 0, sy = 0;
            bool ok = map.map(x + 0.5, v, sx, sy);
            if (perspective) ok = ok && std::isfinite(sx) && std::isfinite(sy);
            if (ok) sample(sx, sy, record(x, y));
        }
    }
    return words;
}

}  // namespace vellum::compute::pool_gpu
