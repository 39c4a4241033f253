// Box and Gaussian blur: see box_blur.hpp.
//
// Most blurs stream row by row (box_blur_stream): every pass of both directions in
// one sweep. The rest run each direction on gathered blocks of lines
// (line_blocks): the line rule advances along the lines while its innermost loop
// runs across them, and all passes of a direction run while the block is in cache.
#include "vellum/ops/box_blur.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <span>
#include <utility>
#include <vector>

#include "vellum/numeric.hpp"
#include "vellum/ops/box_blur_stream.hpp"
#include "vellum/ops/line_blocks.hpp"

namespace vellum::ops::box_blur {

namespace {

// acc += add - sub, then out = (acc*ww + (left+right)*fw + 2^23) >> 24, for the
// `lanes` samples of one pixel.
template <typename Acc>
[[gnu::always_inline]] inline void step(const std::uint8_t* __restrict add, const std::uint8_t* __restrict sub,
                 const std::uint8_t* __restrict left, const std::uint8_t* __restrict right,
                 std::uint8_t* __restrict out, Acc* __restrict acc, std::size_t lanes, Acc ww, Acc fw) {
    // Adds the entering sample and drops the leaving one before weighing, so the output is
    // computed from the window already moved onto pixel x. The two edge samples get fw each, and
    // 2^23 rounds the >> 24 to nearest.
    for (std::size_t c = 0; c < lanes; ++c) {
        const Acc a = static_cast<Acc>(acc[c] + Acc{add[c]} - Acc{sub[c]});
        acc[c] = a;
        out[c] = static_cast<std::uint8_t>((a * ww + (Acc{left[c]} + Acc{right[c]}) * fw + (Acc{1} << 23)) >> 24);
    }
}

// Makes one sliding-window pass along a line, with positions past either end reading the end
// pixel. acc starts as the window centred one pixel before the line, and each step moves it on by
// one. The three runs differ only in which samples are clamped to the first or last pixel.
template <typename Acc>
[[gnu::always_inline]] inline void line_rule(const std::uint8_t* in, std::uint8_t* out, std::size_t n, std::size_t ch, const BoxParams& p,
                      Acc* acc) {
    // With n == 0, last = n - 1 would wrap around.
    if (n == 0) return;
    const std::uint64_t ri = p.ri;
    const std::size_t last = n - 1;
    // edge_a is the first x whose leaving sample x - ri - 1 lies inside the line, or n when none
    // does. edge_b is the first x whose right edge sample x + ri + 1 falls past the end.
    const std::size_t edge_a = static_cast<std::size_t>(std::min<std::uint64_t>(ri + 1, n));
    // Compared before subtracting, so a radius reaching past the line gives 0 instead of wrapping.
    const std::size_t edge_b = (std::uint64_t{n} > ri + 1) ? static_cast<std::size_t>(n - ri - 1) : 0;
    const Acc ww = p.ww, fw = p.fw;
    const std::uint8_t* first = in;
    const std::uint8_t* end_px = in + last * ch;
    // For the window at position -1, indices -ri-1 .. 0 give ri + 1 copies of the first pixel.
    // Indices past n - 1 give copies of the last pixel: ri + 1 - edge_a of them, which is 0
    // whenever n > ri.
    const Acc head = static_cast<Acc>(ri + 1), tail = static_cast<Acc>(ri + 1 - edge_a);
    for (std::size_t c = 0; c < ch; ++c) acc[c] = static_cast<Acc>(Acc{first[c]} * head);
    // Adds in[0 .. edge_a - 2], the in-range samples of that starting window, which complete it.
    // Example: n = 10, ri = 2 gives 3*first + in[0] + in[1], covering indices -3 .. 1.
    for (std::size_t x = 0; x + 1 < edge_a; ++x)
        for (std::size_t c = 0; c < ch; ++c) acc[c] = static_cast<Acc>(acc[c] + in[x * ch + c]);
    for (std::size_t c = 0; c < ch; ++c) acc[c] = static_cast<Acc>(acc[c] + Acc{end_px[c]} * tail);

    const auto px = [&](std::uint64_t i) { return in + static_cast<std::size_t>(i) * ch; };
    const auto run = [&](std::size_t from, std::size_t to, auto sub, auto add, auto left, auto right) {
        for (std::size_t x = from; x < to; ++x)
            step<Acc>(add(x), sub(x), left(x), right(x), out + x * ch, acc, ch, ww, fw);
    };
    const auto zero = [&](std::size_t) { return first; };
    const auto lastp = [&](std::size_t) { return end_px; };
    // The sample entering at x is x + ri, and the right edge sample is one beyond it. The sample
    // leaving is x - ri - 1, which is also the left edge sample, so `behind` serves both roles.
    const auto ahead = [&](std::size_t x) { return px(x + ri); };
    const auto ahead1 = [&](std::size_t x) { return px(x + ri + 1); };
    const auto behind = [&](std::size_t x) { return px(x - ri - 1); };
    // Example: n = 10, ri = 2 gives edge_a = 3 and edge_b = 7. x in 0..2 clamps its left side,
    // 3..6 reads only real pixels, and 7..9 clamps its right side. When edge_a > edge_b the line
    // is shorter than 2 ri + 2, so the middle run clamps both sides.
    if (edge_a <= edge_b) {
        run(0, edge_a, zero, ahead, zero, ahead1);
        run(edge_a, edge_b, behind, ahead, behind, ahead1);
        run(edge_b, n, behind, lastp, behind, lastp);
    } else {
        run(0, edge_b, zero, ahead, zero, ahead1);
        run(edge_b, edge_a, zero, lastp, zero, lastp);
        run(edge_a, n, behind, lastp, behind, lastp);
    }
}


}  // namespace

// The 32-bit form of the line rule. It is exact only for weights with fits_32 set, and
// passes_on_block calls it only then.
PICTOR_CLONED(void, blur_line_32,
              (const std::uint8_t* in, std::uint8_t* out, std::size_t n, std::size_t ch, const BoxParams& p,
               std::uint32_t* acc),
              (in, out, n, ch, p, acc)) {
    line_rule<std::uint32_t>(in, out, n, ch, p, acc);
}

namespace {

void line_rule_64(const std::uint8_t* in, std::uint8_t* out, std::size_t n, std::size_t ch, const BoxParams& p,
                  std::uint64_t* acc) {
    line_rule<std::uint64_t>(in, out, n, ch, p, acc);
}

// Runs `passes` line passes over a gathered block (n pixels of ch samples) held in
// a, using b as the other buffer; returns the buffer holding the result.
std::uint8_t* passes_on_block(std::uint8_t* a, std::uint8_t* b, std::size_t n, std::size_t ch,
                              std::uint32_t passes, const BoxParams& p, std::vector<std::uint32_t>& acc32,
                              std::vector<std::uint64_t>& acc64) {
    // Each pass reads one buffer and writes the other, and the swap makes the output the next
    // pass's input. The result therefore ends in the caller's b after an odd number of passes and
    // in a after an even number.
    for (std::uint32_t k = 0; k < passes; ++k) {
        if (p.fits_32)
            blur_line_32(a, b, n, ch, p, acc32.data());
        else
            line_rule_64(a, b, n, ch, p, acc64.data());
        std::swap(a, b);
    }
    return a;
}

// All horizontal passes row by row when the radius is small, the first reading
// its row from `src` (so `img` need not hold a copy of the input); false (nothing
// done) otherwise.
bool horizontal_direct(const std::uint8_t* src, std::span<std::uint8_t> img, std::uint32_t w, std::uint32_t h,
                       std::size_t ch, std::uint32_t passes, const BoxParams& p, bool parallel) {
    // box_row_small only has forms for radii 0 to 4, so larger radii fall back to the blocked
    // form.
    if (!p.fits_32 || p.ri > 4 || w == 0 || passes == 0) return false;
    const int ri = static_cast<int>(p.ri);
    const std::size_t row_bytes = std::size_t{w} * ch;
    // Leaves ri + 1 pixels of room on each side, since the small rows read their edge samples at
    // ±(ri + 1) pixels from each centre.
    const std::size_t pad = static_cast<std::size_t>(ri + 1) * ch;
    kernel_frame::for_each_range(h, parallel, [&](std::size_t y0, std::size_t y1) {
        // Each range gets its own padded row, so pool tasks share no scratch.
        std::vector<std::uint8_t> padded(row_bytes + 2 * pad);
        for (std::size_t y = y0; y < y1; ++y) {
            std::uint8_t* row = img.data() + y * row_bytes;
            for (std::uint32_t k = 0; k < passes; ++k) {
                // After the first pass the row in img is both source and destination. This works
                // because the pass reads only the padded copy made next.
                const std::uint8_t* from = k == 0 ? src + y * row_bytes : row;
                std::memcpy(padded.data() + pad, from, row_bytes);
                // Fills the padding with copies of the row's first and last pixels, which extends
                // the line's ends.
                for (std::size_t i = 0; i < pad; i += ch) {
                    std::memcpy(padded.data() + i, from, ch);
                    std::memcpy(padded.data() + pad + row_bytes + i, from + row_bytes - ch, ch);
                }
                box_blur_stream::box_row_small(ri, padded.data() + pad, row, row_bytes, ch, p.ww, p.fw);
            }
        }
    });
    return true;
}

// Small integer radii down the columns, one pass: each output row sums its
// 2 RI + 1 rows directly. Rows are taken from the image in place: those above the
// current row were already overwritten, so their original bytes are kept in a ring
// of RI + 1 rows. Columns are split into strips for the pool.
template <int RI>
[[gnu::always_inline]] inline void column_sum_direct(const std::uint8_t* const* rows, std::uint8_t* __restrict out,
                                                     std::size_t n, std::uint32_t ww, std::uint32_t fw) {
    // q[0] and q[2 RI + 2] are the edge rows just outside the window, and q[1 .. 2 RI + 1] are its
    // 2 RI + 1 rows.
    const std::uint8_t* q[2 * RI + 3];
    for (int k = 0; k < 2 * RI + 3; ++k) q[k] = rows[k];
    for (std::size_t i = 0; i < n; ++i) {
        std::uint32_t acc = 0;
        // Unrolled sum of the window rows for the current byte, with the count fixed by RI.
        [&]<int... K>(std::integer_sequence<int, K...>) { ((acc += q[K + 1][i]), ...); }(
            std::make_integer_sequence<int, 2 * RI + 1>{});
        const std::uint32_t edge = std::uint32_t{q[0][i]} + q[2 * RI + 2][i];
        out[i] = static_cast<std::uint8_t>((acc * ww + edge * fw + (1u << 23)) >> 24);
    }
}

// Turns a runtime radius into a template argument. Callers pass only 0 to 4; larger values take
// the RI = 4 form.
PICTOR_CLONED(void, column_sum_direct_any,
              (int ri, const std::uint8_t* const* rows, std::uint8_t* out, std::size_t n, std::uint32_t ww,
               std::uint32_t fw),
              (ri, rows, out, n, ww, fw)) {
    switch (ri) {
        case 0: column_sum_direct<0>(rows, out, n, ww, fw); break;
        case 1: column_sum_direct<1>(rows, out, n, ww, fw); break;
        case 2: column_sum_direct<2>(rows, out, n, ww, fw); break;
        case 3: column_sum_direct<3>(rows, out, n, ww, fw); break;
        default: column_sum_direct<4>(rows, out, n, ww, fw); break;
    }
}

bool vertical_direct(std::span<std::uint8_t> img, std::uint32_t w, std::uint32_t h, std::size_t ch,
                     std::uint32_t passes, const BoxParams& p, bool parallel) {
    // Only a single pass is possible here, because the ring keeps the original rows for one pass
    // over the image.
    if (passes != 1 || !p.fits_32 || p.ri > 4 || w == 0 || h == 0) return false;
    const int ri = static_cast<int>(p.ri);
    const std::size_t row_bytes = std::size_t{w} * ch;
    constexpr std::size_t STRIP = 4096;
    const std::size_t strips = (row_bytes + STRIP - 1) / STRIP;
    kernel_frame::for_each_range(strips, parallel, [&](std::size_t s0, std::size_t s1) {
        const std::size_t ring_rows = static_cast<std::size_t>(ri) + 1;
        // The ring holds the original bytes of the last ri + 1 rows already overwritten. Those
        // rows are y - ri - 1 .. y - 1, the furthest above that row y reads.
        std::vector<std::uint8_t> ring(ring_rows * STRIP), result(STRIP);
        const std::uint8_t* rows[2 * 4 + 3];
        for (std::size_t s = s0; s < s1; ++s) {
            const std::size_t x0 = s * STRIP, n = std::min(STRIP, row_bytes - x0);
            const auto original = [&](std::int64_t r, std::int64_t y) -> const std::uint8_t* {
                r = std::clamp<std::int64_t>(r, 0, std::int64_t{h} - 1);
                // Rows above y come from the ring at slot r % (ri + 1). The ri + 1 rows in use
                // take distinct slots; for example ri = 2, y = 10 puts rows 7, 8, 9 in slots 1, 2,
                // 0.
                if (r < y) return ring.data() + static_cast<std::size_t>(r) % ring_rows * STRIP;
                return img.data() + static_cast<std::size_t>(r) * row_bytes + x0;
            };
            for (std::int64_t y = 0; y < h; ++y) {
                for (int k = 0; k < 2 * ri + 3; ++k) rows[k] = original(y + k - ri - 1, y);
                // The result goes to a separate buffer because row y is itself part of its own
                // window.
                column_sum_direct_any(ri, rows, result.data(), n, p.ww, p.fw);
                std::uint8_t* row = img.data() + static_cast<std::size_t>(y) * row_bytes + x0;
                // Slot y % (ring_rows) held row y - ri - 1, which was last read by the sum above.
                // It can now take row y's original bytes, and this must happen before row y is
                // overwritten.
                std::memcpy(ring.data() + static_cast<std::size_t>(y) % ring_rows * STRIP, row, n);
                std::memcpy(row, result.data(), n);
            }
        }
    });
    return true;
}

// True only for 1 to 4096 pixels whose bytes all match the first pixel's. The step of
// channel_count bytes per pixel relies on the caller having checked for 8-bit storage.
bool uniform_small(const DynamicImage& in) {
    const std::uint64_t pixels = std::uint64_t{in.width()} * in.height();
    if (pixels == 0 || pixels > 4096) return false;
    const auto bytes = in.as_bytes();
    const std::size_t px = in.channel_count();
    for (std::size_t i = px; i < bytes.size(); i += px)
        if (std::memcmp(bytes.data(), bytes.data() + i, px) != 0) return false;
    return true;
}

}  // namespace

// Example: radius 1.5 gives ri = 1, ww = 2^24 / 4 = 4194304, and covered = 12582912. That leaves
// fw = 2097152, so each edge sample weighs half of a window sample. Radius 2 gives ww = 3355443,
// covered = 16777215, and fw = 0.
BoxParams box_params(float radius) {
    BoxParams p;
    const std::int64_t ri = numeric::saturating_cast<std::int64_t>(radius);
    p.ri = static_cast<std::uint64_t>(std::clamp<std::int64_t>(ri, 0, 0xFFFFFFFF));
    p.ww = numeric::saturating_cast<std::uint32_t>(16777216.0f / ((radius + radius) + 1.0f));
    const std::uint64_t covered = std::uint64_t{p.ww} * (2 * p.ri + 1);
    // If covered exceeds 2^24 the subtraction wraps; the mask keeps 32 bits, and fits_32 is false
    // for such weights.
    p.fw = static_cast<std::uint32_t>((std::uint64_t{16777216} - covered) & 0xFFFFFFFFu) >> 1;
    p.fits_32 = covered <= 16777216;
    return p;
}

// Example: radius 2 gives s = 4/3 and l = floor((sqrt(17) - 1) / 2) = 1. Then a = (3 * (2 - 4)) /
// ((4/3 - 4) * 6) = 0.375, so the result is 1.375.
float gaussian_box_radius(double radius) {
    const double r = std::fabs(radius);
    const double s = r * r / 3.0;
    const double l = std::floor((std::sqrt(12.0 * s + 1.0) - 1.0) * 0.5);
    const double a = ((2.0 * l + 1.0) * (l * (l + 1.0) - 3.0 * s)) / ((s - (l + 1.0) * (l + 1.0)) * 6.0);
    return static_cast<float>(l + a);
}

void blur_line(const std::uint8_t* in, std::uint8_t* out, std::size_t n, std::size_t channels, const BoxParams& p,
               std::uint64_t* acc) {
    line_rule<std::uint64_t>(in, out, n, channels, p, acc);
}

VlmResult<DynamicImage> vlm_box_blur_xy(const DynamicImage& input, std::uint32_t passes, float x_radius,
                                        float y_radius) {
    const std::uint32_t w = input.width(), h = input.height();
    // Returns a copy only when both radii are 0; a single zero radius still runs the passes.
    if (w == 0 || h == 0 || (x_radius == 0.0f && y_radius == 0.0f)) return input.clone();
    // A small uniform 8-bit image is returned as a copy without blurring.
    if (kernel_frame::is_8bit(input.tag()) && uniform_small(input)) return input.clone();
    std::optional<DynamicImage> narrowed;
    const DynamicImage& in8 = kernel_frame::narrow_to_8bit(input, narrowed);
    const std::size_t ch = in8.channel_count();
    const BoxParams px = box_params(x_radius), py = box_params(y_radius);

    // The horizontal pass reads the input and writes every byte of the output, so
    // the output starts uninitialised (no serial copy of the input first); without
    // a pass the output is the input's copy.
    if (passes == 0) {
        auto copied = kernel_frame::copy_output(in8);
        if (!copied) return std::unexpected(std::move(copied).error());
        return kernel_frame::wrap_output(input.tag(), w, h, std::move(*copied), ch);
    }
    // The output is not initialised. From here every path writes all of its bytes before anything
    // reads them.
    auto fresh = kernel_frame::alloc_output_for_overwrite(w, h, static_cast<std::uint8_t>(ch));
    if (!fresh) return std::unexpected(std::move(fresh).error());
    kernel_frame::OverwriteBytes img = std::move(*fresh);
    const std::uint8_t* src = in8.as_bytes().data();

    // big_rows compares the output's byte count and big_image the pixel count with
    // SEQUENTIAL_PIXELS, to choose parallel work for each direction.
    const bool big_rows = img.size() >= kernel_frame::SEQUENTIAL_PIXELS;
    const bool big_image = std::uint64_t{w} * h >= kernel_frame::SEQUENTIAL_PIXELS;
    // blur_streamed makes all its checks before writing, so on false img is still unwritten and
    // the horizontal passes below fill it from src.
    if (box_blur_stream::blur_streamed(src, img.data(), w, h, ch, passes, px, py, big_image))
        return kernel_frame::wrap_output(input.tag(), w, h, std::move(img), ch);
    // Otherwise (many passes, very tall windows, rows too wide for the rings):
    // all passes along the rows, then all passes down the columns, on blocks.
    const auto blocks = [passes](const BoxParams& p) {
        // Allocates only the accumulator width that the weights need, one per lane of the block.
        return [passes, p](std::uint8_t* a, std::uint8_t* b, std::size_t n, std::size_t lanes) {
            std::vector<std::uint32_t> acc32(p.fits_32 ? lanes : 0);
            std::vector<std::uint64_t> acc64(p.fits_32 ? 0 : lanes);
            return static_cast<const std::uint8_t*>(passes_on_block(a, b, n, lanes, passes, p, acc32, acc64));
        };
    };
    // The rows go from src into img, then the columns are blurred in place in img. This order is
    // why vertical_direct must work in place.
    if (!horizontal_direct(src, img, w, h, ch, passes, px, big_rows))
        line_blocks::along_rows_from(src, img, w, h, ch, big_rows, blocks(px));
    if (!vertical_direct(img, w, h, ch, passes, py, big_image))
        line_blocks::along_columns(img, w, h, ch, big_image, blocks(py));
    return kernel_frame::wrap_output(input.tag(), w, h, std::move(img), ch);
}

VlmResult<DynamicImage> cpu_gaussian_blur(const DynamicImage& input, const PipelineOp& op, const ModeText&) {
    const auto p = kernel_frame::expect_op<PipelineOp::GaussianBlur>(op);
    if (!p) return std::unexpected(p.error());
    if ((*p)->radius == 0.0f) return input.clone();
    // Three passes of one box radius in each direction stand in for the Gaussian, as in
    // gaussian_box_radius.
    const float e = gaussian_box_radius(static_cast<double>((*p)->radius));
    return vlm_box_blur_xy(input, 3, e, e);
}

VlmResult<DynamicImage> cpu_box_blur(const DynamicImage& input, const PipelineOp& op, const ModeText&) {
    // BoxBlur takes one integer radius for both directions and makes one pass. BoxBlurXY takes
    // separate radii and its own pass count.
    if (const auto* one = op.get_if<PipelineOp::BoxBlur>()) {
        if (one->radius == 0) return input.clone();
        const float r = static_cast<float>(one->radius);
        return vlm_box_blur_xy(input, 1, r, r);
    }
    if (const auto* xy = op.get_if<PipelineOp::BoxBlurXY>()) {
        if (xy->x_radius == 0.0f && xy->y_radius == 0.0f) return input.clone();
        return vlm_box_blur_xy(input, xy->passes, xy->x_radius, xy->y_radius);
    }
    // Any other kind of op gives an error and no image.
    return std::unexpected(kernel_frame::wrong_op("BoxBlur"));
}

}  // namespace vellum::ops::box_blur
