/*
 * Callable forms of the trellis quantiser; each forwards to trellis_quantize_inline, the
 * probability overload after building a rate table.
 */
#include "pictor/codecs/webp/encode/vp8/trellis.hpp"

#include "pictor/codecs/webp/encode/vp8/trellis_inline.hpp"

namespace pictor::codecs::webp::encode::vp8 {

bool trellis_quantize_block(Coeffs& coeffs, Levels& levels, const QuantMatrix& m, const CoeffProbs& probs, int ctx0,
                            int type, std::int32_t lambda) noexcept {
    // Built anew on every call, so callers pricing many blocks with the same probabilities do
    // better with the table overload.
    const RateTable rates(probs);
    return trellis_quantize_inline(coeffs, levels, m, rates, ctx0, type, lambda);
}

bool trellis_quantize_block(Coeffs& coeffs, Levels& levels, const QuantMatrix& m, const RateTable& rates, int ctx0,
                            int type, std::int32_t lambda) noexcept {
    return trellis_quantize_inline(coeffs, levels, m, rates, ctx0, type, lambda);
}

}  // namespace pictor::codecs::webp::encode::vp8
