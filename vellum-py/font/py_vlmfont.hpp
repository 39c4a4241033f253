// The Python class `VlmFont`: a bitmap font (vellum/font/vlmfont.hpp) and the
// path of the glyph sheet it was loaded from. Objects come only from the
// static methods load, load_path and load_default; none changes an object.
// Thread-bound: used only on the thread that made it.
#pragma once

#include "vellum-py/bind/class.hpp"
#include "vellum/error.hpp"
#include "vellum/font/vlmfont.hpp"

#include <optional>
#include <string>

namespace vellum_py {

struct PyVlmFont {
    vellum::font::vlmfont::VlmFont font;
    std::optional<std::string> file;  // the sheet's path; none for the embedded font
};

// The font of the descriptor file at `path` with the first usable sheet
// beside it (the path without its extension, then ".png", ".gif", ".pbm").
// A sheet that cannot be read or opened, or whose mode is neither "1" nor
// "L", gives way to the next; OsError "cannot find glyph data file
// {base}.{gif|pbm|png}" when none is left. The descriptor's read failure is
// an Io error; a path holding a zero byte is refused with ValueError
// "embedded null byte" before any file is touched.
vellum::error::VlmResult<PyVlmFont> load_vlmfont_from_path(const std::string& path);

}  // namespace vellum_py

template <>
struct vellum_py::bind::ClassDef<vellum_py::PyVlmFont> {
    static constexpr const char* name = "VlmFont";
    static constexpr const char* module = "vellum._core";
    static constexpr const char* native_name = "_core::PyVlmFont";
    static constexpr bool thread_bound = true;
};
