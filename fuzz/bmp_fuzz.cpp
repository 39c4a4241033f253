// BMP inspection and decoding called directly (no format detection); "BM" is put in front
// when the input lacks it. Nothing may crash, hang or read out of bounds. A decoded image
// must hold exactly the bytes its size and layout call for; its palette indices are not
// checked here because the reader leaves that to the dispatcher's validation. When
// inspection also succeeds it must have reported the decoded size and layout.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <vector>

#include "pictor/codecs/bmp/decode.hpp"
#include "pictor/codecs/bmp/inspect.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::vector<std::uint8_t> file;
    if (size < 2 || data[0] != 'B' || data[1] != 'M') file = {'B', 'M'};
    file.insert(file.end(), data, data + size);
    const std::span<const std::uint8_t> bytes(file);
    auto info = pictor::codecs::bmp::inspect::inspect(bytes);
    auto decoded = pictor::codecs::bmp::decode::decode(bytes, nullptr);
    if (decoded) {
        const auto& img = *decoded;
        // What inspection reports must be what decoding gives.
        if (info && (info->width != img.width || info->height != img.height || info->mode != img.mode)) std::abort();
        auto want = pictor::types::pixel_byte_count(img.mode, img.width, img.height);
        if (!want || *want != img.pixels.size() || img.width == 0 || img.height == 0) std::abort();
        if (img.color_type != pictor::types::color_type_for(img.mode)) std::abort();
    }
    return 0;
}
