// Spread maps and noise values drawn once and handed on: see drawn_maps.hpp.
#include "vellum/ops/drawn_maps.hpp"

#include <bit>

namespace vellum::ops::effects {

namespace {

// One pointer pair per thread, so scopes opened on one thread never change what another thread
// keeps or reuses; nullptr means no scope of that kind is active, and the scope classes below save
// and restore these pointers so nested scopes unwind in reverse order.
thread_local DrawnMaps* keeping = nullptr;
thread_local DrawnMaps* reusing = nullptr;

}  // namespace

void DrawnMaps::keep_spread(std::uint32_t width, std::uint32_t height, std::uint32_t distance,
                            const std::vector<std::uint32_t>& map) {
    // The map is copied into the list, so the caller still returns its own vector; the distance is
    // widened into the shared 64-bit parameter slot.
    maps_.push_back(Map{false, width, height, distance, map, {}});
}

void DrawnMaps::keep_noise(std::uint32_t width, std::uint32_t height, double sigma, const NoiseValues& values) {
    // Sigma is stored by its bit pattern, so matching is exact bit equality: 0.0 and -0.0 do not
    // match each other, while a NaN sigma matches a NaN with the same bits.
    maps_.push_back(Map{true, width, height, std::bit_cast<std::uint64_t>(sigma), {}, values});
}

// Only the oldest entry is compared; a request that matches a later entry is still refused, so
// reuse depends on requests arriving in the order the maps were drawn.
bool DrawnMaps::front_is(bool noise, std::uint32_t width, std::uint32_t height,
                         std::uint64_t parameter) const noexcept {
    if (maps_.empty()) return false;
    const Map& m = maps_.front();
    return m.noise == noise && m.width == width && m.height == height && m.parameter == parameter;
}

std::optional<std::vector<std::uint32_t>> DrawnMaps::take_spread(std::uint32_t width, std::uint32_t height,
                                                                 std::uint32_t distance) {
    if (!front_is(false, width, height, distance)) return std::nullopt;
    std::vector<std::uint32_t> map = std::move(maps_.front().spread);
    maps_.pop_front();
    return map;
}

std::optional<NoiseValues> DrawnMaps::take_noise(std::uint32_t width, std::uint32_t height, double sigma) {
    if (!front_is(true, width, height, std::bit_cast<std::uint64_t>(sigma))) return std::nullopt;
    NoiseValues values = std::move(maps_.front().values);
    maps_.pop_front();
    return values;
}

// Reuse is cleared as well, so maps drawn inside this scope are always new draws.
KeepDrawnMaps::KeepDrawnMaps(DrawnMaps& into) noexcept : previous_(keeping), previous_reuse_(reusing) {
    keeping = &into;
    reusing = nullptr;
}
KeepDrawnMaps::~KeepDrawnMaps() {
    keeping = previous_;
    reusing = previous_reuse_;
}

// Only the reuse pointer is replaced; an active keeping scope stays in force.
ReuseDrawnMaps::ReuseDrawnMaps(DrawnMaps& from) noexcept : previous_(reusing) { reusing = &from; }
ReuseDrawnMaps::~ReuseDrawnMaps() { reusing = previous_; }

SeparateDrawnMaps::SeparateDrawnMaps() noexcept : previous_keep_(keeping), previous_reuse_(reusing) {
    keeping = nullptr;
    reusing = nullptr;
}
SeparateDrawnMaps::~SeparateDrawnMaps() {
    keeping = previous_keep_;
    reusing = previous_reuse_;
}

DrawnMaps* kept_maps() noexcept { return keeping; }
DrawnMaps* reused_maps() noexcept { return reusing; }

}  // namespace vellum::ops::effects
