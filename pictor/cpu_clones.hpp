// Row kernels that vectorise (JPEG colour and transform stages, resampling passes,
// filters) are compiled twice on x86-64 builds without AVX2: once for processors with
// AVX2 and FMA (wider vectors) and once for the rest, chosen when the program loads.
// Only loops whose lanes compute exactly the scalar formulas carry it: integer
// arithmetic, and float code without contraction (-ffp-contract=off; an explicit fused
// multiply-add is correctly rounded either way), so both give the same bytes.
// Elsewhere (other processors, clang) it expands to nothing. Sanitizer builds keep
// the clones, so the instrumented tests run the vector code the product runs.
#pragma once

#if defined(__x86_64__) && defined(__linux__) && !defined(__AVX2__) && defined(__GNUC__) && !defined(__clang__)
#define PICTOR_AVX2_CLONES __attribute__((target_clones("arch=x86-64-v3", "default")))
#else
#define PICTOR_AVX2_CLONES
#endif
