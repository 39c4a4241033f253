// Image combining front ends (vellum::ops::module_fns): merge single-band images into
// one multi-band image, blend two images with a constant weight, composite two
// images through a mask, and alpha-composite one image over another. Each checks
// its operands with the messages of the module functions it backs and appends one
// operation holding the other operands as they were passed; the kernels of
// combine_kernels compute the pixels when the result is needed.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vellum/error.hpp"
#include "vellum/image.hpp"

namespace vellum::ops::module_fns {

using error::VlmError;
using error::VlmResult;
using image::Image;

// The number of bands a merge mode needs: 1 for "1", "F", "I", "L", "P" and the
// "I;16" family; 2 for "LA", "La", "PA"; 3 for "RGB", "HSV", "LAB", "YCbCr"; 4 for
// "RGBA", "RGBX", "RGBa", "CMYK". An unknown mode (the empty text included) gives a
// KeyError carrying the mode text; another count ValueError "wrong number of bands".
VlmResult<void> validate_merge_shape(std::string_view mode, std::size_t count);

// One item of a merge band list: an image, or the type name of an object that
// carries none.
struct MergeBand {
    std::optional<Image> image;
    std::string type_name;
};

// Band count, then the first item without an image (AttributeError "'{name}' object
// has no attribute 'load'"), then each band's mode ("images do not match" for the
// single-band targets, "mode mismatch" for the others), then the sizes ("size
// mismatch"). Appends Merge to band 0; a mode other than "L", "LA", "RGB", "RGBA" is
// stored on the result as its mode.
VlmResult<Image> merge(std::string_view mode, const std::vector<MergeBand>& bands);

// image1, image2 and the mask must have one size ("images do not match"); the mask's
// mode is "1" or "L" (grey weights) or "LA", "RGBA", "RGBa" (alpha weights), else "bad
// transparency mask". image1 is converted to image2's mode when they differ. The
// result has that one size and image2's mode (and palette, for "P").
VlmResult<Image> composite(const Image& image1, const Image& image2, const Image& mask);

// The modes must share one of the groups {"L"}, {"LA"}, {"RGB", "HSV", "YCbCr"},
// {"RGBA", "CMYK", "RGBa", "RGBX"} and the sizes must agree. `alpha` is not limited.
VlmResult<Image> blend(const Image& image1, const Image& image2, double alpha);

// A copy of image1 (no source format) with image2 laid over it ("RGBA" or "LA", one
// mode, one size).
VlmResult<Image> alpha_composite(const Image& image1, const Image& image2);

}  // namespace vellum::ops::module_fns
