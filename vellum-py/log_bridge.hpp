// The bridge from the system's log records to Python's `logging`.
//
// A record has a level, a target (a module path such as "compute::gpu") and
// a message. It goes to the Python logger named after the target with each
// "::" replaced by "." (logging.getLogger), is passed on when that logger's
// isEnabledFor admits its level, and is handed over through the logger's
// makeRecord and handle. The most verbose level passed on is Debug: Trace
// records are dropped before Python is asked. Logger objects and their
// answers for each level are cached per target.
//
// Records may come from any thread, with or without the interpreter lock;
// the bridge takes the lock for the Python side.
#pragma once

#include "vellum-py/bind/python.hpp"

#include <string>
#include <string_view>

namespace vellum_py::log_bridge {

enum class Level { Error = 1, Warn = 2, Info = 3, Debug = 4, Trace = 5 };

// The most verbose level the bridge passes on.
inline constexpr Level kMaxLevel = Level::Debug;

// The Python level number of a record level (Trace is below DEBUG).
int python_level(Level level) noexcept;

// "compute::gpu" -> "compute.gpu".
std::string logger_name(std::string_view target);

// Imports `logging` and makes the bridge the process's log sink, for the
// core's records and the font engine's (lettrine::log). A second
// call (a re-import of the module) finds it installed and keeps it. Failure:
// RuntimeError "Failed to initialize python logging" (the import error as
// its cause).
bind::PyResult<void> install();

bool installed() noexcept;

// Whether a record of `level` for `target` would reach Python now (false
// before install, above kMaxLevel, or when the logger refuses the level).
bool enabled(Level level, std::string_view target);

// Forwards one record. Errors on the Python side are reported through the
// interpreter's unraisable hook and never reach the emitter.
void log(Level level, std::string_view target, std::string_view message, std::string_view file = {},
         int line = 0);

}  // namespace vellum_py::log_bridge
