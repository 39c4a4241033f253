#include "vellum/compute/pool_simd/ops/adapters/blur.hpp"

#include <cmath>
#include <cstring>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "vellum/compute/parallel.hpp"
#include "vellum/compute/pool_simd/admission_layouts.hpp"
#include "vellum/compute/pool_simd/ops/adapters/layouts.hpp"
#include "vellum/compute/pool_simd/ops/adapters/wide_rows.hpp"
#include "vellum/compute/pool_simd/ops/kernels/blur_rows.hpp"
#include "vellum/compute/pool_simd/ops/kernels/blur_rows_avx512.hpp"
#include "vellum/compute/pool_simd/ops/kernels/geometry_rows.hpp"
#include "vellum/compute/telemetry.hpp"
#include "vellum/ops/box_blur.hpp"
#include "vellum/ops/box_blur_stream.hpp"
#include "vellum/ops/box_rows16.hpp"
#include "vellum/ops/kernel_frame.hpp"

namespace vellum::compute::pool_simd::ops::adapters {

namespace {

namespace frame = vellum::ops::kernel_frame;
namespace bb = vellum::ops::box_blur;
namespace bs = vellum::ops::box_blur_stream;
namespace br = vellum::ops::box_rows16;
// Every byte of these buffers is written before it is read: no zero-fill.
using Bytes = frame::OverwriteBytes;

VlmError refused(std::string_view key) {
    return VlmError::not_implemented_error("SIMD " + std::string(key) +
                                           " is unsupported for the validated image layout/parameters");
}

// At most 4,096 pixels, at least one, all byte for byte equal (the CPU's copy
// shortcut).
bool uniform_small(std::span<const std::uint8_t> px, std::uint64_t pixels, std::size_t c) {
    if (pixels == 0 || pixels > 4096) return false;
    for (std::size_t i = c; i < px.size(); i += c)
        if (std::memcmp(px.data(), px.data() + i, c) != 0) return false;
    return true;
}

// Rings and sums of a sweep of both directions up to this many bytes (the
// second-level cache); larger ones take the passes one direction at a time.
constexpr std::uint64_t STREAM_RING_BYTES = std::uint64_t{1} << 20;
// With the 512-bit rows (measured on processors with 2 MiB of it: box radius 50
// of 4000-pixel "RGB" rows and Gaussian radius 50 of "L" rows then sweep, about
// a third faster).
constexpr std::uint64_t WIDE_STREAM_RING_BYTES = std::uint64_t{3} << 19;

// Radii up to this one run the CPU's sweep of both directions where its rows are
// wider than 128 bits (its 256-bit short rows; with the AVX2 clones of the 32-bit
// form they took the place of, measured faster at radius 4 by 1.2 to 1.4 times on
// 4000 x 3000 "RGB" and "L"), unless the 512-bit rows run (measured faster at
// every radius).
constexpr std::uint32_t WIDE_SWEEP_MAX_RADIUS = 4;
// The same for one-byte pixels: up to radius 6 (measured 1.05 to 1.15 times faster
// at radii 5 and 6; from 7 on mixed, at 19 the vector sweep is faster by a tenth).
constexpr std::uint32_t WIDE_SWEEP_MAX_RADIUS_ONE_BYTE = 6;
// Whole radii up to this one run the CPU's sweep on x86-64 processors below AVX2
// (or capped there): its baseline clones divide each window sum with one 16-bit
// high multiply and measured 1.05 to 1.3 times faster than the vector sweep at
// radii 1 to 3 (as fast at 4). Fractional radii weigh their edge samples in
// 32-bit products, which those clones lack: the vector sweep is about twice as fast.
constexpr std::uint32_t BASELINE_SWEEP_MAX_RADIUS = 3;

// Where the CPU's own sweep of both directions runs instead of this backend's (the
// same bytes; it declines some shapes, which then take the vector sweep): with its
// 512-bit rows, the windows they sum directly; with its 256-bit rows where this
// backend has no 512-bit rows of its own, the short windows; below AVX2 on x86-64,
// the short whole windows.
bool cpu_sweep_faster(const bb::BoxParams& px, const bb::BoxParams& py, std::size_t ch) {
    if (br::wide_rows()) return px.ri <= br::WIDE_MAX_RADIUS && py.ri <= br::WIDE_MAX_RADIUS;
    if (avx512_vbmi_rows_available()) return false;
    if (wide_cpu_rows_available()) {
        const std::uint32_t most = ch == 1 ? WIDE_SWEEP_MAX_RADIUS_ONE_BYTE : WIDE_SWEEP_MAX_RADIUS;
        return px.ri <= most && py.ri <= most;
    }
    return X86_64_BUILD && px.ri <= BASELINE_SWEEP_MAX_RADIUS && py.ri <= BASELINE_SWEEP_MAX_RADIUS &&
           bs::find_divide16(px).ok && bs::find_divide16(py).ok;
}

// The rows of the 16-bit window sums: 512-bit ones where the processor has them
// (and no test caps the level below), else blur_rows().
const kernels::BlurRows& rows16() noexcept {
    if (avx512_vbmi_rows_available())
        if (const kernels::BlurRows* wide = kernels::avx512_blur_rows()) return *wide;
    return kernels::blur_rows();
}

// Window sums below 2^15 (255 (2 ri + 1) <= 32767): the 16-bit kernels.
bool sums16(const bb::BoxParams& p) { return p.fits_32 && p.ri <= 63; }

struct Blur {
    std::uint32_t w, h;
    std::size_t ch;
    bool big;
    std::uint64_t blocks = 0, tail = 0;

