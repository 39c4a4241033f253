#include "vellum/compute/pool_simd/ops/adapters/rank.hpp"

#include <algorithm>
#include <array>
#include <cstring>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "vellum/compute/pool_simd/admission_layouts.hpp"
#include "vellum/compute/pool_simd/ops/adapters/block_counts.hpp"
#include "vellum/compute/pool_simd/ops/adapters/copies.hpp"
#include "vellum/compute/pool_simd/ops/adapters/layouts.hpp"
#include "vellum/compute/pool_simd/ops/adapters/wide_rows.hpp"
#include "vellum/compute/pool_simd/ops/kernels/rank_bisect_rows.hpp"
#include "vellum/compute/pool_simd/ops/kernels/rank_bisect_rows_avx2.hpp"
#include "vellum/compute/pool_simd/ops/kernels/rank_bisect_rows_avx512.hpp"
#include "vellum/compute/pool_simd/ops/kernels/rank_extreme_band_avx512.hpp"
#include "vellum/compute/pool_simd/ops/kernels/rank_rows.hpp"
#include "vellum/compute/pool_simd/ops/kernels/rank_rows_avx512.hpp"
#include "vellum/compute/telemetry.hpp"
#include "vellum/ops/kernel_frame.hpp"
#include "vellum/ops/rank_extreme.hpp"
#include "vellum/ops/rank_filter.hpp"
#include "vellum/ops/rank_networks.hpp"
#include "vellum/ops/rank_pairs.hpp"

namespace vellum::compute::pool_simd::ops::adapters {

namespace {

namespace frame = vellum::ops::kernel_frame;
namespace net = vellum::ops::rank_filter;
using Bytes = std::vector<std::uint8_t>;

VlmError refused(std::string_view key) {
    return VlmError::not_implemented_error("SIMD " + std::string(key) +
                                           " is unsupported for the validated image layout/parameters");
}

struct Plan {
    std::uint32_t w, h;
    std::size_t ch, row_bytes;
    bool parallel;
    const std::uint8_t* src;
    std::uint8_t* out;

