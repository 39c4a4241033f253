// Any bytes through detection, inspection, verification and decoding of every
// wired format: nothing may crash, hang or read out of bounds, and a decoded
// image must hold exactly the bytes its size and layout call for.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "pictor/codecs/inspect.hpp"
#include "pictor/decode.hpp"
#include "pictor/detect.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> bytes(data, size);
    auto format = pictor::detect_format(bytes);
    if (!format) return 0;
    (void)pictor::codecs::inspect_format(bytes, *format);
    (void)pictor::codecs::verify_format(bytes, *format);
    auto decoded = pictor::decode(bytes);
    if (decoded) {
        const auto& img = decoded->image;
        auto want = pictor::types::pixel_byte_count(img.mode, img.width, img.height);
        if (!want || *want != img.pixels.size()) std::abort();
    }
    return 0;
}
