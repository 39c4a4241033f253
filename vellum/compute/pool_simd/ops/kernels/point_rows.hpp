// Row bodies of the point kernels (invert, posterize mask, solarize, per-channel
// 256-entry table), each mapping n bytes from `in` to `out` (the same pointer for
// in-place work) in 16-byte blocks; the last partial block goes through a zeroed
// block and only its n mod 16 valid bytes are stored, so nothing outside the n
// bytes is read or written.
//
// The bodies are written once (point_rows-inl.hpp) and compiled twice: with the
// native vector half (point_rows_vector.cpp, -msse4.1 on x86-64, NEON on AArch64)
// and with the scalar half (point_rows_scalar.cpp). `point_rows()` picks the
// vector set when the processor runs it (SSE4.1 asked once), else the scalar one;
// both give the same bytes, and the tests run both. One exception to "vector":
// the SSE4.1 set maps tables with byte loads, which the 16-shuffle lookup only
// matches on x86-64 (see lut_row in point_rows-inl.hpp); NEON looks tables up in
// registers.
//
// Contract of `lut`: `tables` holds channels x 256 bytes, band-major; byte i of
// the span belongs to channel i mod channels, so the span must start at a pixel
// boundary (callers pass whole rows). channels is 1 to 4.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>

#if defined(__x86_64__) || defined(__aarch64__)
#define VELLUM_HAS_VECTOR_POINT_ROWS 1
#else
#define VELLUM_HAS_VECTOR_POINT_ROWS 0
#endif

namespace vellum::compute::pool_simd::ops::kernels {

// Shuffle lanes of a group of C blocks (16 pixels of C interleaved bytes):
// plane c = OR over blocks b of shuffle(block b, gather[c][b]); block b = OR over
// planes c of shuffle(plane c, scatter[b][c]). A lane index of 0xff selects 0.
template <std::size_t C>
struct GroupMasks {
    std::uint8_t gather[C][C][16];
    std::uint8_t scatter[C][C][16];
};
template <std::size_t C>
constexpr GroupMasks<C> make_group_masks() {
    GroupMasks<C> m{};
    for (std::size_t c = 0; c < C; ++c)
        for (std::size_t b = 0; b < C; ++b)
            for (std::size_t j = 0; j < 16; ++j) {
                const std::size_t from = C * j + c;  // byte of pixel j, channel c, in the group
                m.gather[c][b][j] = from / 16 == b ? static_cast<std::uint8_t>(from % 16) : 0xff;
                const std::size_t to = 16 * b + j;  // byte j of block b
                m.scatter[b][c][j] = to % C == c ? static_cast<std::uint8_t>(to / C) : 0xff;
            }
    return m;
}
template <std::size_t C>
const GroupMasks<C>& group_masks() noexcept {
    static constexpr GroupMasks<C> masks = make_group_masks<C>();
    return masks;
}

struct PointRows {
    void (*invert)(const std::uint8_t* in, std::uint8_t* out, std::size_t n);
    void (*mask)(const std::uint8_t* in, std::uint8_t* out, std::size_t n, std::uint8_t keep);  // v AND keep
    void (*solarize)(const std::uint8_t* in, std::uint8_t* out, std::size_t n, std::uint8_t threshold);
    void (*lut)(const std::uint8_t* in, std::uint8_t* out, std::size_t n, std::size_t channels,
                const std::uint8_t* tables);
};

const PointRows& scalar_point_rows() noexcept;
#if VELLUM_HAS_VECTOR_POINT_ROWS
const PointRows& vector_point_rows() noexcept;
#endif

// Whether this processor runs the vector rows (x86-64: SSE4.1; AArch64: always).
bool vector_rows_supported() noexcept;
// The set the kernels use: the vector rows where supported, else the scalar rows.
const PointRows& point_rows() noexcept;
// Test-only: true makes `point_rows()` return the scalar rows (the bytes are the same).
void force_scalar_point_rows_for_tests(bool on) noexcept;

}  // namespace vellum::compute::pool_simd::ops::kernels
