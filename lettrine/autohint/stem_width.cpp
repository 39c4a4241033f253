// The two stem-width rules: a measured stem width (26.6) becomes the width
// the stem is drawn with, snapped towards the style's standard widths.
#include "lettrine/autohint/cjk.hpp"
#include "lettrine/autohint/latin.hpp"

#include <algorithm>
#include <cstdlib>

namespace lettrine::autohint {

using namespace types;

namespace {

std::int32_t with_sign(std::int32_t d, std::int32_t width) noexcept { return width < 0 ? -d : d; }

// |width| without overflow for the most negative value.
std::int32_t magnitude(std::int32_t width) noexcept {
    return width == INT32_MIN ? INT32_MAX : (width < 0 ? -width : width);
}

}  // namespace

std::int32_t latin::snap_width(std::span<const WidthRecord> widths, std::int32_t d) noexcept {
    std::int64_t best = 64 + 32 + 2;  // distances of 98 and more never snap
    std::int32_t reference = d;
    bool found = false;
    // Only a strictly smaller distance replaces the best, so ties keep the earliest width.
    for (const auto& w : widths) {
        const std::int64_t dist = std::abs(static_cast<std::int64_t>(d) - w.cur);
        if (dist < best) {
            best = dist;
            reference = w.cur;
            found = true;
        }
    }
    if (!found) return d;
    // Example: reference 100 gives scaled 128, so the band is 80 to 176. d = 90 lies below the
    // reference and above 80, so it snaps to 100; d = 70 stays 70.
    const std::int32_t scaled = (reference + 32) & ~63;
    if (d < reference ? d > scaled - 48 : d < scaled + 48) return reference;
    return d;
}

std::int32_t latin::compute_stem_width(std::uint32_t flags, std::int32_t ppem, bool vertical, std::int32_t width,
                                       std::int32_t delta, std::uint8_t base_flags, std::uint8_t stem_flags,
                                       std::span<const WidthRecord> widths, bool extra_light) noexcept {
    if (!(flags & scaler_flags::kStemAdjust) || extra_light) return width;
    std::int32_t d = magnitude(width);
    if (vertical && (flags & scaler_flags::kVertSnap)) {
        d = snap_width(widths, d);
        // At least one pixel; otherwise it rounds up only from a fraction of 48: 100 gives 64, and
        // 112 gives 128.
        d = d < 64 ? 64 : (d + 16) & ~63;
        return with_sign(d, width);
    }
    if (!vertical && (flags & scaler_flags::kHorzSnap)) {
        d = snap_width(widths, d);
        if (flags & scaler_flags::kMono) {
            d = d < 64 ? 64 : (d + 32) & ~63;
        } else if (d < 48) {
            // Thin stems move halfway to one pixel: 30 becomes 47.
            d = (d + 64) >> 1;
        } else if (d < 128) {
            // With d below 128, q is 0, 64 or 128, and it is compared with the unsnapped width w.
            // Example: w = 70 gives q = 64 within 16, so the result is 64; w = 80 gives q = 64 at
            // distance 16, so 80 stays.
            const std::int32_t q = (d + 22) & 0xC0;
            const std::int32_t w = magnitude(width);
            if (std::abs(q - w) < 16) d = q;
            else if (w > 47) d = w;
            else d = (w + 64) >> 1;
        } else {
            d = (d + 32) & ~63;
        }
        return with_sign(d, width);
    }
    // Serif stems below three pixels keep their measured width and sign.
    if (vertical && d <= 191 && (stem_flags & edge_flags::kSerif)) return width;
    // The general rule: minimums, then a nudge towards whole or half pixels.
    if (base_flags & edge_flags::kRound) {
        if (d < 80) d = 64;
    } else if (d < 56) {
        d = 56;
    }
    if (widths.empty()) return with_sign(d, width);
    // A width within 40 of the first standard width becomes that standard width, at least 48.
    if (std::abs(d - widths[0].cur) < 40) return with_sign(std::max(widths[0].cur, 48), width);
    if (d >= 192) {
        // delta counts only when its sign matches width, and it fades linearly between 10 and 30
        // ppem, so ppem 20 halves it. Example: d = 200 with a = 20 gives (180 + 32) & ~63 = 192.
        std::int32_t a = ((delta > 0 && width > 0) || (delta < 0 && width < 0)) ? delta : 0;
        if (ppem >= 30) a = 0;
        else if (ppem >= 10) a = static_cast<std::int32_t>(static_cast<std::int64_t>(a) * (30 - ppem) / 20);
        const std::int64_t r = (static_cast<std::int64_t>(d) - std::abs(static_cast<std::int64_t>(a)) + 32) & ~std::int64_t{63};
        return with_sign(static_cast<std::int32_t>(std::clamp<std::int64_t>(r, INT32_MIN + 1, INT32_MAX)), width);
    }
    // d is below 192 here, so d & 0xC0 floors it to whole pixels. Example: 80 (fraction 16)
    // becomes 74 and 100 (fraction 36) becomes 118, while fractions under 10 or from 54 up stay.
    const std::int32_t f = d & 63;
    if (f < 10) {
    } else if (f < 32) {
        d = (d & 0xC0) | 10;
    } else if (f < 54) {
        d = (d & 0xC0) | 54;
    }
    return with_sign(d, width);
}

std::int32_t cjk::compute_stem_width(std::uint32_t flags, bool vertical, std::int32_t width,
                                     std::span<const WidthRecord> widths) noexcept {
    // The same snapping as the latin rule, but with no extra-light test and no minimums for round
    // edges.
    if (!(flags & scaler_flags::kStemAdjust)) return width;
    std::int32_t d = magnitude(width);
    if (vertical && (flags & scaler_flags::kVertSnap)) {
        d = latin::snap_width(widths, d);
        d = d < 64 ? 64 : (d + 16) & ~63;
        return with_sign(d, width);
    }
    if (!vertical && (flags & scaler_flags::kHorzSnap)) {
        d = latin::snap_width(widths, d);
        d = d < 64 ? 64 : (d + 32) & ~63;
        return with_sign(d, width);
    }
    if (!widths.empty() && std::abs(d - widths[0].cur) < 40) return with_sign(std::max(widths[0].cur, 48), width);
    // Widths below 54 move halfway to 54: 30 becomes 42.
    if (d < 54) return with_sign(d + (54 - d) / 2, width);
    if (d >= 192) return with_sign(d, width);
    const std::int32_t f = d & 63;
    // Fractions 10 to 21 drop to 10 and 42 to 53 rise to 54: 80 becomes 74, while 100 stays.
    if (f >= 10 && f < 22) d = (d & 0xC0) | 10;
    else if (f >= 42 && f < 54) d = (d & 0xC0) | 54;
    return with_sign(d, width);
}

}  // namespace lettrine::autohint
