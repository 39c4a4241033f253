// The 2 x 2 boxes of the reduce (reduce_rows.hpp, reduce_word_rows.hpp) in
// 256-bit registers, for processors of the x86-64-v3 level (AVX2, FMA) that lack
// the 512-bit forms. Each function has the contract and gives the bytes of the
// function of the same name there; the callers take these only while
// pictor::cpu::at_least(Level::X86_64_V3) and not reduce_rows::wide_registers().
//
// `next0` and `next1`, where not null, are the two rows the next call reads (as
// long as r0 and r1): they are fetched into the cache during this one.
//
// Built where the cloned kernels are (PICTOR_HAS_CLONES: GCC on x86-64 Linux
// without AVX2 in the base flags); elsewhere nothing is declared and the callers
// keep their portable rows.
#pragma once

#include <cstddef>
#include <cstdint>

#include "pictor/cpu_clones.hpp"

#if PICTOR_HAS_CLONES
namespace vellum::ops::resize::reduce_rows_avx2 {

// reduce_rows::halve: ch 1 to 4.
void halve(std::size_t ch, const std::uint8_t* r0, const std::uint8_t* r1, std::uint8_t* out, std::size_t n,
           const std::uint8_t* next0, const std::uint8_t* next1) noexcept;

// reduce_rows::halve_alpha without its scratch: ch 2 or 4, premultiplied and
// divided back in registers.
void halve_alpha(std::size_t ch, const std::uint8_t* r0, const std::uint8_t* r1, std::uint8_t* out, std::size_t n,
                 const std::uint8_t* next0, const std::uint8_t* next1) noexcept;

// reduce_word_rows::halve_words.
void halve_words(bool integer, const std::uint8_t* r0, const std::uint8_t* r1, std::uint8_t* out, std::size_t n,
                 const std::uint8_t* next0, const std::uint8_t* next1) noexcept;

}  // namespace vellum::ops::resize::reduce_rows_avx2
#endif
