#include "vellum-py/image/file_sink.hpp"

#include <algorithm>
#include <cerrno>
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
    buffer_.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(length, kBufferBytes)));
    return true;
}

bool FileSink::write(std::span<const std::uint8_t> bytes) {
    if (fd_ < 0) return false;
    if (buffer_.size() + bytes.size() <= kBufferBytes) {
        buffer_.insert(buffer_.end(), bytes.begin(), bytes.end());
        return true;
    }
    if (!flush()) return false;
    if (bytes.size() >= kBufferBytes) return write_through(bytes);
    buffer_.insert(buffer_.end(), bytes.begin(), bytes.end());
    return true;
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
    if (buffer_.empty()) return true;
    const bool ok = write_through(buffer_);
    buffer_.clear();
    return ok;
}

}  // namespace vellum_py::file_io
