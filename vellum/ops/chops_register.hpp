// The CPU kernels of the channel operations: the twelve arithmetic, modulo and logical operations, the three
// light-blend operations and "InvertChops", as registry bindings (vellum::ops::chops_register).
#pragma once

#include <span>

#include "vellum/compute/registry.hpp"

namespace vellum::ops::chops_register {

// The bindings, for the registry's table of built-in kernels.
std::span<const compute::registry::AdapterBinding> chops_cpu_adapters();

}  // namespace vellum::ops::chops_register
