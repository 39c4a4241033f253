// Spread maps and noise values drawn once and handed on (vellum::ops::effects).
//
// A faster backend that draws a batch's random maps (the GPU's host inputs, the
// vector backend's segments of a batch) and then hands the batch to the CPU must
// not draw them a second time: the process generator would move on twice as far
// as in a CPU-only run, and the noise or spread would differ from the CPU's.
// While a `KeepDrawnMaps` scope lives on a thread, every map drawn for the batch
// is kept in its list, in the order drawn (`effect_spread_mapping`,
// `effect_noise_values` and the vector noise keep what they draw); while a
// `ReuseDrawnMaps` scope lives, a request whose size and parameter match the
// list's oldest map is answered with that map (taken out of the list) instead
// of drawing. Requests that draw nothing (an empty image, a spread distance of
// 0) are answered as usual, never kept nor taken from the list.
//
// Each pipeline run starts inside a `SeparateDrawnMaps` scope: an operand image
// evaluated while a batch runs (its own pipeline) neither keeps its maps in the
// batch's list nor takes the batch's maps.
#pragma once

#include <cstdint>
#include <deque>
#include <optional>
#include <vector>

#include "pictor/overwrite_vector.hpp"

namespace vellum::ops::effects {

// Noise values: one byte a pixel, made for overwriting (no zero fill first).
using NoiseValues = pictor::overwrite::Vector<std::uint8_t>;

class DrawnMaps {
public:
    void keep_spread(std::uint32_t width, std::uint32_t height, std::uint32_t distance,
                     const std::vector<std::uint32_t>& map);
    void keep_noise(std::uint32_t width, std::uint32_t height, double sigma, const NoiseValues& values);
    // The oldest map when it was drawn for this request; nothing (and the list
    // unchanged) otherwise.
    std::optional<std::vector<std::uint32_t>> take_spread(std::uint32_t width, std::uint32_t height,
                                                          std::uint32_t distance);
    std::optional<NoiseValues> take_noise(std::uint32_t width, std::uint32_t height, double sigma);
    bool empty() const noexcept { return maps_.empty(); }
    std::size_t size() const noexcept { return maps_.size(); }

private:
    struct Map {
        bool noise = false;
        std::uint32_t width = 0, height = 0;
        std::uint64_t parameter = 0;  // the distance, or the sigma's bits
        std::vector<std::uint32_t> spread;
        NoiseValues values;
    };
    bool front_is(bool noise, std::uint32_t width, std::uint32_t height, std::uint64_t parameter) const noexcept;
    std::deque<Map> maps_;
};

// Scopes on the calling thread; each restores the ones it replaced when it ends.
// A keeping scope also suspends reuse: what is drawn while it lives is new, even
// inside a CPU run that reuses the maps of an enclosing batch.
class KeepDrawnMaps {
public:
    explicit KeepDrawnMaps(DrawnMaps& into) noexcept;
    ~KeepDrawnMaps();
    KeepDrawnMaps(const KeepDrawnMaps&) = delete;
    KeepDrawnMaps& operator=(const KeepDrawnMaps&) = delete;

private:
    DrawnMaps* previous_;
    DrawnMaps* previous_reuse_;
};

class ReuseDrawnMaps {
public:
    explicit ReuseDrawnMaps(DrawnMaps& from) noexcept;
    ~ReuseDrawnMaps();
    ReuseDrawnMaps(const ReuseDrawnMaps&) = delete;
    ReuseDrawnMaps& operator=(const ReuseDrawnMaps&) = delete;

private:
    DrawnMaps* previous_;
};

// Neither keeps nor reuses while it lives (the scopes of an enclosing batch are
// set aside and come back when it ends).
class SeparateDrawnMaps {
public:
    SeparateDrawnMaps() noexcept;
    ~SeparateDrawnMaps();
    SeparateDrawnMaps(const SeparateDrawnMaps&) = delete;
    SeparateDrawnMaps& operator=(const SeparateDrawnMaps&) = delete;

private:
    DrawnMaps* previous_keep_;
    DrawnMaps* previous_reuse_;
};

// The lists of the scopes active on this thread, or nullptr.
DrawnMaps* kept_maps() noexcept;
DrawnMaps* reused_maps() noexcept;

}  // namespace vellum::ops::effects
