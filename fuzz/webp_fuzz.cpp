// WebP inspection, verification and decoding called directly (no format detection). An input
// that does not start with "RIFF" becomes the payload of a simple lossless file, so most runs
// reach the lossless bitstream; the first byte is then forced to the lossless signature unless
// it is odd, which keeps the signature check reachable too. An input starting with 'V' is
// the payload of a lossy chunk instead (key-frame start code forced, size kept below 1024 x
// 1024 so runs stay fast), and one starting with 'A' an extended lossy file whose ALPH
// chunk takes the number of bytes the next input byte says. Nothing may crash, hang or read
// out of bounds; a decoded image holds exactly the bytes of its size and layout, verification
// accepts every file that decodes, and inspection, when it succeeds, agrees on size and layout.
#include <cstddef>
#include <algorithm>
#include <cstdint>
#include <span>
#include <vector>

#include "decoded_checks.hpp"
#include "pictor/codecs/webp/decode.hpp"
#include "pictor/codecs/webp/inspect.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::vector<std::uint8_t> file;
    auto append_chunk = [&file](const char* fourcc, std::span<const std::uint8_t> payload) {
        const auto n = static_cast<std::uint32_t>(payload.size());
        file.insert(file.end(), fourcc, fourcc + 4);
        file.insert(file.end(), {std::uint8_t(n), std::uint8_t(n >> 8), std::uint8_t(n >> 16), std::uint8_t(n >> 24)});
        file.insert(file.end(), payload.begin(), payload.end());
        if (n & 1) file.push_back(0);
    };
    auto lossy_payload = [](std::span<const std::uint8_t> in) {
        std::vector<std::uint8_t> p(in.begin(), in.end());
        if (p.size() < 10) p.resize(10, 0);
        p[0] &= 0xFE;  // key frame
        p[3] = 0x9D, p[4] = 0x01, p[5] = 0x2A;
        p[7] &= 0x03, p[9] &= 0x03;
        return p;
    };
    auto finish_riff = [&file] {
        const auto riff = static_cast<std::uint32_t>(file.size() - 8);
        for (int i = 0; i < 4; ++i) file[4 + static_cast<std::size_t>(i)] = std::uint8_t(riff >> (8 * i));
    };
    if (size >= 1 && (data[0] == 'V' || data[0] == 'A')) {
        file = {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'E', 'B', 'P'};
        std::span<const std::uint8_t> in(data + 1, size - 1);
        if (data[0] == 'V') {
            append_chunk("VP8 ", lossy_payload(in));
        } else {
            const std::size_t alpha_len = in.empty() ? 0 : std::min<std::size_t>(in[0], in.size() - 1);
            const auto alph = in.subspan(in.empty() ? 0 : 1, alpha_len);
            const auto rest = lossy_payload(in.subspan(in.empty() ? 0 : 1 + alpha_len));
            const std::uint32_t w = (rest[6] | rest[7] << 8) & 0x3FFF, h = (rest[8] | rest[9] << 8) & 0x3FFF;
            const std::uint32_t cw = w == 0 ? 0 : w - 1, ch = h == 0 ? 0 : h - 1;
            const std::uint8_t vp8x[10] = {0x10, 0, 0, 0, std::uint8_t(cw), std::uint8_t(cw >> 8), 0,
                                           std::uint8_t(ch), std::uint8_t(ch >> 8), 0};
            append_chunk("VP8X", vp8x);
            append_chunk("ALPH", alph);
            append_chunk("VP8 ", rest);
        }
        finish_riff();
    } else if (size >= 4 && data[0] == 'R' && data[1] == 'I' && data[2] == 'F' && data[3] == 'F') {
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
