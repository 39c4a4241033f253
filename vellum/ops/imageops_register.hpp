// The CPU kernels of the ImageOps tone operations: "Invert", "Posterize", "Solarize", "Grayscale", "Colorize",
// "Autocontrast" and "Equalize", as registry bindings (vellum::ops::imageops_register).
#pragma once

#include <span>

#include "vellum/compute/registry.hpp"

namespace vellum::ops::imageops_register {

// The bindings, for the registry's table of built-in kernels.
std::span<const compute::registry::AdapterBinding> imageops_cpu_adapters();

}  // namespace vellum::ops::imageops_register
