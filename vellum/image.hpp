// Image (vellum::image): the image object that every image operation takes and
// returns. An image is one of four storage states:
//
//   Materialized  decoded pixels held by a shared handle
//   Indexed       a "P" image owning its index bytes
//   Source        an opened file, not decoded yet
//   Pipeline      a base image plus a list of pending operations
//
// Whatever the state, the image answers its mode, size, palette, format, header and
// EXIF questions; an answer that needs work is computed once, kept in a shared cell
// and seen by every copy. Sizes and modes of pipelines are predicted from their
// operations without running them whenever the operations allow it.
//
// Images are values: operations return new images that share storage with their
// input. Long chains of images (nested bases, operation lists) are walked and
// released iteratively, never by recursion.
#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "pictor/types.hpp"
#include "vellum/compute/backend.hpp"
#include "vellum/error.hpp"
#include "vellum/image/cells.hpp"
#include "vellum/image/modes.hpp"
#include "vellum/image/pipeline_ops.hpp"
#include "vellum/image/shared_bytes.hpp"
#include "vellum/image/source_record.hpp"
#include "vellum/pipeline.hpp"
#include "vellum/raster/dynamic.hpp"

namespace vellum::image {

using Bytes = std::vector<std::uint8_t>;
using pictor::types::ImageFormat;
using pictor::types::ImageInfo;
using pictor::types::ImageMode;
using raster::dynamic::DynamicTag;
using raster::dynamic::ImageLuma8;

// A backend lock: the backend the image's operations must run on, or nothing when
// the image is not locked to a backend.
using BackendLock = std::optional<compute::Backend>;

// Mode name of a codec ImageMode ("1", "P", "L", "LA", "RGB", "RGBA", "CMYK", "I;16",
// "LA", "RGB", "RGBA", "RGB", "RGBA", "F", "I").
std::string_view codec_mode_name(ImageMode mode) noexcept;
// Mode name of a pixel layout ("L", "LA", "RGB", "RGBA", "I;16", then "LA", "RGB",
// "RGBA", "RGB", "RGBA" for the 16-bit and float layouts).
std::string_view layout_mode_name(DynamicTag tag) noexcept;
// The codec ImageMode that describes a pixel layout.
ImageMode layout_codec_mode(DynamicTag tag) noexcept;

class Image {
public:
    struct Materialized {
        std::optional<std::string> explicit_mode;  // when the layout alone does not say it
        std::optional<Bytes> palette;               // RGB triples
        std::optional<Bytes> palette_alpha;         // one alpha per palette entry
        std::optional<SharedBytes> exif;
        std::optional<ImageInfo> info;
        Pixels pixels;
        std::optional<ImageFormat> format;  // the file format it was opened from
        ImageMode codec_mode = ImageMode::L8;
    };
    struct Indexed {
        ImageLuma8 indices;
        std::optional<Bytes> palette;
        std::optional<Bytes> palette_alpha;
        std::optional<SharedBytes> exif;
        std::optional<ImageInfo> info;
        std::shared_ptr<ResultCell> result = new_result_cell();  // grey copy of the indices
        std::optional<ImageFormat> format;
        ImageMode codec_mode = ImageMode::P8;
    };
    struct Source {
        std::optional<ImageInfo> info;  // the header read when the file was opened
        std::shared_ptr<const SourceRecord> source;
        std::shared_ptr<ResultCell> decoded = new_result_cell();
        std::optional<ImageFormat> format;
    };
    struct Pipeline {
        std::optional<std::string> explicit_mode;
        std::optional<Bytes> palette;
        std::optional<Bytes> palette_alpha;
        std::shared_ptr<const Image> base;
        PipelineOps ops;
        std::shared_ptr<ResultCell> result = new_result_cell();
        std::shared_ptr<SizeCell> size_cell = new_size_cell();
        std::shared_ptr<ModeCell> mode_cell = pipeline_mode_cache();
        BackendLock locked_backend;
        std::optional<ImageFormat> format;
    };
    using State = std::variant<Materialized, Indexed, Source, Pipeline>;

    // Constructors, copies and assignment are defined in image.cpp: each is a
    // visit over the four states, too costly to compile into every caller.
    explicit Image(Materialized s);
    explicit Image(Indexed s);
    explicit Image(Source s);
    explicit Image(Pipeline s);

    Image(const Image&);
    Image(Image&&) noexcept;
    // Assignment releases the old state through the same iterative path: a dropped
    // base or operation list is released by its own (iterative) destructor.
    Image& operator=(const Image& other);
    Image& operator=(Image&& other) noexcept;
    // Releases nested bases and operation lists iteratively.
    ~Image();

