// The bytecode interpreter on hostile programs. The input gives the limits
// and the split of the rest into a font program, a CVT program and a glyph
// program; a small context is prepared from them and a five-point glyph is
// hinted twice on it. Nothing may crash, hang or read out of bounds; the
// prepared context must not change, and the two runs must agree.
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "fuzz_input.hpp"
#include "lettrine/tt/hinter.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace lettrine::tt;
    fuzz_input::Reader in{std::span<const std::uint8_t>(data, size)};
    hinter::ContextLimits limits;
    limits.max_storage = in.u8();
    limits.max_function_defs = in.u8();
    limits.max_instruction_defs = in.u8() & 15;
    limits.max_stack_elements = in.u8();
    limits.num_glyphs = in.u8() + 1;
    limits.max_twilight_points = in.u8() & 31;
    const std::uint8_t flags = in.u8();
    limits.render_mode = flags & 3;
    const bool pedantic = (flags & 4) != 0;
    limits.pedantic = pedantic;
    limits.ppem = (in.u8() & 63) + 1;
    limits.scale = limits.x_scale = limits.y_scale = static_cast<std::int32_t>(limits.ppem * 64 * 65536 / 1000);
    limits.point_size = limits.ppem * 64;
    std::vector<std::int32_t> cvt(in.u8() & 15);
    for (auto& v : cvt) v = static_cast<std::int16_t>(in.u16()) * 64;
    // Each length byte is taken before what remains is measured: as two arguments of
    // one call, their order would be unspecified, and a length could count its own byte.
    const std::uint8_t fpgm_byte = in.u8();
    const std::size_t fpgm_len = std::min<std::size_t>(fpgm_byte, in.in.size());
    const auto fpgm = in.in.first(fpgm_len);
    in.in = in.in.subspan(fpgm_len);
    const std::uint8_t prep_byte = in.u8();
    const std::size_t prep_len = std::min<std::size_t>(prep_byte, in.in.size());
    const auto prep = in.in.first(prep_len);
    const auto glyph_program = in.in.subspan(prep_len);

    auto context = hinter::prepare_context(cvt, fpgm, prep, limits);
    if (!context) return 0;
    const auto cvt_before = context->cvt;
    const auto storage_before = context->storage;
    const auto twilight_before = context->twilight;

    std::vector<std::vector<glyf::GlyphPoint>> results;
    for (int round = 0; round < 2; ++round) {
        std::vector<glyf::GlyphPoint> points{{0, 0, 1, true}, {0, 640, 1, true}, {640, 640, 0, false},
                                             {640, 0, 1, true}, {320, 320, 1, true}};
        std::vector<glyf::GlyphPoint> units{{0, 0, 1, true}, {0, 1000, 1, true}, {1000, 1000, 0, false},
                                            {1000, 0, 1, true}, {500, 500, 1, true}};
        const std::vector<std::uint16_t> ends{3, 4};
        hinter::GlyphHintParams params;
        params.x_scale = params.y_scale = limits.scale;
        params.is_composite = (flags & 8) != 0;
        params.origin_at_zero = (flags & 16) != 0;
        params.reset_vectors = (flags & 32) != 0;
        params.pedantic = pedantic;
        auto r = hinter::hint_glyph(points, units, {}, ends, {0, 0, 1200}, {900, -200}, params, glyph_program,
                                    *context);
        if (r) {
            if (r->tags.size() != points.size() || r->contour_modes.size() != ends.size()) fuzz_input::fail();
        }
        results.push_back(points);
    }
    if (results[0] != results[1]) fuzz_input::fail();
    if (context->cvt != cvt_before || context->storage != storage_before || context->twilight != twilight_before) {
        fuzz_input::fail();
    }
    return 0;
}
