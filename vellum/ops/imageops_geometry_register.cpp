// Registry bindings of imageops_geometry_kernels: see imageops_geometry_register.hpp.
#include "vellum/ops/imageops_geometry_register.hpp"

#include <array>

#include "vellum/ops/imageops_geometry_kernels.hpp"

namespace vellum::ops::imageops_geometry_register {

using compute::registry::AdapterBinding;

namespace {
// Six bindings, each pairing an operation name with its CPU kernel; the constexpr array has static
// storage, so the span handed out below stays valid for the whole program.
constexpr std::array<AdapterBinding, 6> BINDINGS = {{
    {"Contain", &imageops_geometry_kernels::cpu_contain},
    {"Cover", &imageops_geometry_kernels::cpu_cover},
    {"Fit", &imageops_geometry_kernels::cpu_fit},
    {"Pad", &imageops_geometry_kernels::cpu_pad},
    {"Scale", &imageops_geometry_kernels::cpu_scale},
    {"Expand", &imageops_geometry_kernels::cpu_expand},
}};
}  // namespace

// Returns a read-only view of BINDINGS in table order, so callers cannot change the bindings.
std::span<const AdapterBinding> imageops_geometry_cpu_adapters() { return BINDINGS; }

}  // namespace vellum::ops::imageops_geometry_register
