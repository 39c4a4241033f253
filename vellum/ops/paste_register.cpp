// Registry bindings of paste_kernels: see paste_register.hpp.
#include "vellum/ops/paste_register.hpp"

#include <array>

#include "vellum/ops/paste_kernels.hpp"

namespace vellum::ops::paste_register {

using compute::registry::AdapterBinding;

namespace {
// Two bindings, each pairing an operation's key with its CPU adapter in paste_kernels.
constexpr std::array<AdapterBinding, 2> BINDINGS = {{
    {"Paste", &paste_kernels::cpu_paste},
    {"AlphaComposite", &paste_kernels::cpu_alpha_composite},
}};
}  // namespace

// The span views the static array, so it stays valid for the whole program.
std::span<const AdapterBinding> paste_cpu_adapters() { return BINDINGS; }

}  // namespace vellum::ops::paste_register
