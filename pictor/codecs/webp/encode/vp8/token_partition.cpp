#include <cstdlib>

#include "pictor/codecs/webp/encode/vp8/partitions.hpp"
#include "pictor/codecs/webp/native/vp8_tables.hpp"

namespace pictor::codecs::webp::encode::vp8 {
namespace {

namespace tables = native::vp8_tables;

void write_extra_bits(BoolEncoder& enc, std::uint32_t value, std::size_t category) {
    const int count = tables::kPcatBits[category];
    for (int i = 0; i < count; ++i) {
        enc.encode_bool(((value >> (count - 1 - i)) & 1U) != 0, tables::kPcat[category][static_cast<std::size_t>(i)]);
    }
}

}  // namespace

bool write_block(BoolEncoder& enc, const Levels& levels, int first, int type, int ctx, const CoeffProbs& probs) {
    const auto& t = probs[static_cast<std::size_t>(type)];
    int last = -1;
    for (int n = 15; n >= first; --n) {
        if (levels[static_cast<std::size_t>(n)] != 0) {
            last = n;
            break;
        }
    }
    const auto band = [](int n) { return tables::kCoeffBands[static_cast<std::size_t>(n)]; };
    if (last < 0) {
        enc.encode_bool(false, t[band(first)][static_cast<std::size_t>(ctx)][0]);
        return false;
    }
    enc.encode_bool(true, t[band(first)][static_cast<std::size_t>(ctx)][0]);
    for (int n = first; n <= last; ++n) {
        const auto& p = t[band(n)][static_cast<std::size_t>(ctx)];
        const std::int32_t level = levels[static_cast<std::size_t>(n)];
        const auto v = static_cast<std::uint32_t>(std::abs(level));
        if (v == 0) {
            enc.encode_bool(false, p[1]);
            ctx = 0;
            continue;
        }
        enc.encode_bool(true, p[1]);
        if (v == 1) {
            enc.encode_bool(false, p[2]);
        } else {
            enc.encode_bool(true, p[2]);
            if (v <= 4) {
                enc.encode_bool(false, p[3]);
                if (v == 2) {
                    enc.encode_bool(false, p[4]);
                } else {
                    enc.encode_bool(true, p[4]);
                    enc.encode_bool(v == 4, p[5]);
                }
            } else if (v <= 10) {
                enc.encode_bool(true, p[3]);
                enc.encode_bool(false, p[6]);
                if (v <= 6) {
                    enc.encode_bool(false, p[7]);
                    write_extra_bits(enc, v - 5, 0);
                } else {
                    enc.encode_bool(true, p[7]);
                    write_extra_bits(enc, v - 7, 1);
                }
            } else {
                enc.encode_bool(true, p[3]);
                enc.encode_bool(true, p[6]);
                if (v <= 34) {
                    enc.encode_bool(false, p[8]);
                    if (v <= 18) {
                        enc.encode_bool(false, p[9]);
                        write_extra_bits(enc, v - 11, 2);
                    } else {
                        enc.encode_bool(true, p[9]);
                        write_extra_bits(enc, v - 19, 3);
                    }
                } else {
                    enc.encode_bool(true, p[8]);
                    if (v <= 66) {
                        enc.encode_bool(false, p[10]);
                        write_extra_bits(enc, v - 35, 4);
                    } else {
                        enc.encode_bool(true, p[10]);
                        write_extra_bits(enc, v - 67, 5);
                    }
                }
            }
        }
        enc.encode_bool(level < 0, 128);
        ctx = v == 1 ? 1 : 2;
        if (n < 15) enc.encode_bool(n != last, t[band(n + 1)][static_cast<std::size_t>(ctx)][0]);
    }
    return true;
}

template <class Check>
std::expected<std::vector<std::uint8_t>, error::CodecError> encode_coefficients(
    std::span<const MacroblockDecision> decisions, std::uint32_t mb_w, Check check) {
    const auto& probs = tables::kDefaultCoeffProbs;
    // Per macroblock column: 4 luma, 4 chroma (U0 U1 V0 V1) and the Y2 flag.
    std::vector<std::array<std::uint8_t, 9>> above(mb_w, std::array<std::uint8_t, 9>{});
    std::array<std::uint8_t, 9> left{};
    std::uint64_t blocks = 0;
    BoolEncoder enc;
    for (const MacroblockDecision& d : decisions) {
        if (d.mb_x == 0) left.fill(0);
        auto& top = above[d.mb_x];
        const auto block = [&](const Levels& levels, int first, int type, std::uint8_t& a, std::uint8_t& l) {
            const bool nz = write_block(enc, levels, first, type, a + l, probs);
            a = l = nz ? 1 : 0;
        };
        if (d.intra4) {
            for (std::size_t k = 0; k < 16; ++k) block(d.ac_levels[k], 0, 3, top[k % 4], left[k / 4]);
        } else {
            block(d.y2_levels, 0, 1, top[8], left[8]);
            for (std::size_t k = 0; k < 16; ++k) block(d.ac_levels[k], 1, 0, top[k % 4], left[k / 4]);
        }
        for (std::size_t p = 0; p < 2; ++p) {
            for (std::size_t b = 0; b < 4; ++b) {
                block(d.uv_levels[4 * p + b], 0, 2, top[4 + 2 * p + b % 2], left[4 + 2 * p + b / 2]);
            }
        }
        if constexpr (Check::kActive) {
            blocks += 25;
            if (blocks >= 64) {
                blocks -= 64;
                PICTOR_TRY(check());
            }
        }
    }
    (void)blocks;
    return enc.finish();
}

template std::expected<std::vector<std::uint8_t>, error::CodecError> encode_coefficients<Unchecked>(
    std::span<const MacroblockDecision>, std::uint32_t, Unchecked);
template std::expected<std::vector<std::uint8_t>, error::CodecError> encode_coefficients<Checked>(
    std::span<const MacroblockDecision>, std::uint32_t, Checked);

}  // namespace pictor::codecs::webp::encode::vp8
