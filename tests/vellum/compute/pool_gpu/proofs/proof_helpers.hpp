// Helpers the GPU proof tests share: float samples carried in an RGBA8 image, a
// one-operation resize list, a float's bits and a model state's value.
#pragma once

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <utility>
#include <vector>

#include "vellum/compute/pool_gpu/proofs/binary64_model.hpp"
#include "vellum/pipeline.hpp"
#include "vellum/raster/dynamic.hpp"

namespace proof_test {

// A w x h image whose pixels carry the bit patterns of the floats `v`.
inline vellum::raster::dynamic::DynamicImage f_image(std::uint32_t w, std::uint32_t h, const std::vector<float>& v) {
    std::vector<std::uint8_t> bytes(v.size() * 4);
    std::memcpy(bytes.data(), v.data(), bytes.size());
    return vellum::raster::dynamic::DynamicImage(*vellum::raster::dynamic::ImageRgba8::from_raw(w, h, std::move(bytes)));
}

// The operation list of one resize to w x h with `filter`.
inline std::vector<vellum::pipeline::PipelineOp> resize(std::uint32_t w, std::uint32_t h, std::uint8_t filter) {
    vellum::pipeline::PipelineOp::Resize r;
    r.width = w, r.height = h, r.filter = filter;
    return {vellum::pipeline::PipelineOp(r)};
}

inline std::uint32_t bits32(float f) { return std::bit_cast<std::uint32_t>(f); }

// The model state's value as a double (NaN and the infinities included).
inline double value_of(const vellum::compute::pool_gpu::OrderedF64& v) {
    using vellum::compute::pool_gpu::F64Kind;
    if (v.kind == F64Kind::NaN) return std::nan("");
    if (v.kind == F64Kind::Infinity) return v.negative ? -INFINITY : INFINITY;
    const double m = std::ldexp(static_cast<double>(v.magnitude), v.exponent);
    return v.negative ? -m : m;
}

}  // namespace proof_test
