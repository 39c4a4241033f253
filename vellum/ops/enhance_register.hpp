// The CPU kernels of enhancement, point tables and the random effects, as registry
// bindings (vellum::ops::enhance_register): "Brightness", "Contrast",
// "ColorSaturation", "Sharpness", "Eval", "EffectSpread" and "EffectNoise".
#pragma once

#include <span>

#include "vellum/compute/registry.hpp"

namespace vellum::ops::enhance_register {

// The bindings, for the registry's table of built-in kernels.
std::span<const compute::registry::AdapterBinding> enhance_cpu_adapters();

}  // namespace vellum::ops::enhance_register
