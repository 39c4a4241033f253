// Registry bindings of the enhancement, point and effect kernels: see
// enhance_register.hpp.
#include "vellum/ops/enhance_register.hpp"

#include <array>

#include "vellum/ops/effects.hpp"
#include "vellum/ops/enhance_kernels.hpp"
#include "vellum/ops/point_eval.hpp"
#include "vellum/ops/sharpness.hpp"

namespace vellum::ops::enhance_register {

using compute::registry::AdapterBinding;

namespace {
// Seven pairs, each tying an operation name to the CPU function that runs it, all sharing the
// (image, op, mode) signature.
constexpr std::array<AdapterBinding, 7> BINDINGS = {{
    {"Brightness", &enhance_kernels::cpu_brightness},
    {"Contrast", &enhance_kernels::cpu_contrast},
    {"ColorSaturation", &enhance_kernels::cpu_color_saturation},
    {"Sharpness", &sharpness::cpu_sharpness},
    {"Eval", &point_eval::cpu_eval},
    {"EffectSpread", &effects::cpu_effect_spread},
    {"EffectNoise", &effects::cpu_effect_noise},
}};
}  // namespace

// The span views the static array, so it stays valid for the program's whole life.
std::span<const AdapterBinding> enhance_cpu_adapters() { return BINDINGS; }

}  // namespace vellum::ops::enhance_register
