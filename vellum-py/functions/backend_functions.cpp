// Backend control from Python: backend_enabled, enable_backend, disable_backend,
// active_backends and available_backends. The set they read and change is the
// process-wide set of active compute backends; a change affects every pipeline
// executed afterwards, on any thread. Nothing here probes or starts a backend.
#include <string>
#include <vector>

#include "vellum-py/bind/frame.hpp"
#include "vellum-py/bind/module.hpp"
#include "vellum-py/error_map.hpp"
#include "vellum/compute/backend.hpp"
#include "vellum/compute/pool_simd/ops/kernels/point_rows.hpp"

namespace vellum_py {
namespace {

namespace compute = vellum::compute;
using vellum::error::VlmError;
using vellum::error::VlmResult;

// The identifier of `name`; the message keeps the text as given, not lower-cased.
VlmResult<compute::Backend> parse_name(const std::string& name) {
    if (auto b = compute::parse_backend(name)) return *b;
    return std::unexpected(VlmError::value_error("unknown backend: " + name));
}

VlmResult<bool> backend_enabled(std::string name) {
    auto b = parse_name(name);
    if (!b) return std::unexpected(std::move(b).error());
    auto guard = compute::active_lock();
    if (!guard) return std::unexpected(std::move(guard).error());
    return guard->contains(*b);
}

// Inserts or removes `name`; true when that changed the set.
VlmResult<bool> switch_backend(const std::string& name, bool enable) {
    auto b = parse_name(name);
    if (!b) return std::unexpected(std::move(b).error());
    auto guard = compute::active_lock();
    if (!guard) return std::unexpected(std::move(guard).error());
    const bool was = guard->contains(*b);
    if (enable)
        guard->insert(*b);
    else
        guard->erase(*b);
    return was != enable;
}

VlmResult<bool> enable_backend(std::string name) { return switch_backend(name, true); }
VlmResult<bool> disable_backend(std::string name) { return switch_backend(name, false); }

std::vector<std::string> lower_names(const std::vector<compute::Backend>& list) {
    std::vector<std::string> out;
    out.reserve(list.size());
    for (compute::Backend b : list) out.emplace_back(compute::lower_name(b));
    return out;
}

// Sorted by descending identifier ("simd", "gpu", "cpu"), not by priority.
VlmResult<std::vector<std::string>> active_backends() {
    auto list = compute::active_backends();
    if (!list) return std::unexpected(std::move(list).error());
    return lower_names(*list);
}

// Every backend built into the system, by priority, except "simd" on a processor
// without its vector instructions (x86-64 without SSE4.1); otherwise the list is
// not filtered by what this machine offers (a backend that cannot run falls back
// when used, and "simd" can still be enabled there: every batch then falls back).
std::vector<std::string> available_backends() {
    std::vector<compute::Backend> list;
    for (const compute::BackendImpl* impl : compute::backends()) {
        if (impl->name() == compute::Backend::Simd && !compute::pool_simd::ops::kernels::vector_rows_supported())
            continue;
        list.push_back(impl->name());
    }
    return lower_names(list);
}

const bind::AddFunctions backend_functions{
    bind::function<&backend_enabled>("backend_enabled", "name", "Check if a specific backend is active."),
    bind::function<&enable_backend>("enable_backend", "name",
                                    "Activate a compute backend. Returns true if it was not active before."),
    bind::function<&disable_backend>("disable_backend", "name",
                                     "Deactivate a compute backend. Returns true if it was active."),
    bind::function<&active_backends>("active_backends", "", "List currently active backends (priority order)."),
    bind::function<&available_backends>("available_backends", "", "List backends that exist on this machine."),
};

}  // namespace
}  // namespace vellum_py
