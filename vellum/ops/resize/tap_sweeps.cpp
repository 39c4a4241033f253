// Four-tap sweeps: see tap_sweeps.hpp.
#include "vellum/ops/resize/tap_sweeps.hpp"

#include "pictor/cpu_clones.hpp"

namespace vellum::ops::resize::tap_sweeps {

// Each call folds four taps into acc, so a wider window takes several calls over the same acc;
// with weights 3, 5, 0, -1 and bytes 10, 20, 30, 40, acc[i] gains 30 + 100 + 0 - 40 = 90.
PICTOR_CLONED_WIDE(void, four_taps,
                   (std::int32_t* __restrict acc, const std::uint8_t* const* s, const std::int32_t* __restrict w,
                    std::size_t len),
                   (acc, s, w, len), noexcept) {
    // Copying the row pointers into __restrict locals lets the compiler assume no row overlaps
    // acc, so the loop can vectorise.
    const std::uint8_t* __restrict s0 = s[0];
    const std::uint8_t* __restrict s1 = s[1];
    const std::uint8_t* __restrict s2 = s[2];
    const std::uint8_t* __restrict s3 = s[3];
    const std::int32_t w0 = w[0], w1 = w[1], w2 = w[2], w3 = w[3];
    for (std::size_t i = 0; i < len; ++i) acc[i] += w0 * s0[i] + w1 * s1[i] + w2 * s2[i] + w3 * s3[i];
}

PICTOR_CLONED_WIDE(void, four_pairs,
                   (std::int32_t* __restrict acc, const std::uint8_t* const* s, const std::int32_t* __restrict w,
                    std::size_t len, bool first),
                   (acc, s, w, len, first), noexcept) {
    const std::uint8_t* __restrict a0 = s[0];
    const std::uint8_t* __restrict b0 = s[1];
    const std::uint8_t* __restrict a1 = s[2];
    const std::uint8_t* __restrict b1 = s[3];
    const std::uint8_t* __restrict a2 = s[4];
    const std::uint8_t* __restrict b2 = s[5];
    const std::uint8_t* __restrict a3 = s[6];
    const std::uint8_t* __restrict b3 = s[7];
    // Pair k reads s[2k] and s[2k + 1] under one weight w[k]: with w0 = 4, a0 = 10 and b0 = 6, it
    // adds 4 * 16 = 64, the same as 40 + 24.
    const std::int32_t w0 = w[0], w1 = w[1], w2 = w[2], w3 = w[3];
    // With `first` set, acc is stored rather than added to, so it need not be zeroed before the
    // first group of pairs.
    if (first) {
        for (std::size_t i = 0; i < len; ++i)
            acc[i] = w0 * (a0[i] + b0[i]) + w1 * (a1[i] + b1[i]) + w2 * (a2[i] + b2[i]) + w3 * (a3[i] + b3[i]);
        return;
    }
    for (std::size_t i = 0; i < len; ++i)
        acc[i] += w0 * (a0[i] + b0[i]) + w1 * (a1[i] + b1[i]) + w2 * (a2[i] + b2[i]) + w3 * (a3[i] + b3[i]);
}

}  // namespace vellum::ops::resize::tap_sweeps
