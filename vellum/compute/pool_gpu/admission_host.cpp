// Batch-level admission facts the host works out before upload, and the words it
// hands the shaders beside their parameter blocks.
#include <cmath>

#include "vellum/compute/pool_gpu/admission.hpp"
#include "vellum/ops/color3dlut.hpp"
#include "vellum/ops/convert.hpp"

namespace vellum::compute::pool_gpu {

using pipeline::OpKind;
using pipeline::PixelMode;

std::optional<std::string> host_input_refusal(OpSpan ops, const DynamicImage& source, const ModeText& mode) {
    for (std::size_t i = 0; i < ops.size(); ++i) {
        if (ops[i].kind() == OpKind::Contrast) {
            if (gpu_contrast_mean_after_exact_prefix(source, ops, mode)) continue;
            return std::string(i == 0 ? "Contrast midpoint is unavailable for this image layout"
                                      : "Contrast midpoint requires the current host image");
        }
        // A table that changes the mode mid-batch would leave the later shaders
        // reading the texels with the source's mode code.
        if (const auto* l = ops[i].get_if<PipelineOp::Color3DLut>();
            l && l->target_mode != l->source_mode && i + 1 < ops.size())
            return std::string("Color3DLut mode change before later operations");
    }
    return std::nullopt;
}

std::vector<std::uint32_t> host_param_words(OpSpan ops, std::size_t index, const DynamicImage& source,
                                            const ModeText& mode) {
    if (index >= ops.size() || ops[index].kind() != OpKind::Contrast) return {};
    const auto m = gpu_contrast_mean_after_exact_prefix(source, ops, mode);
    return {m.value_or(0)};
}

VlmResult<std::vector<std::uint32_t>> color3dlut_table_words(std::span<const double> values) {
    if (values.size() > 0xffffffffu)
        return std::unexpected(VlmError::value_error("GPU Color3DLut table exceeds u32 dimensions"));
    std::vector<std::uint32_t> words;
    words.reserve(values.size());
    for (double v : values) {
        if (!std::isfinite(v))
            return std::unexpected(VlmError::value_error("GPU Color3DLut table contains a non-finite value"));
        words.push_back(static_cast<std::uint16_t>(ops::color3dlut::table_entry_to_i16(v)));
    }
    return words;
}

VlmResult<std::vector<std::uint32_t>> shader_table_words(const PipelineOp& op) {
    if (const auto* l = op.get_if<PipelineOp::Color3DLut>()) {
        if (!l->table) return std::vector<std::uint32_t>{};
        return color3dlut_table_words(*l->table);
    }
    if (op.kind() == OpKind::Convert) {
        std::vector<std::uint32_t> words;
        words.reserve(8 * 256);
        for (const auto& t : ops::convert::ycbcr_tables())
            for (std::int32_t v : t) words.push_back(static_cast<std::uint32_t>(v));
        return words;
    }
    return std::vector<std::uint32_t>{};
}

}  // namespace vellum::compute::pool_gpu
