// The one error type of every WebP decoder: a fixed list of failure kinds without payloads.
// The decode path turns it into a codec error whose message names the kind.
#pragma once

#include <cstdint>
#include <string_view>

namespace pictor::codecs::webp::native::decoding_error {

enum class DecodingError : std::uint8_t {
    IoError = 0,
    WebpSignatureInvalid = 1,
    ChunkMissing = 2,
    ChunkHeaderInvalid = 3,
    InvalidAlphaPreprocessing = 4,
    InvalidCompressionMethod = 5,
    ImageTooLarge = 6,
    FrameOutsideImage = 7,
    LosslessSignatureInvalid = 8,
    VersionNumberInvalid = 9,
    InvalidColorCacheBits = 10,
    HuffmanError = 11,
    BitStreamError = 12,
    TransformError = 13,
    Vp8MagicInvalid = 14,
    ColorSpaceInvalid = 15,
    InconsistentImageSizes = 16,
    UnsupportedFeature = 17,
    InvalidChunkSize = 18,
    NoMoreFrames = 19,
};

// The variant's name as written above ("HuffmanError").
std::string_view variant_name(DecodingError e) noexcept;

}  // namespace pictor::codecs::webp::native::decoding_error
