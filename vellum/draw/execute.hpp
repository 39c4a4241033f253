// CPU execution of drawing operations: a run of them is drawn on one canvas
// (one copy of the image), and each drawing kind has an adapter that draws a
// lone operation on a canvas of its own. Both give the same pixels.
#pragma once

#include "vellum/compute/backend.hpp"
#include "vellum/draw/canvas.hpp"

namespace vellum::draw {

using compute::ModeText;
using compute::OpSpan;
using pipeline::PipelineOp;

// Validates the whole run first (a non-drawing operation, a rounded
// rectangle with a reversed box),
// so that a failing run draws nothing; then draws every operation in order.
error::VlmResult<DynamicImage> execute_draw_batch(const DynamicImage& image, OpSpan run, const ModeText& mode);

// The adapters of "DrawLine", "DrawPolygon" and "DrawPoint": ValueError
// "expected {key}" for an operation of another kind.
error::VlmResult<DynamicImage> cpu_draw_line(const DynamicImage& image, const PipelineOp& op, const ModeText& mode);
error::VlmResult<DynamicImage> cpu_draw_polygon(const DynamicImage& image, const PipelineOp& op, const ModeText& mode);
error::VlmResult<DynamicImage> cpu_draw_point(const DynamicImage& image, const PipelineOp& op, const ModeText& mode);
// The adapters of the box and arc shapes, likewise.
error::VlmResult<DynamicImage> cpu_draw_rectangle(const DynamicImage& image, const PipelineOp& op, const ModeText& mode);
error::VlmResult<DynamicImage> cpu_draw_rounded_rect(const DynamicImage& image, const PipelineOp& op,
                                                     const ModeText& mode);
error::VlmResult<DynamicImage> cpu_draw_ellipse(const DynamicImage& image, const PipelineOp& op, const ModeText& mode);
error::VlmResult<DynamicImage> cpu_draw_circle(const DynamicImage& image, const PipelineOp& op, const ModeText& mode);
error::VlmResult<DynamicImage> cpu_draw_arc(const DynamicImage& image, const PipelineOp& op, const ModeText& mode);
error::VlmResult<DynamicImage> cpu_draw_chord(const DynamicImage& image, const PipelineOp& op, const ModeText& mode);
error::VlmResult<DynamicImage> cpu_draw_pieslice(const DynamicImage& image, const PipelineOp& op, const ModeText& mode);

}  // namespace vellum::draw
