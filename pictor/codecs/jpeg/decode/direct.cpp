#include "pictor/codecs/jpeg/decode/implementation.hpp"

namespace pictor::codecs::jpeg::decode::implementation {

// The fused paths for grey, CMYK, 4:2:0, 4:2:2 and 4:4:4 files plug in here, in that order.
// Until they exist every image is declined and takes the generic path, which yields the
// same pixels for every file.
std::expected<std::optional<types::DecodedImage>, error::CodecError> reconstruct_direct(const BaselineJob& job) {
    if (job.info.progressive) return std::nullopt;
    return std::nullopt;
}

}  // namespace pictor::codecs::jpeg::decode::implementation
