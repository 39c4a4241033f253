// Transform front end (vellum::ops::transform_front): the transform method's
// filter rule, fill colour resolution, method data checks and the Transform
// operation it appends (affine, extent as affine, perspective, quad, mesh).
// No pixel work is done here except the blank image of an empty mesh.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "vellum/color.hpp"
#include "vellum/error.hpp"
#include "vellum/image.hpp"
#include "vellum/ops/geometry_front.hpp"

namespace vellum::ops::transform_front {

using error::VlmError;
using error::VlmResult;
using geometry_front::TypeName;
using image::Image;

// The Transform operation's method byte.
enum class OpMethod : std::uint8_t { Affine = 0, Perspective = 1, Quad = 2, Mesh = 3 };

// One mesh cell: the output box (4 numbers) and the source quad (8 numbers).
struct MeshPair {
    std::vector<double> box;
    std::vector<double> quad;
};
// One element of a raw mesh: a sequence of number sequences, expected to be
// exactly (box, quad).
using RawMeshElement = std::vector<std::vector<double>>;

// The `data` argument, classified.
struct TransformData {
    struct Dict {};
    struct Str {};
    std::variant<std::monostate, std::vector<double>, std::vector<MeshPair>, std::vector<RawMeshElement>, Dict,
                 Str, TypeName>
        value;
};

// The `fillcolor` argument, classified.
struct FillColorInput {
    struct Invalid {};
    struct FloatSequence {
        std::vector<double> values;
    };
    std::variant<std::monostate, std::int64_t, double, std::string, std::vector<std::int64_t>, FloatSequence,
                 Invalid>
        value;
};

// The resolved fill: the colour word (R in the low byte), whether it is a
// palette index, the index, and whether no colour was given (outside pixels
// become zero).
struct ResolvedFill {
    std::uint32_t word = 0;
    bool palette = false;
    std::uint8_t index = 0;
    bool clear = false;
    friend bool operator==(const ResolvedFill&, const ResolvedFill&) = default;
};

// 0..255 as a byte; otherwise ValueError "bytes must be in range(0, 256)".
VlmResult<std::uint8_t> transform_component(std::int64_t value);
// The TypeError for a fill sequence of a length the mode does not take.
VlmError transform_fill_arity_error(std::string_view mode);
// A colour value of `mode` (as the mode's colour lookup gives it) packed into
// four fill bytes, least significant first.
std::uint32_t transform_color_value_fill(std::string_view mode, const color::ModeColor& value);

// The fill colour for an image of `mode` (`palette`: the image is a palette image).
VlmResult<ResolvedFill> resolve_transform_fill(const FillColorInput& fill, std::string_view mode, bool palette);

// Appends Transform (method 0); ValueError "wrong number of matrix entries"
// unless exactly 6 coefficients.
VlmResult<Image> transform_affine_with_palette_fill(const Image& image, std::uint32_t width, std::uint32_t height,
                                                    std::span<const double> coefficients, std::uint32_t fill,
                                                    bool palette_fill, std::uint8_t filter, bool clear,
                                                    std::uint8_t palette_index);
// The affine transform filling with a palette index; ValueError "palette fill
// index requires mode P" for a non-palette image.
VlmResult<Image> transform_affine_palette_index_with_filter(const Image& image, std::uint32_t width,
                                                            std::uint32_t height,
                                                            std::span<const double> coefficients,
                                                            std::uint8_t palette_index, std::uint8_t filter,
                                                            bool clear);
// Perspective (method 1) and quad (method 2) with the first 8 coefficients; the
// caller guarantees at least 8.
Image transform_perspective_with_palette_fill(const Image& image, std::uint32_t width, std::uint32_t height,
                                              std::span<const double> coefficients, std::uint32_t fill,
                                              bool palette_fill, std::uint8_t palette_index, std::uint8_t filter,
                                              bool clear);
Image transform_quad_with_palette_fill(const Image& image, std::uint32_t width, std::uint32_t height,
                                       std::span<const double> coefficients, std::uint32_t fill, bool palette_fill,
                                       std::uint8_t palette_index, std::uint8_t filter, bool clear);
// Mesh (method 3) over the flattened cells, 12 values per cell.
Image transform_mesh_with_filter(const Image& image, std::uint32_t width, std::uint32_t height,
                                 std::vector<double> flat, std::uint32_t fill, std::uint8_t filter, bool clear);

// Box then quad per cell; IndexError "tuple index out of range" unless every
// box has 4 and every quad 8 numbers.
VlmResult<std::vector<double>> flatten_mesh_data(std::span<const MeshPair> mesh);
// As flatten_mesh_data after unpacking each element into two parts: more is
// ValueError "too many values to unpack (expected 2)", fewer "not enough values
// to unpack (expected 2, got {})".
VlmResult<std::vector<double>> flatten_raw_mesh_data(std::span<const RawMeshElement> mesh);

// The transform method after argument conversion: method is the Python number
// (0 affine, 1 extent, 2 perspective, 3 quad, 4 mesh), resample the Python
// filter number.
VlmResult<Image> transform(const Image& image, std::uint32_t width, std::uint32_t height, std::int32_t method,
                           const TransformData& data, std::int32_t resample, const FillColorInput& fillcolor);

}  // namespace vellum::ops::transform_front
