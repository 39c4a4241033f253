// Chroma planes to full resolution: cropping a decoded plane (whole blocks of whole MCUs)
// to its visible size, and upsampling it by the component's factors. Factors 2x1 and 2x2
// use the triangular filter with edge replication; every other pair replicates samples.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "pictor/types.hpp"

namespace pictor::codecs::jpeg::decode::upsample {

// Rows 0..height-1 of `plane` (row stride `stride`), each cut to its first `width` bytes.
types::PixelBytes crop_component(std::span<const std::uint8_t> plane, std::size_t stride, std::size_t width,
                                 std::size_t height);

// A cropped plane of width x height samples enlarged to (width * h) x (height * v).
std::vector<std::uint8_t> fancy_upsample(std::span<const std::uint8_t> plane, std::size_t width, std::size_t height,
                                         unsigned h, unsigned v);

// Row y (0 <= y < height * v) of that enlargement, read from the top-left width x height
// corner of a plane with the given row stride (so no cropped copy is needed), written to
// out[0 .. width * h). `sums` holds at least `width` entries of scratch space.
void upsample_row(std::span<const std::uint8_t> plane, std::size_t stride, std::size_t width, std::size_t height,
                  unsigned h, unsigned v, std::size_t y, std::uint8_t* out, std::uint32_t* sums);

}  // namespace pictor::codecs::jpeg::decode::upsample
