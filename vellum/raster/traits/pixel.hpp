// The Pixel interface (vellum::raster::traits::pixel): a pixel type's
// channel count and sample type, and views of one pixel over a slice of samples.
#pragma once

#include <concepts>
#include <cstddef>
#include <span>

#include "vellum/raster/traits/primitive.hpp"

namespace vellum::raster::traits::pixel {

template <typename P>
concept Pixel = requires {
    typename P::Subpixel;
    { P::CHANNEL_COUNT } -> std::convertible_to<std::size_t>;
} && primitive::Primitive<typename P::Subpixel> && (P::CHANNEL_COUNT >= 1) && (P::CHANNEL_COUNT <= 4);

template <Pixel P>
using Subpixel = typename P::Subpixel;

template <Pixel P>
inline constexpr std::size_t channel_count = P::CHANNEL_COUNT;

// A read-only or writable view of one pixel: exactly CHANNEL_COUNT samples.
template <Pixel P>
using PixelView = std::span<const typename P::Subpixel, P::CHANNEL_COUNT>;
template <Pixel P>
using PixelViewMut = std::span<typename P::Subpixel, P::CHANNEL_COUNT>;

}  // namespace vellum::raster::traits::pixel
