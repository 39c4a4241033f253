// The hidden temporary files a save to a path writes before renaming them over the target:
// their names, the removal of ones left behind by a save whose process was killed, and a
// test-only switch that makes their creation fail. Plain C++, no Python object.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vellum_py::file_io {

// The text between the target's name and the process id.
inline constexpr std::string_view kTemporaryMark = ".vellum-tmp-";

// Longest name of one path component on the file systems this runs on.
inline constexpr std::size_t kMaxNameBytes = 255;

// A temporary file left by a dead process is removed only once nothing has written to it
// for this long, so a save running in another PID namespace (where its id means nothing
// here) is not disturbed.
inline constexpr std::int64_t kStaleSeconds = 300;

// "." + base + ".vellum-tmp-" + pid + "-" + eight hex digits of `random`; `base` (the
// target's last component) is shortened at a UTF-8 character boundary when the whole name
// would not fit in kMaxNameBytes.
std::string temporary_name(std::string_view base, long pid, std::uint32_t random);

// The process id written into `name` when it is a temporary name of this pattern.
std::optional<long> temporary_name_pid(std::string_view name);

// Eight fresh hex digits' worth of randomness for a temporary name: uniqueness comes from
// O_EXCL at creation, this only makes clashes (and retries) rare.
std::uint32_t temporary_random();

// Removes, from the directory open as `dir_fd`, the temporary files of this pattern that
// belong to no running process: regular files owned by this user whose process id names
// no process, other than this one, and whose last change is kStaleSeconds old. Each
// directory (by device and inode) is looked through once per process; failures are
// ignored (the files then stay, as they would without this).
void remove_stale_temporaries(int dir_fd);

// Test only: while `error_number` is not 0, creating a temporary file fails with it as
// if the file system had refused (ENOSPC, EDQUOT, EACCES, ...), without touching the
// directory. 0 turns this off.
void fail_temporary_files_for_tests(int error_number);
int temporary_failure_for_tests();

}  // namespace vellum_py::file_io
