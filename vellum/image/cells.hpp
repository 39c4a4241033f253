// The computed-once cells an image keeps: evaluated or decoded pixels, and the
// predicted size and mode of a pipeline. Each is shared between clones.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "vellum/error.hpp"
#include "vellum/image/once_cell.hpp"
#include "vellum/raster/dynamic.hpp"

namespace vellum::image {

using error::VlmError;
using raster::dynamic::DynamicImage;

// Shared, immutable pixels.
using Pixels = std::shared_ptr<const DynamicImage>;
using PixelsResult = std::expected<Pixels, VlmError>;

using Size = std::pair<std::uint32_t, std::uint32_t>;  // width, height

template <typename T>
using Cell = once_cell::OnceCell<T, VlmError>;

// Evaluated (pipeline), decoded (source) or copied (palette index) pixels.
using ResultCell = Cell<Pixels>;
// A predicted size; nothing means "unknown: evaluate to find out".
using SizeCell = Cell<std::optional<Size>>;
// A predicted mode; nothing means "unknown: evaluate to find out".
using ModeCell = Cell<std::optional<std::string>>;

inline std::shared_ptr<ResultCell> new_result_cell() { return std::make_shared<ResultCell>(); }
inline std::shared_ptr<SizeCell> new_size_cell() { return std::make_shared<SizeCell>(); }
// A new empty cell for a pipeline's mode prediction.
inline std::shared_ptr<ModeCell> pipeline_mode_cache() { return std::make_shared<ModeCell>(); }

}  // namespace vellum::image
