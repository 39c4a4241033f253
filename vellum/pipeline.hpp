// Pending operations: the record of one lazy image operation (`PipelineOp`), the
// mode codes that operations carry (`PixelMode`, `ConvertMode`), the registry key
// of each kind and which kinds keep the image's mode.
//
// `PipelineOp` holds one payload struct per kind in a variant whose index is the
// kind's tag (0 to 80); index 81 (`Root`) marks the root node of an operation list
// and is never a real operation. Shared parameters (other images, tables, point
// lists) are held through `std::shared_ptr<const ...>`, so copying an operation is
// cheap and copies share them.
#pragma once

#include <array>
#include <cassert>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "vellum/pipeline/op_list.hpp"
#include "vellum/raster/buffer.hpp"
#include "vellum/raster/color/types.hpp"

namespace vellum::image {
class Image;
}  // namespace vellum::image

namespace vellum::pipeline {

// ---------------------------------------------------------------------------------------
// Mode codes.

// The mode code carried by operation parameters. Every text other than the named
// modes maps to `Other`.
enum class PixelMode : std::uint32_t {
    L = 0,
    LA = 1,
    RGB = 2,
    RGBA = 3,  // also "RGBa" and "RGBX"
    P = 4,
    PA = 5,
    CMYK = 6,
    One = 7,  // "1"
    YCbCr = 8,
    HSV = 9,
    I = 10,
    F = 11,
    Other = 12,
};

// `PixelMode::from_name`: exact, case-sensitive match; unknown texts give `Other`.
PixelMode from_name(std::string_view name) noexcept;
// The canonical name of a mode code ("RGBA" for the three texts that share it);
// empty for `Other`.
std::string_view pixel_mode_name(PixelMode mode) noexcept;
// The mode an image of `current` mode has once `PutAlpha` or `PutAlphaData` with
// source code `source` has run on it: "LA" for L and LA; "RGBA" for RGB, CMYK,
// YCbCr and HSV; "PA" for P and PA; none for the modes alpha cannot be put into.
// RGBA is the code of "RGBa" and "RGBX" too: those keep their mode (the alpha
// byte is written into the same four-byte pixels), so that what runs after the
// operation reads the pixels as the mode the image reports.
std::optional<std::string_view> put_alpha_mode(PixelMode source, std::optional<std::string_view> current) noexcept;
// The source mode code of a `PutAlpha` or `PutAlphaData` operation; none for any
// other kind.
struct PipelineOp;
std::optional<PixelMode> put_alpha_source(const PipelineOp& op) noexcept;
// Raw bytes per pixel of the mode's storage: 1, 2, 3, 4, 1, 2, 4, 1, 3, 3, 4, 4 for
// L to F; 0 for `Other`.
std::uint32_t bytes_per_pixel(PixelMode mode) noexcept;

// The target mode byte of `Convert` and `Merge`.
enum class ConvertMode : std::uint8_t {
    L = 0,
    LA = 1,
    RGB = 2,
    RGBA = 3,
    CMYK = 4,
    YCbCr = 5,
    HSV = 6,
    I = 7,
    F = 8,
    P = 9,
    One = 10,  // "1"
};

// Mode name of a ConvertMode byte ("L" ... "1"); empty for a byte above 10.
std::string_view convert_mode_name(ConvertMode mode) noexcept;
// The ConvertMode of an exact mode name, or nothing.
std::optional<ConvertMode> convert_mode_from_name(std::string_view name) noexcept;

// ---------------------------------------------------------------------------------------
// Operation kinds. The numeric value is the tag.

// `OpKind` and `OP_KIND_COUNT` come from the one operation list
// (vellum/pipeline/op_list.hpp).

// The registry key of a kind: its name, except that `BoxBlur` and `BoxBlurXY` both
// have "BoxBlur". Empty for `Root` (no key belongs to it) and for values above 81.
std::string_view variant_key(OpKind kind) noexcept;
// Whether the kind keeps the image's mode (the "mode-preserving" kinds).
bool is_mode_preserving(OpKind kind) noexcept;

// ---------------------------------------------------------------------------------------
namespace detail {
template <typename T, typename V>
inline constexpr bool is_payload = false;
template <typename T, typename... A>
inline constexpr bool is_payload<T, std::variant<A...>> = (std::is_same_v<T, A> || ...);
}  // namespace detail

// Shared parameter types.

using ImageRef = std::shared_ptr<const image::Image>;  // another image, shared
template <typename T>
using Shared = std::shared_ptr<const T>;  // an immutable array shared by copies
using PackedColor = std::uint32_t;  // bytes from the least significant: R, G, B, A
using DrawPoint2 = std::pair<std::int32_t, std::int32_t>;
using AlphaBand = raster::buffer::ImageBuffer<raster::color::types::Luma<std::uint8_t>>;

// Payloads shared by several kinds. The kind parameter keeps every alternative of
// the variant a distinct type.
template <OpKind K>
struct FilterSizeOp {  // Resize, Thumbnail, Contain, Cover
    static constexpr OpKind kind = K;
    std::uint8_t filter = 0;  // resampling filter code, 0 nearest
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};
template <OpKind K>
struct RankSizeOp {  // MedianFilter, MaxFilter, MinFilter
    static constexpr OpKind kind = K;
    std::uint32_t size = 0;
};
template <OpKind K>
struct NoPayloadOp {
    static constexpr OpKind kind = K;
};
template <OpKind K>
struct ScaledChannelOp {  // Add, Subtract
    static constexpr OpKind kind = K;
    double scale = 1.0;
    double offset = 0.0;
    ImageRef other{};
};
template <OpKind K>
struct ChannelOp {  // Multiply ... LogicalXor
    static constexpr OpKind kind = K;
    ImageRef other{};
};
template <OpKind K>
struct FactorOp {  // Brightness, Contrast, ColorSaturation, Sharpness
    static constexpr OpKind kind = K;
    double factor = 1.0;
};
template <OpKind K>
struct DrawBoxOp {  // DrawRectangle, DrawEllipse
    static constexpr OpKind kind = K;
    std::optional<PackedColor> fill{};
    std::optional<PackedColor> outline{};
    std::uint8_t blend = 0;
    std::int32_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    std::int32_t width = 0;
};
template <OpKind K>
struct DrawAngledOp {  // DrawChord, DrawPieslice
    static constexpr OpKind kind = K;
    std::optional<PackedColor> fill{};
    std::optional<PackedColor> outline{};
    std::uint8_t blend = 0;
    std::int32_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    std::int32_t width = 0;
    double start = 0.0;  // degrees
    double end = 0.0;
};

// ---------------------------------------------------------------------------------------
// PipelineOp.

struct PipelineOp {
    using Resize = FilterSizeOp<OpKind::Resize>;
    struct Crop {
        static constexpr OpKind kind = OpKind::Crop;
        std::uint32_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;  // x1, y1 exclusive
    };
    struct Rotate {
        static constexpr OpKind kind = OpKind::Rotate;
        std::uint8_t filter = 0;
        bool expand = false;
        std::optional<PackedColor> fill{};
        bool force_nearest = false;  // set, or a "1" image: nearest sampling
        double angle = 0.0;          // degrees
        std::optional<std::pair<double, double>> center{};
        std::optional<std::pair<double, double>> translate{};
    };
    struct Transpose {
        static constexpr OpKind kind = OpKind::Transpose;
        std::uint8_t method = 0;  // 0 to 6
    };
    using Thumbnail = FilterSizeOp<OpKind::Thumbnail>;
    struct Reduce {
        static constexpr OpKind kind = OpKind::Reduce;
        std::uint32_t x_factor = 1;
        std::uint32_t y_factor = 1;
    };
    struct Convert {
        static constexpr OpKind kind = OpKind::Convert;
        ConvertMode mode = ConvertMode::L;
        std::uint8_t option = 0;  // dither byte
        Shared<std::vector<float>> matrix{};  // optional conversion matrix
    };
    struct RemapPalette {
        static constexpr OpKind kind = OpKind::RemapPalette;
        Shared<std::vector<std::uint8_t>> dest_map{};  // entry i: the old index moving to i
    };
    struct Filter3x3 {
        static constexpr OpKind kind = OpKind::Filter3x3;
        std::array<float, 9> kernel{};  // row-major
        float scale = 1.0f;
        float offset = 0.0f;
    };
    struct Filter5x5 {
        static constexpr OpKind kind = OpKind::Filter5x5;
        std::array<float, 25> kernel{};
        float scale = 1.0f;
        float offset = 0.0f;
    };
    struct GaussianBlur {
        static constexpr OpKind kind = OpKind::GaussianBlur;
        float radius = 0.0f;
    };
    // One box pass with the same radius across and down; radius 0 copies the image.
    struct BoxBlur {
        static constexpr OpKind kind = OpKind::BoxBlur;
        std::uint32_t radius = 0;
    };
    // Separate radii and a pass count; both radii 0 copies the image.
    struct BoxBlurXY {
        static constexpr OpKind kind = OpKind::BoxBlurXY;
        float x_radius = 0.0f;
        float y_radius = 0.0f;
        std::uint32_t passes = 1;
    };
    using MedianFilter = RankSizeOp<OpKind::MedianFilter>;  // rank size*size/2
    using MaxFilter = RankSizeOp<OpKind::MaxFilter>;        // rank size*size-1
    using MinFilter = RankSizeOp<OpKind::MinFilter>;        // rank 0
    struct RankFilter {
        static constexpr OpKind kind = OpKind::RankFilter;
        std::uint32_t size = 0;
        std::uint32_t rank = 0;
    };
    struct Autocontrast {
        static constexpr OpKind kind = OpKind::Autocontrast;
        double cutoff = 0.0;  // percent, applied at both ends
        ImageRef mask{};        // optional
    };
    struct Equalize {
        static constexpr OpKind kind = OpKind::Equalize;
        ImageRef mask{};  // optional: only pixels under a non-zero mask byte are counted
    };
    using Invert = NoPayloadOp<OpKind::Invert>;
    using Flip = NoPayloadOp<OpKind::Flip>;
    using Mirror = NoPayloadOp<OpKind::Mirror>;
    struct Posterize {
        static constexpr OpKind kind = OpKind::Posterize;
        std::uint8_t bits = 8;
    };
    struct Solarize {
        static constexpr OpKind kind = OpKind::Solarize;
        std::uint8_t threshold = 128;
    };
    using Grayscale = NoPayloadOp<OpKind::Grayscale>;
    struct Colorize {
        static constexpr OpKind kind = OpKind::Colorize;
        std::array<std::uint8_t, 3> black{};
        std::array<std::uint8_t, 3> white{};
        std::uint8_t black_point = 0;
        std::uint8_t mid_point = 127;
        std::uint8_t white_point = 255;
        std::optional<std::array<std::uint8_t, 3>> mid{};
    };
    using Contain = FilterSizeOp<OpKind::Contain>;
    using Cover = FilterSizeOp<OpKind::Cover>;
    struct Fit {
        static constexpr OpKind kind = OpKind::Fit;
        std::uint8_t filter = 0;
        std::uint32_t width = 0;
        std::uint32_t height = 0;
        double bleed = 0.0;
        double centering_x = 0.5;
        double centering_y = 0.5;
    };
    struct Pad {
        static constexpr OpKind kind = OpKind::Pad;
        std::uint8_t filter = 0;
        std::optional<PackedColor> fill{};
        std::uint32_t width = 0;
        std::uint32_t height = 0;
        double centering_x = 0.5;
        double centering_y = 0.5;
    };
    struct Scale {
        static constexpr OpKind kind = OpKind::Scale;
        std::uint8_t filter = 0;
        double factor = 1.0;
    };
    // The border is signed: the size prediction treats a negative border as unknown.
    struct Expand {
        static constexpr OpKind kind = OpKind::Expand;
        std::int32_t border = 0;
        PackedColor fill = 0;
    };
    struct CropBorder {
        static constexpr OpKind kind = OpKind::CropBorder;
        std::int32_t border = 0;
    };
    using Add = ScaledChannelOp<OpKind::Add>;
    using Subtract = ScaledChannelOp<OpKind::Subtract>;
    using Multiply = ChannelOp<OpKind::Multiply>;
    using Screen = ChannelOp<OpKind::Screen>;
    using Darker = ChannelOp<OpKind::Darker>;
    using Lighter = ChannelOp<OpKind::Lighter>;
    using Difference = ChannelOp<OpKind::Difference>;
    using Overlay = ChannelOp<OpKind::Overlay>;
    using HardLight = ChannelOp<OpKind::HardLight>;
    using SoftLight = ChannelOp<OpKind::SoftLight>;
    using AddModulo = ChannelOp<OpKind::AddModulo>;
    using SubtractModulo = ChannelOp<OpKind::SubtractModulo>;
    using LogicalAnd = ChannelOp<OpKind::LogicalAnd>;
    using LogicalOr = ChannelOp<OpKind::LogicalOr>;
    using LogicalXor = ChannelOp<OpKind::LogicalXor>;
    struct Constant {
        static constexpr OpKind kind = OpKind::Constant;
        std::uint8_t value = 0;
    };
    struct Offset {
        static constexpr OpKind kind = OpKind::Offset;
        std::int32_t x_offset = 0;
        std::int32_t y_offset = 0;
    };
    using Duplicate = NoPayloadOp<OpKind::Duplicate>;
    using InvertChops = NoPayloadOp<OpKind::InvertChops>;
    using Brightness = FactorOp<OpKind::Brightness>;
    using Contrast = FactorOp<OpKind::Contrast>;
    using ColorSaturation = FactorOp<OpKind::ColorSaturation>;
    using Sharpness = FactorOp<OpKind::Sharpness>;
    struct EffectSpread {
        static constexpr OpKind kind = OpKind::EffectSpread;
        std::uint32_t distance = 0;
    };
    // The box is the paste position (x, y) and a second pair whose meaning the paste
    // front end and kernel share (the pasted width and height).
    struct Paste {
        static constexpr OpKind kind = OpKind::Paste;
        std::uint8_t flag = 0;  // mask uses its alpha channel
        std::int32_t x = 0;
        std::int32_t y = 0;
        std::int32_t width = 0;
        std::int32_t height = 0;
        ImageRef mask{};  // optional
        ImageRef source{};
    };
    struct AlphaComposite {
        static constexpr OpKind kind = OpKind::AlphaComposite;
        std::int32_t dest_x = 0;
        std::int32_t dest_y = 0;
        std::int32_t source_x = 0;
        std::int32_t source_y = 0;
        ImageRef other{};
    };
    struct Merge {
        static constexpr OpKind kind = OpKind::Merge;
        ConvertMode mode = ConvertMode::L;
        Shared<std::vector<ImageRef>> bands{};  // the band images; the count is size()
        std::string mode_name{};                // the requested mode text
    };
    struct BlendModule {
        static constexpr OpKind kind = OpKind::BlendModule;
        double alpha = 0.0;
        ImageRef other{};
    };
    struct CompositeModule {
        static constexpr OpKind kind = OpKind::CompositeModule;
        std::uint8_t option = 0;  // bit 0: the mask comes from the mask image's alpha
        ImageRef other{};
        ImageRef mask{};
    };
    struct Eval {
        static constexpr OpKind kind = OpKind::Eval;
        Shared<std::vector<std::uint8_t>> table{};  // 256 entries per band, band after band
    };
    struct EffectNoise {
        static constexpr OpKind kind = OpKind::EffectNoise;
        double sigma = 0.0;
    };
    struct Color3DLut {
        static constexpr OpKind kind = OpKind::Color3DLut;
        std::uint32_t size1 = 0;  // R axis
        std::uint32_t size2 = 0;  // G axis
        std::uint32_t size3 = 0;  // B axis
        std::uint32_t channels = 3;
        PixelMode source_mode = PixelMode::RGB;
        PixelMode target_mode = PixelMode::RGB;
        Shared<std::vector<double>> table{};  // R fastest
    };
    struct Transform {
        static constexpr OpKind kind = OpKind::Transform;
        std::uint8_t method = 0;  // 0 affine, 1 perspective, 2 quad, 3 mesh
        std::uint8_t filter = 0;
        std::uint8_t option = 1;  // bit 0: the packed fill applies
        PackedColor fill = 0;
        bool clear = false;         // no fill given: outside pixels become zero
        bool palette_fill = false;  // the fill is a palette index
        std::uint8_t palette_index = 0;
        std::uint32_t width = 0;
        std::uint32_t height = 0;
        Shared<std::vector<double>> coefficients{};
    };
    struct PutPixel {
        static constexpr OpKind kind = OpKind::PutPixel;
        std::uint8_t flag = 0;  // set: the value is a palette index
        std::int32_t x = 0;
        std::int32_t y = 0;
        PackedColor value = 0;
    };
    struct PutData {
        static constexpr OpKind kind = OpKind::PutData;
        PixelMode source_mode = PixelMode::L;
        Shared<std::vector<std::uint8_t>> data{};
    };
    struct PutAlpha {
        static constexpr OpKind kind = OpKind::PutAlpha;
        std::uint8_t alpha = 255;
        PixelMode source_mode = PixelMode::L;
    };
    struct PutAlphaData {
        static constexpr OpKind kind = OpKind::PutAlphaData;
        PixelMode source_mode = PixelMode::L;
        Shared<AlphaBand> alpha{};
    };
    struct ExtractBand {
        static constexpr OpKind kind = OpKind::ExtractBand;
        std::uint8_t band = 0;
    };
    struct DrawLine {
        static constexpr OpKind kind = OpKind::DrawLine;
        std::uint8_t blend = 0;
        std::int32_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;
        PackedColor ink = 0;
        std::int32_t width = 0;
    };
    using DrawRectangle = DrawBoxOp<OpKind::DrawRectangle>;
    struct DrawRoundedRect {
        static constexpr OpKind kind = OpKind::DrawRoundedRect;
        std::optional<PackedColor> fill{};
        std::optional<PackedColor> outline{};
        std::uint8_t blend = 0;
        std::int32_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;
        std::int32_t width = 0;
        double radius = 0.0;
    };
    using DrawEllipse = DrawBoxOp<OpKind::DrawEllipse>;
    struct DrawCircle {
        static constexpr OpKind kind = OpKind::DrawCircle;
        std::optional<PackedColor> fill{};
        std::optional<PackedColor> outline{};
        std::uint8_t blend = 0;
        std::int32_t center_x = 0;
        std::int32_t center_y = 0;
        std::int32_t radius = 0;
        std::int32_t width = 0;
    };
    struct DrawPolygon {
        static constexpr OpKind kind = OpKind::DrawPolygon;
        std::optional<PackedColor> fill{};
        std::optional<PackedColor> outline{};
        std::uint8_t blend = 0;
        std::int32_t width = 0;
        Shared<std::vector<DrawPoint2>> points{};
    };
    struct DrawArc {
        static constexpr OpKind kind = OpKind::DrawArc;
        std::optional<PackedColor> ink{};  // absent draws nothing
        std::uint8_t blend = 0;
        std::int32_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;
        std::int32_t width = 0;
        double start = 0.0;
        double end = 0.0;
    };
    using DrawChord = DrawAngledOp<OpKind::DrawChord>;
    using DrawPieslice = DrawAngledOp<OpKind::DrawPieslice>;
    struct DrawPoint {
        static constexpr OpKind kind = OpKind::DrawPoint;
        PackedColor ink = 0;
        std::uint8_t blend = 0;
        Shared<std::vector<DrawPoint2>> points{};
    };
    using Root = NoPayloadOp<OpKind::Root>;

