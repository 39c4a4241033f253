// Finding a bitmap font's glyph sheet beside its descriptor file.
#include "pictor/detect.hpp"
#include "vellum-py/font/py_vlmfont.hpp"
#include "vellum-py/image/file_io.hpp"
#include "vellum/font/vlmfont_text.hpp"

#include <algorithm>
#include <span>
#include <string_view>
#include <utility>

namespace vellum_py {

using vellum::error::VlmError;
using vellum::error::VlmResult;
using vellum::font::vlmfont::VlmFont;

namespace {

constexpr std::string_view MAGIC = "VLMfont\n";

// Whether a file starting with `head` can be a sheet: an image the codecs
// know by its magic number, or a PBM file. Any other file would fail to open
// in full as well, so it is not read to its end.
bool maybe_sheet(std::span<const std::uint8_t> head) {
    if (head.size() >= 2 && head[0] == 'P' && (head[1] == '1' || head[1] == '4')) return true;
    return pictor::detect_format(head).has_value();
}

// The path without its extension (and the "." before it).
std::string without_extension(const std::string& path) {
    const auto ext = file_io::extension_of(path);
    if (!ext) return path;
    const std::string suffix = "." + *ext;
    if (path.size() >= suffix.size() && path.compare(path.size() - suffix.size(), suffix.size(), suffix) == 0) {
        return path.substr(0, path.size() - suffix.size());
    }
    return path;
}

}  // namespace

VlmResult<PyVlmFont> load_vlmfont_from_path(const std::string& path) {
    if (path.find('\0') != std::string::npos) return std::unexpected(VlmError::value_error("embedded null byte"));
    // A file that does not start like a descriptor is not read to its end (a
    // device or a huge file); what was read fails the magic check.
    auto descriptor = file_io::read_whole_file(path, [](std::span<const std::uint8_t> head) {
        const std::size_t n = std::min(head.size(), MAGIC.size());
        return std::equal(head.begin(), head.begin() + static_cast<std::ptrdiff_t>(n), MAGIC.begin());
    });
    if (!descriptor) return std::unexpected(VlmError::from_io(std::move(descriptor).error()));
    const std::string base = without_extension(path);
    for (const char* suffix : {".png", ".gif", ".pbm"}) {
        const std::string candidate = base + suffix;
        auto bytes = file_io::read_whole_file(candidate, maybe_sheet);
        if (!bytes) continue;
        auto sheet = VlmFont::open_vlmfont_glyph_image(*bytes);
        if (!sheet) continue;
        auto font = VlmFont::from_vlmfont_glyph_data(*descriptor, std::move(*sheet));
        if (font) {
            const std::span<const std::uint8_t> name(reinterpret_cast<const std::uint8_t*>(candidate.data()),
                                                     candidate.size());
            return PyVlmFont{std::move(*font), vellum::font::vlmfont::utf8_lossy(name)};
        }
        const VlmError& e = font.error();
        if (e.kind() == VlmError::Kind::TypeError && e.text() && *e.text() == "invalid font image mode") continue;
        return std::unexpected(std::move(font).error());
    }
    return std::unexpected(VlmError::os_error("cannot find glyph data file " + base + ".{gif|pbm|png}"));
}

}  // namespace vellum_py
