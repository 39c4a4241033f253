#include "vellum/compute/pool_simd/ops/adapters/copies.hpp"

#include <algorithm>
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

bool native_zero_byte_image(const DynamicImage& image, std::size_t channels) {
    const std::uint64_t pixels = std::uint64_t{image.width()} * image.height();
    const auto b = image.as_bytes();
    if (pixels == 0 || pixels > ZERO_IMAGE_PIXELS || b.size() != pixels * channels) return false;
    // Chunks of 256 bytes OR-ed as 64-bit words (a loop without an exit, which the
    // compiler vectorises), the scan stopping after the first chunk with a set
    // byte: a mostly black image costs about a tenth of a byte-by-byte scan.
    constexpr std::size_t CHUNK = 256;
    std::size_t i = 0;
    for (; i + CHUNK <= b.size(); i += CHUNK) {
        std::uint64_t any = 0;
        for (std::size_t k = 0; k < CHUNK; k += 8) {
            std::uint64_t word;
            std::memcpy(&word, b.data() + i + k, 8);
            any |= word;
        }
        if (any != 0) return false;
    }
    return std::all_of(b.begin() + static_cast<std::ptrdiff_t>(i), b.end(), [](std::uint8_t v) { return v == 0; });
}

}  // namespace vellum::compute::pool_simd::ops::adapters
