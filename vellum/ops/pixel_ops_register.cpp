// Registry bindings of the pixel operation kernels: see pixel_ops_register.hpp.
#include "vellum/ops/pixel_ops_register.hpp"

#include <array>

#include "vellum/ops/pixel_ops.hpp"

namespace vellum::ops::pixel_ops_register {

using compute::registry::AdapterBinding;

namespace {
// Eight bindings, each pairing an operation's key with its adapter in pixel_ops. The array has
// static storage, so spans over it stay valid.
constexpr std::array<AdapterBinding, 8> BINDINGS = {{
    {"Constant", &pixel_ops::cpu_constant},
    {"Offset", &pixel_ops::cpu_offset},
    {"Duplicate", &pixel_ops::cpu_duplicate},
    {"PutPixel", &pixel_ops::cpu_put_pixel},
    {"PutData", &pixel_ops::cpu_put_data},
    {"PutAlpha", &pixel_ops::cpu_put_alpha},
    {"PutAlphaData", &pixel_ops::cpu_put_alpha_data},
    {"ExtractBand", &pixel_ops::cpu_extract_band},
}};
}  // namespace

std::span<const AdapterBinding> pixel_ops_cpu_adapters() { return BINDINGS; }

// The same table is attached here and handed out by pixel_ops_cpu_adapters, so the two always list
// the same kernels.
error::VlmResult<void> register_pixel_ops_kernels() { return compute::registry::attach_cpu_adapters(BINDINGS); }

}  // namespace vellum::ops::pixel_ops_register
