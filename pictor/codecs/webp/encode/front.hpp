// The WebP encoder's entry: options, pixel preparation (every accepted layout to packed RGB or
// RGBA), routing to the lossy encoder (with an alpha plane when some pixel is not opaque) and
// the metadata chunks.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <vector>

#include "pictor/codecs/error.hpp"
#include "pictor/codecs/webp/encode/options.hpp"
#include "pictor/types.hpp"
#include "pictor/work_budget_token.hpp"

namespace pictor::codecs::webp::encode {

enum class PixelLayout : std::uint8_t { Rgb, Rgba };

struct PreparedPixels {
    std::span<const std::uint8_t> data;  // borrowed from the image or from `owned`
    std::vector<std::uint8_t> owned;
    PixelLayout layout = PixelLayout::Rgb;

    bool has_nonopaque_alpha() const noexcept;
};

// L1, P8, L8, La8, Rgb8, Rgba8, Cmyk8 and L16 to packed RGB or RGBA; Unsupported "WebP encoder
// does not support this image mode" for the other modes.
std::expected<PreparedPixels, error::CodecError> prepare_pixels(const types::DecodedImage& image,
                                                                const WorkBudgetToken* token);

// The bytes of a whole WebP file. Without a token nothing is checked; with one, each stage
// spends work units. The bytes are the same either way.
std::expected<std::vector<std::uint8_t>, error::CodecError> encode_with_token(const types::DecodedImage& image,
                                                                             const WebPEncodeOptions& options,
                                                                             const WorkBudgetToken* token);

}  // namespace pictor::codecs::webp::encode
