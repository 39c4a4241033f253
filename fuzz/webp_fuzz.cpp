// WebP inspection, verification and decoding called directly (no format detection). An input
// that does not start with "RIFF" becomes the payload of a simple lossless file, so most runs
// reach the lossless bitstream; the first byte is then forced to the lossless signature unless
// it is odd, which keeps the signature check reachable too. Nothing may crash, hang or read
// out of bounds; a decoded image holds exactly the bytes of its size and layout, verification
// accepts every file that decodes, and inspection, when it succeeds, agrees on size and layout.
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "decoded_checks.hpp"
#include "pictor/codecs/webp/decode.hpp"
#include "pictor/codecs/webp/inspect.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::vector<std::uint8_t> file;
    if (size >= 4 && data[0] == 'R' && data[1] == 'I' && data[2] == 'F' && data[3] == 'F') {
        file.assign(data, data + size);
    } else {
        const auto n = static_cast<std::uint32_t>(size);
        const std::uint32_t riff = n + 12 + (n & 1);
        file = {'R', 'I', 'F', 'F', std::uint8_t(riff), std::uint8_t(riff >> 8), std::uint8_t(riff >> 16),
                std::uint8_t(riff >> 24), 'W', 'E', 'B', 'P', 'V', 'P', '8', 'L', std::uint8_t(n),
                std::uint8_t(n >> 8), std::uint8_t(n >> 16), std::uint8_t(n >> 24)};
        file.insert(file.end(), data, data + size);
        if (size > 0 && (data[0] & 1) == 0) file[20] = 0x2F;
        if (n & 1) file.push_back(0);
    }
    const std::span<const std::uint8_t> bytes(file);
    auto info = pictor::codecs::webp::inspect::inspect(bytes);
    const bool verified = pictor::codecs::webp::decode::verify(bytes).has_value();
    auto decoded = pictor::codecs::webp::decode::decode(bytes, nullptr);
    if (decoded) {
        fuzz_input::check_decoded(*decoded);
        fuzz_input::check_inspection_agrees(info, *decoded);
        if (!verified) fuzz_input::fail();
    }
    return 0;
}
