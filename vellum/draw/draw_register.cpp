// Registry bindings of the drawing family: see draw_register.hpp.
#include "vellum/draw/draw_register.hpp"

#include <array>

#include "vellum/draw/execute.hpp"

namespace vellum::draw::draw_register {

using compute::registry::AdapterBinding;
using pipeline::OpKind;

namespace {
// Maps each of the ten drawing kinds to the `cpu_draw` instantiation for that same kind; the
// array's size must match the entries listed.
constexpr std::array<AdapterBinding, 10> BINDINGS = {{
    {OpKind::DrawLine, &cpu_draw<OpKind::DrawLine>},
    {OpKind::DrawRectangle, &cpu_draw<OpKind::DrawRectangle>},
    {OpKind::DrawRoundedRect, &cpu_draw<OpKind::DrawRoundedRect>},
    {OpKind::DrawEllipse, &cpu_draw<OpKind::DrawEllipse>},
    {OpKind::DrawCircle, &cpu_draw<OpKind::DrawCircle>},
    {OpKind::DrawArc, &cpu_draw<OpKind::DrawArc>},
    {OpKind::DrawChord, &cpu_draw<OpKind::DrawChord>},
    {OpKind::DrawPieslice, &cpu_draw<OpKind::DrawPieslice>},
    {OpKind::DrawPolygon, &cpu_draw<OpKind::DrawPolygon>},
    {OpKind::DrawPoint, &cpu_draw<OpKind::DrawPoint>},
}};
}  // namespace

// A view of the static table, valid for the whole program.
std::span<const AdapterBinding> draw_cpu_adapters() { return BINDINGS; }

// The same function `register_draw_kernels` installs.
compute::registry::DrawBatchExecutor draw_batch_executor() { return &execute_draw_batch; }

error::VlmResult<void> register_draw_kernels() {
    // If attaching fails, that error is returned and the batch executor is never installed; it is
    // set only after every adapter attaches.
    if (auto ok = compute::registry::attach_cpu_adapters(BINDINGS); !ok) return ok;
    compute::registry::set_draw_batch_executor(&execute_draw_batch);
    return {};
}

}  // namespace vellum::draw::draw_register
