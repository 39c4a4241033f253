// The instructions that measure, move and interpolate points, and the
// delta instructions.
#include "lettrine/tt/hinter/interpreter.hpp"

#include "lettrine/fixed.hpp"
#include "lettrine/tt/hinter/iup.hpp"

#include <algorithm>
#include <cstdlib>
#include <optional>

namespace lettrine::tt::hinter::interpreter {

namespace {

using Kind = FontError::Kind;

using fixed::wrap32;
using fixed::wrap_add;

constexpr std::int64_t abs64(std::int64_t v) noexcept { return v < 0 ? -v : v; }

}  // namespace

// A point is usable only when its index is below both the zone's declared point count and its
// storage size.
bool Interpreter::in_zone(std::uint8_t z, std::uint64_t i) const noexcept {
    const auto* zp = zone(z);
    return zp != nullptr && i < zp->point_count && i < zp->size();
}

// Touch bits follow the freedom vector, so a move along x alone marks only kTouchedX. Indexes past
// the flags are ignored.
void Interpreter::touch(std::uint8_t z, std::uint64_t i) noexcept {
    auto* zp = zone(z);
    if (zp == nullptr || i >= zp->flags.size()) return;
    if (c.gs.freedom_vector.x != 0) zp->flags[i] |= zone::kTouchedX;
    if (c.gs.freedom_vector.y != 0) zp->flags[i] |= zone::kTouchedY;
}

// The distance is split over x and y by the move vector, with each component rounded separately,
// and the point is then touched.
void Interpreter::move_along(std::uint8_t z, std::uint64_t i, std::int32_t distance) noexcept {
    const auto [x, y] = c.cur_in(z, i);
    const auto& m = c.gs.move_vector;
    c.set_cur_in(z, i, wrap_add(x, gs::round16(std::int64_t{m.x} * distance)),
                 wrap_add(y, gs::round16(std::int64_t{m.y} * distance)));
    touch(z, i);
}

// The current distance a - b measured along the projection vector.
std::int32_t Interpreter::project_cur(std::uint8_t za, std::uint64_t a, std::uint8_t zb, std::uint64_t b) const noexcept {
    const auto [ax, ay] = c.cur_in(za, a);
    const auto [bx, by] = c.cur_in(zb, b);
    return gs::dot(c.gs.proj_vector, std::int64_t{ax} - bx, std::int64_t{ay} - by);
}

// The distance a - b before hinting: from the unscaled outline when both
// points are in the glyph zone, so that rounding of the scaled outline does
// not leak into it.
std::int32_t Interpreter::original_distance(std::uint8_t za, std::uint64_t a, std::uint8_t zb,
                                            std::uint64_t b) const noexcept {
    const auto& dual = c.gs.dual_vector;
    // In the twilight zone the distance comes from the org positions and the dual vector, with no
    // scaling step.
    if (za == 0 || zb == 0) {
        const auto [ax, ay] = c.org_in(za, a);
        const auto [bx, by] = c.org_in(zb, b);
        return gs::dot(dual, std::int64_t{ax} - bx, std::int64_t{ay} - by);
    }
    const auto [ax, ay] = c.orus_in(za, a);
    const auto [bx, by] = c.orus_in(zb, b);
    const std::int64_t dx = std::int64_t{ax} - bx;
    const std::int64_t dy = std::int64_t{ay} - by;
    // With equal scales, the unscaled distance is projected first and scaled once, giving a single
    // rounding.
    if (c.x_scale == c.y_scale) return gs::round16(std::int64_t{c.x_scale} * gs::dot(dual, dx, dy));
    // With unequal scales, each axis is scaled on its own before the dual vector combines them.
    return gs::round14(std::int64_t{dual.x} * gs::round16(dx * c.x_scale) +
                       std::int64_t{dual.y} * gs::round16(dy * c.y_scale));
}

// handled stays true for every opcode matched below and is cleared at the end for any other
// opcode, so the caller can try its next group.
FontResult<void> Interpreter::point_instruction(std::uint8_t op, bool& handled) {
    auto& g = c.gs;
    handled = true;

    // Pops `loop_count` points (none when it is below 1) and hands each to
    // `f`; every point after the first counts against the budget.
    auto for_loop_points = [&](auto&& f) -> FontResult<void> {
        const std::int64_t n = g.loop_count;
        for (std::int64_t k = 0; k < n; ++k) {
            if (auto r = charge_loop_point(k); !r) return r;
            auto p = pop_extra();
            if (!p) return std::unexpected(p.error());
            if (auto r = f(point_index(*p)); !r) return r;
        }
        g.loop_count = 1;
        return {};
    };

    // The displacement of SHP, SHC and SHZ's reference point; nullopt when
    // it is outside its zone in lenient mode.
    struct Displacement {
        std::int32_t dx, dy;
        std::uint8_t zone;
        std::uint64_t index;
    };
    // use_rp1 (odd opcodes) reads rp1 in zp0, and even opcodes read rp2 in zp1.
    auto point_displacement = [&](bool use_rp1) -> FontResult<std::optional<Displacement>> {
        const std::uint8_t z = use_rp1 ? g.zp0 : g.zp1;
        const std::uint64_t i = use_rp1 ? g.rp1 : g.rp2;
        if (!in_zone(z, i)) {
            if (c.pedantic) return error::fail(Kind::InvalidBytecodePointReference);
            return std::nullopt;
        }
        const auto [cx, cy] = c.cur_in(z, i);
        const auto [ox, oy] = c.org_in(z, i);
        // d is how far the reference has moved from its original position along the projection,
        // and it is turned into x and y shifts through the move vector.
        const std::int32_t d = gs::dot(g.proj_vector, std::int64_t{cx} - ox, std::int64_t{cy} - oy);
        return Displacement{gs::round16(std::int64_t{g.move_vector.x} * d), gs::round16(std::int64_t{g.move_vector.y} * d),
                            z, i};
    };
    auto shift = [&](std::uint8_t z, std::uint64_t i, const Displacement& d) {
        const auto [x, y] = c.cur_in(z, i);
        c.set_cur_in(z, i, wrap_add(x, d.dx), wrap_add(y, d.dy));
        touch(z, i);
    };

    switch (op) {
        case 0x46:
        // 0x46 pushes the current coordinate projected on the projection vector, and 0x47 pushes
        // the original coordinate on the dual vector.
        case 0x47: {  // GC
            const std::uint64_t p = point_index(take());
            if (op == 0x46) {
                const auto [x, y] = c.cur_in(g.zp2, p);
                c.stack.push_back(gs::dot(g.proj_vector, x, y));
            } else {
                const auto [x, y] = c.org_in(g.zp2, p);
                c.stack.push_back(gs::dot(g.dual_vector, x, y));
            }
            return {};
        }
        case 0x49:
        // p1 is popped first, so the pushed value is the distance from p1 to p2 (p2 - p1): current
        // for 0x49, original for 0x4A.
        case 0x4A: {  // MD
            const std::uint64_t p1 = point_index(take());
            const std::uint64_t p2 = point_index(take());
            if (op == 0x49) c.stack.push_back(project_cur(g.zp0, p2, g.zp1, p1));
            else c.stack.push_back(original_distance(g.zp0, p2, g.zp1, p1));
            return {};
        }
        case 0x2E:
        // The point moves along the move vector until its projection equals the target, which is
        // rounded only for 0x2F, and rp0 and rp1 then name the point.
        case 0x2F: {  // MDAP
            const std::uint64_t p = point_index(take());
            const auto [x, y] = c.cur_in(g.zp0, p);
            const std::int32_t cur = gs::dot(g.proj_vector, x, y);
            const std::int32_t target = op == 0x2F ? g.round(cur) : cur;
            move_along(g.zp0, p, wrap32(std::int64_t{target} - cur));
            g.rp0 = g.rp1 = static_cast<std::uint32_t>(p);
            return {};
        }
        case 0x3E:
        // The CVT index is popped before the point. In the twilight zone the point is first placed
        // at the CVT value along the freedom vector, in both original and current positions.
        case 0x3F: {  // MIAP
            const std::int32_t n = take();
            const std::uint64_t p = point_index(take());
            auto v = c.get_cvt(n);
            if (!v) return std::unexpected(v.error());
            if (g.zp0 == 0) {
                const std::int32_t x = gs::round16(std::int64_t{*v} * 4 * g.freedom_vector.x);
                const std::int32_t y = gs::round16(std::int64_t{*v} * 4 * g.freedom_vector.y);
                c.set_org_in(0, p, x, y);
                c.set_cur_in(0, p, x, y);
            }
            const auto [x, y] = c.cur_in(g.zp0, p);
            const std::int32_t cur = gs::dot(g.proj_vector, x, y);
            std::int32_t target = *v;
            if (op == 0x3F) {
                // The CVT value wins when it is within control_value_cutin of the current
                // position. For example, with CVT 192, current 200 and a cut-in of 68, the
                // difference of 8 selects round(192); with current 300, round(300) is used
                // instead.
                target = abs64(std::int64_t{*v} - cur) <= g.control_value_cutin ? g.round(*v) : g.round(cur);
            }
            move_along(g.zp0, p, wrap32(std::int64_t{target} - cur));
            g.rp0 = g.rp1 = static_cast<std::uint32_t>(p);
            return {};
        }
        case 0x3A:
        // The distance is popped before the point. A twilight point is first placed at rp0's
        // original position plus d along the freedom vector, and then moved so that its current
        // distance from rp0 is d.
        case 0x3B: {  // MSIRP
            const std::int32_t d = take();
            const std::uint64_t p = point_index(take());
            if (g.zp1 == 0) {
                const auto [ox, oy] = c.org_in(g.zp0, g.rp0);
                const std::int32_t x = wrap_add(ox, gs::round16(std::int64_t{d} * 4 * g.freedom_vector.x));
                const std::int32_t y = wrap_add(oy, gs::round16(std::int64_t{d} * 4 * g.freedom_vector.y));
                c.set_org_in(0, p, x, y);
                c.set_cur_in(0, p, x, y);
            }
            const std::int32_t cur = project_cur(g.zp1, p, g.zp0, g.rp0);
            move_along(g.zp1, p, wrap32(std::int64_t{d} - cur));
            // rp1 takes the old rp0 and rp2 the point; only 0x3B also makes the point rp0.
            g.rp1 = g.rp0;
            g.rp2 = static_cast<std::uint32_t>(p);
            if (op == 0x3B) g.rp0 = static_cast<std::uint32_t>(p);
            return {};
        }
        // The value is popped before the point, and the point moves until its projection equals
        // that value. In twilight the original position is then copied from the new current one.
        case 0x48: {  // SCFS
            const std::int32_t k = take();
            const std::uint64_t p = point_index(take());
            if (!in_zone(g.zp2, p)) {
                if (c.pedantic) return error::fail(Kind::InvalidBytecodePointReference);
                return {};
            }
            const auto [x, y] = c.cur_in(g.zp2, p);
            const std::int32_t cur = gs::dot(g.proj_vector, x, y);
            move_along(g.zp2, p, wrap32(std::int64_t{k} - cur));
            if (g.zp2 == 0) {
                const auto [nx, ny] = c.cur_in(0, p);
                c.set_org_in(0, p, nx, ny);
            }
            return {};
        }
        case 0x32:
        case 0x33: {  // SHP
            auto d = point_displacement(op & 1);
            if (!d) return std::unexpected(d.error());
            if (!*d) return {};
            return for_loop_points([&](std::uint64_t p) -> FontResult<void> {
                if (!in_zone(g.zp2, p)) {
                    if (c.pedantic) return error::fail(Kind::InvalidBytecodePointReference);
                    return {};
                }
                shift(g.zp2, p, **d);
                return {};
            });
        }
        case 0x34:
        // The contour number is popped before the reference is read. An absent reference or a
        // contour number outside contour_count or contour_ends leaves everything unmoved.
        case 0x35: {  // SHC
            const std::int32_t contour = take();
            auto d = point_displacement(op & 1);
            if (!d) return std::unexpected(d.error());
            if (!*d || contour < 0 || contour >= glyph.contour_count ||
                static_cast<std::size_t>(contour) >= glyph.contour_ends.size()) {
                return {};
            }
            const std::size_t ci = static_cast<std::size_t>(contour);
            // The contour runs from the end of the previous contour plus one to its own end, and
            // ends that do not increase are skipped.
            const std::uint64_t start = ci == 0 ? 0 : std::uint64_t{glyph.contour_ends[ci - 1]} + 1;
            const std::uint64_t end = glyph.contour_ends[ci];
            if (ci > 0 && glyph.contour_ends[ci - 1] >= end) return {};
            if (auto w = charge_work(end - start + 1); !w) return w;
            for (std::uint64_t p = start; p <= end; ++p) {
                // The reference point itself is never shifted, since it already carries the
                // displacement.
                if (g.zp2 == (*d)->zone && p == (*d)->index) continue;
                shift(g.zp2, p, **d);
            }
            return {};
        }
        case 0x36:
        // The popped zone number is not used; the shifted zone is zp2. Twilight shifts all its
        // points, a glyph zone with contours shifts all but its last four, and one without
        // contours shifts none.
        case 0x37: {  // SHZ: the phantom points of a glyph stay
            take();
            auto d = point_displacement(op & 1);
            if (!d) return std::unexpected(d.error());
            if (!*d) return {};
            const auto* zp = zone(g.zp2);
            std::uint64_t count = 0;
            if (g.zp2 == 0) count = zp->point_count;
            else if (zp->contour_count > 0 && zp->point_count >= 4) count = zp->point_count - 4u;
            if (auto w = charge_work(count); !w) return w;
            for (std::uint64_t p = 0; p < count; ++p) {
                if (g.zp2 == (*d)->zone && p == (*d)->index) continue;
                shift(g.zp2, p, **d);
            }
            return {};
        }
        // The pixel amount is turned into x and y shifts along the freedom vector once, before the
        // loop.
        case 0x38: {  // SHPIX
            const std::int32_t amount = take();
            const std::int32_t dx = gs::round16(std::int64_t{amount} * 4 * g.freedom_vector.x);
            const std::int32_t dy = gs::round16(std::int64_t{amount} * 4 * g.freedom_vector.y);
            const bool twilight_involved = g.zp0 == 0 || g.zp1 == 0 || g.zp2 == 0;
            return for_loop_points([&](std::uint64_t p) -> FontResult<void> {
                const auto [x, y] = c.cur_in(g.zp2, p);
                if (c.compat_state == 0) {
                    c.set_cur_in(g.zp2, p, wrap_add(x, dx), wrap_add(y, dy));
                    touch(g.zp2, p);
                    return {};
                }
                // Compatibility mode: x never moves; y only where the glyph's
                // own hints already touched it (or a composite asks).
                bool move_y = false;
                // When any zone pointer names the twilight zone, y moves even in compatibility
                // mode, including when compat_state is 7.
                if (twilight_involved) {
                    move_y = true;
                } else if (c.compat_state != 7) {
                    const auto* zp = zone(g.zp2);
                    const bool touched_y = p < zp->flags.size() && (zp->flags[p] & zone::kTouchedY);
                    move_y = (c.is_composite && g.freedom_vector.y != 0) || touched_y;
                }
                if (!move_y) return {};
                auto* zp = zone(g.zp2);
                if (p < zp->cur_y.size()) zp->cur_y[p] = wrap_add(y, dy);
                touch(g.zp2, p);
                return {};
            });
        }
        case 0x39: {  // IP
            // Only when all three zone pointers name the glyph zone are distances taken from the
            // unscaled outline.
            const bool unscaled = g.zp0 == 1 && g.zp1 == 1 && g.zp2 == 1;
            const auto& dual = g.dual_vector;
            auto distance = [&](std::uint8_t za, std::uint64_t a, std::uint8_t zb, std::uint64_t b) -> std::int32_t {
                if (!unscaled) {
                    const auto [ax, ay] = c.org_in(za, a);
                    const auto [bx, by] = c.org_in(zb, b);
                    return gs::dot(dual, std::int64_t{ax} - bx, std::int64_t{ay} - by);
                }
                const auto [ax, ay] = c.orus_in(za, a);
                const auto [bx, by] = c.orus_in(zb, b);
                const std::int64_t dx = std::int64_t{ax} - bx;
                const std::int64_t dy = std::int64_t{ay} - by;
                // With equal scales this stays in font units. Both range and d are then in the
                // same units, so their ratio is unaffected.
                if (c.x_scale == c.y_scale) return gs::dot(dual, dx, dy);
                return gs::round14(std::int64_t{dual.x} * gs::round16(dx * c.x_scale) +
                                   std::int64_t{dual.y} * gs::round16(dy * c.y_scale));
            };
            // With equal scales the distances above are in font units; a
            // fallback target must be brought to pixels.
            auto scaled = [&](std::int32_t d) {
                if (unscaled && c.x_scale == c.y_scale) return gs::round16(std::int64_t{c.x_scale} * d);
                return d;
            };
            // range is the original distance from rp1 to rp2, and cur_range is the current one.
            // Each point then keeps its original share of that span.
            const std::int32_t range = distance(g.zp1, g.rp2, g.zp0, g.rp1);
            const std::int32_t cur_range = project_cur(g.zp1, g.rp2, g.zp0, g.rp1);
            return for_loop_points([&](std::uint64_t p) -> FontResult<void> {
                const std::int32_t d = distance(g.zp2, p, g.zp0, g.rp1);
                std::int32_t target = 0;
                // A distance too small to show in 26.6 gives no ratio.
                if (scaled(d) == 0 || scaled(range) == 0) target = scaled(d);
                else target = wrap32(fixed::lt_mul_div_long(d, cur_range, range));
                const std::int32_t cur = project_cur(g.zp2, p, g.zp0, g.rp1);
                move_along(g.zp2, p, wrap32(std::int64_t{target} - cur));
                return {};
            });
        }
        // Each point moves along the move vector until its projection onto rp0 is zero, which
        // lines it up with rp0.
        case 0x3C:  // ALIGNRP
            return for_loop_points([&](std::uint64_t p) -> FontResult<void> {
                const std::int32_t cur = project_cur(g.zp1, p, g.zp0, g.rp0);
                move_along(g.zp1, p, wrap32(-std::int64_t{cur}));
                return {};
            });
        // p2 is popped before p1. Each point moves half the gap toward the other. For example, a
        // gap of 65 gives h = 32 (truncated), which leaves 1 unit when the move and projection
        // vectors agree.
        case 0x27: {  // ALIGNPTS
            const std::uint64_t p2 = point_index(take());
            const std::uint64_t p1 = point_index(take());
            const std::int32_t h = project_cur(g.zp0, p1, g.zp1, p2) / 2;
            move_along(g.zp1, p2, h);
            move_along(g.zp0, p1, wrap32(-std::int64_t{h}));
            return {};
        }
        // Pops in the order b1, b0, a1, a0, p. Line a lies in zp1, line b in zp0, and the result
        // is written to p in zp2. Any out-of-range index leaves p unmoved.
        case 0x0F: {  // ISECT
            const std::uint64_t b1 = point_index(take());
            const std::uint64_t b0 = point_index(take());
            const std::uint64_t a1 = point_index(take());
            const std::uint64_t a0 = point_index(take());
            const std::uint64_t p = point_index(take());
            if (!in_zone(g.zp0, b0) || !in_zone(g.zp0, b1) || !in_zone(g.zp1, a0) || !in_zone(g.zp1, a1) ||
                !in_zone(g.zp2, p)) {
                return {};
            }
            const auto [a0x, a0y] = c.cur_in(g.zp1, a0);
            const auto [a1x, a1y] = c.cur_in(g.zp1, a1);
            const auto [b0x, b0y] = c.cur_in(g.zp0, b0);
            const auto [b1x, b1y] = c.cur_in(g.zp0, b1);
            const std::int32_t dax = wrap32(std::int64_t{a1x} - a0x);
            const std::int32_t day = wrap32(std::int64_t{a1y} - a0y);
            const std::int32_t dbx = wrap32(std::int64_t{b1x} - b0x);
            const std::int32_t dby = wrap32(std::int64_t{b1y} - b0y);
            // disc is the cross product of the two direction vectors and dotp their dot product,
            // both through mul26.
            const std::int64_t disc = std::int64_t{gs::mul26(day, dbx)} - gs::mul26(dax, dby);
            const std::int64_t dotp = std::int64_t{gs::mul26(dax, dbx)} + gs::mul26(day, dby);
            std::int32_t x = 0;
            std::int32_t y = 0;
            // The lines count as crossing only when |cross| * 19 exceeds |dot|, that is when they
            // are more than about 3 degrees from parallel. Otherwise p goes to the average of the
            // four endpoints.
            if (19 * abs64(disc) > abs64(dotp)) {
                const std::int32_t dx = wrap32(std::int64_t{b0x} - a0x);
                const std::int32_t dy = wrap32(std::int64_t{b0y} - a0y);
                const std::int64_t val = std::int64_t{gs::mul26(dy, dbx)} - gs::mul26(dx, dby);
                // val / disc is how far along line a the crossing lies, applied to both components
                // of a's direction.
                x = wrap_add(a0x, wrap32(fixed::lt_mul_div_long(val, dax, disc)));
                y = wrap_add(a0y, wrap32(fixed::lt_mul_div_long(val, day, disc)));
            } else {
                x = wrap32((std::int64_t{a0x} + a1x + b0x + b1x) / 4);
                y = wrap32((std::int64_t{a0y} + a1y + b0y + b1y) / 4);
            }
            auto* zp = zone(g.zp2);
            zp->set_cur(p, x, y);
            // Both touch bits are set whatever the freedom vector is.
            if (p < zp->flags.size()) zp->flags[p] |= zone::kTouchedX | zone::kTouchedY;
            return {};
        }
        // Only the touch bits for axes with a nonzero freedom component are cleared; the position
        // is kept.
        case 0x29: {  // UTP
            const std::uint64_t p = point_index(take());
            if (!in_zone(g.zp0, p)) {
                if (c.pedantic) return error::fail(Kind::InvalidBytecodePointReference);
                return {};
            }
            auto* zp = zone(g.zp0);
            if (p < zp->flags.size()) {
                std::uint8_t clear = 0;
                if (g.freedom_vector.x != 0) clear |= zone::kTouchedX;
                if (g.freedom_vector.y != 0) clear |= zone::kTouchedY;
                zp->flags[p] = static_cast<std::uint8_t>(zp->flags[p] & ~clear);
            }
            return {};
        }
        // Each popped index is touched in the glyph zone according to the freedom vector; indexes
        // past its flags are ignored.
        case 0x80:  // FLIPPT: zones keep no on-curve state; only the touch bits change
            return for_loop_points([&](std::uint64_t p) -> FontResult<void> {
                if (p < glyph.flags.size()) touch(1, p);
                return {};
            });
        case 0x81:
        // Both range bounds are popped and discarded.
        case 0x82:  // FLIPRGON, FLIPRGOFF
            take();
            take();
            return {};
        case 0x30:
        // compat_state 7 skips IUP. Otherwise a nonzero state records the axis: 0x30 (y) sets bit
        // 0x1 and 0x31 (x) sets bit 0x2. The work charged is the glyph's size.
        case 0x31: {  // IUP
            if (c.compat_state == 7) return {};
            if (c.compat_state != 0) c.compat_state |= op == 0x30 ? 0x1 : 0x2;
            if (auto w = charge_work(glyph.size()); !w) return w;
            iup::iup_impl(glyph, op == 0x31 ? 1 : 0);
            return {};
        }
        case 0x5D:
        case 0x71:
        case 0x72:
        case 0x73:
        case 0x74:
        case 0x75: return delta(op);
        default: break;
    }

    // For 0xC0 to 0xFF: MIRP from 0xE0 pops a CVT index, and a negative index uses 0. Bit 0x04
    // rounds, bit 0x08 applies the minimum distance, and bit 0x10 makes the point rp0.
    if (op >= 0xC0) {
        const bool mirp = op >= 0xE0;
        std::int32_t cvt_value = 0;
        if (mirp) {
            const std::int32_t n = take();
            if (n >= 0) {
                auto v = c.get_cvt(n);
                if (!v) return std::unexpected(v.error());
                cvt_value = *v;
            }
        }
        const std::uint64_t p = point_index(take());
        // rp1 must receive rp0's value from before bit 0x10 can replace it.
        const std::uint32_t old_rp0 = g.rp0;
        std::int32_t d = 0;
        if (!mirp) {  // MDRP
            d = original_distance(g.zp1, p, g.zp0, g.rp0);
            // A distance strictly within single_width_cutin of single_width_value snaps to that
            // value. For example, with value 64 and cut-in 10, d = 60 becomes 64.
            if (g.single_width_cutin > 0 && std::int64_t{g.single_width_value} - g.single_width_cutin < d &&
                d < std::int64_t{g.single_width_value} + g.single_width_cutin) {
                d = d < 0 ? wrap32(-std::int64_t{g.single_width_value}) : g.single_width_value;
            }
            const std::int32_t before = d;
            if (op & 0x04) d = g.round(d);
            // The minimum distance keeps the sign from before rounding. For example, with a
            // minimum of 64, a distance of 20 that rounds to 0 becomes 64.
            if (op & 0x08) {
                if (before >= 0) d = std::max(d, g.min_distance);
                else d = static_cast<std::int32_t>(std::min<std::int64_t>(d, -std::int64_t{g.min_distance}));
            }
        } else {  // MIRP
            std::int32_t v = cvt_value;
            if (abs64(std::int64_t{v} - g.single_width_value) < g.single_width_cutin) {
                v = v < 0 ? wrap32(-std::int64_t{g.single_width_value}) : g.single_width_value;
            }
            // A twilight point is placed at rp0's original position plus the CVT distance along
            // the move vector, so o below matches v before any flip.
            if (g.zp1 == 0) {
                const auto [ox, oy] = c.org_in(g.zp0, g.rp0);
                const std::int32_t x = wrap_add(ox, gs::round16(std::int64_t{g.move_vector.x} * v));
                const std::int32_t y = wrap_add(oy, gs::round16(std::int64_t{g.move_vector.y} * v));
                c.set_org_in(0, p, x, y);
                c.set_cur_in(0, p, x, y);
            }
            const auto [px, py] = c.org_in(g.zp1, p);
            const auto [rx, ry] = c.org_in(g.zp0, g.rp0);
            const std::int32_t o = gs::dot(g.dual_vector, std::int64_t{px} - rx, std::int64_t{py} - ry);
            // With auto_flip, a CVT whose sign disagrees with the original distance is negated,
            // but only when both are nonzero.
            if (g.auto_flip && ((v < 0) != (o < 0)) && v != 0 && o != 0) v = wrap32(-std::int64_t{v});
            if (op & 0x04) {
                // Within one zone, a CVT that differs from the original distance by more than
                // control_value_cutin is replaced by it. For example, with CVT 128, original 40
                // and a cut-in of 68, the difference of 88 means 40 is rounded instead.
                if (g.zp0 == g.zp1 && abs64(std::int64_t{v} - o) > g.control_value_cutin) v = o;
                v = g.round(v);
            }
            if (op & 0x08) {
                if (o >= 0) v = std::max(v, g.min_distance);
                else v = static_cast<std::int32_t>(std::min<std::int64_t>(v, -std::int64_t{g.min_distance}));
            }
            d = v;
        }
        // The point moves until its current distance from the old rp0, along the projection,
        // equals d.
        const std::int32_t cur = project_cur(g.zp1, p, g.zp0, old_rp0);
        move_along(g.zp1, p, wrap32(std::int64_t{d} - cur));
        g.rp1 = old_rp0;
        g.rp2 = static_cast<std::uint32_t>(p);
        if (op & 0x10) g.rp0 = static_cast<std::uint32_t>(p);
        return {};
    }

    handled = false;
    return {};
}

FontResult<void> Interpreter::delta(std::uint8_t op) {
    auto& g = c.gs;
    // 0x5D, 0x71 and 0x72 move points, and 0x73 to 0x75 move CVT entries.
    const bool is_cvt = op >= 0x73;
    // DELTAP1/DELTAC1 cover ppems delta_base..+15, the 2nd and 3rd the next 16 each.
    int order = 2;
    if (op == 0x5D || op == 0x73) order = 0;
    else if (op == 0x71 || op == 0x74) order = 1;
    const auto n = static_cast<std::uint32_t>(take());
    // The pair count is capped at half the stack, so a large count cannot pop past the stack.
    const std::uint64_t pairs = std::min<std::uint64_t>(n, c.stack.size() / 2);
    if (auto w = charge_work(pairs); !w) return w;
    // Deltas apply only when rel is 0..15, but every pair is still popped either way.
    const std::int64_t rel = std::int64_t{c.current_ppem()} - g.delta_base - 16 * order;
    const bool in_range = rel >= 0 && rel <= 15;
    // A negative shift asks for steps of more than a pixel; past 2^62 the
    // product would leave 64 bits, so the shift is capped there.
    std::int64_t step = 0;
    // step is 64 >> delta_shift: a shift of 0 gives whole pixels and 3 gives eighths. A shift
    // above 6 leaves step at 0, so every delta is 0.
    if (g.delta_shift <= 6) step = std::int64_t{1} << std::min<std::int64_t>(6 - std::int64_t{g.delta_shift}, 58);
    for (std::uint64_t k = 0; k < pairs; ++k) {
        const std::int32_t target = take();
        const std::int32_t argument = take();
        if (!in_range) continue;
        if (is_cvt && (target < 0 || static_cast<std::uint64_t>(target) >= c.cvt.size())) {
            if (c.pedantic) return error::fail(FontError::Kind::InvalidBytecodePointReference);
            continue;
        }
        // The high nibble of the argument must equal rel. The low nibble maps 0..7 to -8..-1 and
        // 8..15 to +1..+8 steps. For example, with base 9, ppem 12 and DELTAP1, rel is 3; an
        // argument of 0x3A gives +3 steps, which is 24 with a shift of 3.
        if ((argument & 0xF0) != (rel << 4)) continue;
        const std::int32_t m = argument & 0xF;
        const std::int32_t delta = wrap32((m <= 7 ? m - 8 : m - 7) * step);
        if (is_cvt) {
            if (auto r = c.move_cvt(target, delta); !r) return r;
            continue;
        }
        // Out-of-range points are skipped even in pedantic mode.
        if (target < 0 || static_cast<std::uint64_t>(target) >= glyph.point_count ||
            static_cast<std::uint64_t>(target) >= glyph.size()) {
            continue;
        }
        const auto p = static_cast<std::size_t>(target);
        const std::int32_t dx = gs::round16(std::int64_t{g.move_vector.x} * delta);
        const std::int32_t dy = gs::round16(std::int64_t{g.move_vector.y} * delta);
        // Compatibility mode follows the SHPIX rule: only y moves, only for a point already
        // touched in y or a composite with a y freedom component, and never in state 7.
        if (c.compat_state == 0) {
            glyph.cur_x[p] = wrap_add(glyph.cur_x[p], dx);
            glyph.cur_y[p] = wrap_add(glyph.cur_y[p], dy);
        } else {
            if (c.compat_state == 7) continue;
            const bool touched_y = glyph.flags[p] & zone::kTouchedY;
            if (!((c.is_composite && g.freedom_vector.y != 0) || touched_y)) continue;
            glyph.cur_y[p] = wrap_add(glyph.cur_y[p], dy);
        }
        touch(1, p);
    }
    return {};
}

}  // namespace lettrine::tt::hinter::interpreter
