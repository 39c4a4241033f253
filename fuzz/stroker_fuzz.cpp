// The outline stroker on hostile outlines: random points (small and huge),
// tags, contour ends, radii, joins and miter limits go through ParseOutline,
// both count operations and the exports. Nothing may crash, hang or grow
// without bound; a result must be one of the stroker's codes, the counts
// must describe exactly what the exports append, and every exported
// contour end must lie inside the outline.
#include <cstddef>
#include <cstdint>
#include <span>

#include "fuzz_input.hpp"
#include "lettrine/ffi/error_codes.hpp"
#include "lettrine/ffi/handles/stroker.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace lettrine::ffi;
    using namespace lettrine::ffi::handles;
    fuzz_input::Reader in{std::span<const std::uint8_t>(data, size)};

    const std::uint8_t setting = in.u8();
    std::int64_t radius = static_cast<std::int16_t>(in.u16());
    if (setting & 1) radius = static_cast<std::int64_t>(in.u64());
    const std::uint32_t join = in.u8() % 6;
    const std::int64_t miter = (setting & 2) ? static_cast<std::int64_t>(in.u64()) : in.u32() % 0x80000;
    const int shift = (setting & 4) ? in.u8() % 48 : 0;

    LT_Outline o;
    const std::size_t npoints = in.u8();
    for (std::size_t i = 0; i < npoints; ++i) {
        const auto x = static_cast<std::int16_t>(in.u16()), y = static_cast<std::int16_t>(in.u16());
        o.points.push_back({std::int64_t{x} * (std::int64_t{1} << shift), std::int64_t{y} * (std::int64_t{1} << shift)});
    }
    const std::size_t ntags = in.flag() ? npoints : in.u8() % (npoints + 1);
    for (std::size_t i = 0; i < ntags; ++i) o.tags.push_back(in.u8());
    const std::size_t ncontours = in.u8() % 8;
    const bool valid_ends = in.flag();
    std::uint32_t end = 0;
    for (std::size_t c = 0; c < ncontours; ++c) {
        end = valid_ends ? end + 1 + in.u8() % 16 : in.u16();
        o.contours.push_back(static_cast<std::uint16_t>(end));
    }

    LT_Stroker h = LT_Stroker_Create();
    LT_Stroker_Configure(h, radius, 1, join, miter);
    const std::int32_t code = LT_Stroker_ParseOutline(h, o);
    if (code != LT_Err_Ok && code != LT_Err_Invalid_Outline) fuzz_input::fail();

    const auto both = LT_Stroker_GetCounts(h);
    if (!both && both.error() != LT_Err_Invalid_Outline) fuzz_input::fail();
    const StrokerCounts left = LT_Stroker_GetBorderCounts(h, 0);
    const StrokerCounts right = LT_Stroker_GetBorderCounts(h, 1);
    LT_Outline out;
    out.points.assign(in.u8(), LT_Vector{});
    out.tags.assign(out.points.size(), 1);
    const std::size_t base = out.points.size();
    LT_Stroker_ExportBorder(h, 0, out);
    const std::size_t after_left = out.points.size();
    LT_Stroker_ExportBorder(h, 1, out);
    if (both) {
        if (after_left - base != left.points || out.points.size() - after_left != right.points) fuzz_input::fail();
        if (both->points != left.points + right.points || both->contours != left.contours + right.contours)
            fuzz_input::fail();
        if (out.contours.size() != both->contours) fuzz_input::fail();
    }
    if (out.tags.size() != out.points.size()) fuzz_input::fail();
    for (const std::uint16_t e : out.contours)
        if (e < base || e >= out.points.size()) fuzz_input::fail();
    for (const std::uint8_t t : out.tags)
        if (t > 2) fuzz_input::fail();
    (void)outline_snapshot_to_core(out);
    LT_Stroker_Done(h);
    return 0;
}
