// The one place that chooses an instruction set at run time.
//
// Row kernels that vectorise (JPEG colour and transform stages, resampling passes,
// filters) are compiled twice on x86-64 builds without AVX2: once for processors
// with the x86-64-v3 set (AVX2, FMA, BMI2: wider vectors) and once for the rest.
// Only loops whose lanes compute exactly the scalar formulas are cloned: integer
// arithmetic, and float code without contraction (-ffp-contract=off; an explicit
// fused multiply-add is correctly rounded either way), so both give the same bytes.
// Elsewhere (other processors, clang, a build that already targets AVX2) a cloned
// kernel is one plain function. Sanitizer builds keep the clones, so the
// instrumented tests run the vector code the product runs.
//
// The choice is made once per process (`cpu::level`, cached) and every cloned
// kernel asks it on each call, so a test can force the baseline clones with
// `cpu::force_baseline_for_tests` and run the same kernels both ways on one machine.
//
// A cloned kernel is written with its return type, name, parameter list and
// argument list, then its body:
//
//     PICTOR_CLONED(void, complement, (const std::uint8_t* in, std::uint8_t* out, std::size_t n),
//                   (in, out, n)) {
//         for (std::size_t i = 0; i < n; ++i) out[i] = static_cast<std::uint8_t>(~in[i]);
//     }
//
// A function template names its template head and its template arguments first:
//
//     PICTOR_CLONED_TEMPLATE((template <std::size_t C>), (C), void, map_span, (...), (...)) { ... }
//
// `PICTOR_CLONED_WIDE` adds an x86-64-v4 (AVX-512) clone, for loops whose lanes are
// wide enough to gain from it (f64 arithmetic).
//
// Qualifiers such as `noexcept` follow the argument list as a last argument. The
// body becomes an always-inlined function compiled into both clones; `name` is a
// dispatcher with the given signature (so a header may declare it as usual). No
// default arguments on a cloned kernel's definition.
#pragma once

#include <atomic>
#include <optional>
#include <string_view>

namespace pictor::cpu {

// Ordered: a level includes everything below it.
enum class Level : int {
    Baseline = 0,   // what every x86-64 (or any other) processor runs
    X86_64_V3 = 1,  // AVX2 + FMA + BMI1/2 + F16C + LZCNT + MOVBE
    X86_64_V4 = 2,  // x86-64-v3 + AVX-512 F/BW/CD/DQ/VL
};

namespace detail {
// -1 until the first question; then the answer (a `Level`).
extern std::atomic<int> chosen_level;
int choose_level() noexcept;
}  // namespace detail

// The instruction set cloned kernels run with: detected on first use and cached;
// `Baseline` on processors without x86-64-v3, on other architectures, and while a
// test forces it.
inline Level level() noexcept {
    int l = detail::chosen_level.load(std::memory_order_relaxed);
    if (l < 0) [[unlikely]]
        l = detail::choose_level();
    return static_cast<Level>(l);
}
inline bool at_least(Level l) noexcept { return static_cast<int>(level()) >= static_cast<int>(l); }

// The level's name as users write it: "baseline", "x86-64-v3", "x86-64-v4".
const char* level_name(Level l) noexcept;
// The level a name gives (the names above, exactly), or none.
std::optional<Level> level_from_name(std::string_view name) noexcept;

// The user's cap (the VELLUM_CPU_LEVEL environment variable, applied once when
// the module starts): cloned kernels run at most the clone of `cap`, on a
// processor that has less what it has. X86_64_V4 is no cap. The test cap below
// applies on top of it.
void cap_level(Level cap) noexcept;

// Test-only: true makes every cloned kernel run its baseline clone from the next
// call on; false returns to what the processor offers. Not for product code: the
// kernels give the same bytes either way, only slower.
void force_baseline_for_tests(bool on) noexcept;
// Test-only, the general form: cloned kernels run at most the clone of `cap` (on a
// processor that has less, what it has). X86_64_V4 is no cap.
void cap_level_for_tests(Level cap) noexcept;

// Features of the processor itself (not affected by the test switch), for the
// code that picks a vector implementation of its own: SSSE3 byte shuffles and the
// SSE4.1 level the vector backend needs. False on other architectures.
bool has_ssse3() noexcept;
bool has_sse41() noexcept;

// AVX-512 VNNI (fused multiply-adds of 16-bit pairs into 32-bit sums), for the
// kernels of the x86-64-v4 level that use it when it is there: true only while
// cloned kernels run that level (so the test cap above caps it too), on a
// processor that has it, and while no test turns it off.
bool has_avx512_vnni() noexcept;
// Test-only: true makes has_avx512_vnni false from the next call on, so that the
// kernels' other path runs on a processor with VNNI; false returns to what the
// processor offers.
void disable_vnni_for_tests(bool on) noexcept;

}  // namespace pictor::cpu

