// Materialisation: turning any image into pixels (decoding a source, copying palette
// indices, evaluating a pipeline through the backend dispatcher), the palette path of
// "P" and "PA" pipelines, `preserve_mode`, the uncached evaluation used for
// verification, and the backend lock of a pipeline.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "vellum/compute/backend.hpp"
#include "vellum/image.hpp"

namespace vellum::image {

using raster::dynamic::ImageLumaA8;

// A kernel's result given back the layout of its input: the 8-bit layouts are
// restored (grey from the red channel, grey+alpha from red and alpha, RGB and RGBA by
// conversion); 16-bit and float layouts are not restored.
DynamicImage preserve_mode(DynamicTag layout, DynamicImage result);

// Palette indices to colours: RGBA when `alpha` is not empty, else RGB. Entries
// beyond the palette read as black; missing alpha reads as 255.
DynamicImage expand_palette(const ImageLuma8& indices, std::span<const std::uint8_t> palette,
                            std::span<const std::uint8_t> alpha);
// Index (first channel) and alpha (second channel) to RGBA.
DynamicImage expand_palette_alpha(const ImageLumaA8& index_and_alpha, std::span<const std::uint8_t> palette);

// What a pipeline on `base` starts from: the base's own pixels (not a palette image,
// or a palette image without a palette), its index values (every operation is
// palette-safe), or the colours of its palette: index and alpha of a "PA" base
// expanded to RGBA, the indices of a "P" base to RGB or, with palette alpha, RGBA.
// `palette` is the pipeline's own palette, when it carries one.
enum class PaletteStart { Plain, Indices, IndexAndAlpha, Colours };
PaletteStart palette_start(const Image& base, bool all_safe, const std::optional<Bytes>& palette);
// The mode of the expanded colours a pipeline on `base` starts from ("RGB" or
// "RGBA"), or none when it starts from the base's pixels or index values. The mode
// prediction starts here, so that it names the layout the kernels are handed.
std::optional<std::string> palette_expansion_mode(const Image& base, const PipelineOps& ops,
                                                  const std::optional<Bytes>& palette,
                                                  const std::optional<Bytes>& palette_alpha);

// An owned copy of the materialised pixels, after the storage check of "I" and "F"
// images (at most MAX_PIXELS pixels, exactly 4 bytes a pixel).
std::expected<DynamicImage, VlmError> materialize(const Image& image);
// The same check, handing out the shared pixels instead of a copy (for readers).
PixelsResult materialize_shared_checked(const Image& image);
// The pixels an operation works on: palette images expanded through their palette.
std::expected<DynamicImage, VlmError> materialize_for_ops(const Image& image);
// A non-lazy copy of an image.
std::expected<Image, VlmError> materialized_branch(const Image& image);
// The image of decoded pixels with the source's format, header and EXIF.
std::expected<Image, VlmError> image_from_materialized(Pixels pixels, std::optional<ImageFormat> format,
                                                       std::optional<ImageInfo> header, std::optional<SharedBytes> exif);
// The same for pixels held by no one else: a "P" image takes its index plane over
// instead of copying it.
std::expected<Image, VlmError> image_from_decoded(DynamicImage pixels, std::optional<ImageFormat> format,
                                                  std::optional<ImageInfo> header, std::optional<SharedBytes> exif);

// Pixels computed from scratch, without reading or filling any cell (the source is
// decoded again). `ops` are the operations to run on `image`.
std::expected<DynamicImage, VlmError> evaluate_pipeline_uncached(const Image& image,
                                                                 std::span<const pipeline::PipelineOp> ops,
                                                                 const std::optional<std::string>& explicit_mode,
                                                                 BackendLock lock, const std::optional<Bytes>& palette,
                                                                 const std::optional<Bytes>& palette_alpha);

// Records a backend lock in a pipeline and in every image its operations refer to,
// without touching images shared with other holders. Non-pipeline images are left
// unchanged.
void lock_backend_recursive(Image& image, compute::Backend backend);

}  // namespace vellum::image
