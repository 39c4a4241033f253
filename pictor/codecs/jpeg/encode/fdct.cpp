#include "pictor/codecs/jpeg/encode/fdct.hpp"

#include "pictor/cpu_clones.hpp"

namespace pictor::codecs::jpeg::encode::fdct {

namespace {

// One 8-point pass over `lanes` interleaved blocks: element (i * step + b) for point i of
// lane b. The row pass keeps two extra bits of precision (outputs 0 and 4 shifted left by 2,
// the rest descaled by 11 bits); the column pass removes them (shift 2 and 15).
template <bool kColumnPass, int kLanes>
inline void pass(std::int32_t* p, int step) noexcept {
    constexpr int kShift = kColumnPass ? 15 : 11;
    constexpr std::int32_t kRound = std::int32_t{1} << (kShift - 1);
    for (int b = 0; b < kLanes; ++b) {
        std::int32_t* d = p + b;
        const std::int32_t t0 = d[0] + d[7 * step], t1 = d[step] + d[6 * step];
        const std::int32_t t2 = d[2 * step] + d[5 * step], t3 = d[3 * step] + d[4 * step];
        const std::int32_t t7 = d[0] - d[7 * step], t6 = d[step] - d[6 * step];
        const std::int32_t t5 = d[2 * step] - d[5 * step], t4 = d[3 * step] - d[4 * step];
        const std::int32_t t10 = t0 + t3, t13 = t0 - t3, t11 = t1 + t2, t12 = t1 - t2;
        if constexpr (kColumnPass) {
            d[0] = (t10 + t11 + 2) >> 2;
            d[4 * step] = (t10 - t11 + 2) >> 2;
        } else {
            d[0] = (t10 + t11) * 4;
            d[4 * step] = (t10 - t11) * 4;
        }
        const std::int32_t z = (t13 + t12) * 4433 + kRound;
        d[2 * step] = (z + t13 * 6270) >> kShift;
        d[6 * step] = (z - t12 * 15137) >> kShift;
        const std::int32_t u = (t6 + t4 + t7 + t5) * 9633;
        const std::int32_t pp = u - 3196 * (t7 + t5);
        const std::int32_t q = u - 16069 * (t6 + t4);
        const std::int32_t w = -7373 * (t7 + t4) + kRound;
        const std::int32_t x = -20995 * (t6 + t5) + kRound;
        d[step] = (pp + w + 12299 * t7) >> kShift;
        d[3 * step] = (q + x + 25172 * t6) >> kShift;
        d[5 * step] = (pp + x + 16819 * t5) >> kShift;
        d[7 * step] = (q + w + 2446 * t4) >> kShift;
    }
}

// Both passes over blocks stored with `lanes` blocks interleaved per coefficient.
template <int kLanes>
inline void transform(std::int32_t* data) noexcept {
    for (int row = 0; row < 8; ++row) pass<false, kLanes>(data + row * 8 * kLanes, kLanes);
    for (int col = 0; col < 8; ++col) pass<true, kLanes>(data + col * kLanes, 8 * kLanes);
}

}  // namespace

void fdct_islow(std::span<std::int32_t, 64> block) noexcept { transform<1>(block.data()); }

PICTOR_CLONED(void, fdct_islow_four_coefficient_major_packed, (std::span<std::int32_t, 256> packed), (packed),
              noexcept) {
    transform<4>(packed.data());
}

PICTOR_CLONED_WIDE(void, fdct_islow_eight_coefficient_major_packed, (std::span<std::int32_t, 512> packed), (packed),
              noexcept) {
    transform<8>(packed.data());
}

}  // namespace pictor::codecs::jpeg::encode::fdct
