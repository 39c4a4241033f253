// TIFF inspection and first-page decoding called directly (no format detection). When the
// input does not start with a TIFF header, the first byte chooses one ("II*\0" when even,
// "MM\0*" when odd) and the rest follows it, so mutations spend their time in the
// directory, strip, tile and decompression code rather than on the magic. Nothing may
// crash, hang or read out of bounds; a decoded page must hold exactly the bytes its size
// and layout call for and report a consumed length inside the input, and when inspection
// also succeeds it must have reported the decoded size and layout.
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "decoded_checks.hpp"
#include "pictor/codecs/tiff/decode.hpp"
#include "pictor/codecs/tiff/inspect.hpp"

namespace {

bool has_header(const std::uint8_t* d, std::size_t n) {
    if (n < 4) return false;
    return (d[0] == 'I' && d[1] == 'I' && d[2] == 42 && d[3] == 0) ||
           (d[0] == 'M' && d[1] == 'M' && d[2] == 0 && d[3] == 42);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::vector<std::uint8_t> file;
    if (has_header(data, size)) {
        file.assign(data, data + size);
    } else if (size > 0) {
        static constexpr std::uint8_t kLittle[4] = {'I', 'I', 42, 0};
        static constexpr std::uint8_t kBig[4] = {'M', 'M', 0, 42};
        const std::uint8_t* magic = (data[0] & 1) ? kBig : kLittle;
        file.assign(magic, magic + 4);
        file.insert(file.end(), data + 1, data + size);
    }
    const std::span<const std::uint8_t> bytes(file);
    // Pages of up to 178,956,970 pixels are valid and take seconds to fill under the
    // sanitizers; a page the inspector sizes above 2^22 pixels is inspected only, so that
    // the time goes into structure rather than into filling large buffers.
    auto info = pictor::codecs::tiff::inspect::inspect_tiff(bytes);
    if (info && std::uint64_t{info->width} * info->height > (1u << 22)) return 0;
    auto decoded = pictor::codecs::tiff::decode::decode_ifd(bytes, nullptr);
    if (decoded) {
        fuzz_input::check_decoded(decoded->first);
        fuzz_input::check_inspection_agrees(info, decoded->first);
        if (decoded->second > bytes.size()) fuzz_input::fail();
    }
    return 0;
}
