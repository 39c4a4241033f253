// The font engine's log records. A record has a level, a target (a module
// path such as "lettrine::tt::cmap") and a message. The engine writes
// nothing by itself: a host installs a sink (the Python module forwards
// records to `logging`). Emitters ask enabled() first and compose the
// message only when it is true, so a quiet host pays for no formatting.
#pragma once

#include <string_view>

namespace lettrine::log {

enum class Level { Error = 1, Warn = 2, Info = 3, Debug = 4, Trace = 5 };

struct Sink {
    // Whether a record of `level` for `target` would be kept.
    bool (*enabled)(Level level, std::string_view target);
    // Takes one record.
    void (*write)(Level level, std::string_view target, std::string_view message);
};

// Installs the process's sink (replacing any earlier one); a sink with a null
// function removes it. Safe to call while other threads emit.
void set_sink(Sink sink) noexcept;

// False when no sink is installed.
bool enabled(Level level, std::string_view target);

// Hands a record to the sink, if any.
void write(Level level, std::string_view target, std::string_view message);

}  // namespace lettrine::log
