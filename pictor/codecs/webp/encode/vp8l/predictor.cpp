#include "pictor/codecs/webp/encode/vp8l/predictor.hpp"

#include <algorithm>
#include <array>
#include <cassert>
#include <cstdlib>
#include <limits>
#include <utility>

#include "pictor/codecs/webp/encode/budget.hpp"
#include "pictor/codecs/webp/encode/vp8l/cross_color.hpp"
#include "pictor/codecs/webp/encode/vp8l/palette.hpp"

namespace pictor::codecs::webp::encode::vp8l::predictor {

namespace {

constexpr std::uint64_t kZeroWeight = 1;
constexpr std::uint64_t kFirstWeight = std::uint64_t{94} << 23;
constexpr std::int64_t kNeighbourBonus = std::int64_t{15} << 23;
constexpr std::uint32_t kBlack = 0xFF000000u;

inline std::uint32_t average2(std::uint32_t a, std::uint32_t b) noexcept {
    return (((a ^ b) >> 1) & 0x7F7F7F7Fu) + (a & b);
}

inline int channel(std::uint32_t p, unsigned shift) noexcept { return static_cast<int>((p >> shift) & 0xFF); }

inline std::uint32_t clamp_byte(int v) noexcept { return static_cast<std::uint32_t>(std::clamp(v, 0, 255)); }

inline std::uint32_t select(std::uint32_t l, std::uint32_t t, std::uint32_t tl) noexcept {
    int from_left = 0, from_top = 0;
    for (unsigned s = 0; s < 32; s += 8) {
        from_left += std::abs(channel(l, s) - channel(tl, s));
        from_top += std::abs(channel(t, s) - channel(tl, s));
    }
    return from_left > from_top ? l : t;
}

inline std::uint32_t clamp_add_subtract_full(std::uint32_t a, std::uint32_t b, std::uint32_t c) noexcept {
    std::uint32_t out = 0;
    for (unsigned s = 0; s < 32; s += 8) out |= clamp_byte(channel(a, s) + channel(b, s) - channel(c, s)) << s;
    return out;
}

inline std::uint32_t clamp_add_subtract_half(std::uint32_t a, std::uint32_t b) noexcept {
    std::uint32_t out = 0;
    for (unsigned s = 0; s < 32; s += 8) {
        const int av = channel(a, s);
        out |= clamp_byte(av + (av - channel(b, s)) / 2) << s;  // halves toward zero
    }
    return out;
}

template <unsigned Mode>
inline std::uint32_t predict_mode(std::uint32_t l, std::uint32_t tl, std::uint32_t t, std::uint32_t tr) noexcept {
    if constexpr (Mode == 1) return l;
    else if constexpr (Mode == 2) return t;
    else if constexpr (Mode == 3) return tr;
    else if constexpr (Mode == 4) return tl;
    else if constexpr (Mode == 5) return average2(average2(l, tr), t);
    else if constexpr (Mode == 6) return average2(l, tl);
    else if constexpr (Mode == 7) return average2(l, t);
    else if constexpr (Mode == 8) return average2(tl, t);
    else if constexpr (Mode == 9) return average2(t, tr);
    else if constexpr (Mode == 10) return average2(average2(l, tl), average2(t, tr));
    else if constexpr (Mode == 11) return select(l, t, tl);
    else if constexpr (Mode == 12) return clamp_add_subtract_full(l, t, tl);
    else if constexpr (Mode == 13) return clamp_add_subtract_half(average2(l, t), tl);
    else return kBlack;
}

// The residuals of eight pixels of a row from column 1 on (`cur` and `up` point at the first of
// them in its row and the row above): each lane the scalar formula, in a loop of fixed length
// with no dependence between lanes.
template <unsigned Mode>
inline void residuals8(const std::uint32_t* __restrict cur, const std::uint32_t* __restrict up,
                       std::uint32_t* __restrict out) noexcept {
    for (int k = 0; k < 8; ++k) out[k] = sub_pixels(cur[k], predict_mode<Mode>(cur[k - 1], up[k - 1], up[k], up[k + 1]));
}

// row_residuals for one mode: groups of eight, then one at a time.
template <unsigned Mode>
void row_residuals_of(const std::uint32_t* cur, const std::uint32_t* up, std::uint32_t* out, std::uint32_t n) noexcept {
    std::uint32_t k = 0;
    for (; k + 8 <= n; k += 8) residuals8<Mode>(cur + k, up + k, out + k);
    for (; k < n; ++k) {
        const std::uint32_t* c = cur + k;
        const std::uint32_t* u = up + k;
        out[k] = sub_pixels(c[0], predict_mode<Mode>(c[-1], u[-1], u[0], u[1]));
    }
}

// The prediction of pixel x of row y from the row buffers: the first row from the left (the
// very first pixel from opaque black), the first column from above, the rest by the mode.
inline std::uint32_t predict_at(unsigned mode, std::uint32_t x, std::uint32_t y, const std::uint32_t* cur,
                                const std::uint32_t* up) noexcept {
    if (y == 0) return x == 0 ? kBlack : cur[x - 1];
    if (x == 0) return up[0];
    return predict(mode, cur[x - 1], up[x - 1], up[x], up[x + 1]);
}

// The residual of cur[x] against q. A fully transparent pixel keeps only its alpha residual and
// becomes what the decoder will rebuild (q with alpha 0), also as the top-right neighbour of the
// row above's last column.
inline std::uint32_t residual(std::uint32_t x, std::uint32_t y, std::uint32_t q, std::uint32_t* cur, std::uint32_t* up,
                              std::uint32_t width) noexcept {
    const std::uint32_t p = cur[x];
    if ((p >> 24) != 0) return sub_pixels(p, q);
    cur[x] = q & 0x00FFFFFFu;
    if (x == 0 && y > 0) up[width] = cur[0];
    return ((p >> 24) - (q >> 24)) << 24;
}

// Copies row y's columns [lo, hi) and the first pixel of the next row (0 after the last) into
// `row`; charges a unit per 1024 pixels of the whole row, as a full copy would.
template <class Check>
std::expected<void, error::CodecError> load_row(std::uint32_t* row, const std::uint32_t* pixels, std::uint32_t width,
                                                std::uint32_t height, std::uint32_t y, std::uint32_t lo,
                                                std::uint32_t hi, Check check) {
    const std::uint32_t* src = pixels + std::size_t{y} * width;
    std::copy(src + lo, src + hi, row + lo);
    row[width] = y + 1 < height ? src[width] : 0;
    if constexpr (Check::kActive) {
        for (std::uint32_t k = 0; k < width / 1024; ++k) PICTOR_TRY(check());
    }
    return {};
}

template <class Check>
std::expected<std::uint8_t, error::CodecError> coarsen(std::uint32_t width, std::uint32_t height, std::uint8_t bits,
                                                       PredictorScratch& scratch, Check check) {
    PICTOR_TRY_ASSIGN(const std::uint8_t coarse, cross_color::optimize_sampling(std::span<std::uint32_t>(scratch.modes),
                                                                               width, height, bits, check));
    scratch.modes.resize(std::size_t{((width - 1) >> coarse) + 1} * (((height - 1) >> coarse) + 1));
    return coarse;
}

}  // namespace

std::uint32_t predict(unsigned mode, std::uint32_t l, std::uint32_t tl, std::uint32_t t, std::uint32_t tr) noexcept {
    switch (mode) {
        case 1: return predict_mode<1>(l, tl, t, tr);
        case 2: return predict_mode<2>(l, tl, t, tr);
        case 3: return predict_mode<3>(l, tl, t, tr);
        case 4: return predict_mode<4>(l, tl, t, tr);
        case 5: return predict_mode<5>(l, tl, t, tr);
        case 6: return predict_mode<6>(l, tl, t, tr);
        case 7: return predict_mode<7>(l, tl, t, tr);
        case 8: return predict_mode<8>(l, tl, t, tr);
        case 9: return predict_mode<9>(l, tl, t, tr);
        case 10: return predict_mode<10>(l, tl, t, tr);
        case 11: return predict_mode<11>(l, tl, t, tr);
        case 12: return predict_mode<12>(l, tl, t, tr);
        case 13: return predict_mode<13>(l, tl, t, tr);
        default: return kBlack;
    }
}

void row_residuals(unsigned mode, const std::uint32_t* cur, const std::uint32_t* up, std::uint32_t* out,
                   std::uint32_t n) noexcept {
    switch (mode) {
        case 1: return row_residuals_of<1>(cur, up, out, n);
        case 2: return row_residuals_of<2>(cur, up, out, n);
        case 3: return row_residuals_of<3>(cur, up, out, n);
        case 4: return row_residuals_of<4>(cur, up, out, n);
        case 5: return row_residuals_of<5>(cur, up, out, n);
        case 6: return row_residuals_of<6>(cur, up, out, n);
        case 7: return row_residuals_of<7>(cur, up, out, n);
        case 8: return row_residuals_of<8>(cur, up, out, n);
        case 9: return row_residuals_of<9>(cur, up, out, n);
        case 10: return row_residuals_of<10>(cur, up, out, n);
        case 11: return row_residuals_of<11>(cur, up, out, n);
        case 12: return row_residuals_of<12>(cur, up, out, n);
        case 13: return row_residuals_of<13>(cur, up, out, n);
        default: return row_residuals_of<0>(cur, up, out, n);
    }
}

namespace {

// Residuals of columns [x0, x1) of row y under one mode, counted per channel.
template <unsigned Mode>
void count_row(std::uint32_t x0, std::uint32_t x1, std::uint32_t y, std::uint32_t* cur, std::uint32_t* up,
               std::uint32_t width, cross_color::TileCounts* counts) noexcept {
    // The list lengths in locals: the stores of pixels and list bytes would otherwise make the
    // compiler reload them for every count.
    unsigned used[4] = {counts[0].used, counts[1].used, counts[2].used, counts[3].used};
    const auto count = [&](unsigned c, std::uint32_t bin) {
        used[c] = cross_color::TileCounts::count_into(counts[c].h, counts[c].nonzero, used[c], bin);
    };
    for (std::uint32_t x = x0; x < x1; ++x) {
        std::uint32_t q;
        if (y == 0) {
            q = x == 0 ? kBlack : cur[x - 1];
        } else if (x == 0) {
            q = up[0];
        } else {
            q = predict_mode<Mode>(cur[x - 1], up[x - 1], up[x], up[x + 1]);
        }
        const std::uint32_t r = residual(x, y, q, cur, up, width);
        count(0, r >> 24);
        count(1, (r >> 16) & 0xFF);
        count(2, (r >> 8) & 0xFF);
        count(3, r & 0xFF);
    }
    for (unsigned c = 0; c < 4; ++c) counts[c].used = used[c];
}

// count_row for an image whose every pixel is opaque: nothing is rewritten, so the rows are read
// in place (`up` is row y - 1 of the image, whose entry [width] is the first pixel of row y, as
// in the row buffers), and the alpha residual, always 0, is not counted.
template <unsigned Mode>
void count_row_opaque(std::uint32_t x0, std::uint32_t x1, std::uint32_t y, const std::uint32_t* cur,
                      const std::uint32_t* up, cross_color::TileCounts* counts) noexcept {
    unsigned used[3] = {counts[1].used, counts[2].used, counts[3].used};
    const auto count = [&](unsigned c, std::uint32_t bin) {
        used[c] = cross_color::TileCounts::count_into(counts[c + 1].h, counts[c + 1].nonzero, used[c], bin);
    };
    std::uint32_t x = x0;
    if (y == 0) {
        for (; x < x1; ++x) {
            const std::uint32_t r = sub_pixels(cur[x], x == 0 ? kBlack : cur[x - 1]);
            count(0, (r >> 16) & 0xFF);
            count(1, (r >> 8) & 0xFF);
            count(2, r & 0xFF);
        }
    } else {
        if (x == 0) {
            const std::uint32_t r = sub_pixels(cur[0], up[0]);
            count(0, (r >> 16) & 0xFF);
            count(1, (r >> 8) & 0xFF);
            count(2, r & 0xFF);
            ++x;
        }
        // Eight residuals at a time in vector code (as row_residuals), each group then counted.
        for (; x + 8 <= x1; x += 8) {
            std::uint32_t r[8];
            residuals8<Mode>(cur + x, up + x, r);
            for (unsigned k = 0; k < 8; ++k) {
                count(0, (r[k] >> 16) & 0xFF);
                count(1, (r[k] >> 8) & 0xFF);
                count(2, r[k] & 0xFF);
            }
        }
        for (; x < x1; ++x) {
            const std::uint32_t r = sub_pixels(cur[x], predict_mode<Mode>(cur[x - 1], up[x - 1], up[x], up[x + 1]));
            count(0, (r >> 16) & 0xFF);
            count(1, (r >> 8) & 0xFF);
            count(2, r & 0xFF);
        }
    }
    for (unsigned c = 0; c < 3; ++c) counts[c + 1].used = used[c];
}

using CountRow = void (*)(std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t*, std::uint32_t*, std::uint32_t,
                          cross_color::TileCounts*) noexcept;
using CountRowOpaque = void (*)(std::uint32_t, std::uint32_t, std::uint32_t, const std::uint32_t*,
                                const std::uint32_t*, cross_color::TileCounts*) noexcept;

template <std::size_t... M>
constexpr std::array<CountRow, sizeof...(M)> count_rows(std::index_sequence<M...>) {
    return {&count_row<M>...};
}
template <std::size_t... M>
constexpr std::array<CountRowOpaque, sizeof...(M)> count_rows_opaque(std::index_sequence<M...>) {
    return {&count_row_opaque<M>...};
}
constexpr auto kCountRows = count_rows(std::make_index_sequence<kModeCount>{});
constexpr auto kCountRowsOpaque = count_rows_opaque(std::make_index_sequence<kModeCount>{});

// The units a row of a tile's trial spends, as loading it into the row buffer and counting it do.
template <class Check>
std::expected<void, error::CodecError> charge_row(std::uint32_t width, std::uint32_t y, std::uint32_t y0, Check check) {
    if ((y - y0) % 16 == 0) PICTOR_TRY(check());
    if constexpr (Check::kActive) {
        for (std::uint32_t k = 0; k < width / 1024; ++k) PICTOR_TRY(check());
    }
    return check();
}

bool all_opaque(std::span<const std::uint32_t> pixels) noexcept {
    bool opaque = true;
    for (std::size_t i = 0; i < pixels.size() && opaque; ++i) opaque = (pixels[i] >> 24) == 0xFF;
    return opaque;
}

// apply_modes for an image whose every pixel is opaque, without a copy: rows from the last up
// and each row from its end, so that every pixel is still as it was when a later one (below or
// to the right) reads it. The units spent are those of the general way.
template <class Check>
std::expected<void, error::CodecError> apply_modes_in_place(std::span<std::uint32_t> pixels, std::uint32_t width,
                                                            std::uint32_t height, std::uint8_t bits,
                                                            const PredictorScratch& scratch, Check check) {
    if constexpr (Check::kActive) {
        for (std::size_t k = 0; k < pixels.size() / 1024; ++k) PICTOR_TRY(check());  // the copy's
    }
    const std::uint32_t tiles_x = ((width - 1) >> bits) + 1;
    std::uint32_t countdown = 1024;
    for (std::uint32_t y = height; y-- > 0;) {
        // The row's units as the general way charges them: a unit every 16 rows, and the load.
        if (y % 16 == 0) PICTOR_TRY(check());
        if constexpr (Check::kActive) {
            for (std::uint32_t k = 0; k < width / 1024; ++k) PICTOR_TRY(check());
        }
        const std::uint32_t* modes = scratch.modes.data() + std::size_t{y >> bits} * tiles_x;
        std::uint32_t* row = pixels.data() + std::size_t{y} * width;
        const std::uint32_t* up = y > 0 ? row - width : nullptr;  // [width] is row[0], changed last
        for (std::uint32_t x = width; x-- > 0;) {
            std::uint32_t q;
            if (y == 0) {
                q = x == 0 ? kBlack : row[x - 1];
            } else if (x == 0) {
                q = up[0];
            } else {
                q = predict((modes[x >> bits] >> 8) & 0xFF, row[x - 1], up[x - 1], up[x], up[x + 1]);
            }
            row[x] = sub_pixels(row[x], q);
            if constexpr (Check::kActive) {
                if (--countdown == 0) {
                    PICTOR_TRY(check());
                    countdown = 1024;
                }
            }
        }
    }
    return {};
}

// apply_modes through a copy of the pixels and the row buffers, for any image.
template <class Check>
std::expected<void, error::CodecError> apply_modes_copied(std::span<std::uint32_t> pixels, std::uint32_t width,
                                                          std::uint32_t height, std::uint8_t bits,
                                                          PredictorScratch& scratch, Check check) {
    auto& copy = scratch.pixel_copy;
    copy.assign(pixels.begin(), pixels.end());
    if constexpr (Check::kActive) {
        for (std::size_t k = 0; k < pixels.size() / 1024; ++k) PICTOR_TRY(check());
    }
    scratch.upper_row.assign(std::size_t{width} + 1, 0);
    scratch.current_row.assign(std::size_t{width} + 1, 0);
    std::uint32_t* up = scratch.upper_row.data();
    std::uint32_t* cur = scratch.current_row.data();
    const std::uint32_t tiles_x = ((width - 1) >> bits) + 1;
    std::uint32_t countdown = 1024;
    for (std::uint32_t y = 0; y < height; ++y) {
        if (y % 16 == 0) PICTOR_TRY(check());
        PICTOR_TRY(load_row(cur, copy.data(), width, height, y, 0, width, check));
        const std::uint32_t* modes = scratch.modes.data() + std::size_t{y >> bits} * tiles_x;
        std::uint32_t* out = pixels.data() + std::size_t{y} * width;
        for (std::uint32_t x = 0; x < width; ++x) {
            const unsigned mode = (modes[x >> bits] >> 8) & 0xFF;
            out[x] = residual(x, y, predict_at(mode, x, y, cur, up), cur, up, width);
            if constexpr (Check::kActive) {
                if (--countdown == 0) {
                    PICTOR_TRY(check());
                    countdown = 1024;
                }
            }
        }
        std::swap(up, cur);
    }
    // As large as the image and not needed again for it: not kept through the rest of the encode.
    if (pixels.size() > 65536) std::vector<std::uint32_t>().swap(copy);
    return {};
}

}  // namespace

template <class Check>
std::expected<void, error::CodecError> apply_modes(std::span<std::uint32_t> pixels, std::uint32_t width,
                                                   std::uint32_t height, std::uint8_t bits, PredictorScratch& scratch,
                                                   Check check) {
    if (all_opaque(pixels)) return apply_modes_in_place(pixels, width, height, bits, scratch, check);
    return apply_modes_copied(pixels, width, height, bits, scratch, check);
}

template <class Check>
std::expected<std::uint8_t, error::CodecError> apply_fixed(std::span<std::uint32_t> pixels, std::uint32_t width,
                                                           std::uint32_t height, std::uint8_t bits,
                                                           PredictorScratch& scratch, Check check) {
    const std::size_t tiles = std::size_t{((width - 1) >> bits) + 1} * (((height - 1) >> bits) + 1);
    scratch.modes.assign(tiles, kBlack | 12u << 8);
    PICTOR_TRY(apply_modes(pixels, width, height, bits, scratch, check));
    return coarsen(width, height, bits, scratch, check);
}

template <class Check>
std::expected<std::uint8_t, error::CodecError> select_and_apply(std::span<std::uint32_t> pixels, std::uint32_t width,
                                                                std::uint32_t height, std::uint8_t bits,
                                                                PredictorScratch& scratch, Check check) {
    return select_and_apply(pixels, width, height, bits, scratch, check, SearchPath::Fastest);
}

template <class Check>
std::expected<std::uint8_t, error::CodecError> select_and_apply(std::span<std::uint32_t> pixels, std::uint32_t width,
                                                                std::uint32_t height, std::uint8_t bits,
                                                                PredictorScratch& scratch, Check check,
                                                                SearchPath path) {
    assert(bits >= 2 && bits <= 8);
    const std::uint32_t tiles_x = ((width - 1) >> bits) + 1;
    const std::uint32_t tiles_y = ((height - 1) >> bits) + 1;
    scratch.modes.assign(std::size_t{tiles_x} * tiles_y, kBlack);
    scratch.upper_row.assign(std::size_t{width} + 1, 0);
    scratch.current_row.assign(std::size_t{width} + 1, 0);
    const std::uint32_t* src = pixels.data();
    // With every pixel opaque no residual rewrites a pixel and every alpha residual is 0: each
    // mode's alpha counts are the same, so their cost is left out of the comparison.
    const bool opaque = path == SearchPath::Fastest && all_opaque(pixels);
    const unsigned first_channel = opaque ? 1 : 0;
    // The channels' counts grow through the same large counts: their logarithms taken once.
    LargeSlogTable large_slogs(pixels.size());
    std::array<cross_color::AccumulatedCounts, 4> acc{cross_color::AccumulatedCounts(large_slogs),
                                                      cross_color::AccumulatedCounts(large_slogs),
                                                      cross_color::AccumulatedCounts(large_slogs),
                                                      cross_color::AccumulatedCounts(large_slogs)};  // alpha, red, green, blue
    // Two sets of tile counts: the best mode's so far and the one being tried.
    std::array<std::array<cross_color::TileCounts, 4>, 2> sets;
    const std::uint32_t side = 1u << bits;
    for (std::uint32_t ty = 0; ty < tiles_y; ++ty) {
        const std::uint32_t y0 = ty * side;
        const std::uint32_t y1 = std::min(height, y0 + side);
        for (std::uint32_t tx = 0; tx < tiles_x; ++tx) {
            if (tx % 4 == 0) PICTOR_TRY(check());
            const std::uint32_t x0 = tx * side;
            const std::uint32_t x1 = std::min(width, x0 + side);
            // Only the columns the tile reads: its own, one to the left, one to the right.
            const std::uint32_t lo = x0 > 0 ? x0 - 1 : 0;
            const std::uint32_t hi = std::min(width, x1 + 1);
            const int left_mode = tx > 0 ? static_cast<int>((scratch.modes[std::size_t{ty} * tiles_x + tx - 1] >> 8) & 0xFF) : -1;
            const int above_mode =
                ty > 0 ? static_cast<int>((scratch.modes[std::size_t{ty - 1} * tiles_x + tx] >> 8) & 0xFF) : -1;
            std::int64_t best_cost = std::numeric_limits<std::int64_t>::max();
            unsigned best_mode = 0;
            unsigned best_set = 0;
            for (unsigned mode = 0; mode < kModeCount; ++mode) {
                auto& counts = sets[best_set ^ 1];
                for (auto& c : counts) c.reset();
                if (opaque) {
                    for (std::uint32_t y = y0; y < y1; ++y) {
                        PICTOR_TRY(charge_row(width, y, y0, check));
                        const std::uint32_t* row = src + std::size_t{y} * width;
                        kCountRowsOpaque[mode](x0, x1, y, row, y > 0 ? row - width : nullptr, counts.data());
                    }
                } else {
                    std::uint32_t* up = scratch.upper_row.data();
                    std::uint32_t* cur = scratch.current_row.data();
                    if (y0 > 0) {
                        const std::uint32_t* above = src + std::size_t{y0 - 1} * width;
                        std::copy(above + lo, above + hi, up + lo);
                        up[width] = src[std::size_t{y0} * width];
                    }
                    for (std::uint32_t y = y0; y < y1; ++y) {
                        if ((y - y0) % 16 == 0) PICTOR_TRY(check());
                        PICTOR_TRY(load_row(cur, src, width, height, y, lo, hi, check));
                        // One unit before every 256 columns of the tile: tiles are at most 256 wide.
                        PICTOR_TRY(check());
                        kCountRows[mode](x0, x1, y, cur, up, width, counts.data());
                        std::swap(up, cur);
                    }
                }
                std::int64_t cost = 0;
                for (unsigned c = first_channel; c < 4; ++c) {
                    cost += cross_color::spatial_cost(counts[c].h, kZeroWeight, kFirstWeight) +
                            static_cast<std::int64_t>(cross_color::combined_entropy_sparse(counts[c].h, counts[c].bins(),
                                                                                           acc[c]));
                }
                if (static_cast<int>(mode) == left_mode) cost -= kNeighbourBonus;
                if (static_cast<int>(mode) == above_mode) cost -= kNeighbourBonus;
                if (cost < best_cost) {
                    best_cost = cost;
                    best_mode = mode;
                    best_set ^= 1;
                }
            }
            for (unsigned c = first_channel; c < 4; ++c) {
                const auto& t = sets[best_set][c];
                for (const std::uint8_t bin : t.bins()) acc[c].add(bin, t.h[bin]);
            }
            scratch.modes[std::size_t{ty} * tiles_x + tx] = kBlack | best_mode << 8;
        }
    }
    if (opaque) {
        PICTOR_TRY(apply_modes_in_place(pixels, width, height, bits, scratch, check));
    } else {
        PICTOR_TRY(apply_modes_copied(pixels, width, height, bits, scratch, check));
    }
    return coarsen(width, height, bits, scratch, check);
}

#define PICTOR_VP8L_PREDICTOR_INSTANTIATE(C)                                                                       \
    template std::expected<void, error::CodecError> apply_modes<C>(std::span<std::uint32_t>, std::uint32_t,        \
                                                                   std::uint32_t, std::uint8_t, PredictorScratch&, C); \
    template std::expected<std::uint8_t, error::CodecError> apply_fixed<C>(                                       \
        std::span<std::uint32_t>, std::uint32_t, std::uint32_t, std::uint8_t, PredictorScratch&, C);                \
    template std::expected<std::uint8_t, error::CodecError> select_and_apply<C>(                                  \
        std::span<std::uint32_t>, std::uint32_t, std::uint32_t, std::uint8_t, PredictorScratch&, C);                \
    template std::expected<std::uint8_t, error::CodecError> select_and_apply<C>(                                  \
        std::span<std::uint32_t>, std::uint32_t, std::uint32_t, std::uint8_t, PredictorScratch&, C, SearchPath);
PICTOR_VP8L_PREDICTOR_INSTANTIATE(Unchecked)
PICTOR_VP8L_PREDICTOR_INSTANTIATE(Checked)
#undef PICTOR_VP8L_PREDICTOR_INSTANTIATE

}  // namespace pictor::codecs::webp::encode::vp8l::predictor
