// Which images the palette methods of `Image` treat as palette images.
#pragma once

#include "vellum/image.hpp"

namespace vellum_py {

// Index bytes, a source whose header says palette, or pixels whose stated mode
// is exactly "P". A test of the storage, made without decoding.
bool holds_palette_indices(const vellum::image::Image& image);

}  // namespace vellum_py
