// Admission of the geometry and resampling keys, the rotation geometry and the
// transform contracts: see admission.hpp.
#include <cmath>
#include <limits>

#include "vellum/compute/pool_simd/admission.hpp"
#include "vellum/compute/pool_simd/admission_subject.hpp"
#include "vellum/ops/rotate.hpp"

namespace vellum::compute::pool_simd {

using detail::Subject;
using detail::volume;
using pipeline::OpKind;

namespace {

constexpr std::uint8_t NEAREST = 0;
constexpr std::uint8_t BILINEAR = 1;
using vellum::ops::rotate::ZERO_ANGLE;

double reduced_angle(double angle) noexcept {
    // fmod keeps the sign of the angle, so negatives are moved up by 360; -90 becomes 270 and 450
    // becomes 90.
    double a = std::fmod(angle, 360.0);
    if (a < 0) a += 360.0;
    return a;
}

bool all_finite(const std::vector<double>* v) noexcept {
    // A null vector counts as finite; callers refuse it through count_of, which gives 0.
    if (v == nullptr) return true;
    for (double x : *v)
        if (!std::isfinite(x)) return false;
    return true;
}

std::size_t count_of(const std::vector<double>* v) noexcept { return v == nullptr ? 0 : v->size(); }

bool crop_ok(const Subject& s, const PipelineOp::Crop& c) {
    // A Copy layout, or a luma16 copy of a non-empty subject, is required.
    if (!s.layout(LayoutFamily::Copy) && !(s.luma16_copy() && !s.empty())) return false;
    // The box must be non-empty with x0 < x1 <= w and y0 < y1 <= h.
    return !s.empty() && c.x0 < c.x1 && c.x1 <= s.w && c.y1 <= s.h && c.y0 < c.y1;
}

bool expand_ok(const Subject& s, std::int32_t border) {
    const auto c = s.layout(LayoutFamily::Chops);
    if (!c || border < 0) return false;
    // The new size is computed in 64 bits so a large border cannot wrap; w = 10 with border 3
    // gives 16.
    const std::uint64_t nw = std::uint64_t{s.w} + 2 * std::uint64_t(border);
    const std::uint64_t nh = std::uint64_t{s.h} + 2 * std::uint64_t(border);
    if (nw > 0xFFFFFFFFull || nh > 0xFFFFFFFFull) return false;
    if (!volume(s.w, s.h, *c)) return false;
    const auto n = volume(nw, nh, *c);
    // Both the source and the expanded volume must exist, the expanded one must be nonzero, and
    // the storage must be exact.
    return n && *n != 0 && s.exact(*c);
}

bool transpose_ok(const Subject& s) {
    const bool copy = s.layout(LayoutFamily::Copy).has_value();
    if (!copy && !s.luma16_copy()) return false;
    // An empty subject is only admitted with a Copy layout and no bytes; the luma16 copy alone
    // cannot admit it.
    if (s.empty()) return copy && s.no_bytes();
    return true;
}

bool flip_ok(const Subject& s) {
    // A Copy layout with a non-empty subject and a 32-bit extent comes first; otherwise a
    // non-empty luma16 copy.
    if (const auto c = s.layout(LayoutFamily::Copy); c && !s.empty() && extent_32(s.w, s.h, *c)) return true;
    return !s.empty() && s.luma16_copy();
}

bool mirror_ok(const Subject& s) {
    if (s.layout(LayoutFamily::Copy) && !s.empty()) return true;
    return !s.empty() && s.luma16_copy();
}

bool offset_ok(const Subject& s) {
    // The luma16 path is tried first: when s.walk() is true only the mode is checked, while a
    // concrete image needs has_vectorized_luma16_offset.
    if (s.walk() ? s.luma16_mode() : has_vectorized_luma16_offset(*s.image, s.mode)) return true;
    const auto c = s.layout(LayoutFamily::Copy);
    if (!c) return false;
    if (s.empty()) return s.no_bytes();
    const auto n = volume(s.w, s.h, *c);
    // A non-empty Copy subject needs a 32-bit extent and at least 16 bytes.
    return extent_32(s.w, s.h, *c) && n && *n >= 16;
}

bool spread_ok(const Subject& s, std::uint32_t distance) {
    // Past 2^31 - 1 the CPU raises its own ValueError; the vector path must not
    // run silently instead.
    if (distance > 0x7FFFFFFFu) return false;
    // When s.walk() is true the IdentityCopy layout and extent are checked; a concrete image needs
    // the Copy layout and s.buffer.
    if (s.walk()) {
        const auto c = s.layout(LayoutFamily::IdentityCopy);
        return c && extent_32(s.w, s.h, *c);
    }
    const auto c = s.layout(LayoutFamily::Copy);
    return c && s.buffer(*c);
}

bool rotate_ok(const Subject& s, const PipelineOp::Rotate& r) {
    // Filter codes other than bilinear and bicubic sample the nearest neighbour.
    const bool nearest = r.force_nearest || s.is("1") || s.is("P") || (r.filter != BILINEAR && r.filter != 2);
    const Channels rb = s.layout(LayoutFamily::Rotate);
    // An empty subject other than variant 4 is only admitted with a rotate layout, no bytes and a
    // computable geometry; an empty variant 4 subject goes on to the checks below.
    if (s.empty() && s.variant != 4)
        return rb && s.no_bytes() &&
               simd_rotate_geometry(s.w, s.h, r.expand, r.center, r.translate, r.angle).has_value();
    // With no center or translate and a reduced angle within ZERO_ANGLE the rotation is a copy.
    if (rotate_identity_contract(r.center, r.translate, r.angle)) {
        if (s.walk()) {
            const auto c = s.layout(LayoutFamily::IdentityCopy);
            const auto n = c ? volume(s.w, s.h, *c) : std::nullopt;
            return n && *n != 0;
        }
        const auto c = s.layout(LayoutFamily::Copy);
        const auto n = c ? volume(s.w, s.h, *c) : std::nullopt;
        return c && extent_32(s.w, s.h, *c) && n && *n != 0 && s.exact(*c);
    }
    // Quarter turns with no center or translate need only a rotate layout and a non-empty subject.
    if (rotate_uses_discrete_fast_path(r.center.has_value(), r.translate.has_value(), r.angle))
        return rb && !s.empty();
    if (nearest) return rotate_nearest_supported_for_shape(s.w, s.h, rb, r.expand, r.angle, r.center, r.translate);
    // Without nearest sampling only filter code 1 continues here, so code 2 is refused; variant 4
    // is refused as well.
    return s.variant != 4 && r.filter == BILINEAR &&
           rotate_bilinear_supported_for_shape(s.w, s.h, rb.has_value(), r.expand, r.angle, r.center, r.translate);
}

bool affine_luma16_ok(const Subject& s, std::uint32_t ow, std::uint32_t oh, const std::vector<double>* k) {
    // Requires mode text in the luma16 family, variant 4, a nonzero output, a non-empty source and
    // exactly six finite coefficients.
    return s.mode && is_luma16_family(*s.mode) && s.variant == 4 && ow != 0 && oh != 0 && !s.empty() &&
           count_of(k) == 6 && all_finite(k);
}

bool affine_nearest_ok(const Subject& s, std::uint32_t ow, std::uint32_t oh, const std::vector<double>* k,
                       std::uint8_t filter) {
    Channels c;
    // Filter 0 uses the Copy layout and filter 1 the affine bilinear layout; any other filter
    // leaves c empty and is refused.
    if (filter == NEAREST)
        c = s.layout(LayoutFamily::Copy);
    else if (filter == BILINEAR) {
        if (const auto b = native_affine_bilinear_layout(s.variant, s.mode)) c = b->channels;
    }
    return c && ow != 0 && oh != 0 && count_of(k) == 6 && all_finite(k) && s.exact(*c);
}

bool projective_ok(const Subject& s, std::uint32_t ow, std::uint32_t oh, std::size_t count, std::uint8_t filter) {
    const auto c = s.layout(LayoutFamily::Copy);
    // Needs exactly eight coefficients, a nonzero output, nearest filtering and exact Copy
    // storage.
    return count == 8 && ow != 0 && oh != 0 && filter == NEAREST && c && s.exact(*c);
}

bool mesh_ok(const Subject& s, std::uint32_t ow, std::uint32_t oh, const std::vector<double>* mesh,
             std::uint8_t filter) {
    const std::size_t n = count_of(mesh);
    const auto c = s.layout(LayoutFamily::Copy);
    // The mesh must be non-empty, a multiple of 12 values and all finite.
    return ow != 0 && oh != 0 && filter == NEAREST && !s.empty() && n != 0 && n % 12 == 0 && all_finite(mesh) &&
           c && s.exact(*c);
}

bool transform_ok(const Subject& s, const PipelineOp::Transform& t) {
    const std::vector<double>* k = t.coefficients.get();
    // Methods 1 and 2 are projective and 3 or above are mesh; method 0 tries the luma16 affine
    // check first, then the nearest or bilinear one.
    if (t.method == 1 || t.method == 2) return projective_ok(s, t.width, t.height, count_of(k), t.filter);
    if (t.method >= 3) return mesh_ok(s, t.width, t.height, k, t.filter);
    return affine_luma16_ok(s, t.width, t.height, k) || affine_nearest_ok(s, t.width, t.height, k, t.filter);
}

}  // namespace

std::optional<RotateGeometry> simd_rotate_geometry(std::uint32_t width, std::uint32_t height, bool expand,
                                                   const OptPair& center, const OptPair& translate,
                                                   double angle) {
    // Any plan that checked_rotation_plan refuses gives no geometry; otherwise the plan's matrix
    // and output size are copied out.
    const auto plan = vellum::ops::rotate::checked_rotation_plan(width, height, angle, expand, center, translate);
    if (!plan) return std::nullopt;
    const auto& m = plan->m;
    return RotateGeometry{m.a, m.b, m.c, m.d, m.e, m.f, plan->width, plan->height};
}

bool rotate_identity_contract(const OptPair& center, const OptPair& translate, double angle) noexcept {
    // An angle of 360 reduces to 0 and counts as the identity.
    return std::isfinite(angle) && !center && !translate && reduced_angle(angle) <= ZERO_ANGLE;
}

bool rotate_uses_discrete_fast_path(bool has_center, bool has_translate, double angle) noexcept {
    if (!std::isfinite(angle) || has_center || has_translate) return false;
    const double a = reduced_angle(angle);
    // The match is exact, so 90.0000001 does not take the discrete path.
    return a == 90.0 || a == 180.0 || a == 270.0;
}

bool rotate_nearest_supported_for_shape(std::uint32_t width, std::uint32_t height, Channels rotate_bytes,
                                        bool expand, double angle, const OptPair& center,
                                        const OptPair& translate) noexcept {
    if (!rotate_bytes || width == 0 || height == 0) return false;
    // Quarter turns are refused here because they take the discrete path.
    if (rotate_uses_discrete_fast_path(center.has_value(), translate.has_value(), angle)) return false;
    const auto g = simd_rotate_geometry(width, height, expand, center, translate, angle);
    if (!g) return false;
    const std::uint64_t px = std::uint64_t{g->width} * g->height;
    // The output pixel count and its byte count must fit in 32 bits and be nonzero; a 70000 x
    // 70000 output has more than 2^32 - 1 pixels and is refused.
    return px <= 0xFFFFFFFFull && px * *rotate_bytes <= 0xFFFFFFFFull && px != 0;
}

bool rotate_bilinear_supported_for_shape(std::uint32_t width, std::uint32_t height, bool has_rotate_bytes,
                                         bool expand, double angle, const OptPair& center,
                                         const OptPair& translate) noexcept {
    if (width == 0 || height == 0 || !has_rotate_bytes) return false;
    if (rotate_uses_discrete_fast_path(center.has_value(), translate.has_value(), angle)) return false;
    const auto g = simd_rotate_geometry(width, height, expand, center, translate, angle);
    // Bilinear needs only a computable geometry with a nonzero output.
    return g && g->width != 0 && g->height != 0;
}

std::optional<ExpandContract> native_expand_contract_for_image(const DynamicImage& image, std::int32_t border,
                                                               const ModeText& mode) noexcept {
    const Subject s = Subject::of(image, mode);
    if (!expand_ok(s, border)) return std::nullopt;
    // expand_ok has already checked that w + 2 x border and h + 2 x border fit in 32 bits, so this
    // 32-bit sum cannot wrap.
    return ExpandContract{*s.layout(LayoutFamily::Chops), s.w + 2 * static_cast<std::uint32_t>(border),
                          s.h + 2 * static_cast<std::uint32_t>(border)};
}

bool has_vectorized_luma16_offset(const DynamicImage& image, const ModeText& mode) noexcept {
    // Only Luma16 storage with mode text absent or in the luma16 family qualifies.
    if (image.tag() != raster::dynamic::DynamicTag::ImageLuma16 || !absent_or_luma16_family(mode)) return false;
    const std::uint64_t px = std::uint64_t{image.width()} * image.height();
    if (px == 0) return element_count(image) == 0;
    // Zero pixels need zero elements; otherwise the pixel count must be below 2^31 and equal the
    // element count.
    return px < (std::uint64_t{1} << 31) && element_count(image) == px;
}

bool native_affine_luma16_transform_supported_for_image(const DynamicImage& image, std::uint32_t out_w,
                                                        std::uint32_t out_h, std::uint8_t method,
                                                        const std::vector<double>* coefficients,
                                                        const ModeText& mode) noexcept {
    // Only method 0 is affine.
    return method == 0 && affine_luma16_ok(Subject::of(image, mode), out_w, out_h, coefficients);
}

bool native_affine_nearest_transform_supported_for_image(const DynamicImage& image, std::uint32_t out_w,
                                                         std::uint32_t out_h, const std::vector<double>* coefficients,
                                                         std::uint8_t filter, const ModeText& mode) noexcept {
    return affine_nearest_ok(Subject::of(image, mode), out_w, out_h, coefficients, filter);
}

bool native_projective_nearest_transform_supported_for_image(const DynamicImage& image, std::uint32_t out_w,
                                                             std::uint32_t out_h, std::uint8_t method,
                                                             std::size_t coefficient_count, std::uint8_t filter,
                                                             const ModeText& mode) noexcept {
    return (method == 1 || method == 2) &&
           projective_ok(Subject::of(image, mode), out_w, out_h, coefficient_count, filter);
}

bool native_mesh_transform_supported_for_image(const DynamicImage& image, std::uint32_t out_w, std::uint32_t out_h,
                                               const std::vector<double>* mesh, std::uint8_t filter,
                                               const ModeText& mode) noexcept {
    return mesh_ok(Subject::of(image, mode), out_w, out_h, mesh, filter);
}

namespace detail {

bool geometry_rule(const Subject& s, const PipelineOp& op) {
    switch (op.kind()) {
        case OpKind::Resize: {
            const auto& r = op.as<PipelineOp::Resize>();
            // Each resampling key checks the shape when s.walk() is true and the concrete image
            // otherwise, with the same arguments.
            return s.walk() ? native_resize_supported_for_shape({s.w, s.h, s.variant}, r.width, r.height, r.filter,
                                                                s.mode)
                            : native_resize_supported_for_image(*s.image, r.width, r.height, r.filter, s.mode);
        }
        case OpKind::Scale: {
            const auto& r = op.as<PipelineOp::Scale>();
            // The scaled size is computed first; a factor that gives no size is refused before the
            // resize check.
            const auto size = native_scale_dimensions(s.w, s.h, r.factor);
            if (!size) return false;
            return s.walk() ? native_resize_supported_for_shape({s.w, s.h, s.variant}, size->first, size->second,
                                                                r.filter, s.mode)
                            : native_resize_supported_for_image(*s.image, size->first, size->second, r.filter,
                                                                s.mode);
        }
        case OpKind::Thumbnail: {
            const auto& r = op.as<PipelineOp::Thumbnail>();
            return s.walk() ? native_thumbnail_supported_for_shape({s.w, s.h, s.variant}, r.width, r.height,
                                                                   r.filter, s.mode)
                            : native_thumbnail_supported_for_image(*s.image, r.width, r.height, r.filter, s.mode);
        }
        case OpKind::Contain: {
            const auto& r = op.as<PipelineOp::Contain>();
            return s.walk() ? native_contain_supported_for_shape({s.w, s.h, s.variant}, r.width, r.height, r.filter,
                                                                 s.mode)
                            : native_contain_supported_for_image(*s.image, r.width, r.height, r.filter, s.mode);
        }
        case OpKind::Cover: {
            const auto& r = op.as<PipelineOp::Cover>();
            return s.walk() ? native_cover_supported_for_shape({s.w, s.h, s.variant}, r.width, r.height, r.filter,
                                                               s.mode)
                            : native_cover_supported_for_image(*s.image, r.width, r.height, r.filter, s.mode);
        }
        case OpKind::Fit: {
            const auto& r = op.as<PipelineOp::Fit>();
            return s.walk() ? native_fit_supported_for_shape({s.w, s.h, s.variant}, r.width, r.height, r.filter,
                                                             s.mode, r.bleed, r.centering_x, r.centering_y)
                            : native_fit_supported_for_image(*s.image, r.width, r.height, r.filter, s.mode, r.bleed,
                                                             r.centering_x, r.centering_y);
        }
        case OpKind::Pad: {
            const auto& r = op.as<PipelineOp::Pad>();
            return s.walk() ? native_pad_supported_for_shape({s.w, s.h, s.variant}, r.width, r.height, r.filter,
                                                             s.mode)
                            : native_pad_supported_for_image(*s.image, r.width, r.height, r.filter, s.mode);
        }
        case OpKind::Reduce: {
            const auto& r = op.as<PipelineOp::Reduce>();
            return s.walk() ? native_reduce_supported_for_shape({s.w, s.h, s.variant}, r.x_factor, r.y_factor,
                                                                s.mode)
                            : native_reduce_supported_for_image(*s.image, r.x_factor, r.y_factor, s.mode);
        }
        case OpKind::Crop: return crop_ok(s, op.as<PipelineOp::Crop>());
        // Cropping a border needs only a Copy layout.
        case OpKind::CropBorder: return s.layout(LayoutFamily::Copy).has_value();
        case OpKind::Expand: return expand_ok(s, op.as<PipelineOp::Expand>().border);
        case OpKind::Transpose: return transpose_ok(s);
        case OpKind::Flip: return flip_ok(s);
        case OpKind::Mirror: return mirror_ok(s);
        case OpKind::Rotate: return rotate_ok(s, op.as<PipelineOp::Rotate>());
        case OpKind::Transform: return transform_ok(s, op.as<PipelineOp::Transform>());
        case OpKind::Offset: return offset_ok(s);
        case OpKind::Duplicate: {
            const auto c = s.layout(LayoutFamily::Copy);
            return c && !s.empty() && extent_32(s.w, s.h, *c);
        }
        // Constant only requires a non-empty subject.
        case OpKind::Constant: return !s.empty();
        case OpKind::EffectSpread: return spread_ok(s, op.as<PipelineOp::EffectSpread>().distance);
        default: return false;
    }
}

}  // namespace detail

}  // namespace vellum::compute::pool_simd
