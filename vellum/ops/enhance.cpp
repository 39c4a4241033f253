// Enhancement front ends: see enhance.hpp.
#include "vellum/ops/enhance.hpp"

#include <array>
#include <string_view>

namespace vellum::ops::enhance {

using error::VlmError;
using pipeline::PipelineOp;

// Palette images are tested before the list below, so sharpness on "P" gets the palette message
// and the other enhancements get "image has wrong mode".
VlmResult<void> validate_mode(const Image& image, bool is_filter) {
    auto mode = image.mode();
    if (!mode) return std::unexpected(std::move(mode).error());
    if (*mode == "P" && is_filter) return std::unexpected(VlmError::value_error("cannot filter palette images"));
    static constexpr std::array<std::string_view, 9> REFUSED = {"1",    "P",     "PA",    "I",    "F",
                                                                "I;16", "I;16L", "I;16B", "I;16N"};
    for (std::string_view m : REFUSED)
        if (*mode == m) return std::unexpected(VlmError::value_error("image has wrong mode"));
    return {};
}

namespace {
// The mode is checked first; on refusal nothing is appended and the error is returned as is.
// Example: contrast on an "F" image returns "image has wrong mode" and queues no Contrast
// operation.
template <typename Op>
VlmResult<Image> queue(const Image& image, double factor, bool is_filter) {
    if (auto ok = validate_mode(image, is_filter); !ok) return std::unexpected(std::move(ok).error());
    Op op;
    op.factor = factor;
    return image.push_op(PipelineOp(op));
}
}  // namespace

VlmResult<Image> brightness(const Image& image, double factor) {
    return queue<PipelineOp::Brightness>(image, factor, false);
}
VlmResult<Image> contrast(const Image& image, double factor) { return queue<PipelineOp::Contrast>(image, factor, false); }
VlmResult<Image> color_saturation(const Image& image, double factor) {
    return queue<PipelineOp::ColorSaturation>(image, factor, false);
}
// Sharpness is the only enhancement that passes is_filter, so it alone reports palette images as
// unfilterable.
VlmResult<Image> sharpness(const Image& image, double factor) {
    return queue<PipelineOp::Sharpness>(image, factor, true);
}

}  // namespace vellum::ops::enhance
