// Preparing one chunk of a batch: the parameter block of every op (the shader
// header, the op's words from the registry, the output size), after checking
// each output against the pixel limit and the working buffers' capacity.
#include <string>

#include "vellum/checked_dims.hpp"
#include "vellum/compute/pool_gpu/batch.hpp"
#include "vellum/compute/registry.hpp"

namespace vellum::compute::pool_gpu {

VlmResult<std::vector<gpu::ParamBlock>> prepare_chunk(OpSpan ops, std::uint32_t w, std::uint32_t h,
                                                      std::uint32_t mode_code, std::uint32_t capacity,
                                                      std::span<const std::vector<std::uint32_t>> host_words) {
    std::vector<gpu::ParamBlock> blocks;
    blocks.reserve(ops.size());
    for (std::size_t i = 0; i < ops.size(); ++i) {
        const PipelineOp& op = ops[i];
        const auto out = op_output_size(op, w, h);
        const auto [ow, oh] = out.value_or(std::pair{w, h});
        if (ow != 0 && oh != 0) {
            const std::uint64_t pixels = std::uint64_t{ow} * oh;
            if (pixels > checked_dims::MAX_PIXELS) return std::unexpected(checked_dims::max_pixels_error(pixels));
            if (pixels > capacity)
                return std::unexpected(VlmError::value_error("GPU buffer capacity " + std::to_string(capacity) +
                                                             " < output image size " + std::to_string(pixels)));
        }
        std::vector<std::uint32_t> words = registry::extract_params(op);
        if (i < host_words.size()) words.insert(words.end(), host_words[i].begin(), host_words[i].end());
        if (words.size() + 6 > gpu::PARAM_BLOCK_WORDS)
            return std::unexpected(VlmError::internal_error("GPU operation '" + std::string(op.key()) +
                                                            "' has more parameter words than a block holds"));
        blocks.push_back(gpu::make_param_block({w, h, mode_code, 0}, words, ow, oh));
        w = ow, h = oh;
    }
    return blocks;
}

}  // namespace vellum::compute::pool_gpu
