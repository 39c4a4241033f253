// The keyword options of `Image.save`: their names, and the chosen format's encoder options
// made of the ones that format uses. Options of other formats are not looked at, as callers
// of the classic save API expect (one call may carry the options of several formats).
#pragma once

#include "vellum-py/bind/python.hpp"
#include "vellum/image.hpp"
#include "pictor/encode_options.hpp"

namespace vellum_py {

// The signature text of `save`: the options are keyword-only and None means "not given".
inline constexpr const char* kSaveSignature =
    "fp, format, *, quality=None, subsampling=None, progressive=None, optimize=None, restart_marker_rows=None, "
    "exif=None, compress_level=None, write_gamma=None, write_srgb=None, write_physical_size=None, "
    "write_comment=None, write_time=None, compression=None, predictor=None, interlace=None, loop=None, "
    "disposal=None, bitmap_format=None, sizes=None, method=None, lossless=None, icc_profile=None, xmp=None";

// The options as given: one borrowed object per keyword of kSaveSignature, null when left out.
struct SaveKeywords {
    // JPEG
    PyObject* quality = nullptr;
    PyObject* subsampling = nullptr;
    PyObject* progressive = nullptr;
    PyObject* optimize = nullptr;  // and PNG
    PyObject* restart_marker_rows = nullptr;
    PyObject* exif = nullptr;
    // PNG
    PyObject* compress_level = nullptr;
    PyObject* write_gamma = nullptr;
    PyObject* write_srgb = nullptr;
    PyObject* write_physical_size = nullptr;
    PyObject* write_comment = nullptr;
    PyObject* write_time = nullptr;
    // TIFF
    PyObject* compression = nullptr;
    PyObject* predictor = nullptr;
    // GIF
    PyObject* interlace = nullptr;
    PyObject* loop = nullptr;
    PyObject* disposal = nullptr;
    // ICO
    PyObject* bitmap_format = nullptr;
    PyObject* sizes = nullptr;
    // WebP (with quality and exif above)
    PyObject* method = nullptr;
    PyObject* lossless = nullptr;
    PyObject* icc_profile = nullptr;
    PyObject* xmp = nullptr;
};

// The encoder options of `format` from the keywords it uses, checked in signature order:
// TypeError for a value of the wrong type (the binding's conversion wording with the note
// "while processing '<name>'"), ValueError for a value out of its range. An icon's `sizes`
// must name the size of `image`.
bind::PyResult<pictor::EncodeOptions> save_encode_options(pictor::types::ImageFormat format,
                                                          const SaveKeywords& given,
                                                          const vellum::image::Image& image);

}  // namespace vellum_py
