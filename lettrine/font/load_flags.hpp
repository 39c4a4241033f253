// The load flags of a glyph load: what to load (scaled or in font units,
// hinted and by which hinter, embedded bitmaps or not), for which output
// (the hint and render target) and whether to render.
#pragma once

#include "lettrine/font/render_mode.hpp"

#include <cstdint>

namespace lettrine::font {

namespace load_flag {
inline constexpr std::uint32_t kRender = 0x1;
inline constexpr std::uint32_t kForceAutohint = 0x2;  // ignored with kNoAutohint
inline constexpr std::uint32_t kNoHinting = 0x4;
inline constexpr std::uint32_t kTargetMono = 0x8;
inline constexpr std::uint32_t kTargetLcd = 0x10;
inline constexpr std::uint32_t kTargetLcdV = 0x20;
inline constexpr std::uint32_t kNoAutohint = 0x40;
inline constexpr std::uint32_t kNoScale = 0x80;
inline constexpr std::uint32_t kVerticalLayout = 0x100;
inline constexpr std::uint32_t kTargetLight = 0x200;
inline constexpr std::uint32_t kMonochrome = 0x400;  // render 1-bit unless an LCD or light target is set
inline constexpr std::uint32_t kNoRecurse = 0x800;
inline constexpr std::uint32_t kNoHdmx = 0x1000;
inline constexpr std::uint32_t kSbitsOnly = 0x2000;
inline constexpr std::uint32_t kNoBitmap = 0x4000;
inline constexpr std::uint32_t kPedantic = 0x8000;
inline constexpr std::uint32_t kBitmapMetricsOnly = 0x10000;
inline constexpr std::uint32_t kColor = 0x20000;
}  // namespace load_flag

struct CoreLoadFlags {
    std::uint32_t bits = 0;

    constexpr bool has(std::uint32_t flag) const noexcept { return (bits & flag) != 0; }

    // The target the loaders hint for: mono, LCD or LCD_V by the target
    // bits in that order, else grey. MONOCHROME alone leaves it grey.
    constexpr RenderMode hint_mode() const noexcept {
        if (has(load_flag::kTargetMono)) return RenderMode::Mono;
        if (has(load_flag::kTargetLcd)) return RenderMode::Lcd;
        if (has(load_flag::kTargetLcdV)) return RenderMode::LcdV;
        return RenderMode::Gray;
    }
    // The bitmap a render makes: 1-bit for TARGET_MONO, or for MONOCHROME
    // when no LCD, LCD_V or light target asks for coverage.
    constexpr RenderMode render_mode() const noexcept {
        const bool coverage = has(load_flag::kTargetLcd | load_flag::kTargetLcdV | load_flag::kTargetLight);
        if (has(load_flag::kTargetMono) || (has(load_flag::kMonochrome) && !coverage)) return RenderMode::Mono;
        if (has(load_flag::kTargetLcd)) return RenderMode::Lcd;
        if (has(load_flag::kTargetLcdV)) return RenderMode::LcdV;
        return RenderMode::Gray;
    }
};

}  // namespace lettrine::font
