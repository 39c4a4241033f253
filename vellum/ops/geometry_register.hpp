// The CPU kernels of the geometry and conversion operations, as registry
// bindings (vellum::ops::geometry_register): "Convert", "RemapPalette", "Crop",
// "CropBorder", "Transpose", "Flip", "Mirror", "Rotate" and "Transform".
#pragma once

#include <span>

#include "vellum/compute/registry.hpp"

namespace vellum::ops::geometry_register {

// The bindings, for the registry's table of built-in kernels.
std::span<const compute::registry::AdapterBinding> geometry_cpu_adapters();

// Attaches every binding to the registry (building it if needed); the first
// failure is returned.
error::VlmResult<void> register_geometry_kernels();

}  // namespace vellum::ops::geometry_register
