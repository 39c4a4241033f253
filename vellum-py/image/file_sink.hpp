// The file a save writes, fed by the encoder while it encodes. Plain C++; no Python object is
// touched, so it runs with the interpreter lock released.
#pragma once

#include "vellum/error.hpp"
#include "pictor/byte_sink.hpp"

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string>

namespace vellum_py::file_io {

using vellum::error::IoErrorInfo;

// Created when the encoder begins, which is after every check of the encode: an image the
// encoder refuses leaves no file behind. A regular file (or a path that names nothing yet)
// is written as a hidden temporary file in the same directory (temporary_file.hpp) and
// renamed over the target only once every byte is out, with the target's permission bits,
// so a save that fails (a full disk, a file-size limit) leaves the old file as it was and
// no temporary file behind. When the temporary file cannot be made, the save fails with
// that error and the target untouched, except where the directory refuses a new file for
// permission reasons (EACCES, EPERM): there the target itself is written in place, the only
// place left, and a write that fails then leaves what the system leaves. A target that is
// not a regular file (a device, a FIFO), or a file the user may not write, is opened in
// place too. Small pieces (rows, made in place in its room or written) are gathered into a
// buffer of at most kBufferBytes; a large piece (an uncompressed strip, a file made in
// memory) goes to the file straight from the caller's memory.
class FileSink final : public pictor::ByteSink {
public:
    static constexpr std::size_t kBufferBytes = std::size_t{1} << 20;
    // Pieces of this size or more that start a buffer's worth are written without it.
    static constexpr std::size_t kDirectBytes = std::size_t{64} << 10;

    explicit FileSink(std::string path) : path_(std::move(path)) {}
    FileSink(const FileSink&) = delete;
    FileSink& operator=(const FileSink&) = delete;
    ~FileSink() override;

    bool begin(std::uint64_t length) override;
    bool write(std::span<const std::uint8_t> bytes) override;
    std::span<std::uint8_t> room(std::size_t n) override;
    bool commit(std::size_t n) override;

    // Writes out what is buffered, closes the file and renames a temporary file over the
    // target, reporting a failure (also one the kernel reports only at the close).
    std::expected<void, IoErrorInfo> finish();

    // Why begin or write returned false.
    const std::optional<IoErrorInfo>& error() const noexcept { return error_; }

private:
    bool write_through(std::span<const std::uint8_t> bytes);
    bool flush();
    std::uint8_t* buffer();  // made on first use
    // Opened, or write in place, or the error that ends the save.
    enum class Temporary { Opened, InPlace, Failed };
    Temporary open_temporary(const std::string& target);
    void discard_temporary();

    std::string path_;
    int dir_fd_ = -1;         // the target's directory, while a temporary file stands in for the target
    std::string target_name_;  // the target's name in that directory
    std::string temp_name_;    // the temporary file's name there, set while it exists
    int fd_ = -1;
    std::unique_ptr<std::uint8_t[]> buffer_;
    std::size_t capacity_ = 0;
    std::size_t used_ = 0;
    std::optional<IoErrorInfo> error_;
};

}  // namespace vellum_py::file_io
