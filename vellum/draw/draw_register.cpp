// Registry bindings of the drawing family: see draw_register.hpp.
#include "vellum/draw/draw_register.hpp"

#include <array>

#include "vellum/draw/execute.hpp"

namespace vellum::draw::draw_register {

using compute::registry::AdapterBinding;

namespace {
constexpr std::array<AdapterBinding, 10> BINDINGS = {{
    {"DrawLine", &cpu_draw_line},
    {"DrawRectangle", &cpu_draw_rectangle},
    {"DrawRoundedRect", &cpu_draw_rounded_rect},
    {"DrawEllipse", &cpu_draw_ellipse},
    {"DrawCircle", &cpu_draw_circle},
    {"DrawArc", &cpu_draw_arc},
    {"DrawChord", &cpu_draw_chord},
    {"DrawPieslice", &cpu_draw_pieslice},
    {"DrawPolygon", &cpu_draw_polygon},
    {"DrawPoint", &cpu_draw_point},
}};
}  // namespace

std::span<const AdapterBinding> draw_cpu_adapters() { return BINDINGS; }

compute::registry::DrawBatchExecutor draw_batch_executor() { return &execute_draw_batch; }

error::VlmResult<void> register_draw_kernels() {
    if (auto ok = compute::registry::attach_cpu_adapters(BINDINGS); !ok) return ok;
    compute::registry::set_draw_batch_executor(&execute_draw_batch);
    return {};
}

}  // namespace vellum::draw::draw_register
