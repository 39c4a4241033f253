// The quantisation matrices and rate-distortion lambdas of one segment, expanded from its
// quantiser index and the frame's two chroma deltas. The steps are the decoder's own
// dequantisation tables, so encoder and decoder agree on every reconstructed value.
#pragma once

#include <array>
#include <cstdint>

namespace pictor::codecs::webp::encode::vp8 {

// All arrays by raster position of the coefficient (0 is the DC term).
struct QuantMatrix {
    std::array<std::uint32_t, 16> bias{};     // rounding bias, 17-bit fixed point
    std::array<std::uint32_t, 16> zthresh{};  // magnitudes up to this quantise to 0
    std::array<std::uint16_t, 16> q{};        // step
    std::array<std::uint16_t, 16> iq{};       // (1 << 17) / step
    std::array<std::uint16_t, 16> sharpen{};  // added to a magnitude before quantising
};

struct SegmentMatrices {
    QuantMatrix y1;  // luma 4x4 blocks
    QuantMatrix y2;  // the luma DC (Walsh-Hadamard) block
    QuantMatrix uv;  // chroma blocks
    std::int32_t lambda_i4 = 0;
    std::int32_t lambda_i16 = 0;
    std::int32_t lambda_uv = 0;
    std::int32_t lambda_mode = 0;
    std::int32_t tlambda = 0;
    std::int32_t lambda_trellis_i4 = 0;
    std::int32_t lambda_trellis_i16 = 0;
};

// Entry i: max(ac step * 155 / 100, 8).
std::uint16_t y2_ac_step(std::uint8_t index) noexcept;

// `index` 0..127 (asserted).
SegmentMatrices segment_matrices(std::uint8_t index, std::int8_t uv_dc_delta, std::int8_t uv_ac_delta) noexcept;

}  // namespace pictor::codecs::webp::encode::vp8
