// Text through the image core: a font (the embedded one, or one of the small
// faces of tests/data: hinted outlines, a bitmap strike, colour layers, a
// colour strike) at a size from the input (sometimes zero, negative, NaN or
// huge), then 1 to 4 calls of text or multiline text onto an image of a random
// mode and size through a drawing context, with random strings (ASCII, Latin-1,
// other planes, newlines), positions near the image, far off it or at the
// 32-bit limits, anchors valid and not, strokes of every width (negative,
// past the pixel limit, past the widest taken), embedded
// colour and monochrome masks; each call also asks the font for the mask cut
// to a window and for the whole mask (under a wide stroke, those of the text's
// first characters).
//
// Checked: nothing crashes or reads out of bounds; every evaluated image's mode,
// layout and byte length agree; a mask cut to a window fails exactly when the
// whole mask does and holds the whole mask's bytes there, placed the same way;
// the vector backend gives the same outcome as the CPU (text itself draws on
// the CPU, the queued shapes before it on either).
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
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
#include "vellum/font/default_font.hpp"
#include "vellum/font/outline_font.hpp"
#include "vellum/font/outline_font/text_mask.hpp"
#include "vellum/font/text_options.hpp"
#include "vellum/image.hpp"
#include "vellum/pipeline.hpp"

#ifndef VELLUM_FUZZ_FONT_DIR
#define VELLUM_FUZZ_FONT_DIR "tests/data/fonts"
#endif

