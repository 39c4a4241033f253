#include "vellum/image/predict.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "vellum/ops/imageops_size.hpp"
#include "vellum/ops/rotate.hpp"

namespace vellum::image::predict {

using pipeline::OpKind;
using pipeline::PipelineOp;

namespace {

constexpr double U32_MAX_D = 4294967295.0;

namespace isz = vellum::ops::imageops_size;

// A size the kernel can allocate: unknown (so the kernel's own error is reported
// when the size is asked for) beyond the pixel limit or with a zero side.
std::optional<Size> within_limit(std::uint64_t w, std::uint64_t h) noexcept {
    auto d = isz::check_canvas(w, h);
    if (!d) return std::nullopt;
    return Size{d->first, d->second};
}

std::optional<Size> known(const error::VlmResult<isz::Dims>& d) noexcept {
    if (!d) return std::nullopt;
    return within_limit(d->first, d->second);
}

}  // namespace

std::optional<std::uint32_t> float_to_size(double v) noexcept {
    if (std::isnan(v) || std::isinf(v)) return std::nullopt;
    if (v < 0.0) return std::nullopt;  // -0 compares equal to 0 and passes
    if (v > U32_MAX_D) return std::nullopt;
    double fl = std::floor(v);
    const double diff = v - fl;
    double r = fl;
    if (diff > 0.5 || (diff == 0.5 && std::fmod(fl, 2.0) != 0.0)) r = fl + 1.0;
    if (r > U32_MAX_D) return std::nullopt;
    return static_cast<std::uint32_t>(r);
}

std::optional<Size> rotate_expand_size(const PipelineOp::Rotate& op, Size in) noexcept {
    const auto [w, h] = in;
    double reduced = std::fmod(op.angle, 360.0);
    if (reduced < 0.0) reduced += 360.0;
    constexpr double EPS = 2.220446049250313e-16;  // 2^-52
    if (!op.center && !op.translate &&
        (std::fabs(reduced - 90.0) <= EPS || std::fabs(reduced - 270.0) <= EPS))
        return Size{h, w};

    // The kernel's own matrix and extent, from the reduced angle the kernel turns
    // by: computed any other way (a different order of the same additions, or the
    // unreduced angle) a corner can round across a pixel edge and the predicted
    // size would differ from the pixels by one.
    const auto m = vellum::ops::rotate::rotation_matrix(w, h, reduced, op.center, op.translate);
    const auto [ew, eh] = vellum::ops::rotate::expanded_extent(m, w, h);
    const auto nw = float_to_size(ew);
    const auto nh = float_to_size(eh);
    if (!nw || !nh) return std::nullopt;
    return Size{*nw, *nh};
}

std::optional<Size> size_after(const PipelineOp& op, Size in) noexcept {
    const auto [w, h] = in;
    switch (op.kind()) {
        case OpKind::Resize: {
            const auto& p = op.as<PipelineOp::Resize>();
            return Size{p.width, p.height};
        }
        case OpKind::Thumbnail: {
            // The kernel never grows an image: each side is at most the input's.
            const auto& p = op.as<PipelineOp::Thumbnail>();
            return Size{std::min(p.width, w), std::min(p.height, h)};
        }
        case OpKind::Transform: {
            const auto& p = op.as<PipelineOp::Transform>();
            return Size{p.width, p.height};
        }
        case OpKind::Pad: {
            // The kernel refuses a lost side, then a canvas it cannot allocate.
            const auto& p = op.as<PipelineOp::Pad>();
            if (!isz::pad_contained(w, h, p.width, p.height)) return std::nullopt;
            return within_limit(p.width, p.height);
        }
        case OpKind::Crop: {
            const auto& p = op.as<PipelineOp::Crop>();
            if (p.x1 < p.x0 || p.y1 < p.y0) return std::nullopt;
            return Size{p.x1 - p.x0, p.y1 - p.y0};
        }
        case OpKind::Transpose: {
            const std::uint8_t m = op.as<PipelineOp::Transpose>().method;
            if (m == 2 || m == 4 || m == 5 || m == 6) return Size{h, w};
            return in;
        }
        case OpKind::Reduce: {
            const auto& p = op.as<PipelineOp::Reduce>();
            const std::uint64_t fx = p.x_factor < 1 ? 1 : p.x_factor;
            const std::uint64_t fy = p.y_factor < 1 ? 1 : p.y_factor;
            return Size{static_cast<std::uint32_t>((w + fx - 1) / fx),
                        static_cast<std::uint32_t>((h + fy - 1) / fy)};
        }
        case OpKind::Expand: {
            const std::int32_t b = op.as<PipelineOp::Expand>().border;
            if (b < 0) return std::nullopt;
            const auto border = static_cast<std::uint32_t>(b);
            return within_limit(isz::expanded_side(w, border), isz::expanded_side(h, border));
        }
        case OpKind::CropBorder: {
            const std::int32_t b = op.as<PipelineOp::CropBorder>().border;
            if (b < 0) return std::nullopt;
            const std::uint64_t twice = 2 * std::uint64_t(b);
            if (twice > w || twice > h) return std::nullopt;
            return Size{static_cast<std::uint32_t>(w - twice), static_cast<std::uint32_t>(h - twice)};
        }
        case OpKind::Scale: {
            const auto [nw, nh] = isz::scale_size(w, h, op.as<PipelineOp::Scale>().factor);
            return within_limit(nw, nh);
        }
        case OpKind::Contain: {
            const auto& p = op.as<PipelineOp::Contain>();
            return known(isz::contain_size(w, h, p.width, p.height));
        }
        case OpKind::Cover: {
            const auto& p = op.as<PipelineOp::Cover>();
            return known(isz::cover_size(w, h, p.width, p.height));
        }
        case OpKind::Fit: {
            const auto& p = op.as<PipelineOp::Fit>();
            auto plan = isz::fit_plan(w, h, p.width, p.height, p.bleed, p.centering_x, p.centering_y);
            if (!plan) return std::nullopt;
            if (plan->copy) return in;
            return within_limit(p.width, p.height);
        }
        case OpKind::Rotate: {
            const auto& p = op.as<PipelineOp::Rotate>();
            if (!p.expand) return in;
            return rotate_expand_size(p, in);
        }
        case OpKind::Add:
        case OpKind::Subtract:
        case OpKind::Multiply:
        case OpKind::Screen:
        case OpKind::Darker:
        case OpKind::Lighter:
        case OpKind::Difference:
        case OpKind::Overlay:
        case OpKind::HardLight:
        case OpKind::SoftLight:
        case OpKind::AddModulo:
        case OpKind::SubtractModulo:
        case OpKind::LogicalAnd:
        case OpKind::LogicalOr:
        case OpKind::LogicalXor:
            // The front ends queue a channel operation only for two images of
            // one size, so the result keeps it: the next operation on it (a
            // Screen after a Multiply) joins the same batch instead of forcing
            // this one to run alone.
            return in;
        case OpKind::Merge:
        case OpKind::BlendModule:
        case OpKind::CompositeModule:
        case OpKind::Root:
            return std::nullopt;
        case OpKind::PutPixel:
        case OpKind::PutData:
        case OpKind::PutAlpha:
        case OpKind::PutAlphaData:
        case OpKind::Paste:
        case OpKind::AlphaComposite:
            // Writes into a copy of the input: the size never changes, so a loop
            // of writes never has to evaluate the image to know its size (and
            // asking it computes nothing, which a later step would then start
            // from instead of running the whole list).
            return in;
        default:
            // Pixel, mode and drawing kinds keep the size.
            return in;
    }
}

std::optional<std::string> mode_after(const PipelineOp& op, std::string in) {
    using pipeline::ConvertMode;
    auto from_convert = [](ConvertMode m) -> std::optional<std::string> {
        if (static_cast<std::uint8_t>(m) <= 3) return std::string(pipeline::convert_mode_name(m));
        return std::nullopt;
    };
    if (op.is_mode_preserving()) return in;
    switch (op.kind()) {
        case OpKind::Convert:
            return from_convert(op.as<PipelineOp::Convert>().mode);
        case OpKind::Merge:
            return from_convert(op.as<PipelineOp::Merge>().mode);
        case OpKind::Equalize:
            if (in == "P" || in == "PA") return "RGB";
            return in;
        case OpKind::Colorize:
            return "RGB";
        case OpKind::Grayscale:
        case OpKind::Constant:
        case OpKind::EffectNoise:
        case OpKind::ExtractBand:
            return "L";
        case OpKind::PutAlpha:
        case OpKind::PutAlphaData: {
            // None for "1", "I", "F" and unrecognised modes.
            const auto t = pipeline::put_alpha_mode(*pipeline::put_alpha_source(op), in);
            if (!t) return std::nullopt;
            return std::string(*t);
        }
        default:
            // RemapPalette, AlphaComposite, BlendModule, CompositeModule, Color3DLut,
            // Transform (and the root marker).
            return std::nullopt;
    }
}

}  // namespace vellum::image::predict