    // Index i is the payload of tag i.
    using Payload = std::variant<
        Resize, Crop, Rotate, Transpose, Thumbnail, Reduce, Convert, RemapPalette, Filter3x3,
        Filter5x5, GaussianBlur, BoxBlur, BoxBlurXY, MedianFilter, MaxFilter, MinFilter,
        RankFilter, Autocontrast, Equalize, Invert, Flip, Mirror, Posterize, Solarize, Grayscale,
        Colorize, Contain, Cover, Fit, Pad, Scale, Expand, CropBorder, Add, Subtract, Multiply,
        Screen, Darker, Lighter, Difference, Overlay, HardLight, SoftLight, AddModulo,
        SubtractModulo, LogicalAnd, LogicalOr, LogicalXor, Constant, Offset, Duplicate,
        InvertChops, Brightness, Contrast, ColorSaturation, Sharpness, EffectSpread, Paste,
        AlphaComposite, Merge, BlendModule, CompositeModule, Eval, EffectNoise, Color3DLut,
        Transform, PutPixel, PutData, PutAlpha, PutAlphaData, ExtractBand, DrawLine,
        DrawRectangle, DrawRoundedRect, DrawEllipse, DrawCircle, DrawPolygon, DrawArc, DrawChord,
        DrawPieslice, DrawPoint, Root>;

