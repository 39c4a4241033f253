// The scanline sweep of the 1-bit rasteriser: pairs ascending with
// descending profiles on every scanline (rows, or columns when flipped),
// fills the pixels between them and applies drop-out control.
#pragma once

#include "lettrine/render/mono_builder.hpp"
#include "lettrine/render/mono_scratch.hpp"

#include <cstdint>
#include <span>

namespace lettrine::render {

// Sweeps `profiles` (which it consumes) into the `rows` x `pitch` bitmap.
void sweep_mono_profiles(MonoProfiles& profiles, MonoScratch& scratch, MonoPrecision pr, bool flipped,
                         std::int64_t width, std::int64_t rows, std::int64_t pitch, std::span<std::uint8_t> buffer);

}  // namespace lettrine::render
