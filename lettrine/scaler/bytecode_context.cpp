// Bytecode contexts built at the scaler's scales.
#include "lettrine/scaler/scaler.hpp"

#include "lettrine/tt/hinter.hpp"

namespace lettrine::scaler {

// Gathers the maxp limits, the scale set's scales, ppem and 26.6 size, the face's interpreter
// version and the render mode into one ContextLimits record for the hinter.
tt::hinter::exec::ContextLimits context_limits(const tables::FontData& data, const ScaleSet& scales,
                                               font::RenderMode mode, bool pedantic) noexcept {
    const auto& m = data.maxp;
    tt::hinter::exec::ContextLimits l;
    l.max_storage = m.max_storage;
    l.max_function_defs = m.max_function_defs;
    l.max_instruction_defs = m.max_instruction_defs;
    l.max_stack_elements = m.max_stack_elements;
    l.num_glyphs = m.num_glyphs;
    l.max_twilight_points = m.max_twilight_points;
    l.x_scale = scales.x_scale;
    l.y_scale = scales.y_scale;
    l.scale = scales.max_ppem_scale;
    l.ppem = scales.max_ppem;
    l.x_ratio = scales.x_ratio;
    l.y_ratio = scales.y_ratio;
    l.point_size = scales.size_26_6;
    l.interpreter_version = data.interpreter_version;
    // The render mode is stored as its underlying byte value.
    l.render_mode = static_cast<std::uint8_t>(mode);
    l.pedantic = pedantic;
    return l;
}

// Uses the caller's cvt and fpgm together with the face's own prep program, which is an empty span
// when the face has none. The limits are always built non-pedantic.
error::FontResult<tt::hinter::exec::ExecContext> prepare_native_bytecode_context(
    const tables::FontData& data, const ScaleSet& scales, font::RenderMode mode, std::span<const std::int32_t> cvt,
    std::span<const std::uint8_t> fpgm) {
    const std::span<const std::uint8_t> prep = data.prep ? std::span<const std::uint8_t>(*data.prep)
                                                         : std::span<const std::uint8_t>();
    return tt::hinter::prepare_context(cvt, fpgm, prep, context_limits(data, scales, mode, false));
}

ScaleSet scale_set_without_metrics(const tables::FontData& data, const tables::ScaleState& scale) noexcept {
    // Whole-pixel scales are chosen when the face has a non-empty fpgm, a prep of at least 8
    // bytes, or an empty loca. For example, no fpgm, a 4-byte prep and a present loca give exact
    // scales.
    const bool whole_pixels =
        (data.fpgm && !data.fpgm->empty()) || (data.prep && data.prep->size() >= 8) || data.loca.empty();
    return whole_pixels ? ScaleSet::grid(scale) : ScaleSet::exact(scale);
}

}  // namespace lettrine::scaler