    // dst (w' = src_h wide, src_w tall) = src (src_w x src_h) transposed.
    void transpose(const Bytes& src, Bytes& dst, std::uint32_t sw, std::uint32_t sh) const {
        const auto& g = kernels::geometry_rows();
        frame::for_each_range(sw, big, [&](std::size_t y0, std::size_t y1) {
            g.swap(src.data(), dst.data(), sw, sh, ch, false, false, static_cast<std::uint32_t>(y0),
                   static_cast<std::uint32_t>(y1));
        });
    }

    // `passes` passes along each row of src into dst, each row in buffers of its
    // own (no transposes).
    void rows_pass(const std::uint8_t* src, Bytes& dst, std::uint32_t passes, const bb::BoxParams& p) {
        const auto& k = kernels::blur_rows();
        const std::size_t row_bytes = std::size_t{w} * ch;
        frame::for_each_range(h, big, [&](std::size_t y0, std::size_t y1) {
            Bytes a(row_bytes), b(row_bytes), pad(p.ri <= 4 ? row_bytes + (2 * p.ri + 2) * ch : 0);
            std::vector<std::uint32_t> prefix(p.ri <= 4 ? 0 : row_bytes + ch);
            for (std::size_t y = y0; y < y1; ++y) {
                const std::uint8_t* from = src + y * row_bytes;
                for (std::uint32_t pass = 0; pass < passes; ++pass) {
                    std::uint8_t* to = pass + 1 == passes ? dst.data() + y * row_bytes : (pass % 2 ? b.data() : a.data());
                    k.box_row(from, to, w, ch, p.ri, p.ww, p.fw, pad.data(), prefix.data());
                    from = to;
                }
            }
        });
        blocks += (row_bytes + 15) / 16 * h * passes;
        tail += row_bytes % 16 * h * passes;
    }

    // `passes` passes down the columns of img (rows x row_bytes), in place: strips
    // of up to 256 bytes are gathered into two buffers of their own, which hold
    // every pass in cache, and written back.
    void column_strips(std::uint8_t* img, std::uint32_t rows, std::size_t row_bytes, std::uint32_t passes,
                       const bb::BoxParams& p) {
        const auto& k = kernels::blur_rows();
        const std::size_t S = std::min<std::size_t>(256, row_bytes);
        const std::size_t strips = (row_bytes + S - 1) / S;
        frame::for_each_range(strips, big, [&](std::size_t s0, std::size_t s1) {
            Bytes a(std::size_t{rows} * S), b(std::size_t{rows} * S);
            for (std::size_t s = s0; s < s1; ++s) {
                const std::size_t c0 = s * S, width = std::min(S, row_bytes - c0);
                for (std::size_t y = 0; y < rows; ++y) std::memcpy(a.data() + y * S, img + y * row_bytes + c0, width);
                for (std::uint32_t pass = 0; pass < passes; ++pass) {
                    k.box_columns(a.data(), b.data(), S, 0, width, rows, p.ri, p.ww, p.fw);
                    std::swap(a, b);
                }
                for (std::size_t y = 0; y < rows; ++y) std::memcpy(img + y * row_bytes + c0, a.data() + y * S, width);
            }
        });
        blocks += (row_bytes + 15) / 16 * rows * passes;
        tail += row_bytes % 16 * rows * passes;
    }

