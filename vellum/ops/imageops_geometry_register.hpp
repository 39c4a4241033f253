// The CPU kernels of the ImageOps size operations: "Contain", "Cover", "Fit", "Pad", "Scale" and "Expand", as registry
// bindings (vellum::ops::imageops_geometry_register).
#pragma once

#include <span>

#include "vellum/compute/registry.hpp"

namespace vellum::ops::imageops_geometry_register {

// The bindings, for the registry's table of built-in kernels.
std::span<const compute::registry::AdapterBinding> imageops_geometry_cpu_adapters();

}  // namespace vellum::ops::imageops_geometry_register
