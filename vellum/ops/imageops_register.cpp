// Registry bindings of imageops_kernels: see imageops_register.hpp.
#include "vellum/ops/imageops_register.hpp"

#include <array>

#include "vellum/ops/imageops_kernels.hpp"

namespace vellum::ops::imageops_register {

using compute::registry::AdapterBinding;

namespace {
// Each entry pairs an operation name with its CPU kernel, one per ImageOps tone operation; the
// names are the plain operation names, with no backend or module prefix.
constexpr std::array<AdapterBinding, 7> BINDINGS = {{
    {"Invert", &imageops_kernels::cpu_invert},
    {"Posterize", &imageops_kernels::cpu_posterize},
    {"Solarize", &imageops_kernels::cpu_solarize},
    {"Grayscale", &imageops_kernels::cpu_grayscale},
    {"Colorize", &imageops_kernels::cpu_colorize},
    {"Autocontrast", &imageops_kernels::cpu_autocontrast},
    {"Equalize", &imageops_kernels::cpu_equalize},
}};
}  // namespace

// The span views a namespace-scope constexpr array, so it stays valid for the whole run and
// nothing is copied.
std::span<const AdapterBinding> imageops_cpu_adapters() { return BINDINGS; }

}  // namespace vellum::ops::imageops_register
