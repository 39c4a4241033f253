/*
 * Picks the lossless encoder's transform. choose_transforms first counts colours with
 * distinct_colors and returns Palette at once for 16 or fewer. Otherwise it fills the thirteen
 * histograms with analysis_histograms, turns each into an entropy estimate and compares the
 * candidates' summed costs. The winner's red and blue histograms then decide whether the
 * cross-colour transform is skipped. Each function calls its Check at intervals and returns any
 * error it gives at once.
 */
#include "pictor/codecs/webp/encode/vp8l/analysis.hpp"

#include <algorithm>

#include "pictor/codecs/webp/encode/budget.hpp"
#include "pictor/codecs/webp/encode/vp8l/entropy.hpp"

namespace pictor::codecs::webp::encode::vp8l {

template <class Check>
std::expected<std::vector<std::uint32_t>, error::CodecError> distinct_colors(std::span<const std::uint32_t> pixels,
                                                                             std::size_t limit, Check check) {
    // Kept in ascending order, so lower_bound both finds a colour and gives its insertion point.
    std::vector<std::uint32_t> set;
    PICTOR_TRY(check());
    Cadence<Check, 1024> cadence{check};
    bool have_last = false;
    std::uint32_t last = 0;
    for (const std::uint32_t p : pixels) {
        // Stopping at `limit` lets a caller ask for one more than it can use, so reaching it means
        // too many. For example, pixels 7,7,3,7 give [3,7]: the second 7 is skipped as a run, and
        // lower_bound finds the last one.
        if (set.size() >= limit) break;
        PICTOR_TRY(cadence.tick());
        if (have_last && p == last) continue;  // runs of one colour skip the search
        have_last = true;
        last = p;
        const auto at = std::lower_bound(set.begin(), set.end(), p);
        if (at == set.end() || *at != p) set.insert(at, p);
    }
    return set;
}

template <class Check>
std::expected<void, error::CodecError> analysis_histograms(std::span<const std::uint32_t> pixels,
                                                           std::uint32_t width, std::uint32_t height,
                                                           AnalysisHistograms& hist, Check check) {
    for (auto& h : hist) h.fill(0);
    if (pixels.empty()) return {};
    // Seeding prev with pixel 0 makes pixel 0 equal its own left neighbour, so it is never
    // counted. prev is not reset per row, so a row's first pixel is compared with the last pixel
    // of the row before.
    std::uint32_t prev = pixels[0];
    for (std::uint32_t y = 0; y < height; ++y) {
        // Checks run on every 16th row and every 1024 columns. On rows wider than 1024 they also
        // run every 1024 samples counted across the image.
        if (y % 16 == 0) PICTOR_TRY(check());
        const std::uint32_t* row = pixels.data() + std::size_t{y} * width;
        const std::uint32_t* up = y > 0 ? row - width : nullptr;
        for (std::uint32_t x = 0; x < width; ++x) {
            if (x % 1024 == 0) PICTOR_TRY(check());
            const std::uint32_t p = row[x];
            const std::uint32_t q = prev;
            prev = p;
            if (p == q || (up != nullptr && p == up[x])) {
                // repeats of the left or upper neighbour cost almost nothing in any coding
            } else {
                // Differences wrap modulo 256: a drop of 1 from the previous pixel lands in bin
                // 255.
                const auto a = p >> 24, r = (p >> 16) & 0xFF, g = (p >> 8) & 0xFF, b = p & 0xFF;
                const auto da = (a - (q >> 24)) & 0xFF, dr = (r - ((q >> 16) & 0xFF)) & 0xFF;
                const auto dg = (g - ((q >> 8) & 0xFF)) & 0xFF, db = (b - (q & 0xFF)) & 0xFF;
                ++hist[0][a];
                ++hist[1][da];
                ++hist[2][g];
                ++hist[3][dg];
                ++hist[4][r];
                ++hist[5][dr];
                ++hist[6][b];
                ++hist[7][db];
                ++hist[8][(r - g) & 0xFF];
                ++hist[9][(dr - dg) & 0xFF];
                ++hist[10][(b - g) & 0xFF];
                ++hist[11][(db - dg) & 0xFF];
                // The top 8 bits of a multiplicative hash of the whole ARGB word pick the bin, so
                // equal colours always share one.
                ++hist[12][static_cast<std::uint32_t>((p + (p >> 19)) * 0x39C5FBA7u) >> 24];
            }
            if constexpr (Check::kActive) {
                if (width > 1024 && (std::uint64_t{y} * width + x + 1) % 1024 == 0) PICTOR_TRY(check());
            }
        }
    }
    // Each difference histogram gets one count at zero, so it is never empty, even when no pixel
    // was counted.
    for (const std::size_t k : {1, 3, 5, 7, 9, 11}) ++hist[k][0];
    return {};
}

template <class Check>
std::expected<LosslessChoice, error::CodecError> choose_transforms(std::span<const std::uint32_t> pixels,
                                                                   std::uint32_t width, std::uint32_t height,
                                                                   Check check) {
    LosslessChoice choice;
    PICTOR_TRY_ASSIGN(choice.palette, distinct_colors(pixels, kMaxPaletteSize + 1, check));
    const std::size_t n = choice.palette.size();
    // n is 257 whenever more than 256 colours exist. A palette-able image uses 5-bit tiles (32
    // pixels wide), any other uses 3-bit tiles (8 pixels).
    choice.transform_bits = n <= kMaxPaletteSize ? 5 : 3;
    // Up to 16 colours, Palette is taken without any estimate and the palette is kept.
    if (n <= 16) {
        choice.kind = LosslessTransformKind::Palette;
        choice.skip_cross_color = true;
        return choice;
    }
    AnalysisHistograms hist;
    PICTOR_TRY(analysis_histograms(pixels, width, height, hist, check));
    std::array<std::uint64_t, 13> e{};
    for (std::size_t k = 0; k < 13; ++k) e[k] = refined_entropy(entropy_unrefined(std::span<const std::uint32_t>(hist[k])));
    PICTOR_TRY(check());
    struct Candidate {
        LosslessTransformKind kind;
        std::uint64_t cost;
        std::size_t red, blue;
    };
    // Table order; a later candidate wins only when strictly cheaper.
    // A predictor costs about log2 of its mode choices per tile: 14 modes, 24 with subtract-green.
    const std::uint64_t tiles = std::uint64_t{((width - 1) >> choice.transform_bits) + 1} *
                                (((height - 1) >> choice.transform_bits) + 1);
    // Tile counts round up: width 100 with 3 bits gives (99 >> 3) + 1 = 13 columns. The last two
    // fields name the histograms of each candidate's red and blue channels, which are read after
    // the choice.
    std::vector<Candidate> cands = {
        {LosslessTransformKind::None, e[0] + e[2] + e[4] + e[6], 4, 6},
        {LosslessTransformKind::Predictor, e[1] + e[3] + e[5] + e[7] + tiles * 31938408u, 5, 7},
        {LosslessTransformKind::SubtractGreen, e[0] + e[2] + e[8] + e[10], 8, 10},
        {LosslessTransformKind::SubtractGreenPredictor, e[1] + e[3] + e[9] + e[11] + tiles * 38461453u, 9, 11}};
    // Palette costs the hash histogram's entropy plus n shifted left by 26, so each extra colour
    // adds the same amount.
    if (n <= kMaxPaletteSize) cands.push_back({LosslessTransformKind::Palette, e[12] + (std::uint64_t{n} << 26), 4, 6});
    const Candidate* best = &cands[0];
    for (const Candidate& c : cands) {
        if (c.cost < best->cost) best = &c;
    }
    choice.kind = best->kind;
    const auto empty_outside_zero = [](const std::array<std::uint32_t, 256>& h) {
        return std::all_of(h.begin() + 1, h.end(), [](std::uint32_t v) { return v == 0; });
    };
    // Cross-colour is skipped when every counted red and blue value of the chosen coding is 0. The
    // extra zero-bin count added to the difference histograms never prevents this.
    choice.skip_cross_color = empty_outside_zero(hist[best->red]) && empty_outside_zero(hist[best->blue]);
    // Swapping with an empty vector frees the palette's storage rather than only clearing it.
    if (choice.kind != LosslessTransformKind::Palette) std::vector<std::uint32_t>().swap(choice.palette);
    return choice;
}

#define PICTOR_VP8L_ANALYSIS_INSTANTIATE(C)                                                                            \
    template std::expected<std::vector<std::uint32_t>, error::CodecError> distinct_colors<C>(                         \
        std::span<const std::uint32_t>, std::size_t, C);                                                              \
    template std::expected<void, error::CodecError> analysis_histograms<C>(std::span<const std::uint32_t>,            \
                                                                           std::uint32_t, std::uint32_t,              \
                                                                           AnalysisHistograms&, C);                   \
    template std::expected<LosslessChoice, error::CodecError> choose_transforms<C>(std::span<const std::uint32_t>,    \
                                                                                   std::uint32_t, std::uint32_t, C);
// Explicit instantiations for both check kinds, so callers can link to these templates without
// seeing their definitions.
PICTOR_VP8L_ANALYSIS_INSTANTIATE(Unchecked)
PICTOR_VP8L_ANALYSIS_INSTANTIATE(Checked)
#undef PICTOR_VP8L_ANALYSIS_INSTANTIATE

}  // namespace pictor::codecs::webp::encode::vp8l
