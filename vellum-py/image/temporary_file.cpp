#include "vellum-py/image/temporary_file.hpp"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <mutex>
#include <set>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace vellum_py::file_io {

namespace {

std::atomic<int> g_failure_for_tests{0};

std::uint64_t mix(std::uint64_t z) {
    z += 0x9E3779B97F4A7C15ULL;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    return z ^ (z >> 31);
}

// Whether a process with this id may be running: kill with signal 0 only asks. A process of
// another user answers EPERM and counts as running.
bool process_may_run(long pid) {
    if (pid <= 0 || pid != static_cast<long>(static_cast<pid_t>(pid))) return true;
    return ::kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH;
}

class Dir {
public:
    explicit Dir(DIR* d) noexcept : d_(d) {}
    Dir(const Dir&) = delete;
    Dir& operator=(const Dir&) = delete;
    ~Dir() {
        if (d_ != nullptr) ::closedir(d_);
    }
    DIR* get() const noexcept { return d_; }

private:
    DIR* d_;
};

// Directories already looked through by this process, by (device, inode). Bounded: a
// process that saves into very many directories stops remembering new ones, and then looks
// through each again on later saves, which costs time but loses nothing.
constexpr std::size_t kRememberedDirectories = 4096;

// The directories already looked through. Made when the module loads (saves run without
// the interpreter lock, and a set built on first use could be half built when another
// thread forks), and never destroyed.
std::mutex visited_lock;
std::set<std::pair<dev_t, ino_t>>& visited = *new std::set<std::pair<dev_t, ino_t>>;

bool first_visit(dev_t dev, ino_t ino) {
    // Never waits: a child forked while another thread held the lock would wait for ever.
    // Without the lock the directory is simply looked through again, which loses nothing.
    std::unique_lock lock(visited_lock, std::try_to_lock);
    if (!lock.owns_lock()) return true;
    if (visited.contains({dev, ino})) return false;
    if (visited.size() < kRememberedDirectories) visited.insert({dev, ino});
    return true;
}

}  // namespace

std::string temporary_name(std::string_view base, long pid, std::uint32_t random) {
    char tail[40];
    const int n = std::snprintf(tail, sizeof tail, "%ld-%08x", pid, static_cast<unsigned>(random));
    const std::size_t fixed = 1 + kTemporaryMark.size() + static_cast<std::size_t>(n);
    std::size_t keep = base.size();
    if (fixed + keep > kMaxNameBytes) {
        keep = kMaxNameBytes - fixed;
        // Not in the middle of a UTF-8 sequence: the name stays valid text where the target's was.
        while (keep > 0 && (static_cast<unsigned char>(base[keep]) & 0xC0) == 0x80) --keep;
    }
    std::string name = ".";
    name += base.substr(0, keep);
    name += kTemporaryMark;
    name.append(tail, static_cast<std::size_t>(n));
    return name;
}

std::optional<long> temporary_name_pid(std::string_view name) {
    // ".", at least one byte of the target's name, the mark, digits, "-", eight hex digits.
    if (name.size() < 1 + 1 + kTemporaryMark.size() + 1 + 1 + 8 || name[0] != '.') return std::nullopt;
    const std::string_view hex = name.substr(name.size() - 8);
    for (char c : hex) {
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return std::nullopt;
    }
    if (name[name.size() - 9] != '-') return std::nullopt;
    const std::string_view rest = name.substr(0, name.size() - 9);
    std::size_t digits = 0;
    while (digits < rest.size() && rest[rest.size() - 1 - digits] >= '0' && rest[rest.size() - 1 - digits] <= '9') {
        ++digits;
    }
    if (digits == 0 || digits > 10) return std::nullopt;
    const std::string_view head = rest.substr(0, rest.size() - digits);
    if (head.size() < 1 + 1 + kTemporaryMark.size() || !head.ends_with(kTemporaryMark)) return std::nullopt;
    long pid = 0;
    for (char c : rest.substr(rest.size() - digits)) pid = pid * 10 + (c - '0');
    return pid;
}

std::uint32_t temporary_random() {
    static std::atomic<std::uint64_t> counter{0};
    const auto now = static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
    const std::uint64_t n = counter.fetch_add(1, std::memory_order_relaxed);
    return static_cast<std::uint32_t>(mix(now ^ mix(n) ^ (static_cast<std::uint64_t>(::getpid()) << 40)));
}

void remove_stale_temporaries(int dir_fd) {
    struct stat dir_status {};
    if (::fstat(dir_fd, &dir_status) != 0 || !first_visit(dir_status.st_dev, dir_status.st_ino)) return;
    // A descriptor of its own for the listing (closedir closes it); `dir_fd` may be a path-only one.
    const int list_fd = ::openat(dir_fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (list_fd < 0) return;
    Dir dir(::fdopendir(list_fd));
    if (dir.get() == nullptr) {
        ::close(list_fd);
        return;
    }
    const long self = static_cast<long>(::getpid());
    const std::time_t now = std::time(nullptr);
    while (const dirent* entry = ::readdir(dir.get())) {
        const std::string_view name(entry->d_name);
        if (name.find(kTemporaryMark) == std::string_view::npos) continue;
        const auto pid = temporary_name_pid(name);
        if (!pid || *pid == self || process_may_run(*pid)) continue;
        struct stat st {};
        if (::fstatat(dir_fd, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
        if (!S_ISREG(st.st_mode) || st.st_uid != ::geteuid()) continue;
        if (now - st.st_mtime < kStaleSeconds) continue;
        (void)::unlinkat(dir_fd, entry->d_name, 0);
    }
}

void fail_temporary_files_for_tests(int error_number) {
    g_failure_for_tests.store(error_number, std::memory_order_relaxed);
}

int temporary_failure_for_tests() { return g_failure_for_tests.load(std::memory_order_relaxed); }

}  // namespace vellum_py::file_io
