// Both rasterisers and every render mode on hostile outlines: random
// points, tags, contour ends, flags, boxes and placements. Nothing may
// crash, hang or touch memory outside the bitmap; a success must hand back
// a buffer that holds pitch x rows bytes within the size limit, and a
// failure must be one of the two errors rendering can give.
#include <cstddef>
#include <cstdint>
#include <span>

#include "fuzz_input.hpp"
#include "lettrine/api/render_transform.hpp"
#include "lettrine/render.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace lettrine;
    static grays::RasterScratch scratch;  // reused, as a face reuses its own
    fuzz_input::Reader in{std::span<const std::uint8_t>(data, size)};
    const std::uint8_t mode = in.u8() % 5;
    font::LoadedOutline o;
    o.flags = static_cast<std::int32_t>(in.u16());
    const int shift = in.u8() % 9;
    const std::size_t npoints = in.u8();
    const std::size_t ncontours = in.u8() % 8;
    const bool valid_ends = in.flag();
    const bool place = in.flag();
    const std::size_t ntags = in.flag() ? npoints : in.u8() % (npoints + 1);
    for (std::size_t i = 0; i < npoints; ++i) {
        const auto x = static_cast<std::int16_t>(in.u16()), y = static_cast<std::int16_t>(in.u16());
        o.points.push_back({std::int32_t{x} * (1 << shift), std::int32_t{y} * (1 << shift), in.u8()});
    }
    for (std::size_t i = 0; i < ntags; ++i) o.tags.push_back(in.u8());
    std::int32_t end = -1;
    for (std::size_t c = 0; c < ncontours; ++c) {
        if (valid_ends) {
            end += 1 + in.u8() % 16;
            o.contour_ends.push_back(static_cast<std::int16_t>(end));
        } else {
            o.contour_ends.push_back(static_cast<std::int16_t>(in.u16()));
        }
    }
    o.contour_count = static_cast<std::int32_t>(in.flag() ? ncontours : in.u8() % 10);
    const std::size_t nmodes = in.u8() % 4;
    for (std::size_t i = 0; i < nmodes; ++i) o.contour_modes.push_back(in.u8());
    if (place) {
        api::place_outline(o);
    } else {
        o.box = {static_cast<std::int16_t>(in.u16()), static_cast<std::int16_t>(in.u16()),
                 static_cast<std::int16_t>(in.u16()), static_cast<std::int16_t>(in.u16())};
        o.left = static_cast<std::int16_t>(in.u16());
        o.bottom = static_cast<std::int16_t>(in.u16());
        o.top = static_cast<std::int16_t>(in.u16());
    }
    std::optional<std::pair<std::uint16_t, std::uint16_t>> limit;
    if (in.flag()) limit = std::pair<std::uint16_t, std::uint16_t>(in.u16(), in.u16());
    const std::int32_t left = o.left, bottom = o.bottom, top = o.top;
    auto r = render::render_loaded_outline(std::move(o), left, bottom, top, mode, limit, scratch);
    if (!r) {
        const auto k = r.error().kind();
        if (k != error::FontError::Kind::RasterizerBufferOverflow && k != error::FontError::Kind::InvalidGlyphOutline)
            fuzz_input::fail();
        return 0;
    }
    const auto& bm = *r;
    if (bm.buffer.size() > render::kMaxBitmapBytes) fuzz_input::fail();
    if (bm.pitch < 0 || bm.buffer.size() != static_cast<std::size_t>(bm.pitch) * bm.rows) fuzz_input::fail();
    return 0;
}
