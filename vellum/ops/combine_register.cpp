// Registry bindings of combine_kernels: see combine_register.hpp.
#include "vellum/ops/combine_register.hpp"

#include <array>

#include "vellum/ops/combine_kernels.hpp"

namespace vellum::ops::combine_register {

using compute::registry::AdapterBinding;

namespace {
// Each binding pairs an operation name with its kernel.
constexpr std::array<AdapterBinding, 3> BINDINGS = {{
    {"Merge", &combine_kernels::cpu_merge},
    {"BlendModule", &combine_kernels::cpu_blend},
    {"CompositeModule", &combine_kernels::cpu_composite},
}};
}  // namespace

// The span views a namespace-scope array, so it stays valid for the whole program.
std::span<const AdapterBinding> combine_cpu_adapters() { return BINDINGS; }

}  // namespace vellum::ops::combine_register
