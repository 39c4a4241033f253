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

}  // namespace fuzz_input
