#include "vellum/compute/backend.hpp"

#include <algorithm>
#include <array>

#include "pictor/fork_safe.hpp"
#include "vellum/compute/pool_cpu.hpp"
#include "vellum/compute/pool_gpu.hpp"
#include "vellum/compute/pool_simd.hpp"

namespace vellum::compute {

namespace {

constexpr std::array<std::string_view, BACKEND_COUNT> UPPER = {"CPU", "GPU", "SIMD"};
constexpr std::array<std::string_view, BACKEND_COUNT> LOWER = {"cpu", "gpu", "simd"};
constexpr std::array<std::string_view, BACKEND_COUNT> DEBUG = {"Cpu", "Gpu", "Simd"};

std::uint8_t bit(Backend b) { return static_cast<std::uint8_t>(1u << static_cast<unsigned>(b)); }

// The enabled set as one bit per backend, and its mutex. Changes under the lock are
// single stores that cannot fail, so no holder can leave the set half-changed and the
// "poisoned" state of the interface never arises here. The lock is taken across
// fork(), so a child never finds it held by a thread it does not have (a guard's
// holder only reads or changes the bits).
struct ActiveState {
    std::mutex mutex;
    std::uint8_t bits = 1;  // {Cpu}
};

constinit pictor::fork_safe::Permanent<ActiveState> active;
[[maybe_unused]] const bool active_held_across_fork =
    pictor::fork_safe::hold_across_fork<active, &ActiveState::mutex>(pictor::fork_safe::ForkRank::Leaf);

ActiveState& active_state() { return *active; }

// The backends are stateless and made at compile time; the list is in descending
// priority (GPU 100, SIMD 50, CPU 0), so nothing is built on first use.
constinit const pool_gpu::GpuPool gpu_backend;
constinit const pool_simd::SimdPool simd_backend;
constinit const pool_cpu::CpuPool cpu_backend;
constinit const std::array<const BackendImpl*, BACKEND_COUNT> by_priority = {&gpu_backend, &simd_backend, &cpu_backend};

// Full Unicode lower-casing maps no non-ASCII letter to one of the letters of "cpu",
// "gpu" or "simd" (the Kelvin sign gives 'k', dotted capital I gives "i" plus a
// combining dot), so ASCII folding decides the comparison exactly.
std::string ascii_lower(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

}  // namespace

std::string_view upper_name(Backend b) noexcept { return UPPER[static_cast<std::size_t>(b)]; }
std::string_view lower_name(Backend b) noexcept { return LOWER[static_cast<std::size_t>(b)]; }
std::string_view debug_name(Backend b) noexcept { return DEBUG[static_cast<std::size_t>(b)]; }

std::optional<Backend> parse_backend(std::string_view name) {
    const std::string lower = ascii_lower(name);
    for (std::size_t i = 0; i < BACKEND_COUNT; ++i)
        if (lower == LOWER[i]) return static_cast<Backend>(i);
    return std::nullopt;
}

std::string refusal_message(Backend b, std::string_view key) {
    std::string m(upper_name(b));
    m += " does not support ";
    m += key;
    return m;
}

VlmResult<bool> BackendImpl::supports_for_image(const PipelineOp& op, const DynamicImage&,
                                                const ModeText&) const {
    return supports(op);
}

VlmResult<DynamicImage> BackendImpl::execute_batch_strict(OpSpan ops, const DynamicImage& image,
                                                          const ModeText& mode) const {
    return execute_batch(ops, image, mode);
}

std::optional<std::uint64_t> BackendImpl::dispatch_count(OpSpan) const { return std::nullopt; }

std::span<const BackendImpl* const> backends() { return by_priority; }

const BackendImpl& backend_impl(Backend b) {
    for (const BackendImpl* impl : backends())
        if (impl->name() == b) return *impl;
    std::abort();  // every identifier has its backend in the list
}

bool ActiveGuard::contains(Backend b) const noexcept { return (*bits_ & bit(b)) != 0; }
void ActiveGuard::insert(Backend b) noexcept { *bits_ = static_cast<std::uint8_t>(*bits_ | bit(b)); }
void ActiveGuard::erase(Backend b) noexcept { *bits_ = static_cast<std::uint8_t>(*bits_ & ~bit(b)); }

std::vector<Backend> ActiveGuard::members() const {
    std::vector<Backend> out;
    for (std::size_t i = 0; i < BACKEND_COUNT; ++i)
        if (contains(static_cast<Backend>(i))) out.push_back(static_cast<Backend>(i));
    return out;
}

VlmResult<ActiveGuard> active_lock() {
    ActiveState& st = active_state();
    std::unique_lock<std::mutex> lock(st.mutex);
    return ActiveGuard(std::move(lock), &st.bits);
}

VlmResult<std::vector<Backend>> active_backends() {
    std::vector<Backend> members;
    {
        auto guard = active_lock();
        if (!guard) return std::unexpected(std::move(guard).error());
        members = guard->members();
    }
    std::sort(members.begin(), members.end(),
              [](Backend a, Backend b) { return static_cast<int>(a) > static_cast<int>(b); });
    return members;
}

VlmResult<void> set_backend_enabled(Backend b, bool enabled) {
    auto guard = active_lock();
    if (!guard) return std::unexpected(std::move(guard).error());
    if (enabled)
        guard->insert(b);
    else
        guard->erase(b);
    return {};
}

}  // namespace vellum::compute
