/*
 * Reads one glyph's raw data from 'glyf' with BeReader, whose reads can fail. glyf_points finds
 * the glyph's byte range through 'loca', reads the contour count and xMin, then hands the glyph's
 * bytes to read_simple or read_composite to fill a GlyfPoints. Any failed read empties the whole
 * result.
 */
#include "glyf_points.hpp"

#include "lettrine/be_reader.hpp"

namespace lettrine_dump {

using lettrine::be_reader::BeReader;

namespace {

bool read_simple(const BeReader& r, std::int16_t contours, GlyfPoints& out) {
    // Contour end indexes start after the 10-byte glyph header.
    std::uint64_t at = 10;
    for (int c = 0; c < contours; ++c, at += 2) {
        auto e = r.u16(at);
        if (!e) return false;
        out.contour_ends.push_back(*e);
    }
    // The point count is the last contour end plus one: ends 3 and 7 give 8 points.
    const std::size_t n = contours > 0 ? std::size_t{out.contour_ends.back()} + 1 : 0;
    auto instruction_length = r.u16(at);
    if (!instruction_length) return false;
    at += 2 + *instruction_length;
    std::vector<std::uint8_t> flags;
    while (flags.size() < n) {
        auto f = r.u8(at++);
        if (!f) return false;
        flags.push_back(*f);
        // Bit 8 means the next byte repeats this flag that many more times, and the copy stops at
        // the point count.
        if (*f & 8) {
            auto repeat = r.u8(at++);
            if (!repeat) return false;
            for (int k = 0; k < *repeat && flags.size() < n; ++k) flags.push_back(*f);
        }
    }
    // Each coordinate is a delta added to the running position. With the short bit, one unsigned
    // byte is read and same_bit gives its sign; with neither bit, an int16 is read; same_bit alone
    // keeps the previous position. All x values are read before any y value.
    auto coords = [&](std::vector<std::int32_t>& v, std::uint8_t short_bit, std::uint8_t same_bit) {
        std::int32_t pos = 0;
        for (std::uint8_t f : flags) {
            if (f & short_bit) {
                auto d = r.u8(at++);
                if (!d) return false;
                pos += (f & same_bit) ? *d : -std::int32_t{*d};
            } else if (!(f & same_bit)) {
                auto d = r.i16(at);
                if (!d) return false;
                pos += *d;
                at += 2;
            }
            v.push_back(pos);
        }
        return true;
    };
    return coords(out.xs, 2, 16) && coords(out.ys, 4, 32);
}

bool read_composite(const BeReader& r, GlyfPoints& out) {
    out.composite = true;
    std::uint64_t at = 10;
    for (;;) {
        auto flags = r.u16(at);
        if (!flags) return false;
        // Skips the flags and the component's glyph index.
        at += 4;
        std::int32_t a = 0;
        std::int32_t b = 0;
        if (*flags & 1) {
            auto x = r.i16(at);
            auto y = r.i16(at + 2);
            if (!x || !y) return false;
            a = *x, b = *y;
            at += 4;
        } else {
            auto x = r.i8(at);
            auto y = r.i8(at + 1);
            if (!x || !y) return false;
            a = *x, b = *y;
            at += 2;
        }
        // Skips the transform, whose size depends on which of bits 8, 0x40 and 0x80 is set.
        if (*flags & 8) at += 2;
        else if (*flags & 0x40) at += 4;
        else if (*flags & 0x80) at += 8;
        out.xs.push_back(a);
        out.ys.push_back(b);
        out.xy_offsets.push_back((*flags & 2) != 0);
        // A clear bit 0x20 ends the component list.
        if (!(*flags & 0x20)) return true;
    }
}

}  // namespace

std::optional<GlyfPoints> glyf_points(std::span<const std::uint8_t> loca, std::span<const std::uint8_t> glyf,
                                      bool long_offsets, std::uint32_t glyph) {
    const BeReader l(loca);
    std::optional<std::uint64_t> begin, end;
    if (long_offsets) {
        begin = l.u32(4 * std::uint64_t{glyph});
        end = l.u32(4 * std::uint64_t{glyph} + 4);
    } else {
        auto b = l.u16(2 * std::uint64_t{glyph});
        auto e = l.u16(2 * std::uint64_t{glyph} + 2);
        // Short offsets are stored halved, so they are doubled into byte offsets.
        if (b && e) begin = std::uint64_t{*b} * 2, end = std::uint64_t{*e} * 2;
    }
    if (!begin || !end || *end < *begin || *end > glyf.size()) return std::nullopt;
    GlyfPoints out;
    // Equal offsets mean an empty glyph: no points and x_min 0.
    if (*end == *begin) return out;
    const BeReader r(glyf.subspan(*begin, *end - *begin));
    auto contours = r.i16(0);
    auto x_min = r.i16(2);
    if (!contours || !x_min) return std::nullopt;
    out.x_min = *x_min;
    const bool ok = *contours >= 0 ? read_simple(r, *contours, out) : read_composite(r, out);
    if (!ok) return std::nullopt;
    return out;
}

}  // namespace lettrine_dump
