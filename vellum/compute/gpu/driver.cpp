/*
 * Formats an adapter's fields as one debug line, and picks the adapter to open by ranking the
 * values of its type enum.
 */
#include "vellum/compute/gpu/driver.hpp"

namespace vellum::compute::gpu {

std::string describe(const AdapterInfo& a) {
    // Indexed by the enum's underlying value, so these names must stay in the same order as
    // AdapterType's members.
    static constexpr std::string_view TYPES[] = {"DiscreteGpu", "IntegratedGpu", "Other", "VirtualGpu", "Cpu"};
    return "AdapterInfo { name: \"" + a.name + "\", vendor: " + std::to_string(a.vendor_id) +
           ", device: " + std::to_string(a.device_id) + ", device_type: " +
           std::string(TYPES[static_cast<int>(a.type)]) + ", driver: \"" + a.driver + "\", driver_info: \"" +
           a.driver_info + "\", backend: " + a.backend + " }";
}

// A lower enum value ranks higher; for [Cpu, IntegratedGpu, IntegratedGpu] the result is index 1.
std::optional<std::size_t> pick_adapter(std::span<const AdapterInfo> adapters) {
    std::optional<std::size_t> best;
    for (std::size_t i = 0; i < adapters.size(); ++i) {
        // Strictly better only: the first of equal rank wins (a stable ranking).
        if (!best || static_cast<int>(adapters[i].type) < static_cast<int>(adapters[*best].type)) best = i;
    }
    return best;
}

}  // namespace vellum::compute::gpu
