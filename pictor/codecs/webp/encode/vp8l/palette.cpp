/*
 * Builds the colour-indexing transform of a lossless WebP stream, and provides grayscale detection
 * and subtract-green. apply_palette drives the palette path: order_palette reorders the table and
 * decides how many entries to write, the entries are delta-coded and written as a small image
 * stream, and pack_palette_indices then overwrites the pixel buffer in place with packed indices,
 * which become the main image. Each function takes a Check callable that it calls at a fixed pace,
 * and Check::kActive gates the extra, finer-grained calls.
 */
#include "pictor/codecs/webp/encode/vp8l/palette.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cassert>
#include <cstdlib>

#include "pictor/codecs/webp/encode/budget.hpp"

namespace pictor::codecs::webp::encode::vp8l {

// Each entry is compared with the previous one, and the first with 0. Bytes 0..2 are blue, green
// and red; alpha is ignored. For blue values 0x10, 0x20, 0x05 the steps are 0x10, 0x10 and 0xE5,
// so blue both rises and falls and the result is true.
bool palette_changes_sign(std::span<const std::uint32_t> palette) noexcept {
    bool up[3] = {}, down[3] = {};
    std::uint32_t prediction = 0;
    for (const std::uint32_t c : palette) {
        const std::uint32_t d = sub_pixels(c, prediction);
        prediction = c;
        for (int k = 0; k < 3; ++k) {
            const std::uint32_t v = (d >> (8 * k)) & 0xFF;
            // A zero step counts as neither up nor down.
            if (v >= 1 && v <= 127) up[k] = true;
            if (v >= 128) down[k] = true;
        }
    }
    return (up[0] && down[0]) || (up[1] && down[1]) || (up[2] && down[2]);
}

// Alpha has weight 1 and each colour channel weight 9. For blue 0x02 against a prediction of 0xFE,
// the byte difference is 0x04, min(4, 252) = 4, and the result is 36.
std::uint32_t palette_distance(std::uint32_t color, std::uint32_t prediction) noexcept {
    const std::uint32_t d = sub_pixels(color, prediction);
    const auto dist = [d](int shift) {
        const std::uint32_t v = (d >> shift) & 0xFF;
        return std::min(v, 256 - v);
    };
    return 9 * (dist(0) + dist(8) + dist(16)) + dist(24);
}

template <class Check>
std::expected<std::size_t, error::CodecError> order_palette(std::vector<std::uint32_t>& palette, Check check) {
    const std::size_t n = palette.size();
    // One unit per started group of 64 entries, charged whether or not the palette is then
    // reordered; 256 entries cost 4 units.
    for (std::size_t i = 0; i < n; i += 64) PICTOR_TRY(check());
    if (palette_changes_sign(palette)) {
        std::size_t m = n;
        // The palette is ascending, so 0 can only sit at index 0. It swaps places with the last
        // entry, and the greedy walk below covers only the first m entries.
        if (n >= 18 && palette[0] == 0) {
            // Transparent black goes last, where it need not be written.
            palette[0] = palette[n - 1];
            palette[n - 1] = 0;
            m = n - 1;
        }
        std::uint32_t prediction = 0;
        // This is a greedy selection sort. At each step it picks the remaining entry nearest to
        // the last one chosen, starting from 0. Ties keep the earliest entry because the
        // comparison is strict, and the cost grows as m squared.
        for (std::size_t i = 0; i < m; ++i) {
            if (i % 64 == 0) PICTOR_TRY(check());
            std::size_t best = i;
            std::uint32_t best_distance = palette_distance(palette[i], prediction);
            for (std::size_t j = i + 1; j < m; ++j) {
                if constexpr (Check::kActive) {
                    if ((j - i) % 64 == 0) PICTOR_TRY(check());
                }
                const std::uint32_t dj = palette_distance(palette[j], prediction);
                if (dj < best_distance) {
                    best = j;
                    best_distance = dj;
                }
            }
            std::swap(palette[i], palette[best]);
            prediction = palette[i];
        }
    }
    // A trailing 0 is dropped only for palettes of 18 or more entries.
    return n >= 18 && palette[n - 1] == 0 ? n - 1 : n;
}

template <class Check>
std::expected<std::uint32_t, error::CodecError> pack_palette_indices(std::span<std::uint32_t> pixels,
                                                                     std::uint32_t width, std::uint32_t height,
                                                                     std::span<const std::uint32_t> palette,
                                                                     Check check) {
    // For 5 colours, xbits is 1, so each index takes 4 bits, 2 pixels share a word, and a 5-wide
    // row packs into 3 words.
    const unsigned xbits = palette_xbits(palette.size());
    const unsigned index_bits = 8 >> xbits;
    const std::uint32_t group = 1u << xbits;
    const std::uint32_t packed_width = (width + group - 1) >> xbits;
    // Caches the last colour and its index, so a run of one colour skips the linear search.
    std::uint32_t last_color = palette[0], last_index = 0;
    // Counts packed pixels down, so that Checked mode charges one unit per 1024 of them.
    std::uint32_t countdown = 1024;
    for (std::uint32_t y = 0; y < height; ++y) {
        if (y % 64 == 0) PICTOR_TRY(check());
        const std::uint32_t* in = pixels.data() + std::size_t{y} * width;
        // Rows are rewritten at the narrower packed stride inside the same buffer, so packed_width
        // never exceeds width.
        std::uint32_t* out = pixels.data() + std::size_t{y} * packed_width;
        for (std::uint32_t j = 0; j < packed_width; ++j) {
            // The word starts with alpha 0xFF, and the indices fill it from bit 8 upward. With
            // 1-bit indices, pixels k = 0..7 set bits 8..15.
            std::uint32_t word = 0xFF000000u;
            // The last word of a row can hold fewer pixels: with width 5 and a group of 2, word 2
            // holds only 1.
            const std::uint32_t count = std::min(group, width - j * group);
            for (std::uint32_t k = 0; k < count; ++k) {
                const std::uint32_t c = in[j * group + k];
                if (c != last_color) {
                    const auto at = std::find(palette.begin(), palette.end(), c);
                    if (at == palette.end()) {
                        assert(false && "palette construction must retain every encoded color");
                        std::abort();
                    }
                    last_color = c;
                    last_index = static_cast<std::uint32_t>(at - palette.begin());
                    if constexpr (Check::kActive) {
                        // The charge grows with the length of the search: finding index 130 costs
                        // 2 units.
                        for (std::uint32_t u = 0; u < (last_index + 1) / 64; ++u) PICTOR_TRY(check());
                    }
                }
                word |= last_index << (8 + k * index_bits);
            }
            // Reading stays ahead of writing: word j of the row is written after the pixels
            // j * group .. j * group + count - 1 of the same row (or an earlier row) are read.
            out[j] = word;
            if constexpr (Check::kActive) {
                if (count >= countdown) {
                    PICTOR_TRY(check());
                    countdown = 1024;
                } else {
                    countdown -= count;
                }
            }
        }
    }
    return packed_width;
}

template <class Check>
Status apply_palette(LosslessBitWriter<Check>& w, std::span<std::uint32_t> pixels, std::uint32_t width,
                     std::uint32_t height, std::vector<std::uint32_t> palette, LosslessScratch& scratch) {
    Check& check = w.check;
    PICTOR_TRY(check());
    // n is the full palette size, taken before order_palette may drop a trailing 0. The main
    // stream's configuration is derived from n, not from s.
    const std::size_t n = palette.size();
    PICTOR_TRY_ASSIGN(std::size_t s, order_palette(palette, check));
    // One bit marks that a transform follows, two bits give transform type 3 (colour indexing),
    // and eight bits give s - 1, which covers 1 to 256 entries.
    PICTOR_TRY(w.write_bits(1, 1));
    PICTOR_TRY(w.write_bits(3, 2));
    PICTOR_TRY(w.write_bits(s - 1, 8));
    std::array<std::uint32_t, kMaxPaletteSize> deltas{};
    // Each entry after the first is stored as its bytewise difference from the previous entry:
    // 0xFF102030 after 0xFF102010 gives 0x00000020.
    deltas[0] = palette[0];
    for (std::size_t i = 1; i < s; ++i) deltas[i] = sub_pixels(palette[i], palette[i - 1]);
    const ImageStreamConfig table{false, 3, 20, 0};
    PICTOR_TRY(write_image_stream(w, std::span<const std::uint32_t>(deltas.data(), s), static_cast<std::uint32_t>(s),
                                  table, scratch.candidate_bytes, scratch.token_scratch));
    // Indices refer to the reordered table, which includes any dropped trailing 0, so packing has
    // to follow order_palette.
    PICTOR_TRY_ASSIGN(std::uint32_t packed_width,
                      pack_palette_indices(pixels, width, height, std::span<const std::uint32_t>(palette), check));
    // A 0 bit ends the transform list.
    PICTOR_TRY(w.write_bits(0, 1));
    const ImageStreamConfig main{true, 5, 80, static_cast<std::uint8_t>(std::bit_width(n))};
    PICTOR_TRY(write_image_stream(w, std::span<const std::uint32_t>(pixels.data(), std::size_t{packed_width} * height),
                                  packed_width, main, scratch.candidate_bytes, scratch.token_scratch));
    return {};
}

template <class Check>
std::expected<bool, error::CodecError> pixels_are_grayscale(std::span<const std::uint32_t> pixels, Check check) {
    Cadence<Check, 1024> cadence{check};
    for (const std::uint32_t p : pixels) {
        const std::uint32_t g = (p >> 8) & 0xFF;
        // Returns at the first pixel whose red or blue differs from its green.
        if (((p >> 16) & 0xFF) != g || (p & 0xFF) != g) return false;
        PICTOR_TRY(cadence.tick());
    }
    return true;
}

template <class Check>
Status subtract_green(std::span<std::uint32_t> pixels, Check check) {
    Cadence<Check, 1024> cadence{check};
    for (std::uint32_t& p : pixels) {
        const std::uint32_t g = (p >> 8) & 0xFF;
        // Green is subtracted from red (bits 16..23) and blue (bits 0..7): 0xFF305010 becomes
        // 0xFFE050C0.
        p = sub_pixels(p, g << 16 | g);
        PICTOR_TRY(cadence.tick());
    }
    return {};
}

#define PICTOR_VP8L_PALETTE_INSTANTIATE(C)                                                                             \
    template std::expected<std::size_t, error::CodecError> order_palette<C>(std::vector<std::uint32_t>&, C);          \
    template std::expected<std::uint32_t, error::CodecError> pack_palette_indices<C>(                                \
        std::span<std::uint32_t>, std::uint32_t, std::uint32_t, std::span<const std::uint32_t>, C);                    \
    template Status apply_palette<C>(LosslessBitWriter<C>&, std::span<std::uint32_t>, std::uint32_t, std::uint32_t, \
                                     std::vector<std::uint32_t>, LosslessScratch&);                                  \
    template std::expected<bool, error::CodecError> pixels_are_grayscale<C>(std::span<const std::uint32_t>, C);        \
    template Status subtract_green<C>(std::span<std::uint32_t>, C);
// Explicit instantiations for both check kinds let the template definitions stay in this file.
PICTOR_VP8L_PALETTE_INSTANTIATE(Unchecked)
PICTOR_VP8L_PALETTE_INSTANTIATE(Checked)
#undef PICTOR_VP8L_PALETTE_INSTANTIATE

}  // namespace pictor::codecs::webp::encode::vp8l
