// JPEG, GIF and WebP header inspection called directly. The first byte chooses the format
// (modulo 3) and the rest is the file; when it lacks the format's signature ("FF D8",
// "GIF89a", "RIFF" + length + "WEBP") one is put in front, the WebP length field set to
// the real length, so mutations reach the segment, block and chunk walkers. Then the same
// bytes go through detection and the inspection and verification front ends. Nothing may
// crash, hang or read out of bounds, and a reported size must be non-empty.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <vector>

#include "pictor/codecs/gif/inspect.hpp"
#include "pictor/codecs/inspect.hpp"
#include "pictor/codecs/jpeg/inspect.hpp"
#include "pictor/codecs/webp/inspect.hpp"
#include "pictor/detect.hpp"

namespace {

bool starts_with(std::span<const std::uint8_t> b, std::span<const std::uint8_t> prefix) {
    return b.size() >= prefix.size() && std::equal(prefix.begin(), prefix.end(), b.begin());
}

void check(const pictor::types::ImageInfo& info) {
    if (info.width == 0 || info.height == 0) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::span<const std::uint8_t> rest(data + 1, size - 1);
    std::vector<std::uint8_t> file;
    switch (data[0] % 3) {
        case 0: {
            static constexpr std::uint8_t kSoi[] = {0xFF, 0xD8};
            if (!starts_with(rest, kSoi)) file.assign(std::begin(kSoi), std::end(kSoi));
            file.insert(file.end(), rest.begin(), rest.end());
            if (auto info = pictor::codecs::jpeg::inspect::inspect(file)) check(*info);
            (void)pictor::codecs::jpeg::inspect::verify_header(file);
            break;
        }
        case 1: {
            static constexpr std::uint8_t kGif[] = {'G', 'I', 'F', '8', '9', 'a'};
            static constexpr std::uint8_t kGif87[] = {'G', 'I', 'F', '8', '7', 'a'};
            if (!starts_with(rest, kGif) && !starts_with(rest, kGif87)) file.assign(std::begin(kGif), std::end(kGif));
            file.insert(file.end(), rest.begin(), rest.end());
            if (auto info = pictor::codecs::gif::inspect::inspect(file)) check(*info);
            (void)pictor::codecs::gif::inspect::metadata_bytes(file);
            break;
        }
        default: {
            static constexpr std::uint8_t kRiff[] = {'R', 'I', 'F', 'F'};
            if (starts_with(rest, kRiff)) {
                file.assign(rest.begin(), rest.end());
            } else {
                const std::uint32_t length = std::uint32_t(rest.size() + 4);
                file = {'R', 'I', 'F', 'F', std::uint8_t(length), std::uint8_t(length >> 8),
                        std::uint8_t(length >> 16), std::uint8_t(length >> 24), 'W', 'E', 'B', 'P'};
                file.insert(file.end(), rest.begin(), rest.end());
            }
            if (auto info = pictor::codecs::webp::inspect::inspect(file)) check(*info);
            break;
        }
    }
    if (auto format = pictor::detect_format(file)) {
        if (auto info = pictor::codecs::inspect_format(file, *format)) check(*info);
        (void)pictor::codecs::verify_format(file, *format);
    }
    return 0;
}
