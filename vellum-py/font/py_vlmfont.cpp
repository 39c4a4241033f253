// The Python class `VlmFont`: loading, measuring and text masks.
#include "vellum-py/host_path.hpp"
#include "vellum-py/font/py_vlmfont.hpp"

#include "vellum-py/bind/frame.hpp"
#include "vellum-py/bind/module.hpp"
#include "vellum-py/error_map.hpp"
#include "vellum-py/image/py_image.hpp"
#include "vellum/image.hpp"

#include <cstdint>
#include <filesystem>
#include <system_error>
#include <tuple>
#include <vector>

namespace vellum_py {
namespace {

using vellum::error::VlmError;
using vellum::error::VlmResult;
using vellum::font::vlmfont::VlmFont;
using vellum::font::vlmfont::VlmFontTextInput;
using vellum::image::Image;

// The text argument: a str is the text; anything else that converts to
// bytes (bytes, bytearray, a sequence of 0..255) is taken as bytes; when
// both fail, the second conversion's error stands. Then Latin-1.
bind::PyResult<std::vector<std::uint8_t>> text_bytes(PyObject* text) {
    VlmFontTextInput input;
    // A str is tried first. Only after that fails is its exception cleared and the bytes
    // conversion tried.
    if (auto str = bind::FromPy<std::string>::convert(text)) {
        input.value = VlmFontTextInput::Str{std::move(*str)};
    } else {
        PyErr_Clear();
        auto bytes = bind::FromPy<std::vector<std::uint8_t>>::convert(text);
        if (!bytes) return bind::raised();
        input.value = VlmFontTextInput::Bytes{std::move(*bytes)};
    }
    // into_bytes applies the Latin-1 step, and its failure is mapped to a Python exception below.
    auto out = std::move(input).into_bytes();
    if (!out) return map_error(std::move(out).error()).raise();
    return std::move(*out);
}

bind::PyResult<std::int32_t> text_width(const PyVlmFont& self, PyObject* text) {
    auto bytes = text_bytes(text);
    if (!bytes) return bind::raised();
    // The width comes from the font's own textwidth over the Latin-1 bytes.
    auto width = self.font.textwidth(*bytes);
    if (!width) return map_error(std::move(width).error()).raise();
    return *width;
}

// ---- loading -------------------------------------------------------------------------

bind::PyResult<PyVlmFont> vlmfont_load(std::string filename) {
    // A path holding a zero byte is refused before any file is opened.
    if (!refuse_embedded_null(filename)) return bind::raised();
    auto font = load_vlmfont_from_path(filename);
    if (!font) return map_error(std::move(font).error()).raise();
    return std::move(*font);
}

// Errors that mean "not here": the search goes on to the next directory.
bool search_goes_on(const VlmError& e) {
    using Kind = VlmError::Kind;
    // Missing, unreadable or unrecognised files only mean "not in this directory". Any other error
    // kind stops the search and is raised.
    switch (e.kind()) {
        case Kind::IOError:
        case Kind::OsError:
        case Kind::UnidentifiedImageError:
        case Kind::ImageError:
        case Kind::Io: return true;
        default: return false;
    }
}

bind::PyResult<PyVlmFont> vlmfont_load_path(std::string filename) {
    if (!refuse_embedded_null(filename)) return bind::raised();
    // sys.path is read afresh on each call, so changes to it take effect. Every entry must convert
    // to str, or the call raises.
    bind::Ref sys = bind::Ref::steal(PyImport_ImportModule("sys"));
    if (!sys) return bind::raised();
    bind::Ref path = bind::Ref::steal(PyObject_GetAttrString(sys.get(), "path"));
    if (!path) return bind::raised();
    auto dirs = bind::FromPy<std::vector<std::string>>::convert(path.get());
    if (!dirs) return bind::raised();
    for (const std::string& dir : *dirs) {
        // An absolute name replaces the directory, as path joining does.
        const std::string candidate = (std::filesystem::path(dir) / filename).string();
        auto font = load_vlmfont_from_path(candidate);
        if (font) return std::move(*font);
        if (!search_goes_on(font.error())) return map_error(std::move(font).error()).raise();
    }
    std::string message = "cannot find font file \"" + filename + "\" in sys.path";
    std::error_code ec;
    // The hint is added only when the name exists relative to the current directory. The
    // error_code overload keeps a failed check from throwing.
    if (std::filesystem::exists(std::filesystem::path(filename), ec)) {
        message += ", did you mean ImageFont.load(\"" + filename + "\") instead?";
    }
    return bind::raise(PyExc_OSError, message);
}

// The embedded font has no sheet path, so file is None.
VlmResult<PyVlmFont> vlmfont_load_default() {
    auto font = VlmFont::load_default();
    if (!font) return std::unexpected(std::move(font).error());
    return PyVlmFont{std::move(*font), std::nullopt};
}

// ---- properties ----------------------------------------------------------------------

std::optional<std::string> vlmfont_file(const PyVlmFont& self) { return self.file; }

std::vector<bind::Bytes> vlmfont_info(const PyVlmFont& self) {
    std::vector<bind::Bytes> out;
    for (const auto line : self.font.info_lines()) out.push_back(bind::Bytes{{line.begin(), line.end()}});
    return out;
}

// ---- measuring and masks -------------------------------------------------------------

bind::PyResult<std::tuple<std::int32_t, std::int32_t>> vlmfont_getsize(const PyVlmFont& self, PyObject* text) {
    auto width = text_width(self, text);
    if (!width) return bind::raised();
    // The height is always the font's ysize, whatever the text, and only the width depends on the
    // text.
    return std::tuple{*width, self.font.ysize};
}

bind::PyResult<std::tuple<int, int, std::int32_t, std::int32_t>> vlmfont_getbbox(const PyVlmFont& self,
                                                                                PyObject* text) {
    auto width = text_width(self, text);
    if (!width) return bind::raised();
    // The box always starts at (0, 0) and reaches the text width and the font's ysize.
    return std::tuple{0, 0, *width, self.font.ysize};
}

bind::PyResult<std::int32_t> vlmfont_getlength(const PyVlmFont& self, PyObject* text) {
    return text_width(self, text);
}

// One bit per pixel, rows of (width + 7) / 8 bytes, the first pixel in the
// most significant bit; a bit is set for every non-zero byte.
std::vector<std::uint8_t> pack_bits(const std::vector<std::uint8_t>& mask, std::size_t width, std::size_t height) {
    // Rows are padded to whole bytes. A width of 10 gives 2 bytes per row, and pixel 9 lands in
    // byte 1 as 0x80 >> 1 = 0x40.
    const std::size_t row_bytes = (width + 7) / 8;
    std::vector<std::uint8_t> packed(row_bytes * height);
    for (std::size_t y = 0; y < height; ++y) {
        const std::uint8_t* src = mask.data() + y * width;
        std::uint8_t* dst = packed.data() + y * row_bytes;
        for (std::size_t x = 0; x < width; ++x) {
            if (src[x] != 0) dst[x >> 3] |= static_cast<std::uint8_t>(0x80u >> (x & 7));
        }
    }
    return packed;
}

// `mode` is accepted for the caller's convenience and not used: the mask has
// the font's own mode.
bind::PyResult<PyImage> vlmfont_getmask(const PyVlmFont& self, PyObject* text, bind::Omittable<std::string> mode) {
    (void)mode;
    auto bytes = text_bytes(text);
    if (!bytes) return bind::raised();
    auto mask = self.font.getmask(*bytes);
    if (!mask) return map_error(std::move(mask).error()).raise();
    const auto width = static_cast<std::uint32_t>(mask->width), height = static_cast<std::uint32_t>(mask->height);
    // A zero-width mask becomes an empty image of the mask's mode with no pixel data. An "L" mask
    // keeps its bytes, and any other mode is packed into a mode "1" image.
    VlmResult<Image> image = width == 0                ? Image::new_(mask->mode, 0, height, 0)
                             : mask->mode == "L"       ? Image::frombytes("L", width, height, mask->pixels)
                                                       : Image::frombytes("1", width, height,
                                                                          pack_bits(mask->pixels, width, height));
    if (!image) return map_error(std::move(image).error()).raise();
    return PyImage(std::move(*image));
}

const bind::AddClass<PyVlmFont> vlmfont_class{6};
// load, load_path and load_default are static and are the only ways to get an object. getmask's
// mode defaults to an empty string.
const bind::AddMembers<PyVlmFont> vlmfont_members{
    bind::static_method<PyVlmFont, &vlmfont_load>("load", "filename"),
    bind::static_method<PyVlmFont, &vlmfont_load_path>("load_path", "filename"),
    bind::static_method<PyVlmFont, &vlmfont_load_default>("load_default", ""),
    bind::property<&vlmfont_file>("file"),
    bind::property<&vlmfont_info>("info"),
    bind::method<&vlmfont_getsize>("getsize", "text"),
    bind::method<&vlmfont_getbbox>("getbbox", "text"),
    bind::method<&vlmfont_getlength>("getlength", "text"),
    bind::method<&vlmfont_getmask>("getmask", "text, mode=\"\""),
};

}  // namespace
}  // namespace vellum_py
