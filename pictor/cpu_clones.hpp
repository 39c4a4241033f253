// Integer row kernels (JPEG colour and transform stages, resampling passes) are compiled
// twice on x86-64 builds without AVX2: once for processors that have it (wider vectors)
// and once for the rest, chosen when the program loads. Only integer kernels carry it:
// integer arithmetic gives the same results on both, bit for bit. Elsewhere (other
// processors, clang, sanitizer builds) it expands to nothing.
#pragma once

#if defined(__x86_64__) && defined(__linux__) && !defined(__AVX2__) && defined(__GNUC__) && !defined(__clang__) && \
    !defined(__SANITIZE_ADDRESS__)
#define PICTOR_AVX2_CLONES __attribute__((target_clones("avx2", "default")))
#else
#define PICTOR_AVX2_CLONES
#endif
