// Registry bindings of chops_kernels: see chops_register.hpp.
#include "vellum/ops/chops_register.hpp"

#include <array>

#include "vellum/ops/chops_kernels.hpp"

namespace vellum::ops::chops_register {

using compute::registry::AdapterBinding;

namespace {
// Maps each of the sixteen pipeline operation names to its CPU kernel; a name must match the
// operation's registry key exactly to be dispatched here.
constexpr std::array<AdapterBinding, 16> BINDINGS = {{
    {"Add", &chops_kernels::cpu_add},
    {"Subtract", &chops_kernels::cpu_subtract},
    {"Multiply", &chops_kernels::cpu_multiply},
    {"Screen", &chops_kernels::cpu_screen},
    {"Darker", &chops_kernels::cpu_darker},
    {"Lighter", &chops_kernels::cpu_lighter},
    {"Difference", &chops_kernels::cpu_difference},
    {"Overlay", &chops_kernels::cpu_overlay},
    {"HardLight", &chops_kernels::cpu_hard_light},
    {"SoftLight", &chops_kernels::cpu_soft_light},
    {"AddModulo", &chops_kernels::cpu_add_modulo},
    {"SubtractModulo", &chops_kernels::cpu_subtract_modulo},
    {"LogicalAnd", &chops_kernels::cpu_logical_and},
    {"LogicalOr", &chops_kernels::cpu_logical_or},
    {"LogicalXor", &chops_kernels::cpu_logical_xor},
    {"InvertChops", &chops_kernels::cpu_invert_chops},
}};
}  // namespace

// The span views the constant array, so it stays valid for the whole program and lists the
// bindings in the order above.
std::span<const AdapterBinding> chops_cpu_adapters() { return BINDINGS; }

}  // namespace vellum::ops::chops_register
