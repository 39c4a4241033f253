// What one admission rule looks at, shared by the image-layout rules and the
// admission walk (internal to the admission files).
//
// A rule is written once against a `Subject`: the working storage's size, its
// variant and tracked mode, and the storage itself when there is one. The walk
// has no storage (only a shape), so there `buffer(c)` becomes the 32-bit extent
// for c (which an empty shape always passes) and every element-count or
// byte-length test is dropped; the variant is then the walk's storage kind, whose
// value 5 every layout refuses.
#pragma once

#include <cstdint>

#include "vellum/compute/pool_simd/admission_layouts.hpp"

namespace vellum::compute::pool_simd::detail {

struct Subject {
    std::uint32_t w = 0;
    std::uint32_t h = 0;
    std::uint8_t variant = 0;
    const ModeText& mode;
    const DynamicImage* image = nullptr;  // none in the walk

    static Subject of(const DynamicImage& image, const ModeText& mode) noexcept {
        return Subject{image.width(), image.height(), variant_of(image), mode, &image};
    }
    static Subject of(const NativeShape& shape, const ModeText& mode) noexcept {
        return Subject{shape.width, shape.height, shape.kind, mode, nullptr};
    }

    bool walk() const noexcept { return image == nullptr; }
    bool empty() const noexcept { return w == 0 || h == 0; }
    std::uint64_t pixels() const noexcept { return std::uint64_t{w} * h; }
    // Exact buffer for c (the 32-bit extent in the walk).
    bool buffer(std::uint64_t c) const noexcept { return image ? exact_buffer(*image, c) : extent_32(w, h, c); }
    // Exact buffer for c where the walk has no condition at all.
    bool exact(std::uint64_t c) const noexcept { return !image || exact_buffer(*image, c); }
    // The storage holds `n` elements (not checked in the walk).
    bool elements(std::uint64_t n) const noexcept { return !image || element_count(*image) == n; }
    // The storage holds no bytes (not checked in the walk).
    bool no_bytes() const noexcept { return !image || image->as_bytes().empty(); }
    Channels layout(LayoutFamily f) const noexcept { return layout_channels(f, variant, mode); }
    bool is(std::string_view name) const noexcept { return mode_is(mode, name); }
    // The 16-bit grey mode: L16 storage under no mode or an "I;16" family mode.
    bool luma16_mode() const noexcept { return variant == 4 && absent_or_luma16_family(mode); }
    // The 16-bit grey mode with one element per pixel (the walk: the mode alone).
    bool luma16_copy() const noexcept {
        return image ? has_valid_luma16_copy_bytes(*image, mode) : luma16_mode();
    }
};

// c x w x h in 64 bits, none on overflow.
inline std::optional<std::uint64_t> volume(std::uint64_t w, std::uint64_t h, std::uint64_t c) noexcept {
    const std::uint64_t px = w * h;  // both sides below 2^32
    if (c != 0 && px > UINT64_MAX / c) return std::nullopt;
    return px * c;
}

// The rule of each family for `op` (false for a kind of another family).
bool geometry_rule(const Subject& s, const PipelineOp& op);
bool filter_rule(const Subject& s, const PipelineOp& op);
bool point_rule(const Subject& s, const PipelineOp& op);
bool channel_rule(const Subject& s, const PipelineOp& op);
bool drawing_rule(const Subject& s, const PipelineOp& op);
// The rule of `op`'s kind.
bool layout_rule(const Subject& s, const PipelineOp& op);

}  // namespace vellum::compute::pool_simd::detail
