// Image-layout admission of the vector backend: for one operation, the working
// storage and its tracked mode, whether the vector path runs the operation. An
// operation is admitted only where its vector adapter reproduces the CPU bytes for
// this storage, mode and these parameters; everywhere else the CPU runs it (or a
// pipeline locked to "simd" fails naming it).
//
// Rules by family live in admission_geometry.cpp, admission_filters.cpp,
// admission_point.cpp, admission_channel.cpp and admission_drawing.cpp; each rule
// is written once over a storage or the walk's shape (admission_subject.hpp).
//
// Admission never fails and never reads pixels: a registry error or an error
// reading a second image's mode or size is a refusal, and second images are only
// asked `Image::mode` and `Image::size`. Parameter values count only where a
// kernel's exactness depends on them: finiteness of factors, weights, radii,
// scales, offsets, angles and coefficients; the scale and offset of Add/Subtract;
// the Gaussian's effective radius; zero blur radii; rank sizes and ranks; the
// rotation angle and the filters of Rotate and Transform; AlphaComposite's
// placement; ExtractBand's band; table sizes; draw coordinates; the target sizes,
// factors and filters of resampling. Fill colours, inks, Offset's offsets, the
// Constant value, Posterize bits and the Solarize threshold are ignored.
//
// Products "in 32 bits" saturate at 4,294,967,295 instead of wrapping.
#pragma once

#include <cstdint>
#include <optional>
#include <utility>

#include "vellum/compute/pool_simd/admission_layouts.hpp"
#include "vellum/compute/pool_simd/admission_paste.hpp"
#include "vellum/compute/pool_simd/admission_resample.hpp"
#include "vellum/image.hpp"

