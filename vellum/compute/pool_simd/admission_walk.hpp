// The admission walk: which operation of a batch the vector backend would refuse,
// decided before any pixel is touched. It follows a shape (size and storage kind)
// and the tracked mode from the source through the batch, asks each operation's
// layout rule of the shape (the rules of admission.hpp without their byte-length
// and element-count conditions) and moves the shape on to the operation's result.
//
// The walk is a forecast: the image-layout rule still decides each operation when
// it runs. Where the two differ on purpose (besides the buffer conditions):
//   Rotate by an identity angle   walk: identity-copy channels ("RGBX" refused),
//                                 c x W x H in 64 bits; image: copy layout, 32 bits
//   EffectSpread                  walk: identity-copy channels; image: copy layout
//   Offset                        walk: any 16-bit grey shape; image: W x H < 2^31
//   PutAlpha, PutAlphaData        walk: codes L/P and LA/PA share their modes
//   PutData                       walk: no test of the actual storage
//   ExtractBand                   walk: non-empty only
//   Filter3x3/5x5 on "I"          walk: no bound on W x H (image: below 2^62)
//   float rank filters            walk: no bound on W x H (image: below 2^30)
//   Contrast, ColorSaturation     walk: c x W x H below 2^32
//   Crop/Transpose/Flip/Mirror    walk: the 16-bit grey mode alone
// After Rotate with expand the shape takes the rotated size; after Convert to "I"
// or "F" the kind is 3 (the RGBA8 storage the conversion writes). An update that
// cannot be computed (a CropBorder wider than the shape, an unreadable second
// image of CompositeModule) ends the walk with no forecast.
#pragma once

#include <cstddef>
#include <optional>

#include "vellum/compute/pool_simd/admission_layouts.hpp"

namespace vellum::compute::pool_simd {

// The index of the first operation refused for a source of `variant` (its
// storage tag) and size, the source's logical mode `mode`; none when every
// operation is admitted or the walk cannot follow the shape to the end.
std::optional<std::size_t> admission_walk(std::uint8_t variant, std::uint32_t width, std::uint32_t height,
                                          OpSpan ops, const ModeText& mode);
// The same walk with another answer to "has this key a vector adapter" (the
// backend's own `supports` above; tests ask the rules of keys not attached yet).
using AdapterQuery = bool (*)(const PipelineOp& op);
std::optional<std::size_t> admission_walk(std::uint8_t variant, std::uint32_t width, std::uint32_t height,
                                          OpSpan ops, const ModeText& mode, AdapterQuery has_adapter);

// The shape an admitted operation leaves, or none when it cannot be computed.
std::optional<NativeShape> shape_after_op(const NativeShape& shape, const PipelineOp& op);

// The walk's rule for one operation on a shape under a tracked mode.
bool shape_admits(const NativeShape& shape, const PipelineOp& op, const ModeText& mode);

}  // namespace vellum::compute::pool_simd
