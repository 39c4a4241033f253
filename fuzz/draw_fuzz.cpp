// Drawing through the image core: an image of a random mode and size (at most
// 40 x 40, raw bytes from the input, every storage layout) gets a drawing
// context (its own mode, "RGBA", or another mode) and 1 to 10 drawing calls:
// every shape kind as the binding queues it (lines, rectangles, rounded
// rectangles, ellipses, circles, polygons, arcs, chords, pie slices, points)
// with inks present or absent, coordinates near the image or at the 32-bit
// limits, widths small, huge or negative, angles and radii of every kind; the
// context's own calls (ellipse, pieslice, polygon, polyline, points); and
// bitmap stamps with masks of every accepted mode (and refused ones). Some
// chains are evaluated midway.
//
// The whole drawing runs twice, on the CPU backend alone and with the vector
// backend active (where the processor has it). Checked: nothing crashes or
// reads out of bounds; every evaluated image's mode and storage layout agree
// and its bytes have the length its mode and size give; the two backends give
// the same outcome (mode, size and bytes, or both an error).
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "draw_checks.hpp"
#include "fuzz_input.hpp"
#include "vellum/compute/pool_simd/ops/kernels/point_rows.hpp"
#include "vellum/draw/draw.hpp"
#include "vellum/image.hpp"
#include "vellum/image/modes.hpp"
#include "vellum/pipeline.hpp"

