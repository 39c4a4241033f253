// The scanline polygon filler (even-odd), emitting the covered pixels of
// each row as spans already clipped to the canvas.
//
// Crossings are computed in single precision without fused multiply-add,
// collinear horizontal runs are merged, a vertex where an edge ends inside
// the polygon's rows counts twice, and a crossing that meets an earlier
// edge's crossing at a shared vertex is pulled just outside the two edges'
// positions on the next row. Horizontal edges are emitted first, in list
// order, then the spans row by row (so with blending they are written
// twice).
//
// Work is bounded by the canvas: rows outside it are not walked, and each
// row looks only at the edges that touch it (kept in list order, which the
// vertex search depends on), so a polygon of a million vertices far beyond
// a small canvas costs its edge list and little more.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <type_traits>

#include "vellum/draw/normalize.hpp"

namespace vellum::draw {

// Receives the pixels (x0..x1, y), inclusive, 0 <= x0 <= x1 < W, y < H.
struct SpanSink {
    void* context;
    void (*span)(void* context, std::uint32_t y, std::uint32_t x0, std::uint32_t x1);
};

void fill_polygon_spans(std::span<const DrawPoint> points, std::uint32_t W, std::uint32_t H, SpanSink sink);

// The same spans, in the same order, handed over up to kFillBatch at a time
// (one call per batch instead of one per span).
struct FillSpan {
    std::uint32_t y, x0, x1;
};
constexpr std::size_t kFillBatch = 128;
struct SpanBatchSink {
    void* context;
    void (*spans)(void* context, const FillSpan* spans, std::size_t count);
};

// Where the sink will store the spans, when known: the rows of `bytes`,
// `stride` bytes apart, `bpp` bytes a pixel. The filler asks for each span's
// first lines as it finds the span, so that the rows are on their way to the
// cache while the rest of the batch is worked out. Only a hint: nothing is
// read or written through it.
struct SpanRows {
    const std::uint8_t* bytes = nullptr;
    std::size_t stride = 0, bpp = 0;
};

// Asks for the first and the last line of the pixels (x0..x1, y) of `rows`.
// The address is formed in integers and a prefetch never faults.
inline void ask_for_lines(const SpanRows& rows, std::uint64_t y, std::uint64_t x0, std::uint64_t x1) {
    const std::uintptr_t at = reinterpret_cast<std::uintptr_t>(rows.bytes) + y * rows.stride + x0 * rows.bpp;
    __builtin_prefetch(reinterpret_cast<const void*>(at), 1);
    __builtin_prefetch(reinterpret_cast<const void*>(at + (x1 - x0 + 1) * rows.bpp - 1), 1);
}

void fill_polygon_span_batches(std::span<const DrawPoint> points, std::uint32_t W, std::uint32_t H,
                               SpanBatchSink sink, SpanRows rows = {});

// The same with a callable visit(spans, count).
template <class Visit>
void for_each_polygon_fill_batch(std::span<const DrawPoint> points, std::uint32_t W, std::uint32_t H,
                                 Visit&& visit, SpanRows rows = {}) {
    using V = std::remove_reference_t<Visit>;
    fill_polygon_span_batches(points, W, H,
                              SpanBatchSink{const_cast<void*>(static_cast<const void*>(&visit)),
                                            [](void* c, const FillSpan* spans, std::size_t count) {
                                                (*static_cast<V*>(c))(spans, count);
                                            }},
                              rows);
}

// The same with a callable visit(y, x0, x1).
template <class Visit>
void for_each_polygon_fill_span(std::span<const DrawPoint> points, std::uint32_t W, std::uint32_t H, Visit&& visit) {
    using V = std::remove_reference_t<Visit>;
    fill_polygon_spans(points, W, H,
                       SpanSink{const_cast<void*>(static_cast<const void*>(&visit)),
                                [](void* c, std::uint32_t y, std::uint32_t x0, std::uint32_t x1) {
                                    (*static_cast<V*>(c))(y, x0, x1);
                                }});
}

}  // namespace vellum::draw
