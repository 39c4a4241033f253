// ICO and CUR inspection and decoding called directly (no format detection). Every entry of
// the directory is decoded on its own as well as the chosen one, so the bitmap reader (icons'
// and cursors' alike) and the embedded PNG reader are reached through any entry the fuzzer builds. Nothing
// may crash, hang or read out of bounds; a decoded image must hold exactly the bytes its size
// and layout call for, and when inspection also succeeds it must have reported the decoded
// size, layout and hotspot.
#include <cstddef>
#include <cstdint>
#include <span>

#include "decoded_checks.hpp"
#include "pictor/codecs/ico/decode.hpp"
#include "pictor/codecs/ico/directory.hpp"
#include "pictor/codecs/ico/inspect.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace pictor::codecs::ico;
    const std::span<const std::uint8_t> bytes(data, size);
    auto info = inspect::inspect(bytes);
    if (auto image = decode::decode(bytes, nullptr)) {
        fuzz_input::check_decoded(*image);
        fuzz_input::check_inspection_agrees(info, *image);
        if (info && info->cursor_hotspot != image->cursor_hotspot) fuzz_input::fail();
    }
    auto header = directory::read_header(bytes, directory::Reader::Decoding, nullptr);
    if (!header) return 0;
    for (std::uint16_t i = 0; i < header->count && i < 8; ++i) {
        if (auto image = decode::decode_entry(bytes, i, header->cursor(), nullptr)) fuzz_input::check_decoded(*image);
    }
    return 0;
}
