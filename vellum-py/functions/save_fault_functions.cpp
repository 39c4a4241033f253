// Test-only control of the temporary files a save to a path writes, so the Python tests can
// make their creation fail with any error number (a full inode table, a quota, a refusal
// for permission) on any file system and as any user. Not for product code.
#include "vellum-py/bind/frame.hpp"
#include "vellum-py/bind/module.hpp"
#include "vellum-py/image/temporary_file.hpp"

namespace vellum_py {
namespace {

// 0 turns the failure off.
bind::PyResult<void> fail_temporary_files_for_tests(int error_number) {
    if (error_number < 0) return bind::raise(PyExc_ValueError, "error_number must not be negative");
    file_io::fail_temporary_files_for_tests(error_number);
    return {};
}

const bind::AddFunctions save_fault_functions{
    bind::function<&fail_temporary_files_for_tests>(
        "_fail_temporary_files_for_tests", "error_number",
        "Test only: while error_number is not 0, a save's temporary file cannot be made and fails with it."),
};

}  // namespace
}  // namespace vellum_py
