// Eager measurements of an image's pixels: the per-band histogram (optionally under
// a mask), the binned histograms of the 32-bit "I" and "F" images, the statistics
// route that counts straight from the storage, and the scans behind extrema,
// bounding box and projection. Nothing is queued; the image is materialised and read
// once.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "vellum/error.hpp"
#include "vellum/image.hpp"
#include "vellum/image/stats.hpp"
#include "vellum/raster/dynamic.hpp"

namespace vellum::ops::analysis {

using error::VlmError;
using error::VlmResult;
using image::Image;
using raster::dynamic::DynamicImage;

// 256 counts per band, band after band. Bands follow the storage layout (8-bit
// layouts directly, wider ones through their 8-bit form); "I" and "F" are binned
// into one band; the "I;16" family counts the storage bytes of the first half of
// each row. Only pixels whose mask byte is non-zero count when a mask ("L" or "1",
// same size) is given. ValueError "images do not match", "bad transparency mask",
// "image has wrong mode" (a mask with "I" or "F"), "min/max not given" (an empty
// "I" or "F" image); materialisation errors unchanged.
VlmResult<std::vector<std::uint32_t>> histogram_with_mask(const Image& image, const Image* mask);

// The 32-bit samples binned linearly between their minimum and maximum (all 0 when
// they are equal): floats in single precision with floor, a non-finite bin giving
// bin 0; integers in 64 bits with truncating division.
std::array<std::uint32_t, 256> histogram_f_vellum(const DynamicImage& storage);
std::array<std::uint32_t, 256> histogram_i_vellum(const DynamicImage& storage);

// The statistics of an image without a mask, counted straight from the storage:
// the scalar route for a recorded mode "I" or "F", else per-band counts by layout.
// ValueError "min/max not given" for a scalar image without samples.
VlmResult<image::StatResult> stat_without_mask(const Image& image);

// ---- scans ---------------------------------------------------------------------------

using ByteRange = std::pair<std::uint8_t, std::uint8_t>;
// None, or per band nothing (an empty image); one pair of 8-bit values per band;
// the pair of an "I" or "I;16" image; the pair of an "F" image.
using Extrema = std::variant<std::monostate, std::vector<std::optional<ByteRange>>, std::vector<ByteRange>,
                             std::pair<std::int64_t, std::int64_t>, std::pair<double, double>>;
VlmResult<Extrema> getextrema(const Image& image);

// (x0, y0, x1, y1) of the set pixels, x1 and y1 exclusive; none when no pixel is set
// or the image is empty. `alpha_only` makes alpha alone decide for layouts with alpha.
using Box = std::array<std::uint32_t, 4>;
VlmResult<std::optional<Box>> getbbox(const Image& image, bool alpha_only);

// Per column and per row: 1 when any pixel in it is set, else 0.
VlmResult<std::pair<std::vector<std::uint32_t>, std::vector<std::uint32_t>>> getprojection(const Image& image);

// The samples of an image as getdata gives them to Python: integers ("I", the
// "I;16" family, or bytes), floats ("F"), or groups of `bands` bytes.
struct Data {
    std::variant<std::vector<std::int64_t>, std::vector<double>> values;
    std::size_t group = 1;  // > 1: consecutive values form one pixel's tuple
};
VlmResult<Data> getdata(const Image& image, std::optional<std::int32_t> band);

}  // namespace vellum::ops::analysis
