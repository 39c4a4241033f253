// Registry bindings of the filter kernels: see filter_register.hpp.
#include "vellum/ops/filter_register.hpp"

#include <array>

#include "vellum/ops/box_blur.hpp"
#include "vellum/ops/color3dlut.hpp"
#include "vellum/ops/convolve.hpp"
#include "vellum/ops/rank_filter.hpp"

namespace vellum::ops::filter_register {

using compute::registry::AdapterBinding;

namespace {
// The names are the keys the registry files each CPU kernel under; the order here is the order
// filter_cpu_adapters returns.
constexpr std::array<AdapterBinding, 9> BINDINGS = {{
    {"Filter3x3", &convolve::cpu_filter3x3},
    {"Filter5x5", &convolve::cpu_filter5x5},
    {"GaussianBlur", &box_blur::cpu_gaussian_blur},
    {"BoxBlur", &box_blur::cpu_box_blur},
    {"MedianFilter", &rank_filter::cpu_median_filter},
    {"MaxFilter", &rank_filter::cpu_max_filter},
    {"MinFilter", &rank_filter::cpu_min_filter},
    {"RankFilter", &rank_filter::cpu_rank_filter},
    {"Color3DLut", &color3dlut::cpu_color3dlut},
}};
}  // namespace

// The span views the namespace-scope array, so it stays valid for the whole program.
std::span<const AdapterBinding> filter_cpu_adapters() { return BINDINGS; }

// All nine bindings go to attach_cpu_adapters in one call, and its result is returned unchanged.
error::VlmResult<void> register_filter_kernels() { return compute::registry::attach_cpu_adapters(BINDINGS); }

}  // namespace vellum::ops::filter_register
