// Helpers the GPU layer's tests share.
#pragma once

#include <cstdint>

#include "vellum/pipeline.hpp"

namespace gpu_test {

// A resize operation to w x h with `filter`.
inline vellum::pipeline::PipelineOp resize(std::uint32_t w, std::uint32_t h, std::uint8_t filter) {
    vellum::pipeline::PipelineOp::Resize r;
    r.width = w, r.height = h, r.filter = filter;
    return vellum::pipeline::PipelineOp(r);
}

}  // namespace gpu_test
