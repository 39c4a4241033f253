// The filter front end: see filter.hpp.
#include "vellum/ops/filter.hpp"

#include <algorithm>
#include <string>

#include "vellum/pipeline.hpp"

namespace vellum::ops::filter {

using error::VlmError;
using pipeline::PipelineOp;

namespace {

// Each entry holds the name, side length, row-major weights, scale and offset. 3×3 kernels fill
// nine weights and 5×5 kernels fill twenty-five. For example, SMOOTH's weights sum to 13, equal to
// its scale, while EMBOSS adds an offset of 128.
constexpr std::array<BuiltinFilterKernel, 10> BUILTINS = {{
    {"SMOOTH", 3, {1, 1, 1, 1, 5, 1, 1, 1, 1}, 13, 0},
    {"SHARPEN", 3, {-2, -2, -2, -2, 32, -2, -2, -2, -2}, 16, 0},
    {"FIND_EDGES", 3, {-1, -1, -1, -1, 8, -1, -1, -1, -1}, 1, 0},
    {"EMBOSS", 3, {-1, 0, 0, 0, 1, 0, 0, 0, 0}, 1, 128},
    {"EDGE_ENHANCE_MORE", 3, {-1, -1, -1, -1, 9, -1, -1, -1, -1}, 1, 0},
    {"EDGE_ENHANCE", 3, {-1, -1, -1, -1, 10, -1, -1, -1, -1}, 2, 0},
    {"DETAIL", 3, {0, -1, 0, -1, 10, -1, 0, -1, 0}, 6, 0},
    {"CONTOUR", 3, {-1, -1, -1, -1, 8, -1, -1, -1, -1}, 1, 255},
    {"SMOOTH_MORE", 5, {1, 1, 1, 1, 1, 1, 5, 5, 5, 1, 1, 5, 44, 5, 1, 1, 5, 5, 5, 1, 1, 1, 1, 1, 1}, 100, 0},
    {"BLUR", 5, {1, 1, 1, 1, 1, 1, 0, 0, 0, 1, 1, 0, 0, 0, 1, 1, 0, 0, 0, 1, 1, 1, 1, 1, 1}, 16, 0},
}};

bool is_rank_name(std::string_view name) {
    return name == "MedianFilter" || name == "RankFilter" || name == "MaxFilter" || name == "MinFilter";
}

bool is_i16_family(std::string_view mode) {
    return mode == "I;16" || mode == "I;16L" || mode == "I;16B" || mode == "I;16N";
}

VlmError wrong_mode() { return VlmError::value_error("image has wrong mode"); }

}  // namespace

std::span<const BuiltinFilterKernel> builtin_kernels() noexcept { return BUILTINS; }

// Exact, case-sensitive linear match over the ten entries; an unknown name gives nullptr.
const BuiltinFilterKernel* find_builtin(std::string_view name) noexcept {
    for (const auto& k : BUILTINS)
        if (k.name == name) return &k;
    return nullptr;
}

VlmResult<void> validate_filter_mode(std::string_view mode, std::string_view name) {
    if (mode == "P") {
        if (name == "Mode") return {};
        return std::unexpected(VlmError::value_error("cannot filter palette images"));
    }
    if (mode == "F") {
        if (is_rank_name(name)) return {};
        return std::unexpected(wrong_mode());
    }
    // PA is rejected only for GaussianBlur; other names go on to the later checks.
    if (mode == "PA" && name == "GaussianBlur") return std::unexpected(wrong_mode());
    if (is_i16_family(mode)) return std::unexpected(wrong_mode());
    if (mode == "I" && (name == "GaussianBlur" || name == "BoxBlur" || name == "UnsharpMask" || name == "Mode"))
        return std::unexpected(wrong_mode());
    return {};
}

VlmResult<void> validate_filter(const Image& image, std::string_view name) {
    auto mode = image.mode();
    if (!mode) return std::unexpected(std::move(mode).error());
    return validate_filter_mode(*mode, name);
}

VlmResult<Image> filter(const Image& image, std::string_view name) {
    // Validation comes first here; filter_push alone skips it.
    if (auto ok = validate_filter(image, name); !ok) return std::unexpected(std::move(ok).error());
    return filter_push(image, name);
}

VlmResult<Image> filter_push(const Image& image, std::string_view name) {
    const BuiltinFilterKernel* k = find_builtin(name);
    // Any name without a builtin kernel, rank filters included, ends here as not implemented.
    if (k == nullptr) {
        std::string text = "Filter '";
        text.append(name);
        text.append("' not yet implemented");
        return std::unexpected(VlmError::not_implemented_error(std::move(text)));
    }
    // Only the first nine weights are copied for a 3×3 kernel; every other entry is treated as 5×5
    // with 25 weights.
    if (k->size == 3) {
        PipelineOp::Filter3x3 op;
        std::copy_n(k->weights.begin(), 9, op.kernel.begin());
        op.scale = k->scale;
        op.offset = k->offset;
        return image.push_op(PipelineOp(op));
    }
    PipelineOp::Filter5x5 op;
    std::copy_n(k->weights.begin(), 25, op.kernel.begin());
    op.scale = k->scale;
    op.offset = k->offset;
    return image.push_op(PipelineOp(op));
}

}  // namespace vellum::ops::filter
