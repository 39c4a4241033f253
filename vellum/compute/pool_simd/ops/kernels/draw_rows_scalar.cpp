#include "vellum/compute/pool_simd/ops/kernels/draw_rows.hpp"

#include <algorithm>
#include <cstring>

#include "pictor/cpu_clones.hpp"
#include "vellum/compute/pool_simd/vec/vec.hpp"

namespace vellum::compute::pool_simd::ops::kernels {

namespace draw_scalar {
namespace v = vec::scalar;
#include "vellum/compute/pool_simd/ops/kernels/draw_rows-inl.hpp"
}  // namespace draw_scalar

InkPattern ink_pattern(std::uint32_t ink, std::size_t bpp) noexcept {
    InkPattern p{};
    p.bpp = static_cast<std::uint8_t>(bpp);
    p.alpha = static_cast<std::uint8_t>(ink >> 24);
    std::uint8_t ch[4] = {static_cast<std::uint8_t>(ink), static_cast<std::uint8_t>(ink >> 8),
                          static_cast<std::uint8_t>(ink >> 16), static_cast<std::uint8_t>(ink >> 24)};
    if (bpp == 2) ch[1] = ch[3];
    // One pixel, then the filled part doubled: every length copied is a
    // multiple of bpp, so the pixels stay in step (no division per byte;
    // the pattern is built for every drawing operation).
    if (bpp < 1 || bpp > 4) return p;
    std::memcpy(p.bytes, ch, bpp);
    for (std::size_t n = bpp; n < sizeof p.bytes; n *= 2) std::memcpy(p.bytes + n, p.bytes, std::min(n, sizeof p.bytes - n));
    return p;
}

const DrawRows& scalar_draw_rows() noexcept { return draw_scalar::rows_set; }

const DrawRows& draw_rows() noexcept {
#if VELLUM_HAS_VECTOR_DRAW_ROWS
#if defined(__x86_64__)
    if (pictor::cpu::has_sse41()) return vector_draw_rows();
#else
    return vector_draw_rows();
#endif
#endif
    return scalar_draw_rows();
}

}  // namespace vellum::compute::pool_simd::ops::kernels
