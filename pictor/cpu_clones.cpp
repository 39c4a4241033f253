#include "pictor/cpu_clones.hpp"

namespace pictor::cpu {

namespace {

std::atomic<bool> forced_baseline{false};

bool processor_has_v3() noexcept {
#if PICTOR_HAS_CLONES
    static const bool has = __builtin_cpu_supports("x86-64-v3");
    return has;
#else
    return false;
#endif
}

}  // namespace

namespace detail {

std::atomic<int> chosen_level{-1};

int choose_level() noexcept {
    const Level l =
        !forced_baseline.load(std::memory_order_relaxed) && processor_has_v3() ? Level::X86_64_V3 : Level::Baseline;
    chosen_level.store(static_cast<int>(l), std::memory_order_relaxed);
    return static_cast<int>(l);
}

}  // namespace detail

void force_baseline_for_tests(bool on) noexcept {
    forced_baseline.store(on, std::memory_order_relaxed);
    detail::choose_level();
}

#if defined(__x86_64__) && defined(__GNUC__)
bool has_ssse3() noexcept {
    static const bool has = __builtin_cpu_supports("ssse3");
    return has;
}
bool has_sse41() noexcept {
    static const bool has = __builtin_cpu_supports("sse4.1");
    return has;
}
#else
bool has_ssse3() noexcept { return false; }
bool has_sse41() noexcept { return false; }
#endif

}  // namespace pictor::cpu
