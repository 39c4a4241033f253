// Admission contracts of the resampling keys ("Resize", "Scale", "Thumbnail",
// "Contain", "Cover", "Fit", "Pad", "Reduce"): the sizes each operation will
// produce, computed with the CPU kernels' own size functions
// (vellum/ops/imageops_size.hpp, the thumbnail reduce factor, the nearest index
// walk), and whether a vector kernel reproduces the CPU result for them. Image forms
// read the storage (exact buffer checks); shape forms, used by the admission walk,
// replace every buffer check by 32-bit extents. All are pure and never fail.
// No rule is wider than its vector adapter: "F"/"I" data is admitted for Nearest
// resizes, scales, thumbnails, contains and covers only (no filtered, boxed,
// reducing or padding path exists for it), and the 16-bit grey modes are not
// resampled on vectors at all, so a pipeline locked to "simd" is refused up front.
#pragma once

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "vellum/compute/pool_simd/admission_layouts.hpp"

namespace vellum::compute::pool_simd {

using Size2 = std::pair<std::uint32_t, std::uint32_t>;

// Source column (or row) of each of `target` outputs of a nearest resize from
// `source`: positions accumulated from step / 2 by repeated addition, truncated and
// clamped to source - 1 (the CPU kernel's walk). None when either length is 0.
std::optional<std::vector<std::uint32_t>> resize_nearest_indices(std::uint32_t source, std::uint32_t target);

bool native_resize_supported_for_dimensions(std::uint32_t sw, std::uint32_t sh, std::uint32_t tw, std::uint32_t th,
                                            std::uint8_t filter, std::uint64_t bytes_per_pixel) noexcept;
bool native_resize_supported_for_image(const DynamicImage& image, std::uint32_t tw, std::uint32_t th,
                                       std::uint8_t filter, const ModeText& mode) noexcept;
bool native_resize_supported_for_shape(const NativeShape& shape, std::uint32_t tw, std::uint32_t th,
                                       std::uint8_t filter, const ModeText& mode) noexcept;

// The Scale kernel's size for a finite factor above 0 when neither side rounds to 0
// or past 4,294,967,295; none otherwise.
std::optional<Size2> native_scale_dimensions(std::uint32_t w, std::uint32_t h, double factor) noexcept;
// Contain and Cover sizes (the CPU kernels' rounding); none when a side is 0.
std::optional<Size2> native_pad_contained_dimensions(std::uint32_t w, std::uint32_t h, std::uint32_t tw,
                                                     std::uint32_t th) noexcept;
std::optional<Size2> native_cover_dimensions(std::uint32_t w, std::uint32_t h, std::uint32_t tw,
                                             std::uint32_t th) noexcept;

bool native_thumbnail_supported_for_image(const DynamicImage& image, std::uint32_t tw, std::uint32_t th,
                                          std::uint8_t filter, const ModeText& mode) noexcept;
bool native_thumbnail_supported_for_shape(const NativeShape& shape, std::uint32_t tw, std::uint32_t th,
                                          std::uint8_t filter, const ModeText& mode) noexcept;
bool native_contain_supported_for_image(const DynamicImage& image, std::uint32_t tw, std::uint32_t th,
                                        std::uint8_t filter, const ModeText& mode) noexcept;
bool native_contain_supported_for_shape(const NativeShape& shape, std::uint32_t tw, std::uint32_t th,
                                        std::uint8_t filter, const ModeText& mode) noexcept;
bool native_cover_supported_for_image(const DynamicImage& image, std::uint32_t tw, std::uint32_t th,
                                      std::uint8_t filter, const ModeText& mode) noexcept;
bool native_cover_supported_for_shape(const NativeShape& shape, std::uint32_t tw, std::uint32_t th,
                                      std::uint8_t filter, const ModeText& mode) noexcept;
bool native_fit_supported_for_image(const DynamicImage& image, std::uint32_t tw, std::uint32_t th,
                                    std::uint8_t filter, const ModeText& mode, double bleed, double cx,
                                    double cy) noexcept;
bool native_fit_supported_for_shape(const NativeShape& shape, std::uint32_t tw, std::uint32_t th,
                                    std::uint8_t filter, const ModeText& mode, double bleed, double cx,
                                    double cy) noexcept;
bool native_pad_supported_for_image(const DynamicImage& image, std::uint32_t tw, std::uint32_t th,
                                    std::uint8_t filter, const ModeText& mode) noexcept;
bool native_pad_supported_for_shape(const NativeShape& shape, std::uint32_t tw, std::uint32_t th,
                                    std::uint8_t filter, const ModeText& mode) noexcept;
bool native_reduce_supported_for_image(const DynamicImage& image, std::uint32_t fx, std::uint32_t fy,
                                       const ModeText& mode) noexcept;
bool native_reduce_supported_for_shape(const NativeShape& shape, std::uint32_t fx, std::uint32_t fy,
                                       const ModeText& mode) noexcept;

}  // namespace vellum::compute::pool_simd
