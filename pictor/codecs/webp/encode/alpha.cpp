/*
 * Builds the "ALPH" payload for a lossy image with transparency. encode_alpha_payload pulls the
 * alpha byte of each RGBA pixel into a plane. encode_alpha_bitstream marks which of the 256 values
 * occur and asks order_alpha_palette for their coding order. It then maps each pixel to its
 * palette position, packs several positions into each 32-bit word, and writes the colour-indexing
 * header, the palette and the packed image through the lossless bit writer. The payload keeps
 * whichever of that stream and the raw plane is smaller, and each loop calls the Check functor at
 * fixed intervals.
 */
#include "pictor/codecs/webp/encode/alpha.hpp"

#include <cstdlib>

#include "pictor/codecs/webp/encode/vp8l/encoder.hpp"
#include "pictor/codecs/webp/encode/vp8l/palette.hpp"

namespace pictor::codecs::webp::encode {

namespace {

// Returns to - from modulo 256, read as a signed byte in -128..127. For example, signed_step(10,
// 250) is +16 and signed_step(250, 10) is -16, so a wrap across 0/255 counts as a short step.
inline int signed_step(std::uint8_t to, std::uint8_t from) noexcept {
    return static_cast<int>(static_cast<std::int8_t>(static_cast<std::uint8_t>(to - from)));
}

}  // namespace

template <class Check>
std::expected<std::vector<std::uint8_t>, error::CodecError> order_alpha_palette(const std::array<bool, 256>& present,
                                                                                Check check) {
    std::vector<std::uint8_t> palette;
    for (unsigned v = 0; v < 256; ++v) {
        if (present[v]) palette.push_back(static_cast<std::uint8_t>(v));
    }
    const std::size_t n = palette.size();
    bool up = false, down = false;
    std::uint8_t p = 0;
    // Steps are measured from 0, and ascending values only count as going down when a gap is 128
    // or more. For {10, 20, 200} the steps are +10, +10 and 180, which reads as -76, so both flags
    // end up set.
    for (std::size_t i = 0; i < n; ++i) {
        if (i % 64 == 0) PICTOR_TRY(check());
        if (palette[i] != p) (signed_step(palette[i], p) < 0 ? down : up) = true;
        p = palette[i];
    }
    if (!(up && down)) return palette;
    std::size_t m = n;
    // With 18 or more entries and 0 present, 0 is swapped to the end and left outside the greedy
    // range m, so it is always coded last.
    if (n >= 18 && palette[0] == 0) {
        palette[0] = palette[n - 1];
        palette[n - 1] = 0;
        m = n - 1;
    }
    p = 0;
    // Each slot i takes the remaining value with the smallest wrapped distance to the previous
    // pick. Ties go to the earliest index because the comparison is strict, and with at most 256
    // entries this quadratic loop stays small.
    for (std::size_t i = 0; i < m; ++i) {
        if (i % 64 == 0) PICTOR_TRY(check());
        std::size_t best = i;
        int best_distance = std::abs(signed_step(palette[i], p));
        for (std::size_t k = i + 1; k < m; ++k) {
            if constexpr (Check::kActive) {
                if ((k - i) % 64 == 0) PICTOR_TRY(check());
            }
            const int d = std::abs(signed_step(palette[k], p));
            if (d < best_distance) {
                best = k;
                best_distance = d;
            }
        }
        std::swap(palette[i], palette[best]);
        p = palette[i];
    }
    return palette;
}

template <class Check>
std::expected<std::vector<std::uint8_t>, error::CodecError> encode_alpha_bitstream(std::span<const std::uint8_t> plane,
                                                                                   std::uint32_t width,
                                                                                   std::uint32_t height,
                                                                                   vp8l::LosslessScratch& scratch,
                                                                                   Check check) {
    std::array<bool, 256> present{};
    Cadence<Check, 1024> marked{check};
    for (const std::uint8_t a : plane) {
        present[a] = true;
        PICTOR_TRY(marked.tick());
    }
    PICTOR_TRY_ASSIGN(const std::vector<std::uint8_t> palette, order_alpha_palette(present, check));
    const std::size_t n = palette.size();
    // index maps an alpha value back to its palette position; n is at most 256, so j fits a byte.
    std::array<std::uint8_t, 256> index{};
    std::vector<std::uint32_t> deltas(n);
    for (std::size_t j = 0; j < n; ++j) {
        if (j % 64 == 0) PICTOR_TRY(check());
        index[palette[j]] = static_cast<std::uint8_t>(j);
    }
    for (std::size_t j = 0; j < n; ++j) {
        if (j % 64 == 0) PICTOR_TRY(check());
        // Each palette entry is stored as its difference from the previous entry (the first from
        // 0), modulo 256, in the green byte, bits 8 to 15.
        const std::uint8_t before = j == 0 ? 0 : palette[j - 1];
        deltas[j] = std::uint32_t{static_cast<std::uint8_t>(palette[j] - before)} << 8;
    }

    // index_bits and group follow from xbits: xbits 2 gives 4 pixels of 2 bits per word, and xbits
    // 0 gives one 8-bit index per word. packed_width rounds up, so width 10 with xbits 2 gives 3
    // words per row.
    const unsigned xbits = vp8l::palette_xbits(n);
    const unsigned index_bits = 8 >> xbits;
    const std::uint32_t group = 1u << xbits;
    const std::uint32_t packed_width = (width + group - 1) >> xbits;
    auto& packed = scratch.alpha_indices;
    packed.assign(std::size_t{packed_width} * height, 0);
    PICTOR_TRY(check());
    std::uint32_t since_check = 0;
    for (std::uint32_t y = 0; y < height; ++y) {
        const std::uint8_t* row = plane.data() + std::size_t{y} * width;
        for (std::uint32_t j = 0; j < packed_width; ++j) {
            // The alpha byte is set to 255, and pixel k's index goes to bit 8 + k * index_bits,
            // filling the green byte upward. count is short only in the last word of a row: width
            // 10 with group 4 leaves 2 pixels there.
            std::uint32_t word = 0xFF000000u;
            const std::uint32_t count = std::min(group, width - j * group);
            for (std::uint32_t k = 0; k < count; ++k) word |= std::uint32_t{index[row[j * group + k]]} << (8 + k * index_bits);
            packed[std::size_t{y} * packed_width + j] = word;
            if constexpr (Check::kActive) {
                since_check += count;
                if (since_check >= 1024) {
                    PICTOR_TRY(check());
                    since_check = 0;
                }
            }
        }
    }

    // Borrows the capacity of scratch.candidate_bytes for the output, then resets that member to
    // empty because write_image_stream uses it as its own scratch below.
    std::vector<std::uint8_t> out = std::move(scratch.candidate_bytes);
    out.clear();
    scratch.candidate_bytes = {};
    vp8l::LosslessBitWriter<Check> w(out, check);
    // A transform follows (1), colour indexing (3), n - 1 in 8 bits: 11 bits in all.
    if constexpr (Check::kActive) {
        PICTOR_TRY(w.write_bits(1, 1));
        PICTOR_TRY(w.write_bits(3, 2));
        PICTOR_TRY(w.write_bits(n - 1, 8));
    } else {
        // The one 11-bit value 8n - 1 equals 1 + (3 << 1) + ((n - 1) << 3), the three fields above
        // combined low field first; n = 4 gives 31.
        PICTOR_TRY(w.write_bits(8 * n - 1, 11));
    }
    const vp8l::ImageStreamConfig table{false, 3, 20, 0};
    PICTOR_TRY(vp8l::write_image_stream(w, std::span<const std::uint32_t>(deltas), static_cast<std::uint32_t>(n), table,
                                        scratch.candidate_bytes, scratch.token_scratch));
    // A 0 bit ends the transform list before the packed index image.
    PICTOR_TRY(w.write_bits(0, 1));
    const vp8l::ImageStreamConfig main{true, 5, 32, 2};
    PICTOR_TRY(vp8l::write_image_stream(w, std::span<const std::uint32_t>(packed), packed_width, main,
                                        scratch.candidate_bytes, scratch.token_scratch));
    PICTOR_TRY(w.flush());
    return out;
}

template <class Check>
std::expected<std::vector<std::uint8_t>, error::CodecError> encode_alpha_payload(std::span<const std::uint8_t> rgba,
                                                                                 std::uint32_t width,
                                                                                 std::uint32_t height, Check check) {
    PICTOR_TRY(check());
    const std::size_t n = std::size_t{width} * height;
    std::vector<std::uint8_t> plane(n);
    Cadence<Check, 1024> cadence{check};
    for (std::size_t i = 0; i < n; ++i) {
        // Precondition: rgba holds 4 * width * height bytes, with alpha at byte 3 of each pixel.
        plane[i] = rgba[4 * i + 3];
        PICTOR_TRY(cadence.tick());
    }
    PICTOR_TRY(check());
    vp8l::LosslessScratch scratch;
    PICTOR_TRY_ASSIGN(std::vector<std::uint8_t> stream, encode_alpha_bitstream(std::span<const std::uint8_t>(plane),
                                                                               width, height, scratch, check));
    std::vector<std::uint8_t> payload;
    // Example: a 100 x 100 plane (n = 10000) that encodes to 300 bytes yields a 301-byte payload
    // headed 0x01. A stream of 10000 bytes or more keeps the raw plane, headed 0x00.
    if (stream.size() < n) {
        payload.reserve(stream.size() + 1);
        payload.push_back(0x01);
        payload.insert(payload.end(), stream.begin(), stream.end());
    } else {
        payload.reserve(n + 1);
        payload.push_back(0x00);
        payload.insert(payload.end(), plane.begin(), plane.end());
    }
    PICTOR_TRY(check());
    return payload;
}

#define PICTOR_WEBP_ALPHA_INSTANTIATE(C)                                                                              \
    template std::expected<std::vector<std::uint8_t>, error::CodecError> order_alpha_palette<C>(                     \
        const std::array<bool, 256>&, C);                                                                           \
    template std::expected<std::vector<std::uint8_t>, error::CodecError> encode_alpha_bitstream<C>(                  \
        std::span<const std::uint8_t>, std::uint32_t, std::uint32_t, vp8l::LosslessScratch&, C);                    \
    template std::expected<std::vector<std::uint8_t>, error::CodecError> encode_alpha_payload<C>(                    \
        std::span<const std::uint8_t>, std::uint32_t, std::uint32_t, C);
// Explicit instantiation for both checkers lets the template bodies stay in this source file.
PICTOR_WEBP_ALPHA_INSTANTIATE(Unchecked)
PICTOR_WEBP_ALPHA_INSTANTIATE(Checked)
#undef PICTOR_WEBP_ALPHA_INSTANTIATE

}  // namespace pictor::codecs::webp::encode
