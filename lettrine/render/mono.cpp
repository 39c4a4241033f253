#include "lettrine/render/mono.hpp"

#include <algorithm>

namespace lettrine::render {

MonoBox mono_box(const font::LoadedOutline& o) {
    std::int64_t x_min = o.points[0].x, x_max = x_min, y_min = o.points[0].y, y_max = y_min;
    for (const auto& p : o.points) {
        x_min = std::min<std::int64_t>(x_min, p.x);
        x_max = std::max<std::int64_t>(x_max, p.x);
        y_min = std::min<std::int64_t>(y_min, p.y);
        y_max = std::max<std::int64_t>(y_max, p.y);
    }
    // The low six bits read as a signed number, -32..31.
    auto s6 = [](std::int64_t v) { return ((v & 63) ^ 32) - 32; };
    MonoBox b{(x_min + 31) >> 6, (x_max + 32) >> 6, (y_min + 31) >> 6, (y_max + 32) >> 6};
    if (b.l == b.r) {
        if (((x_min + 31) & 63) + s6(x_max) < 31) --b.l; else ++b.r;
    }
    if (b.bo == b.t) {
        if (((y_min + 31) & 63) + s6(y_max) < 31) --b.bo; else ++b.t;
    }
    return b;
}

error::FontResult<void> render_mono(const font::LoadedOutline&, std::int64_t, std::int64_t, std::int64_t,
                                    std::span<std::uint8_t>) {
    return error::fail(error::FontError::Kind::UnimplementedFeature);
}

}  // namespace lettrine::render