namespace {

using vellum::draw::Draw;
using vellum::image::Image;
using vellum::pipeline::PipelineOp;
using draw_checks::evaluate;
using draw_checks::MODES;
using draw_checks::Outcome;
using draw_checks::set_simd;
using fuzz_input::fail;

constexpr std::int32_t kMin = std::numeric_limits<std::int32_t>::min();
constexpr std::int32_t kMax = std::numeric_limits<std::int32_t>::max();

struct Reader : fuzz_input::Reader {
    // A coordinate: mostly around a 40-pixel image, sometimes far off or at
    // the limits where box sizes overflow.
    std::int32_t coord() {
        const auto c = u8();
        if (c < 200) return static_cast<std::int32_t>(c % 56) - 8;
        switch (c % 8) {
            case 0: return kMin;
            case 1: return kMax;
            case 2: return kMax - u8();
            case 3: return kMin + u8();
            case 4: return static_cast<std::int32_t>(u32());
            case 5: return 1 << 30;
            case 6: return -(1 << 20) + u8();
            default: return 100000;
        }
    }
    std::int32_t width() {
        const auto c = u8();
        if (c < 200) return c % 14;
        if (c < 230) return static_cast<std::int32_t>(u32());
        return c & 1 ? -1 : 1 << 30;
    }
    double number() {
        const auto c = u8();
        if (c < 210) return static_cast<double>(static_cast<std::int16_t>(u16())) / 16.0;
        switch (c % 6) {
            case 0: return std::nan("");
            case 1: return std::numeric_limits<double>::infinity();
            case 2: return -std::numeric_limits<double>::infinity();
            case 3: return 1e300;
            case 4: return -0.0;
            default: {
                double d;
                const std::uint64_t bits = u64();
                std::memcpy(&d, &bits, sizeof d);
                return d;
            }
        }
    }
    std::optional<std::uint32_t> ink() {
        if (u8() % 4 == 0) return std::nullopt;
        return u32();
    }
    std::shared_ptr<std::vector<std::pair<std::int32_t, std::int32_t>>> points() {
        auto p = std::make_shared<std::vector<std::pair<std::int32_t, std::int32_t>>>(u8() % 9);
        for (auto& xy : *p) xy = {coord(), coord()};
        return p;
    }
};

Image make_mask(Reader& r) {
    static constexpr std::string_view mask_modes[] = {"1", "L", "RGBA", "RGBa", "LA", "P"};
    const std::string_view mode = mask_modes[r.u8() % std::size(mask_modes)];
    const std::uint32_t w = r.u8() % 13, h = r.u8() % 13;
    const auto raw = vellum::image::modes::lookup_raw_mode(mode);
    const std::uint64_t bpp = raw->raw_bytes_per_pixel;
    std::vector<std::uint8_t> bytes(bpp ? std::uint64_t{w} * h * bpp : std::uint64_t{(w + 7) / 8} * h);
    for (auto& b : bytes) b = r.flag() ? 0 : r.u8();
    auto img = Image::frombytes(mode, w, h, bytes);
    if (!img) fail();
    return *img;
}

// The exact walk of a curve steps along the whole width of its ellipse
// (rows off the image are skipped, columns are not): an ellipse some
// million pixels wide costs seconds, a known cost rather than a finding.
// Boxes that wide are left out; those whose extent overflows 32 bits (which
// draw nothing) and all others are kept.
bool affordable_curve(std::int64_t x0, std::int64_t y0, std::int64_t x1, std::int64_t y1) {
    constexpr std::int64_t wide = std::int64_t{1} << 22, overflow = std::numeric_limits<std::int32_t>::max();
    const auto fine = [&](std::int64_t d) {
        const std::int64_t m = d < 0 ? -d : d;
        return m <= wide || m > overflow;
    };
    return fine(x1 - x0) && fine(y1 - y0);
}

template <class Op>
Op box_op(Reader& r, std::uint8_t blend) {
    Op op;
    op.fill = r.ink();
    op.outline = r.ink();
    op.blend = blend;
    op.x0 = r.coord();
    op.y0 = r.coord();
    op.x1 = r.coord();
    op.y1 = r.coord();
    op.width = r.width();
    return op;
}

bool op_affordable(const PipelineOp& op) {
    if (const auto* c = op.get_if<PipelineOp::DrawCircle>()) {
        const std::int64_t r = c->radius;
        return affordable_curve(c->center_x - r, c->center_y - r, c->center_x + r, c->center_y + r);
    }
    const auto box = [](const auto& o) { return affordable_curve(o.x0, o.y0, o.x1, o.y1); };
    if (const auto* o = op.get_if<PipelineOp::DrawEllipse>()) return box(*o);
    if (const auto* o = op.get_if<PipelineOp::DrawRoundedRect>()) return box(*o);
    if (const auto* o = op.get_if<PipelineOp::DrawArc>()) return box(*o);
    if (const auto* o = op.get_if<PipelineOp::DrawChord>()) return box(*o);
    if (const auto* o = op.get_if<PipelineOp::DrawPieslice>()) return box(*o);
    return true;
}

std::vector<Outcome> run(std::span<const std::uint8_t> data) {
    Reader r{{data}};
    std::vector<Outcome> seen;
    std::string_view mode;
    Image image = draw_checks::make_image(r, mode, 41);
    std::optional<std::string> draw_mode;
    switch (r.u8() % 4) {
        case 0: break;
        case 1: draw_mode = std::string(mode); break;
        case 2: draw_mode = "RGBA"; break;
        default: draw_mode = std::string(MODES[r.u8() % std::size(MODES)]); break;
    }
    Draw d{.image_mode = std::string(mode), .mode = std::move(draw_mode), .image = std::move(image)};
    const int calls = 1 + r.u8() % 10;
    for (int i = 0; i < calls && !r.in.empty(); ++i) {
        const std::uint8_t blend = r.u8() % 8 == 0 ? r.u8() : (d.blend() ? 1 : 0);
        std::optional<PipelineOp> op;
        const int kind = r.u8() % 16;
        if (std::getenv("VELLUM_FUZZ_TRACE")) {
            std::fprintf(stderr, "call %d: kind %d on %s (drawing mode %s)\n", i, kind, d.image_mode->c_str(),
                         d.mode ? d.mode->c_str() : "-");
        }
        switch (kind) {
            case 0: {
                PipelineOp::DrawLine l;
                l.blend = blend;
                l.x0 = r.coord(), l.y0 = r.coord(), l.x1 = r.coord(), l.y1 = r.coord();
                l.ink = r.u32();
                l.width = r.width();
                op = PipelineOp{l};
                break;
            }
            case 1: op = PipelineOp{box_op<PipelineOp::DrawRectangle>(r, blend)}; break;
            case 2: {
                PipelineOp::DrawRoundedRect rr;
                rr.fill = r.ink(), rr.outline = r.ink(), rr.blend = blend;
                rr.x0 = r.coord(), rr.y0 = r.coord(), rr.x1 = r.coord(), rr.y1 = r.coord();
                rr.width = r.width();
                rr.radius = r.number();
                op = PipelineOp{rr};
                break;
            }
            case 3: op = PipelineOp{box_op<PipelineOp::DrawEllipse>(r, blend)}; break;
            case 4: {
                PipelineOp::DrawCircle c;
                c.fill = r.ink(), c.outline = r.ink(), c.blend = blend;
                c.center_x = r.coord(), c.center_y = r.coord();
                c.radius = r.flag() ? r.coord() : static_cast<std::int32_t>(r.u8() % 30);
                c.width = r.width();
                op = PipelineOp{c};
                break;
            }
            case 5: {
                PipelineOp::DrawPolygon p;
                p.fill = r.ink(), p.outline = r.ink(), p.blend = blend;
                p.width = r.width();
                p.points = r.points();
                op = PipelineOp{std::move(p)};
                break;
            }
            case 6: {
                PipelineOp::DrawArc a;
                a.ink = r.ink(), a.blend = blend;
                a.x0 = r.coord(), a.y0 = r.coord(), a.x1 = r.coord(), a.y1 = r.coord();
                a.width = r.width();
                a.start = r.number(), a.end = r.number();
                op = PipelineOp{a};
                break;
            }
            case 7:
            case 8: {
                auto c = box_op<PipelineOp::DrawChord>(r, blend);
                c.start = r.number(), c.end = r.number();
                if (r.flag()) {
                    op = PipelineOp{c};
                } else {
                    PipelineOp::DrawPieslice p;
                    p.fill = c.fill, p.outline = c.outline, p.blend = c.blend;
                    p.x0 = c.x0, p.y0 = c.y0, p.x1 = c.x1, p.y1 = c.y1, p.width = c.width;
                    p.start = c.start, p.end = c.end;
                    op = PipelineOp{p};
                }
                break;
            }
            case 9: {
                PipelineOp::DrawPoint p;
                p.ink = r.u32(), p.blend = blend;
                p.points = r.points();
                op = PipelineOp{std::move(p)};
                break;
            }
            case 10: {  // the context's own calls, with its ink rules
                const auto x0 = r.coord(), y0 = r.coord(), x1 = r.coord(), y1 = r.coord();
                const auto fill = r.ink(), outline = r.ink();
                const auto width = r.width();
                const bool curve_ok = affordable_curve(x0, y0, x1, y1);
                switch (r.u8() % 5) {
                    case 0:
                        if (curve_ok) (void)d.ellipse(x0, y0, x1, y1, fill, outline, width);
                        break;
                    case 1: {
                        const double start = r.number(), end = r.number();
                        if (curve_ok) d.pieslice(x0, y0, x1, y1, start, end, fill, outline, width);
                        break;
                    }
                    case 2: d.polygon({{x0, y0}, {x1, y1}, {x0, y1}}, fill, outline, width); break;
                    case 3: d.polyline({{x0, y0}, {x1, y1}, {y0, x1}}, fill.value_or(0), width); break;
                    default: d.points({{x0, y0}, {x1, y1}}, outline.value_or(1)); break;
                }
                break;
            }
            case 11:
            case 12: {
                const Image mask = make_mask(r);
                const auto x = r.coord(), y = r.coord();
                (void)d.bitmap(x, y, mask, r.ink());
                break;
            }
            case 13: seen.push_back(evaluate(d.image)); break;
            default: {  // a box shape with a small box, so that most of them draw
                auto e = box_op<PipelineOp::DrawEllipse>(r, blend);
                e.x0 = static_cast<std::int32_t>(r.u8() % 48) - 4;
                e.y0 = static_cast<std::int32_t>(r.u8() % 48) - 4;
                e.x1 = e.x0 + r.u8() % 12;
                e.y1 = e.y0 + r.u8() % 12;
                if (r.flag()) op = PipelineOp{e};
                else {
                    PipelineOp::DrawRectangle b;
                    b.fill = e.fill, b.outline = e.outline, b.blend = e.blend;
                    b.x0 = e.x0, b.y0 = e.y0, b.x1 = e.x1, b.y1 = e.y1, b.width = e.width % 4;
                    op = PipelineOp{b};
                }
                break;
            }
        }
        if (op && !op_affordable(*op)) op.reset();
        if (op) d.image = std::move(d.image).push_op_replacing(std::move(*op));
    }
    seen.push_back(evaluate(d.image));
    return seen;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> in(data, size);
    set_simd(false);
    const std::vector<Outcome> cpu = run(in);
    if (!vellum::compute::pool_simd::ops::kernels::vector_rows_supported()) return 0;
    set_simd(true);
    const std::vector<Outcome> simd = run(in);
    set_simd(false);
    if (simd != cpu) fail();
    return 0;
}
