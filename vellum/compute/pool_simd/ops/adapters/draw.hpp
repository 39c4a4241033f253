// The vector drawing adapters: "DrawLine", "DrawPolygon", "DrawRectangle",
// "DrawRoundedRect", "DrawEllipse", "DrawCircle", "DrawArc", "DrawChord",
// "DrawPieslice" and "DrawPoint".
//
// The shapes are the CPU drawing code's own (vellum/draw/): its line walker,
// polygon filler, rectangle bands, ellipse stepper and clip states run on a
// canvas whose writes are redirected to the span writer (draw_span.hpp), so
// the pixels, their order and how often each is written (which shows when
// blending) are the CPU's. Consecutive pixels of one row become one span.
#pragma once

#include "vellum/compute/backend.hpp"
#include "vellum/compute/pool_simd/ops/adapters/draw_span.hpp"

namespace vellum::compute::pool_simd::ops::adapters {

VlmResult<DynamicImage> simd_draw_line(const DynamicImage& image, const PipelineOp& op, const ModeText& mode);
VlmResult<DynamicImage> simd_draw_polygon(const DynamicImage& image, const PipelineOp& op, const ModeText& mode);
VlmResult<DynamicImage> simd_draw_rectangle(const DynamicImage& image, const PipelineOp& op, const ModeText& mode);
VlmResult<DynamicImage> simd_draw_rounded_rect(const DynamicImage& image, const PipelineOp& op, const ModeText& mode);
VlmResult<DynamicImage> simd_draw_ellipse(const DynamicImage& image, const PipelineOp& op, const ModeText& mode);
VlmResult<DynamicImage> simd_draw_circle(const DynamicImage& image, const PipelineOp& op, const ModeText& mode);
VlmResult<DynamicImage> simd_draw_arc(const DynamicImage& image, const PipelineOp& op, const ModeText& mode);
VlmResult<DynamicImage> simd_draw_chord(const DynamicImage& image, const PipelineOp& op, const ModeText& mode);
VlmResult<DynamicImage> simd_draw_pieslice(const DynamicImage& image, const PipelineOp& op, const ModeText& mode);
VlmResult<DynamicImage> simd_draw_point(const DynamicImage& image, const PipelineOp& op, const ModeText& mode);

// Whether a drawing operation or a "PutPixel" can be drawn straight into
// `image` (a layout the drawing kernels take, rows of at least one block).
bool draw_in_place_offered(const PipelineOp& op, const DynamicImage& image, const ModeText& mode);
// Draws into `image` itself: true when drawn, false (untouched) when not
// offered; an error of the span writer leaves the image partly drawn (the
// batch that owns it fails).
VlmResult<bool> simd_draw_in_place(DynamicImage& image, const PipelineOp& op, const ModeText& mode);

// Whether `op` can join a run of drawings painted on `image` on one canvas:
// a drawing kind (not a pixel write) that draw_in_place_offered takes.
bool draw_run_member(const PipelineOp& op, const DynamicImage& image, const ModeText& mode);
// draw_run_member for `op` following `previous`, a run member on the same
// image: true when both are of one kind and op's own parameters are drawable
// (the image checks depend on the kind alone).
bool draw_run_member_like(const PipelineOp& op, const PipelineOp& previous);
// Draws `run` (every operation a run member, admitted by the caller) into
// `image` on one canvas set up once. Each operation gets its own telemetry
// record, begun, written and finished as a lone in-place drawing writes it.
// Returns how many were drawn: 0, with nothing written and no record, when
// the image cannot lend its bytes (the caller then draws one at a time). An
// error stops the run at its operation (recorded "unsupported"); the image is
// then partly drawn (the batch that owns it fails).
VlmResult<std::size_t> simd_draw_run_in_place(DynamicImage& image, OpSpan run, const ModeText& mode);

}  // namespace vellum::compute::pool_simd::ops::adapters
