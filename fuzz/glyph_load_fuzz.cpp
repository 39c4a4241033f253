// Loading and rendering glyphs of hostile font files through the one load
// entry: the whole input is the font; its last bytes also choose the size,
// extra load flags and a face transform. The first glyphs load in every load
// mode (bytecode, automatic, light, unhinted, font units, without
// recursion, pedantic) and render in the four targets. Nothing may crash,
// hang or read out of bounds, and every slot must be consistent: a bitmap
// holds its rows, an outline's contour ends index its points.
#include <cstddef>
#include <algorithm>
#include <cstdint>
#include <span>

#include "fuzz_input.hpp"
#include "lettrine/api/face.hpp"

namespace {

using namespace lettrine;
namespace lf = font::load_flag;

void check(const api::GlyphSlot& s) {
    if (s.bitmap) {
        const auto& b = *s.bitmap;
        if (b.pitch < 0 || b.buffer.size() < std::size_t{b.rows} * static_cast<std::uint32_t>(b.pitch)) {
            fuzz_input::fail();
        }
    }
    if (s.outline) {
        const auto& o = *s.outline;
        for (const std::int16_t e : o.contour_ends) {
            // Outlines of more than 32,767 points carry negative ends; the
            // rasterisers refuse those.
            if (e >= 0 && static_cast<std::size_t>(e) >= o.points.size()) fuzz_input::fail();
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> file(data, size);
    fuzz_input::Reader params{file.last(std::min<std::size_t>(size, 8))};
    const int ppem = 1 + params.u8() % 64;
    const std::uint32_t extra = params.u32() & 0x3FFFF;
    const std::uint8_t shape = params.u8();
    auto font = font::Font::memory_face(file, 0, static_cast<float>(ppem));
    if (!font) return 0;
    (void)font->request_size({ppem * 64, (shape & 1 ? ppem + 3 : ppem) * 64, 0, 0, 0});
    const std::uint32_t glyphs = std::min<std::uint32_t>(font->data().maxp.num_glyphs, 12);
    const std::uint32_t modes[] = {0, lf::kForceAutohint, lf::kTargetLight, lf::kNoHinting, lf::kNoScale,
                                   lf::kNoRecurse, lf::kPedantic, lf::kNoAutohint, extra};
    const std::uint32_t targets[] = {lf::kRender, lf::kRender | lf::kTargetMono, lf::kRender | lf::kTargetLcd,
                                     lf::kRender | lf::kTargetLcdV};
    for (std::uint32_t g = 0; g < glyphs; ++g) {
        for (const std::uint32_t mode : modes) {
            for (const std::uint32_t target : targets) {
                api::GlyphTransform t;
                if (shape & 2) t = {1, 0x10000, 0x4000, -0x2000, 0x12000, 17, -40};
                auto slot = api::Face::load_glyph_from_font(*font, g, font::CoreLoadFlags{mode | target}, t);
                if (slot) check(*slot);
            }
        }
    }
    return 0;
}
