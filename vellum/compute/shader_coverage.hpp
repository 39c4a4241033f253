// The process-wide GPU shader-coverage collector: how often each (variant, shader
// file) pair was dispatched and with how many workgroups, while the host has the
// collector switched on.
#pragma once

#include <atomic>
#include <cstdint>
#include <string_view>
#include <vector>

namespace vellum::compute {

extern std::atomic<std::uint8_t> GPU_SHADER_COVERAGE_ENABLED;

struct ShaderCoverageEntry {
    std::uint64_t dispatches = 0;
    std::uint64_t workgroups = 0;
};

struct ShaderCoverageRecord {
    std::string_view variant_name;
    std::string_view shader_file;
    ShaderCoverageEntry entry;
};

void set_gpu_shader_coverage_enabled(bool enabled);
// With the switch on: one more dispatch and `workgroups` more workgroups for the pair
// (saturating). Does nothing with the switch off.
void record_gpu_shader_dispatch(std::string_view variant_name, std::string_view shader_file, std::uint64_t workgroups);
// The entries in key order (variant name, then shader file, byte-wise); `clear`
// empties the map afterwards.
std::vector<ShaderCoverageRecord> gpu_shader_coverage_snapshot(bool clear);
// Removes every entry (what switching the collector off from the host does).
void clear_gpu_shader_coverage();

}  // namespace vellum::compute
