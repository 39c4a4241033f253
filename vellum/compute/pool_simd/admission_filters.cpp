// Admission of the convolution, blur and rank filters: see admission.hpp.
#include <cmath>

#include "vellum/compute/pool_simd/admission.hpp"
#include "vellum/compute/pool_simd/admission_subject.hpp"
#include "vellum/ops/box_blur.hpp"

namespace vellum::compute::pool_simd {

using detail::Subject;
using detail::volume;
using pipeline::OpKind;

namespace {

// The blur's identity copy: byte layout c and at least one 16-byte block.
bool identity_copy_ok(const Subject& s) {
    const auto c = s.layout(LayoutFamily::Byte);
    if (!c) return false;
    // When s.walk() is true there is no storage to match, so the pixel count and the volume are
    // bounded directly.
    if (s.walk()) {
        if (s.pixels() > 0xFFFFFFFFull) return false;
        const auto n = volume(s.w, s.h, *c);
        return n && *n >= 16 && *n <= 0xFFFFFFFFull;
    }
    const auto n = volume(s.w, s.h, *c);
    // A concrete image needs at least 16 bytes of volume and exact storage.
    return n && *n >= 16 && s.exact(*c);
}

// No pixel of a w x h image has a full (2r + 1)-square neighbourhood when 2r
// reaches either side, so the CPU filter returns the input.
bool filter_identity_ok(const Subject& s, std::uint32_t r) {
    const auto fb = s.layout(LayoutFamily::FilterByte);
    // Variant 3 with mode "I" is admitted even without a FilterByte layout and is checked as 4
    // bytes per pixel.
    const bool int_mode = s.variant == 3 && s.is("I");
    if (!fb && !int_mode) return false;
    if (s.empty()) return false;
    // Doubling in 64 bits keeps a large r from wrapping; r = 2 on a 4 x 10 image gives 4 >= 4, the
    // identity case.
    if (!(2 * std::uint64_t{r} >= s.w || 2 * std::uint64_t{r} >= s.h)) return false;
    return s.exact(int_mode ? 4 : *fb);
}

bool float_rank_ok(const Subject& s, std::uint32_t size, std::uint32_t rank) {
    // Only variant 3 with mode "F" takes the float rank path.
    if (s.variant != 3 || !s.is("F")) return false;
    // The size must be odd and at most 9, so size 0 is refused as even.
    if (size % 2 == 0 || size > 9) return false;
    // The rank must lie inside the size x size window; size 3 admits ranks 0 to 8 and refuses 9.
    if (!(std::uint64_t{size} * size > rank) || s.empty()) return false;
    if (s.walk()) return true;
    // A concrete image also needs fewer than 2^30 pixels and passes the element check on four
    // times the pixel count.
    return s.pixels() < (std::uint64_t{1} << 30) && s.elements(4 * s.pixels());
}

template <std::size_t N>
bool convolution_ok(const Subject& s, const std::array<float, N>& weights, float scale, std::uint32_t side) {
    // The scale must be finite and nonzero, and every weight finite.
    if (!std::isfinite(scale) || scale == 0.0f) return false;
    for (float w : weights)
        if (!std::isfinite(w)) return false;
    // A FilterByte image at least side pixels wide and high takes the byte path.
    if (s.layout(LayoutFamily::FilterByte) && s.w >= side && s.h >= side) return true;
    if (s.variant == 3 && s.is("I") && s.w >= side && s.h >= side &&
        (s.walk() || (s.pixels() < (std::uint64_t{1} << 62) && s.elements(4 * s.pixels()))))
        return true;
    // Smaller images fall back to the identity case with radius side / 2; a 2 x 2 image under a 3
    // x 3 kernel gives radius 1, and 2 >= 2 qualifies.
    return filter_identity_ok(s, side / 2);
}

bool byte_filter_nonempty(const Subject& s) { return s.layout(LayoutFamily::FilterByte) && !s.empty(); }

}  // namespace

std::optional<float> gaussian_blur_radius(float x) noexcept {
    // A non-finite or non-positive radius is refused before the box radius is computed.
    if (!std::isfinite(x) || !(x > 0.0f)) return std::nullopt;
    // A zero denominator in the formula gives an infinity or NaN, refused here.
    const float r = vellum::ops::box_blur::gaussian_box_radius(static_cast<double>(x));
    if (!std::isfinite(r)) return std::nullopt;
    return r;
}

bool native_filter_identity_supported_for_image(const DynamicImage& image, const ModeText& mode,
                                                std::uint32_t radius) noexcept {
    return filter_identity_ok(Subject::of(image, mode), radius);
}

bool has_vectorized_native_identity_copy(const DynamicImage& image, const ModeText& mode) noexcept {
    return identity_copy_ok(Subject::of(image, mode));
}

bool native_float_rank_supported_for_image(const DynamicImage& image, const ModeText& mode, std::uint32_t size,
                                           std::uint32_t rank) noexcept {
    return float_rank_ok(Subject::of(image, mode), size, rank);
}

namespace detail {

bool filter_rule(const Subject& s, const PipelineOp& op) {
    switch (op.kind()) {
        case OpKind::Filter3x3: {
            const auto& f = op.as<PipelineOp::Filter3x3>();
            return convolution_ok(s, f.kernel, f.scale, 3);
        }
        case OpKind::Filter5x5: {
            const auto& f = op.as<PipelineOp::Filter5x5>();
            return convolution_ok(s, f.kernel, f.scale, 5);
        }
        case OpKind::GaussianBlur: {
            const float r = op.as<PipelineOp::GaussianBlur>().radius;
            // A radius of exactly zero is an identity copy.
            if (r == 0.0f) return identity_copy_ok(s);
            // A negative radius is treated by its magnitude.
            const auto eff = gaussian_blur_radius(std::fabs(r));
            return eff && *eff > 0.0f && s.layout(LayoutFamily::Byte) && !s.empty();
        }
        case OpKind::BoxBlur: {
            if (op.as<PipelineOp::BoxBlur>().radius == 0) return identity_copy_ok(s);
            return !s.empty() && s.layout(LayoutFamily::Byte);
        }
        case OpKind::BoxBlurXY: {
            const auto& b = op.as<PipelineOp::BoxBlurXY>();
            // Zero passes are refused before the radii are checked.
            if (!s.layout(LayoutFamily::Byte) || b.passes == 0) return false;
            if (!std::isfinite(b.x_radius) || b.x_radius < 0.0f || !std::isfinite(b.y_radius) || b.y_radius < 0.0f)
                return false;
            // Both radii zero makes an identity copy.
            if (b.x_radius == 0.0f && b.y_radius == 0.0f) return identity_copy_ok(s);
            return !s.empty();
        }
        case OpKind::MedianFilter: {
            const std::uint32_t n = op.as<PipelineOp::MedianFilter>().size;
            // The byte path takes odd sizes below 16; other cases go to the float rank path at the
            // window's middle rank.
            if (byte_filter_nonempty(s) && n % 2 == 1 && n < 16) return true;
            return float_rank_ok(s, n, mul32(n, n) / 2);
        }
        case OpKind::MaxFilter: {
            const std::uint32_t n = op.as<PipelineOp::MaxFilter>().size;
            if (byte_filter_nonempty(s) && n % 2 == 1) return true;
            // Size 0 passes rank 0 instead of computing mul32(n, n) - 1; float_rank_ok refuses
            // that even size anyway.
            return float_rank_ok(s, n, n == 0 ? 0 : mul32(n, n) - 1);
        }
        case OpKind::MinFilter: {
            const std::uint32_t n = op.as<PipelineOp::MinFilter>().size;
            if (byte_filter_nonempty(s) && n % 2 == 1) return true;
            return float_rank_ok(s, n, 0);
        }
        case OpKind::RankFilter: {
            const auto& r = op.as<PipelineOp::RankFilter>();
            const std::uint32_t sq = mul32(r.size, r.size);
            const bool extreme = r.rank == 0 || r.rank == sq - 1;  // any size: by doubling windows
            // The byte path needs an odd size, a rank inside the window, and a window of at most
            // 225 entries (15 x 15) unless the rank is extreme.
            if (byte_filter_nonempty(s) && r.size % 2 == 1 && (sq <= 225 || extreme) && r.rank < sq) return true;
            return float_rank_ok(s, r.size, r.rank);
        }
        default: return false;
    }
}

}  // namespace detail

}  // namespace vellum::compute::pool_simd
