#include "vellum/compute/pool_simd/ops/adapters/draw.hpp"

#include <cmath>
#include <cstring>
#include <optional>
#include <string>

#include "pictor/numeric.hpp"
#include "vellum/compute/pool_simd/ops/adapters/layouts.hpp"
#include "vellum/compute/telemetry.hpp"
#include "vellum/draw/execute.hpp"
#include "vellum/pipeline/op_list.hpp"

namespace vellum::compute::pool_simd::ops::adapters {

using pipeline::OpKind;

namespace {

VlmError refusal(std::string_view key) {
    return VlmError::not_implemented_error("SIMD " + std::string(key) +
                                           " is unsupported for the validated image layout/parameters");
}

std::string_view key_of(OpKind k) { return pipeline::op_list::OP_ROWS[static_cast<std::size_t>(k)].key; }

// The canvas's writes, turned into span-writer calls on the same bytes. The
// first error stops all further writing and is kept.
struct SpanTarget {
    std::span<std::uint8_t> bytes;
    std::uint32_t width, height;
    std::size_t bpp;
    bool blend;
    std::optional<std::uint32_t> ink;
    kernels::InkPattern pattern{};
    DrawCounts counts;
    std::optional<VlmError> error;
    std::size_t stride = static_cast<std::size_t>(width) * bpp;  // at most 2^32 - 1 (rows checked by the caller)
    const kernels::DrawRows* rows = &kernels::draw_rows();
    std::size_t rows_held = stride ? bytes.size() / stride : 0;  // rows the buffer holds in full
    bool counted = true;  // the counts are read (a drawing's own, or its telemetry)

    static void write_all(void* context, const draw::CanvasSpan* spans, std::size_t count) {
        auto& t = *static_cast<SpanTarget*>(context);
        // Counted here and added once: the sums stay out of memory in the loop.
        DrawCounts sum;
        for (std::size_t i = 0; i < count && !t.error; ++i) {
            t.use(spans[i].ink);
            const DrawCounts c = t.put(spans[i].y, spans[i].x0, spans[i].x1);
            sum.blocks += c.blocks;  // at most 256 spans of at most 2^28 blocks: no overflow
            sum.tail += c.tail;
        }
        t.add(sum);
    }

    // Unblended walks of one ink store straight into the rows when the
    // buffer holds every row and the rows hold a block (as put() requires).
    static bool lend(void* context, draw::Ink ink, draw::CanvasDirectPixels& out) {
        auto& t = *static_cast<SpanTarget*>(context);
        if (t.blend || t.error || t.stride < 16 || t.rows_held < t.height || t.bpp < 1 || t.bpp > 4) return false;
        t.use(ink);
        out.bytes = t.bytes.data();
        out.stride = t.stride;
        out.bpp = t.bpp;
        for (std::size_t i = 0; i < t.bpp; ++i) out.pixel[i] = t.pattern.bytes[i];
        out.blocks = &t.counts.blocks;
        out.tail = &t.counts.tail;
        out.counted = t.counted;
        return true;
    }

    void use(draw::Ink ink) {
        if (!this->ink || *this->ink != ink) {
            pattern = kernels::ink_pattern(ink, bpp);
            this->ink = ink;
        }
    }

    // The counts of one span; none after an error (kept in `error`).
    DrawCounts put(std::uint32_t y, std::uint32_t x0, std::uint32_t x1) {
        if (x0 <= x1 && x1 < width && y < height && stride >= 16 && y < rows_held) {
            // The canvas hands spans already on the image: straight to the row
            // kernel. A short span that only stores is the block's lanes inside
            // the span copied from the pattern (a span starts on a pixel, so at
            // the pattern's start), done here without a call: a steep line is
            // one such span per row.
            std::uint8_t* const row = bytes.data() + std::size_t{y} * stride;
            const std::size_t lo = std::size_t{x0} * bpp, n = (std::size_t{x1} - x0 + 1) * bpp;
            if (!blend && n < 16) {
                if (n == 1) row[lo] = pattern.bytes[0];
                else std::memcpy(row + lo, pattern.bytes, n);
                return {1, 0};
            }
            if (!blend && bpp == 1) {
                // The row kernel's one-byte fill, without the call through
                // the kernel table (a filled shape is one such span per row).
                std::memset(row + lo, pattern.bytes[0], n);
                return {n / 16, n % 16};
            }
            return rows->span(row, stride, lo, lo + n, pattern, blend);
        }
        auto c = simd_draw_span_pattern(bytes, width, height, x0, x1, y, pattern, blend);
        if (!c) {
            error = std::move(c).error();
            return {};
        }
        return *c;
    }

