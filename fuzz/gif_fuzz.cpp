// GIF inspection, decoding and re-encoding called directly; "GIF89a" is put in front when the
// input lacks a GIF signature. Nothing may crash, hang or read out of bounds. A decoded image
// must be valid (every index has a palette entry) and have the size inspection reported; saved
// again it must decode to the same colours.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "decoded_checks.hpp"
#include "pictor/codecs/gif/decode.hpp"
#include "pictor/codecs/gif/encode.hpp"
#include "pictor/codecs/gif/inspect.hpp"

namespace {

// RGBA of every pixel (grey spread, indices through the palette).
std::vector<std::uint8_t> colours(const pictor::types::DecodedImage& img) {
    std::vector<std::uint8_t> out;
    for (std::uint8_t v : img.pixels) {
        if (img.mode == pictor::types::ImageMode::P8) {
            const auto& p = *img.palette;
            out.insert(out.end(), p.rgb.begin() + 3 * v, p.rgb.begin() + 3 * v + 3);
            out.push_back(v < p.alpha.size() ? p.alpha[v] : 255);
        } else {
            out.insert(out.end(), {v, v, v, 255});
        }
    }
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static constexpr std::uint8_t k89[] = {'G', 'I', 'F', '8', '9', 'a'};
    static constexpr std::uint8_t k87[] = {'G', 'I', 'F', '8', '7', 'a'};
    std::vector<std::uint8_t> file;
    const bool signed_gif = size >= 6 && (std::equal(k89, k89 + 6, data) || std::equal(k87, k87 + 6, data));
    if (!signed_gif) file.assign(k89, k89 + 6);
    file.insert(file.end(), data, data + size);
    const std::span<const std::uint8_t> bytes(file);

    auto info = pictor::codecs::gif::inspect::inspect(bytes);
    auto decoded = pictor::codecs::gif::decode::decode(bytes, nullptr);
    if (!decoded) return 0;
    const pictor::types::DecodedImage& img = decoded->image;
    fuzz_input::check_decoded(img);
    if (!img.validate()) fuzz_input::fail();
    if (decoded->consumed > bytes.size()) fuzz_input::fail();
    if (info && (info->width != img.width || info->height != img.height)) fuzz_input::fail();

    // Small images go round once more through the writer.
    if (std::uint64_t{img.width} * img.height > (1u << 16)) return 0;
    auto again = pictor::codecs::gif::encode::encode(img, {});
    // A decoded canvas may outgrow what a GIF can store (a frame placed near
    // 65535); the writer refuses that, as it must.
    if (!again && img.width <= 0xFFFF && img.height <= 0xFFFF) fuzz_input::fail();
    if (!again) return 0;
    auto back = pictor::codecs::gif::decode::decode(*again, nullptr);
    if (!back || back->image.width != img.width || back->image.height != img.height) fuzz_input::fail();
    if (colours(back->image) != colours(img)) fuzz_input::fail();
    return 0;
}
