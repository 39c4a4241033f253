// Small fixtures of the admission tests: zero-filled and noisy storages of any
// variant and shared second images with a logical mode.
#pragma once

#include <limits>
#include <memory>
#include <optional>
#include <string>

#include "vellum/compute/backend.hpp"
#include "vellum/image.hpp"

namespace {

namespace adm_fix {

constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
constexpr double Inf = std::numeric_limits<double>::infinity();

using vellum::compute::DynamicImage;
using vellum::compute::ModeText;
using vellum::pipeline::ImageRef;
using vellum::pipeline::PipelineOp;
namespace rd = vellum::raster::dynamic;

// A zero-filled w x h storage of variant 0 to 9.
inline DynamicImage storage(int variant, std::uint32_t w, std::uint32_t h) {
    switch (variant) {
        case 0: return DynamicImage(rd::ImageLuma8::new_(w, h));
        case 1: return DynamicImage(rd::ImageLumaA8::new_(w, h));
        case 2: return DynamicImage(rd::ImageRgb8::new_(w, h));
        case 3: return DynamicImage(rd::ImageRgba8::new_(w, h));
        case 4: return DynamicImage(rd::ImageLuma16::new_(w, h));
        case 5: return DynamicImage(rd::ImageLumaA16::new_(w, h));
        case 6: return DynamicImage(rd::ImageRgb16::new_(w, h));
        case 7: return DynamicImage(rd::ImageRgba16::new_(w, h));
        case 8: return DynamicImage(rd::ImageRgb32F::new_(w, h));
        default: return DynamicImage(rd::ImageRgba32F::new_(w, h));
    }
}

// A second image of the storage layout that carries `mode`.
inline ImageRef image_of(const std::string& mode, std::uint32_t w, std::uint32_t h) {
    int v = 0;
    if (mode == "LA" || mode == "PA") v = 1;
    else if (mode == "RGB" || mode == "HSV" || mode == "YCbCr") v = 2;
    else if (mode == "RGBA" || mode == "RGBa" || mode == "RGBX" || mode == "CMYK" || mode == "I" || mode == "F") v = 3;
    else if (mode.starts_with("I;16")) v = 4;
    return std::make_shared<const vellum::image::Image>(vellum::image::Image::from_dynamic(storage(v, w, h), mode));
}

// A mode and the storage variant that carries it; a size.
struct ModeCase {
    const char* mode;
    int variant;
};
struct Size {
    std::uint32_t w, h;
};

// A storage of `variant` filled with bytes from a linear congruential stream
// started at `seed` (non-zero samples, so no all-zero shortcut decides a case).
inline DynamicImage noisy_storage(int variant, Size s, std::uint32_t seed) {
    DynamicImage img = storage(variant, s.w, s.h);
    if (auto bytes = img.as_bytes_mut()) {
        std::uint32_t x = seed;
        for (auto& b : *bytes) {
            x = x * 1103515245u + 12345u;
            b = static_cast<std::uint8_t>(x >> 16);
        }
    }
    return img;
}

inline ModeText m(const char* s) { return s == nullptr ? ModeText() : ModeText(std::string(s)); }

}  // namespace adm_fix

}  // namespace
