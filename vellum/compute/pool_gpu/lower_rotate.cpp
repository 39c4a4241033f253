/*
 * Decides whether a Rotate can be replaced by an affine Transform op that picks exactly the source
 * pixels the CPU rotation picks. gpu_rotate_affine rebuilds the CPU planner's matrix and output
 * size. gpu_rotate_as_transform first filters by storage, mode, filter, exact-angle shortcut and
 * record limit. It then calls replay_agrees, which walks every output pixel and compares the
 * Transform's map with the rotation's choice, and it builds the Transform only on full agreement.
 * gpu_rotate_left_after_lowering flags every Rotate that is still in the batch afterwards.
 */
#include "vellum/compute/pool_gpu/lower_rotate.hpp"

#include <cmath>

#include "vellum/compute/pool_gpu/geometry_records.hpp"
#include "vellum/numeric.hpp"
#include "vellum/ops/geometry/sampling.hpp"
#include "vellum/ops/rotate.hpp"

namespace vellum::compute::pool_gpu {

std::optional<RotateAffine> gpu_rotate_affine(bool expand, std::optional<std::pair<double, double>> center,
                                              std::optional<std::pair<double, double>> translate, std::uint32_t w,
                                              std::uint32_t h, double angle) {
    // The angle reduced to [0, 360) as the CPU kernel reduces it before planning
    // (a non-finite angle stays non-finite); the CPU's own planner then builds
    // the matrix and refuses non-finite inputs and sizes past 32 bits.
    angle = std::fmod(angle, 360.0);
    // std::fmod keeps the sign of its dividend, so -90 stays -90 and becomes 270 here, while 450
    // becomes 90.
    if (angle < 0) angle += 360.0;
    const auto plan = ops::rotate::checked_rotation_plan(w, h, angle, expand, center, translate);
    // Any refusal of the planner (a non-finite input, or an expanded size past 32 bits) comes back
    // as no matrix.
    if (!plan) return std::nullopt;
    return RotateAffine{plan->m.a, plan->m.b, plan->m.c, plan->m.d, plan->m.e, plan->m.f, plan->width, plan->height};
}

namespace {

using raster::dynamic::DynamicTag;

// The CPU transform's nearest pick at (x, y): the source index, or -1 outside.
std::int64_t map_pick(double xi, double yi, std::uint32_t w, std::uint32_t h) {
    // A negative coordinate becomes -1 before the cast, so a value just below zero, such as -0.3,
    // counts as outside rather than landing in column or row 0.
    const std::int64_t i = xi < 0 ? -1 : numeric::saturating_cast<std::int64_t>(xi);
    const std::int64_t j = yi < 0 ? -1 : numeric::saturating_cast<std::int64_t>(yi);
    if (i < 0 || i >= w || j < 0 || j >= h) return -1;
    // Row-major index: in a 10-pixel-wide image, (3, 2) gives 23.
    return j * w + i;
}

// Whether the Transform's map picks, for every output pixel, what the rotation
// picks.
bool replay_agrees(const RotateAffine& m, bool nearest, std::uint32_t w, std::uint32_t h) {
    using ops::geometry::sampling::fix16;
    // The 16.16 steps of the walk: a and d advance it along a row, and b and e advance it down the
    // rows.
    const std::int64_t a0 = fix16(m.a), a1 = fix16(m.b), a3 = fix16(m.d), a4 = fix16(m.e);
    // The start is the map at the centre of pixel (0, 0), u = v = 0.5, rounded to fixed point
    // once. Later pixels add rounded steps, so the walk's error grows differently from the double
    // map's, which is why every pixel is compared.
    const std::int64_t x0 = fix16((m.a * 0.5 + m.c) + m.b * 0.5);
    const std::int64_t y0 = fix16((m.d * 0.5 + m.f) + m.e * 0.5);
    const double dw = w, dh = h;
    for (std::uint32_t y = 0; y < m.height; ++y) {
        const double v = y + 0.5;
        const double bv = m.b * v, ev = m.e * v;
        std::int64_t xx = numeric::wrapping_add(x0, numeric::wrapping_mul(a1, std::int64_t{y}));
        std::int64_t yy = numeric::wrapping_add(y0, numeric::wrapping_mul(a4, std::int64_t{y}));
        for (std::uint32_t x = 0; x < m.width; ++x) {
            const double u = x + 0.5;
            // The double-precision map at this pixel's centre, computed afresh from u and v rather
            // than accumulated.
            const double xi = m.c + std::fma(m.a, u, bv), yi = m.f + std::fma(m.d, u, ev);
            if (nearest) {
                std::int64_t walk = -1;
                // The walk reads outside (-1) for a negative fixed-point coordinate or an integer
                // part past the edge. Otherwise >> 16 takes the integer part: 0x28000 (2.5)
                // selects column 2.
                if (xx >= 0 && yy >= 0 && (xx >> 16) < w && (yy >> 16) < h) walk = (yy >> 16) * w + (xx >> 16);
                // One disagreeing pixel rejects the whole lowering.
                if (walk != map_pick(xi, yi, w, h)) return false;
                xx = numeric::wrapping_add(xx, a0);
                yy = numeric::wrapping_add(yy, a3);
            } else {
                const double xs = xi - 0.5, ys = yi - 0.5;
                // Bilinear compares only inside-or-fill decisions: the rotation tests the
                // half-pixel-shifted point, the map tests the unshifted one. The two intervals are
                // equal on paper, so only rounding in the subtraction can split them.
                const bool turned = xs >= -0.5 && xs < dw - 0.5 && ys >= -0.5 && ys < dh - 0.5;
                const bool mapped = xi >= 0 && xi < dw && yi >= 0 && yi < dh;
                if (turned != mapped) return false;
            }
        }
    }
    return true;
}

}  // namespace

std::optional<pipeline::PipelineOp::Transform> gpu_rotate_as_transform(const pipeline::PipelineOp::Rotate& r,
                                                                        DynamicTag storage,
                                                                        const std::optional<std::string>& mode,
                                                                        std::uint32_t w, std::uint32_t h) {
    // Storage codes past 3 have no entry in OWN, and an empty source is not lowered.
    if (static_cast<std::uint8_t>(storage) > 3 || w == 0 || h == 0) return std::nullopt;
    static constexpr const char* OWN[4] = {"L", "LA", "RGB", "RGBA"};
    // An absent mode counts as the storage's own mode.
    const bool own = !mode || *mode == OWN[static_cast<std::uint8_t>(storage)];
    // "1" and "P" are taken only in single-band 8-bit storage, and they force nearest sampling
    // below.
    const bool indices = mode && (*mode == "1" || *mode == "P") && storage == DynamicTag::ImageLuma8;
    if (!own && !indices) return std::nullopt;
    const bool nearest = r.force_nearest || indices || r.filter == 0;
    // Filter 0 is nearest and 1 is bilinear; any other filter is lowered only when nearest is
    // forced.
    if (!nearest && r.filter != 1) return std::nullopt;  // bicubic stays a rotation
    // The exact angles the CPU turns without sampling.
    if (!r.center && !r.translate && std::isfinite(r.angle)) {
        double a = std::fmod(r.angle, 360.0);
        if (a < 0) a += 360.0;
        // Without a centre or translation, a finite angle at or below ZERO_ANGLE or on an exact
        // quarter turn stays a Rotate, since the CPU turns it without sampling. For example, -90
        // reduces to 270.
        if (a <= ops::rotate::ZERO_ANGLE || a == 90.0 || a == 180.0 || a == 270.0) return std::nullopt;
    }
    const auto m = gpu_rotate_affine(r.expand, r.center, r.translate, w, h, r.angle);
    if (!m || m->width == 0 || m->height == 0) return std::nullopt;
    const bool alpha = storage == DynamicTag::ImageLumaA8 || storage == DynamicTag::ImageRgba8;
    // Bilinear on an alpha storage is held to the premultiplied record limit.
    const std::uint64_t limit =
        !nearest && alpha ? PREMULTIPLIED_RECORD_PIXEL_LIMIT : GEOMETRY_RECORD_PIXEL_LIMIT;
    // The product is taken in 64 bits, so an output of 70000 x 70000 cannot wrap below the limit.
    if (std::uint64_t{m->width} * m->height > limit) return std::nullopt;
    if (!replay_agrees(*m, nearest, w, h)) return std::nullopt;
    pipeline::PipelineOp::Transform t;
    t.method = 0;
    t.filter = nearest ? 0 : 1;
    t.width = m->width;
    t.height = m->height;
    // The six coefficients in a..f order, which is the count op_safety requires for method 0.
    t.coefficients = std::make_shared<const std::vector<double>>(std::vector<double>{m->a, m->b, m->c, m->d, m->e, m->f});
    t.option = r.fill ? 1 : 0;
    // Without a fill colour, the Transform clears and its fill is 0.
    t.clear = !r.fill;
    std::uint32_t fill = r.fill.value_or(0);
    // A grey-with-alpha turn fills with (c0, c3); the transform reads (c0, c1).
    if (storage == DynamicTag::ImageLumaA8) fill = (fill & 0xFFu) | ((fill >> 24) << 8);
    t.fill = fill;
    return t;
}

bool gpu_rotate_left_after_lowering(const pipeline::PipelineOp& op) noexcept {
    // True for every Rotate: after lowering, any Rotate left has no shader, and preflight refuses
    // it.
    return op.kind() == pipeline::OpKind::Rotate;
}

}  // namespace vellum::compute::pool_gpu
