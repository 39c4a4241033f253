#include "vellum-py/image/file_sink.hpp"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vellum_py::file_io {

namespace {

// The directory part of `path` with its separator ("dir/"), or "" for a bare name.
std::string directory_prefix(const std::string& path) {
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

std::string base_name(const std::string& path) {
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// A name no other save picks at the same moment: the process id and a per-process count,
// made unique against other processes by O_EXCL at creation.
std::string temporary_name(const std::string& target, unsigned attempt) {
    static std::atomic<unsigned> counter{0};
    const unsigned n = counter.fetch_add(1, std::memory_order_relaxed);
    std::string base = base_name(target);
    // Keep the name within the usual 255-byte limit of a path component.
    if (base.size() > 200) base.resize(200);
    return directory_prefix(target) + "." + base + "." + std::to_string(::getpid()) + "." + std::to_string(n) + "." +
           std::to_string(attempt) + ".tmp";
}

}  // namespace

FileSink::~FileSink() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    discard_temporary();
}

void FileSink::discard_temporary() {
    if (temp_path_.empty()) return;
    ::unlink(temp_path_.c_str());
    temp_path_.clear();
}

// Opens a temporary file beside `target` (the file the rename will replace). False, with
// nothing made, when the directory takes no new file; the caller then writes in place.
bool FileSink::open_temporary(const std::string& target) {
    struct stat st {};
    const bool exists = ::stat(target.c_str(), &st) == 0;
    // A file the saving user may not write stays as it is: the rename would replace it
    // where writing it would be refused, so it is left to the in-place open to refuse.
    if (exists && ::faccessat(AT_FDCWD, target.c_str(), W_OK, AT_EACCESS) != 0) return false;
    for (unsigned attempt = 0; attempt < 16; ++attempt) {
        std::string name = temporary_name(target, attempt);
        // Mode 0666 as an in-place save would create it: the umask applies as usual.
        const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0) {
            if (errno == EEXIST || errno == EINTR) continue;
            return false;
        }
        if (exists) {
            // The new file takes the old one's permission bits and, where allowed, its owner
            // and group (a failure to change the owner leaves the saving user's).
            (void)::fchmod(fd, st.st_mode & 0777);
            if (st.st_uid != ::geteuid() || st.st_gid != ::getegid()) {
                if (::fchown(fd, st.st_uid, st.st_gid) == 0) (void)::fchmod(fd, st.st_mode & 0777);
            }
        }
        fd_ = fd;
        temp_path_ = std::move(name);
        return true;
    }
    return false;
}

bool FileSink::begin(std::uint64_t length) {
    capacity_ = static_cast<std::size_t>(std::min<std::uint64_t>(length, kBufferBytes));
    // The file the rename replaces: the target itself, or what a symbolic link at the
    // target leads to (the link stays a link).
    std::string target = path_;
    struct stat lst {};
    bool in_place = false;
    if (::lstat(path_.c_str(), &lst) == 0) {
        if (S_ISLNK(lst.st_mode)) {
            struct stat st {};
            char* real = ::realpath(path_.c_str(), nullptr);
            if (real != nullptr && ::stat(real, &st) == 0 && S_ISREG(st.st_mode)) {
                target = real;
            } else {
                in_place = true;
            }
            std::free(real);
        } else if (!S_ISREG(lst.st_mode)) {
            in_place = true;
        }
    }
    if (!in_place && open_temporary(target)) {
        target_ = std::move(target);
        return true;
    }
    fd_ = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd_ < 0) {
        error_ = IoErrorInfo::last_os_error();
        return false;
    }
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
    if (fd >= 0 && ::close(fd) != 0) {
        error_ = IoErrorInfo::last_os_error();
        discard_temporary();
        return std::unexpected(*error_);
    }
    if (!temp_path_.empty()) {
        if (::rename(temp_path_.c_str(), target_.c_str()) != 0) {
            error_ = IoErrorInfo::last_os_error();
            discard_temporary();
            return std::unexpected(*error_);
        }
        temp_path_.clear();
    }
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
