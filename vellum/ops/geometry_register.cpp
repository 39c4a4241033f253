// Registry bindings of the geometry and conversion kernels: see geometry_register.hpp.
#include "vellum/ops/geometry_register.hpp"

#include <array>

#include "vellum/ops/convert.hpp"
#include "vellum/ops/crop.hpp"
#include "vellum/ops/palette_remap.hpp"
#include "vellum/ops/rotate.hpp"
#include "vellum/ops/transform.hpp"
#include "vellum/ops/transpose.hpp"

namespace vellum::ops::geometry_register {

using compute::registry::AdapterBinding;

namespace {
// Each entry pairs the registry's operation name with its CPU kernel function; the table has
// static storage, so the span handed out below stays valid for the whole program.
constexpr std::array<AdapterBinding, 9> BINDINGS = {{
    {"Convert", &convert::cpu_convert},
    {"RemapPalette", &palette_remap::cpu_remap_palette},
    {"Crop", &crop::cpu_crop},
    {"CropBorder", &crop::cpu_crop_border},
    {"Transpose", &transpose::cpu_transpose},
    {"Flip", &transpose::cpu_flip},
    {"Mirror", &transpose::cpu_mirror},
    {"Rotate", &rotate::cpu_rotate},
    {"Transform", &transform::cpu_transform},
}};
}  // namespace

// Returns a view of the static table without copying it.
std::span<const AdapterBinding> geometry_cpu_adapters() { return BINDINGS; }

// Hands the whole table to the registry in one call and returns its result unchanged.
error::VlmResult<void> register_geometry_kernels() { return compute::registry::attach_cpu_adapters(BINDINGS); }

}  // namespace vellum::ops::geometry_register
