// The drawing context: see draw.hpp.
#include "vellum/draw/draw.hpp"

#include <memory>
#include <utility>

#include "vellum/pipeline.hpp"

namespace vellum::draw {

using error::VlmError;
using error::VlmResult;
using pipeline::PipelineOp;

namespace {
// Moves the points into a shared, immutable vector so the operation owns them without a further
// copy; callers that pass an rvalue avoid copying entirely.
std::shared_ptr<const std::vector<DrawPoint>> share(DrawPoints pts) {
    return std::make_shared<const std::vector<DrawPoint>>(std::move(pts));
}
}  // namespace

// Evaluated on every call rather than cached, so once `set_image` replaces the image, the new
// image's mode is used whenever `mode` is unset.
std::string Draw::effective_mode() const {
    if (mode) return *mode;
    if (auto m = image.mode()) return std::move(*m);
    return "RGBA";
}

// Both ink helpers use the same mode fallback, so defaults match whatever mode drawing actually
// happens in.
OptionalInk Draw::default_shape_ink() const { return draw::default_shape_ink(effective_mode()); }

VlmResult<Ink> Draw::color_with_input(const DrawColorInput& input) const {
    return draw::color_with_input(effective_mode(), input);
}

VlmResult<Ink> Draw::text_color_with_input(const DrawColorInput& input) const {
    // Only an absent colour gets the text default; every other input, including one that fails to
    // parse, goes through `color_with_input` and returns its errors.
    if (std::holds_alternative<DrawColorInput::Absent>(input.value)) return default_text_ink(effective_mode());
    return color_with_input(input);
}

VlmResult<void> Draw::validate_text_options(bool embedded_color) const {
    // Without embedded colour this never fails, whatever the mode.
    if (!embedded_color) return {};
    const std::string m = effective_mode();
    if (m == "RGB" || m == "RGBA") return {};
    return std::unexpected(VlmError::value_error("Embedded color supported only in RGB and RGBA modes"));
}

// Compares against `image_mode`, recorded when the context was made, not the image's current mode.
// For example, mode "RGBA" on image_mode "RGB" gives true, while an unset mode gives false even on
// an "RGBA" image.
bool Draw::blend() const { return mode && *mode == "RGBA" && image_mode && *image_mode == "RGB"; }

std::pair<OptionalInk, OptionalInk> Draw::shape_inks(OptionalInk fill, OptionalInk outline) const {
    // Either ink alone is passed through unchanged: a fill with no outline keeps the outline
    // empty.
    if (fill || outline) return {fill, outline};
    if (image_mode && *image_mode == "PA") return {std::nullopt, 0xFFFFFFFFu};
    return {std::nullopt, default_shape_ink()};
}

void Draw::set_image(raster::dynamic::ImageRgba8 pixels) {
    std::optional<std::string> keep;
    // Reads the recorded `image_mode`, not the current image's mode; for any other mode `keep`
    // stays empty.
    if (image_mode && (*image_mode == "CMYK" || *image_mode == "F" || *image_mode == "I")) keep = image_mode;
    image = image::Image::from_dynamic(raster::dynamic::DynamicImage(std::move(pixels)), std::move(keep));
}

void Draw::polyline(const DrawPoints& pts, Ink ink, std::int32_t width) {
    // Blending is decided once for all segments. The `i + 1 < size` test avoids unsigned
    // underflow, so empty or one-point input pushes nothing; three points push two lines, 0–1 and
    // 1–2.
    const std::uint8_t b = blend() ? 1 : 0;
    for (std::size_t i = 0; i + 1 < pts.size(); ++i) {
        PipelineOp::DrawLine op;
        op.blend = b;
        op.x0 = pts[i].first;
        op.y0 = pts[i].second;
        op.x1 = pts[i + 1].first;
        op.y1 = pts[i + 1].second;
        op.ink = ink;
        op.width = width;
        // `push_op_replacing` consumes the moved-from image, so the result must be assigned back
        // before the next iteration uses `image`.
        image = std::move(image).push_op_replacing(PipelineOp(std::move(op)));
    }
}

void Draw::polygon(DrawPoints pts, OptionalInk fill, OptionalInk outline, std::int32_t width) {
    const auto [f, o] = shape_inks(fill, outline);
    // Unlike `points`, which pushes even an empty list, fewer than two points push nothing here.
    if (pts.size() < 2) return;
    PipelineOp::DrawPolygon op;
    op.fill = f;
    op.outline = o;
    op.blend = blend() ? 1 : 0;
    op.width = width;
    op.points = share(std::move(pts));
    image = std::move(image).push_op_replacing(PipelineOp(std::move(op)));
}

void Draw::points(DrawPoints pts, Ink ink) {
    PipelineOp::DrawPoint op;
    op.ink = ink;
    op.blend = blend() ? 1 : 0;
    op.points = share(std::move(pts));
    image = std::move(image).push_op_replacing(PipelineOp(std::move(op)));
}

VlmResult<void> Draw::ellipse(std::int32_t x0, std::int32_t y0, std::int32_t x1, std::int32_t y1, OptionalInk fill,
                              OptionalInk outline, std::int32_t width) {
    // Both checks run before any operation is pushed, so on error the image is unchanged; equal
    // coordinates pass and give a zero extent.
    if (x1 < x0) return std::unexpected(VlmError::value_error("x1 must be greater than or equal to x0"));
    if (y1 < y0) return std::unexpected(VlmError::value_error("y1 must be greater than or equal to y0"));
    const auto [f, o] = shape_inks(fill, outline);
    PipelineOp::DrawEllipse op;
    op.fill = f;
    op.outline = o;
    op.blend = blend() ? 1 : 0;
    op.x0 = x0;
    op.y0 = y0;
    op.x1 = x1;
    op.y1 = y1;
    op.width = width;
    image = std::move(image).push_op_replacing(PipelineOp(std::move(op)));
    return {};
}

void Draw::pieslice(std::int32_t x0, std::int32_t y0, std::int32_t x1, std::int32_t y1, double start, double end,
                    OptionalInk fill, OptionalInk outline, std::int32_t width) {
    // Unlike `ellipse`, no box order check is made, and the angles are passed through as given.
    const auto [f, o] = shape_inks(fill, outline);
    PipelineOp::DrawPieslice op;
    op.fill = f;
    op.outline = o;
    op.blend = blend() ? 1 : 0;
    op.x0 = x0;
    op.y0 = y0;
    op.x1 = x1;
    op.y1 = y1;
    op.width = width;
    op.start = start;
    op.end = end;
    image = std::move(image).push_op_replacing(PipelineOp(std::move(op)));
}

}  // namespace vellum::draw
