// JPEG parsing, header probing, metadata measurement and baseline or progressive
// reconstruction called directly (no format detection); FF D8 is put in front when the input lacks it. Nothing
// may crash, hang or read out of bounds; a decoded image must hold exactly the bytes its
// size and layout call for, at the parsed frame size. (The header probe walks segments by
// their length fields and the parser by their contents, so on hostile files the two may
// find different frame headers; they are not compared here.) The
// first input byte, when odd, patches the frame to SOF0 so that progressive seeds reach the
// baseline path too.
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "decoded_checks.hpp"
#include "pictor/codecs/jpeg/decode/implementation.hpp"
#include "pictor/codecs/jpeg/decode/parser.hpp"
#include "pictor/codecs/jpeg/decode/progressive.hpp"
#include "pictor/codecs/jpeg/inspect.hpp"
#include "pictor/codecs/metadata_measure.hpp"

namespace {

// Frames above this size are parsed but not reconstructed: their planes would only measure
// the machine's memory, not the decoder.
constexpr std::uint64_t kMaxFuzzPixels = std::uint64_t{1} << 22;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::vector<std::uint8_t> file;
    if (size < 2 || data[0] != 0xFF || data[1] != 0xD8) file = {0xFF, 0xD8};
    file.insert(file.end(), data, data + size);
    if (size > 0 && (data[0] & 1)) {
        for (std::size_t i = 0; i + 1 < file.size(); ++i) {
            if (file[i] == 0xFF && file[i + 1] == 0xC2) {
                file[i + 1] = 0xC0;
                break;
            }
        }
    }
    const std::span<const std::uint8_t> bytes(file);
    (void)pictor::codecs::jpeg::inspect::inspect(bytes);
    (void)pictor::codecs::metadata_measure::measure_metadata_bytes(bytes, pictor::types::ImageFormat::Jpeg);
    auto parsed = pictor::codecs::jpeg::decode::parser::parse_jpeg(bytes);
    if (!parsed) return 0;
    if (std::uint64_t{parsed->width} * parsed->height > kMaxFuzzPixels) return 0;
    auto decoded = parsed->progressive
                       ? pictor::codecs::jpeg::decode::progressive::progressive_reconstruct(*parsed, bytes, nullptr)
                       : pictor::codecs::jpeg::decode::implementation::reconstruct_image(*parsed, bytes, nullptr);
    if (decoded) {
        fuzz_input::check_decoded(*decoded);
        if (decoded->width != parsed->width || decoded->height != parsed->height) fuzz_input::fail();
    }
    return 0;
}
