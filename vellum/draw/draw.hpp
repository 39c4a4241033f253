// The drawing context: its own copy of an image, the mode of the image when
// the context was made and the mode it draws in. Shape calls append drawing
// operations to the copy (nothing is drawn until the image is evaluated);
// bitmap stamping draws at once and replaces the copy.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "vellum/draw/ink.hpp"
#include "vellum/draw/normalize.hpp"
#include "vellum/image.hpp"

namespace vellum::font {
struct OutlineFont;
struct ImageFontTextOptions;
}  // namespace vellum::font

namespace vellum::draw {

struct Draw {
    std::optional<std::string> image_mode;  // the image's mode when the context was made
    std::optional<std::string> mode;        // the drawing mode
    image::Image image;
    // The pixels the last text call stored as the image (text.cpp): while the
    // image holds them and nothing else does, text is composed in place.
    std::shared_ptr<raster::dynamic::DynamicImage> text_canvas = nullptr;

    // `mode`, else the image's mode, else "RGBA".
    std::string effective_mode() const;
    OptionalInk default_shape_ink() const;
    error::VlmResult<Ink> color_with_input(const DrawColorInput& input) const;
    // Text without a colour takes the text default ink.
    error::VlmResult<Ink> text_color_with_input(const DrawColorInput& input) const;
    // Embedded colour is drawn in "RGB" and "RGBA" only.
    error::VlmResult<void> validate_text_options(bool embedded_color) const;
    // Whether inks are alpha-blended: an "RGBA" drawing on an "RGB" image.
    bool blend() const;
    // A shape with neither fill nor outline takes an outline: white on a
    // drawing made on a "PA" image, otherwise the default shape ink.
    std::pair<OptionalInk, OptionalInk> shape_inks(OptionalInk fill, OptionalInk outline) const;

    // Replaces the image by drawn RGBA pixels; a "CMYK", "F" or "I" image
    // keeps its mode, any other reports its storage ("RGBA").
    void set_image(raster::dynamic::ImageRgba8 pixels);

    // One "DrawLine" per consecutive pair of points.
    void polyline(const DrawPoints& points, Ink ink, std::int32_t width);
    // One "DrawPolygon" (nothing for fewer than two points).
    // The points are taken over by the operation (pass an rvalue to spare a copy).
    void polygon(DrawPoints points, OptionalInk fill, OptionalInk outline, std::int32_t width);
    // One "DrawPoint" holding every point (none included).
    void points(DrawPoints points, Ink ink);
    // One "DrawEllipse" after the box order checks.
    error::VlmResult<void> ellipse(std::int32_t x0, std::int32_t y0, std::int32_t x1, std::int32_t y1, OptionalInk fill,
                                   OptionalInk outline, std::int32_t width);
    // One "DrawPieslice"; the box order is not checked.
    void pieslice(std::int32_t x0, std::int32_t y0, std::int32_t x1, std::int32_t y1, double start, double end,
                  OptionalInk fill, OptionalInk outline, std::int32_t width);

    // Stamps `mask` ("1", "L", "RGBA" or "RGBa") with its pixel (0, 0) at
    // (x, y): the ink is mixed into each pixel below in proportion to the
    // mask value. Draws at once; on failure nothing changes.
    error::VlmResult<void> bitmap(std::int32_t x, std::int32_t y, const image::Image& mask, OptionalInk ink);

    // Text (text.cpp), drawn at once with its top-left at (x, y) moved by the
    // mask's offset; only the part of the mask on the image is rendered. On
    // failure nothing changes.
    error::VlmResult<void> text_with_options_inner(std::int32_t x, std::int32_t y, std::string_view text,
                                                   const font::OutlineFont& font, Ink ink,
                                                   const font::ImageFontTextOptions& options);
    // Lines split at "\n", each (empty ones too) the bottom of the box of
    // "A" measured without the anchor plus `spacing` below the one before,
    // as the font's multiline box measures them (an anchor moves every line
    // alike); the lines drawn before a failure stay drawn.
    error::VlmResult<void> multiline_text_with_options(std::string_view text, const font::OutlineFont& font, Ink ink,
                                                       const font::ImageFontTextOptions& options, double x, double y,
                                                       double spacing);
};

}  // namespace vellum::draw