    const std::uint8_t* row(std::int64_t y) const {
        const std::int64_t c = std::clamp<std::int64_t>(y, 0, std::int64_t{h} - 1);
        return src + static_cast<std::size_t>(c) * row_bytes;
    }
    // Row y (clamped) with `pad` pixels of its first and last pixel on either side.
    void padded_row(std::int64_t y, std::size_t pad, std::uint8_t* d) const {
        const std::uint8_t* s = row(y);
        for (std::size_t i = 0; i < pad; ++i) {
            std::memcpy(d + i * ch, s, ch);
            std::memcpy(d + (pad + w + i) * ch, s + row_bytes - ch, ch);
        }
        std::memcpy(d + pad * ch, s, row_bytes);
    }
};

// The row kernels: 512-bit where the processor has AVX-512 with byte permutes
// (and no test caps the level), else the 128-bit ones.
const kernels::RankRows& rows_for_level() {
    return avx512_vbmi_rows_available() ? kernels::avx512_rank_rows() : kernels::rank_rows();
}

// Outputs of at least this many bytes are written with stores that bypass the
// caches: they would not stay there anyway, and a cached store first reads the
// line it overwrites.
constexpr std::size_t STREAM_BYTES = std::size_t{8} << 20;

void extremes(const Plan& p, std::uint32_t size, bool max) {
    if (avx512_vbmi_rows_available() && size <= 7) {
        // Small windows in one pass, each source row read once; outputs far
        // larger than the caches are written past them.
        const bool stream = p.row_bytes * p.h >= STREAM_BYTES;
        frame::for_each_range(p.h, p.parallel, [&](std::size_t y0, std::size_t y1) {
            kernels::extreme_band_avx512(p.src, p.h, p.row_bytes, p.ch, size, max, y0, y1, p.out, stream);
        });
        return;
    }
    // Wider windows (and processors without byte permutes): the CPU backend's
    // row-streaming pass, measured 1.4 to 1.9 times faster than doubling spans
    // along the rows and down gathered columns here.
    vellum::ops::rank_filter::extreme_rows(p.src, p.out, p.w, p.h, p.ch, size, max, p.parallel);
}

void median3(const Plan& p) {
    const std::size_t padded = p.row_bytes + 2 * p.ch;
    if (avx512_vbmi_rows_available()) {
        // Straight from the source rows, two output rows a pass.
        frame::for_each_range(p.h, p.parallel, [&](std::size_t y0, std::size_t y1) {
            for (std::size_t y = y0; y < y1; y += 2) {
                const auto yy = static_cast<std::int64_t>(y);
                const std::uint8_t* rows[4] = {p.row(yy - 1), p.row(yy), p.row(yy + 1), p.row(yy + 2)};
                std::uint8_t* out[2] = {p.out + y * p.row_bytes, y + 1 < y1 ? p.out + (y + 1) * p.row_bytes : nullptr};
                kernels::median3_rows_avx512(rows, out, p.row_bytes, p.ch);
            }
        });
        return;
    }
    if (X86_64_BUILD) {
        // The CPU's row sorts the columns straight from the source rows into
        // padded scratch rows of its own: in its AVX2 clone, and below AVX2 in its
        // baseline one too (measured 1.1 to 1.15 times faster than padding the
        // three window rows for the 128-bit rows below).
        frame::for_each_range(p.h, p.parallel, [&](std::size_t y0, std::size_t y1) {
            Bytes scratch(3 * padded);
            for (std::size_t y = y0; y < y1; ++y) {
                const auto yy = static_cast<std::int64_t>(y);
                net::median3_row(p.row(yy - 1), p.row(yy), p.row(yy + 1), scratch.data(), scratch.data() + padded,
                                 scratch.data() + 2 * padded, p.out + y * p.row_bytes, p.row_bytes, p.ch);
            }
        });
        return;
    }
    const auto& k = kernels::rank_rows();
    frame::for_each_range(p.h, p.parallel, [&](std::size_t y0, std::size_t y1) {
        Bytes rows(3 * padded);
        for (std::size_t y = y0; y < y1; ++y) {
            for (int r = 0; r < 3; ++r) p.padded_row(static_cast<std::int64_t>(y) + r - 1, 1, rows.data() + r * padded);
            k.median3(rows.data(), rows.data() + padded, rows.data() + 2 * padded, p.out + y * p.row_bytes, p.row_bytes,
                      p.ch);
        }
    });
}

// Two output rows y and y + 1 share size - 1 window rows. The element of rank
// `rank` of either window lies among the shared samples of ranks lo .. hi
// (lo = rank - size or 0, hi = rank or the last shared one) and the row of its
// own, at rank rank - lo there: every shared sample below rank lo has at most
// rank - 1 samples below it in the window, every one above rank hi at least
// rank + 1. So the shared columns are sorted once, one network orders their
// ranks lo .. hi, and a small network per output row selects among those and
// its own row (the CPU kernel's split, from the same network builders).
struct PairNets {
    std::vector<net::Comparator> column_sort;
    net::ChainSelection shared, own;
};

PairNets pair_nets(std::uint32_t size, std::size_t rank) {
    net::PairSelections p = net::pair_selections(size, rank);
    return {net::batcher_network(size - 1), std::move(p.shared), std::move(p.own)};
}

void network(const Plan& p, std::uint32_t size, std::size_t rank) {
    if (net::has_median_pair(size, rank)) {
        // The medians of 5 and 7: the CPU's rows, the same networks fixed while
        // compiling, in clones of every level (measured as fast as the 512-bit pairs
        // below on "RGB" 5 x 5 and faster on "L" and on 7 x 7).
        frame::for_each_range(p.h, p.parallel, [&](std::size_t y0, std::size_t y1) {
            net::median_rows_fixed(p.src, p.w, p.h, p.ch, size, rank, p.out, y0, y1);
        });
        return;
    }
    const auto& k = rows_for_level();
    const std::vector<net::Comparator> column_sort = net::batcher_network(size);
    const net::Selection sel = net::presorted_selection(size, rank);
    const PairNets pair = pair_nets(size, rank);
    const std::size_t half = size / 2, padded = p.row_bytes + 2 * half * p.ch;
    frame::for_each_range(p.h, p.parallel, [&](std::size_t y0, std::size_t y1) {
        Bytes rows((size + 1) * padded);
        std::size_t y = y0;
        for (; y + 1 < y1; y += 2) {
            // Rows top + 1 .. top + size - 1 shared; row top the first output's own,
            // top + size the second's.
            const std::int64_t top = static_cast<std::int64_t>(y) - static_cast<std::int64_t>(half);
            for (std::uint32_t r = 0; r + 1 < size; ++r) p.padded_row(top + 1 + r, half, rows.data() + r * padded);
            const std::uint8_t* own[2] = {rows.data() + (size - 1) * padded, rows.data() + size * padded};
            p.padded_row(top, half, rows.data() + (size - 1) * padded);
            p.padded_row(top + size, half, rows.data() + size * padded);
            k.sort_columns(rows.data(), padded, padded, pair.column_sort.data(), pair.column_sort.size());
            std::uint8_t* out[2] = {p.out + y * p.row_bytes, p.out + (y + 1) * p.row_bytes};
            if (k.select_pair_fixed(rows.data(), padded, size, rank, p.ch, p.row_bytes, own, out)) continue;
            k.select_pair(rows.data(), padded, size, p.ch, p.row_bytes, pair.shared.net.data(), pair.shared.net.size(),
                          pair.shared.outs.data(), pair.shared.outs.size(), own, pair.own.net.data(),
                          pair.own.net.size(), pair.own.outs[0], out);
        }
        for (; y < y1; ++y) {
            for (std::uint32_t r = 0; r < size; ++r)
                p.padded_row(static_cast<std::int64_t>(y + r) - static_cast<std::int64_t>(half), half,
                             rows.data() + r * padded);
            k.sort_columns(rows.data(), padded, padded, column_sort.data(), column_sort.size());
            k.select_bytes(rows.data(), padded, size, p.ch, p.row_bytes, sel.net.data(), sel.net.size(), sel.out,
                           p.out + y * p.row_bytes);
        }
    });
}

// Windows of 81 to 225 samples: the counting steps of rank_bisect_rows.hpp on
// each output row, its `size` window rows padded once each in a ring (output row
// y + 1 pads one new source row, the others stay).
void bisect(const Plan& p, std::uint32_t size, std::size_t rank) {
    // 64 lanes a compare with AVX-512, 32 with AVX2, else 16.
    const auto& k = avx512_vbmi_rows_available() ? kernels::avx512_rank_bisect_rows()
                    : wide_cpu_rows_available()  ? kernels::avx2_rank_bisect_rows()
                                                 : kernels::rank_bisect_rows();
    const std::int64_t half = size / 2;
    const std::size_t padded = p.row_bytes + 2 * static_cast<std::size_t>(half) * p.ch;
    frame::for_each_range(p.h, p.parallel, [&](std::size_t y0, std::size_t y1) {
        Bytes ring(std::size_t{size} * padded);
        std::vector<const std::uint8_t*> rows(size);
        // Window row j (unclamped source index) lives in slot j mod size.
        const auto slot = [&](std::int64_t j) {
            return ring.data() + static_cast<std::size_t>(((j % size) + size) % size) * padded;
        };
        const auto first = static_cast<std::int64_t>(y0) - half;
        for (std::int64_t j = first; j < first + size; ++j) p.padded_row(j, static_cast<std::size_t>(half), slot(j));
        for (std::size_t y = y0; y < y1; ++y) {
            const std::int64_t top = static_cast<std::int64_t>(y) - half;
            if (y > y0) p.padded_row(top + size - 1, static_cast<std::size_t>(half), slot(top + size - 1));
            for (std::uint32_t r = 0; r < size; ++r) rows[r] = slot(top + r);
            k.select(rows.data(), size, p.ch, p.row_bytes, rank, p.out + y * p.row_bytes);
        }
    });
}

// "F": keys of every source row once, then per output row the window's padded key
// and sample rows.
void floats(const Plan& p, std::uint32_t size, std::size_t rank) {
    const auto& k = kernels::rank_rows();
    const std::size_t n = std::size_t{size} * size, half = size / 2, padded = p.w + 2 * half;
    const std::vector<net::Comparator> sel = net::keep_live(net::batcher_network(n), n, rank);
    std::vector<std::int32_t> keys(std::size_t{p.w} * p.h);
    frame::for_each_range(p.h, p.parallel, [&](std::size_t y0, std::size_t y1) {
        k.float_keys(p.src + y0 * p.row_bytes, keys.data() + y0 * p.w, (y1 - y0) * p.w);
    });
    frame::for_each_range(p.h, p.parallel, [&](std::size_t y0, std::size_t y1) {
        std::vector<std::int32_t> key_rows(size * padded), bit_rows(size * padded);
        std::vector<const std::int32_t*> kr(size), br(size);
        const auto fill = [&](const std::int32_t* s, std::int32_t* d) {
            std::fill(d, d + half, s[0]);
            std::copy(s, s + p.w, d + half);
            std::fill(d + half + p.w, d + padded, s[p.w - 1]);
        };
        std::vector<std::int32_t> bits(p.w);
        std::vector<std::int64_t> source(size);
        std::vector<std::uint32_t> weight(size);
        for (std::size_t y = y0; y < y1; ++y) {
            for (std::uint32_t r = 0; r < size; ++r) {
                const std::int64_t yy =
                    std::clamp<std::int64_t>(static_cast<std::int64_t>(y + r) - static_cast<std::int64_t>(half), 0,
                                             std::int64_t{p.h} - 1);
                source[r] = yy;
                // The first window row of each source row carries its repeats.
                weight[r] = r > 0 && source[r - 1] == yy ? 0 : 1;
                if (weight[r] == 0) {
                    std::uint32_t q = r;
                    while (weight[q] == 0) --q;
                    ++weight[q];
                }
                std::memcpy(bits.data(), p.row(yy), p.row_bytes);
                fill(keys.data() + static_cast<std::size_t>(yy) * p.w, key_rows.data() + r * padded);
                fill(bits.data(), bit_rows.data() + r * padded);
                kr[r] = key_rows.data() + r * padded;
                br[r] = bit_rows.data() + r * padded;
            }
            k.select_floats(kr.data(), br.data(), weight.data(), size, p.w, sel.data(), sel.size(), rank, p.out + y * p.row_bytes);
        }
    });
}

// Up to this many pixels a one-coloured byte image is recognised and copied.
constexpr std::uint64_t UNIFORM_COPY_PIXELS = 4096;

VlmResult<DynamicImage> ranked(const DynamicImage& image, const ModeText& mode, std::uint32_t size,
                               std::uint32_t rank, std::string_view key) {
    // The CPU's window and rank: sizes are odd here (the front end refuses even
    // ones), the rank below size * size.
    const std::uint64_t k = std::uint64_t{size} * size;
    if (size % 2 == 0 || rank >= k) return std::unexpected(refused(key));
    const std::uint32_t w = image.width(), h = image.height();
    const auto src = image.as_bytes();
    const bool float_mode = image.tag() == raster::dynamic::DynamicTag::ImageRgba8 && mode && *mode == "F";
    const auto fb = layout_channels(LayoutFamily::FilterByte, variant_of(image), mode);
    if (!float_mode && !fb) return std::unexpected(refused(key));
    const std::size_t ch = float_mode ? 4 : *fb;
    if (w == 0 || h == 0 || src.size() != std::size_t{w} * h * ch) return std::unexpected(refused(key));
    const bool extreme = rank == 0 || rank == k - 1;
    if (float_mode ? size > 9 : (!extreme && k > 225)) return std::unexpected(refused(key));
    // Every window of a one-coloured image holds that colour alone, and every
    // window of an all-zero one only zeros: the result is the input, handed
    // back as a plain copy (and recorded as one).
    if (!float_mode && (native_uniform_byte_image_up_to(image, ch, UNIFORM_COPY_PIXELS) ||
                        (extreme && native_zero_byte_image(image, ch)))) {
        auto copied = native_copy_image_bytes(image, mode);
        if (!copied) return std::unexpected(std::move(copied).error());
        if (*copied) return std::move(**copied);
    }
    auto out = frame::alloc_output_for_overwrite(w, h, static_cast<std::uint8_t>(ch));
    if (!out) return std::unexpected(std::move(out).error());
    const Plan p{w, h, ch, std::size_t{w} * ch, std::uint64_t{w} * h >= frame::SEQUENTIAL_PIXELS, src.data(), out->data()};
    if (float_mode)
        floats(p, size, rank);
    else if (extreme)
        extremes(p, size, rank != 0);
    else if (size == 3 && rank == 4)
        median3(p);
    else if (k <= 49)
        network(p, size, rank);
    else
        bisect(p, size, rank);
    // Counted by the operation, whichever route ran: the minimum and maximum of
    // bytes as their two one-dimensional passes, other byte ranks (ends included)
    // as one pass of window selections.
    namespace bc = block_counts;
    const bool min_max = key == "MaxFilter" || key == "MinFilter";
    bc::record_vector(float_mode ? bc::rank_float(w, h)
                      : min_max  ? bc::rank_min_max(w, h, ch)
                                 : bc::rank_select(w, h, ch));
    return frame::wrap_output(image.tag(), w, h, std::move(*out), ch);
}

}  // namespace

VlmResult<DynamicImage> simd_median_filter(const DynamicImage& image, const PipelineOp& op, const ModeText& mode) {
    const auto* f = op.get_if<PipelineOp::MedianFilter>();
    if (!f) return std::unexpected(VlmError::value_error("expected MedianFilter op"));
    return ranked(image, mode, f->size, (f->size * f->size) >> 1, "MedianFilter");
}

VlmResult<DynamicImage> simd_min_filter(const DynamicImage& image, const PipelineOp& op, const ModeText& mode) {
    const auto* f = op.get_if<PipelineOp::MinFilter>();
    if (!f) return std::unexpected(VlmError::value_error("expected MinFilter op"));
    return ranked(image, mode, f->size, 0, "MinFilter");
}

VlmResult<DynamicImage> simd_max_filter(const DynamicImage& image, const PipelineOp& op, const ModeText& mode) {
    const auto* f = op.get_if<PipelineOp::MaxFilter>();
    if (!f) return std::unexpected(VlmError::value_error("expected MaxFilter op"));
    return ranked(image, mode, f->size, f->size * f->size - 1, "MaxFilter");
}

VlmResult<DynamicImage> simd_rank_filter(const DynamicImage& image, const PipelineOp& op, const ModeText& mode) {
    const auto* f = op.get_if<PipelineOp::RankFilter>();
    if (!f) return std::unexpected(VlmError::value_error("expected RankFilter op"));
    return ranked(image, mode, f->size, f->rank, "RankFilter");
}

}  // namespace vellum::compute::pool_simd::ops::adapters
