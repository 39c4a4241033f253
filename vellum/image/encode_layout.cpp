// The image -> encoder hand-off: one table from mode names to codec layouts, and
// the byte conversions the layouts need.
#include "vellum/image/encode_layout.hpp"

#include <array>
#include <bit>
#include <memory>
#include <string>

#include "vellum/image.hpp"
#include "vellum/image/raw_pack.hpp"
#include "vellum/ops/premultiply.hpp"

namespace vellum::image {

using pictor::types::ColorType;
using pictor::types::DecodedImage;
using raster::dynamic::DynamicImage;
using raster::dynamic::DynamicTag;

namespace {

// How the stored bytes become the layout's bytes.
enum class Transfer : std::uint8_t {
    Copy,           // the stored bytes are the layout's bytes
    PackBits,       // one byte per pixel -> packed rows, a set bit where the byte is not 0
    DropPadding,    // four bytes per pixel -> the first three
    Unpremultiply,  // premultiplied colour -> straight colour, alpha kept
    Samples16,      // 16-bit samples, least significant byte first
};

struct ModeLayout {
    std::string_view mode;
    ImageMode codec;
    DynamicTag storage;  // the storage the mode rides on
    Transfer transfer;
};

constexpr std::array<ModeLayout, 15> MODE_LAYOUTS = {{
    {"1", ImageMode::L1, DynamicTag::ImageLuma8, Transfer::PackBits},
    {"L", ImageMode::L8, DynamicTag::ImageLuma8, Transfer::Copy},
    {"LA", ImageMode::La8, DynamicTag::ImageLumaA8, Transfer::Copy},
    {"La", ImageMode::La8, DynamicTag::ImageLumaA8, Transfer::Unpremultiply},
    {"RGB", ImageMode::Rgb8, DynamicTag::ImageRgb8, Transfer::Copy},
    {"RGBA", ImageMode::Rgba8, DynamicTag::ImageRgba8, Transfer::Copy},
    {"RGBa", ImageMode::Rgba8, DynamicTag::ImageRgba8, Transfer::Unpremultiply},
    {"RGBX", ImageMode::Rgb8, DynamicTag::ImageRgba8, Transfer::DropPadding},
    {"CMYK", ImageMode::Cmyk8, DynamicTag::ImageRgba8, Transfer::Copy},
    {"I", ImageMode::I32, DynamicTag::ImageRgba8, Transfer::Copy},
    {"F", ImageMode::F32, DynamicTag::ImageRgba8, Transfer::Copy},
    {"I;16", ImageMode::L16, DynamicTag::ImageLuma16, Transfer::Samples16},
    {"I;16L", ImageMode::L16, DynamicTag::ImageLuma16, Transfer::Samples16},
    {"I;16N", ImageMode::L16, DynamicTag::ImageLuma16, Transfer::Samples16},
    {"I;16B", ImageMode::L16, DynamicTag::ImageLuma16, Transfer::Samples16},
}};

const ModeLayout* find_layout(std::string_view mode) noexcept {
    for (const ModeLayout& l : MODE_LAYOUTS)
        if (l.mode == mode) return &l;
    return nullptr;
}

// Exactly the width x height pixels of a buffer, in storage order.
std::span<const std::uint8_t> pixel_bytes(const DynamicImage& px) {
    const std::size_t n = std::size_t{px.width()} * px.height() * px.channel_count() * px.bytes_per_sample();
    return px.as_bytes().first(n);
}

pictor::types::PixelBytes samples16_le(const DynamicImage& px) {
    return px.visit([](const auto& buf) -> pictor::types::PixelBytes {
        using S = typename std::remove_cvref_t<decltype(buf)>::Subpixel;
        pictor::types::PixelBytes out;
        if constexpr (std::is_same_v<S, std::uint16_t>) {
            const auto samples = buf.inner_pixels();
            pictor::overwrite::reset_for_overwrite(out, 2 * samples.size());  // every byte is written next
            raw_pack::pack_u16_le_into(samples, out.data());
        }
        return out;
    });
}

pictor::types::PixelBytes transfer(const DynamicImage& px, Transfer how) {
    switch (how) {
        case Transfer::PackBits: {
            const auto bytes = pixel_bytes(px);
            const std::vector<std::uint8_t> packed = raw_pack::pack_bits(bytes, px.width(), px.height());
            return {packed.begin(), packed.end()};
        }
        case Transfer::DropPadding: {
            const auto bytes = pixel_bytes(px);
            pictor::types::PixelBytes out;
            out.reserve(bytes.size() / 4 * 3);
            for (std::size_t i = 0; i + 3 < bytes.size(); i += 4) out.insert(out.end(), &bytes[i], &bytes[i] + 3);
            return out;
        }
        case Transfer::Unpremultiply: {
            const DynamicImage straight = ops::premultiply::unpremultiply_alpha(px);
            const auto bytes = pixel_bytes(straight);
            return {bytes.begin(), bytes.end()};
        }
        case Transfer::Samples16: return samples16_le(px);
        case Transfer::Copy: break;
    }
    const auto bytes = pixel_bytes(px);
    return {bytes.begin(), bytes.end()};
}

// Whether the 16-bit samples' storage bytes are already least significant byte first.
constexpr bool kLittleEndianHost = std::endian::native == std::endian::little;

// The codec layout of a pixel buffer and how its bytes get there: the stored bytes as they
// are for a mode named after its own storage ("RGB" over 16-bit samples, say; the encoder
// takes it or refuses it), else the mode's table row.
struct Handoff {
    ImageMode codec;
    Transfer transfer;
};

error::VlmResult<Handoff> handoff_for(const DynamicImage& px, std::string_view mode) {
    if (layout_mode_name(px.tag()) == mode) {
        return Handoff{layout_codec_mode(px.tag()), px.bytes_per_sample() == 2 ? Transfer::Samples16 : Transfer::Copy};
    }
    const ModeLayout* l = find_layout(mode);
    if (l == nullptr) return std::unexpected(VlmError::os_error("cannot write mode " + std::string(mode)));
    if (px.tag() != l->storage) {
        return std::unexpected(VlmError::internal_error("mode " + std::string(mode) + " is held in " +
                                                        std::string(raster::dynamic::tag_name(px.tag()))));
    }
    return Handoff{l->codec, l->transfer};
}

// Whether the stored bytes already are the layout's bytes.
bool stored_bytes_are_layout(Transfer how) {
    return how == Transfer::Copy || (how == Transfer::Samples16 && kLittleEndianHost);
}

DecodedImage with_layout(const DynamicImage& px, ImageMode codec) {
    DecodedImage out;
    out.width = px.width();
    out.height = px.height();
    out.mode = codec;
    out.color_type = pictor::types::color_type_for(codec);
    return out;
}

}  // namespace

std::optional<ImageMode> encoding_mode_for(std::string_view mode) noexcept {
    if (const ModeLayout* l = find_layout(mode)) return l->codec;
    return std::nullopt;
}

bool has_encoding_layout(std::string_view mode) noexcept { return mode == "P" || find_layout(mode) != nullptr; }

error::VlmResult<DecodedImage> encoding_pixels(const DynamicImage& px, std::string_view mode) {
    auto handoff = handoff_for(px, mode);
    if (!handoff) return std::unexpected(std::move(handoff).error());
    DecodedImage out = with_layout(px, handoff->codec);
    out.pixels = transfer(px, handoff->transfer);
    return out;
}

error::VlmResult<DecodedImage> shared_encoding_pixels(const std::shared_ptr<const DynamicImage>& px,
                                                      std::string_view mode) {
    auto handoff = handoff_for(*px, mode);
    if (!handoff) return std::unexpected(std::move(handoff).error());
    if (!stored_bytes_are_layout(handoff->transfer)) return encoding_pixels(*px, mode);
    DecodedImage out = with_layout(*px, handoff->codec);
    out.shared_pixels = pictor::types::SharedPixels{px, pixel_bytes(*px)};
    return out;
}

}  // namespace vellum::image
