/*
 * Generates the 256 x 256 test gradients and the Mandelbrot image as decoded pixels.
 * linear_gradient copies the active backend list under the active lock. If the SIMD backend is in
 * that list, generate_on_simd runs the generator, adds a telemetry record when telemetry is on,
 * and image_from_generated wraps the pixels; otherwise linear_gradient_scalar builds the image.
 * The scalar linear and radial gradients fill a zeroed byte buffer row by row through put_raw,
 * then decode it with Image::frombytes. mandelbrot fills one byte per pixel with mandelbrot_value,
 * splitting rows over the parallel pool for large images.
 */
#include "vellum/ops/generators.hpp"

#include <algorithm>
#include <cassert>
#include <chrono>
#include <cmath>
#include <cstring>
#include <utility>
#include <vector>

#include "vellum/checked_dims.hpp"
#include "vellum/compute/backend.hpp"
#include "vellum/compute/parallel.hpp"
#include "vellum/compute/pool_simd/ops/adapters/linear_gradient.hpp"
#include "vellum/compute/telemetry.hpp"
#include "vellum/image/modes.hpp"
#include "vellum/ops/kernel_frame.hpp"

namespace vellum::ops::generators {

namespace {

namespace adapters = compute::pool_simd::ops::adapters;
using adapters::GRADIENT_SIDE;
using adapters::GradientLayout;
using error::VlmError;
using Clock = std::chrono::steady_clock;

std::uint64_t nanos_between(Clock::time_point a, Clock::time_point b) noexcept {
    const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(b - a).count();
    // A zero or negative difference gives 0, so the unsigned result never wraps.
    return ns <= 0 ? 0 : static_cast<std::uint64_t>(ns);
}

// Raw row bytes of a gradient in the layouts Image::frombytes reads: "1" packed
// most significant bit first, one byte for "L"/"P", four for "I"/"F".
std::size_t raw_row_bytes(GradientLayout layout) noexcept {
    // With a side of 256 a row takes 32 bytes for "1" and 1024 for "I" or "F".
    return layout == GradientLayout::Bilevel ? GRADIENT_SIDE / 8 : GRADIENT_SIDE * adapters::gradient_bytes_per_pixel(layout);
}

// Writes value v at pixel x of a raw row.
void put_raw(GradientLayout layout, std::uint8_t* row, std::uint32_t x, std::uint32_t v) noexcept {
    switch (layout) {
        case GradientLayout::Bilevel:
            // Only set bits are written, so this relies on the row being zeroed beforehand; for
            // example, x = 10 ORs 0x20 into byte 1.
            if (v != 0) row[x / 8] = static_cast<std::uint8_t>(row[x / 8] | (0x80u >> (x % 8)));
            break;
        case GradientLayout::Byte: row[x] = static_cast<std::uint8_t>(v); break;
        case GradientLayout::Int32: {
            // The bytes are little-endian whatever the host order: v = 0x01020304 is stored as 04
            // 03 02 01.
            const std::uint8_t le[4] = {static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8),
                                        static_cast<std::uint8_t>(v >> 16), static_cast<std::uint8_t>(v >> 24)};
            std::memcpy(row + 4 * x, le, 4);
            break;
        }
        case GradientLayout::Float32: {
            // The value is stored as the float's bit pattern, not as the integer; v = 1 becomes
            // 1.0f, bits 0x3F800000, stored as 00 00 80 3F.
            const float f = static_cast<float>(v);
            std::uint32_t bits;
            std::memcpy(&bits, &f, 4);
            const std::uint8_t le[4] = {static_cast<std::uint8_t>(bits), static_cast<std::uint8_t>(bits >> 8),
                                        static_cast<std::uint8_t>(bits >> 16), static_cast<std::uint8_t>(bits >> 24)};
            std::memcpy(row + 4 * x, le, 4);
            break;
        }
    }
}

// The image of the SIMD generator's pixels, built as Image::frombytes builds the
// same mode from raw bytes: "P" as index bytes with an empty palette, the other
// modes as decoded pixels carrying the mode name where the layout does not imply it.
VlmResult<Image> image_from_generated(std::string_view mode, raster::dynamic::DynamicImage pixels) {
    // A Luma8 result is moved in as the indices without conversion; any other layout is converted
    // to luma first.
    if (mode == "P") {
        Image::Indexed ix;
        if (auto* luma = pixels.get_if<raster::dynamic::ImageLuma8>())
            ix.indices = std::move(*luma);
        else
            ix.indices = pixels.to_luma8();
        ix.palette = image::Bytes{};
        ix.palette_alpha = image::Bytes{};
        return Image(std::move(ix));
    }
    const auto raw = image::modes::lookup_raw_mode(mode);
    std::optional<std::string> explicit_mode;
    // The mode name is passed on only when the raw mode table says the name must be stored;
    // otherwise from_dynamic infers the mode from the layout.
    if (raw && raw->name_stored) explicit_mode = std::string(mode);
    return Image::from_dynamic(std::move(pixels), std::move(explicit_mode));
}

// The SIMD generator's run, with the telemetry entry of a one-operation pipeline
// when telemetry is on.
VlmResult<raster::dynamic::DynamicImage> generate_on_simd(std::string_view mode, GradientLayout layout, bool telemetry,
                                                          bool simd_only, std::uint64_t route_ns) {
    // With telemetry off, the execution stores are left untouched and no record is written.
    if (!telemetry) return adapters::simd_linear_gradient_generate(mode);
    compute::reset_execution_stores();
    const auto v0 = Clock::now();
    // Nothing runs between v0 and v1, so validation_ns is only the cost of two clock reads.
    const auto v1 = Clock::now();
    compute::begin_pipeline_operation_telemetry("LinearGradient");
    const auto b0 = Clock::now();
    auto generated = adapters::simd_linear_gradient_generate(mode);
    const auto b1 = Clock::now();
    // A failed generation still closes its operation entry and writes the pipeline record before
    // the error is returned.
    if (!generated) compute::record_pipeline_operation_path("unsupported");
    compute::finish_pipeline_operation_telemetry();

    compute::PipelineTelemetry record;
    // The requested backend is set only when SIMD is the sole active backend.
    if (simd_only) record.requested_backend = compute::Backend::Simd;
    record.actual_backend = compute::Backend::Simd;
    record.operation_count = 1;
    record.route_ns = route_ns;
    record.validation_ns = nanos_between(v0, v1);
    record.backend_ns = nanos_between(b0, b1);
    compute::ResourceTelemetry resource;
    const std::uint64_t bytes =
        std::uint64_t{GRADIENT_SIDE} * GRADIENT_SIDE * adapters::gradient_bytes_per_pixel(layout);
    resource.host_buffer_count = 1;
    resource.host_buffer_bytes = bytes;
    resource.peak_live_host_bytes = bytes;
    record.resource = resource;
    compute::record_pipeline_telemetry(std::move(record));
    return generated;
}

}  // namespace

