// The colour stage as the general encoder path runs it: RGB to YCbCr planes and the plane
// downsampler, both spending work units when a token is given.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>
#include <vector>

#include "pictor/codecs/error.hpp"
#include "pictor/codecs/jpeg/kernels/rgb_to_ycbcr.hpp"
#include "pictor/work_budget_token.hpp"

namespace pictor::codecs::jpeg::encode {

using error::CodecError;

// Full-resolution Y, Cb, Cr planes. Without a token this is kernels::rgb_to_ycbcr_batch. With
// one: a unit before every row and one more after every 1024th pixel; a failed unit ends the
// call. An input shorter than width * height pixels is converted as far as it goes.
std::expected<kernels::YCbCrPlanes, CodecError> rgb_to_ycbcr(std::span<const std::uint8_t> rgb, std::size_t width,
                                                             std::size_t height, const WorkBudgetToken* token);

// One plane of out_width x out_height from a width x height plane with sampling factors h x v:
// 1x1 copies with edge replication; 2x1 and 2x2 average pairs or quads of samples (columns
// and rows past the edge repeat the last) with an alternating bias; 1x2 averages pairs of rows,
// truncated. Any zero size gives the zero-filled output. With a token: a unit before each
// output row and one after every 1024th output sample.
std::expected<std::vector<std::uint8_t>, CodecError> downsample(std::span<const std::uint8_t> plane,
                                                                std::size_t width, std::size_t height,
                                                                std::size_t out_width, std::size_t out_height,
                                                                std::uint8_t h, std::uint8_t v,
                                                                const WorkBudgetToken* token);

}  // namespace pictor::codecs::jpeg::encode
