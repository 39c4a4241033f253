// The check every produced image passes before it becomes an image's pixels: a
// backend's batch result, an evaluated pipeline, a drawing's pixels, a decoded
// file. Readers of the pixels index the buffer by the image's size and by the
// bytes per pixel of its storage, so a buffer whose length, size or storage
// does not fit the mode the image reports would be read past its end; such a
// result is refused where it is made, as an internal error, and never handed on.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "vellum/error.hpp"
#include "vellum/image/cells.hpp"
#include "vellum/pipeline.hpp"
#include "vellum/raster/dynamic.hpp"

namespace vellum::image {

class Image;

// Whether pixels stored in `layout` may carry the logical mode `mode`: the
// storage the mode is held in ("RGBX", "CMYK", "I" and "F" in 8-bit RGBA, the
// "I;16" family in 16-bit grey, "P" as grey index bytes, "La" as grey and
// alpha, "LAB" in 8-bit RGB), and for the modes
// named by their storage alone ("L", "LA", "RGB", "RGBA", "I;16") every layout
// of that name (16-bit and float RGB are "RGB"). Unknown modes have no layout.
bool layout_holds_mode(raster::dynamic::DynamicTag layout, std::string_view mode) noexcept;

// The layout new pixels of a mode are made in: the first that layout_holds_mode
// accepts (the 8-bit one where there are several); none for unknown modes.
std::optional<raster::dynamic::DynamicTag> fresh_layout(std::string_view mode) noexcept;

// Ok when `pixels` are fit to be an image of `mode`: the buffer holds exactly
// width x height x bytes per pixel of its layout, the layout may carry the mode,
// and the size is `expected` when a size is expected. Otherwise an internal
// error naming the mode, the layout and both sizes. `origin` says who made the
// pixels ("GPU batch result", "decoded image", ...).
error::VlmResult<void> check_result_pixels(const DynamicImage& pixels, std::string_view mode,
                                           std::optional<Size> expected, std::string_view origin);

// check_result_pixels for a backend's result of `ops` run on `source` held in
// `mode` (nothing: the mode its layout names): the size and mode expected are
// those predicted from the ops, where the ops let them be predicted; the buffer
// length is checked in any case.
error::VlmResult<void> check_batch_result(std::span<const pipeline::PipelineOp> ops, const DynamicImage& source,
                                          const std::optional<std::string>& mode, const DynamicImage& result,
                                          std::string_view origin);

// Ok unless `image` holds pixels (the Materialized state) whose buffer or
// storage layout does not fit the mode it reports; then the internal error that
// reading them gives.
error::VlmResult<void> check_materialized(const Image& image);

// The name of a layout as the messages give it ("ImageRgb8", ...).
std::string_view layout_name(raster::dynamic::DynamicTag layout) noexcept;

}  // namespace vellum::image
