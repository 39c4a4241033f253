// Small images and checks shared by the front-end tests.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "vellum/color.hpp"
#include "vellum/error.hpp"
#include "vellum/image.hpp"
#include "vellum/ops/geometry_front.hpp"
#include "vellum/ops/rotate_front.hpp"
#include "vellum/pipeline.hpp"

namespace front_fixtures {

using vellum::error::VlmError;
using vellum::image::Image;
using vellum::pipeline::PipelineOp;

// A resample argument: left out, a number, or a text.
inline vellum::ops::geometry_front::ResampleInput none() { return {}; }
inline vellum::ops::geometry_front::ResampleInput num(std::int64_t n) { return {n}; }
inline vellum::ops::geometry_front::ResampleInput text(std::string s) { return {std::move(s)}; }

// The hint the rotation front end adds to a refused filter.
inline const std::string HINT = std::string(vellum::ops::rotate_front::ROTATE_FILTERS_HINT);

inline std::uint32_t rgba(std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t a) {
    return vellum::color::pack_rgba(r, g, b, a);
}

// A w x h image of `mode` read from a byte pattern that differs from pixel to
// pixel ("F" bytes stay finite: every fourth byte is small).
inline Image pattern_image(std::string_view mode, std::uint32_t w, std::uint32_t h) {
    std::vector<std::uint8_t> data(std::size_t{w} * h * 4 + 16);
    for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<std::uint8_t>((i * 37 + i / 7) & 0xFF);
    if (mode == "F") {
        for (std::size_t i = 3; i < data.size(); i += 4) data[i] = 0x3F;
    }
    auto img = Image::frombytes(mode, w, h, data);
    EXPECT_TRUE(img.has_value()) << mode << ": " << (img ? "" : img.error().to_string());
    return img ? *img : Image::from_dynamic({});
}

// The last pending operation of a pipeline image.
inline const PipelineOp* last_op(const Image& image) {
    const auto* p = image.get_if<Image::Pipeline>();
    if (!p) return nullptr;
    if (!p->ops.head || p->ops.head->op.is_root()) return nullptr;
    return &p->ops.head->op;
}

template <typename T>
::testing::AssertionResult fails_with(const vellum::error::VlmResult<T>& r, VlmError::Kind kind,
                                      std::string_view text) {
    if (r) return ::testing::AssertionFailure() << "succeeded, expected " << text;
    if (r.error().kind() != kind || r.error().to_string() != text) {
        return ::testing::AssertionFailure() << "got " << r.error().debug_string() << ", expected " << text;
    }
    return ::testing::AssertionSuccess();
}

inline std::vector<std::uint8_t> pixels_of(const Image& image) {
    auto px = image.materialized_shared();
    EXPECT_TRUE(px.has_value()) << (px ? "" : px.error().to_string());
    if (!px) return {};
    auto b = (*px)->as_bytes();
    return {b.begin(), b.end()};
}

}  // namespace front_fixtures
