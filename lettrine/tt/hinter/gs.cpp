/*
 * Derives the graphics-state fields that depend on other fields, and rounds 26.6 values. The
 * vector setters recompute the 16.16 move vector from the 2.14 freedom and projection vectors.
 * set_super_round fills round_period, round_phase and round_threshold, which round reads only in
 * the two super states. Products are widened to 64 bits and cut back with fixed::wrap32.
 */
#include "lettrine/tt/hinter/gs.hpp"

#include "lettrine/fixed.hpp"

namespace lettrine::tt::hinter::gs {

namespace {

using fixed::wrap_shl64;

}  // namespace

// Works on unsigned 64-bit magnitudes, so negating INT32_MIN cannot overflow, and rounds half away
// from zero: 96 times 64 (1.5 times 1.0) gives (6144+32)>>6 = 96, and -1 times 32 gives -1.
std::int32_t mul26(std::int32_t a, std::int32_t b) noexcept {
    const bool negative = (a < 0) != (b < 0);
    const std::uint64_t ua = a < 0 ? std::uint64_t{0} - static_cast<std::uint64_t>(std::int64_t{a}) : std::uint64_t(a);
    const std::uint64_t ub = b < 0 ? std::uint64_t{0} - static_cast<std::uint64_t>(std::int64_t{b}) : std::uint64_t(b);
    const std::uint64_t m = (ua * ub + 32) >> 6;
    return fixed::wrap32(static_cast<std::int64_t>(negative ? std::uint64_t{0} - m : m));
}

void GraphicsState::compute_move_vector() noexcept {
    // fp is the 2.14 dot product. Above 16381 the vectors count as parallel and freedom is only
    // shifted from 2.14 to 16.16. For freedom (0x4000,0) and projection (0x2D41,0x2D41), fp =
    // 11585 and move.x = 0x40000000/11585 = 92684, about 1.414.
    const std::int64_t fp = (std::int64_t{proj_vector.x} * freedom_vector.x +
                             std::int64_t{proj_vector.y} * freedom_vector.y + 0x2000) >> 14;
    if (fp > 16381) {
        move_vector = {fixed::wrap32(wrap_shl64(freedom_vector.x, 2)), fixed::wrap32(wrap_shl64(freedom_vector.y, 2))};
    } else if (fp >= -1024 && fp < 1024) {
        move_vector = {0, 0};
    } else {
        move_vector = {fixed::wrap32(wrap_shl64(freedom_vector.x, 16) / fp),
                       fixed::wrap32(wrap_shl64(freedom_vector.y, 16) / fp)};
    }
}

// Each axis setter writes a 2.14 unit vector and recomputes the move vector; none of them touches
// dual_vector.
void GraphicsState::set_free_to_x() noexcept {
    freedom_vector = {0x4000, 0};
    compute_move_vector();
}
void GraphicsState::set_free_to_y() noexcept {
    freedom_vector = {0, 0x4000};
    compute_move_vector();
}
void GraphicsState::set_proj_to_x() noexcept {
    proj_vector = {0x4000, 0};
    compute_move_vector();
}
void GraphicsState::set_proj_to_y() noexcept {
    proj_vector = {0, 0x4000};
    compute_move_vector();
}

// Bits 7-6 pick the period, bits 5-4 the phase in quarter periods, and bits 3-0 the threshold; >>8
// brings each to 26.6. For example, selector 0x48 with base 0x4000 gives period 64, phase 0 and
// threshold 32.
void GraphicsState::set_super_round(std::int32_t base, std::int32_t selector) noexcept {
    std::int32_t period = base;
    switch ((selector >> 6) & 3) {
        case 0: period = base / 2; break;
        case 2: period = base * 2; break;
        default: period = base; break;
    }
    switch ((selector >> 4) & 3) {
        case 0: round_phase = 0; break;
        case 1: round_phase = period >> 10; break;
        case 2: round_phase = period >> 9; break;
        default: round_phase = (3 * period) >> 10; break;
    }
    const std::int32_t t = selector & 0xF;
    if (t == 0) round_threshold = (period - 1) >> 8;
    else round_threshold = (((t - 4) * period) / 8) >> 8;
    round_period = period >> 8;
    if (round_period < 1) round_period = 1;
}

std::int32_t GraphicsState::round(std::int32_t v32) const noexcept {
    const std::int64_t v = v32;
    switch (round_state) {
        case kRoundHalfGrid: {
            const std::int64_t m = v < 0 ? -v : v;
            const std::int64_t r = (m / 64) * 64 + 32;
            return fixed::wrap32(v < 0 ? -r : r);
        }
        case kRoundGrid:
            return fixed::wrap32(v >= 0 ? ((v + 32) & ~std::int64_t{63}) : -((32 - v) & ~std::int64_t{63}));
        case kRoundDoubleGrid:
            return fixed::wrap32(v >= 0 ? ((v + 16) & ~std::int64_t{31}) : -((16 - v) & ~std::int64_t{31}));
        case kRoundDownToGrid: return fixed::wrap32(v >= 0 ? (v & ~std::int64_t{63}) : -((-v) & ~std::int64_t{63}));
        case kRoundUpToGrid:
            return fixed::wrap32(v >= 1 ? ((v + 63) & ~std::int64_t{63}) : -((63 - v) & ~std::int64_t{63}));
        case kRoundSuper:
        // Adds threshold minus phase, snaps down to the period (by mask or by truncating
        // division), adds the phase back, and falls back to the phase if the sign flips; negatives
        // are mirrored. With period 64 and threshold 32, 95 gives 64.
        case kRoundSuper45: {
            const std::int64_t period = round_period;
            auto snap = [&](std::int64_t x) {
                if (round_state == kRoundSuper) return x & -period;
                return (x / period) * period;
            };
            if (v >= 0) {
                std::int64_t r = snap(v + round_threshold - round_phase) + round_phase;
                if (r < 0) r = round_phase;
                return fixed::wrap32(r);
            }
            std::int64_t r = -(snap(round_threshold - v - round_phase) + round_phase);
            if (r > 0) r = -std::int64_t{round_phase};
            return fixed::wrap32(r);
        }
        default:
            return v32;
    }
}

}  // namespace lettrine::tt::hinter::gs
