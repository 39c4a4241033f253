#include "vellum-py/image/file_sink.hpp"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace vellum_py::file_io {

FileSink::~FileSink() {
    if (fd_ >= 0) ::close(fd_);
}

bool FileSink::begin(std::uint64_t length) {
    fd_ = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd_ < 0) {
        error_ = IoErrorInfo::last_os_error();
        return false;
    }
    capacity_ = static_cast<std::size_t>(std::min<std::uint64_t>(length, kBufferBytes));
    return true;
}

bool FileSink::write(std::span<const std::uint8_t> bytes) {
    if (fd_ < 0) return false;
    // A large piece with nothing gathered before it (a whole file made in memory) goes out as
    // it is.
    if (used_ == 0 && bytes.size() >= kDirectBytes) return write_through(bytes);
    if (bytes.size() > capacity_ - used_) {
        if (!flush()) return false;
        if (bytes.size() > capacity_) return write_through(bytes);
    }
    if (!bytes.empty()) std::memcpy(buffer() + used_, bytes.data(), bytes.size());
    used_ += bytes.size();
    return true;
}

std::span<std::uint8_t> FileSink::room(std::size_t n) {
    if (fd_ < 0 || n > capacity_) return {};
    if (n > capacity_ - used_ && !flush()) return {};
    return {buffer() + used_, n};
}

bool FileSink::commit(std::size_t n) {
    if (fd_ < 0 || n > capacity_ - used_) return false;
    used_ += n;
    return true;
}

std::uint8_t* FileSink::buffer() {
    if (!buffer_) buffer_.reset(new std::uint8_t[capacity_]);  // filled before it is read
    return buffer_.get();
}

std::expected<void, IoErrorInfo> FileSink::finish() {
    if (error_) return std::unexpected(*error_);
    if (!flush()) return std::unexpected(*error_);
    const int fd = fd_;
    fd_ = -1;
    if (fd >= 0 && ::close(fd) != 0) return std::unexpected(IoErrorInfo::last_os_error());
    return {};
}

bool FileSink::write_through(std::span<const std::uint8_t> bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd_, bytes.data() + done, bytes.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            error_ = IoErrorInfo::last_os_error();
            return false;
        }
        if (n == 0) {
            error_ = IoErrorInfo::custom(vellum::error::IoErrorKind::WriteZero, "failed to write whole buffer");
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    return true;
}

bool FileSink::flush() {
    if (used_ == 0) return true;
    const bool ok = write_through({buffer_.get(), used_});
    used_ = 0;
    return ok;
}

}  // namespace vellum_py::file_io
