// Small helpers the image core's tests share: an image's bytes, an error's text, a
// result's error, an image from raw samples and a shared image record.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "vellum/error.hpp"
#include "vellum/image.hpp"
#include "vellum/pipeline.hpp"
#include "vellum/raster/dynamic.hpp"

namespace vellum_test {

using vellum::raster::dynamic::DynamicImage;

// The text of an error (empty when it has none).
inline std::string text_of(const vellum::error::VlmError& e) { return e.text() ? std::string(*e.text()) : std::string(); }

// The error of a result, or an InternalError standing for "no error" (so
// that a comparison fails instead of reading the error of a value).
template <class T>
vellum::error::VlmError error_of(const vellum::error::VlmResult<T>& r) {
    return r.has_value() ? vellum::error::VlmError::internal_error("no error") : r.error();
}

// The last operation queued on a pipeline image.
inline const vellum::pipeline::PipelineOp& last_op(const vellum::image::Image& img) {
    const auto* p = img.get_if<vellum::image::Image::Pipeline>();
    EXPECT_NE(p, nullptr);
    return p->ops.head->op;
}

// An image's samples as bytes.
inline std::vector<std::uint8_t> bytes_of(const DynamicImage& img) {
    auto b = img.as_bytes();
    return {b.begin(), b.end()};
}

// An image record over `px`, shared as an operation's input.
inline vellum::pipeline::ImageRef shared(DynamicImage px) {
    return std::make_shared<const vellum::image::Image>(vellum::image::Image::from_dynamic(std::move(px)));
}

// An 8-bit image of `c` channels (1 L, 2 LA, 3 RGB, otherwise RGBA) over the bytes `b`.
inline DynamicImage make(std::uint32_t c, std::uint32_t w, std::uint32_t h, std::vector<std::uint8_t> b) {
    using namespace vellum::raster::dynamic;
    switch (c) {
        case 1: return DynamicImage(*ImageLuma8::from_raw(w, h, std::move(b)));
        case 2: return DynamicImage(*ImageLumaA8::from_raw(w, h, std::move(b)));
        case 3: return DynamicImage(*ImageRgb8::from_raw(w, h, std::move(b)));
        default: return DynamicImage(*ImageRgba8::from_raw(w, h, std::move(b)));
    }
}

// A w x h L image of zeros.
inline DynamicImage grey(std::uint32_t w, std::uint32_t h) {
    return DynamicImage(vellum::raster::dynamic::ImageLuma8(w, h));
}

// A w x h image of buffer type B filled with a fixed, uneven pattern.
template <typename B>
DynamicImage patterned(std::uint32_t w, std::uint32_t h) {
    std::vector<typename B::Subpixel> raw(B::sample_len(w, h));
    for (std::size_t i = 0; i < raw.size(); ++i) raw[i] = static_cast<typename B::Subpixel>((i * 73 + i / 5) * 97);
    return DynamicImage(*B::from_raw(w, h, std::move(raw)));
}

}  // namespace vellum_test
