// What the 512-bit and the 256-bit swap tiles (swap_tiles.hpp, swap_tiles_avx2.hpp)
// share: the pixel sizes they take, a tile's shape in registers of 16-byte lanes,
// and the byte shuffles that widen the odd sizes within each lane and pack them
// back. Plain C++ without intrinsics: each tile file loads the tables into its own
// registers.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace vellum::raster::swap_tile_shape {

// Width of a P-byte pixel in the registers: the odd sizes widened to a power of two.
constexpr std::size_t slot_width(std::size_t p) { return p == 3 ? 4 : p == 6 ? 8 : p == 12 ? 16 : p; }

// The tile shape of P-byte pixels in registers of LANES 16-byte lanes.
template <std::size_t P, std::uint32_t LANES>
struct Tile {
    static constexpr std::size_t W = slot_width(P);
    static constexpr bool ODD = W != P;
    // Source columns of a tile (pixels in a lane).
    static constexpr std::uint32_t COLS = 16 / W;
    // Source rows of a tile: one row a lane for whole pixels (one result run a
    // register); four such groups for the odd sizes (three runs).
    static constexpr std::uint32_t ROWS = ODD ? 4 * LANES * COLS : LANES * COLS;
};

// True for the pixel sizes the tiles take: 1, 2, 3, 4, 6, 8 and 12 bytes, and LAST
// (12 or 16).
template <std::size_t LAST>
    requires(LAST == 12 || LAST == 16)
constexpr bool served(std::size_t pixel) noexcept {
    switch (pixel) {
        case 1:
        case 2:
        case 3:
        case 4:
        case 6:
        case 8:
        case 12: return true;
        case 16: return LAST == 16;
        default: return false;
    }
}

// Shape<P>::BAND, the result rows of a band, for the pixel size P = `pixel`, one
// that served<LAST> takes; any other size is taken as LAST.
template <template <std::size_t> class Shape, std::size_t LAST>
    requires(LAST == 12 || LAST == 16)
constexpr std::uint32_t band_of(std::size_t pixel) noexcept {
    switch (pixel) {
        case 1: return Shape<1>::BAND;
        case 2: return Shape<2>::BAND;
        case 3: return Shape<3>::BAND;
        case 4: return Shape<4>::BAND;
        case 6: return Shape<6>::BAND;
        case 8: return Shape<8>::BAND;
        case 12: return Shape<12>::BAND;
        default: return Shape<LAST>::BAND;
    }
}

// Byte shuffles of N-byte registers (N / 16 lanes) for P-byte pixels, P = 3, 6 or
// 12: in each lane, the pixels of the first 12 bytes spread to W-byte slots (the
// slot's extra bytes zero), and back.
template <std::size_t N, std::size_t P>
constexpr std::array<std::uint8_t, N> widen_table() {
    constexpr std::size_t W = slot_width(P);
    std::array<std::uint8_t, N> t{};
    for (std::size_t i = 0; i < N; ++i) {
        const std::size_t j = i % 16, q = j / W, b = j % W;
        t[i] = b < P ? static_cast<std::uint8_t>(q * P + b) : 0x80;
    }
    return t;
}
template <std::size_t N, std::size_t P>
constexpr std::array<std::uint8_t, N> pack_table() {
    constexpr std::size_t W = slot_width(P);
    std::array<std::uint8_t, N> t{};
    for (std::size_t i = 0; i < N; ++i) {
        const std::size_t j = i % 16, q = j / P, b = j % P;
        t[i] = j < 12 ? static_cast<std::uint8_t>(q * W + b) : 0x80;
    }
    return t;
}

// The tables, aligned for whole-register loads.
template <std::size_t N, std::size_t P>
alignas(N) inline constexpr std::array<std::uint8_t, N> WIDEN = widen_table<N, P>();
template <std::size_t N, std::size_t P>
alignas(N) inline constexpr std::array<std::uint8_t, N> PACK = pack_table<N, P>();

}  // namespace vellum::raster::swap_tile_shape
