// Registry bindings of the drawing family: see draw_register.hpp.
#include "vellum/draw/draw_register.hpp"

#include <array>

#include "vellum/draw/execute.hpp"

namespace vellum::draw::draw_register {

using compute::registry::AdapterBinding;

namespace {
constexpr std::array<AdapterBinding, 3> BINDINGS = {{
    {"DrawLine", &cpu_draw_line},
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
