// Transparency of images (vellum::image): the palette transparency a decoded palette
// image still carries in its file header, which palette mode and transparency an
// image reports, and putting a constant alpha into an image.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <variant>
#include <vector>

#include "vellum/error.hpp"
#include "vellum/image.hpp"

namespace vellum::image {

// One palette index that is fully transparent.
struct SingleIndex {
    std::uint8_t index = 0;
    friend bool operator==(const SingleIndex&, const SingleIndex&) = default;
};
// Alpha bytes, one per palette entry from index 0 on.
struct AlphaList {
    Bytes alpha;
    friend bool operator==(const AlphaList&, const AlphaList&) = default;
};
// None (monostate), a single transparent index, or a list of alpha bytes.
using PendingPaletteTransparency = std::variant<std::monostate, SingleIndex, AlphaList>;

// The palette transparency of the header of a palette image (a pipeline answers for
// its innermost base): a list of 255s with exactly one 0 (below position 256) is a
// SingleIndex; any other non-empty list an AlphaList; no header, no transparency or
// an empty list: none. Not a palette image: none.
PendingPaletteTransparency pending_palette_transparency(const Image& image);

// "RGBA" for a palette image with a non-empty palette alpha and no pending
// transparency, "RGB" for other palette images, nothing for the rest.
std::optional<std::string_view> palette_mode(const Image& image);

// Whether the image has an alpha band (mode "RGBA", "RGBa", "LA", "La", "PA"),
// pending palette transparency, a colour key, or (palette images) a non-empty
// palette alpha.
bool has_transparency_data(const Image& image);

// The colour key an image keeps from its file (a PNG tRNS on a grey or RGB image),
// in the sample values of its pixels: one sample for "1" (0 or 255), "L" and "I;16",
// three for "RGB". It belongs to the file's own mode: an image whose mode differs
// from its header's (a conversion, say) has none. A pipeline answers for its
// innermost base.
std::optional<std::vector<std::uint16_t>> color_key(const Image& image);

// The image with its colour key turned into alpha: "RGB" becomes "RGBA", "1", "L"
// and "I;16" become "LA" (grey by the layout conversion), every pixel that has the
// key exactly (compared before any conversion) gets alpha 0 and every other pixel
// 255. Format, header (without the key) and EXIF are kept. Nothing when the image
// has no colour key; materialisation errors are returned.
error::VlmResult<std::optional<Image>> with_color_key_applied(const Image& image);

// The mode an image must be converted to before a constant alpha can be put into
// it: "LA" for "1", "F", "I" and the "I;16" family, "RGBA" for "HSV" and "YCbCr",
// nothing otherwise.
std::optional<std::string_view> putalpha_conversion_target(std::string_view mode);

// Appends a PutAlpha operation (the image becomes the new pipeline image).
// ValueError "conversion from {} to {} not supported" when a conversion is needed
// first, "unsupported putalpha mode: {}" for a mode without a pixel mode code.
error::VlmResult<void> putalpha(Image& image, std::uint8_t alpha);

}  // namespace vellum::image
