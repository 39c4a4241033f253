#include "vellum/compute/shader_coverage.hpp"

#include <map>
#include <mutex>
#include <utility>

#include "pictor/fork_safe.hpp"
#include "vellum/compute/telemetry.hpp"

namespace vellum::compute {

std::atomic<std::uint8_t> GPU_SHADER_COVERAGE_ENABLED{0};

namespace {

// Keys are static texts (variant names and shader file names), compared byte-wise.
using Key = std::pair<std::string_view, std::string_view>;

using CoverageMap = std::map<Key, ShaderCoverageEntry>;

struct Coverage {
    std::mutex mutex;
    CoverageMap* made = nullptr;  // by the first use, under the lock (a map is not made at compile time)
    CoverageMap& entries() {
        if (made == nullptr) made = new CoverageMap;
        return *made;
    }
};

// Recorded by GPU batches, which run without the interpreter lock: the lock is taken
// across fork() (its holder only counts), and the record is never destroyed.
constinit pictor::fork_safe::Permanent<Coverage> recorded;
[[maybe_unused]] const bool coverage_held_across_fork =
    pictor::fork_safe::hold_across_fork<recorded, &Coverage::mutex>(pictor::fork_safe::ForkRank::Leaf);

Coverage& coverage() { return *recorded; }

}  // namespace

void set_gpu_shader_coverage_enabled(bool enabled) { GPU_SHADER_COVERAGE_ENABLED.store(enabled ? 1 : 0); }

void record_gpu_shader_dispatch(std::string_view variant_name, std::string_view shader_file, std::uint64_t workgroups) {
    if (GPU_SHADER_COVERAGE_ENABLED.load(std::memory_order_relaxed) == 0) return;
    Coverage& c = coverage();
    std::lock_guard<std::mutex> lock(c.mutex);
    ShaderCoverageEntry& e = c.entries()[Key{variant_name, shader_file}];
    e.dispatches = sat_add(e.dispatches, 1);
    e.workgroups = sat_add(e.workgroups, workgroups);
}

std::vector<ShaderCoverageRecord> gpu_shader_coverage_snapshot(bool clear) {
    Coverage& c = coverage();
    std::lock_guard<std::mutex> lock(c.mutex);
    std::vector<ShaderCoverageRecord> out;
    out.reserve(c.entries().size());
    for (const auto& [k, e] : c.entries()) out.push_back(ShaderCoverageRecord{k.first, k.second, e});
    if (clear) c.entries().clear();
    return out;
}

void clear_gpu_shader_coverage() {
    Coverage& c = coverage();
    std::lock_guard<std::mutex> lock(c.mutex);
    c.entries().clear();
}

}  // namespace vellum::compute
