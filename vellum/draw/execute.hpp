// CPU execution of drawing operations: a run of them is drawn on one canvas
// (one copy of the image), and each drawing kind has an adapter that draws a
// lone operation on a canvas of its own. Both give the same pixels.
#pragma once

#include <cstdint>
#include <variant>

#include "vellum/compute/backend.hpp"
#include "vellum/draw/canvas.hpp"

namespace vellum::draw {

using compute::ModeText;
using compute::OpSpan;
using pipeline::PipelineOp;

// The blend flag an operation carries (0 for kinds without one). Inline: a
// run of drawings reads it once per drawing.
inline std::uint8_t draw_blend_flag(const PipelineOp& op) {
    return std::visit(
        [](const auto& p) -> std::uint8_t {
            if constexpr (requires { p.blend; }) return p.blend;
            else return 0;
        },
        op.payload);
}

// Draws one drawing operation on the canvas as a run does (the canvas's flag
// already set for it); anything else draws nothing.
void draw_operation_on_canvas(NativeDrawCanvas& canvas, const PipelineOp& op, const ModeText& mode);

// Validates the whole run first (a non-drawing operation, a rounded
// rectangle with a reversed box),
// so that a failing run draws nothing; then draws every operation in order.
error::VlmResult<DynamicImage> execute_draw_batch(const DynamicImage& image, OpSpan run, const ModeText& mode);

// The CPU adapter of one drawing kind (DrawLine ... DrawPoint): ValueError
// "expected {key}" for an operation of another kind. Instantiated for the ten
// drawing kinds in execute.cpp.
template <pipeline::OpKind Kind>
error::VlmResult<DynamicImage> cpu_draw(const DynamicImage& image, const PipelineOp& op, const ModeText& mode);

}  // namespace vellum::draw
