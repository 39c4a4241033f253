// Reading an image back as raw bytes (Image::tobytes and its variants) and its band
// names.
#include "vellum/image.hpp"
#include "vellum/image/modes.hpp"
#include "vellum/image/raw_pack.hpp"

namespace vellum::image {

namespace {

bool is_16bit_layout(DynamicTag tag) {
    const auto t = static_cast<std::uint8_t>(tag);
    return t >= 4 && t <= 7;
}

// The pixel samples of a buffer as bytes, in storage order, least significant byte
// first (only the width x height pixels, not any spare samples a buffer may carry).
std::span<const std::uint8_t> pixel_bytes(const DynamicImage& img) {
    const std::size_t n = std::size_t{img.width()} * img.height() * img.channel_count() * img.bytes_per_sample();
    return img.as_bytes().first(n);
}

// The 16-bit samples of a 16-bit layout.
std::span<const std::uint16_t> samples16(const DynamicImage& img) {
    return img.visit([](const auto& buf) -> std::span<const std::uint16_t> {
        using S = typename std::remove_cvref_t<decltype(buf)>::Subpixel;
        if constexpr (std::is_same_v<S, std::uint16_t>) return buf.inner_pixels();
        return {};
    });
}

}  // namespace

std::expected<Bytes, VlmError> Image::tobytes() const {
    auto m = mode();
    if (!m) return std::unexpected(std::move(m).error());
    return tobytes_formatted(*m);
}

std::expected<Bytes, VlmError> Image::tobytes_formatted(std::string_view mode) const {
    if (const auto* ix = get_if<Indexed>()) {
        const auto idx = ix->indices.inner_pixels();
        return Bytes(idx.begin(), idx.end());
    }
    auto px = materialized_shared();
    if (!px) return std::unexpected(std::move(px).error());
    const DynamicImage& img = **px;

    if (mode == "I;16B" && is_16bit_layout(img.tag())) return raw_pack::pack_u16_be(samples16(img));
    if (mode == "1" && img.tag() == DynamicTag::ImageLuma8) {
        const auto* buf = img.get_if<ImageLuma8>();
        return raw_pack::pack_bits(buf->inner_pixels(), buf->width(), buf->height());
    }
    // "I;16", "I;16L", "I;16N", "I", "F" and every other mode: the stored bytes.
    const auto bytes = pixel_bytes(img);
    return Bytes(bytes.begin(), bytes.end());
}

std::expected<Bytes, VlmError> Image::tobytes_unpacked() const {
    auto m = mode();
    if (!m) return std::unexpected(std::move(m).error());
    if (*m != "1") return tobytes_formatted(*m);
    auto px = materialized_shared();
    if (!px) return std::unexpected(std::move(px).error());
    const ImageLuma8 grey = (*px)->to_luma8();
    const auto s = grey.inner_pixels();
    return Bytes(s.begin(), s.end());
}

std::expected<std::vector<std::string>, VlmError> Image::getbands() const {
    auto m = mode();
    if (!m) return std::unexpected(std::move(m).error());
    std::vector<std::string> out;
    for (std::string_view b : modes::band_names(*m)) out.emplace_back(b);
    return out;
}

}  // namespace vellum::image
