// The SIMD differential harness of the C++ tests: one batch run by the CPU backend
// and by the SIMD backend, compared by layout, size and bytes. (The Python harness,
// tests/python/test_simd_point.py, compares whole pipelines through the dispatcher,
// palette and telemetry included.)
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "vellum/compute/pool_cpu.hpp"
#include "vellum/compute/pool_simd.hpp"

namespace {

namespace simd_diff {

using vellum::compute::DynamicImage;
using vellum::compute::ModeText;
using vellum::pipeline::PipelineOp;

// Success when SIMD gives the CPU's result, or when SIMD refuses the batch with
// its layout error and `refusal_ok` allows that; the failure text says which.
inline ::testing::AssertionResult simd_matches_cpu(const std::vector<PipelineOp>& ops, const DynamicImage& image,
                                                   const ModeText& mode, bool refusal_ok = false) {
    const vellum::compute::pool_cpu::CpuPool cpu;
    const vellum::compute::pool_simd::SimdPool simd;
    const auto want = cpu.execute_batch(ops, image, mode);
    const auto got = simd.execute_batch(ops, image, mode);
    if (!got) {
        const std::string text = got.error().to_string();
        if (refusal_ok && text.starts_with("SIMD does not support ")) return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << "SIMD failed: " << text;
    }
    if (!want) return ::testing::AssertionFailure() << "CPU failed where SIMD ran: " << want.error().to_string();
    if (got->tag() != want->tag() || got->width() != want->width() || got->height() != want->height())
        return ::testing::AssertionFailure() << "layout or size differs";
    const auto a = got->as_bytes(), b = want->as_bytes();
    if (a.size() != b.size()) return ::testing::AssertionFailure() << "byte count differs";
    for (std::size_t i = 0; i < a.size(); ++i)
        if (a[i] != b[i])
            return ::testing::AssertionFailure() << "byte " << i << ": SIMD " << +a[i] << ", CPU " << +b[i];
    return ::testing::AssertionSuccess();
}

}  // namespace simd_diff

}  // namespace
