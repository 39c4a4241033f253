/*
 * Reads or maps files through POSIX calls for opening images, and splits paths into parent, last
 * component and extension without touching the file system. read_whole_file and open_file_bytes
 * each hold the opened descriptor in an Fd, so it is closed on every return path. read_all is the
 * read loop they share, with its optional head_wanted check. open_file_bytes first tries map_file
 * for large regular files and falls back to read_all when mapping is not tried or fails. The path
 * helpers work on the string alone, each starting from trim_trailing_separators.
 */
#include "vellum-py/image/file_io.hpp"

#include <cerrno>
#include <functional>
#include <cstdint>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vellum_py::file_io {

namespace {

// Owns one descriptor and closes it only if non-negative, so a failed open is never closed;
// copying is deleted so the descriptor is closed exactly once.
class Fd {
public:
    explicit Fd(int fd) noexcept : fd_(fd) {}
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    ~Fd() {
        if (fd_ >= 0) ::close(fd_);
    }
    int get() const noexcept { return fd_; }

private:
    int fd_;
};

// A lone "/" is kept: "a//" becomes "a", "///" becomes "/".
std::string trim_trailing_separators(const std::string& path) {
    std::string p = path;
    while (p.size() > 1 && p.back() == '/') p.pop_back();
    return p;
}

std::expected<std::vector<std::uint8_t>, IoErrorInfo> read_all(
    const Fd& fd, const struct stat* st, const std::function<bool(std::span<const std::uint8_t>)>& head_wanted) {
    std::vector<std::uint8_t> data;
    // The size is only a hint for the first allocation; the read loop below
    // decides the length.
    if (st != nullptr && S_ISREG(st->st_mode) && st->st_size > 0) {
        data.reserve(static_cast<std::size_t>(st->st_size));
    }
    std::uint8_t chunk[1 << 16];
    // With no head_wanted callback the check counts as already done.
    bool head_checked = !head_wanted;
    for (;;) {
        // Checked once, when the data first reaches kHeadBytes; a shorter file is never checked
        // and is returned whole. A 64 KiB read can overshoot, but the callback sees only the first
        // kHeadBytes.
        if (!head_checked && data.size() >= kHeadBytes) {
            head_checked = true;
            if (!head_wanted(std::span<const std::uint8_t>(data).first(kHeadBytes))) break;
        }
        const ssize_t n = ::read(fd.get(), chunk, sizeof chunk);
        if (n < 0) {
            // An interrupted read is retried; any other error ends the read with the OS error.
            if (errno == EINTR) continue;
            return std::unexpected(IoErrorInfo::last_os_error());
        }
        if (n == 0) break;
        data.insert(data.end(), chunk, chunk + n);
    }
    return data;
}

// Drops the whole pages inside `range` of a mapping from this process's memory. The
// mapping is private and never written, so its pages are the file's own: reading
// them again maps them from the file again.
void drop_mapped_pages(std::span<const std::uint8_t> range) noexcept {
    // Only whole pages are dropped. With page 4096, at 0x1010 and size 0x3000, begin is 0x2000 and
    // end is 0x4000, so one 8 KiB span goes and the partial pages at both ends stay.
    const std::uintptr_t page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
    const auto at = reinterpret_cast<std::uintptr_t>(range.data());
    const std::uintptr_t begin = (at + page - 1) & ~(page - 1);
    const std::uintptr_t end = (at + range.size()) & ~(page - 1);
    if (end > begin) (void)::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_DONTNEED);
}

// A read-only private mapping of the whole file, unmapped with its last user.
std::shared_ptr<const vellum::image::EncodedBytes> map_file(const Fd& fd, std::size_t size) {
    void* base = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd.get(), 0);
    if (base == MAP_FAILED) return nullptr;
    // The deleter captures the size so munmap gets the full length when the last owner goes.
    std::shared_ptr<const void> owner(base, [size](const void* p) { ::munmap(const_cast<void*>(p), size); });
    const std::span<const std::uint8_t> view(static_cast<const std::uint8_t*>(base), size);
    return std::make_shared<const vellum::image::EncodedBytes>(view, std::move(owner), drop_mapped_pages);
}

}  // namespace

std::expected<std::vector<std::uint8_t>, IoErrorInfo> read_whole_file(
    const std::string& path, const std::function<bool(std::span<const std::uint8_t>)>& head_wanted) {
    Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (fd.get() < 0) return std::unexpected(IoErrorInfo::last_os_error());
    struct stat st {};
    // A failed fstat only loses the reservation hint; reading proceeds.
    return read_all(fd, ::fstat(fd.get(), &st) == 0 ? &st : nullptr, head_wanted);
}

std::expected<std::shared_ptr<const vellum::image::EncodedBytes>, IoErrorInfo> open_file_bytes(
    const std::string& path, const std::function<bool(std::span<const std::uint8_t>)>& head_wanted) {
    Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (fd.get() < 0) return std::unexpected(IoErrorInfo::last_os_error());
    struct stat st {};
    const bool have_status = ::fstat(fd.get(), &st) == 0;
    // The SIZE_MAX bound keeps the cast to size_t from truncating where size_t is narrower than
    // the file size.
    if (have_status && S_ISREG(st.st_mode) && static_cast<std::uint64_t>(st.st_size) >= kMapBytes &&
        static_cast<std::uint64_t>(st.st_size) <= SIZE_MAX) {
        // A file system that cannot map (some network or special ones) is
        // read instead.
        if (auto mapped = map_file(fd, static_cast<std::size_t>(st.st_size))) return mapped;
    }
    // Small, non-regular or unstatable files, and failed mappings, are read; head_wanted applies
    // only on this path.
    auto data = read_all(fd, have_status ? &st : nullptr, head_wanted);
    if (!data) return std::unexpected(std::move(data).error());
    return std::make_shared<const vellum::image::EncodedBytes>(std::move(*data));
}

bool is_existing_directory(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool status_readable(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0;
}

// Traces: "a/b/" gives "a", "b" gives "", "/a" gives "/", "a//b" gives "a", "/" gives none.
std::optional<std::string> parent_of(const std::string& path) {
    const std::string p = trim_trailing_separators(path);
    if (p == "/") return std::nullopt;
    const std::size_t slash = p.rfind('/');
    if (slash == std::string::npos) return std::string();
    std::string parent = p.substr(0, slash);
    while (parent.size() > 1 && parent.back() == '/') parent.pop_back();
    if (parent.empty()) return std::string("/");
    return parent;
}

std::string last_component(const std::string& path) {
    const std::string p = trim_trailing_separators(path);
    if (p == "/") return std::string();
    const std::size_t slash = p.rfind('/');
    return slash == std::string::npos ? p : p.substr(slash + 1);
}

// "x.tar.gz" gives "gz", "a." gives "", ".bashrc" gives none. ".." is excluded by name because its
// last dot is not at index 0.
std::optional<std::string> extension_of(const std::string& path) {
    const std::string name = last_component(path);
    if (name.empty() || name == "..") return std::nullopt;
    const std::size_t dot = name.rfind('.');
    if (dot == std::string::npos || dot == 0) return std::nullopt;
    return name.substr(dot + 1);
}

}  // namespace vellum_py::file_io
