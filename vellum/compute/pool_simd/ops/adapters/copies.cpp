#include "vellum/compute/pool_simd/ops/adapters/copies.hpp"

#include <cassert>
#include <cstring>
#include <vector>

#include "vellum/compute/pool_simd/ops/adapters/layouts.hpp"
#include "vellum/compute/telemetry.hpp"
#include "vellum/image_utils.hpp"

namespace vellum::compute::pool_simd::ops::adapters {

std::optional<CopyCounts> copy_native_bytes(std::span<const std::uint8_t> source,
                                            std::span<std::uint8_t> destination) {
    if (source.size() != destination.size()) return std::nullopt;
    // One library copy moves the whole blocks and the tail alike; the counts are
    // those of a copy made 16 bytes at a time.
    if (!source.empty()) std::memcpy(destination.data(), source.data(), source.size());
    return CopyCounts{(std::uint64_t{source.size()} + 15) / 16, source.size() % 16};
}

VlmResult<std::optional<DynamicImage>> native_copy_image_bytes(const DynamicImage& image, const ModeText& mode) {
    const auto c = native_copy_layout(image.tag(), mode);
    if (!c) return std::optional<DynamicImage>();
    if (!exact_buffer(image, *c)) return std::optional<DynamicImage>();
    const auto source = image.as_bytes();
    std::vector<std::uint8_t> copy(source.size());
    const auto counts = copy_native_bytes(source, copy);
    assert(counts);  // equal lengths by construction
    record_pipeline_operation_path("native-copy");
    record_pipeline_operation_vector_blocks(counts->blocks);
    record_pipeline_operation_scalar_tail(counts->tail_bytes);
    auto wrapped = image_utils::raw_bytes_to_image_with_empty(image.width(), image.height(), std::move(copy), *c, false);
    if (!wrapped) return std::unexpected(std::move(wrapped).error());
    return std::optional<DynamicImage>(std::move(*wrapped));
}

bool native_uniform_byte_image_up_to(const DynamicImage& image, std::size_t bytes_per_pixel,
                                     std::uint64_t pixel_limit) {
    assert(bytes_per_pixel != 0);
    const std::uint64_t pixels = std::uint64_t{image.width()} * image.height();
    if (pixels == 0 || pixels > pixel_limit) return false;
    const auto b = image.as_bytes();
    if (b.size() < bytes_per_pixel || b.size() % bytes_per_pixel != 0) return false;
    for (std::size_t at = bytes_per_pixel; at < b.size(); at += bytes_per_pixel)
        if (std::memcmp(b.data(), b.data() + at, bytes_per_pixel) != 0) return false;
    return true;
}

}  // namespace vellum::compute::pool_simd::ops::adapters
