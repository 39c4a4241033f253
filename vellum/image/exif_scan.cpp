#include "vellum/image/exif_scan.hpp"

#include <algorithm>
#include <cstddef>

namespace vellum::image::exif_scan {

std::vector<std::uint8_t> jpeg_exif(std::span<const std::uint8_t> bytes) {
    const std::size_t n = bytes.size();
    if (n <= 5 || bytes[0] != 0xFF || bytes[1] != 0xD8) return {};
    std::size_t pos = 2;
    while (n - pos >= 4) {
        if (bytes[pos] != 0xFF) {
            ++pos;
            continue;
        }
        const std::uint8_t marker = bytes[pos + 1];
        if (marker == 0xD8 || marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) {
            pos += 2;  // standalone markers carry no length
            continue;
        }
        if (marker == 0xD9 || marker == 0xDA) break;  // end of image, start of scan
        const std::size_t len = (std::size_t{bytes[pos + 2]} << 8) | bytes[pos + 3];
        if (len < 2 || len + 2 > n - pos) break;
        if (marker == 0xE1) {
            const std::span<const std::uint8_t> payload = bytes.subspan(pos + 4, len - 2);
            static constexpr std::uint8_t EXIF_HEADER[6] = {'E', 'x', 'i', 'f', 0, 0};
            if (payload.size() >= 7 && std::equal(EXIF_HEADER, EXIF_HEADER + 6, payload.begin()))
                return {payload.begin(), payload.end()};
            return {};
        }
        pos += len + 2;
    }
    return {};
}

}  // namespace vellum::image::exif_scan
