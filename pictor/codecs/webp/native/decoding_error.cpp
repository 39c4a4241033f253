/*
 * Gives each DecodingError the text of its variant name.
 */
#include "pictor/codecs/webp/native/decoding_error.hpp"

#include <array>

namespace pictor::codecs::webp::native::decoding_error {

std::string_view variant_name(DecodingError e) noexcept {
    // Entry i is the name of the variant whose value is i, so the table must follow the enum's
    // order.
    static constexpr std::array<std::string_view, 20> kNames = {
        "IoError",          "WebpSignatureInvalid",     "ChunkMissing",          "ChunkHeaderInvalid",
        "InvalidAlphaPreprocessing", "InvalidCompressionMethod", "ImageTooLarge",  "FrameOutsideImage",
        "LosslessSignatureInvalid",  "VersionNumberInvalid",     "InvalidColorCacheBits", "HuffmanError",
        "BitStreamError",   "TransformError",           "Vp8MagicInvalid",       "ColorSpaceInvalid",
        "InconsistentImageSizes",    "UnsupportedFeature",       "InvalidChunkSize",     "NoMoreFrames",
    };
    const auto i = static_cast<std::size_t>(e);
    // A value outside the 20 listed variants yields "Unknown" instead of reading past the table.
    return i < kNames.size() ? kNames[i] : std::string_view("Unknown");
}

}  // namespace pictor::codecs::webp::native::decoding_error
