// The JPEG encoder's entry: one still image to a whole baseline or progressive JPEG file.
#pragma once

#include <cstdint>
#include <expected>
#include <vector>

#include "pictor/codecs/error.hpp"
#include "pictor/codecs/jpeg/encode/options.hpp"
#include "pictor/types.hpp"
#include "pictor/work_budget_token.hpp"

namespace pictor::codecs::jpeg::encode {

// Sides above this do not fit the frame header.
inline constexpr std::uint32_t kMaxSide = 65535;

// Which encoder the front hands an image to; General is the coefficient-plane path.
enum class EncoderPath : std::uint8_t { General, Fused420Rgb, Fused420Planes, Cmyk, Grayscale, Ycbcr422, Ycbcr444 };

// The front's choice for a valid image of an encodable mode: the streaming encoders serve
// only calls without a token, without optimised tables and (but for CMYK, which cannot be
// progressive) baseline; they take every image of 1024 pixels or more, and small ones of an
// aligned size. Colour 4:2:0 goes to the fused encoder from RGB at quality 26 or more and from
// planes below.
EncoderPath choose_encoder_path(types::ImageMode mode, std::uint32_t width, std::uint32_t height,
                                const JpegEncodeOptions& options, bool has_token) noexcept;

// Encodes `image` (modes L1, L8, Rgb8 as YCbCr, Cmyk8 stored inverted) into a file from SOI to
// EOI. With a token every stage spends work units; without one the faster coders are used.
// The bytes are the same either way.
std::expected<std::vector<std::uint8_t>, error::CodecError> encode_with_token(const types::DecodedImage& image,
                                                                             const JpegEncodeOptions& options,
                                                                             const WorkBudgetToken* token);

}  // namespace pictor::codecs::jpeg::encode
