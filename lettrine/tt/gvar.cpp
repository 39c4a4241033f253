/*
 * Reads a variable font's 'gvar' table and turns one glyph's tuple variations into summed 16.16
 * deltas. parse_gvar checks the header, checks that the shared tuples lie in the table, makes the
 * per-glyph offsets non-decreasing and keeps a copy of the bytes. glyph_deltas_fixed_inner then
 * reads that glyph's tuple headers, its shared or private packed point numbers and its packed x
 * and y deltas. It weighs each tuple by tuple_scalar and, when given an outline, infers the points
 * a tuple leaves out through interpolate_gvar_deltas before adding that tuple into the total. All
 * sums wrap at 32 bits.
 */
#include "lettrine/tt/gvar.hpp"

#include "lettrine/be_reader.hpp"
#include "lettrine/fixed.hpp"

#include <algorithm>

namespace lettrine::tt::gvar {

using be_reader::BeReader;
using error::FontError;
using error::invalid_truetype_font;

namespace {

std::unexpected<FontError> invalid_table(const char* message) {
    return std::unexpected(FontError(FontError::Kind::InvalidFontTable, message));
}

// Failures in point and delta runs use this kind; glyph_deltas_fixed_inner skips the tuple on them
// rather than failing the glyph.
std::unexpected<FontError> point_error(const char* message) { return invalid_truetype_font(message); }

// Sums of 16.16 deltas wrap at 32 bits, as the two's-complement sums they are.
using fixed::wrap_add;
using fixed::wrap_sub;

// The 16.16 weight of one tuple at coordinates c (16.16).
std::int32_t tuple_scalar(const TupleHeader& t, std::uint16_t axis_count, std::span<const std::int32_t> c) noexcept {
    // The weight starts at 1.0 in 16.16, and each axis multiplies it by a factor between 0 and 1.
    // An axis whose peak is 0, or whose coordinate equals the peak, leaves it unchanged.
    std::int64_t scalar = 65536;
    for (std::size_t a = 0; a < axis_count; ++a) {
        // Peaks are 2.14; times 4 gives 16.16, so 0x4000 (1.0) becomes 0x10000.
        const std::int64_t peak = std::int64_t{TupleHeader::value(t.peak, a)} * 4;
        const std::int64_t x = c[a];
        if (peak == 0 || x == peak) continue;
        // With a nonzero peak, the default coordinate gives the tuple no weight at all.
        if (x == 0) return 0;
        if (!t.intermediate) {
            // The coordinate must lie strictly between 0 and the peak. With peak 1.0 and x 0.5 the
            // factor is 0.5; x -0.5 gives 0.
            if (!((0 < x && x < peak) || (peak < x && x < 0))) return 0;
            scalar = fixed::lt_mul_div_long(scalar, x, peak);
            continue;
        }
        const std::int64_t start = std::int64_t{TupleHeader::value(t.start, a)} * 4;
        const std::int64_t end = std::int64_t{TupleHeader::value(t.end, a)} * 4;
        // Outside the open range start..end the weight is 0. It ramps up from start to peak and
        // down from peak to end: with start 0, peak 0.5, end 1 and x 0.75, the factor is
        // (1-0.75)/(1-0.5) = 0.5.
        if (!(start < x && x < end)) return 0;
        if (x < peak) {
            scalar = fixed::lt_mul_div_long(scalar, x - start, peak - start);
        } else {
            scalar = fixed::lt_mul_div_long(scalar, end - x, end - peak);
        }
    }
    // Every factor lies between 0 and 1, so the product stays within 0..65536.
    return static_cast<std::int32_t>(scalar);
}

}  // namespace

// There is no bounds check here: the span must hold more than `axis` values, and callers pass
// tuples of axis_count values.
std::int16_t TupleHeader::value(std::span<const std::uint8_t> tuple, std::size_t axis) noexcept {
    return static_cast<std::int16_t>(be_reader::load_u16(tuple.data() + 2 * axis));
}

error::FontResult<std::vector<std::int16_t>> read_tuple(std::span<const std::uint8_t> bytes, std::uint64_t offset,
                                                        std::size_t count) {
    const BeReader r(bytes);
    // No values to read is no read at all, wherever the offset points.
    if (count > 0 && !r.covers(offset, 2 * std::uint64_t{count})) return invalid_truetype_font("gvar i16 out of range");
    std::vector<std::int16_t> out;
    out.reserve(count);
    for (std::uint64_t i = 0; i < count; ++i) out.push_back(r.i16_in(offset + 2 * i));
    return out;
}

// The 20-byte header holds axisCount at 4, sharedTupleCount at 6, sharedTuplesOffset at 8,
// glyphCount at 12, flags at 14 and the data-array offset at 16.
error::FontResult<GvarTable> parse_gvar(std::span<const std::uint8_t> table, std::uint16_t glyph_count) {
    const BeReader r(table);
    if (r.size() < 20) return invalid_truetype_font("gvar table too short");
    if (r.u32_in(0) != 0x00010000) return invalid_table("unsupported gvar version");
    // The count must match maxp so that the offsets can be indexed by glyph id.
    if (r.u16_in(12) != glyph_count) return invalid_table("gvar glyph count mismatch");
    GvarTable t;
    t.axis_count = r.u16_in(4);
    t.shared_tuple_count = r.u16_in(6);
    t.shared_tuples_at = r.u32_in(8);
    const bool long_offsets = (r.u16_in(14) & 1) != 0;
    // The clamp keeps `limit` below from underflowing.
    t.data_offset = std::min<std::uint64_t>(r.u32_in(16), r.size());

    // Checking the whole shared-tuple block here is what lets glyph_deltas_fixed_inner take
    // subspans of it without further checks.
    auto shared = read_tuple(table, t.shared_tuples_at, std::size_t{t.shared_tuple_count} * t.axis_count);
    if (!shared) return std::unexpected(shared.error());
    t.shared_tuples = std::move(*shared);

    const std::uint64_t n = std::uint64_t{glyph_count} + 1;
    if (!r.covers(20, n * (long_offsets ? 4 : 2))) return invalid_truetype_font("gvar offset array out of range");
    const std::uint64_t limit = r.size() - t.data_offset;
    t.offsets.reserve(n);
    std::uint64_t highest = 0;
    for (std::uint64_t i = 0; i < n; ++i) {
        // Short offsets are stored halved, so they are doubled.
        const std::uint64_t o = long_offsets ? r.u32_in(20 + 4 * i) : std::uint64_t{r.u16_in(20 + 2 * i)} * 2;
        highest = std::max(highest, o);
        // A running maximum that is then cut to the data. Short offsets 0, 5, 3 become 0, 10, 10,
        // so glyph 1 gets an empty range and reads as having no variation data.
        t.offsets.push_back(static_cast<std::uint32_t>(std::min(limit, highest)));
    }
    // glyph_deltas_fixed_inner reads only this copy, and shared peaks are views into it.
    t.bytes.assign(table.begin(), table.end());
    return t;
}

error::FontResult<PointNumbers> read_point_numbers(std::span<const std::uint8_t> bytes, std::size_t point_count) {
    (void)point_count;  // point numbers are not checked against the glyph here
    const BeReader r(bytes);
    PointNumbers out;
    if (r.size() == 0) return point_error("gvar point run missing count");
    const std::uint8_t first = r.u8_in(0);
    // A zero first byte means all points, and consumes one byte.
    if (first == 0) {
        out.all = true;
        out.used = 1;
        return out;
    }
    std::uint64_t at = 1;
    std::uint32_t count = first;
    // With the high bit set, the count has 15 bits taken from the low 7 bits and the next byte:
    // 0x81 0x02 gives 258.
    if (first & 0x80) {
        const auto second = r.u8(1);
        if (!second) return point_error("gvar point count truncated");
        count = std::uint32_t(first & 0x7F) << 8 | *second;
        at = 2;
    }
    // Each number takes at least one byte, so a bogus count cannot force a huge reservation.
    out.points.reserve(std::min<std::uint64_t>(count, r.size()));
    std::uint32_t sum = 0;
    // Each control byte gives a run: its high bit selects 16-bit numbers, and its low 7 bits plus
    // 1 give the length, cut to what is still needed. The numbers are differences that are summed:
    // 03 02 05 01 02 gives 5, 6, 8 with used 5.
    while (out.points.size() < count) {
        const auto control = r.u8(at++);
        if (!control) return point_error("gvar point run truncated");
        const bool words = (*control & 0x80) != 0;
        const std::size_t run = std::min<std::size_t>((*control & 0x7F) + 1, count - out.points.size());
        for (std::size_t k = 0; k < run; ++k) {
            if (words) {
                const auto v = r.u16(at);
                if (!v) return point_error("gvar u16 out of range");
                sum += *v;
                at += 2;
            } else {
                const auto v = r.u8(at);
                if (!v) return point_error("gvar point byte truncated");
                sum += *v;
                at += 1;
            }
            out.points.push_back(sum);
        }
    }
    // The caller uses this to find where the packed deltas begin.
    out.used = at;
    return out;
}

error::FontResult<PackedDeltas> read_packed_deltas(std::span<const std::uint8_t> bytes, std::size_t count) {
    const BeReader r(bytes);
    PackedDeltas out;
    std::uint64_t at = 0;
    // In a control byte, 0x80 means a run of zeros with no data bytes, 0x40 means 16-bit values,
    // and otherwise signed bytes follow; the low 6 bits plus 1 give the length. For count 4, 81 01
    // FF 03 gives 0, 0, -1, 3 with used 4.
    while (out.deltas.size() < count) {
        const auto control = r.u8(at++);
        if (!control) return point_error("gvar delta run truncated");
        // A run that reaches past `count` stops there, so `used` counts only the bytes read and
        // the y deltas start right after them.
        const std::size_t run = std::min<std::size_t>((*control & 0x3F) + 1, count - out.deltas.size());
        for (std::size_t k = 0; k < run; ++k) {
            if (*control & 0x80) {
                out.deltas.push_back(0);
            } else if (*control & 0x40) {
                const auto v = r.i16(at);
                if (!v) return point_error("gvar i16 out of range");
                out.deltas.push_back(*v);
                at += 2;
            } else {
                const auto v = r.i8(at);
                if (!v) return point_error("gvar delta byte truncated");
                out.deltas.push_back(*v);
                at += 1;
            }
        }
    }
    out.used = at;
    return out;
}

namespace {

// One coordinate (x or y) of the segment interpolation.
template <class Get, class Put>
void interpolate_axis(std::span<FixedPoint> deltas, std::span<const FixedPoint> base, std::size_t first,
                      std::size_t last, std::size_t r1, std::size_t r2, Get get, Put put) {
    std::size_t lo = r1;
    std::size_t hi = r2;
    // The two reference points are ordered by base coordinate on this axis, so that pl <= ph.
    if (get(base[r2]) < get(base[r1])) std::swap(lo, hi);
    const std::int32_t pl = get(base[lo]);
    const std::int32_t ph = get(base[hi]);
    const std::int32_t dl = get(deltas[lo]);
    const std::int32_t dh = get(deltas[hi]);
    // When the bases are equal but the deltas differ, there is no slope to use, and the points
    // keep their deltas.
    if (pl == ph && dl != dh) return;
    const std::int32_t from = wrap_add(pl, dl);
    std::int32_t ratio = 0;
    // The ratio is the varied span over the base span, in 16.16. With pl 100, ph 200, dl 10 and dh
    // 30, from is 110 and the ratio is 1.2; a point at 150 maps to 170, a delta of 20.
    if (ph != pl) ratio = fixed::div_fix(wrap_sub(wrap_add(ph, dh), from), wrap_sub(ph, pl));
    for (std::size_t p = first; p <= last; ++p) {
        const std::int32_t v = get(base[p]);
        std::int32_t d;
        // Outside the reference range, the nearer reference's delta is copied.
        if (v <= pl) {
            d = dl;
        } else if (v >= ph) {
            d = dh;
        } else {
            d = wrap_sub(wrap_add(from, fixed::mul_fix(wrap_sub(v, pl), ratio)), v);
        }
        // The delta is added, so the zero deltas of unlisted points become the result.
        put(deltas[p], wrap_add(get(deltas[p]), d));
    }
}

}  // namespace

void interpolate_gvar_segment(std::span<FixedPoint> deltas, std::span<const FixedPoint> base, std::size_t first,
                              std::size_t last, std::size_t r1, std::size_t r2) {
    if (first > last) return;
    interpolate_axis(deltas, base, first, last, r1, r2, [](const FixedPoint& p) { return p.x; },
                     [](FixedPoint& p, std::int32_t v) { p.x = v; });
    interpolate_axis(deltas, base, first, last, r1, r2, [](const FixedPoint& p) { return p.y; },
                     [](FixedPoint& p, std::int32_t v) { p.y = v; });
}

void interpolate_gvar_deltas(std::span<FixedPoint> deltas, std::span<const std::uint8_t> touched,
                             std::span<const FixedPoint> base, std::span<const std::uint16_t> contour_ends) {
    // Points beyond the base outline, such as phantom points, are never inferred.
    const std::size_t limit = std::min({deltas.size(), base.size(), touched.size()});
    if (limit == 0) return;
    std::size_t start = 0;
    for (const std::uint16_t end_index : contour_ends) {
        if (start >= limit) break;
        if (end_index < start) continue;  // ends that go backwards name no points
        const std::size_t e = std::min<std::size_t>(end_index, limit - 1);
        const std::size_t contour_start = start;
        // The next contour starts after the stated end, even when `e` was cut to the limit.
        start = std::size_t{end_index} + 1;

        std::size_t i = contour_start;
        while (i <= e && !touched[i]) ++i;
        // A contour with no touched point keeps its deltas unchanged.
        if (i > e) continue;
        std::size_t r = i;
        bool only = true;
        for (std::size_t j = i + 1; j <= e; ++j) {
            if (!touched[j]) continue;
            only = false;
            // Each gap between two consecutive touched points is interpolated from those two.
            if (j > r + 1) interpolate_gvar_segment(deltas, base, r + 1, j - 1, r, j);
            r = j;
        }
        // With one touched point, the whole contour moves by that point's delta.
        if (only) {
            for (std::size_t p = contour_start; p <= e; ++p) {
                if (p == i) continue;
                deltas[p] = {wrap_add(deltas[p].x, deltas[i].x), wrap_add(deltas[p].y, deltas[i].y)};
            }
            continue;
        }
        // This closes the contour's wrap-around gap. For contour 0..5 with points 2 and 4 touched,
        // point 3 uses (2,4), while point 5 and points 0..1 use (4,2).
        if (r < e) interpolate_gvar_segment(deltas, base, r + 1, e, r, i);
        if (i > contour_start) interpolate_gvar_segment(deltas, base, contour_start, i - 1, r, i);
    }
}

error::FontResult<std::optional<std::vector<FixedPoint>>> GvarTable::glyph_deltas_fixed_inner(
    std::uint32_t glyph, std::size_t n, std::span<const std::int32_t> coords, const InferenceOutline* outline) const {
    using Result = std::optional<std::vector<FixedPoint>>;
    // An out-of-range glyph, or too few coordinates, gives no deltas rather than an error.
    if (std::uint64_t{glyph} + 1 >= offsets.size() || coords.size() < axis_count) return Result{};
    const std::uint64_t begin = data_offset + offsets[glyph];
    const std::uint64_t end = data_offset + offsets[glyph + 1];
    // Fewer than 4 bytes cannot hold the glyph header, so they count as no variation data.
    if (end <= begin || end - begin < 4) return Result{};
    if (end > bytes.size()) return invalid_table("gvar glyph data out of range");
    const std::span<const std::uint8_t> g = std::span<const std::uint8_t>(bytes).subspan(begin, end - begin);
    const BeReader r(g);

    // The low 12 bits give the tuple count, and bit 0x8000 flags shared point numbers.
    // serialized_at is measured from the start of this glyph's data.
    const std::uint16_t tuple_count = r.u16_in(0);
    const std::uint16_t serialized_at = r.u16_in(2);
    const std::size_t m = tuple_count & 0x0FFF;
    // Four bytes per header is the least each can take; embedded tuples are checked one by one
    // below.
    if (g.size() < 4 + 4 * m || g.size() < serialized_at) return invalid_table("gvar tuple headers out of range");

    const std::uint64_t tuple_bytes = 2 * std::uint64_t{axis_count};
    std::vector<TupleHeader> headers;
    headers.reserve(m);
    std::uint64_t at = 4;
    for (std::size_t k = 0; k < m; ++k) {
        if (!r.covers(at, 4)) return invalid_table("gvar tuple header out of range");
        TupleHeader h;
        h.variation_data_size = r.u16_in(at);
        h.tuple_index = r.u16_in(at + 2);
        at += 4;
        // Bit 0x8000 means an embedded peak follows the header. Otherwise the low 12 bits index a
        // shared tuple.
        if (h.tuple_index & 0x8000) {
            auto peak = r.slice(at, tuple_bytes);
            if (!peak) return invalid_table("gvar embedded peak tuple out of range");
            h.peak = *peak;
            at += tuple_bytes;
        } else {
            const std::uint16_t index = h.tuple_index & 0x0FFF;
            if (index >= shared_tuple_count) return invalid_table("gvar shared tuple index out of range");
            // Shared tuples were checked to lie in the table when it was read
            // (with no axes they are empty, wherever their offset points).
            if (tuple_bytes > 0) {
                h.peak = std::span<const std::uint8_t>(bytes).subspan(shared_tuples_at + index * tuple_bytes, tuple_bytes);
            }
        }
        // Bit 0x4000 means start and end tuples follow, making the tuple intermediate.
        if (h.tuple_index & 0x4000) {
            auto region = r.slice(at, 2 * tuple_bytes);
            if (!region) return invalid_table("gvar intermediate tuple out of range");
            h.intermediate = true;
            h.start = region->first(tuple_bytes);
            h.end = region->subspan(tuple_bytes);
            at += 2 * tuple_bytes;
        }
        headers.push_back(h);
    }

    // The serialized data holds optional shared point numbers, then each tuple's data in header
    // order.
    std::uint64_t pos = serialized_at;
    std::optional<PointNumbers> shared;
    if (tuple_count & 0x8000) {
        // Shared point numbers that cannot be read leave every tuple without
        // private points applying to all points.
        if (auto points = read_point_numbers(g.subspan(pos), n)) {
            pos += points->used;
            shared = std::move(*points);
        }
    }

    std::vector<FixedPoint> total(n);
    std::vector<FixedPoint> own;
    std::vector<std::uint8_t> touched;
    for (const TupleHeader& h : headers) {
        const std::uint64_t data_at = pos;
        // pos moves past every tuple's data, even a skipped one, so the later tuples are still
        // found.
        pos += h.variation_data_size;
        if (!r.covers(data_at, h.variation_data_size)) continue;
        const std::int32_t scalar = tuple_scalar(h, axis_count, coords);
        // A zero weight skips the tuple before any of its data is decoded.
        if (scalar == 0) continue;
        const std::span<const std::uint8_t> data = g.subspan(data_at, h.variation_data_size);

        std::size_t used = 0;
        std::optional<PointNumbers> private_points;
        // Bit 0x2000 means private point numbers, which take precedence over the shared ones.
        if (h.tuple_index & 0x2000) {
            auto points = read_point_numbers(data, n);
            if (!points) continue;
            used = points->used;
            private_points = std::move(*points);
        }
        const PointNumbers* points = private_points ? &*private_points : shared ? &*shared : nullptr;
        const bool all = points == nullptr || points->all;
        const std::size_t listed = all ? n : points->points.size();
        auto xs = read_packed_deltas(data.subspan(used), listed);
        if (!xs) continue;
        // The y deltas follow the x deltas directly.
        auto ys = read_packed_deltas(data.subspan(used + xs->used), listed);
        if (!ys) continue;

        bool complete = all;
        // A list that is exactly 0..n-1, in order, names every point, so no inference is needed.
        if (!all && listed == n) {
            complete = true;
            for (std::size_t k = 0; k < n && complete; ++k) complete = points->points[k] == k;
        }
        // The deltas are inferred per tuple before summing, because each tuple touches its own set
        // of points.
        own.assign(n, FixedPoint{});
        touched.assign(n, 0);
        for (std::size_t k = 0; k < listed; ++k) {
            const std::uint64_t q = all ? k : points->points[k];
            // Numbers at or beyond n are ignored, and a repeated number adds both of its deltas.
            if (q >= n) continue;
            // A delta in whole font units times 65536 becomes 16.16, which is then weighted by the
            // tuple's scalar.
            own[q].x = wrap_add(own[q].x, fixed::mul_fix(xs->deltas[k] * 65536, scalar));
            own[q].y = wrap_add(own[q].y, fixed::mul_fix(ys->deltas[k] * 65536, scalar));
            touched[q] = 1;
        }
        // Without an outline, unlisted points keep a zero delta.
        if (!complete && outline != nullptr) {
            interpolate_gvar_deltas(own, touched, outline->points, outline->contour_ends);
        }
        for (std::size_t p = 0; p < n; ++p) total[p] = {wrap_add(total[p].x, own[p].x), wrap_add(total[p].y, own[p].y)};
    }
    // If every tuple is skipped, the result is n zero deltas rather than nothing.
    return Result{std::move(total)};
}

}  // namespace lettrine::tt::gvar
