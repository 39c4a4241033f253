// Transform kernel: the float paths of "F" images and the affine path of 16-bit
// grey images. See transform.hpp.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "vellum/checked_dims.hpp"
#include "vellum/compute/telemetry.hpp"
#include "vellum/image/materialize.hpp"
#include "vellum/numeric.hpp"
#include "vellum/ops/transform.hpp"

namespace vellum::ops::transform {
namespace {

using error::VlmError;
using geometry::scalar_sampling::ScalarImage;
using geometry::transform_map::CoordMap;
using geometry::transform_map::quad_coeffs;
using raster::dynamic::DynamicTag;
using raster::dynamic::ImageLuma16;
using raster::dynamic::ImageRgba8;

// The input's values and the output being built, for one float path.
struct FloatJob {
    // Borrowed from the input image, whose four bytes per pixel are read as one f32 each; the job
    // must not outlive that input.
    const ImageRgba8* src;
    // One value per output pixel, row-major, first set to the fill; pixels whose source lies
    // outside the input keep that value.
    std::vector<float> out;
};

// Shared setup of the float paths: checks the input's storage and buffer length, validates the
// output size and allocates the filled output; error texts carry what ("projective", "affine" or
// "mesh").
VlmResult<FloatJob> start_float(const DynamicImage& input, std::uint32_t width, std::uint32_t height,
                                const FillBytes& fill, const char* what) {
    const auto* rgba = input.get_if<ImageRgba8>();
    if (!rgba)
        return std::unexpected(
            VlmError::internal_error(std::string("F ") + what + " transform requires four-byte storage"));
    // Each pixel needs four raw bytes, so a 3 x 2 input must hold at least 24.
    if (rgba->as_raw().size() / 4 < std::size_t{rgba->width()} * rgba->height())
        return std::unexpected(VlmError::internal_error(std::string("F ") + what + " source buffer shape mismatch"));
    auto dims = checked_dims::CheckedDims::new_(width, height, 4);
    if (!dims) return std::unexpected(dims.error());
    std::uint32_t bits = 0;
    // The four fill bytes form one word with c[0] lowest, which is then reused bit for bit as the
    // float fill.
    for (int k = 0; k < 4; ++k) bits |= std::uint32_t{fill.c[k]} << (8 * k);
    float initial = 0.0f;
    // An absent fill leaves the start value at 0.0f.
    if (fill.present && bits != 0) std::memcpy(&initial, &bits, 4);
    compute::record_pipeline_allocation(dims->bytes);
    return FloatJob{rgba, std::vector<float>(dims->pixels, initial)};
}

// Stores the floats bit for bit as four-byte pixels and hands the result to preserve_mode together
// with the input's tag.
DynamicImage finish_float(const DynamicImage& input, std::uint32_t width, std::uint32_t height,
                          const std::vector<float>& values) {
    ImageRgba8 out(width, height);
    std::memcpy(out.inner_pixels_mut().data(), values.data(), values.size() * 4);
    return image::preserve_mode(input.tag(), DynamicImage(std::move(out)));
}

float sample_at(const ImageRgba8& src, Filter filter, double x, double y) {
    const ScalarImage<float> s{src.as_raw().data(), src.width(), src.height()};
    // The half-pixel shift puts pixel centres on whole indices: input position 2.5 becomes 2.0,
    // the centre of pixel 2.
    return geometry::scalar_sampling::sample_f32(s, filter, x - 0.5, y - 0.5);
}

// NaN or infinite positions and positions outside [0, W) x [0, H) are rejected, so such pixels
// keep their current value.
bool inside(const ImageRgba8& src, double x, double y) {
    return std::isfinite(x) && std::isfinite(y) && x >= 0 && x < src.width() && y >= 0 && y < src.height();
}

// Shared loop of the affine, perspective and quad paths: each output pixel centre is mapped
// through the CoordMap and sampled if it lands inside the input.
VlmResult<DynamicImage> float_map(const DynamicImage& input, std::uint32_t width, std::uint32_t height,
                                  const CoordMap& map, Filter filter, const FillBytes& fill, const char* what) {
    auto job = start_float(input, width, height, fill, what);
    if (!job) return std::unexpected(job.error());
    float* d = job->out.data();
    for (std::uint32_t y = 0; y < height; ++y) {
        const double v = y + 0.5;
        for (std::uint32_t x = 0; x < width; ++x, ++d) {
            double xi, yi;
            // Output coordinates are pixel centres, so pixel (0, 0) maps from (0.5, 0.5).
            map.map(x + 0.5, v, xi, yi);
            if (inside(*job->src, xi, yi)) *d = sample_at(*job->src, filter, xi, yi);
        }
    }
    return finish_float(input, width, height, job->out);
}

}  // namespace

// Wraps the caller's floats as bytes for ScalarImage and applies the same half-pixel shift as the
// float paths.
float sample_transform_f32(std::span<const float> values, std::uint32_t width, std::uint32_t height, Filter filter,
                           double x, double y) {
    const ScalarImage<float> s{reinterpret_cast<const std::uint8_t*>(values.data()), width, height};
    return geometry::scalar_sampling::sample_f32(s, filter, x - 0.5, y - 0.5);
}

VlmResult<DynamicImage> transform_projective_f32(const DynamicImage& input, std::uint32_t width,
                                                 std::uint32_t height, std::span<const double> coefficients,
                                                 Filter filter, const FillBytes& fill, bool quad) {
    if (coefficients.size() < 8) return std::unexpected(VlmError::value_error("transform needs 8 coefficients"));
    CoordMap map;
    if (quad) {
        map.method = Method::Quad;
        map.fused_quad = true;
        // The quad map's coefficients come from quad_coeffs, which uses the output size as well as
        // the eight values.
        map.q = quad_coeffs(coefficients, width, height);
    } else {
        map.method = Method::Perspective;
        std::copy_n(coefficients.begin(), 8, map.a);
    }
    return float_map(input, width, height, map, filter, fill, "projective");
}

VlmResult<DynamicImage> transform_affine_f32(const DynamicImage& input, std::uint32_t width, std::uint32_t height,
                                             std::span<const double> coefficients, Filter filter,
                                             const FillBytes& fill) {
    if (coefficients.size() < 6) return std::unexpected(VlmError::value_error("transform needs 6 coefficients"));
    CoordMap map;
    std::copy_n(coefficients.begin(), 6, map.a);
    return float_map(input, width, height, map, filter, fill, "affine");
}

// Each complete mesh entry is mapped separately over its own box, in the order given, so where
// boxes overlap a later entry's samples overwrite an earlier one's.
VlmResult<DynamicImage> transform_mesh_f32(const DynamicImage& input, std::uint32_t width, std::uint32_t height,
                                           std::span<const double> entries, Filter filter, const FillBytes& fill,
                                           bool fill_none) {
    auto job = start_float(input, width, height, fill, "mesh");
    if (!job) return std::unexpected(job.error());
    // Only whole 12-value entries are read: with 25 values, entries start at 0 and 12 and the last
    // value is ignored.
    for (std::size_t e = 0; e + MESH_ENTRY_LEN <= entries.size(); e += MESH_ENTRY_LEN) {
        const auto box = geometry::transform_map::mesh_box(entries.subspan(e, MESH_ENTRY_LEN), width, height);
        // Entries for which mesh_box yields no box are skipped without error.
        if (!box) continue;
        const auto& q = box->q;
        for (std::int64_t y = box->y0; y < box->y1; ++y) {
            // u and v are pixel centres measured from the box's own top-left corner, not from the
            // output origin.
            const double v = static_cast<double>(y - box->y0) + 0.5;
            float* d = job->out.data() + static_cast<std::size_t>(y) * width + static_cast<std::size_t>(box->x0);
            for (std::int64_t x = box->x0; x < box->x1; ++x, ++d) {
                const double u = static_cast<double>(x - box->x0) + 0.5;
                const double xi = geometry::transform_map::quad_fused(q.x, u, v);
                const double yi = geometry::transform_map::quad_fused(q.y, u, v);
                // A source outside the input leaves the current value (the fill or an earlier
                // entry's sample) unless fill_none forces zero.
                if (inside(*job->src, xi, yi))
                    *d = sample_at(*job->src, filter, xi, yi);
                else if (fill_none)
                    *d = 0.0f;
            }
        }
    }
    return finish_float(input, width, height, job->out);
}

// Works on 16-bit grey samples; other inputs are first converted with to_luma16.
VlmResult<DynamicImage> transform_affine_luma16(const DynamicImage& input, std::uint32_t width,
                                                std::uint32_t height, std::span<const double> a,
                                                const FillBytes& fill) {
    if (a.size() < 6) return std::unexpected(VlmError::value_error("transform needs 6 coefficients"));
    auto dims = checked_dims::CheckedDims::new_(width, height, 2);
    if (!dims) return std::unexpected(dims.error());
    // When the input is already 16-bit grey, converted stays an empty placeholder and src refers
    // to the input's own image, so no copy is made.
    const ImageLuma16 converted = input.tag() == DynamicTag::ImageLuma16 ? ImageLuma16() : input.to_luma16();
    const ImageLuma16& src = input.tag() == DynamicTag::ImageLuma16 ? *input.get_if<ImageLuma16>() : converted;
    // The fill sample takes c[0] as low byte and c[1] as high byte, e.g. 0x34 and 0x12 give
    // 0x1234.
    const auto fill_sample = static_cast<std::uint16_t>(fill.c[0] + 256u * fill.c[1]);
    const std::uint16_t initial = fill.present ? fill_sample : 0;
    compute::record_pipeline_allocation(dims->bytes);
    ImageLuma16 out = ImageLuma16::from_pixel(width, height, {{initial}});
    const std::uint16_t* s = src.as_raw().data();
    std::uint16_t* d = out.inner_pixels_mut().data();
    const std::int64_t w = src.width(), h = src.height();
    for (std::uint32_t y = 0; y < height; ++y)
        for (std::uint32_t x = 0; x < width; ++x, ++d) {
            const double fx = x, fy = y;
            // Output pixel (x, y) itself, not its centre, is mapped and rounded by floor(v + 0.5):
            // with a = {1, 0, 2.4, 0, 1, 0}, pixel x = 0 reads column floor(2.9) = 2.
            const auto xi = numeric::saturating_cast<std::int64_t>(std::floor(((a[1] * fy + a[0] * fx) + a[2]) + 0.5));
            const auto yi = numeric::saturating_cast<std::int64_t>(std::floor(((a[4] * fy + a[3] * fx) + a[5]) + 0.5));
            if (xi >= 0 && xi < w && yi >= 0 && yi < h) *d = s[static_cast<std::size_t>(yi * w + xi)];
        }
    // The result is plain 16-bit grey; no mode tag is carried over as in the float paths.
    return DynamicImage(std::move(out));
}

}  // namespace vellum::ops::transform
