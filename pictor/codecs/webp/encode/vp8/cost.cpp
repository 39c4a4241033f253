/*
 * Estimates the bit cost of coefficient levels for rate decisions. Costs come from a table indexed
 * by probability; a 1 coded at probability p is read at index 255 - p. LEVEL_FIXED_COST adds the
 * sign and a category's extra bits, level_cost walks the token tree node by node, and
 * residual_cost prices a whole block while updating its context after each level. RateTable stores
 * level_cost per type, position, context and level, with the next position's end-of-block decision
 * folded in, so blocks can be priced by lookup.
 */
#include "pictor/codecs/webp/encode/vp8/cost.hpp"

#include <algorithm>
#include <cstdlib>

namespace pictor::codecs::webp::encode::vp8 {
namespace {

namespace tables = native::vp8_tables;

constexpr std::array<std::uint16_t, 256> kBitCost = {
    1792, 1792, 1792, 1536, 1536, 1408, 1366, 1280, 1280, 1216, 1178, 1152, 1110, 1076, 1061, 1024,
    1024, 992,  968,  951,  939,  911,  896,  878,  871,  854,  838,  820,  811,  794,  786,  768,
    768,  752,  740,  732,  720,  709,  704,  690,  683,  672,  666,  655,  647,  640,  631,  622,
    615,  607,  598,  592,  586,  576,  572,  564,  559,  555,  547,  541,  534,  528,  522,  512,
    512,  504,  500,  494,  488,  483,  477,  473,  467,  461,  458,  452,  448,  443,  438,  434,
    427,  424,  419,  415,  410,  406,  403,  399,  394,  390,  384,  384,  377,  374,  370,  366,
    362,  359,  355,  351,  347,  342,  342,  336,  333,  330,  326,  323,  320,  316,  312,  308,
    305,  302,  299,  296,  293,  288,  287,  283,  280,  277,  274,  272,  268,  266,  262,  256,
    256,  256,  251,  248,  245,  242,  240,  237,  234,  232,  228,  226,  223,  221,  218,  216,
    214,  211,  208,  205,  203,  201,  198,  196,  192,  191,  188,  187,  183,  181,  179,  176,
    175,  171,  171,  168,  165,  163,  160,  159,  156,  154,  152,  150,  148,  146,  144,  142,
    139,  138,  135,  133,  131,  128,  128,  125,  123,  121,  119,  117,  115,  113,  111,  110,
    107,  105,  103,  102,  100,  98,   96,   94,   92,   91,   89,   86,   86,   83,   82,   80,
    77,   76,   74,   73,   71,   69,   67,   66,   64,   63,   61,   59,   57,   55,   54,   52,
    51,   49,   47,   46,   44,   43,   41,   40,   38,   36,   35,   33,   32,   30,   29,   27,
    25,   24,   22,   21,   19,   18,   16,   15,   13,   12,   10,   9,    7,    6,    4,    3,
};

// 256 for the sign, plus the extra bits of the level's category costed with their fixed
// probabilities; 9 and 10 are the table's two exceptions.
constexpr std::array<std::uint16_t, 2048> make_level_fixed_cost() {
    std::array<std::uint16_t, 2048> t{};
    for (std::uint32_t v = 1; v < 2048; ++v) {
        // Every non-zero level starts with 256 for its sign; levels below 5 have no extra bits.
        std::uint32_t cost = 256;
        if (v >= 5) {
            std::size_t cat = 0;
            // cat advances while v reaches the next category's base. extra is v minus the base of
            // the category where it stops, and its bits are priced most significant first with
            // that category's fixed probabilities.
            while (cat + 1 < tables::kCategoryBase.size() &&
                   v >= static_cast<std::uint32_t>(tables::kCategoryBase[cat + 1])) {
                ++cat;
            }
            const std::uint32_t extra = v - static_cast<std::uint32_t>(tables::kCategoryBase[cat]);
            const int nbits = tables::kPcatBits[cat];
            for (int i = 0; i < nbits; ++i) {
                const bool bit = ((extra >> (nbits - 1 - i)) & 1U) != 0;
                const std::uint8_t p = tables::kPcat[cat][static_cast<std::size_t>(i)];
                cost += kBitCost[bit ? 255 - p : p];
            }
        }
        t[v] = static_cast<std::uint16_t>(cost);
    }
    t[9] = 640;
    t[10] = 640;
    return t;
}

}  // namespace

const std::array<std::uint16_t, 256> BIT_COST = kBitCost;
const std::array<std::uint16_t, 2048> LEVEL_FIXED_COST = make_level_fixed_cost();

std::uint32_t level_cost(std::uint32_t v, const std::array<std::uint8_t, 11>& p) noexcept {
    if (v == 0) return bit_cost(false, p[1]);
    // Every non-zero level pays a 1 at p[1] plus its fixed cost; levels above 2047 share the fixed
    // cost of 2047.
    std::uint32_t c = bit_cost(true, p[1]) + LEVEL_FIXED_COST[std::min<std::uint32_t>(v, 2047)];
    if (v == 1) return c + bit_cost(false, p[2]);
    c += bit_cost(true, p[2]);
    // For example, v = 3 costs a 1 at p[1], the fixed 256, a 1 at p[2], a 0 at p[3], a 1 at p[4]
    // and a 0 at p[5].
    if (v <= 4) {
        c += bit_cost(false, p[3]);
        if (v == 2) return c + bit_cost(false, p[4]);
        return c + bit_cost(true, p[4]) + bit_cost(v == 4, p[5]);
    }
    c += bit_cost(true, p[3]);
    // Levels 5 to 10 split at 7, 11 to 34 at 19, and 35 upward at 67. p[0] is never read here;
    // callers price the end-of-block decision.
    if (v <= 10) return c + bit_cost(false, p[6]) + bit_cost(v >= 7, p[7]);
    c += bit_cost(true, p[6]);
    if (v <= 34) return c + bit_cost(false, p[8]) + bit_cost(v >= 19, p[9]);
    return c + bit_cost(true, p[8]) + bit_cost(v >= 67, p[10]);
}

std::uint32_t residual_cost(const Levels& levels, int first, int type, int ctx, const CoeffProbs& probs) noexcept {
    const auto& t = probs[static_cast<std::size_t>(type)];
    int last = -1;
    // last is the final non-zero position at or after first, or -1 when there is none.
    for (int n = 15; n >= first; --n) {
        if (levels[static_cast<std::size_t>(n)] != 0) {
            last = n;
            break;
        }
    }
    const auto& p0 = t[tables::kCoeffBands[static_cast<std::size_t>(first)]][static_cast<std::size_t>(ctx)];
    // An empty block costs just the end-of-block 0 at position first.
    if (last < 0) return bit_cost(false, p0[0]);
    std::uint32_t rate = bit_cost(true, p0[0]);
    for (int n = first; n <= last; ++n) {
        const auto& p = t[tables::kCoeffBands[static_cast<std::size_t>(n)]][static_cast<std::size_t>(ctx)];
        const std::uint32_t v = static_cast<std::uint32_t>(std::abs(levels[static_cast<std::size_t>(n)]));
        rate = sat_add(rate, level_cost(v, p));
        // The next position's context is 0 after a zero, 1 after a one and 2 after anything
        // larger.
        ctx = v == 0 ? 0 : (v == 1 ? 1 : 2);
        // Only non-zero levels are followed by an end-of-block decision, and none is coded after
        // position 15. Levels {3, 0, 1} from 0 price a 1 after position 0, nothing after the zero,
        // and a 0 after position 2.
        if (v != 0 && n < 15) {
            const auto& pn = t[tables::kCoeffBands[static_cast<std::size_t>(n + 1)]][static_cast<std::size_t>(ctx)];
            rate = sat_add(rate, bit_cost(n != last, pn[0]));
        }
    }
    return rate;
}

RateTable::RateTable(const CoeffProbs& probs) noexcept : probs_(&probs) {
    for (std::size_t t = 0; t < 4; ++t) {
        for (std::size_t n = 0; n < 16; ++n) {
            const auto& band = probs[t][tables::kCoeffBands[n]];
            for (std::size_t c = 0; c < 3; ++c) {
                for (std::uint32_t v = 0; v <= kLastTreeLevel; ++v) {
                    // At most 11 tree nodes and one end-of-block decision of 1792 each, plus
                    // LEVEL_FIXED_COST[67]: fits 16 bits.
                    const std::uint32_t cost = level_cost(v, band[c]);
                    // more adds the next position's 1 (another level follows) and last its 0 (the
                    // block ends). The next context is 1 after a one and 2 after larger levels, as
                    // in residual_cost. Zero levels and position 15 get neither.
                    std::uint32_t more = cost, last = cost;
                    if (v != 0 && n < 15) {
                        const std::uint8_t next = probs[t][tables::kCoeffBands[n + 1]][v == 1 ? 1 : 2][0];
                        more += BIT_COST[255 - next];
                        last += BIT_COST[next];
                    }
                    level_[t][n][c][v] = static_cast<std::uint16_t>(cost);
                    more_[t][n][c][v] = static_cast<std::uint16_t>(more);
                    last_[t][n][c][v] = static_cast<std::uint16_t>(last);
                }
                if (c != 0 && n < 15) {
                    const std::uint8_t next = probs[t][tables::kCoeffBands[n + 1]][c][0];
                    // For contexts 1 and 2, packed as t * 2 + c - 1, this stores how much more the
                    // end-of-block 0 at the position after n costs than a 1 there; the value is
                    // negative when ending is cheaper.
                    end_delta_[t * 2 + c - 1][n] = std::int32_t{BIT_COST[next]} - std::int32_t{BIT_COST[255 - next]};
                }
            }
        }
    }
}

}  // namespace pictor::codecs::webp::encode::vp8
