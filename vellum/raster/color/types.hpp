// The four pixel types (vellum::raster::color::types): each a fixed
// array of channel values of one sample type.
//
//   Luma  1 channel   luma
//   LumaA 2 channels  luma, alpha
//   Rgb   3 channels  red, green, blue
//   Rgba  4 channels  red, green, blue, alpha
//
// They are aggregates: `Rgba<std::uint8_t>{10, 20, 30, 255}` builds one, `p[i]`
// reads channel i, `p.data` is the std::array of channels.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "vellum/raster/traits/primitive.hpp"

namespace vellum::raster::color::types {

using traits::primitive::Primitive;

#define VELLUM_RASTER_PIXEL_TYPE(NAME, N)                                                  \
    template <Primitive T>                                                                 \
    struct NAME {                                                                          \
        using Subpixel = T;                                                                \
        static constexpr std::size_t CHANNEL_COUNT = N;                                    \
        std::array<T, N> data;                                                             \
        constexpr T& operator[](std::size_t i) noexcept { return data[i]; }                \
        constexpr const T& operator[](std::size_t i) const noexcept { return data[i]; }    \
        constexpr std::span<T, N> channels() noexcept { return data; }                     \
        constexpr std::span<const T, N> channels() const noexcept { return data; }         \
        /* Copies the channels out of a slice of exactly N samples. */                     \
        static constexpr NAME from_slice(std::span<const T, N> s) noexcept {               \
            NAME p{};                                                                      \
            for (std::size_t i = 0; i < N; ++i) p.data[i] = s[i];                          \
            return p;                                                                      \
        }                                                                                  \
        /* Sample-wise equality: float channels compare as floats (NaN != NaN). */         \
        friend constexpr bool operator==(const NAME&, const NAME&) = default;              \
    };

VELLUM_RASTER_PIXEL_TYPE(Luma, 1)
VELLUM_RASTER_PIXEL_TYPE(LumaA, 2)
VELLUM_RASTER_PIXEL_TYPE(Rgb, 3)
VELLUM_RASTER_PIXEL_TYPE(Rgba, 4)

#undef VELLUM_RASTER_PIXEL_TYPE

}  // namespace vellum::raster::color::types
