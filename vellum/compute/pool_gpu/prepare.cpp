// Preparing one chunk of a batch: the parameter block of every op (the shader
// header, the op's words, the output size), after checking each output against
// the pixel limit and the working buffers' capacity.
#include <string>

#include "vellum/checked_dims.hpp"
#include "vellum/compute/pool_gpu/batch.hpp"
#include "vellum/compute/registry.hpp"

namespace vellum::compute::pool_gpu {

using pipeline::OpKind;

// Walks the ops in order and builds one block per op, with each op's output size becoming the next
// op's input size. The first failure returns an error, and the blocks built so far are dropped.
VlmResult<std::vector<gpu::ParamBlock>> prepare_chunk(OpSpan ops, std::uint32_t w, std::uint32_t h,
                                                      std::uint32_t mode_code, std::uint32_t capacity,
                                                      std::span<const AuxiliaryImages> aux,
                                                      std::optional<std::uint8_t> contrast_midpoint) {
    // The aux list is either empty, meaning no op has a third image, or holds exactly one entry
    // per op, matched by index.
    if (!aux.empty() && aux.size() != ops.size())
        return std::unexpected(VlmError::internal_error("GPU operation and auxiliary-image counts differ"));
    std::vector<gpu::ParamBlock> blocks;
    blocks.reserve(ops.size());
    for (std::size_t i = 0; i < ops.size(); ++i) {
        const PipelineOp& op = ops[i];
        const DynamicImage* third = aux.empty() ? nullptr : aux[i].third.get();
        const auto out = op_output_size(op, w, h);
        // An op with no output size keeps its input size.
        const auto [ow, oh] = out.value_or(std::pair{w, h});
        // A zero width or height skips both limit checks.
        if (ow != 0 && oh != 0) {
            // The product is taken in 64 bits so that, for example, 70000 by 70000 gives 4.9e9
            // instead of wrapping around in 32 bits.
            const std::uint64_t pixels = std::uint64_t{ow} * oh;
            if (pixels > checked_dims::MAX_PIXELS) return std::unexpected(checked_dims::max_pixels_error(pixels));
            if (pixels > capacity)
                return std::unexpected(VlmError::value_error("GPU buffer capacity " + std::to_string(capacity) +
                                                             " < output image size " + std::to_string(pixels)));
        }
        // The header holds the op's input size. The output size is passed separately to
        // make_param_block.
        gpu::ParamsHeader header{w, h, mode_code, 0};
        std::vector<std::uint32_t> words;
        switch (op.kind()) {
            case OpKind::Autocontrast: {
                auto ranks = autocontrast_words(op.as<PipelineOp::Autocontrast>().cutoff, w, h, third);
                if (!ranks) return std::unexpected(std::move(ranks).error());
                words.assign(ranks->begin(), ranks->end());
                // pad records whether a third image was supplied.
                header.pad = third != nullptr;
                break;
            }
            case OpKind::Equalize: header.pad = third != nullptr; break;
            case OpKind::Contrast:
                if (!contrast_midpoint)
                    return std::unexpected(VlmError::value_error("GPU Contrast is missing its scalar midpoint"));
                words = registry::extract_params(op);
                // The midpoint is appended after the registry's words.
                words.push_back(*contrast_midpoint);
                break;
            default: words = registry::extract_params(op); break;
        }
        // The op's words must leave six words of the block free.
        if (words.size() + 6 > gpu::PARAM_BLOCK_WORDS)
            return std::unexpected(VlmError::internal_error("GPU operation '" + std::string(op.key()) +
                                                            "' has more parameter words than a block holds"));
        blocks.push_back(gpu::make_param_block(header, words, ow, oh));
        // The next op reads this op's output size.
        w = ow, h = oh;
    }
    return blocks;
}

}  // namespace vellum::compute::pool_gpu
