// The variation table readers on hostile bytes: fvar, avar, item variation
// stores (through HVAR and MVAR) and gvar, each parsed from the input and
// then evaluated at coordinates taken from its front. Nothing may crash,
// hang or read out of bounds; evaluated deltas must come in the asked number.
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "fuzz_input.hpp"
#include "lettrine/font/instance_name.hpp"
#include "lettrine/font/var_coords.hpp"
#include "lettrine/tt/avar.hpp"
#include "lettrine/tt/fvar.hpp"
#include "lettrine/tt/gvar.hpp"
#include "lettrine/tt/hvar.hpp"
#include "lettrine/tt/mvar.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace lettrine;
    fuzz_input::Reader params{std::span<const std::uint8_t>(data, size)};
    // Axis count 0 to 4 from one byte, so a byte of 7 gives 2 axes; staying at most 4 keeps every
    // fixed[a] below in range.
    const std::uint32_t axes = params.u8() % 5;
    const std::uint16_t glyphs = params.u8();
    std::vector<std::int16_t> norm;
    std::vector<std::int32_t> fixed;
    // All four coordinates are read whatever the axis count, so the table bytes always start after
    // the same prefix.
    for (std::uint32_t a = 0; a < 4; ++a) {
        const auto v = static_cast<std::int16_t>(params.u16());
        norm.push_back(v);
        // Times 4 turns a 2.14 value into 16.16, so 16384 becomes 65536.
        fixed.push_back(std::int32_t{v} * 4);
    }
    // Every parser below is offered these same remaining bytes.
    const std::span<const std::uint8_t> table = params.in;

    if (auto fvar = tt::fvar::parse_fvar(table)) {
        auto avar = tt::avar::parse_avar(table, fvar->axis_count);
        const tt::avar::AvarTable* a = avar ? &*avar : nullptr;
        // n goes up to instances.size() itself, one past the last named instance, but never beyond
        // 3.
        for (std::uint32_t n = 0; n <= fvar->instances.size() && n < 4; ++n) {
            const auto design = font::design_variation_coords_for_named_instance(&*fvar, n);
            (void)font::normalized_variation_coords_for_named_instance(&*fvar, a, n);
            (void)font::normalized_variation_coords_fixed(&*fvar, a, design);
            (void)font::named_instance_postscript_name({}, &*fvar, n);
        }
    }
    // Parsed with the axis count from the front byte, not fvar's.
    if (auto avar = tt::avar::parse_avar(table, axes)) {
        std::vector<std::int16_t> c = norm;
        avar->map_normalized(c);
        for (std::uint32_t a = 0; a < axes; ++a) (void)avar->map_fixed(a, fixed[a]);
    }
    if (auto hvar = tt::hvar::parse_hvar(table, axes)) {
        // 64 glyph ids whatever the table covers.
        for (std::uint32_t g = 0; g < 64; ++g) (void)hvar->advance_delta(g, norm);
    }
    if (auto mvar = tt::mvar::parse_mvar(table, axes)) {
        for (const auto& rec : mvar->records) (void)mvar->store.item_delta(rec.outer, rec.inner, norm);
    }
    if (auto gvar = tt::gvar::parse_gvar(table, glyphs)) {
        // Twelve base points, all at (1, -3) in 16.16.
        const std::vector<tt::gvar::FixedPoint> base(12, tt::gvar::FixedPoint{1 << 16, -3 << 16});
        const std::uint16_t ends[] = {3, 7};
        // The first 8 points as two contours ending at points 3 and 7; odd glyphs get this
        // outline, even ones none.
        const tt::gvar::InferenceOutline outline{std::span(base).first(8), ends};
        for (std::uint32_t g = 0; g < glyphs && g < 16; ++g) {
            auto d = gvar->glyph_deltas_fixed_inner(g, 12, fixed, g % 2 ? &outline : nullptr);
            // Only a present result holding deltas is checked for 12 entries.
            if (d && *d && (*d)->size() != 12) fuzz_input::fail();
        }
    }
    return 0;
}
