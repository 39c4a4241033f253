// Where a pasted rectangle lands (vellum::ops::paste_region): the part of a source
// of sw x sh placed at a signed position (x, y) that falls inside a destination of
// dw x dh, and the row copy of that part between two buffers of one layout. The
// paste kernel and the crop front end's out-of-bounds canvas both place pixels
// through these, so clipping is decided in one place.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>

namespace vellum::ops::paste_region {

struct Clip {
    std::uint32_t sx0 = 0, sy0 = 0;  // first source column and row that land inside
    std::uint32_t dx0 = 0, dy0 = 0;  // where they land
    std::uint32_t cw = 0, ch = 0;    // the size of the part inside (0 when nothing lands)
};

// All differences saturate at 0, so any i64 position is safe.
constexpr Clip clip(std::uint32_t dw, std::uint32_t dh, std::uint32_t sw, std::uint32_t sh, std::int64_t x,
                    std::int64_t y) noexcept {
    const auto side = [](std::uint32_t d, std::uint32_t s, std::int64_t p, std::uint32_t& s0, std::uint32_t& d0,
                         std::uint32_t& c) {
        s0 = p >= 0 ? 0 : (p <= -static_cast<std::int64_t>(s) ? s : static_cast<std::uint32_t>(-p));
        d0 = p <= 0 ? 0 : (p >= static_cast<std::int64_t>(d) ? d : static_cast<std::uint32_t>(p));
        c = std::min(d - d0, s - s0);
    };
    Clip r;
    side(dw, sw, x, r.sx0, r.dx0, r.cw);
    side(dh, sh, y, r.sy0, r.dy0, r.ch);
    if (r.cw == 0 || r.ch == 0) r.cw = r.ch = 0;
    return r;
}

// Copies the clipped part of `src` into `dst` (buffers of one layout), row by row.
template <typename Buffer>
void copy_clipped(const Buffer& src, Buffer& dst, const Clip& c) {
    constexpr std::size_t n = Buffer::CHANNEL_COUNT;
    const auto in = src.inner_pixels();
    auto out = dst.inner_pixels_mut();
    const std::size_t sw = src.width();
    const std::size_t dw = dst.width();
    for (std::size_t j = 0; j < c.ch; ++j) {
        const std::size_t from = ((c.sy0 + j) * sw + c.sx0) * n;
        const std::size_t to = ((c.dy0 + j) * dw + c.dx0) * n;
        std::copy_n(in.begin() + static_cast<std::ptrdiff_t>(from), static_cast<std::ptrdiff_t>(c.cw * n),
                    out.begin() + static_cast<std::ptrdiff_t>(to));
    }
}

}  // namespace vellum::ops::paste_region
