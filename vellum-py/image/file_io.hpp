// The file-system side of opening and saving: whole-file reads and the checks
// made before a save (the file a save writes is a FileSink, file_sink.hpp).
// Plain C++; no Python object is touched, so all of it runs with the
// interpreter lock released.
#pragma once

#include "vellum/error.hpp"
#include "vellum/image/encoded_bytes.hpp"

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace vellum_py::file_io {

using vellum::error::IoErrorInfo;

// How much of a file `read_whole_file` shows `head_wanted` before reading on.
inline constexpr std::size_t kHeadBytes = 4096;

// The whole file at `path`, read once. When `head_wanted` is given and says no
// to the first kHeadBytes bytes, reading stops there and only what was read so
// far is returned: a device or a huge file that cannot be an image (/dev/zero)
// is then never read to its end, or without end.
std::expected<std::vector<std::uint8_t>, IoErrorInfo> read_whole_file(
    const std::string& path, const std::function<bool(std::span<const std::uint8_t>)>& head_wanted = {});

// Regular files of at least this size are mapped instead of read.
inline constexpr std::size_t kMapBytes = std::size_t{4} << 20;

// The bytes of the file at `path` for opening an image: a regular file of
// kMapBytes or more is mapped read-only, so only the pages a decoder touches
// take memory and data after the image's own structure (padding, appended
// junk) is never read in; anything else is read as by read_whole_file.
// A mapped file that another process truncates while the image still needs
// it makes reads past the new end fail with SIGBUS, as with any mapping;
// small files, where mapping gains nothing, are read and carry no such risk.
std::expected<std::shared_ptr<const vellum::image::EncodedBytes>, IoErrorInfo> open_file_bytes(
    const std::string& path, const std::function<bool(std::span<const std::uint8_t>)>& head_wanted = {});

// Whether `path` can be read for its status and names a directory.
bool is_existing_directory(const std::string& path);
// Whether the status of `path` can be read.
bool status_readable(const std::string& path);

// The path without its last component; none when the last component is the
// root. A bare name has the empty parent. Trailing separators are ignored.
std::optional<std::string> parent_of(const std::string& path);

// The last component (trailing separators ignored); empty for the root.
std::string last_component(const std::string& path);

// The text after the last "." of the last component, when that "." is not
// its first character and the component is not "..".
std::optional<std::string> extension_of(const std::string& path);

}  // namespace vellum_py::file_io
