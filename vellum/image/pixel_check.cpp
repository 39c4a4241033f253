/*
 * Checks that a pixel buffer fits the mode and size an image reports before it becomes that
 * image's pixels. A table maps each logical mode to the storage layouts that may hold it.
 * layout_holds_mode and fresh_layout read that table. check_pixels tests the buffer length, then
 * the layout, then the expected size, and builds message text only when a test fails.
 * check_batch_result predicts the size and mode by folding the ops over the source, while
 * check_materialized checks pixels an image already holds, with no expected size.
 */
#include "vellum/image/pixel_check.hpp"

#include <array>
#include <string>

#include "vellum/image.hpp"
#include "vellum/image/predict.hpp"

namespace vellum::image {

using raster::dynamic::DynamicTag;

namespace {

// layout_name indexes this by the numeric value of a DynamicTag, so entry i must name the tag
// whose value is i. Reordering either side mislabels messages.
constexpr std::array<std::string_view, raster::dynamic::DYNAMIC_TAG_COUNT> LAYOUT_NAMES = {
    "ImageLuma8",  "ImageLumaA8", "ImageRgb8",  "ImageRgba8",   "ImageLuma16",
    "ImageLumaA16", "ImageRgb16", "ImageRgba16", "ImageRgb32F", "ImageRgba32F",
};

// One row per logical mode: the layouts it may be held in.
struct HeldLayouts {
    std::string_view mode;
    // The first entry is the layout fresh_layout creates. Entries past count are filler and are
    // never compared.
    std::array<DynamicTag, 3> layouts;
    // How many leading entries of layouts are real, from 1 to 3.
    std::size_t count;
};

// Lookups take the first row whose mode matches, so a duplicate row would never be reached. A mode
// missing from the table counts as unknown and has no layout.
constexpr HeldLayouts HELD_LAYOUTS[] = {
    {"1", {DynamicTag::ImageLuma8}, 1},
    {"L", {DynamicTag::ImageLuma8}, 1},
    {"P", {DynamicTag::ImageLuma8}, 1},
    {"LA", {DynamicTag::ImageLumaA8, DynamicTag::ImageLumaA16}, 2},
    {"PA", {DynamicTag::ImageLumaA8}, 1},
    {"La", {DynamicTag::ImageLumaA8}, 1},
    {"RGB", {DynamicTag::ImageRgb8, DynamicTag::ImageRgb16, DynamicTag::ImageRgb32F}, 3},
    {"HSV", {DynamicTag::ImageRgb8}, 1},
    {"YCbCr", {DynamicTag::ImageRgb8}, 1},
    {"LAB", {DynamicTag::ImageRgb8}, 1},
    {"RGBA", {DynamicTag::ImageRgba8, DynamicTag::ImageRgba16, DynamicTag::ImageRgba32F}, 3},
    {"RGBa", {DynamicTag::ImageRgba8}, 1},
    {"RGBX", {DynamicTag::ImageRgba8}, 1},
    {"CMYK", {DynamicTag::ImageRgba8}, 1},
    {"I", {DynamicTag::ImageRgba8}, 1},
    {"F", {DynamicTag::ImageRgba8}, 1},
    {"I;16", {DynamicTag::ImageLuma16}, 1},
    {"I;16L", {DynamicTag::ImageLuma16}, 1},
    {"I;16B", {DynamicTag::ImageLuma16}, 1},
    {"I;16N", {DynamicTag::ImageLuma16}, 1},
};

std::string size_text(std::uint64_t w, std::uint64_t h) { return std::to_string(w) + "x" + std::to_string(h); }

}  // namespace

// A tag value at or past the table's size gives "unknown layout" rather than reading past the end.
std::string_view layout_name(DynamicTag layout) noexcept {
    const auto i = static_cast<std::size_t>(layout);
    return i < LAYOUT_NAMES.size() ? LAYOUT_NAMES[i] : std::string_view("unknown layout");
}

// Only the first row of the mode is searched, and its non-matching layouts end the search with
// false.
bool layout_holds_mode(DynamicTag layout, std::string_view mode) noexcept {
    for (const HeldLayouts& row : HELD_LAYOUTS) {
        if (row.mode != mode) continue;
        for (std::size_t i = 0; i < row.count; ++i)
            if (row.layouts[i] == layout) return true;
        return false;
    }
    return false;
}

// For example, "RGB" gives ImageRgb8 even though ImageRgb16 and ImageRgb32F also hold RGB.
std::optional<DynamicTag> fresh_layout(std::string_view mode) noexcept {
    for (const HeldLayouts& row : HELD_LAYOUTS)
        if (row.mode == mode) return row.layouts[0];
    return std::nullopt;
}

namespace {

// The checks of check_result_pixels, the layout one only when the mode is known.
error::VlmResult<void> check_pixels(const DynamicImage& pixels, std::optional<std::string_view> mode,
                                    std::optional<Size> expected, std::string_view origin) {
    const std::uint64_t w = pixels.width(), h = pixels.height();
    // For example, 8-bit RGB has 1 byte per sample and 3 channels, so per_pixel is 3, and a 3x2
    // image needs 18 bytes.
    const std::uint64_t per_pixel = std::uint64_t{pixels.bytes_per_sample()} * pixels.channel_count();
    const std::uint64_t held = pixels.as_bytes().size();
    // The message's start, built only for a failure (pixels are checked on every read).
    const auto head = [&] {
        return std::string(origin) + (mode ? " for mode \"" + std::string(*mode) + "\"" : "") + " in " +
               std::string(layout_name(pixels.tag())) + " ";
    };
    // "I" and "F" samples are four bytes in 8-bit RGBA storage; other storage
    // gets the message the scalar storage check has always given.
    if (mode && (*mode == "I" || *mode == "F") &&
        (pixels.tag() != DynamicTag::ImageRgba8 || held != w * h * per_pixel))
        return std::unexpected(
            error::VlmError::internal_error(std::string(*mode) + " image has invalid scalar storage"));
    // w and h are below 2^32 and per_pixel at most 16: the product fits 64 bits.
    if (held != w * h * per_pixel)
        return std::unexpected(error::VlmError::internal_error(
            head() + size_text(w, h) + " holds " + std::to_string(held) + " bytes where " +
            std::to_string(w * h * per_pixel) + " are required"));
    // Skipped when the mode is unknown, as for a batch whose ops did not let the mode be
    // predicted.
    if (mode && !layout_holds_mode(pixels.tag(), *mode))
        return std::unexpected(
            error::VlmError::internal_error(head() + size_text(w, h) + ": the mode cannot be held in this layout"));
    // The expected byte count in the message uses the result's own per_pixel, so it reflects the
    // expected size in this layout.
    if (expected && (expected->first != w || expected->second != h))
        return std::unexpected(error::VlmError::internal_error(
            head() + "is " + size_text(w, h) + " (" + std::to_string(held) + " bytes) where the image is " +
            size_text(expected->first, expected->second) + " (" +
            std::to_string(std::uint64_t{expected->first} * expected->second * per_pixel) + " bytes)"));
    return {};
}

}  // namespace

error::VlmResult<void> check_result_pixels(const DynamicImage& pixels, std::string_view mode,
                                           std::optional<Size> expected, std::string_view origin) {
    // A mode is always passed here, so the layout check always runs.
    return check_pixels(pixels, mode, expected, origin);
}

error::VlmResult<void> check_batch_result(std::span<const pipeline::PipelineOp> ops, const DynamicImage& source,
                                          const std::optional<std::string>& mode, const DynamicImage& result,
                                          std::string_view origin) {
    std::optional<Size> size = source.dimensions();
    // Without an explicit mode, the mode is the one the source's layout names.
    std::optional<std::string> now = mode ? *mode : std::string(layout_mode_name(source.tag()));
    for (const pipeline::PipelineOp& op : ops) {
        // Once an op's size cannot be predicted, size stays empty for the rest of the ops, and no
        // size check is made.
        if (size) size = predict::size_after(op, *size);
        // Most ops of a long batch (drawings) keep the mode: no text is moved for them.
        if (now && !op.is_mode_preserving()) now = predict::mode_after(op, std::move(*now));
    }
    // Whatever could not be predicted is left out. The buffer length check still runs.
    return check_pixels(result, now ? std::optional<std::string_view>(*now) : std::nullopt, size, origin);
}

error::VlmResult<void> check_materialized(const Image& image) {
    const auto* m = image.get_if<Image::Materialized>();
    // Images that do not hold pixels yet have nothing to check.
    if (m == nullptr) return {};
    const std::string_view mode =
        m->explicit_mode ? std::string_view(*m->explicit_mode) : codec_mode_name(m->codec_mode);
    return check_result_pixels(*m->pixels, mode, std::nullopt, "image pixels");
}

}  // namespace vellum::image
