// The CPU kernels of the pixel operations, as registry bindings
// (vellum::ops::pixel_ops_register): "Constant", "Offset", "Duplicate", "PutPixel",
// "PutData", "PutAlpha", "PutAlphaData" and "ExtractBand".
#pragma once

#include <span>

#include "vellum/compute/registry.hpp"

namespace vellum::ops::pixel_ops_register {

// The bindings, for the registry's table of built-in kernels.
std::span<const compute::registry::AdapterBinding> pixel_ops_cpu_adapters();

// Attaches every binding to the registry (building it if needed); the first
// failure is returned.
error::VlmResult<void> register_pixel_ops_kernels();

}  // namespace vellum::ops::pixel_ops_register
