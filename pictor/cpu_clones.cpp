#include "pictor/cpu_clones.hpp"

#include <algorithm>

namespace pictor::cpu {

namespace {

std::atomic<int> test_cap{static_cast<int>(Level::X86_64_V4)};
std::atomic<int> user_cap{static_cast<int>(Level::X86_64_V4)};
std::atomic<bool> vnni_off{false};

// The processor's features are asked each time, not kept in a static: the answers
// are bits the C runtime reads once at load, and a static built on first use could
// be left half built by fork() (`level` keeps its own answer, in an atomic).
Level processor_level() noexcept {
#if PICTOR_HAS_CLONES
    return __builtin_cpu_supports("x86-64-v4")   ? Level::X86_64_V4
           : __builtin_cpu_supports("x86-64-v3") ? Level::X86_64_V3
                                                 : Level::Baseline;
#else
    return Level::Baseline;
#endif
}

}  // namespace

namespace detail {

std::atomic<int> chosen_level{-1};

int choose_level() noexcept {
    const Level l = static_cast<Level>(std::min({test_cap.load(std::memory_order_relaxed),
                                                 user_cap.load(std::memory_order_relaxed),
                                                 static_cast<int>(processor_level())}));
    chosen_level.store(static_cast<int>(l), std::memory_order_relaxed);
    return static_cast<int>(l);
}

}  // namespace detail

const char* level_name(Level l) noexcept {
    switch (l) {
        case Level::Baseline: return "baseline";
        case Level::X86_64_V3: return "x86-64-v3";
        case Level::X86_64_V4: return "x86-64-v4";
    }
    return "baseline";
}

std::optional<Level> level_from_name(std::string_view name) noexcept {
    for (const Level l : {Level::Baseline, Level::X86_64_V3, Level::X86_64_V4})
        if (name == level_name(l)) return l;
    return std::nullopt;
}

void cap_level(Level cap) noexcept {
    user_cap.store(static_cast<int>(cap), std::memory_order_relaxed);
    detail::choose_level();
}

void cap_level_for_tests(Level cap) noexcept {
    test_cap.store(static_cast<int>(cap), std::memory_order_relaxed);
    detail::choose_level();
}

void force_baseline_for_tests(bool on) noexcept { cap_level_for_tests(on ? Level::Baseline : Level::X86_64_V4); }

#if defined(__x86_64__) && defined(__GNUC__)
bool has_ssse3() noexcept { return __builtin_cpu_supports("ssse3"); }
bool has_sse41() noexcept { return __builtin_cpu_supports("sse4.1"); }
#else
bool has_ssse3() noexcept { return false; }
bool has_sse41() noexcept { return false; }
#endif

bool has_avx512_vnni() noexcept {
#if PICTOR_HAS_CLONES
    return __builtin_cpu_supports("avx512vnni") && at_least(Level::X86_64_V4) &&
           !vnni_off.load(std::memory_order_relaxed);
#else
    return false;
#endif
}

void disable_vnni_for_tests(bool on) noexcept { vnni_off.store(on, std::memory_order_relaxed); }

}  // namespace pictor::cpu