VlmResult<void> check_gradient_mode(std::string_view mode) {
    if (!adapters::gradient_layout(mode)) return std::unexpected(VlmError::value_error("image has wrong mode"));
    return {};
}

VlmResult<Image> linear_gradient(std::string_view mode) {
    const auto layout = adapters::gradient_layout(mode);
    // The mode is checked before the lock is taken or the clock is read, so a bad mode costs
    // neither.
    if (!layout) return std::unexpected(VlmError::value_error("image has wrong mode"));
    const bool telemetry = compute::telemetry_enabled();
    const auto t0 = telemetry ? Clock::now() : Clock::time_point{};
    std::vector<compute::Backend> active;
    {
        // The lock lives only inside this block, so it is released before any generation runs;
        // failing to take it returns that error.
        auto guard = compute::active_lock();
        if (!guard) return std::unexpected(std::move(guard).error());
        active = guard->members();
    }
    // route_ns covers taking the lock and copying the backend list.
    const std::uint64_t route_ns = telemetry ? nanos_between(t0, Clock::now()) : 0;
    // Without SIMD, the scalar path runs and no telemetry record is written.
    if (std::find(active.begin(), active.end(), compute::Backend::Simd) == active.end())
        return linear_gradient_scalar(mode);
    const bool simd_only = active.size() == 1;
    auto generated = generate_on_simd(mode, *layout, telemetry, simd_only, route_ns);
    if (!generated) return std::unexpected(std::move(generated).error());
    return image_from_generated(mode, std::move(*generated));
}

VlmResult<Image> linear_gradient_scalar(std::string_view mode) {
    const auto layout = adapters::gradient_layout(mode);
    if (!layout) return std::unexpected(VlmError::value_error("image has wrong mode"));
    const std::size_t row_bytes = raw_row_bytes(*layout);
    // The zero initialisation is what row 0 of "1" and put_raw's bit-OR rely on.
    std::vector<std::uint8_t> buf(row_bytes * GRADIENT_SIDE);
    for (std::uint32_t y = 0; y < GRADIENT_SIDE; ++y) {
        std::uint8_t* row = buf.data() + y * row_bytes;
        switch (*layout) {
            case GradientLayout::Bilevel:
                // Row 0 stays zero (black); every other row is all ones (white).
                if (y != 0) std::memset(row, 0xFF, row_bytes);
                break;
            // y is below 256, so it fits the byte that memset writes.
            case GradientLayout::Byte: std::memset(row, static_cast<int>(y), row_bytes); break;
            default:
                for (std::uint32_t x = 0; x < GRADIENT_SIDE; ++x) put_raw(*layout, row, x, y);
                break;
        }
    }
    // frombytes decodes the buffer by the mode's raw layout, the same layout put_raw wrote.
    return Image::frombytes(mode, GRADIENT_SIDE, GRADIENT_SIDE, buf);
}

