// The simple geometry front ends of the ImageOps functions: see imageops.hpp.
#include "vellum/ops/imageops.hpp"
#include "vellum/pipeline.hpp"

namespace vellum::ops::imageops {

using pipeline::PipelineOp;

Image flip(const Image& image) { return image.push_op(PipelineOp(PipelineOp::Flip{})); }

Image mirror(const Image& image) { return image.push_op(PipelineOp(PipelineOp::Mirror{})); }

VlmResult<Image> crop_border(const Image& image, std::uint32_t border) {
    auto size = image.size();
    if (!size) return std::unexpected(std::move(size).error());
    const auto [w, h] = *size;
    if (border > w / 2) return std::unexpected(VlmError::value_error("Coordinate 'right' is less than 'left'"));
    if (border > h / 2) return std::unexpected(VlmError::value_error("Coordinate 'lower' is less than 'upper'"));
    PipelineOp::CropBorder op;
    op.border = static_cast<std::int32_t>(border);  // at most half a 32-bit side
    return image.push_op(PipelineOp(op));
}

}  // namespace vellum::ops::imageops