    // All passes along each row with the 16-bit running sums (16-bit radii): each
    // pass reads a copy of the row padded with its end pixels.
    void rows_scan(const std::uint8_t* src, Bytes& dst, std::uint32_t passes, const bb::BoxParams& p) {
        const auto& k = rows16();
        const std::size_t row_bytes = std::size_t{w} * ch, pad = static_cast<std::size_t>(p.ri + 1) * ch;
        const std::uint32_t ri = static_cast<std::uint32_t>(p.ri);
        const bs::Divide16 d = bs::find_divide16(p);
        frame::for_each_range(h, big, [&](std::size_t y0, std::size_t y1) {
            Bytes a(row_bytes + 2 * pad), b(row_bytes + 2 * pad);
            for (std::size_t y = y0; y < y1; ++y) {
                std::uint8_t* from = a.data();
                std::uint8_t* other = b.data();
                std::memcpy(from + pad, src + y * row_bytes, row_bytes);
                for (std::uint32_t pass = 0; pass < passes; ++pass) {
                    for (std::size_t i = 0; i < pad; i += ch) {
                        std::memcpy(from + i, from + pad, ch);
                        std::memcpy(from + pad + row_bytes + i, from + pad + row_bytes - ch, ch);
                    }
                    std::uint8_t* to = pass + 1 == passes ? dst.data() + y * row_bytes : other + pad;
                    k.box_row_scan(from + pad, to, row_bytes, ch, ri, p.ww, p.fw, d.add, d.ok ? d.mul : 0);
                    std::swap(from, other);
                }
            }
        });
        blocks += (row_bytes + 15) / 16 * h * passes;
        tail += row_bytes % 16 * h * passes;
    }

    // `passes` passes down the columns of img (rows x row_bytes), in place, with
    // 16-bit window sums, on strips of columns. Pass j makes its row y from pass
    // j - 1's rows y - ri - 1 .. y + ri + 1 one tick of ri + 1 rows behind it, so
    // every pass of a strip streams through a ring of 2 ri + 3 rows; the strip is
    // as wide as keeps all rings and sums within about 192 KiB.
    void column_stages(std::uint8_t* img, std::uint32_t rows, std::size_t row_bytes, std::uint32_t passes,
                       const bb::BoxParams& p) {
        const auto& k = rows16();
        const std::int64_t H = rows, P = passes, ri = static_cast<std::int64_t>(p.ri), lag = ri + 1;
        const std::size_t R = static_cast<std::size_t>(2 * ri + 3);
        std::size_t S = std::size_t{196608} / (std::size_t{passes} * (R + 2)) / 16 * 16;
        S = std::min(std::max<std::size_t>(S, 64), row_bytes);
        const std::size_t strips = (row_bytes + S - 1) / S;
        const bs::Divide16 d = bs::find_divide16(p);
        frame::for_each_range(strips, big, [&](std::size_t s0, std::size_t s1) {
            Bytes rings(std::size_t{passes} * R * S);
            std::vector<std::uint16_t> sums(std::size_t{passes} * S);
            const auto ring = [&](std::int64_t j, std::int64_t y) {
                y = y < 0 ? 0 : y >= H ? H - 1 : y;
                return rings.data() + (static_cast<std::size_t>(j) * R + static_cast<std::size_t>(y) % R) * S;
            };
            for (std::size_t s = s0; s < s1; ++s) {
                const std::size_t c0 = s * S, n = std::min(S, row_bytes - c0);
                for (std::int64_t t = 0; t - P * lag < H; ++t) {
                    if (t < H) std::memcpy(ring(0, t), img + static_cast<std::size_t>(t) * row_bytes + c0, n);
                    for (std::int64_t j = 1; j <= P; ++j) {
                        const std::int64_t y = t - j * lag;
                        if (y < 0 || y >= H) continue;
                        std::uint16_t* acc = sums.data() + static_cast<std::size_t>(j - 1) * S;
                        std::uint8_t* out = j == P ? img + static_cast<std::size_t>(y) * row_bytes + c0 : ring(j, y);
                        if (ri <= 2 && d.ok) {  // see stream_band
                            const std::uint8_t* win[7];
                            for (std::int64_t q = 0; q < 2 * ri + 3; ++q) win[q] = ring(j - 1, y - ri - 1 + q);
                            k.box_column_direct(win, static_cast<std::uint32_t>(ri), out, n, p.ww, p.fw, d.add,
                                                d.ok ? d.mul : 0);
                            continue;
                        }
                        if (y == 0)
                            for (std::int64_t q = -ri; q <= ri; ++q) k.add_row(acc, ring(j - 1, q), n, q == -ri);
                        k.box_column_step(ring(j - 1, y - ri - 1), ring(j - 1, y - ri), ring(j - 1, y + ri + 1), acc,
                                          out, n, p.ww, p.fw, d.add, d.ok ? d.mul : 0);
                    }
                }
            }
        });
        blocks += (row_bytes + 15) / 16 * rows * passes;
        tail += row_bytes % 16 * rows * passes;
    }

