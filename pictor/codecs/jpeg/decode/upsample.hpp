// Chroma planes to full resolution: cropping a decoded plane (whole blocks of whole MCUs)
// to its visible size, and upsampling it by the component's factors. Factors 2x1 and 2x2
// use the triangular filter with edge replication; every other pair replicates samples.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace pictor::codecs::jpeg::decode::upsample {

// Rows 0..height-1 of `plane` (row stride `stride`), each cut to its first `width` bytes.
std::vector<std::uint8_t> crop_component(std::span<const std::uint8_t> plane, std::size_t stride, std::size_t width,
                                         std::size_t height);

// A cropped plane of width x height samples enlarged to (width * h) x (height * v).
std::vector<std::uint8_t> fancy_upsample(std::span<const std::uint8_t> plane, std::size_t width, std::size_t height,
                                         unsigned h, unsigned v);

}  // namespace pictor::codecs::jpeg::decode::upsample
