// DynamicImage: dimensions, byte views and get_pixel.
#include "vellum/raster/dynamic.hpp"

#include <cassert>

#include "vellum/raster/dynamic_pixel.hpp"

namespace vellum::raster::dynamic {

// Looks the name up by the tag's numeric value, which the list follows in tag order; a value past
// the last tag gives "?".
std::string_view tag_name(DynamicTag tag) noexcept {
    static constexpr std::array<std::string_view, DYNAMIC_TAG_COUNT> names = {
        "ImageLuma8",  "ImageLumaA8",  "ImageRgb8",   "ImageRgba8",  "ImageLuma16",
        "ImageLumaA16", "ImageRgb16",  "ImageRgba16", "ImageRgb32F", "ImageRgba32F",
    };
    const auto i = static_cast<std::size_t>(tag);
    return i < names.size() ? names[i] : std::string_view("?");
}

namespace {

// Keeps the alternative count equal to the tag count, so storage_.index() can index the per-tag
// tables and be cast to DynamicTag.
static_assert(std::variant_size_v<DynamicImage::Storage> == DYNAMIC_TAG_COUNT);

// Picks the alternative at compile time by recursion: for tag 2 it steps I = 0, 1, 2 and builds
// the third alternative, zero-filled by its (width, height) constructor.
template <std::size_t I = 0>
DynamicImage zeroed_from(std::size_t tag, std::uint32_t width, std::uint32_t height) {
    if constexpr (I + 1 < DYNAMIC_TAG_COUNT) {
        if (tag != I) return zeroed_from<I + 1>(tag, width, height);
    }
    return DynamicImage(std::variant_alternative_t<I, DynamicImage::Storage>(width, height));
}

}  // namespace

DynamicImage DynamicImage::zeroed(DynamicTag tag, std::uint32_t width, std::uint32_t height) {
    // The variant's alternatives are in tag order; the last one takes any tag past it.
    return zeroed_from(static_cast<std::size_t>(tag), width, height);
}

std::uint32_t DynamicImage::width() const noexcept {
    // std::visit dispatches on the held alternative; every buffer type has width(), so one generic
    // lambda serves all ten.
    return std::visit([](const auto& b) { return b.width(); }, storage_);
}

std::uint32_t DynamicImage::height() const noexcept {
    return std::visit([](const auto& b) { return b.height(); }, storage_);
}

std::span<const std::uint8_t> DynamicImage::as_bytes() const noexcept {
    return std::visit(
        [](const auto& b) {
            // Takes the whole sample array, not just len() samples, so the byte count is sample
            // count times sample size: a 2 x 1 ImageRgb16 gives 6 samples, 12 bytes.
            const auto& v = b.as_raw();
            // Reading any object's bytes through unsigned char is well defined.
            return std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(v.data()),
                                                 v.size() * sizeof(v[0]));
        },
        storage_);
}

std::optional<std::span<std::uint8_t>> DynamicImage::as_bytes_mut() noexcept {
    return std::visit(
        [](auto& b) -> std::optional<std::span<std::uint8_t>> {
            using B = std::remove_cvref_t<decltype(b)>;
            // Resolved per alternative at compile time: only the 8-bit-sample layouts, tags 0 to
            // 3, yield bytes.
            if constexpr (std::is_same_v<typename B::Subpixel, std::uint8_t>) {
                auto s = b.inner_pixels_mut();
                // All of the array, as as_bytes shows it (a from_raw buffer may
                // be longer than its pixels).
                return std::span<std::uint8_t>(s.data(), b.as_raw().size());
            } else {
                return std::nullopt;
            }
        },
        storage_);
}

Rgba<std::uint8_t> DynamicImage::get_pixel(std::uint32_t x, std::uint32_t y) const {
    return std::visit(
        [x, y](const auto& b) {
            using B = std::remove_cvref_t<decltype(b)>;
            // With clip_luma16 false, ImageLuma16 samples are narrowed rather than clipped;
            // pixel_view asserts that x and y lie inside the buffer.
            return detail::rgba8_of<B, /*clip_luma16=*/false>(b.pixel_view(x, y).data());
        },
        storage_);
}

}  // namespace vellum::raster::dynamic
