/*
 * Turns a decoded image into WebP bytes. prepare converts each supported mode to 8-bit RGB or
 * RGBA, borrowing the source bytes for Rgb8 and Rgba8 and filling an owned buffer for the rest.
 * encode_checked validates the options and dimensions, prepares the pixels, runs the lossless or
 * lossy encoder and, when any metadata option is set, rewraps the result in the extended
 * container. The exported entry points choose Checked when a token is given and Unchecked when it
 * is null, so both run the same body.
 */
#include "pictor/codecs/webp/encode/front.hpp"

#include <algorithm>

#include "pictor/codecs/webp/encode/alpha.hpp"
#include "pictor/codecs/webp/encode/budget.hpp"
#include "pictor/codecs/webp/encode/container.hpp"
#include "pictor/codecs/webp/encode/vp8/encoder.hpp"
#include "pictor/codecs/webp/encode/vp8l/encoder.hpp"

namespace pictor::codecs::webp::encode {
namespace {

using types::DecodedImage;
using types::ImageMode;

// Any other mode is refused before validation or conversion.
bool supported_mode(ImageMode mode) {
    switch (mode) {
        case ImageMode::L1:
        case ImageMode::P8:
        case ImageMode::L8:
        case ImageMode::La8:
        case ImageMode::Rgb8:
        case ImageMode::Rgba8:
        case ImageMode::Cmyk8:
        case ImageMode::L16: return true;
        default: return false;
    }
}

error::CodecError unsupported_mode() {
    return error::CodecError::unsupported("WebP encoder does not support this image mode");
}

// Converts pixel by pixel: `f(i, out)` writes pixel i; one check every 1024 pixels.
template <class Check, class F>
std::expected<void, error::CodecError> convert(std::vector<std::uint8_t>& out, std::size_t n, std::size_t channels,
                                               Check check, F f) {
    // The buffer is sized up front, and f writes exactly channels bytes at offset i * channels.
    out.resize(n * channels);
    Cadence<Check, 1024> cadence{check};
    for (std::size_t i = 0; i < n; ++i) {
        f(i, out.data() + i * channels);
        PICTOR_TRY(cadence.tick());
    }
    return {};
}

template <class Check>
std::expected<PreparedPixels, error::CodecError> prepare(const DecodedImage& image, Check check) {
    PICTOR_TRY(check());
    const auto src = image.pixel_bytes();
    const std::size_t w = image.width;
    const std::size_t n = w * image.height;
    PreparedPixels p;
    switch (image.mode) {
        case ImageMode::Rgb8:
            // No conversion is needed here: owned stays empty, so the final assignment leaves data
            // on the source bytes.
            p.data = src;
            p.layout = PixelLayout::Rgb;
            break;
        case ImageMode::Rgba8:
            p.data = src;
            p.layout = PixelLayout::Rgba;
            break;
        case ImageMode::L1: {
            // Rows are padded to whole bytes, and bits are read most significant first. With w =
            // 10 a row takes 2 bytes, and pixel x = 9 is bit 6 of the second byte. A set bit
            // becomes white.
            const std::size_t row = (w + 7) / 8;
            PICTOR_TRY(convert(p.owned, n, 3, check, [&](std::size_t i, std::uint8_t* o) {
                const std::size_t x = i % w, y = i / w;
                const bool set = ((src[y * row + x / 8] >> (7 - x % 8)) & 1U) != 0;
                std::fill_n(o, 3, set ? std::uint8_t{255} : std::uint8_t{0});
            }));
            break;
        }
        // The three-channel cases leave layout at the PreparedPixels default.
        case ImageMode::L8:
            PICTOR_TRY(convert(p.owned, n, 3, check, [&](std::size_t i, std::uint8_t* o) { std::fill_n(o, 3, src[i]); }));
            break;
        case ImageMode::L16:
            PICTOR_TRY(convert(p.owned, n, 3, check, [&](std::size_t i, std::uint8_t* o) {
                // min(sample, 255): the low byte unless the high byte is set.
                std::fill_n(o, 3, src[2 * i + 1] != 0 ? std::uint8_t{255} : src[2 * i]);
            }));
            break;
        case ImageMode::Cmyk8:
            PICTOR_TRY(convert(p.owned, n, 3, check, [&](std::size_t i, std::uint8_t* o) {
                // Each channel becomes (255 - ink) * (255 - K) / 255, rounded. For example, C = 0
                // with K = 128 gives (255 * 127 + 127) / 255 = 127.
                const std::uint32_t k = 255U - src[4 * i + 3];
                for (std::size_t c = 0; c < 3; ++c) o[c] = static_cast<std::uint8_t>(((255U - src[4 * i + c]) * k + 127) / 255);
            }));
            break;
        case ImageMode::La8: {
            bool translucent = false;
            Cadence<Check, 1024> cadence{check};
            // The scan stops at the first alpha other than 255, so a fully opaque LA image is sent
            // as grey RGB with no alpha.
            for (std::size_t i = 0; i < n && !translucent; ++i) {
                translucent = src[2 * i + 1] != 255;
                PICTOR_TRY(cadence.tick());
            }
            if (translucent) {
                p.layout = PixelLayout::Rgba;
                PICTOR_TRY(convert(p.owned, n, 4, check, [&](std::size_t i, std::uint8_t* o) {
                    std::fill_n(o, 3, src[2 * i]);
                    o[3] = src[2 * i + 1];
                }));
            } else {
                PICTOR_TRY(convert(p.owned, n, 3, check, [&](std::size_t i, std::uint8_t* o) { std::fill_n(o, 3, src[2 * i]); }));
            }
            break;
        }
        case ImageMode::P8: {
            const std::vector<std::uint8_t> none;  // empty: allocates nothing
            // Without a palette both tables are empty, so every pixel becomes opaque black.
            const auto& rgb = image.palette ? image.palette->rgb : none;
            const auto& alpha = image.palette ? image.palette->alpha : none;
            std::vector<std::uint8_t> rgba;
            PICTOR_TRY(convert(rgba, n, 4, check, [&](std::size_t i, std::uint8_t* o) {
                const std::size_t idx = src[i];
                // An index past the colour table gives black, and one past the alpha table gives
                // alpha 255.
                if (3 * idx + 3 <= rgb.size()) {
                    std::copy_n(rgb.begin() + static_cast<std::ptrdiff_t>(3 * idx), 3, o);
                } else {
                    std::fill_n(o, 3, std::uint8_t{0});
                }
                o[3] = idx < alpha.size() ? alpha[idx] : 255;
            }));
            bool opaque = true;
            // The RGBA buffer is kept only when some pixel is translucent; otherwise the first
            // three bytes of each pixel are copied out.
            for (std::size_t i = 0; i < n && opaque; ++i) opaque = rgba[4 * i + 3] == 255;
            if (opaque) {
                PICTOR_TRY(convert(p.owned, n, 3, check,
                                   [&](std::size_t i, std::uint8_t* o) { std::copy_n(rgba.data() + 4 * i, 3, o); }));
            } else {
                p.owned = std::move(rgba);
                p.layout = PixelLayout::Rgba;
            }
            break;
        }
        default: return std::unexpected(unsupported_mode());
    }
    // Converted modes point data at the owned buffer.
    if (!p.owned.empty()) p.data = p.owned;
    PICTOR_TRY(check());
    return p;
}

// One check before the 1024th, 2048th, ... pixel examined.
template <class Check>
std::expected<bool, error::CodecError> has_nonopaque_alpha(const PreparedPixels& px, Check check) {
    // RGB input never has alpha; RGBA input returns true at the first alpha byte below 255.
    if (px.layout != PixelLayout::Rgba) return false;
    const std::size_t n = px.data.size() / 4;
    for (std::size_t i = 0; i < n; ++i) {
        if constexpr (Check::kActive) {
            if (i != 0 && i % 1024 == 0) PICTOR_TRY(check());
        }
        if (px.data[4 * i + 3] != 255) return true;
    }
    return false;
}

template <class Check>
std::expected<std::vector<std::uint8_t>, error::CodecError> encode_lossy(const PreparedPixels& px, std::uint32_t width,
                                                                        std::uint32_t height,
                                                                        const vp8::LossyEncodeParams& params,
                                                                        Check check) {
    // Three-channel pixels go straight to the lossy encoder.
    if (px.layout == PixelLayout::Rgb) return vp8::encode_vp8_lossy(px.data, width, height, params, check);
    PICTOR_TRY_ASSIGN(const bool translucent, has_nonopaque_alpha(px, check));
    if (!translucent) {
        // Opaque RGBA: the alpha bytes are dropped.
        std::vector<std::uint8_t> rgb(px.data.size() / 4 * 3);
        for (std::size_t i = 0, n = px.data.size() / 4; i < n; ++i) std::copy_n(px.data.data() + 4 * i, 3, rgb.data() + 3 * i);
        PICTOR_TRY(check());
        return vp8::encode_vp8_lossy(rgb, width, height, params, check);
    }
    // For translucent input, the alpha plane is coded separately into the "ALPH" payload and
    // passed to the encoder along with the RGBA pixels.
    PICTOR_TRY_ASSIGN(auto alpha, encode_alpha_payload(px.data, width, height, check));
    return vp8::encode_vp8_lossy_rgba(px.data, width, height, params, alpha, check);
}

template <class Check>
std::expected<std::vector<std::uint8_t>, error::CodecError> encode_checked(const DecodedImage& image,
                                                                          const WebPEncodeOptions& options,
                                                                          Check check) {
    PICTOR_TRY(check());
    // Options are checked in this order, so an out-of-range quality is reported before a bad
    // method, mode or image.
    if (options.quality && *options.quality > 100) {
        return std::unexpected(error::CodecError::parameter("WebP quality must be between 0 and 100"));
    }
    if (options.method && *options.method > 6) {
        return std::unexpected(error::CodecError::parameter("WebP method must be between 0 and 6"));
    }
    if (!supported_mode(image.mode)) return std::unexpected(unsupported_mode());
    // The dispatch validates before calling; a direct caller gets the same refusal instead of
    // reads past its buffer.
    if (auto valid = image.validate(); !valid) {
        return std::unexpected(error::CodecError::from_image_error(valid.error()));
    }
    const bool lossless = options.lossless.value_or(false);
    // The lossless header holds 14-bit sides: refuse larger images before any conversion.
    if (lossless && (image.width < 1 || image.height < 1 || image.width > vp8l::kMaxLosslessSide ||
                     image.height > vp8l::kMaxLosslessSide)) {
        return std::unexpected(error::CodecError::dimensions("WebP lossless dimensions are invalid"));
    }
    // The frame header holds 14-bit sides: refuse larger images before any allocation.
    if (!lossless && (image.width > vp8::kMaxLossySide || image.height > vp8::kMaxLossySide)) {
        return std::unexpected(error::CodecError::dimensions("WebP lossy dimensions are invalid"));
    }
    PICTOR_TRY_ASSIGN(PreparedPixels px, prepare(image, check));
    // Options left unset take kDefaultQuality and kDefaultMethod.
    const vp8::LossyEncodeParams params{options.quality.value_or(kDefaultQuality),
                                        options.method.value_or(kDefaultMethod)};
    std::vector<std::uint8_t> encoded;
    if (lossless) {
        PICTOR_TRY_ASSIGN(encoded, vp8l::encode_lossless(px, image.width, image.height, check));
    } else {
        PICTOR_TRY_ASSIGN(encoded, encode_lossy(px, image.width, image.height, params, check));
    }
    PICTOR_TRY(check());
    // This is computed again on the prepared pixels because the extended header needs the alpha
    // flag whichever encoder ran.
    PICTOR_TRY_ASSIGN(const bool alpha, has_nonopaque_alpha(px, check));
    PICTOR_TRY(check());
    // With no metadata option set, the encoder's file is returned unwrapped. An option holding an
    // empty vector still counts as set.
    if (!options.icc_profile && !options.exif && !options.xmp) {
        PICTOR_TRY(check());
        return encoded;
    }
    // Metadata holds pointers into options, which stays alive for the whole rewrap call.
    const Metadata metadata{&options.icc_profile, &options.exif, &options.xmp};
    return rewrap_with_metadata(encoded, alpha, image.width, image.height, metadata, check);
}

}  // namespace

// Unchecked's check always succeeds, and has_nonopaque_alpha fails only through a check, so the
// expected always holds a value.
bool PreparedPixels::has_nonopaque_alpha() const noexcept { return *encode::has_nonopaque_alpha(*this, Unchecked{}); }

std::expected<PreparedPixels, error::CodecError> prepare_pixels(const DecodedImage& image,
                                                                const WorkBudgetToken* token) {
    // A null token selects the Unchecked instantiation, whose checks compile away.
    if (token) return prepare(image, Checked{token});
    return prepare(image, Unchecked{});
}

std::expected<std::vector<std::uint8_t>, error::CodecError> encode_with_token(const DecodedImage& image,
                                                                             const WebPEncodeOptions& options,
                                                                             const WorkBudgetToken* token) {
    if (token) return encode_checked(image, options, Checked{token});
    return encode_checked(image, options, Unchecked{});
}

}  // namespace pictor::codecs::webp::encode
