/*
 * Checks the arguments of a rotate request and appends a Rotate operation to the image's pipeline;
 * no pixels are touched. rotate turns the resampling argument into a filter code and a nearest
 * flag, and leaves filter validation to normalize_python_rotate_at_angle. It then forces nearest
 * for "1" and "P" modes, resolves the fill colour against the image mode, and checks centre and
 * translate through RotatePointInput. Last, it copies the results into a PipelineOp::Rotate.
 * RotatePointInput's validate, truthy and point each read the same three-way variant in their own
 * way.
 */
#include "vellum/ops/rotate_front.hpp"

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>

#include "vellum/pipeline.hpp"

namespace vellum::ops::rotate_front {

namespace {

using pipeline::PipelineOp;

// Builds the ValueError "Unknown resampling filter (<shown>). " followed by the list of filters
// rotate accepts.
VlmError unknown_filter(const std::string& shown) {
    return VlmError::value_error("Unknown resampling filter (" + shown + "). " + std::string(ROTATE_FILTERS_HINT));
}

}  // namespace

VlmResult<bool> normalize_python_rotate_at_angle(const ResampleInput& resample, bool expand, double angle) {
    // Only a zero remainder skips the filter check: 720 gives 0, so even an absent filter passes,
    // while 370 gives 10 and needs NEAREST, BILINEAR or BICUBIC. fmod keeps the sign, so -360
    // gives -0.0, which also compares equal to 0.0.
    const double a = std::fmod(angle, 360.0);
    if (a != 0.0) {
        if (resample.absent()) return std::unexpected(unknown_filter("None"));
        if (const auto* n = std::get_if<std::int64_t>(&resample.value)) {
            // Codes 1, 4 and 5 get the named "cannot be used" message; they are caught before the
            // generic unknown-filter check below.
            if (*n == 1 || *n == 4 || *n == 5) {
                const char* name = *n == 1 ? "LANCZOS" : *n == 4 ? "BOX" : "HAMMING";
                return std::unexpected(VlmError::value_error("Image.Resampling." + std::string(name) + " (" +
                                                             std::to_string(*n) + ") cannot be used. " +
                                                             std::string(ROTATE_FILTERS_HINT)));
            }
            if (*n != 0 && *n != 2 && *n != 3) return std::unexpected(unknown_filter(std::to_string(*n)));
        } else {
            // A resample value that is neither absent nor an integer is read here as a string, and
            // only the three upper-case names are accepted.
            const std::string& text = std::get<std::string>(resample.value);
            if (text != "NEAREST" && text != "BILINEAR" && text != "BICUBIC") {
                return std::unexpected(unknown_filter(text));
            }
        }
    }
    // The expand flag comes back unchanged; the function only adds error reporting.
    return expand;
}

VlmResult<void> RotatePointInput::validate() const {
    if (const auto* values = std::get_if<std::vector<double>>(&value)) {
        // One or zero numbers is an IndexError, even though point() would just return nothing for
        // them.
        if (values->size() < 2) return std::unexpected(VlmError::index_error("tuple index out of range"));
        return {};
    }
    if (const auto* other = std::get_if<Other>(&value)) {
        return std::unexpected(VlmError::type_error("'" + other->type_name + "' object is not subscriptable"));
    }
    // The monostate case (None) always passes.
    return {};
}

bool RotatePointInput::truthy() const noexcept {
    // An empty sequence and None are both false; an Other object reports its own truth value.
    if (const auto* values = std::get_if<std::vector<double>>(&value)) return !values->empty();
    if (const auto* other = std::get_if<Other>(&value)) return other->truthy;
    return false;
}

std::optional<std::pair<double, double>> RotatePointInput::point() const {
    const auto* values = std::get_if<std::vector<double>>(&value);
    if (!values || values->size() < 2) return std::nullopt;
    return std::pair<double, double>((*values)[0], (*values)[1]);
}


VlmResult<Image> rotate(const Image& image, double angle, const ResampleInput& resample, bool expand,
                        const RotatePointInput& center, const RotatePointInput& translate,
                        const ImageOpsColor& fillcolor) {
    // A non-finite angle is rejected only together with expand; without expand a NaN angle goes on
    // to the filter check and into the op.
    if (expand && !std::isfinite(angle)) {
        return std::unexpected(VlmError::value_error("cannot convert float NaN to integer"));
    }
    const double a1 = std::fmod(angle, 360.0);
    std::uint8_t filter = 0;
    bool nearest = false;
    if (resample.absent()) {
        nearest = true;
    } else if (const auto* n = std::get_if<std::int64_t>(&resample.value)) {
        // Integer code 2 becomes filter 1 and 3 becomes 2; anything else is 0. Nearest is set only
        // for code 0, so an invalid code stays non-nearest until the validation below rejects it
        // for a non-zero angle.
        filter = *n == 2 ? 1 : *n == 3 ? 2 : 0;
        nearest = *n == 0;
    } else {
        const std::string& text = std::get<std::string>(resample.value);
        filter = text == "BILINEAR" ? 1 : text == "BICUBIC" ? 2 : 0;
        nearest = text == "NEAREST";
    }
    // a1 already lies in (-360, 360), so a2 equals a1. A zero remainder is passed through as is,
    // and any other remainder is passed as 1.0, which triggers the same filter checks.
    const double a2 = std::fmod(a1, 360.0);
    auto expand_flag = normalize_python_rotate_at_angle(resample, expand, a2 == 0.0 ? a1 : 1.0);
    if (!expand_flag) return std::unexpected(std::move(expand_flag).error());

    auto mode = image.mode();
    if (!mode) return std::unexpected(std::move(mode).error());
    // Bilevel and palette images always rotate with nearest and filter 0, whatever filter was
    // asked for.
    if (nearest || *mode == "1" || *mode == "P") {
        nearest = true;
        filter = 0;
    }
    auto fill = imageops::resolve_imageops_color(fillcolor, *mode);
    if (!fill) return std::unexpected(std::move(fill).error());

    // With centre None, translate is validated only when it is truthy. With any other centre, both
    // are validated only when at least one is truthy. For example, centre [] and translate None
    // are both false, so nothing is checked and point() yields nothing for either.
    const bool any_truthy = center.truthy() || translate.truthy();
    if (std::holds_alternative<std::monostate>(center.value)) {
        if (translate.truthy()) {
            if (auto ok = translate.validate(); !ok) return std::unexpected(std::move(ok).error());
        }
    } else if (any_truthy) {
        if (auto ok = center.validate(); !ok) return std::unexpected(std::move(ok).error());
        if (auto ok = translate.validate(); !ok) return std::unexpected(std::move(ok).error());
    }

    PipelineOp::Rotate op;
    op.filter = filter;
    op.expand = *expand_flag;
    op.fill = *fill;
    op.force_nearest = nearest;
    // A negative remainder is shifted up, so -90 becomes 270 and the stored angle lies in [0,
    // 360).
    op.angle = a2 < 0.0 ? a2 + 360.0 : a2;
    // point() gives nothing for None, for another object, or for fewer than two numbers, so only a
    // valid pair reaches the op.
    op.center = center.point();
    op.translate = translate.point();
    return image.push_op(op);
}

}  // namespace vellum::ops::rotate_front
