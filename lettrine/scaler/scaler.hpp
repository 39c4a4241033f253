// The glyph scaler: one glyph of a glyf or CFF/CFF2 face, loaded in font
// units, scaled to 26.6 pixels and hinted by the face's bytecode or by the
// automatic hinter, with its phantom points, advances, boxes and vertical
// metrics (ScaledGlyph). The load modes choose what they ask of it.
#pragma once

#include "lettrine/autohint/globals.hpp"
#include "lettrine/autohint/types.hpp"
#include "lettrine/error.hpp"
#include "lettrine/font/render_mode.hpp"
#include "lettrine/scaler/scaled_glyph.hpp"
#include "lettrine/tables.hpp"
#include "lettrine/tt/hinter/exec.hpp"

#include <cstdint>
#include <memory>
#include <optional>
#include <span>

namespace lettrine::scaler {

// Bits of the option word.
namespace option {
inline constexpr std::uint64_t kItalic = 0x1;  // the automatic hinter leaves x alone
inline constexpr std::uint64_t kLight = 0x100;
inline constexpr std::uint64_t kStemAdjust = 0x10000;
inline constexpr std::uint64_t kHorzSnap = 0x1000000;
inline constexpr std::uint64_t kVertSnap = 0x100000000;
inline constexpr std::uint64_t kVertical = 0x10000000000;  // vertical metrics of CFF glyphs
}  // namespace option

// The face a glyph is scaled for: its per-face record and its scale state.
// `own_globals`, when given, holds the automatic hinter's state the scaler
// measures style metrics with when a glyph comes without any (one per
// size, so they are measured once); without it they are measured afresh.
struct ScalingFace {
    const tables::FontData& data;
    const tables::ScaleState& scale;
    const autohint::globals::FaceGlobals* own_globals = nullptr;
};

struct ScaleOptions {
    // Given when the caller wants the automatic hinter.
    std::shared_ptr<const autohint::types::AfLatinMetrics> metrics;
    std::uint64_t option = option::kStemAdjust;
    std::uint8_t mono = 0;  // the automatic hinter's 1-bit switch
    font::RenderMode render_mode = font::RenderMode::Gray;
    // Load the glyf outline as the bytecode hinter needs it (instructions,
    // composite offsets rounded to the grid).
    bool native = false;
    // Low byte: the automatic hinter's advance may replace the advance.
    // High byte: the bytecode hinter works with the origin at zero, and
    // hdmx advances are not used.
    std::uint16_t pair = 0;
    const tt::hinter::exec::ExecContext* context = nullptr;
    bool hdmx = true;
};

struct ScaledWithContext {
    ScaledGlyph glyph;
    // The context a glyph program ran on, when one ran.
    std::optional<tt::hinter::exec::ExecContext> context;
};

// Scales with the whole-pixel scales when no metrics are given and the face
// has a non-empty font program, a CVT program of 8 bytes or more or no
// loca; with the exact scales otherwise. Hinting is on.
error::FontResult<ScaledGlyph> scale_glyph_impl(const ScalingFace& face, std::uint16_t glyph,
                                                const ScaleOptions& options);

// The same with explicit scales and hinting switch.
error::FontResult<ScaledWithContext> scale_glyph_impl_with_scale(const ScalingFace& face, std::uint16_t glyph,
                                                                 const ScaleSet& scales, const ScaleOptions& options,
                                                                 bool hinting);

// The scales scale_glyph_impl uses without metrics.
ScaleSet scale_set_without_metrics(const tables::FontData& data, const tables::ScaleState& scale) noexcept;

// A context for one load: the font and CVT programs run at `scales` for
// `mode`.
error::FontResult<tt::hinter::exec::ExecContext> prepare_native_bytecode_context(
    const tables::FontData& data, const ScaleSet& scales, font::RenderMode mode, std::span<const std::int32_t> cvt,
    std::span<const std::uint8_t> fpgm);

// The limits a context for `scales` and `mode` is built with.
tt::hinter::exec::ContextLimits context_limits(const tables::FontData& data, const ScaleSet& scales,
                                               font::RenderMode mode, bool pedantic) noexcept;

}  // namespace lettrine::scaler
