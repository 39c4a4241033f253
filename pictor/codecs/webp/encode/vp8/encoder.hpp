// The lossy (VP8 key frame) encoder's driver: colour conversion, padding, analysis, mode
// decision, the two partitions and the frame header, then the container.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <span>
#include <vector>

#include "pictor/codecs/error.hpp"
#include "pictor/codecs/webp/encode/budget.hpp"
#include "pictor/codecs/webp/encode/vp8/yuv.hpp"

namespace pictor::codecs::webp::encode::vp8 {

// The 14-bit size fields of the frame header.
inline constexpr std::uint32_t kMaxLossySide = 16383;
// The 19-bit first partition length of the frame tag.
inline constexpr std::uint64_t kMaxFirstPartition = 524287;

struct LossyEncodeParams {
    std::uint8_t quality = 80;  // 0..100
    std::uint8_t method = 4;    // 0..6
    // The format's limit; tests lower it to reach the 16x16-only fallback on small frames.
    std::uint64_t first_partition_limit = kMaxFirstPartition;
};

// Repeats the last column to the right and the last row downwards; `samples` counts the
// samples written by the calls of one frame (one check per 1024). A plane of the padded size
// is returned as it is.
template <class Check>
std::expected<std::vector<std::uint8_t>, error::CodecError> pad_plane(std::vector<std::uint8_t> plane,
                                                                      std::uint32_t width, std::uint32_t height,
                                                                      std::uint32_t padded_width,
                                                                      std::uint32_t padded_height, Check check,
                                                                      std::uint64_t& samples);

// The 10-byte uncompressed frame header.
std::array<std::uint8_t, 10> build_frame_header(std::uint32_t width, std::uint32_t height,
                                                std::uint64_t first_partition_len) noexcept;

// Unpadded planes to a whole VP8 frame. `reconstruction`, when given, receives the padded
// planes a decoder rebuilds before its loop filter.
template <class Check>
std::expected<std::vector<std::uint8_t>, error::CodecError> encode_vp8_planes(Planes planes, std::uint32_t width,
                                                                              std::uint32_t height,
                                                                              const LossyEncodeParams& params,
                                                                              Check check,
                                                                              Planes* reconstruction = nullptr);

// Whole files: RGB to the simple form, RGBA (some alpha below 255) with its ready "ALPH"
// payload to the extended form.
template <class Check>
std::expected<std::vector<std::uint8_t>, error::CodecError> encode_vp8_lossy(std::span<const std::uint8_t> rgb,
                                                                             std::uint32_t width, std::uint32_t height,
                                                                             const LossyEncodeParams& params,
                                                                             Check check);
template <class Check>
std::expected<std::vector<std::uint8_t>, error::CodecError> encode_vp8_lossy_rgba(
    std::span<const std::uint8_t> rgba, std::uint32_t width, std::uint32_t height, const LossyEncodeParams& params,
    std::span<const std::uint8_t> alpha_payload, Check check);

}  // namespace pictor::codecs::webp::encode::vp8