    // ---- state --------------------------------------------------------------------
    const State& state() const noexcept { return state_; }
    // In-place change, only for the routines that may change an image (loading, the
    // backend lock, eager pixel writes, applying palette transparency), on an image
    // their caller holds exclusively; shared handles are copied before being changed.
    State& state_mut() noexcept { return state_; }
    template <typename S>
    S* get_if_mut() noexcept { return std::get_if<S>(&state_); }
    template <typename S>
    const S* get_if() const noexcept { return std::get_if<S>(&state_); }
    template <typename S>
    bool holds() const noexcept { return std::holds_alternative<S>(state_); }

    // ---- copies and construction ----------------------------------------------------
    // Shares every handle (pixels, source record, base, operations, cells); copies
    // texts, byte arrays, the index bytes and the header.
    Image clone() const { return *this; }
    // `clone`, then the format is set to none.
    Image copy() const;
    // A Materialized image over `pixels`; codec_mode from the layout.
    static Image from_dynamic(DynamicImage pixels, std::optional<std::string> explicit_mode = std::nullopt);

    // ---- questions answered without pixels where possible ---------------------------
    // Materialized/Pipeline: the stored explicit mode; Indexed: "P"; Source: none.
    std::optional<std::string> explicit_mode() const;
    std::expected<std::string, VlmError> mode() const;
    // The mode of this image once its pixels exist in the given layout.
    std::string mode_from_materialized(DynamicTag layout) const;
    std::expected<Size, VlmError> size() const;
    std::optional<Bytes> palette() const;
    std::optional<Bytes> palette_alpha() const;
    std::optional<ImageFormat> source_format() const;
    // "JPEG", "PNG", "GIF", "BMP", "WEBP", "TIFF", "ICO", "AVIF", or none.
    std::optional<std::string_view> format_name() const;
    // The header; a pipeline answers for its innermost base.
    std::optional<ImageInfo> image_info() const;
    // EXIF bytes, possibly empty; a pipeline answers for its innermost base.
    Bytes getexif() const;
    // getexif, with an empty result reported as none; the block is shared with this
    // image (or every image of its file), not copied. A TIFF file's block is its
    // structure, its strip and tile data reading as zeros (exif_scan::tiff_exif).
    std::optional<SharedBytes> exif_metadata() const;
    BackendLock locked_backend() const noexcept;

    // ---- palettes ------------------------------------------------------------------
    // Indexed; Source with a P8 header; Materialized or Pipeline with explicit mode
    // "P" or "PA".
    bool is_palette_route() const noexcept;
    // The palette an operation carries over: Source: the header palette's colours;
    // Materialized and Pipeline: `palette`; Indexed: the stored palette without the
    // zero padding added beyond the header's palette.
    std::optional<Bytes> extract_palette() const;

    // ---- pending operations ------------------------------------------------------------
    // A new Pipeline image with `op` appended; this image is unchanged.
    Image push_op(pipeline::PipelineOp op) const;
    // push_op for an image the result replaces (`img = std::move(img).push_op_replacing(op)`):
    // the same new image, reusing this one's computed-once cells where nothing else
    // holds them and they were never filled. This image is left valid but unspecified.
    Image push_op_replacing(pipeline::PipelineOp op) &&;
    // Whether `op` can run on the index values of this palette image and keep its
    // palette.
    bool is_palette_safe_op_for_source(const pipeline::PipelineOp& op) const;

    // ---- pixels ----------------------------------------------------------------------
    // The shared pixels, computed once: Materialized: its pixels; Indexed: a grey copy
    // of the index bytes; Source: decoded; Pipeline: evaluated. A stored error is
    // returned on every later call, to every clone, without recomputing.
    PixelsResult materialized_shared() const;

    // ---- creation and raw bytes --------------------------------------------------------
    // `Image::new`: an image of the mode filled with the packed colour `fill`.
    static std::expected<Image, VlmError> new_(std::string_view mode, std::uint32_t width,
                                               std::uint32_t height, std::uint32_t fill);
    // An image of the mode read from raw bytes (only the bytes needed are read).
    static std::expected<Image, VlmError> frombytes(std::string_view mode, std::uint32_t width,
                                                    std::uint32_t height, std::span<const std::uint8_t> data);
    // An "L" image that takes over `mask` (one byte per pixel).
    static std::expected<Image, VlmError> from_luma_mask(std::uint32_t width, std::uint32_t height,
                                                         std::vector<std::uint8_t> mask);
    // A "P" image whose index bytes all equal `index`; empty palette and palette alpha.
    static std::expected<Image, VlmError> new_palette_index(std::uint32_t width, std::uint32_t height,
                                                            std::uint8_t index);
    std::expected<Bytes, VlmError> tobytes() const;
    std::expected<Bytes, VlmError> tobytes_formatted(std::string_view mode) const;
    // As tobytes, but a "1" image gives one byte per pixel (0 or 255).
    std::expected<Bytes, VlmError> tobytes_unpacked() const;
    std::expected<std::vector<std::string>, VlmError> getbands() const;

private:
    Image push_op_taking(pipeline::PipelineOp op, Pipeline* donor) const;

    State state_;
};

using ImageRef = pipeline::ImageRef;

}  // namespace vellum::image
