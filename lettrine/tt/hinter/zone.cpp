/*
 * Builds a zone whose seven per-point arrays each hold `points` zeros. point_count stops at
 * 0xFFFF, so 70,000 points give a point_count of 65,535 while size() gives 70,000.
 */
#include "lettrine/tt/hinter/zone.hpp"

namespace lettrine::tt::hinter::zone {

GlyphZone GlyphZone::zeroed(std::size_t points) {
    GlyphZone z;
    z.cur_x.assign(points, 0);
    z.cur_y.assign(points, 0);
    z.org_x.assign(points, 0);
    z.org_y.assign(points, 0);
    z.orus_x.assign(points, 0);
    z.orus_y.assign(points, 0);
    z.flags.assign(points, 0);
    z.point_count = static_cast<std::uint16_t>(points > 0xFFFF ? 0xFFFF : points);
    return z;
}

}  // namespace lettrine::tt::hinter::zone
