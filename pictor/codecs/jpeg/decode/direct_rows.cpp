/*
 * Row-at-a-time helpers for chroma upsampling and colour output: horizontal 2x and 2x-by-2
 * triangle filters over one stored sample row, and the merge of three planes into interleaved RGB.
 * A source row is read from offset j + 1, so each row needs one sample before and after its n
 * samples. Here n is the width rounded up to a multiple of 8, so every output row must hold 2n
 * bytes. The pair function works on bands of 8 rows: at a band edge it reaches into the previous
 * band's last row or the next band's first row.
 */
#include <cassert>

#include "pictor/codecs/jpeg/decode/direct.hpp"
#include "pictor/codecs/jpeg/kernels/ycc_to_rgb.hpp"
#include "pictor/cpu_clones.hpp"

namespace pictor::codecs::jpeg::decode::implementation {

// Plain lane loops in 16-bit arithmetic: the compiler turns them into vector code, and every
// lane computes exactly the triangle filter of the whole-plane upsampler.
PICTOR_CLONED(void, fancy_upsample_h2v1_row_safe,
              (std::span<const std::uint8_t> buffer, std::size_t width, std::size_t stride, std::size_t row,
               std::span<std::uint8_t> out),
              (buffer, width, stride, row, out), noexcept) {
    // Example: width 13 gives n = 16, so 32 output bytes are written and 18 source bytes are read.
    const std::size_t n = (width + 7) / 8 * 8;
    assert(buffer.size() >= row * stride + n + 2 && out.size() >= 2 * n);
    const std::uint8_t* s = buffer.data() + row * stride;
    std::uint8_t* o = out.data();
    for (std::size_t j = 0; j < n; ++j) {
        // Example: left 10, centre 20, right 40 give c = 60, so the outputs are (60 + 10 + 1) >> 2
        // = 17 and (60 + 40 + 2) >> 2 = 25. The largest sum, 1022, fits in 16 bits.
        const std::uint16_t c = static_cast<std::uint16_t>(3 * s[j + 1]);
        o[2 * j] = static_cast<std::uint8_t>((c + s[j] + 1) >> 2);
        o[2 * j + 1] = static_cast<std::uint8_t>((c + s[j + 2] + 2) >> 2);
    }
}

namespace {

PICTOR_CLONED(void, h2v2_output_row,
              (const std::uint8_t* near, const std::uint8_t* far, std::size_t n, std::uint8_t* o), (near, far, n, o),
              noexcept) {
    // Column sums of the window at j (left), j + 1 (centre) and j + 2 (right).
    for (std::size_t j = 0; j < n; ++j) {
        // Each column sum weighs the near row 3 and the far row 1, so it is at most 1020.
        const std::uint16_t l = static_cast<std::uint16_t>(3 * near[j] + far[j]);
        const std::uint16_t c = static_cast<std::uint16_t>(3 * near[j + 1] + far[j + 1]);
        const std::uint16_t r = static_cast<std::uint16_t>(3 * near[j + 2] + far[j + 2]);
        // The final weights are 9, 3, 3 and 1 over 16. The sum stays at or below 4088. The
        // rounding terms 8 and 7 differ between the even and the odd output sample.
        o[2 * j] = static_cast<std::uint8_t>((3 * c + l + 8) >> 4);
        o[2 * j + 1] = static_cast<std::uint8_t>((3 * c + r + 7) >> 4);
    }
}

}  // namespace

void fancy_upsample_h2v2_row_pair_safe(std::span<const std::uint8_t> previous, std::span<const std::uint8_t> current,
                                       std::span<const std::uint8_t> next, std::size_t width, std::size_t stride,
                                       std::size_t row, std::size_t valid_rows, std::span<std::uint8_t> out,
                                       std::size_t split) noexcept {
    const std::size_t n = (width + 7) / 8 * 8;
    assert(row < 8 && row < valid_rows && stride >= n + 2);
    assert(previous.size() >= 8 * stride && current.size() >= 8 * stride && next.size() >= stride);
    assert(out.size() >= split + 2 * n && split >= 2 * n);
    const std::uint8_t* near = current.data() + row * stride;
    // Row 0 of the band takes its upper neighbour from row 7 of the previous band.
    const std::uint8_t* above = row == 0 ? previous.data() + 7 * stride : near - stride;
    // Past the last valid row of the band, the lower neighbour comes from the first row of the
    // next band.
    const std::uint8_t* below = row + 1 < valid_rows ? near + stride : next.data();
    // The upper output row goes to out and the lower one to out + split. Because split is at least
    // 2n, the two rows cannot overlap.
    h2v2_output_row(near, above, n, out.data());
    h2v2_output_row(near, below, n, out.data() + split);
}

void colour_row(bool stored_rgb, const std::uint8_t* y, const std::uint8_t* cb, const std::uint8_t* cr,
                std::uint8_t* out, std::size_t n) noexcept {
    if (!stored_rgb) {
        kernels::ycc_to_rgb_batch({y, n}, {cb, n}, {cr, n}, {out, 3 * n});
        return;
    }
    // For data stored as RGB, the three planes are copied unchanged as R, G and B.
    for (std::size_t x = 0; x < n; ++x) {
        out[3 * x] = y[x];
        out[3 * x + 1] = cb[x];
        out[3 * x + 2] = cr[x];
    }
}

}  // namespace pictor::codecs::jpeg::decode::implementation