VlmResult<Image> radial_gradient(std::string_view mode) {
    const auto layout = adapters::gradient_layout(mode);
    if (!layout) return std::unexpected(VlmError::value_error("image has wrong mode"));
    const std::size_t row_bytes = raw_row_bytes(*layout);
    std::vector<std::uint8_t> buf(row_bytes * GRADIENT_SIDE);
    for (std::uint32_t y = 0; y < GRADIENT_SIDE; ++y) {
        std::uint8_t* row = buf.data() + y * row_bytes;
        const double dy = static_cast<double>(y) - 128.0;
        for (std::uint32_t x = 0; x < GRADIENT_SIDE; ++x) {
            const double dx = static_cast<double>(x) - 128.0;
            // At most sqrt(2 * 2 * 128^2) = 256: the truncation always fits.
            const double d = std::trunc(std::sqrt(2.0 * (dx * dx + dy * dy)));
            // Only d = 255 and d = 256 can exceed 254; both store 255.
            const auto v = d > 254.0 ? 255u : static_cast<std::uint32_t>(d);
            // In "1" any nonzero v sets the bit, so only the centre (128, 128) stays black.
            put_raw(*layout, row, x, v);
        }
    }
    return Image::frombytes(mode, GRADIENT_SIDE, GRADIENT_SIDE, buf);
}

std::uint8_t mandelbrot_value(double cr, double ci, std::int32_t quality) noexcept {
    assert(quality >= 2);
    // z starts at c, which is the first iterate, so counting starts at k = 1.
    double zr = cr, zi = ci;
    // k runs from 1 to at most quality + 1 <= 2^31, which an unsigned 32-bit
    // counter holds; the escape value is computed in wrapping 32-bit arithmetic.
    std::uint32_t k = 1;
    const auto limit = static_cast<std::uint32_t>(quality);
    for (;;) {
        const double zr2 = zr * zr;
        const double zi2 = zi * zi;
        // The escape test is |z|^2 > 100, that is |z| > 10. Example: quality 100 escaping at k = 3
        // gives 765 / 100 = 7.
        if (zr2 + zi2 > 100.0) {
            const auto product = static_cast<std::int32_t>(k * 255u);
            const std::int32_t q = product / quality;
            return static_cast<std::uint8_t>(static_cast<std::uint32_t>(q));
        }
        // This check follows the escape test, so the point still gets an escape test at k =
        // quality + 1 before it stores 0.
        if (k > limit) return 0;
        ++k;
        // zi is updated first because it needs the old zr; the new zr uses the squares taken from
        // the old values.
        zi = ci + 2.0 * zr * zi;
        zr = cr + (zr2 - zi2);
    }
}

VlmResult<Image> mandelbrot(std::uint32_t width, std::uint32_t height, const std::array<double, 4>& extent,
                            std::int32_t quality) {
    // An empty side returns before quality and extent are checked, so invalid arguments go
    // unreported here.
    if (width == 0 || height == 0) return Image::new_("L", width, height, 0);
    const auto [x0, y0, x1, y1] = extent;
    // Equal bounds pass; every pixel on that axis then samples the same coordinate.
    if (quality < 2 || x1 < x0 || y1 < y0) return std::unexpected(VlmError::value_error("unrecognized argument value"));
    auto pixels = checked_dims::check_max_pixels(width, height);
    if (!pixels) return std::unexpected(std::move(pixels).error());  // ValueError in Python
    // The buffer size comes from the checked pixel count, so width * height cannot overflow here.
    std::vector<std::uint8_t> buf(static_cast<std::size_t>(*pixels));
    compute::record_pipeline_allocation(buf.size());
    // One column or row samples x0 or y0 alone.
    const double dr = width > 1 ? (x1 - x0) / static_cast<double>(width - 1) : 0.0;
    const double di = height > 1 ? (y1 - y0) / static_cast<double>(height - 1) : 0.0;
    // The lambda writes only rows [begin, end) of buf, so concurrent calls on disjoint ranges
    // never share bytes.
    auto rows = [&](std::size_t begin, std::size_t end) {
        for (std::size_t y = begin; y < end; ++y) {
            const double ci = y0 + di * static_cast<double>(y);
            std::uint8_t* row = buf.data() + y * width;
            for (std::uint32_t x = 0; x < width; ++x) row[x] = mandelbrot_value(x0 + dr * static_cast<double>(x), ci, quality);
        }
    };
    // Each row depends on its own index only, so splitting rows over the pool gives
    // the same bytes.
    if (*pixels < kernel_frame::SEQUENTIAL_PIXELS)
        rows(0, height);
    else
        compute::parallel::parallel_for(0, height, 1, rows);
    // The filled buffer, one byte per pixel in row-major order, is moved into the result image.
    return Image::from_luma_mask(width, height, std::move(buf));
}

}  // namespace vellum::ops::generators
