// The CPU kernels of the filters, as registry bindings
// (vellum::ops::filter_register): "Filter3x3", "Filter5x5", "GaussianBlur",
// "BoxBlur", "MedianFilter", "MaxFilter", "MinFilter", "RankFilter" and
// "Color3DLut".
#pragma once

#include <span>

#include "vellum/compute/registry.hpp"

namespace vellum::ops::filter_register {

// The bindings, for the registry's table of built-in kernels.
std::span<const compute::registry::AdapterBinding> filter_cpu_adapters();

// Attaches every binding to the registry (building it if needed); the first
// failure is returned.
error::VlmResult<void> register_filter_kernels();

}  // namespace vellum::ops::filter_register
