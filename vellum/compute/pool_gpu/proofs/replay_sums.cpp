#include "vellum/compute/pool_gpu/proofs/replay_sums.hpp"

#include <bit>
#include <cmath>

#include "pictor/cpu_clones.hpp"
#include "vellum/compute/pool_gpu/proofs/exact_native.hpp"

namespace vellum::compute::pool_gpu {

// Compiled per processor (see cpu_clones.hpp): with hardware fused multiply-add
// each std::fma is one instruction; the value is the same correctly rounded one.
PICTOR_CLONED(void, replay_line_sums,
              (const std::uint32_t* line, const std::uint64_t* xmin, const std::uint64_t* offset,
               const double* weights, std::size_t outs, RunSum* out),
              (line, xmin, offset, weights, outs, out), noexcept) {
    for (std::size_t p = 0; p < outs; ++p) {
        const std::uint64_t n = offset[p + 1] - offset[p];
        const OrderedTaps taps{line + xmin[p], 1, n, weights + offset[p], 16 * (n / 16)};
        RunSum& r = out[p];
        r.special = !native_sum_with_bound(taps, r.acc, r.magnitudes);
        r.cpu = r.special ? 0 : std::bit_cast<std::uint32_t>(static_cast<float>(r.acc));
    }
}

PICTOR_CLONED(void, replay_column_sums,
              (const std::uint32_t* first, std::size_t width, std::uint64_t n, const double* w, RunSum* out),
              (first, width, n, w, out), noexcept) {
    for (std::size_t b = 0; b < width; ++b) out[b] = RunSum{};
    for (std::uint64_t t = 0; t < n; ++t) {
        const std::uint32_t* row = first + t * width;
        const double wt = w[t];
        for (std::size_t b = 0; b < width; ++b) {
            const std::uint32_t s = row[b];
            RunSum& r = out[b];
            r.special |= ((s >> 23) & 0xff) == 0xff;
            r.acc = std::fma(wt, static_cast<double>(std::bit_cast<float>(s)), r.acc);
            r.magnitudes += std::fabs(r.acc);
        }
    }
    for (std::size_t b = 0; b < width; ++b) out[b].cpu = std::bit_cast<std::uint32_t>(static_cast<float>(out[b].acc));
}

}  // namespace vellum::compute::pool_gpu
