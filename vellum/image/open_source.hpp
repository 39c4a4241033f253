// The image model's side of the codec boundary: opening encoded bytes as a lazy
// Source image (format detected, header read, no pixel decoded), decoding it once,
// converting the codec library's decoded pixels into a pixel buffer, preparing an
// image for an encoder, and loading a lazy image in place.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "pictor/types.hpp"
#include "vellum/image/encoded_bytes.hpp"
#include "vellum/image.hpp"

namespace vellum::image {

using pictor::types::DecodedImage;
using pictor::types::ImageError;

// A Source image of the bytes. With `formats`, every name is parsed first (the first
// bad one fails with UnknownFormat) and the detected format must be among them.
// Detection, inspection and a disallowed format all fail with
// UnidentifiedImageError "memory", except a header whose dimensions the
// reader refuses: DimensionError (decode_pixels_error for more pixels than
// the decoders take, checked_dims.hpp).
std::expected<Image, VlmError> open_bytes_with_formats(std::vector<std::uint8_t> bytes,
                                                       const std::optional<std::vector<std::string>>& formats);
// The same for bytes held elsewhere (a mapped file); the image keeps `bytes`
// alive while it needs them.
std::expected<Image, VlmError> open_encoded_with_formats(std::shared_ptr<const EncodedBytes> bytes,
                                                         const std::optional<std::vector<std::string>>& formats);

// A codec failure as the image model reports it: unknown format →
// UnidentifiedImageError "memory"; malformed data → IOError "cannot load this image";
// anything else → ImageError wrapping it.
VlmError translate_decode_error(const ImageError& e);

// Decoded pixels as a pixel buffer, by the decoded mode; every layout's byte count is
// checked before anything is allocated. The rvalue form takes 8-bit sample arrays
// over without a copy (the decoded image's pixels are left empty or unspecified);
// the const form works on a copy of the decoder's array.
std::expected<DynamicImage, VlmError> decoded_to_dynamic(DecodedImage&& decoded);
std::expected<DynamicImage, VlmError> decoded_to_dynamic(const DecodedImage& decoded);

// The record's structural check, computed once per opened file. Nothing for images
// that are not opened sources.
std::optional<ImageError> verify_source(const Image& image);

// What an encoder receives for this image, holding its pixels itself.
std::expected<DecodedImage, VlmError> decoded_for_encoding(const Image& image);
// The same image with its pixels shared with this image's own buffer (which the result
// keeps alive) when they already are the encoder's layout (see shared_encoding_pixels), not
// copied; palette images and converted layouts get pixels of their own.
std::expected<DecodedImage, VlmError> shared_for_encoding(const Image& image);

// Replaces a lazy image by its loaded form, in place.
std::expected<void, VlmError> load(Image& image);

// The image that load() makes of a Pipeline image, from its pixels: Indexed for a
// "P" pipeline with a palette, Materialized with its mode and palette otherwise.
Image loaded_pipeline(const Image& image, const Pixels& pixels);
// The same for a Pipeline image whose pixels are already computed; none otherwise.
// Used where a new image would keep the pipeline, or its operations, under it: the
// pixels stand in for it, so nothing is computed twice (an operation drawing from
// the random generator would draw again, and give other pixels than the image
// showed) and its chain of older images and their results can be released.
std::optional<Image> settled_pipeline(const Image& image);

}  // namespace vellum::image