    // Both directions in one sweep down a band of rows [y0, y1) of the output:
    // stage 0 makes a source row's passes along the row into its ring, stage j
    // (1 .. passes) makes its row y = t - j (ri + 1) at tick t from stage j - 1's
    // ring (the last stage into the output). A band starts each stage early
    // enough to fill its window, so bands never read each other's rows and the
    // bytes do not depend on the banding.
    void stream_band(const std::uint8_t* src, std::uint8_t* dst, std::uint32_t passes, const bb::BoxParams& px,
                     const bb::BoxParams& py, std::int64_t y0, std::int64_t y1) const {
        const auto& k = rows16();
        const std::size_t rb = std::size_t{w} * ch, pad = static_cast<std::size_t>(px.ri + 1) * ch;
        const std::int64_t H = h, P = passes, ri = static_cast<std::int64_t>(py.ri), lag = ri + 1;
        const std::size_t R = static_cast<std::size_t>(2 * ri + 3);
        const bs::Divide16 dx = bs::find_divide16(px), dy = bs::find_divide16(py);
        Bytes rings(std::size_t{passes} * R * rb), a(rb + 2 * pad), b(rb + 2 * pad);
        std::vector<std::uint16_t> sums(std::size_t{passes} * rb);
        const auto first_row = [&](std::int64_t j) { return std::max<std::int64_t>(0, y0 - (P - j) * lag); };
        const auto last_row = [&](std::int64_t j) { return std::min<std::int64_t>(H - 1, y1 - 1 + (P - j) * lag); };
        const auto ring = [&](std::int64_t j, std::int64_t y) {
            y = y < 0 ? 0 : y >= H ? H - 1 : y;
            return rings.data() + (static_cast<std::size_t>(j) * R + static_cast<std::size_t>(y) % R) * rb;
        };
        for (std::int64_t t = first_row(0); t - P * lag <= y1 - 1; ++t) {
            if (t <= last_row(0)) {
                std::uint8_t* from = a.data();
                std::uint8_t* other = b.data();
                std::memcpy(from + pad, src + static_cast<std::size_t>(t) * rb, rb);
                for (std::uint32_t pass = 0; pass < passes; ++pass) {
                    for (std::size_t i = 0; i < pad; i += ch) {
                        std::memcpy(from + i, from + pad, ch);
                        std::memcpy(from + pad + rb + i, from + pad + rb - ch, ch);
                    }
                    std::uint8_t* to = pass + 1 == passes ? ring(0, t) : other + pad;
                    k.box_row_scan(from + pad, to, rb, ch, static_cast<std::uint32_t>(px.ri), px.ww, px.fw, dx.add,
                                   dx.ok ? dx.mul : 0);
                    std::swap(from, other);
                }
            }
            for (std::int64_t j = 1; j <= P; ++j) {
                const std::int64_t y = t - j * lag;
                if (y < first_row(j) || y > last_row(j)) continue;
                std::uint16_t* acc = sums.data() + static_cast<std::size_t>(j - 1) * rb;
                std::uint8_t* out = j == P ? dst + static_cast<std::size_t>(y) * rb : ring(j, y);
                // Whole radii up to 2: the window summed directly. Fractional ones
                // keep the running sums (their edge samples make direct sums dearer).
                if (ri <= 2 && dy.ok) {
                    const std::uint8_t* win[7];
                    for (std::int64_t q = 0; q < 2 * ri + 3; ++q) win[q] = ring(j - 1, y - ri - 1 + q);
                    k.box_column_direct(win, static_cast<std::uint32_t>(ri), out, rb, py.ww, py.fw, dy.add,
                                        dy.ok ? dy.mul : 0);
                    continue;
                }
                if (y == first_row(j))
                    for (std::int64_t q = -ri; q <= ri; ++q) k.add_row(acc, ring(j - 1, y + q), rb, q == -ri);
                k.box_column_step(ring(j - 1, y - ri - 1), ring(j - 1, y - ri), ring(j - 1, y + ri + 1), acc, out, rb,
                                  py.ww, py.fw, dy.add, dy.ok ? dy.mul : 0);
            }
        }
    }