namespace {

using draw_checks::Outcome;
using fuzz_input::fail;
using vellum::font::ImageFontTextOptions;
using vellum::font::OutlineFont;
namespace of = vellum::font::outline_font;

using Bytes = std::shared_ptr<const std::vector<std::uint8_t>>;

// The faces, read once: the embedded font first, then those of tests/data
// that can be read (a replay elsewhere still has the embedded one).
const std::vector<Bytes>& faces() {
    static const std::vector<Bytes> all = [] {
        std::vector<Bytes> out{vellum::font::default_font::shared_bytes()};
        for (const char* name : {"hinted-seed.ttf", "strike-seed.ttf", "colour-v0.ttf", "colour-strike.ttf"}) {
            std::ifstream f(std::string(VELLUM_FUZZ_FONT_DIR) + "/" + name, std::ios::binary);
            if (!f) continue;
            out.push_back(std::make_shared<const std::vector<std::uint8_t>>(std::istreambuf_iterator<char>(f),
                                                                             std::istreambuf_iterator<char>()));
        }
        return out;
    }();
    return all;
}

struct Reader : fuzz_input::Reader {
    std::int32_t coord() {
        const auto c = u8();
        if (c < 200) return static_cast<std::int32_t>(c % 96) - 32;
        switch (c % 6) {
            case 0: return std::numeric_limits<std::int32_t>::min();
            case 1: return std::numeric_limits<std::int32_t>::max();
            case 2: return static_cast<std::int32_t>(u32());
            case 3: return -3000 - u8();
            case 4: return 3000 + u8();
            default: return 1 << 30;
        }
    }
    float size() {
        const auto c = u8();
        if (c < 230) return 1.0f + c % 60 + u8() / 256.0f;
        switch (c % 6) {
            case 0: return 0.0f;
            case 1: return -5.0f;
            case 2: return std::nanf("");
            case 3: return 300.0f;
            case 4: return 0.25f;
            default: return std::numeric_limits<float>::infinity();
        }
    }
    float stroke() {
        const auto c = u8();
        if (c < 150) return 0.0f;
        if (c < 230) return (c % 16) / 4.0f;
        switch (c % 5) {
            case 0: return -1.0f;
            case 1: return std::nanf("");
            case 2: return 12.0f;
            case 3: return 1e9f;
            default: {
                // Wide ones: a stroke whose whole mask is past the pixel
                // limit but that draws where it lands, the widest that is
                // taken (no glyph bitmap holds it), a negative one wider
                // than the glyphs, and a small one.
                static constexpr float wide[] = {0.01f, 9000.0f, 32767.0f, -40.0f, 300.0f};
                return wide[u8() % std::size(wide)];
            }
        }
    }
    std::optional<std::string> anchor() {
        static constexpr const char* good[] = {"la", "lt", "lm", "ls", "lb", "ld", "ma", "mm", "ms", "rb", "rd", "rt"};
        const auto c = u8();
        if (c < 128) return std::nullopt;
        if (c < 240) return std::string(good[c % std::size(good)]);
        switch (c % 4) {
            case 0: return std::string("xx");
            case 1: return std::string("l");
            case 2: return std::string("lab");
            default: return std::string();
        }
    }
    // Valid UTF-8 of up to 24 characters.
    std::string text() {
        std::string out;
        const int n = u8() % 25;
        for (int i = 0; i < n && !in.empty(); ++i) {
            const auto c = u8();
            std::uint32_t cp;
            if (c < 150) cp = 0x20 + c % 0x5F;
            else if (c < 180) cp = '\n';
            else if (c < 210) cp = 0xA0 + u8() % 0x60;
            else if (c < 230) cp = u16() % 0xD800;
            else cp = 0x10000 + u16();
            if (cp < 0x80) {
                out += static_cast<char>(cp);
            } else if (cp < 0x800) {
                out += static_cast<char>(0xC0 | cp >> 6);
                out += static_cast<char>(0x80 | (cp & 0x3F));
            } else if (cp < 0x10000) {
                out += static_cast<char>(0xE0 | cp >> 12);
                out += static_cast<char>(0x80 | (cp >> 6 & 0x3F));
                out += static_cast<char>(0x80 | (cp & 0x3F));
            } else {
                out += static_cast<char>(0xF0 | cp >> 18);
                out += static_cast<char>(0x80 | (cp >> 12 & 0x3F));
                out += static_cast<char>(0x80 | (cp >> 6 & 0x3F));
                out += static_cast<char>(0x80 | (cp & 0x3F));
            }
        }
        return out;
    }
};

// The first `n` characters of UTF-8 text.
std::string_view first_characters(std::string_view text, int n) {
    std::size_t end = 0;
    for (int i = 0; i < n && end < text.size(); ++i) {
        ++end;  // the lead byte, then its continuation bytes
        while (end < text.size() && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) ++end;
    }
    return text.substr(0, end);
}

// The masks' bytes per pixel.
std::size_t bytes_per_pixel(const ImageFontTextOptions& o) { return o.uses_color_mask() ? 4 : 1; }

// The cut mask against the whole one: the whole mask's bytes inside the
// window, placed alike; the same failure, except that glyphs the window
// leaves out are not rendered (a failure of their rendering alone is not
// seen: the window that takes everything must still fail the same way).
void check_window(const OutlineFont& font, std::string_view text, const ImageFontTextOptions& o,
                  const of::MaskWindow& window) {
    auto whole = of::getmask2_with_options(font, text, o);
    auto cut = of::getmask2_in_window(font, text, o, window);
    if (std::getenv("VELLUM_FUZZ_TRACE")) {
        auto said = [](const auto& r) { return r ? std::string("ok") : r.error().text() ? *r.error().text() : "?"; };
        std::fprintf(stderr, "mask of %zu bytes, stroke %g, anchor %s, mode %s, colour %d: whole %s, cut %s\n",
                     text.size(), double(o.stroke_width), o.anchor ? o.anchor->c_str() : "-",
                     o.mode ? o.mode->c_str() : "-", int(o.uses_color_mask()), said(whole).c_str(),
                     said(cut).c_str());
    }
    if (whole && !cut) fail();
    if (!whole) {
        // The same failure; or, where the window leaves glyphs out (their
        // rendering is skipped), the failure of the same call with a window
        // that takes everything.
        const auto same = [&](const auto& other) {
            const std::string* a = whole.error().text();
            const std::string* b = other ? nullptr : other.error().text();
            return !other && (a == nullptr) == (b == nullptr) && (!a || *a == *b);
        };
        if (same(cut)) return;
        constexpr std::int64_t far = std::int64_t{1} << 40;
        if (!same(of::getmask2_in_window(font, text, o, of::MaskWindow{-far, -far, far, far}))) fail();
        return;
    }
    const std::size_t n = bytes_per_pixel(o);
    const auto& wm = whole->mask;
    const auto& cm = cut->mask;
    // The window in the whole mask's coordinates.
    const std::int64_t x0 = std::max<std::int64_t>(0, window.x0 - whole->x);
    const std::int64_t y0 = std::max<std::int64_t>(0, window.y0 - whole->y);
    const std::int64_t x1 = std::min<std::int64_t>(wm.width, window.x1 - whole->x);
    const std::int64_t y1 = std::min<std::int64_t>(wm.height, window.y1 - whole->y);
    if (wm.width <= 0 || wm.height <= 0 || x1 <= x0 || y1 <= y0) {
        if (cm.width > 0 && cm.height > 0) fail();
        return;
    }
    if (cm.width != x1 - x0 || cm.height != y1 - y0) fail();
    if (std::int64_t{cut->x} != whole->x + x0 || std::int64_t{cut->y} != whole->y + y0) fail();
    if (cm.buffer.size() != static_cast<std::size_t>(cm.width) * cm.height * n) fail();
    for (std::int64_t y = y0; y < y1; ++y) {
        const auto* a = &wm.buffer[(static_cast<std::size_t>(y) * wm.width + static_cast<std::size_t>(x0)) * n];
        const auto* b = &cm.buffer[static_cast<std::size_t>(y - y0) * cm.width * n];
        if (std::memcmp(a, b, static_cast<std::size_t>(x1 - x0) * n) != 0) fail();
    }
}

std::vector<Outcome> run(std::span<const std::uint8_t> data, bool check_masks) {
    Reader r{{data}};
    std::vector<Outcome> seen;
    const auto& all = faces();
    const Bytes face = all[r.u8() % all.size()];
    auto font = of::load_truetype_with_index(face, 0, std::nullopt, std::nullopt, r.size());
    if (!font) return seen;
    std::string_view mode;
    vellum::image::Image image = draw_checks::make_image(r, mode, 65);
    std::optional<std::string> draw_mode;
    if (r.u8() % 3 == 0) draw_mode = r.flag() ? std::string("RGBA") : std::string(draw_checks::MODES[r.u8() % 18]);
    vellum::draw::Draw d{.image_mode = std::string(mode), .mode = std::move(draw_mode), .image = std::move(image)};
    if (r.flag()) {  // a queued shape under the text
        vellum::pipeline::PipelineOp::DrawRectangle b;
        b.fill = r.u32();
        b.x0 = r.u8() % 40, b.y0 = r.u8() % 40, b.x1 = b.x0 + r.u8() % 30, b.y1 = b.y0 + r.u8() % 30;
        b.blend = d.blend() ? 1 : 0;
        d.image = std::move(d.image).push_op_replacing(vellum::pipeline::PipelineOp{b});
    }
    const int calls = 1 + r.u8() % 4;
    for (int i = 0; i < calls && !r.in.empty(); ++i) {
        ImageFontTextOptions o;
        o.draw_call = true;
        o.anchor = r.anchor();
        o.stroke_width = r.stroke();
        o.embedded_color = r.u8() % 4 == 0;
        const std::uint32_t ink = r.u32();
        const std::int32_t x = r.coord(), y = r.coord();
        const std::string text = r.text();
        if (r.flag()) {
            const double spacing = static_cast<double>(static_cast<std::int8_t>(r.u8()));
            (void)d.multiline_text_with_options(text, *font, ink, o, x, y, spacing);
        } else {
            (void)d.text_with_options_inner(x, y, text, *font, ink, o);
        }
        // The masks drawing asks for: stroked ones filled, monochrome on
        // some images. (Read on both runs, so that they read alike.)
        ImageFontTextOptions m = o.clone();
        if (m.stroke_width != 0.0f) m.stroke_filled = true;
        if (r.flag()) m.mode = "1";
        of::MaskWindow window{r.coord(), r.coord(), r.coord(), r.coord()};
        // Checking the masks costs the pixels they paste, 30 to 50 ns each
        // under the sanitizers: every glyph across its own bitmap (the whole
        // mask) and across its part of the window (the cut). A stroke of 100
        // pixels or more (300 and 9000 here) gives each glyph a bitmap of
        // hundreds of thousands of pixels or more, and one of 9000 covers any
        // window: 22 glyphs stroked by 9000 under a cut of 2048 a side took
        // 2.5 to 5 s, four calls of 24 glyphs stroked by 300 3.5 s. So under
        // such a stroke the masks are those of the text's first three
        // characters (a glyph overlapped by a neighbour on each side) through
        // a window at most 512 pixels a side, and an input then takes a few
        // tenths of a second at most. Other strokes keep the whole text and
        // windows of 2048 a side: their glyphs, a few hundred pixels a side at
        // most, bound the cut, and a cut of hundreds of millions of pixels
        // finds nothing a smaller one would not.
        const bool wide = std::fabs(m.stroke_width) >= 100.0f;
        const std::int64_t side = wide ? 512 : 2048;
        window.x1 = std::min(window.x1, window.x0 + side);
        window.y1 = std::min(window.y1, window.y0 + side);
        const std::string_view checked = wide ? first_characters(text, 3) : std::string_view(text);
        if (check_masks && text.find('\n') == std::string::npos) check_window(*font, checked, m, window);
        if (r.u8() % 3 == 0) seen.push_back(draw_checks::evaluate(d.image));
    }
    seen.push_back(draw_checks::evaluate(d.image));
    return seen;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> in(data, size);
    draw_checks::set_simd(false);
    const std::vector<Outcome> cpu = run(in, true);
    if (!vellum::compute::pool_simd::ops::kernels::vector_rows_supported()) return 0;
    draw_checks::set_simd(true);
    const std::vector<Outcome> simd = run(in, false);
    draw_checks::set_simd(false);
    if (simd != cpu) fail();
    return 0;
}
