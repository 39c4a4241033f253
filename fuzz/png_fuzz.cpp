// PNG inspection, verification and decoding called directly (no format detection).
// The signature is put in front when the input lacks it, and when the first byte is odd
// every chunk's CRC is recomputed before the run: otherwise nearly every mutation of a
// chunk before the first IDAT would die at the checksum and the chunk parsers behind it
// would stay out of reach. Nothing may crash, hang or read out of bounds; a decoded image
// must hold exactly the bytes its size and layout call for (palette indices are left to the
// dispatcher's validation, as in the decoder), and when inspection also succeeds it must
// have reported the decoded size and layout.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "decoded_checks.hpp"
#include "pictor/codecs/png/crc.hpp"
#include "pictor/codecs/png/decode.hpp"
#include "pictor/codecs/png/inspect.hpp"

namespace {

void fix_crcs(std::vector<std::uint8_t>& file) {
    std::size_t at = 8;
    while (at + 12 <= file.size()) {
        const std::uint64_t length = (std::uint64_t(file[at]) << 24) | (std::uint64_t(file[at + 1]) << 16) |
                                     (std::uint64_t(file[at + 2]) << 8) | file[at + 3];
        if (length > file.size() - at - 12) break;
        const std::span<const std::uint8_t> covered(file.data() + at + 4, std::size_t(length) + 4);
        const std::uint32_t crc = pictor::codecs::png::crc::crc32(covered);
        const std::size_t c = at + 8 + std::size_t(length);
        file[c] = std::uint8_t(crc >> 24);
        file[c + 1] = std::uint8_t(crc >> 16);
        file[c + 2] = std::uint8_t(crc >> 8);
        file[c + 3] = std::uint8_t(crc);
        at = c + 4;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const bool repair = (data[0] & 1) != 0;
    std::vector<std::uint8_t> file;
    const auto& sig = pictor::codecs::png::decode::kSignature;
    const std::span<const std::uint8_t> rest(data + 1, size - 1);
    if (rest.size() < sig.size() || !std::equal(sig.begin(), sig.end(), rest.begin())) {
        file.assign(sig.begin(), sig.end());
    }
    file.insert(file.end(), rest.begin(), rest.end());
    if (repair) fix_crcs(file);

    const std::span<const std::uint8_t> bytes(file);
    auto info = pictor::codecs::png::inspect::inspect(bytes);
    if (info) (void)pictor::codecs::png::inspect::verify(bytes);
    auto decoded = pictor::codecs::png::decode::decode(bytes, nullptr);
    if (decoded) {
        fuzz_input::check_decoded(decoded->image);
        fuzz_input::check_inspection_agrees(info, decoded->image);
        if (decoded->consumed > bytes.size()) fuzz_input::fail();
    }
    return 0;
}