namespace vellum::compute::pool_simd {

using OptPair = std::optional<std::pair<double, double>>;

// The registry holds a vector adapter for the key, and the layout rule of the
// operation's kind admits it.
bool simd_supports_for_image(const DynamicImage& image, const PipelineOp& op, const ModeText& mode);
// The layout rule alone (for keys whose adapter has not landed yet).
bool simd_layout_admits(const DynamicImage& image, const PipelineOp& op, const ModeText& mode);
// A line's box meets a w x h image (the line rule beside the drawable layout).
// Without branches: the ends of a batch's lines fall anywhere, and a branch on
// them would be mispredicted as often as not.
inline bool line_meets_image(const PipelineOp::DrawLine& l, std::uint32_t w, std::uint32_t h) {
    const std::int64_t x0 = l.x0, x1 = l.x1, y0 = l.y0, y1 = l.y1, wide = w, high = h;
    return ((x0 < wide) | (x1 < wide)) & ((x0 >= 0) | (x1 >= 0)) & ((y0 >= 0) | (y1 >= 0)) &
           ((y0 < high) | (y1 < high));
}

// The layout rule of the drawing kinds on one storage under its tracked mode:
// simd_layout_admits's answer for a drawing, with the storage's size and drawing
// layout looked up once for every member of a run. Holds `image` and `mode` by
// reference.
class DrawingAdmission {
public:
    DrawingAdmission(const DynamicImage& image, const ModeText& mode);
    bool admits(const PipelineOp& op) const {
        // Lines, the many small drawings of long batches, without a call: a line
        // is drawn when the storage can be drawn on and its box meets the image.
        if (const auto* l = op.get_if<PipelineOp::DrawLine>()) return drawable_ && line_meets_image(*l, w_, h_);
        return admits_other(op);
    }

private:
    bool admits_other(const PipelineOp& op) const;
    const DynamicImage* image_;
    const ModeText* mode_;
    std::uint32_t w_, h_;
    std::uint8_t variant_;
    Channels channels_;
    bool drawable_;  // a drawable layout, rows of at least one block, some rows
};

// ---- contracts named by the rules --------------------------------------------------

// The second image's mode maps to the chops channels of the storage and its size
// is the storage's.
bool simd_chops_operands_supported(const DynamicImage& image, const image::Image* other, const ModeText& mode);
bool simd_alpha_composite_operands_supported(const DynamicImage& image, const image::Image* other,
                                             const ModeText& mode);
bool simd_module_blend_supported(const DynamicImage& image, const image::Image* other, const ModeText& mode,
                                 double factor);
NativePastePlan native_composite_plan_for_image(const DynamicImage& image, const image::Image* other,
                                                const image::Image* mask, bool mask_alpha, const ModeText& mode);
struct MergeContract {
    std::uint64_t bands;
    std::uint64_t pixels;
};
std::optional<MergeContract> native_merge_contract_for_image(const DynamicImage& image,
                                                             const PipelineOp::Merge& merge, const ModeText& mode);
bool native_merge_band_contract(pipeline::ConvertMode target, const std::vector<pipeline::ImageRef>& bands,
                                const ModeText& mode);
bool color3dlut_supported_for_image(const DynamicImage& image, const PipelineOp::Color3DLut& lut,
                                    const ModeText& mode);
bool native_convert_supported_for_image(const DynamicImage& image, pipeline::ConvertMode target, bool payload,
                                        const ModeText& mode);
bool native_grayscale_supported_for_image(const DynamicImage& image, const ModeText& mode) noexcept;

struct ExpandContract {
    std::uint32_t channels;
    std::uint32_t width;
    std::uint32_t height;
};
std::optional<ExpandContract> native_expand_contract_for_image(const DynamicImage& image, std::int32_t border,
                                                               const ModeText& mode) noexcept;
bool has_vectorized_luma16_offset(const DynamicImage& image, const ModeText& mode) noexcept;

// Put-data and put-alpha layouts.
std::optional<NativePasteLayout> native_put_data_layout(std::uint8_t variant, pipeline::PixelMode code,
                                                        const ModeText& mode) noexcept;
struct PutAlphaShape {
    std::uint32_t source_bytes;
    std::uint32_t result_bytes;
    std::uint32_t min_pixels;
    bool cmyk;
};
std::optional<PutAlphaShape> put_alpha_shape(std::uint8_t variant, pipeline::PixelMode code,
                                             const ModeText& mode) noexcept;
std::optional<PutAlphaShape> put_alpha_data_shape(const DynamicImage& image, const pipeline::AlphaBand* alpha,
                                                  pipeline::PixelMode code, const ModeText& mode) noexcept;
bool native_paste_rgba_to_rgb_supported(std::uint8_t variant, const image::Image* source, std::int32_t source_width,
                                        std::int32_t source_height, bool has_mask, const ModeText& mode);

bool native_filter_identity_supported_for_image(const DynamicImage& image, const ModeText& mode,
                                                std::uint32_t radius) noexcept;
bool has_vectorized_native_identity_copy(const DynamicImage& image, const ModeText& mode) noexcept;
bool native_float_rank_supported_for_image(const DynamicImage& image, const ModeText& mode, std::uint32_t size,
                                           std::uint32_t rank) noexcept;
bool autocontrast_mask_supported(std::uint32_t width, std::uint32_t height, const image::Image* mask);

// The radius of each of the three box passes of a Gaussian blur of radius x, from
// the CPU blur's own formula; none unless x is finite and above 0 and the result
// is finite (2 gives 1.375).
std::optional<float> gaussian_blur_radius(float x) noexcept;

// ---- rotation --------------------------------------------------------------------

// The output-to-source matrix (source = (a X + b Y + c, d X + e Y + f)) and the
// output size of a rotation; the CPU rotate builds the same (vellum/ops/rotate.hpp).
struct RotateGeometry {
    double a, b, c, d, e, f;
    std::uint32_t width;
    std::uint32_t height;
};
std::optional<RotateGeometry> simd_rotate_geometry(std::uint32_t width, std::uint32_t height, bool expand,
                                                   const OptPair& center, const OptPair& translate,
                                                   double angle);
// The rotation is the CPU's plain copy: a finite angle that reduces to 0 (within
// the CPU's tolerance) with no centre and no translation.
bool rotate_identity_contract(const OptPair& center, const OptPair& translate, double angle) noexcept;
// A whole quarter or half turn without centre or translation (moved, not sampled).
bool rotate_uses_discrete_fast_path(bool has_center, bool has_translate, double angle) noexcept;
bool rotate_nearest_supported_for_shape(std::uint32_t width, std::uint32_t height, Channels rotate_bytes,
                                        bool expand, double angle, const OptPair& center,
                                        const OptPair& translate) noexcept;
bool rotate_bilinear_supported_for_shape(std::uint32_t width, std::uint32_t height, bool has_rotate_bytes,
                                         bool expand, double angle, const OptPair& center,
                                         const OptPair& translate) noexcept;

// ---- transform ---------------------------------------------------------------------

bool native_affine_luma16_transform_supported_for_image(const DynamicImage& image, std::uint32_t out_w,
                                                        std::uint32_t out_h, std::uint8_t method,
                                                        const std::vector<double>* coefficients,
                                                        const ModeText& mode) noexcept;
bool native_affine_nearest_transform_supported_for_image(const DynamicImage& image, std::uint32_t out_w,
                                                         std::uint32_t out_h, const std::vector<double>* coefficients,
                                                         std::uint8_t filter, const ModeText& mode) noexcept;
bool native_projective_nearest_transform_supported_for_image(const DynamicImage& image, std::uint32_t out_w,
                                                             std::uint32_t out_h, std::uint8_t method,
                                                             std::size_t coefficient_count, std::uint8_t filter,
                                                             const ModeText& mode) noexcept;
bool native_mesh_transform_supported_for_image(const DynamicImage& image, std::uint32_t out_w, std::uint32_t out_h,
                                               const std::vector<double>* mesh, std::uint8_t filter,
                                               const ModeText& mode) noexcept;

}  // namespace vellum::compute::pool_simd
