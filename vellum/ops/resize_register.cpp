/*
 * Adapts the registry's calling form to the Resize, Reduce and Thumbnail executors. Each adapter
 * checks with kernel_frame::expect_op that the operation is the expected kind and passes its error
 * through unchanged. Otherwise it forwards the operation's fields and the mode to the executor.
 * BINDINGS pairs each operation name with its adapter, and it is either handed out as a span or
 * attached to an existing registry.
 */
#include "vellum/ops/resize_register.hpp"

#include <array>
#include <optional>
#include <string_view>

#include "vellum/ops/kernel_frame.hpp"
#include "vellum/ops/reduce.hpp"
#include "vellum/ops/resize/execute.hpp"
#include "vellum/ops/thumbnail.hpp"

namespace vellum::ops::resize_register {

namespace {

// The view borrows the caller's string. It stays valid only for the adapter call it is made in,
// and it is absent when no mode is given.
std::optional<std::string_view> view(const ModeText& mode) {
    if (!mode) return std::nullopt;
    return std::string_view(*mode);
}

constexpr std::array<compute::registry::AdapterBinding, 3> BINDINGS = {{
    {"Resize", resize_cpu_adapter},
    {"Thumbnail", thumbnail_cpu_adapter},
    {"Reduce", reduce_cpu_adapter},
}};

}  // namespace

VlmResult<DynamicImage> resize_cpu_adapter(const DynamicImage& image, const PipelineOp& op, const ModeText& mode) {
    const auto r = kernel_frame::expect_op<PipelineOp::Resize>(op);
    if (!r) return std::unexpected(r.error());
    return resize::execute::execute_resize(image, (*r)->width, (*r)->height, (*r)->filter, view(mode));
}

VlmResult<DynamicImage> reduce_cpu_adapter(const DynamicImage& image, const PipelineOp& op, const ModeText& mode) {
    const auto r = kernel_frame::expect_op<PipelineOp::Reduce>(op);
    if (!r) return std::unexpected(r.error());
    return reduce::execute_reduce(image, (*r)->x_factor, (*r)->y_factor, view(mode));
}

VlmResult<DynamicImage> thumbnail_cpu_adapter(const DynamicImage& image, const PipelineOp& op,
                                              const ModeText& mode) {
    const auto t = kernel_frame::expect_op<PipelineOp::Thumbnail>(op);
    if (!t) return std::unexpected(t.error());
    return thumbnail::execute_thumbnail(image, (*t)->filter, (*t)->width, (*t)->height, view(mode));
}

std::span<const compute::registry::AdapterBinding> resize_cpu_adapters() { return BINDINGS; }

// The same three bindings that resize_cpu_adapters exposes, attached in one call, with the
// registry's own result returned.
VlmResult<void> register_resize_kernels() { return compute::registry::attach_cpu_adapters(BINDINGS); }

}  // namespace vellum::ops::resize_register
