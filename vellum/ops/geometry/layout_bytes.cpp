// Sample bytes back into a layout: see layout_bytes.hpp.
#include "vellum/ops/geometry/layout_bytes.hpp"

#include <cstring>

#include "vellum/image_utils.hpp"

namespace vellum::ops::geometry::layout_bytes {

using raster::dynamic::DynamicImage;

error::VlmResult<DynamicImage> wrap_like(const DynamicImage& like, std::uint32_t width, std::uint32_t height,
                                         std::vector<std::uint8_t> bytes) {
    // 8-bit layouts go straight to raw_bytes_to_image_with_empty with like's channel count, and
    // their size is not checked here.
    if (like.bytes_per_sample() == 1)
        return image_utils::raw_bytes_to_image_with_empty(width, height, std::move(bytes), like.channel_count(),
                                                          false);
    return like.visit([&](const auto& b) -> error::VlmResult<DynamicImage> {
        using B = std::remove_cvref_t<decltype(b)>;
        // Example: a 10 x 2 image with three 16-bit channels needs 60 samples * 2 = 120 bytes.
        if (bytes.size() != B::sample_len(width, height) * sizeof(typename B::Subpixel))
            return std::unexpected(error::VlmError::value_error("geometry output size mismatch"));
        B out(width, height);
        // A plain byte copy, so the samples are read in the machine's byte order.
        std::memcpy(out.inner_pixels_mut().data(), bytes.data(), bytes.size());
        return DynamicImage(std::move(out));
    });
}

}  // namespace vellum::ops::geometry::layout_bytes
