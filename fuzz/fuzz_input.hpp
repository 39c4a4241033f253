// What the fuzz drivers share: reading parameters from the input bytes, and
// stopping with a crash libFuzzer records when a checked property fails.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <span>

namespace fuzz_input {

// Little-endian numbers taken from the front of the input; zeros once it is used up.
struct Reader {
    std::span<const std::uint8_t> in;
    std::uint8_t u8() {
        if (in.empty()) return 0;
        const auto v = in[0];
        in = in.subspan(1);
        return v;
    }
    std::uint16_t u16() { return static_cast<std::uint16_t>(u8() | (u8() << 8)); }
    std::uint32_t u32() { return u16() | (std::uint32_t{u16()} << 16); }
    std::uint64_t u64() { return u32() | (std::uint64_t{u32()} << 32); }
    bool flag() { return u8() & 1; }
};

[[noreturn]] inline void fail() { std::abort(); }

// One step of a 32-bit xorshift generator: cheap noise for pixel data drawn from a
// seed in the input.
inline std::uint32_t xorshift32(std::uint32_t& state) {
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    return state;
}

// Fills `bytes` with xorshift noise from `seed` (made odd, so never the stuck zero state).
template <class Bytes>
void fill_noise(Bytes& bytes, std::uint32_t seed) {
    std::uint32_t state = seed | 1;
    for (auto& b : bytes) b = static_cast<std::uint8_t>(xorshift32(state));
}

// Bytes of the input in order; past its end zeros, or (once `noisy` is set) a
// pseudo-random sequence seeded from the input, so that short inputs also give
// detailed pixel data that the compressors cannot shrink.
struct NoisySource {
    Reader in;
    bool noisy = false;
    std::uint32_t state = 0x9E3779B9u;
    std::uint8_t byte() {
        if (!in.in.empty()) {
            const std::uint8_t b = in.u8();
            state = state * 33u + b;
            return b;
        }
        if (!noisy) return 0;
        return static_cast<std::uint8_t>(xorshift32(state) >> 24);
    }
};

}  // namespace fuzz_input
