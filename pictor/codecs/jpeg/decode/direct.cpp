#include "pictor/codecs/jpeg/decode/direct.hpp"

namespace pictor::codecs::jpeg::decode::implementation {

// The paths in their fixed order. A decline hands the image to the next path, which starts
// again from the first segment; an image or an error ends the search.
std::expected<std::optional<types::DecodedImage>, error::CodecError> reconstruct_direct(const BaselineJob& job) {
    using Path = DirectResult (*)(const BaselineJob&);
    static constexpr Path kPaths[] = {
        reconstruct_baseline_grayscale_direct_safe, reconstruct_baseline_cmyk_direct_safe,
        reconstruct_baseline_420_direct_safe,       reconstruct_baseline_422_direct_safe,
        reconstruct_baseline_444_direct_safe,
    };
    for (Path path : kPaths) {
        auto result = path(job);
        if (!result || *result) return result;
    }
    return std::nullopt;
}

}  // namespace pictor::codecs::jpeg::decode::implementation
