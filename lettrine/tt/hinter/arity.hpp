// How many values each opcode pops before it pushes anything: the
// interpreter checks the stack against this before an instruction runs.
// Looping instructions and delta pairs pop more as they go.
#pragma once

#include <array>
#include <cstdint>

namespace lettrine::tt::hinter::arity {

namespace detail {

struct Span {
    std::uint8_t first;
    std::uint8_t last;
    std::uint8_t pops;
};

// Everything not listed pops one value.
inline constexpr Span kSpans[] = {
    {0x00, 0x05, 0}, {0x0C, 0x0E, 0}, {0x18, 0x19, 0}, {0x1B, 0x1B, 0}, {0x22, 0x22, 0}, {0x24, 0x24, 0},
    {0x28, 0x28, 0}, {0x2D, 0x2D, 0}, {0x30, 0x33, 0}, {0x39, 0x39, 0}, {0x3C, 0x3D, 0}, {0x40, 0x41, 0},
    {0x4B, 0x4E, 0}, {0x59, 0x59, 0}, {0x7A, 0x7D, 0}, {0x80, 0x80, 0}, {0x83, 0x84, 0}, {0x8F, 0xBF, 0},
    {0x06, 0x0B, 2}, {0x23, 0x23, 2}, {0x27, 0x27, 2}, {0x2A, 0x2A, 2}, {0x3A, 0x3B, 2}, {0x3E, 0x3F, 2},
    {0x42, 0x42, 2}, {0x44, 0x44, 2}, {0x48, 0x4A, 2}, {0x50, 0x55, 2}, {0x5A, 0x5B, 2}, {0x60, 0x63, 2},
    {0x70, 0x70, 2}, {0x78, 0x79, 2}, {0x81, 0x82, 2}, {0x86, 0x87, 2}, {0x8B, 0x8C, 2}, {0x8E, 0x8E, 2},
    {0xE0, 0xFF, 2}, {0x8A, 0x8A, 3}, {0x0F, 0x0F, 5},
};

constexpr std::array<std::uint8_t, 256> build() {
    std::array<std::uint8_t, 256> t{};
    t.fill(1);
    for (const Span& s : kSpans) {
        for (unsigned op = s.first; op <= s.last; ++op) t[op] = s.pops;
    }
    return t;
}

}  // namespace detail

inline constexpr std::array<std::uint8_t, 256> kArity = detail::build();

// Spot checks against the instruction set as published.
static_assert(kArity[0x0F] == 5);     // ISECT: point, two lines
static_assert(kArity[0x8A] == 3);     // ROLL
static_assert(kArity[0x2A] == 2);     // LOOPCALL: function, count
static_assert(kArity[0x2B] == 1);     // CALL
static_assert(kArity[0xB7] == 0);     // PUSHB[7]: data comes from the stream
static_assert(kArity[0xC5] == 1);     // MDRP
static_assert(kArity[0xFF] == 2);     // MIRP: point, CVT index
static_assert(kArity[0x5D] == 1);     // DELTAP1: only the count before the pairs
static_assert(kArity[0x17] == 1 && kArity[0x1B] == 0 && kArity[0x8E] == 2);

}  // namespace lettrine::tt::hinter::arity
