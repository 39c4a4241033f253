// The CPU kernels of "Paste" and "AlphaComposite", as registry bindings (vellum::ops::paste_register).
#pragma once

#include <span>

#include "vellum/compute/registry.hpp"

namespace vellum::ops::paste_register {

// The bindings, for the registry's table of built-in kernels.
std::span<const compute::registry::AdapterBinding> paste_cpu_adapters();

}  // namespace vellum::ops::paste_register
