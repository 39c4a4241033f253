// Per-pixel forms of the sample rules for each of the ten layouts, shared by
// DynamicImage::get_pixel and the layout conversions.
// Internal to vellum/raster; other code uses the DynamicImage methods.
#pragma once

#include <cstdint>
#include <type_traits>

#include "vellum/raster/color/from_color.hpp"
#include "vellum/raster/color/types.hpp"

namespace vellum::raster::dynamic::detail {

namespace fc = color::from_color;

// One stored sample to 8 bits: identity, narrow, or float-to-8-bit.
template <typename T>
inline std::uint8_t sample_to8(T s) noexcept {
    if constexpr (std::is_same_v<T, std::uint8_t>) return s;
    else if constexpr (std::is_same_v<T, std::uint16_t>) return fc::narrow(s);
    else return fc::float_to_u8(s);
}

// The grey sample of a one- or two-channel layout to 8 bits. ImageLuma16 is
// clipped by the conversions and narrowed by get_pixel.
template <typename B, bool ClipLuma16>
inline std::uint8_t grey_to8(typename B::Subpixel s) noexcept {
    using T = typename B::Subpixel;
    if constexpr (std::is_same_v<T, std::uint16_t> && B::CHANNEL_COUNT == 1 && ClipLuma16) return fc::clip(s);
    else return sample_to8(s);
}

// 8-bit grey of a pixel (to_luma8's rule for every layout).
template <typename B>
inline std::uint8_t luma8_of(const typename B::Subpixel* s) noexcept {
    using T = typename B::Subpixel;
    if constexpr (B::CHANNEL_COUNT <= 2) return grey_to8<B, true>(s[0]);
    else if constexpr (std::is_same_v<T, std::uint8_t>) return fc::luma8(s[0], s[1], s[2]);
    else if constexpr (std::is_same_v<T, std::uint16_t>) return fc::narrow(fc::luma16(s[0], s[1], s[2]));
    else return fc::luma_f32_to_u8(s[0], s[1], s[2]);
}

// 16-bit grey of a pixel (to_luma16's rule).
template <typename B>
inline std::uint16_t luma16_of(const typename B::Subpixel* s) noexcept {
    using T = typename B::Subpixel;
    if constexpr (B::CHANNEL_COUNT <= 2) {
        if constexpr (std::is_same_v<T, std::uint8_t>) return fc::widen(s[0]);
        else return s[0];  // 16-bit grey layouts (no float grey layout exists)
    } else if constexpr (std::is_same_v<T, std::uint8_t>) {
        return fc::widen(fc::luma8(s[0], s[1], s[2]));
    } else if constexpr (std::is_same_v<T, std::uint16_t>) {
        return fc::luma16(s[0], s[1], s[2]);
    } else {
        return fc::luma_f32_to_u16(s[0], s[1], s[2]);
    }
}

// 8-bit alpha of a pixel: the stored alpha converted, or 255 when there is none.
template <typename B>
inline std::uint8_t alpha8_of(const typename B::Subpixel* s) noexcept {
    constexpr auto n = B::CHANNEL_COUNT;
    if constexpr (n == 2 || n == 4) return sample_to8(s[n - 1]);
    else return 255;
}

// The 8-bit RGB channels of a pixel.
template <typename B, bool ClipLuma16>
inline color::types::Rgb<std::uint8_t> rgb8_of(const typename B::Subpixel* s) noexcept {
    if constexpr (B::CHANNEL_COUNT <= 2) {
        const std::uint8_t l = grey_to8<B, ClipLuma16>(s[0]);
        return {l, l, l};
    } else {
        return {sample_to8(s[0]), sample_to8(s[1]), sample_to8(s[2])};
    }
}

template <typename B, bool ClipLuma16>
inline color::types::Rgba<std::uint8_t> rgba8_of(const typename B::Subpixel* s) noexcept {
    const auto c = rgb8_of<B, ClipLuma16>(s);
    return {c[0], c[1], c[2], alpha8_of<B>(s)};
}

}  // namespace vellum::raster::dynamic::detail
