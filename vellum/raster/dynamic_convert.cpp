// DynamicImage layout conversions: to_luma8, to_luma_alpha8,
// to_rgb8, to_rgba8, to_luma16. A conversion to the source's own layout copies
// the whole sample array; otherwise the result is allocated once at its final
// size and written pixel by pixel in row-major order from the first
// width x height source pixels.
#include <cstddef>
#include <type_traits>

#include "vellum/raster/dynamic.hpp"
#include "vellum/raster/dynamic_pixel.hpp"

namespace vellum::raster::dynamic {
namespace {

// Calls f(source pixel samples, destination pixel samples) for every pixel.
template <typename Dst, typename Src, typename F>
Dst map_pixels(const Src& src, F f) {
    Dst out = Dst::for_overwrite(src.width(), src.height());
    const std::size_t n = std::size_t{src.width()} * src.height();
    const auto* s = src.as_raw().data();
    auto* d = out.inner_pixels_mut().data();
    for (std::size_t i = 0; i < n; ++i) {
        f(s, d);
        s += Src::CHANNEL_COUNT;
        d += Dst::CHANNEL_COUNT;
    }
    return out;
}

template <typename Dst, typename F>
Dst convert(const DynamicImage::Storage& storage, F per_pixel) {
    return std::visit(
        [&](const auto& b) -> Dst {
            using B = std::remove_cvref_t<decltype(b)>;
            if constexpr (std::is_same_v<B, Dst>) {
                return b;  // the whole sample array, copied
            } else {
                return map_pixels<Dst>(b, [&](const typename B::Subpixel* s, typename Dst::Subpixel* d) {
                    per_pixel.template operator()<B>(s, d);
                });
            }
        },
        storage);
}

}  // namespace

ImageLuma8 DynamicImage::to_luma8() const {
    return convert<ImageLuma8>(storage_, []<typename B>(const typename B::Subpixel* s, std::uint8_t* d) {
        d[0] = detail::luma8_of<B>(s);
    });
}

ImageLumaA8 DynamicImage::to_luma_alpha8() const {
    return convert<ImageLumaA8>(storage_, []<typename B>(const typename B::Subpixel* s, std::uint8_t* d) {
        d[0] = detail::luma8_of<B>(s);
        d[1] = detail::alpha8_of<B>(s);
    });
}

ImageRgb8 DynamicImage::to_rgb8() const {
    return convert<ImageRgb8>(storage_, []<typename B>(const typename B::Subpixel* s, std::uint8_t* d) {
        const auto p = detail::rgb8_of<B, /*clip_luma16=*/true>(s);
        d[0] = p[0];
        d[1] = p[1];
        d[2] = p[2];
    });
}

ImageRgba8 DynamicImage::to_rgba8() const {
    return convert<ImageRgba8>(storage_, []<typename B>(const typename B::Subpixel* s, std::uint8_t* d) {
        if constexpr (std::is_same_v<B, ImageRgba32F>) {
            // Float RGBA goes through FromColor.
            Rgba<std::uint8_t> p{};
            color::from_color::FromColor::copy_from_color(p, Rgba<float>{s[0], s[1], s[2], s[3]});
            for (int c = 0; c < 4; ++c) d[c] = p[c];
        } else {
            const auto p = detail::rgba8_of<B, /*clip_luma16=*/true>(s);
            for (int c = 0; c < 4; ++c) d[c] = p[c];
        }
    });
}

ImageLuma16 DynamicImage::to_luma16() const {
    return convert<ImageLuma16>(storage_, []<typename B>(const typename B::Subpixel* s, std::uint16_t* d) {
        d[0] = detail::luma16_of<B>(s);
    });
}

}  // namespace vellum::raster::dynamic