    Payload payload;

    // The special members are defined once, in pipeline.cpp: each one is a
    // visit over every payload kind, and instantiating and optimising that in
    // every file that copies or drops an operation dominated the build.
    PipelineOp();
    PipelineOp(const PipelineOp&);
    PipelineOp(PipelineOp&&) noexcept;
    PipelineOp& operator=(const PipelineOp&);
    PipelineOp& operator=(PipelineOp&&) noexcept;
    ~PipelineOp();

    // Built straight into its alternative: picking the alternative by overload
    // resolution over every payload type would be as costly to compile.
    template <typename T>
        requires detail::is_payload<std::remove_cvref_t<T>, Payload>
    PipelineOp(T&& p) : payload(std::in_place_type<std::remove_cvref_t<T>>, std::forward<T>(p)) {}  // NOLINT: implicit on purpose

    OpKind kind() const noexcept { return static_cast<OpKind>(payload.index()); }
    std::uint8_t tag() const noexcept { return static_cast<std::uint8_t>(payload.index()); }
    bool is_root() const noexcept { return kind() == OpKind::Root; }
    std::string_view key() const noexcept { return variant_key(kind()); }
    bool is_mode_preserving() const noexcept { return pipeline::is_mode_preserving(kind()); }

    template <typename T>
    const T* get_if() const noexcept {
        return std::get_if<T>(&payload);
    }
    template <typename T>
    T* get_if() noexcept {
        return std::get_if<T>(&payload);
    }
    // The payload of a kind the caller has checked.
    template <typename T>
    const T& as() const noexcept {
        const T* p = std::get_if<T>(&payload);
        assert(p != nullptr);
        return *p;
    }
    template <typename T>
    T& as() noexcept {
        T* p = std::get_if<T>(&payload);
        assert(p != nullptr);
        return *p;
    }

