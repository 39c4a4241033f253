// The entries through which an image gets pixels that need work: decoding an opened
// source and evaluating a pipeline. Image::materialized_shared calls them at most once
// per image (their results, errors included, are kept in the image's shared cells).
//
// They belong to the execution engine: decode_source_pixels goes through the codec
// library (vellum/image/open_source.cpp), evaluate_pipeline_pixels through the backend
// dispatcher and the kernels (vellum/image/materialize.cpp).
#pragma once

#include "vellum/image/cells.hpp"

namespace vellum::image {

class Image;

// Decodes a Source image's bytes into pixels (the fill of its `decoded` cell).
// Precondition: `image` is in the Source state.
PixelsResult decode_source_pixels(const Image& image);

// Evaluates a Pipeline image's operations on its base (the fill of its `result`
// cell). Precondition: `image` is in the Pipeline state. Must not recurse through
// nested bases by call depth: chains of nested bases can be very long.
PixelsResult evaluate_pipeline_pixels(const Image& image);

}  // namespace vellum::image
