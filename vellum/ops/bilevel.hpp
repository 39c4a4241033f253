// What the geometry operations do with the bytes of a "1" (bilevel) image, in
// one place for the CPU kernels, the vector backend and the GPU batches.
//
// A "1" image is stored one byte a pixel. Decoding and conversion leave only 0
// and 255, but sample arithmetic (box and Gaussian blur, the modulo chops,
// putdata, putpixel, a masked paste, reduce, point) can leave any byte, and
// such bytes stay until an operation rewrites them. The rule:
//   - no resampling filter mixes the samples of a "1" image: resize, thumbnail,
//     scale, contain, cover, fit and pad pick whole source pixels by Nearest,
//     whatever filter was asked for;
//   - `resize` alone makes its result bilevel again: after the pick (also when
//     the size is unchanged and the pick is a copy) every byte v becomes 255
//     when v >= 128 and 0 otherwise;
//   - thumbnail, scale, contain, cover, fit and pad keep the bytes they pick,
//     reduce keeps its box averages, and crop, transpose, rotate and expand
//     move bytes unchanged. (The fill of a pad or expand canvas is a colour,
//     not a sample: any non-zero grey fills with 255.)
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "vellum/pipeline/op_list.hpp"

namespace vellum::ops::bilevel {

inline constexpr std::uint8_t THRESHOLD = 128;

// One byte of a thresholded result.
constexpr std::uint8_t threshold(std::uint8_t v) noexcept { return v >= THRESHOLD ? 255 : 0; }

// Whether `mode` is the bilevel mode "1".
constexpr bool is_bilevel(std::optional<std::string_view> mode) noexcept { return mode && *mode == "1"; }

// Whether an operation of `kind` on a "1" image thresholds its result (Resize
// only; every other kind keeps the bytes it moves or averages).
constexpr bool thresholds_result(pipeline::OpKind kind) noexcept { return kind == pipeline::OpKind::Resize; }

// Whether an op of `kind` may stand in for one of `original` on an image of
// `mode` as far as this rule goes: always, except on a "1" image when exactly one
// of the two thresholds (a Thumbnail lowered to a Resize, say).
constexpr bool same_bilevel_result(pipeline::OpKind original, pipeline::OpKind kind,
                                   std::optional<std::string_view> mode) noexcept {
    return !is_bilevel(mode) || thresholds_result(original) == thresholds_result(kind);
}

// Every byte thresholded in place.
void threshold_bytes(std::span<std::uint8_t> bytes) noexcept;

// The 256 results of `threshold`, for the backends that map bytes by table.
std::array<std::uint8_t, 256> threshold_table() noexcept;

}  // namespace vellum::ops::bilevel
