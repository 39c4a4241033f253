// The graphics state of the bytecode interpreter: vectors, rounding, cut-ins,
// reference points and zone pointers, with the operations that derive one
// field from others (move vector, super rounding) and the rounding itself.
#pragma once

#include <cstdint>

namespace lettrine::tt::hinter::gs {

// A 2.14 unit vector (projection, dual, freedom) or a 16.16 move vector.
struct Vector {
    std::int32_t x = 0;
    std::int32_t y = 0;
    friend bool operator==(const Vector&, const Vector&) = default;
};

// Round states as SROUND, RTG and friends set them.
enum RoundState : std::uint8_t {
    kRoundHalfGrid = 0,
    kRoundGrid = 1,
    kRoundDoubleGrid = 2,
    kRoundDownToGrid = 3,
    kRoundUpToGrid = 4,
    kRoundOff = 5,
    kRoundSuper = 6,
    kRoundSuper45 = 7,
};

struct GraphicsState {
    Vector proj_vector{0x4000, 0};
    Vector dual_vector{0x4000, 0};
    Vector freedom_vector{0x4000, 0};
    Vector move_vector{0x10000, 0};
    std::int32_t round_period = 64;
    std::int32_t round_phase = 0;
    std::int32_t round_threshold = 0;
    std::int32_t min_distance = 64;
    std::int32_t single_width_value = 0;
    std::int32_t single_width_cutin = 0;
    std::int32_t control_value_cutin = 68;
    std::int32_t delta_base = 9;
    std::int32_t delta_shift = 3;
    std::int32_t loop_count = 1;
    std::uint32_t rp0 = 0;
    std::uint32_t rp1 = 0;
    std::uint32_t rp2 = 0;
    std::uint8_t zp0 = 1;
    std::uint8_t zp1 = 1;
    std::uint8_t zp2 = 1;
    std::uint8_t scan_type = 0;
    std::uint8_t instruct_control = 0;
    std::uint8_t round_state = kRoundGrid;
    std::uint8_t auto_flip = 1;
    std::uint8_t scan_control = 0;

    friend bool operator==(const GraphicsState&, const GraphicsState&) = default;

    // The move vector from the freedom and projection vectors: nothing moves
    // when they are too close to perpendicular.
    void compute_move_vector() noexcept;
    void set_free_to_x() noexcept;
    void set_free_to_y() noexcept;
    void set_proj_to_x() noexcept;
    void set_proj_to_y() noexcept;
    // SROUND (base 0x4000) and S45ROUND (base 0x2d41).
    void set_super_round(std::int32_t base, std::int32_t selector) noexcept;
    // Rounds a 26.6 value by the current round state.
    std::int32_t round(std::int32_t v) const noexcept;
};

// Products of 2.14 vectors with 26.6 values, and 16.16 products, brought
// back to 26.6 with rounding half away from zero; low 32 bits kept.
constexpr std::int32_t round14(std::int64_t v) noexcept {
    const std::int64_t r = (v + (v < 0 ? -1 : 0) + 0x2000) >> 14;
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(static_cast<std::uint64_t>(r)));
}
constexpr std::int32_t round16(std::int64_t v) noexcept {
    // v may be any product of two 32-bit values: add in unsigned arithmetic.
    const auto u = static_cast<std::uint64_t>(v) + (v < 0 ? ~std::uint64_t{0} : 0) + 0x8000;
    const std::int64_t r = static_cast<std::int64_t>(u) >> 16;
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(static_cast<std::uint64_t>(r)));
}
// 26.6 multiply: sign(a)*sign(b) * ((|a|*|b| + 32) >> 6).
std::int32_t mul26(std::int32_t a, std::int32_t b) noexcept;

// round14 of the 2.14 vector dotted with a 26.6 difference.
constexpr std::int32_t dot(const Vector& v, std::int64_t dx, std::int64_t dy) noexcept {
    const auto p = static_cast<std::uint64_t>(v.x) * static_cast<std::uint64_t>(dx) +
                   static_cast<std::uint64_t>(v.y) * static_cast<std::uint64_t>(dy);
    return round14(static_cast<std::int64_t>(p));
}

}  // namespace lettrine::tt::hinter::gs
