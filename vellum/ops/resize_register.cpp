#include "vellum/ops/resize_register.hpp"

#include <array>
#include <optional>
#include <string_view>

#include "vellum/ops/reduce.hpp"
#include "vellum/ops/resize/execute.hpp"
#include "vellum/ops/thumbnail.hpp"

namespace vellum::ops::resize_register {

namespace {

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
    const auto* r = op.get_if<PipelineOp::Resize>();
    if (!r) return std::unexpected(error::VlmError::value_error("expected Resize op"));
    return resize::execute::execute_resize(image, r->width, r->height, r->filter, view(mode));
}

VlmResult<DynamicImage> reduce_cpu_adapter(const DynamicImage& image, const PipelineOp& op, const ModeText& mode) {
    const auto* r = op.get_if<PipelineOp::Reduce>();
    if (!r) return std::unexpected(error::VlmError::value_error("expected Reduce op"));
    return reduce::execute_reduce(image, r->x_factor, r->y_factor, view(mode));
}

VlmResult<DynamicImage> thumbnail_cpu_adapter(const DynamicImage& image, const PipelineOp& op,
                                              const ModeText& mode) {
    const auto* t = op.get_if<PipelineOp::Thumbnail>();
    if (!t) return std::unexpected(error::VlmError::value_error("expected Thumbnail op"));
    return thumbnail::execute_thumbnail(image, t->filter, t->width, t->height, view(mode));
}

std::span<const compute::registry::AdapterBinding> resize_cpu_adapters() { return BINDINGS; }

VlmResult<void> register_resize_kernels() {
    for (const auto& b : BINDINGS) {
        if (auto r = compute::registry::attach_cpu_adapter(b.key, b.adapter); !r) return r;
    }
    return {};
}

}  // namespace vellum::ops::resize_register
