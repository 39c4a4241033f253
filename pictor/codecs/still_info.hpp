// What inspection reports for a file that holds one still image and was read to its end.
// The readers add what only they know (palette, source description, cursor hotspot).
#pragma once

#include <cstdint>

#include "pictor/types.hpp"

namespace pictor::codecs {

inline types::ImageInfo complete_still_info(types::ImageFormat format, types::ImageMode mode, std::uint32_t width,
                                            std::uint32_t height, std::uint8_t bit_depth) {
    types::ImageInfo info;
    info.format = format;
    info.mode = mode;
    info.width = width;
    info.height = height;
    info.bit_depth = bit_depth;
    info.frame_count = 1;
    info.animated = false;
    info.complete = true;
    return info;
}

}  // namespace pictor::codecs