    // Calls f(image_ref) for every other image the operation holds (the other image of
    // the channel operations, the images of Paste, AlphaComposite, BlendModule and
    // CompositeModule, the Autocontrast and Equalize masks and each band of Merge); empty optional
    // handles are skipped.
    template <typename F>
    void for_each_image(F&& f) const;
};

namespace detail {
template <std::size_t... I>
constexpr bool tags_match_indices(std::index_sequence<I...>) {
    return ((std::variant_alternative_t<I, PipelineOp::Payload>::kind == static_cast<OpKind>(I)) &&
            ...);
}
}  // namespace detail
static_assert(std::variant_size_v<PipelineOp::Payload> == OP_KIND_COUNT + 1);
static_assert(detail::tags_match_indices(std::make_index_sequence<OP_KIND_COUNT + 1>{}),
              "every payload must sit at the index of its tag");

template <typename F>
void PipelineOp::for_each_image(F&& f) const {
    auto one = [&](const ImageRef& r) {
        if (r) f(r);
    };
    std::visit(
        [&](const auto& p) {
            using T = std::remove_cvref_t<decltype(p)>;
            if constexpr (requires { p.other; }) one(p.other);
            if constexpr (requires { p.source; }) one(p.source);
            if constexpr (std::is_same_v<T, Autocontrast> || std::is_same_v<T, Equalize> ||
                          std::is_same_v<T, Paste> || std::is_same_v<T, CompositeModule>)
                one(p.mask);
            if constexpr (std::is_same_v<T, Merge>) {
                if (p.bands)
                    for (const ImageRef& b : *p.bands) one(b);
            }
        },
        payload);
}

}  // namespace vellum::pipeline