    // The sweep over bands of rows: two per thread while the rows recomputed
    // above and below each band (passes (ri + 1)) are few beside it, else one,
    // never shorter than eight of those overlaps.
    void stream(const std::uint8_t* src, Bytes& dst, std::uint32_t passes, const bb::BoxParams& px,
                const bb::BoxParams& py) {
        const auto band = [&](std::size_t y0, std::size_t y1) {
            stream_band(src, dst.data(), passes, px, py, static_cast<std::int64_t>(y0), static_cast<std::int64_t>(y1));
        };
        if (!big || h < 2) {
            band(0, h);
        } else {
            const std::size_t overlap = std::size_t{passes} * (py.ri + 1);
            const std::size_t threads = compute::parallel::thread_count();
            const std::size_t bands = threads * (overlap * 64 <= h / threads ? 2 : 1);
            const std::size_t grain = std::max<std::size_t>((h + bands - 1) / bands, 8 * overlap);
            compute::parallel::parallel_for(0, h, grain, band);
        }
        count_sweep(passes);
    }

    // The blocks and tail bytes of a sweep of both directions.
    void count_sweep(std::uint32_t passes) {
        const std::size_t row_bytes = std::size_t{w} * ch;
        blocks += 2 * ((row_bytes + 15) / 16 * h * passes);
        tail += 2 * (row_bytes % 16 * h * passes);
    }