#if defined(__x86_64__) && defined(__linux__) && !defined(__AVX2__) && defined(__GNUC__) && !defined(__clang__)
#define PICTOR_HAS_CLONES 1
#define PICTOR_CLONED(ret, name, params, args, ...)                                                    \
    [[gnu::always_inline]] static inline ret name##_cloned_body params __VA_ARGS__;                    \
    __attribute__((target("arch=x86-64-v3"))) static ret name##_cloned_v3 params __VA_ARGS__ {         \
        return name##_cloned_body args;                                                                \
    }                                                                                                  \
    static ret name##_cloned_baseline params __VA_ARGS__ { return name##_cloned_body args; }           \
    ret name params __VA_ARGS__ {                                                                      \
        return ::pictor::cpu::at_least(::pictor::cpu::Level::X86_64_V3) ? name##_cloned_v3 args        \
                                                                        : name##_cloned_baseline args; \
    }                                                                                                  \
    [[gnu::always_inline]] static inline ret name##_cloned_body params __VA_ARGS__
#define PICTOR_CLONED_TEMPLATE(head, targs, ret, name, params, args, ...)                                              \
    PICTOR_UNPAREN head [[gnu::always_inline]] static inline ret name##_cloned_body params __VA_ARGS__;                \
    PICTOR_UNPAREN head __attribute__((target("arch=x86-64-v3"))) static ret name##_cloned_v3 params __VA_ARGS__ {     \
        return name##_cloned_body<PICTOR_UNPAREN targs> args;                                                          \
    }                                                                                                                  \
    PICTOR_UNPAREN head static ret name##_cloned_baseline params __VA_ARGS__ {                                         \
        return name##_cloned_body<PICTOR_UNPAREN targs> args;                                                          \
    }                                                                                                                  \
    PICTOR_UNPAREN head ret name params __VA_ARGS__ {                                                                  \
        return ::pictor::cpu::at_least(::pictor::cpu::Level::X86_64_V3) ? name##_cloned_v3<PICTOR_UNPAREN targs> args  \
                                                                        : name##_cloned_baseline<PICTOR_UNPAREN targs> \
                                                                              args;                                    \
    }                                                                                                                  \
    PICTOR_UNPAREN head [[gnu::always_inline]] static inline ret name##_cloned_body params __VA_ARGS__
#define PICTOR_CLONED_WIDE(ret, name, params, args, ...)                                            \
    [[gnu::always_inline]] static inline ret name##_cloned_body params __VA_ARGS__;                 \
    __attribute__((target("arch=x86-64-v4"))) static ret name##_cloned_v4 params __VA_ARGS__ {      \
        return name##_cloned_body args;                                                             \
    }                                                                                               \
    __attribute__((target("arch=x86-64-v3"))) static ret name##_cloned_v3 params __VA_ARGS__ {      \
        return name##_cloned_body args;                                                             \
    }                                                                                               \
    static ret name##_cloned_baseline params __VA_ARGS__ { return name##_cloned_body args; }        \
    ret name params __VA_ARGS__ {                                                                   \
        if (::pictor::cpu::at_least(::pictor::cpu::Level::X86_64_V4)) return name##_cloned_v4 args; \
        if (::pictor::cpu::at_least(::pictor::cpu::Level::X86_64_V3)) return name##_cloned_v3 args; \
        return name##_cloned_baseline args;                                                         \
    }                                                                                               \
    [[gnu::always_inline]] static inline ret name##_cloned_body params __VA_ARGS__
#else
#define PICTOR_HAS_CLONES 0
#define PICTOR_CLONED(ret, name, params, args, ...) ret name params __VA_ARGS__
#define PICTOR_CLONED_WIDE(ret, name, params, args, ...) ret name params __VA_ARGS__
#define PICTOR_CLONED_TEMPLATE(head, targs, ret, name, params, args, ...) \
    PICTOR_UNPAREN head ret name params __VA_ARGS__
#endif
#define PICTOR_UNPAREN(...) __VA_ARGS__
