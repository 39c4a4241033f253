// Glyph outline loading on hostile bytes. The first byte picks the form:
// 1 (mod 4): a 'loca' of the given length followed by 'glyf', every glyph
// loaded plain, scaled and grid-rounded; 2 and 3: a 'CFF ' or 'CFF2' table,
// every charstring drawn; 0: a whole SFNT file, opened as per-face glyph
// data, its first glyphs loaded through the cache, scaled and measured.
// Nothing may crash, hang or read out of bounds; a loaded outline's contour
// ends must index its points.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "fuzz_input.hpp"
#include "lettrine/tables.hpp"
#include "lettrine/tt/cff.hpp"
#include "lettrine/tt/glyf.hpp"

namespace {

void check(const lettrine::tt::glyf::GlyphOutline& o) {
    if (o.end_points.size() != o.contour_count) std::abort();
    if (!o.end_points.empty() && o.end_points.back() >= o.points.size()) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace lettrine;
    fuzz_input::Reader params{std::span<const std::uint8_t>(data, size)};
    const std::uint8_t form = params.u8() & 3;
    if (form == 2 || form == 3) {
        auto draw = [](const auto& table) {
            const std::size_t glyphs = std::min<std::size_t>(table.charstrings.size(), 512);
            for (std::size_t g = 0; g < glyphs; ++g) {
                if (auto o = table.load_glyph(static_cast<std::uint16_t>(g))) check(*o);
            }
        };
        if (form == 2) {
            if (auto t = tt::cff::parse_cff(params.in)) draw(*t);
        } else if (auto t = tt::cff::parse_cff2(params.in)) {
            draw(*t);
        }
        return 0;
    }
    if (form == 1) {
        const std::uint16_t loca_format = params.u8() & 1;
        const std::uint16_t loca_want = params.u16();
        const auto scale = static_cast<std::int32_t>(params.u32());
        const std::size_t loca_len = std::min<std::size_t>(loca_want, params.in.size());
        const auto loca = params.in.first(loca_len);
        const auto glyf = params.in.subspan(loca_len);
        tt::hmtx::HmtxTable hmtx;
        hmtx.metrics.push_back({500, 10});
        const std::size_t glyphs = std::min<std::size_t>(loca_len / (loca_format ? 4 : 2), 512);
        for (std::size_t g = 0; g < glyphs; ++g) {
            tt::glyf::GlyfLoadContext ctx;
            ctx.load_instructions = true;
            if (auto o = tt::glyf::load_glyph_inner(glyf, loca, loca_format, static_cast<std::uint16_t>(g), hmtx, ctx)) check(*o);
            ctx.scale = true;
            ctx.x_scale = ctx.y_scale = scale;
            ctx.precise = (g & 1) != 0;
            if (auto o = tt::glyf::load_glyph_inner(glyf, loca, loca_format, static_cast<std::uint16_t>(g), hmtx, ctx)) check(*o);
            ctx.scale = false;
            ctx.round_to_grid = true;
            ctx.round_x_scale = scale;
            // Negated with wrap-around: the scale is any 32-bit word, INT32_MIN included.
            ctx.round_y_scale = static_cast<std::int32_t>(0u - static_cast<std::uint32_t>(scale));
            if (auto o = tt::glyf::load_glyph_inner(glyf, loca, loca_format, static_cast<std::uint16_t>(g), hmtx, ctx)) check(*o);
        }
        return 0;
    }
    const std::vector<std::int32_t> coords{static_cast<std::int32_t>(params.u32()), static_cast<std::int32_t>(params.u32())};
    auto fd = tables::build_sfnt_font_data(params.in, 0, coords);
    if (!fd) return 0;
    const std::uint32_t glyphs = std::min<std::uint32_t>((*fd)->maxp.num_glyphs, 256);
    for (std::uint32_t g = 0; g < glyphs; ++g) {
        const auto gid = static_cast<std::uint16_t>(g);
        auto o = (*fd)->load_glyph_outline(gid);
        if (o) {
            check(**o);
            (void)(*fd)->hmtx_hori_advance_with_gvar_delta(gid, (*o)->is_composite ? (*o)->components.size() : (*o)->points.size());
        }
        if (auto s = (*fd)->load_glyph_scaled_no_hinting(gid, 0x10000, 0x8000)) check(*s);
    }
    return 0;
}
