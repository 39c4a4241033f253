#include "vellum-py/image/file_sink.hpp"

#include "vellum-py/image/temporary_file.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <utility>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vellum_py::file_io {

namespace {

// The directory part of `path` ("." for a bare name) and its last component.
std::pair<std::string, std::string> split_path(const std::string& path) {
    const auto slash = path.rfind('/');
    if (slash == std::string::npos) return {".", path};
    return {slash == 0 ? "/" : path.substr(0, slash), path.substr(slash + 1)};
}

// Refusals for which writing the target in place is the way left: the directory takes no
// new file from this user, while the file itself may still be writable. Every other
// failure (no room, no inodes, a quota, too many open files, a name too long, a read-only
// file system, where the in-place open would be refused as well) ends the save with the
// old file untouched.
bool permission_refusal(int error_number) { return error_number == EACCES || error_number == EPERM; }

}  // namespace

FileSink::~FileSink() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    discard_temporary();
    if (dir_fd_ >= 0) ::close(dir_fd_);
}

void FileSink::discard_temporary() {
    if (temp_name_.empty()) return;
    ::unlinkat(dir_fd_, temp_name_.c_str(), 0);
    temp_name_.clear();
}

// Opens a temporary file beside `target` (the file the rename will replace). The directory
// is opened once and the temporary file made relative to it, so its longer name never
// pushes a long path over the system's path limit.
FileSink::Temporary FileSink::open_temporary(const std::string& target) {
    auto [directory, name] = split_path(target);
    if (name.empty() || name == "." || name == "..") return Temporary::InPlace;
    struct stat st {};
    const bool exists = ::stat(target.c_str(), &st) == 0;
    // A file the saving user may not write stays as it is: the rename would replace it
    // where writing it would be refused, so it is left to the in-place open to refuse.
    if (exists && ::faccessat(AT_FDCWD, target.c_str(), W_OK, AT_EACCESS) != 0) return Temporary::InPlace;
    const auto refused = [this](int number) {
        if (permission_refusal(number)) return Temporary::InPlace;
        error_ = IoErrorInfo::from_raw_os_error(number);
        return Temporary::Failed;
    };
    dir_fd_ = ::open(directory.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (dir_fd_ < 0) return refused(errno);
    remove_stale_temporaries(dir_fd_);
    const long pid = static_cast<long>(::getpid());
    for (unsigned attempt = 0; attempt < 16; ++attempt) {
        std::string temp = temporary_name(name, pid, temporary_random());
        int fd = -1;
        if (const int injected = temporary_failure_for_tests(); injected != 0) {
            errno = injected;
        } else {
            // Mode 0666 as an in-place save would create it: the umask applies as usual.
            fd = ::openat(dir_fd_, temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        }
        if (fd < 0) {
            const int number = errno;
            if (number == EEXIST || number == EINTR) continue;
            return refused(number);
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
        temp_name_ = std::move(temp);
        target_name_ = std::move(name);
        return Temporary::Opened;
    }
    return refused(EEXIST);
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
    if (!in_place) {
        switch (open_temporary(target)) {
            case Temporary::Opened: return true;
            case Temporary::Failed: return false;
            case Temporary::InPlace: break;
        }
        if (dir_fd_ >= 0) ::close(dir_fd_);
        dir_fd_ = -1;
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
    if (!temp_name_.empty()) {
        if (::renameat(dir_fd_, temp_name_.c_str(), dir_fd_, target_name_.c_str()) != 0) {
            error_ = IoErrorInfo::last_os_error();
            discard_temporary();
            return std::unexpected(*error_);
        }
        temp_name_.clear();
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
