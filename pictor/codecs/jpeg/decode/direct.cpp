#include "pictor/codecs/jpeg/decode/implementation.hpp"

namespace pictor::codecs::jpeg::decode::implementation {

// The fused paths for grey, CMYK, 4:2:0, 4:2:2 and 4:4:4 files plug in here, in that order,
// each declining what it does not take (progressive frames always). Until they exist every
// image is declined and takes the generic path, which gives the same pixels for every file.
std::expected<std::optional<types::DecodedImage>, error::CodecError> reconstruct_direct(const BaselineJob& job) {
    (void)job;
    return std::nullopt;
}

}  // namespace pictor::codecs::jpeg::decode::implementation
