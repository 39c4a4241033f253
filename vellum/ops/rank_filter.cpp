// Rank filters: see rank_filter.hpp.
//
// Paths, all giving the element at the rank of the sorted window:
//  - 32-bit samples ("F", "I"): the window is gathered as (value, count) pairs of
//    the distinct clamped positions, so memory is bounded by the image whatever
//    the size; the pairs are sorted and counted up to the rank.
//  - 8-bit minimum and maximum: separable, row-streaming passes (rank_extreme.hpp).
//  - the 8-bit 3 x 3 median: columns sorted once and shared by three outputs.
//  - other 8-bit windows of at most 49 samples: the window's columns sorted once
//    per row (shared by the windows that contain them), then a sorting network
//    reduced to what is still unknown of sorted columns and pruned to the wires
//    that reach the rank, run across a run of samples at once; two output rows at
//    a time share the work on their common window rows (see pair_nets).
//  - larger 8-bit windows: a 256-bin histogram per channel slid along each row.
#include "vellum/ops/rank_filter.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <memory>
#include <utility>
#include <vector>

#include "vellum/checked_dims.hpp"
#include "vellum/ops/rank_extreme.hpp"
#include "vellum/ops/rank_networks.hpp"
#include "vellum/ops/rank_pairs.hpp"

namespace vellum::ops::rank_filter {

using kernel_frame::DynamicTag;
using raster::dynamic::ImageRgba8;

namespace {

// ---- clamped window geometry -------------------------------------------------------

// The distinct positions of a clamped window along one axis of n samples, centre x,
// half-width h: positions lo..hi, the first and last with their repeat counts.
struct AxisSpan {
    std::uint32_t lo = 0, hi = 0;
    std::uint64_t lo_count = 1, hi_count = 1;
    std::uint64_t count(std::uint32_t p) const {
        if (lo == hi) return lo_count + hi_count - 1;
        return p == lo ? lo_count : (p == hi ? hi_count : 1);
    }
};
AxisSpan axis_span(std::uint32_t x, std::uint32_t h, std::uint32_t n) {
    AxisSpan s;
    const std::int64_t a = std::int64_t{x} - h, b = std::int64_t{x} + h, last = std::int64_t{n} - 1;
    s.lo = static_cast<std::uint32_t>(std::max<std::int64_t>(a, 0));
    s.hi = static_cast<std::uint32_t>(std::min<std::int64_t>(b, last));
    s.lo_count = 1 + static_cast<std::uint64_t>(std::max<std::int64_t>(0, -a));
    s.hi_count = 1 + static_cast<std::uint64_t>(std::max<std::int64_t>(0, b - last));
    return s;
}

// ---- 32-bit samples -----------------------------------------------------------------

template <typename T>
T load(const std::uint8_t* p) {
    T v;
    std::memcpy(&v, p, 4);
    return v;
}

// A strict weak order: NaN after every number, NaNs equal among themselves.
template <typename T>
bool before(T a, T b) {
    if constexpr (std::is_floating_point_v<T>) {
        if (std::isnan(a)) return false;
        if (std::isnan(b)) return true;
    }
    return a < b;
}

template <typename T>
VlmResult<DynamicImage> rank_scalar(const DynamicImage& input, std::uint32_t size, std::uint64_t rank,
                                    const char* buffer_name) {
    const ImageRgba8 rgba = input.to_rgba8();
    const std::uint32_t w = rgba.width(), h = rgba.height();
    auto out = kernel_frame::alloc_output(w, h, 4);
    if (!out) return std::unexpected(std::move(out).error());
    const std::uint8_t* src = rgba.as_raw().data();
    const std::uint32_t half = size / 2;
    const bool small = std::uint64_t{size} * size <= 49;
    kernel_frame::for_each_range(h, !small, [&](std::size_t y0, std::size_t y1) {
        // One window buffer per task, reused for all its pixels; it holds the
        // distinct positions only, so it never exceeds the image.
        // (value, count, place in the window) of each distinct position.
        struct Entry {
            T v;
            std::uint64_t n;
            std::size_t at;
        };
        std::vector<Entry> window;
        for (std::size_t yr = y0; yr < y1; ++yr) {
            const std::uint32_t y = static_cast<std::uint32_t>(yr);
            const std::span<std::uint8_t> row(out->data() + yr * w * 4, std::size_t{w} * 4);
            const AxisSpan ys = axis_span(y, half, h);
            for (std::uint32_t x = 0; x < w; ++x) {
                const AxisSpan xs = axis_span(x, half, w);
                window.clear();
                for (std::uint32_t yy = ys.lo; yy <= ys.hi; ++yy)
                    for (std::uint32_t xx = xs.lo; xx <= xs.hi; ++xx)
                        window.push_back(Entry{load<T>(src + (std::size_t{yy} * w + xx) * 4),
                                               ys.count(yy) * xs.count(xx), window.size()});
                // Among equal keys (-0 and +0, NaNs of any payload) the one first in
                // the window (row by row) takes the lower rank, so the result never
                // depends on the sort's internals.
                std::sort(window.begin(), window.end(), [](const Entry& a, const Entry& b) {
                    return before(a.v, b.v) || (!before(b.v, a.v) && a.at < b.at);
                });
                std::uint64_t seen = 0;
                T value = window.back().v;
                for (const auto& [v, n, at] : window) {
                    seen += n;
                    if (seen > rank) {
                        value = v;
                        break;
                    }
                }
                std::memcpy(row.data() + std::size_t{x} * 4, &value, 4);
            }
        }
    });
    auto buf = ImageRgba8::from_raw(w, h, std::move(*out));
    if (!buf) return std::unexpected(kernel_frame::buffer_error(buffer_name));
    return DynamicImage(std::move(*buf));
}

}  // namespace

// ---- 8-bit small windows: pruned sorting network (rank_networks.hpp) -------------

namespace {

// Samples ranked together. A longer run spreads each comparator's setup over more
// vector steps; the two wire arrays of a task (2 x 49 x RUN bytes, 25 KB at 256)
// must still stay in the first-level cache (512 measured slower than 256, 64 and
// 128 slower too).
constexpr std::size_t RUN = 256;

// One comparator across a run: the two wires never overlap (restrict spares the
// compiler a check on every comparator), and the bytes are compared as values:
// with the references std::min and std::max take, GCC builds the maximum from
// compares and blends.
[[gnu::always_inline]] inline void exchange(std::uint8_t* __restrict a, std::uint8_t* __restrict b) {
    for (std::size_t c = 0; c < RUN; ++c) {
        const std::uint8_t x = a[c], y = b[c];
        a[c] = x < y ? x : y;
        b[c] = x < y ? y : x;
    }
}

// Sorts each column of `count`-comparator network rows: row r of the window starts
// at rows + r * stride, n bytes each, and every byte position is sorted upward down
// the rows.
// Both network loops also get an AVX-512 clone: byte minima and maxima over
// 64-byte vectors halve the instructions per comparator (measured about a sixth
// off the 5 x 5 median on one thread).
PICTOR_CLONED_WIDE(void, sort_columns,
                   (std::uint8_t* rows, std::size_t stride, std::size_t n, const Comparator* net, std::size_t count),
                   (rows, stride, n, net, count)) {
    for (std::size_t i = 0; i < count; ++i) {
        std::uint8_t* __restrict a = rows + net[i].first * stride;
        std::uint8_t* __restrict b = rows + net[i].second * stride;
        for (std::size_t c = 0; c < n; ++c) {
            const std::uint8_t x = a[c], y = b[c];
            a[c] = x < y ? x : y;
            b[c] = x < y ? y : x;
        }
    }
}

PICTOR_CLONED_WIDE(void, run_network, (std::uint8_t (*v)[RUN], const Comparator* net, std::size_t count),
                   (v, net, count)) {
    for (std::size_t i = 0; i < count; ++i) exchange(v[net[i].first], v[net[i].second]);
}

// The 3 x 3 median: sort each column of three once, then the median of nine is
// the middle of (largest of the column minima, middle of the column middles,
// smallest of the column maxima). The columns are sorted straight from the three
// source rows `a`, `b`, `c` (row_bytes each) into `lo`, `mid`, `hi` one pixel in;
// the pixel before and after repeat the end columns (the window is clamped, so an
// edge column stands for the missing one). `ch` bytes per pixel.
// Byte minimum and maximum on values (see exchange).
[[gnu::always_inline]] inline std::uint8_t lo8(std::uint8_t x, std::uint8_t y) { return x < y ? x : y; }
[[gnu::always_inline]] inline std::uint8_t hi8(std::uint8_t x, std::uint8_t y) { return x < y ? y : x; }

}  // namespace

// AVX-512 clone too: byte minima and maxima over 64-byte vectors.
PICTOR_CLONED_WIDE(void, median3_row,
                   (const std::uint8_t* __restrict a, const std::uint8_t* __restrict b,
                    const std::uint8_t* __restrict c, std::uint8_t* __restrict lo, std::uint8_t* __restrict mid,
                    std::uint8_t* __restrict hi, std::uint8_t* __restrict out, std::size_t row_bytes, std::size_t ch),
                   (a, b, c, lo, mid, hi, out, row_bytes, ch)) {
    std::uint8_t* __restrict l1 = lo + ch;
    std::uint8_t* __restrict m1 = mid + ch;
    std::uint8_t* __restrict h1 = hi + ch;
    for (std::size_t i = 0; i < row_bytes; ++i) {
        const std::uint8_t x = a[i], y = b[i], z = c[i];
        const std::uint8_t mn = lo8(x, y), mx = hi8(x, y);
        l1[i] = lo8(mn, z);
        h1[i] = hi8(mx, z);
        m1[i] = hi8(mn, lo8(mx, z));
    }
    for (std::size_t k = 0; k < ch; ++k) {
        lo[k] = lo[ch + k], mid[k] = mid[ch + k], hi[k] = hi[ch + k];
        const std::size_t e = ch + row_bytes + k, from = row_bytes + k;  // the last pixel's columns
        lo[e] = lo[from], mid[e] = mid[from], hi[e] = hi[from];
    }
    for (std::size_t i = 0; i < row_bytes; ++i) {
        const std::uint8_t l = hi8(hi8(lo[i], lo[i + ch]), lo[i + 2 * ch]);
        const std::uint8_t h = lo8(lo8(hi[i], hi[i + ch]), hi[i + 2 * ch]);
        const std::uint8_t p = mid[i], q = mid[i + ch], r = mid[i + 2 * ch];
        const std::uint8_t m = hi8(lo8(p, q), lo8(hi8(p, q), r));
        out[i] = hi8(lo8(l, m), lo8(hi8(l, m), h));
    }
}

namespace {

VlmResult<DynamicImage> median3_8bit(const DynamicImage& in8, DynamicTag layout) {
    const std::uint32_t w = in8.width(), h = in8.height();
    const std::size_t ch = in8.channel_count();
    auto out = kernel_frame::alloc_output_for_overwrite(w, h, static_cast<std::uint8_t>(ch));
    if (!out) return std::unexpected(std::move(out).error());
    const std::uint8_t* src = in8.as_bytes().data();
    const std::size_t row_bytes = std::size_t{w} * ch, padded_bytes = row_bytes + 2 * ch;
    kernel_frame::for_each_range(h, true, [&](std::size_t y0, std::size_t y1) {
        // The sorted columns, padded by one pixel on each side, reused along the range.
        std::vector<std::uint8_t> scratch(3 * padded_bytes);
        auto row = [&](std::size_t y, int r) {
            const std::int64_t yy = std::clamp<std::int64_t>(static_cast<std::int64_t>(y) + r - 1, 0, std::int64_t{h} - 1);
            return src + static_cast<std::size_t>(yy) * row_bytes;
        };
        for (std::size_t y = y0; y < y1; ++y)
            median3_row(row(y, 0), row(y, 1), row(y, 2), scratch.data(), scratch.data() + padded_bytes,
                        scratch.data() + 2 * padded_bytes, out->data() + y * row_bytes, row_bytes, ch);
    });
    return kernel_frame::wrap_output(layout, w, h, std::move(*out), ch);
}

// The window rows of one padded buffer: row `yy` (clamped to the image) padded by
// repeating its end pixels, `half` pixels on each side.
void pad_row(const std::uint8_t* src, std::int64_t yy, std::uint32_t w, std::uint32_t h, std::size_t ch,
             std::uint32_t half, std::uint8_t* d) {
    const std::size_t row_bytes = std::size_t{w} * ch;
    const auto row = static_cast<std::size_t>(std::clamp<std::int64_t>(yy, 0, std::int64_t{h} - 1));
    const std::uint8_t* s = src + row * row_bytes;
    for (std::uint32_t i = 0; i < half; ++i) {
        std::memcpy(d + i * ch, s, ch);
        std::memcpy(d + (half + w + i) * ch, s + row_bytes - ch, ch);
    }
    std::memcpy(d + half * ch, s, row_bytes);
}

// Wires `first` onwards of a run: column dx of `rows` consecutive padded rows (or
// of one row, rows == 1) at bytes i0 .. i0 + len, wire first + dx * rows + r.
void load_wires(std::uint8_t (*v)[RUN], std::size_t first, const std::uint8_t* padded, std::size_t padded_bytes,
                std::uint32_t size, std::size_t rows, std::size_t ch, std::size_t i0, std::size_t len) {
    std::size_t wire = first;
    for (std::uint32_t dx = 0; dx < size; ++dx)
        for (std::size_t r = 0; r < rows; ++r, ++wire) {
            const std::uint8_t* from = padded + r * padded_bytes + dx * ch + i0;
            if (len == RUN) {
                std::memcpy(v[wire], from, RUN);  // a fixed size: inlined as vector moves
            } else {
                std::memcpy(v[wire], from, len);
                std::memset(v[wire] + len, 0, RUN - len);
            }
        }
}

// Two output rows y and y + 1 share size - 1 of their window rows. Their columns
// of those rows are sorted once, and one network brings the shared samples of
// ranks lo .. hi into order, where lo = rank - size (or 0) and hi = rank (or the
// last shared one). With `size` samples of its own beside the shared ones, each
// window's element of rank `rank` has the lo shared samples below rank lo at or
// below it (a shared sample of rank lo - 1 has at most rank - 1 samples below it)
// and those above rank hi above it (each has at least rank + 1 below it), so it is
// the element of rank `rank - lo` among the ordered shared samples lo .. hi and
// the window's own row. A second, small network per output row selects it. Rows
// left without a partner take the one-row selection.
struct PairNets {
    std::vector<Comparator> column_sort;  // the size - 1 shared rows
    ChainSelection shared;                // shared ranks lo .. hi, in order
    ChainSelection own;                   // the rank among them and the own row
};

PairNets pair_nets(std::uint32_t size, std::uint32_t rank) {
    PairSelections p = pair_selections(size, rank);
    return {batcher_network(size - 1), std::move(p.shared), std::move(p.own)};
}

VlmResult<DynamicImage> network_8bit(const DynamicImage& in8, DynamicTag layout, std::uint32_t size,
                                     std::uint32_t rank) {
    const std::uint32_t w = in8.width(), h = in8.height();
    const std::size_t ch = in8.channel_count();
    auto out = kernel_frame::alloc_output_for_overwrite(w, h, static_cast<std::uint8_t>(ch));
    if (!out) return std::unexpected(std::move(out).error());
    const std::uint8_t* src = in8.as_bytes().data();
    if (has_median_pair(size, rank)) {
        // The medians of 5 and 7: their networks fixed while compiling.
        kernel_frame::for_each_range(h, true, [&](std::size_t y0, std::size_t y1) {
            median_rows_fixed(src, w, h, ch, size, rank, out->data(), y0, y1);
        });
        return kernel_frame::wrap_output(layout, w, h, std::move(*out), ch);
    }
    const std::uint32_t half = size / 2;
    // Each output row first sorts the columns of its window rows (shared by the
    // `size` windows that contain a column); the selection then starts from sorted
    // columns, which spares about a quarter of its comparators.
    const std::vector<Comparator> column_sort = batcher_network(size);
    const Selection sel = presorted_selection(size, rank);
    const PairNets pair = pair_nets(size, rank);
    const std::size_t row_bytes = std::size_t{w} * ch;
    const std::size_t padded_bytes = (std::size_t{w} + 2 * half) * ch;
    kernel_frame::for_each_range(h, true, [&](std::size_t y0, std::size_t y1) {
        // The window's rows, each padded by repeating its end pixels; one buffer per
        // task, every row written in full before it is read (so not cleared).
        const std::unique_ptr<std::uint8_t[]> padded_rows(new std::uint8_t[padded_bytes * (size + 1)]);
        std::uint8_t* const padded = padded_rows.get();
        alignas(64) std::uint8_t v[49][RUN];
        alignas(64) std::uint8_t own[49][RUN];
        std::size_t yr = y0;
        for (; yr + 1 < y1; yr += 2) {
            const std::int64_t top = static_cast<std::int64_t>(yr) - half;
            // Rows top + 1 .. top + size - 1 are shared; row `top` is the first
            // output row's own, row top + size the second's.
            for (std::uint32_t r = 0; r + 1 < size; ++r)
                pad_row(src, top + 1 + r, w, h, ch, half, padded + r * padded_bytes);
            std::uint8_t* own_rows[2] = {padded + (size - 1) * padded_bytes, padded + size * padded_bytes};
            pad_row(src, top, w, h, ch, half, own_rows[0]);
            pad_row(src, top + size, w, h, ch, half, own_rows[1]);
            sort_columns(padded, padded_bytes, padded_bytes, pair.column_sort.data(), pair.column_sort.size());
            const std::size_t m = pair.shared.outs.size();
            for (std::size_t i0 = 0; i0 < row_bytes; i0 += RUN) {
                const std::size_t len = std::min(RUN, row_bytes - i0);
                load_wires(v, 0, padded, padded_bytes, size, size - 1, ch, i0, len);
                run_network(v, pair.shared.net.data(), pair.shared.net.size());
                for (std::size_t o = 0; o < 2; ++o) {
                    for (std::size_t j = 0; j < m; ++j) std::memcpy(own[j], v[pair.shared.outs[j]], RUN);
                    load_wires(own, m, own_rows[o], padded_bytes, size, 1, ch, i0, len);
                    run_network(own, pair.own.net.data(), pair.own.net.size());
                    std::memcpy(out->data() + (yr + o) * row_bytes + i0, own[pair.own.outs[0]], len);
                }
            }
        }
        for (; yr < y1; ++yr) {
            const std::span<std::uint8_t> row(out->data() + yr * row_bytes, row_bytes);
            for (std::uint32_t r = 0; r < size; ++r)
                pad_row(src, static_cast<std::int64_t>(yr) + r - half, w, h, ch, half, padded + r * padded_bytes);
            sort_columns(padded, padded_bytes, padded_bytes, column_sort.data(), column_sort.size());
            for (std::size_t i0 = 0; i0 < row_bytes; i0 += RUN) {
                const std::size_t len = std::min(RUN, row_bytes - i0);
                // Wire dx * size + r: the r-th smallest of window column dx.
                load_wires(v, 0, padded, padded_bytes, size, size, ch, i0, len);
                run_network(v, sel.net.data(), sel.net.size());
                std::memcpy(row.data() + i0, v[sel.out], len);
            }
        }
    });
    return kernel_frame::wrap_output(layout, w, h, std::move(*out), ch);
}

// ---- 8-bit large windows: sliding histogram ------------------------------------------

VlmResult<DynamicImage> histogram_8bit(const DynamicImage& in8, DynamicTag layout, std::uint32_t size,
                                       std::uint64_t rank) {
    const std::uint32_t w = in8.width(), h = in8.height();
    const std::size_t ch = in8.channel_count();
    auto out = kernel_frame::alloc_output(w, h, static_cast<std::uint8_t>(ch));
    if (!out) return std::unexpected(std::move(out).error());
    const std::uint32_t half = size / 2;
    const std::uint8_t* src = in8.as_bytes().data();
    const std::size_t row_bytes = std::size_t{w} * ch;
    kernel_frame::for_each_range(h, true, [&](std::size_t y0, std::size_t y1) {
        std::vector<std::uint64_t> hist(256 * ch);  // one set per task, cleared for each row
        for (std::size_t yr = y0; yr < y1; ++yr) {
            const std::uint32_t y = static_cast<std::uint32_t>(yr);
            const std::span<std::uint8_t> row(out->data() + yr * row_bytes, row_bytes);
            std::fill(hist.begin(), hist.end(), 0);
            const AxisSpan ys = axis_span(y, half, h);
            // Adds `sign` times column xx, counted `times` times, over the window's rows.
            const auto column = [&](std::uint32_t xx, std::uint64_t times, bool add) {
                for (std::uint32_t yy = ys.lo; yy <= ys.hi; ++yy) {
                    const std::uint64_t n = times * ys.count(yy);
                    const std::uint8_t* p = src + std::size_t{yy} * row_bytes + std::size_t{xx} * ch;
                    for (std::size_t c = 0; c < ch; ++c) {
                        std::uint64_t& slot = hist[c * 256 + p[c]];
                        slot = add ? slot + n : slot - n;
                    }
                }
            };
            const AxisSpan x0 = axis_span(0, half, w);
            for (std::uint32_t xx = x0.lo; xx <= x0.hi; ++xx) column(xx, x0.count(xx), true);
            const auto clampx = [&](std::int64_t x) {
                return static_cast<std::uint32_t>(std::clamp<std::int64_t>(x, 0, std::int64_t{w} - 1));
            };
            for (std::uint32_t x = 0; x < w; ++x) {
                if (x > 0) {
                    const std::uint32_t leaving = clampx(std::int64_t{x} - half - 1);
                    const std::uint32_t entering = clampx(std::int64_t{x} + half);
                    if (leaving != entering) {
                        column(leaving, 1, false);
                        column(entering, 1, true);
                    }
                }
                for (std::size_t c = 0; c < ch; ++c) {
                    const std::uint64_t* hc = hist.data() + c * 256;
                    std::uint64_t seen = 0;
                    std::size_t v = 0;
                    for (; v < 255; ++v) {
                        seen += hc[v];
                        if (seen > rank) break;
                    }
                    row[std::size_t{x} * ch + c] = static_cast<std::uint8_t>(v);
                }
            }
        }
    });
    return kernel_frame::wrap_output(layout, w, h, std::move(*out), ch);
}

template <typename T>
VlmResult<DynamicImage> adapter(const DynamicImage& input, const PipelineOp& op, const ModeText& mode,
                                auto rank_of) {
    const auto p = kernel_frame::expect_op<T>(op);
    if (!p) return std::unexpected(p.error());
    return rank_filter_impl(input, (*p)->size, rank_of(**p), mode);
}

}  // namespace

VlmResult<DynamicImage> rank_filter_impl(const DynamicImage& input, std::uint32_t size, std::uint32_t rank,
                                         const ModeText& mode) {
    if (size == 0) size = 1;
    if (size % 2 == 0) ++size;  // the window is centred: an even size acts as the next odd one
    const std::uint64_t k = std::uint64_t{size} * size;
    const std::uint64_t r = std::min<std::uint64_t>(rank, k - 1);
    const std::uint32_t w = input.width(), h = input.height();
    if (w == 0 || h == 0) return std::unexpected(checked_dims::zero_dimensions_error(w, h));
    if (kernel_frame::mode_is(mode, "F")) return rank_scalar<float>(input, size, r, "rank_filter_impl(F):");
    if (kernel_frame::mode_is(mode, "I")) return rank_scalar<std::int32_t>(input, size, r, "rank_filter_impl(I):");

    std::optional<DynamicImage> narrowed;
    const DynamicImage& in8 = kernel_frame::narrow_to_8bit(input, narrowed);
    if (r == 0 || r == k - 1) return extreme_8bit(in8, input.tag(), size, r != 0);
    if (size == 3 && r == 4) return median3_8bit(in8, input.tag());
    if (k <= 49) return network_8bit(in8, input.tag(), size, static_cast<std::uint32_t>(r));
    return histogram_8bit(in8, input.tag(), size, r);
}

VlmResult<DynamicImage> cpu_median_filter(const DynamicImage& input, const PipelineOp& op, const ModeText& mode) {
    return adapter<PipelineOp::MedianFilter>(input, op, mode, [](const auto& p) { return (p.size * p.size) >> 1; });
}
VlmResult<DynamicImage> cpu_max_filter(const DynamicImage& input, const PipelineOp& op, const ModeText& mode) {
    return adapter<PipelineOp::MaxFilter>(input, op, mode, [](const auto& p) { return p.size * p.size - 1; });
}
VlmResult<DynamicImage> cpu_min_filter(const DynamicImage& input, const PipelineOp& op, const ModeText& mode) {
    return adapter<PipelineOp::MinFilter>(input, op, mode, [](const auto&) { return std::uint32_t{0}; });
}
VlmResult<DynamicImage> cpu_rank_filter(const DynamicImage& input, const PipelineOp& op, const ModeText& mode) {
    return adapter<PipelineOp::RankFilter>(input, op, mode, [](const auto& p) { return p.rank; });
}

}  // namespace vellum::ops::rank_filter
