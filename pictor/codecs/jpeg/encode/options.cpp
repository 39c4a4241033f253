/*
 * Names a subsampling choice; Auto falls through to the 4:2:0 name, so any decision made by name
 * treats it as 4:2:0.
 */
#include "pictor/codecs/jpeg/encode/options.hpp"

namespace pictor::codecs::jpeg::encode {

std::string_view subsampling_name(JpegSubsampling s) noexcept {
    switch (s) {
        case JpegSubsampling::Yuv444: return "444";
        case JpegSubsampling::Yuv422: return "422";
        case JpegSubsampling::Yuv420:
        case JpegSubsampling::Auto: break;
    }
    return "420";
}

}  // namespace pictor::codecs::jpeg::encode
