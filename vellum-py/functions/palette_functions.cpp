// Palettes from Python: palette_getcolor_validate and palette_getcolor_append find
// or add a colour in a copy of a palette (the caller's object never changes);
// palette_to_text and palette_save_to_file write a palette as text (a header and
// one line for each of 256 entries).
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

#include "vellum-py/host_path.hpp"
#include "vellum-py/bind/frame.hpp"
#include "vellum-py/bind/module.hpp"
#include "vellum-py/error_map.hpp"
#include "vellum/color.hpp"
#include "vellum/error.hpp"

namespace vellum_py {
namespace {

namespace color = vellum::color;
using Bytes = std::vector<std::uint8_t>;

// A refusal of the palette lookup (its own text) as ValueError.
template <class T>
bind::PyResult<T> lookup_result(std::expected<T, std::string> r) {
    // The lookup's refusal text is passed on word for word as the ValueError message.
    if (!r) return bind::raise(PyExc_ValueError, r.error());
    return std::move(*r);
}

// Counts UTF-8 code points by skipping continuation bytes (10xxxxxx): "é" (C3 A9) counts 1, "RGBA"
// counts 4.
std::size_t code_points(std::string_view utf8) {
    std::size_t n = 0;
    for (char c : utf8)
        if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++n;
    return n;
}

bind::PyResult<std::string> repr_text(PyObject* obj) {
    auto repr = bind::checked(PyObject_Repr(obj));
    if (!repr) return bind::raised();
    auto text = bind::utf8_view(repr->get());
    if (!text) return bind::raised();
    return std::string(*text);
}

bind::PyResult<std::pair<bind::Bytes, std::size_t>> palette_getcolor_validate(Bytes palette, PyObject* color_obj,
                                                                              std::string mode) {
    // The repr is taken before any conversion, so the error shows the colour exactly as it was
    // passed.
    auto repr = repr_text(color_obj);
    if (!repr) return bind::raised();
    std::optional<Bytes> items;
    // Only a tuple or a list is accepted. An item that is not a byte, such as 256, clears the
    // conversion error and gets the same "unknown color specifier" message.
    if (PyTuple_Check(color_obj) || PyList_Check(color_obj)) {
        auto converted = bind::FromPy<Bytes>::convert(color_obj);
        if (converted)
            items = std::move(*converted);
        else
            PyErr_Clear();
    }
    if (!items) return bind::raise(PyExc_ValueError, "unknown color specifier: " + *repr);
    const std::size_t n = items->size();
    std::expected<std::size_t, std::string> index;
    // A four-character mode other than "RGBA" (and "RGBA" with another count) goes
    // to the general lookup, which refuses what does not fit the palette.
    if (code_points(mode) == 4 && mode == "RGBA" && (n == 3 || n == 4)) {
        // RGBA with three items gets alpha 255: (1, 2, 3) is looked up as (1, 2, 3, 255).
        index = color::palette_getcolor_append(palette, (*items)[0], (*items)[1], (*items)[2],
                                               n == 4 ? (*items)[3] : std::uint8_t{255}, mode);
    } else if (mode == "RGB" && n == 3) {
        index = color::palette_getcolor_append(palette, (*items)[0], (*items)[1], (*items)[2], 255, mode);
    } else {
        // Every other mode or item count goes here, and this lookup decides which ones to refuse.
        index = color::palette_getcolor_validate_impl(palette, *items, mode);
    }
    auto i = lookup_result(std::move(index));
    if (!i) return bind::raised();
    // The palette is a by-value copy that the lookup may have appended to; the copy is returned,
    // so the caller's bytes stay unchanged.
    return std::pair<bind::Bytes, std::size_t>(bind::Bytes{std::move(palette)}, *i);
}

// The palette is a local copy, so an appended entry is dropped when the call ends; only the index
// is returned.
bind::PyResult<std::size_t> palette_getcolor_append(Bytes palette, std::uint8_t r, std::uint8_t g, std::uint8_t b,
                                                    std::uint8_t a, std::string mode) {
    return lookup_result(color::palette_getcolor_append(palette, r, g, b, a, mode));
}

std::string palette_to_text(Bytes palette, std::string mode) { return color::palette_to_text(palette, mode); }

bind::PyResult<void> palette_save_to_file(Bytes palette, std::string mode, std::string fp) {
    // Checked before opening because c_str() would end the path at the first NUL and write to a
    // different file.
    if (!refuse_embedded_null(fp)) return bind::raised();
    const std::string text = color::palette_to_text(palette, mode);
    // Reads the last OS error, so it has to run straight after the failing call and before close
    // can change errno.
    auto failure = [] {
        const auto info = vellum::error::IoErrorInfo::last_os_error();
        return bind::raise(PyExc_OSError, "Cannot write palette file: " + info.to_string());
    };
    // Creates or empties the file, with mode 0666 reduced by the umask; O_CLOEXEC keeps the
    // descriptor out of child processes.
    const int fd = ::open(fp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) return failure();
    std::size_t done = 0;
    // write may write fewer bytes than asked, so the loop continues from done; a call interrupted
    // by a signal (EINTR) is simply retried.
    while (done < text.size()) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            // The error is captured before close so that the message reports the write's errno.
            auto err = failure();
            ::close(fd);
            return err;
        }
        done += static_cast<std::size_t>(n);
    }
    // A deferred write error (a full disk, a network file system) surfaces here.
    if (::close(fd) != 0) return failure();
    return {};
}

const bind::AddFunctions palette_functions{
    bind::function<&palette_getcolor_validate>("palette_getcolor_validate", "palette, color, mode",
                                               "Validate a color for palette mode, append it, and return the\n"
                                               "updated palette and the color index.\n"
                                               "Handles mode-specific logic: RGB mode rejects non-opaque RGBA,\n"
                                               "RGBA mode auto-fills missing alpha to 255."),
    bind::function<&palette_getcolor_append>(
        "palette_getcolor_append", "palette, r, g, b, a, mode",
        "Search the palette for (r,g,b[,a]), append the color if it is new and return its index."),
    bind::function<&palette_to_text>("palette_to_text", "palette, mode",
                                     "Format the palette as text with a header and a 256-entry table."),
    bind::function<&palette_save_to_file>("palette_save_to_file", "palette, mode, fp",
                                          "Save palette data to a text file."),
};

}  // namespace
}  // namespace vellum_py
