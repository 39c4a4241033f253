#include "vellum/compute/pool_simd/ops/kernels/draw_rows.hpp"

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
    for (std::size_t i = 0; i < sizeof p.bytes; ++i) p.bytes[i] = ch[i % bpp];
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
