// Properties every decoded image must have, checked by the codec fuzz drivers.
#pragma once

#include "fuzz_input.hpp"
#include "pictor/types.hpp"

namespace fuzz_input {

// A decoded image holds exactly the bytes its size and layout call for, has
// no empty side, and names the colour type of its layout.
inline void check_decoded(const pictor::types::DecodedImage& img) {
    const auto want = pictor::types::pixel_byte_count(img.mode, img.width, img.height);
    if (!want || *want != img.pixels.size() || img.width == 0 || img.height == 0) fail();
    if (img.color_type != pictor::types::color_type_for(img.mode)) fail();
}

// When inspection succeeded too, it reported the size and layout that decoding gives.
template <class InspectResult>
void check_inspection_agrees(const InspectResult& info, const pictor::types::DecodedImage& img) {
    if (info && (info->width != img.width || info->height != img.height || info->mode != img.mode)) fail();
}

}  // namespace fuzz_input