    void add(DrawCounts c) {
        counts.blocks = pictor::numeric::saturating_add(counts.blocks, c.blocks);
        counts.tail = pictor::numeric::saturating_add(counts.tail, c.tail);
    }
};

bool is_draw_kind(OpKind k) {
    const auto v = static_cast<unsigned>(k);
    return v >= static_cast<unsigned>(OpKind::DrawLine) && v <= static_cast<unsigned>(OpKind::DrawPoint);
}

bool rows_hold_a_block(const DynamicImage& image, std::size_t bpp) {
    const std::uint64_t row = std::uint64_t{image.width()} * bpp;
    return image.height() != 0 && row >= 16 && row <= 0xFFFFFFFFull;
}

bool no_points(const PipelineOp& op) {
    const auto* p = op.get_if<PipelineOp::DrawPoint>();
    return p && (!p->points || p->points->empty());
}

// The operation's own refusals beyond the layout: a rounded rectangle with a
// reversed box or a radius that is not a finite number of at least zero.
bool parameters_drawable(const PipelineOp& op) {
    if (const auto* r = op.get_if<PipelineOp::DrawRoundedRect>())
        return r->x1 >= r->x0 && r->y1 >= r->y0 && std::isfinite(r->radius) && r->radius >= 0.0;
    return true;
}

// Draws `op` into `pixels` (an 8-bit storage of bpp bytes per pixel with
// rows of at least one block).
VlmResult<DrawCounts> draw_into(DynamicImage& pixels, const PipelineOp& op, const ModeText& mode, std::size_t bpp) {
    auto bytes = pixels.as_bytes_mut();
    if (!bytes) return std::unexpected(refusal(op.key()));
    const bool blend = bpp == 3 && draw::draw_blend_flag(op) != 0;
    SpanTarget target{*bytes, pixels.width(), pixels.height(), bpp, blend, std::nullopt, {}, {}, std::nullopt};
    // The canvas takes the storage itself (its byte array does not move) and
    // gives it back after drawing.
    draw::NativeDrawCanvas canvas = draw::NativeDrawCanvas::adopt(std::move(pixels), blend, mode);
    canvas.set_span_target({&target, &SpanTarget::write_all, &SpanTarget::lend});
    draw::draw_operation_on_canvas(canvas, op, mode);
    pixels = std::move(canvas).into_image();
    if (target.error) return std::unexpected(std::move(*target.error));
    return target.counts;
}

void record(const DrawCounts& c) {
    if (c.blocks == 0) {
        record_pipeline_operation_path("scalar-control");
        return;
    }
    record_pipeline_operation_path("vector");
    record_pipeline_operation_vector_blocks(c.blocks);
    record_pipeline_operation_scalar_tail(c.tail);
}

VlmResult<DynamicImage> draw_adapter(const DynamicImage& image, const PipelineOp& op, const ModeText& mode,
                                     OpKind want) {
    const std::string_view key = key_of(want);
    if (op.kind() != want) return std::unexpected(VlmError::value_error("expected " + std::string(key) + " op"));
    const Channels bpp = native_draw_layout(image.tag(), mode);
    if (!bpp || !parameters_drawable(op)) return std::unexpected(refusal(key));
    // Nothing can be drawn on an empty image or from an empty point list.
    if (image.width() == 0 || image.height() == 0 || no_points(op)) {
        record_pipeline_operation_path("scalar-control");
        return image.clone();
    }
    if (!rows_hold_a_block(image, *bpp)) return std::unexpected(refusal(key));
    DynamicImage out = image.clone();
    auto counts = draw_into(out, op, mode, *bpp);
    if (!counts) return std::unexpected(std::move(counts).error());
    record(*counts);
    // Nothing written: the copy holds the input's bytes, and is returned
    // rather than a second copy (a drawing that misses a large image would
    // otherwise hold three of its buffers at once).
    if (counts->blocks == 0 && out.tag() != image.tag()) return image.clone();
    return out;
}

}  // namespace

VlmResult<DynamicImage> simd_draw_line(const DynamicImage& image, const PipelineOp& op, const ModeText& mode) {
    return draw_adapter(image, op, mode, OpKind::DrawLine);
}
VlmResult<DynamicImage> simd_draw_polygon(const DynamicImage& image, const PipelineOp& op, const ModeText& mode) {
    return draw_adapter(image, op, mode, OpKind::DrawPolygon);
}
VlmResult<DynamicImage> simd_draw_rectangle(const DynamicImage& image, const PipelineOp& op, const ModeText& mode) {
    return draw_adapter(image, op, mode, OpKind::DrawRectangle);
}
VlmResult<DynamicImage> simd_draw_rounded_rect(const DynamicImage& image, const PipelineOp& op, const ModeText& mode) {
    return draw_adapter(image, op, mode, OpKind::DrawRoundedRect);
}
VlmResult<DynamicImage> simd_draw_ellipse(const DynamicImage& image, const PipelineOp& op, const ModeText& mode) {
    return draw_adapter(image, op, mode, OpKind::DrawEllipse);
}
VlmResult<DynamicImage> simd_draw_circle(const DynamicImage& image, const PipelineOp& op, const ModeText& mode) {
    return draw_adapter(image, op, mode, OpKind::DrawCircle);
}
VlmResult<DynamicImage> simd_draw_arc(const DynamicImage& image, const PipelineOp& op, const ModeText& mode) {
    return draw_adapter(image, op, mode, OpKind::DrawArc);
}
VlmResult<DynamicImage> simd_draw_chord(const DynamicImage& image, const PipelineOp& op, const ModeText& mode) {
    return draw_adapter(image, op, mode, OpKind::DrawChord);
}
VlmResult<DynamicImage> simd_draw_pieslice(const DynamicImage& image, const PipelineOp& op, const ModeText& mode) {
    return draw_adapter(image, op, mode, OpKind::DrawPieslice);
}
VlmResult<DynamicImage> simd_draw_point(const DynamicImage& image, const PipelineOp& op, const ModeText& mode) {
    return draw_adapter(image, op, mode, OpKind::DrawPoint);
}

bool draw_in_place_offered(const PipelineOp& op, const DynamicImage& image, const ModeText& mode) {
    const Channels bpp = native_draw_layout(image.tag(), mode);
    if (!bpp || !image.as_bytes().data()) return false;
    if (const auto* p = op.get_if<PipelineOp::PutPixel>())
        return p->x >= 0 && p->y >= 0 && static_cast<std::uint32_t>(p->x) < image.width() &&
               static_cast<std::uint32_t>(p->y) < image.height();
    return is_draw_kind(op.kind()) && parameters_drawable(op) && rows_hold_a_block(image, *bpp);
}

VlmResult<bool> simd_draw_in_place(DynamicImage& image, const PipelineOp& op, const ModeText& mode) {
    if (!draw_in_place_offered(op, image, mode)) return false;
    const std::size_t bpp = *native_draw_layout(image.tag(), mode);
    auto bytes = image.as_bytes_mut();
    if (!bytes) return false;
    if (const auto* p = op.get_if<PipelineOp::PutPixel>()) {
        auto done = simd_put_pixel_native(*bytes, image.width(), image.height(), bpp, static_cast<std::uint32_t>(p->x),
                                          static_cast<std::uint32_t>(p->y), p->value);
        if (!done) return std::unexpected(std::move(done).error());
        if (*done) {
            record_pipeline_operation_path("vector");
            record_pipeline_operation_vector_blocks(1);
        }
        return *done;
    }
    auto counts = draw_into(image, op, mode, bpp);
    if (!counts) return std::unexpected(std::move(counts).error());
    record(*counts);
    return true;
}

bool draw_run_member(const PipelineOp& op, const DynamicImage& image, const ModeText& mode) {
    return is_draw_kind(op.kind()) && draw_in_place_offered(op, image, mode);
}

bool draw_run_member_like(const PipelineOp& op, const PipelineOp& previous) {
    return op.kind() == previous.kind() && is_draw_kind(op.kind()) && parameters_drawable(op);
}

VlmResult<std::size_t> simd_draw_run_in_place(DynamicImage& image, OpSpan run, const ModeText& mode) {
    if (run.empty()) return std::size_t{0};
    const Channels bpp = native_draw_layout(image.tag(), mode);
    if (!bpp || !rows_hold_a_block(image, *bpp)) return std::size_t{0};
    auto bytes = image.as_bytes_mut();
    if (!bytes) return std::size_t{0};
    // One span target and one canvas for the whole run: the per-operation
    // set-up (ink pattern, kernel table, pending spans, adoption) is paid
    // once. Each operation's spans are flushed before its counts are read,
    // so no span joins across two operations and every count is its own.
    SpanTarget target{*bytes, image.width(), image.height(), *bpp, false, std::nullopt, {}, {}, std::nullopt};
    draw::NativeDrawCanvas canvas = draw::NativeDrawCanvas::adopt(std::move(image), false, mode);
    canvas.set_span_target({&target, &SpanTarget::write_all, &SpanTarget::lend});
    const bool rgb_canvas = canvas.kind() == draw::CanvasKind::RGB8;
    std::size_t drawn = 0;
    const bool telemetry = telemetry_enabled();  // the per-operation records, else no call for them
    target.counted = telemetry;                   // a run's counts serve only them
    const auto blends = [&](const PipelineOp& op) { return *bpp == 3 && draw::draw_blend_flag(op) != 0; };
    bool blend = blends(run[0]);
    for (std::size_t i = 0; i < run.size(); ++i) {
        const PipelineOp& op = run[i];
        if (telemetry) begin_pipeline_operation_telemetry(op.key());
        target.blend = blend;
        if (rgb_canvas) canvas.set_flag(blend);
        if (telemetry) target.counts = {};  // this drawing's own counts
        draw::draw_operation_on_canvas(canvas, op, mode);
        // What the target lends depends on the blend flag alone (an error
        // ends the run): the canvas keeps its lent rows while the next
        // drawing blends as this one.
        const bool next_blends = i + 1 < run.size() && blends(run[i + 1]);
        canvas.flush_spans(i + 1 < run.size() && next_blends == blend);
        blend = next_blends;
        if (target.error) {
            record_pipeline_operation_path("unsupported");
            finish_pipeline_operation_telemetry();
            break;
        }
        if (telemetry) {
            record(target.counts);
            finish_pipeline_operation_telemetry();
        }
        ++drawn;
    }
    image = std::move(canvas).into_image();
    if (target.error) return std::unexpected(std::move(*target.error));
    return drawn;
}

}  // namespace vellum::compute::pool_simd::ops::adapters
