// The CPU kernels of "Merge", "BlendModule" and "CompositeModule", as registry bindings
// (vellum::ops::combine_register).
#pragma once

#include <span>

#include "vellum/compute/registry.hpp"

namespace vellum::ops::combine_register {

// The bindings, for the registry's table of built-in kernels.
std::span<const compute::registry::AdapterBinding> combine_cpu_adapters();

}  // namespace vellum::ops::combine_register
