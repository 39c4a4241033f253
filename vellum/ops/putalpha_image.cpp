/*
 * Attaches a whole alpha band to an image by appending one PutAlphaData operation that holds the
 * alpha image's pixels, computed eagerly and converted to 8-bit grey. The alpha image is
 * materialised before any check, so its errors come first. Its mode, then the sizes, then the
 * target image's mode are checked, and the image is replaced only after every check passes, so a
 * refused call leaves it untouched.
 */
#include "vellum/ops/putalpha_image.hpp"

#include <memory>
#include <string>
#include <utility>

#include "vellum/image/materialize.hpp"
#include "vellum/image/transparency.hpp"
#include "vellum/pipeline.hpp"

namespace vellum::ops::putalpha_image {

using error::VlmError;

error::VlmResult<void> putalpha_image(image::Image& image, const image::Image& alpha) {
    auto pixels = image::materialize(alpha);
    if (!pixels) return std::unexpected(std::move(pixels).error());
    auto amode = alpha.mode();
    if (!amode) return std::unexpected(std::move(amode).error());
    if (*amode != "L" && *amode != "1") return std::unexpected(VlmError::value_error("illegal image mode"));
    auto size = image.size();
    if (!size) return std::unexpected(std::move(size).error());
    if (size->first != pixels->width() || size->second != pixels->height()) {
        return std::unexpected(VlmError::value_error("images do not match"));
    }
    auto band = std::make_shared<const pipeline::AlphaBand>(pixels->to_luma8());
    auto mode = image.mode();
    if (!mode) return std::unexpected(std::move(mode).error());
    // A mode that has a putalpha conversion target is refused, and the message names that target.
    if (const auto target = image::putalpha_conversion_target(*mode)) {
        return std::unexpected(
            VlmError::value_error("conversion from " + *mode + " to " + std::string(*target) + " not supported"));
    }
    const pipeline::PixelMode pm = pipeline::from_name(*mode);
    if (pm == pipeline::PixelMode::Other) {
        return std::unexpected(VlmError::value_error("unsupported putalpha mode: " + *mode));
    }
    pipeline::PipelineOp::PutAlphaData op;
    op.source_mode = pm;
    op.alpha = std::move(band);
    image = image.push_op(std::move(op));
    return {};
}

}  // namespace vellum::ops::putalpha_image
