// Palette operations of images (vellum::image): remapping a palette image's indices
// and handing its palette out in a raw mode.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "vellum/error.hpp"
#include "vellum/image.hpp"

namespace vellum::image {

// A new "P" image whose index i shows what old index map[i] showed: the palette is
// rebuilt from `source` (entries of 3 bytes up to 768 bytes, of 4 bytes when longer),
// else from the image's own palette ("P") or the grey ramp ("L"). Map bytes without
// a whole source entry add nothing. Palette alpha: the fourth bytes of 4-byte
// entries; or, from the image's own palette, its alpha at each mapped index (255
// beyond it). The image passed in is unchanged.
// ValueError "illegal image mode" (not "L" or "P"), "byte must be in range(0, 256)"
// (map longer than 256 bytes).
error::VlmResult<Image> remap_palette_with_source(const Image& image, std::span<const std::uint8_t> dest_map,
                                                  std::optional<std::span<const std::uint8_t>> source_palette);

// The palette in a raw mode ("R", "G", "B", "RGB", "RGBA", "RGBX"; by default the
// image's palette mode, else "RGB"). No palette: empty for "P" and "PA" images,
// nothing for others. ValueError "unrecognized raw mode" for other raw modes and
// for "RGBX" when the palette has alpha in use.
error::VlmResult<std::optional<Bytes>> getpalette_with_input(const Image& image,
                                                             std::optional<std::string_view> raw_mode);

}  // namespace vellum::image