    // `passes` passes of the CPU's 64-bit line rule along the rows of buf.
    void lines(Bytes& buf, Bytes& tmp, std::uint32_t rows, std::uint32_t len, std::uint32_t passes,
               const bb::BoxParams& p) const {
        const std::size_t row_bytes = std::size_t{len} * ch;
        for (std::uint32_t pass = 0; pass < passes; ++pass) {
            frame::for_each_range(rows, big, [&](std::size_t y0, std::size_t y1) {
                std::vector<std::uint64_t> acc(ch);
                for (std::size_t y = y0; y < y1; ++y)
                    bb::blur_line(buf.data() + y * row_bytes, tmp.data() + y * row_bytes, len, ch, p, acc.data());
            });
            std::swap(buf, tmp);
        }
    }
};

// An image the blur leaves as it is: a plain copy of its n bytes, counted in
// 16-byte blocks.
void record_copy(std::size_t n) {
    record_pipeline_operation_path("native-copy");
    record_pipeline_operation_vector_blocks((n + 15) / 16);
    record_pipeline_operation_scalar_tail(n % 16);
}

VlmResult<DynamicImage> blurred(const DynamicImage& image, const ModeText& mode, std::uint32_t passes, float xr,
                                float yr, std::string_view key) {
    const auto c = layout_channels(LayoutFamily::Byte, variant_of(image), mode);
    if (!c) return std::unexpected(refused(key));
    const std::uint32_t w = image.width(), h = image.height();
    const auto src = image.as_bytes();
    if (w == 0 || h == 0 || src.size() != std::size_t{w} * h * *c) return std::unexpected(refused(key));
    if ((xr == 0.0f && yr == 0.0f) || uniform_small(src, std::uint64_t{w} * h, *c) || passes == 0) {
        record_copy(src.size());
        return image.clone();
    }
    Blur b{w, h, *c, std::uint64_t{w} * h >= frame::SEQUENTIAL_PIXELS};
    const bb::BoxParams px = bb::box_params(xr), py = bb::box_params(yr);
    // Every path writes every byte of the output (the 64-bit rows start from a copy).
    auto fresh = frame::alloc_output_for_overwrite(w, h, static_cast<std::uint8_t>(b.ch));
    if (!fresh) return std::unexpected(std::move(fresh).error());
    Bytes img = std::move(*fresh);
    const std::size_t row_bytes = std::size_t{w} * b.ch;
    // Both directions in one sweep where the rings of every pass stay in cache.
    if (sums16(px) && sums16(py) && passes <= 16 &&
        std::uint64_t{passes} * (2 * py.ri + 5) * row_bytes <=
            (&rows16() != &kernels::blur_rows() ? WIDE_STREAM_RING_BYTES : STREAM_RING_BYTES)) {
        if (cpu_sweep_faster(px, py, b.ch) &&
            bs::blur_streamed(src.data(), img.data(), w, h, b.ch, passes, px, py, b.big))
            b.count_sweep(passes);
        else
            b.stream(src.data(), img, passes, px, py);
        record_pipeline_operation_vector_blocks(b.blocks);
        record_pipeline_operation_scalar_tail(b.tail);
        record_pipeline_operation_path("vector");
        return frame::wrap_output(image.tag(), w, h, std::move(img), b.ch);
    }
    // Along the rows, straight from the input.
    if (sums16(px)) {
        b.rows_scan(src.data(), img, passes, px);
    } else if (px.fits_32) {
        b.rows_pass(src.data(), img, passes, px);
    } else {
        Bytes tmp(src.size());
        std::memcpy(img.data(), src.data(), src.size());
        b.lines(img, tmp, h, w, passes, px);
    }
    // Down the columns.
    if (sums16(py) && passes <= 16) {
        b.column_stages(img.data(), h, row_bytes, passes, py);
    } else if (py.fits_32) {
        b.column_strips(img.data(), h, row_bytes, passes, py);
    } else {
        Bytes tmp(src.size());
        Bytes t(img.size());
        b.transpose(img, t, w, h);
        b.lines(t, tmp, w, h, passes, py);
        b.transpose(t, img, h, w);
    }
    record_pipeline_operation_vector_blocks(b.blocks);
    record_pipeline_operation_scalar_tail(b.tail);
    record_pipeline_operation_path("vector");
    return frame::wrap_output(image.tag(), w, h, std::move(img), b.ch);
}

// Radius 0: the image's copy, for the byte layouts of 16 bytes or more.
VlmResult<DynamicImage> unchanged(const DynamicImage& image, const ModeText& mode, std::string_view key) {
    const auto c = layout_channels(LayoutFamily::Byte, variant_of(image), mode);
    const std::size_t n = image.as_bytes().size();
    if (!c || n < 16 || n != std::size_t{image.width()} * image.height() * *c) return std::unexpected(refused(key));
    record_copy(n);
    return image.clone();
}

}  // namespace

VlmResult<DynamicImage> simd_box_blur(const DynamicImage& image, const PipelineOp& op, const ModeText& mode) {
    if (const auto* one = op.get_if<PipelineOp::BoxBlur>()) {
        if (one->radius == 0) return unchanged(image, mode, "BoxBlur");
        const float r = static_cast<float>(one->radius);
        return blurred(image, mode, 1, r, r, "BoxBlur");
    }
    if (const auto* xy = op.get_if<PipelineOp::BoxBlurXY>()) {
        if (xy->passes == 0) return std::unexpected(refused("BoxBlurXY"));
        if (xy->x_radius == 0.0f && xy->y_radius == 0.0f) return unchanged(image, mode, "BoxBlurXY");
        if (!std::isfinite(xy->x_radius) || xy->x_radius < 0.0f || !std::isfinite(xy->y_radius) ||
            xy->y_radius < 0.0f)
            return std::unexpected(refused("BoxBlurXY"));
        return blurred(image, mode, xy->passes, xy->x_radius, xy->y_radius, "BoxBlurXY");
    }
    return std::unexpected(VlmError::value_error("expected BoxBlur op"));
}

VlmResult<DynamicImage> simd_gaussian_blur(const DynamicImage& image, const PipelineOp& op, const ModeText& mode) {
    const auto* g = op.get_if<PipelineOp::GaussianBlur>();
    if (!g) return std::unexpected(VlmError::value_error("expected GaussianBlur op"));
    if (g->radius == 0.0f) return unchanged(image, mode, "GaussianBlur");
    const float e = bb::gaussian_box_radius(static_cast<double>(g->radius));
    if (!std::isfinite(e) || !(e > 0.0f)) return std::unexpected(refused("GaussianBlur"));
    return blurred(image, mode, 3, e, e, "GaussianBlur");
}

}  // namespace vellum::compute::pool_simd::ops::adapters
