#include "pictor/codecs/webp/encode/alpha.hpp"

namespace pictor::codecs::webp::encode {

template <class Check>
std::expected<std::vector<std::uint8_t>, error::CodecError> encode_alpha_payload(std::span<const std::uint8_t> rgba,
                                                                                 Check check) {
    PICTOR_TRY(check());
    const std::size_t n = rgba.size() / 4;
    std::vector<std::uint8_t> payload;
    payload.reserve(n + 1);
    payload.push_back(0x00);
    Cadence<Check, 1024> cadence{check};
    for (std::size_t i = 0; i < n; ++i) {
        payload.push_back(rgba[4 * i + 3]);
        PICTOR_TRY(cadence.tick());
    }
    return payload;
}

template std::expected<std::vector<std::uint8_t>, error::CodecError> encode_alpha_payload<Unchecked>(
    std::span<const std::uint8_t>, Unchecked);
template std::expected<std::vector<std::uint8_t>, error::CodecError> encode_alpha_payload<Checked>(
    std::span<const std::uint8_t>, Checked);

}  // namespace pictor::codecs::webp::encode
