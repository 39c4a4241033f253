// BMP inspection and decoding called directly (no format detection); "BM" is put in front
// when the input lacks it. Nothing may crash, hang or read out of bounds. A decoded image
// must hold exactly the bytes its size and layout call for; its palette indices are not
// checked here because the reader leaves that to the dispatcher's validation. When
// inspection also succeeds it must have reported the decoded size and layout.
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "decoded_checks.hpp"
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
        fuzz_input::check_decoded(*decoded);
        fuzz_input::check_inspection_agrees(info, *decoded);
    }
    return 0;
}
