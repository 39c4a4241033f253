#include "vellum-py/log_bridge.hpp"

#include "lettrine/log.hpp"
#include "pictor/fork_safe.hpp"

#include <array>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <unordered_map>

namespace vellum_py::log_bridge {

namespace {

constexpr std::size_t kLevels = 6;  // indexed by Level

struct LoggerEntry {
    PyObject* logger = nullptr;  // a strong reference, kept for the process
    // Per level: -1 not asked yet, 0 refused, 1 admitted.
    std::array<std::int8_t, kLevels> admitted{-1, -1, -1, -1, -1, -1};
};

using LoggerMap = std::unordered_map<std::string, LoggerEntry>;

// Never destroyed: the cached Python objects must never be released after the
// interpreter has gone away.
struct State {
    std::mutex lock;
    LoggerMap* made = nullptr;  // by the first use, under the lock (a map is not made at compile time)
    PyObject* get_logger = nullptr;
    std::atomic<bool> installed{false};
    LoggerMap& loggers() {
        if (made == nullptr) made = new LoggerMap;
        return *made;
    }
};

// Asked by the vector and GPU batches, which run without the interpreter lock, so
// the lock is taken across fork(): a child never finds it held by a thread it does
// not have. Its holders only look up or fill the map (they never call Python).
constinit pictor::fork_safe::Permanent<State> the_state;
[[maybe_unused]] const bool state_held_across_fork =
    pictor::fork_safe::hold_across_fork<the_state, &State::lock>(pictor::fork_safe::ForkRank::Leaf);

State& state() { return *the_state; }

// The logger entry of `target`, looked up (and cached) with the lock held.
// Null with an exception set on failure.
LoggerEntry* entry_for(std::string_view target) {
    State& s = state();
    const std::string key(target);
    {
        std::lock_guard<std::mutex> hold(s.lock);
        auto it = s.loggers().find(key);
        if (it != s.loggers().end()) return &it->second;
    }
    const std::string name = logger_name(target);
    PyObject* logger = PyObject_CallFunction(s.get_logger, "s#", name.data(), static_cast<Py_ssize_t>(name.size()));
    if (logger == nullptr) return nullptr;
    std::lock_guard<std::mutex> hold(s.lock);
    auto [it, inserted] = s.loggers().try_emplace(key);
    if (inserted) {
        it->second.logger = logger;
    } else {
        Py_DECREF(logger);
    }
    return &it->second;
}

// Whether the entry's logger admits `level`, asking Python once. -1 on a
// Python error (set).
int admitted(LoggerEntry& entry, Level level) {
    State& s = state();
    const auto index = static_cast<std::size_t>(level);
    {
        std::lock_guard<std::mutex> hold(s.lock);
        if (entry.admitted[index] >= 0) return entry.admitted[index];
    }
    PyObject* answer = PyObject_CallMethod(entry.logger, "isEnabledFor", "i", python_level(level));
    if (answer == nullptr) return -1;
    const int truth = PyObject_IsTrue(answer);
    Py_DECREF(answer);
    if (truth < 0) return -1;
    std::lock_guard<std::mutex> hold(s.lock);
    entry.admitted[index] = static_cast<std::int8_t>(truth);
    return truth;
}

// Holds the interpreter lock and keeps an exception that was already set
// (the emitter may be in the middle of raising one) out of the bridge's way.
class PythonSide {
public:
    PythonSide() : gil_(PyGILState_Ensure()) { PyErr_Fetch(&type_, &value_, &traceback_); }
    ~PythonSide() {
        PyErr_Restore(type_, value_, traceback_);
        PyGILState_Release(gil_);
    }
    PythonSide(const PythonSide&) = delete;
    PythonSide& operator=(const PythonSide&) = delete;

private:
    PyGILState_STATE gil_;
    PyObject* type_ = nullptr;
    PyObject* value_ = nullptr;
    PyObject* traceback_ = nullptr;
};

// The font engine's records take the same road; its levels number alike.
bool font_engine_enabled(lettrine::log::Level level, std::string_view target) {
    return enabled(static_cast<Level>(level), target);
}
void font_engine_write(lettrine::log::Level level, std::string_view target, std::string_view message) {
    log(static_cast<Level>(level), target, message);
}

bool forwardable(Level level) {
    return static_cast<int>(level) <= static_cast<int>(kMaxLevel) && state().installed.load() &&
           Py_IsInitialized();
}

}  // namespace

int python_level(Level level) noexcept {
    switch (level) {
    case Level::Error:
        return 40;
    case Level::Warn:
        return 30;
    case Level::Info:
        return 20;
    case Level::Debug:
        return 10;
    case Level::Trace:
        return 5;
    }
    return 0;
}

std::string logger_name(std::string_view target) {
    std::string name;
    name.reserve(target.size());
    for (std::size_t i = 0; i < target.size(); ++i) {
        if (target[i] == ':' && i + 1 < target.size() && target[i + 1] == ':') {
            name += '.';
            ++i;
        } else {
            name += target[i];
        }
    }
    return name;
}

bind::PyResult<void> install() {
    State& s = state();
    if (s.installed.load()) return {};
    bind::Ref logging = bind::Ref::steal(PyImport_ImportModule("logging"));
    bind::Ref get_logger = logging ? bind::Ref::steal(PyObject_GetAttrString(logging.get(), "getLogger")) : bind::Ref();
    if (!get_logger) {
        PyObject* type = nullptr;
        PyObject* cause = nullptr;
        PyObject* traceback = nullptr;
        PyErr_Fetch(&type, &cause, &traceback);
        PyErr_NormalizeException(&type, &cause, &traceback);
        if (cause != nullptr && traceback != nullptr) PyException_SetTraceback(cause, traceback);
        Py_XDECREF(type);
        Py_XDECREF(traceback);
        (void)bind::raise(PyExc_RuntimeError, "Failed to initialize python logging");
        if (cause != nullptr) {
            PyObject* etype = nullptr;
            PyObject* value = nullptr;
            PyObject* tb = nullptr;
            PyErr_Fetch(&etype, &value, &tb);
            PyErr_NormalizeException(&etype, &value, &tb);
            PyException_SetCause(value, cause);  // steals `cause`
            PyErr_Restore(etype, value, tb);
        }
        return bind::raised();
    }
    s.get_logger = get_logger.release();
    s.installed.store(true);
    lettrine::log::set_sink({font_engine_enabled, font_engine_write});
    return {};
}

bool installed() noexcept { return state().installed.load(); }

// The cached answer for a target and level, without the interpreter lock:
// -1 when Python has not been asked yet.
static int cached_answer(Level level, std::string_view target) {
    State& s = state();
    std::lock_guard<std::mutex> hold(s.lock);
    auto it = s.loggers().find(std::string(target));
    if (it == s.loggers().end()) return -1;
    return it->second.admitted[static_cast<std::size_t>(level)];
}

bool enabled(Level level, std::string_view target) {
    if (!forwardable(level)) return false;
    if (const int known = cached_answer(level, target); known >= 0) return known == 1;
    PythonSide python;
    LoggerEntry* entry = entry_for(target);
    const int answer = entry == nullptr ? -1 : admitted(*entry, level);
    if (answer < 0) {
        PyErr_WriteUnraisable(nullptr);
        return false;
    }
    return answer == 1;
}

void log(Level level, std::string_view target, std::string_view message, std::string_view file, int line) {
    if (!forwardable(level)) return;
    if (cached_answer(level, target) == 0) return;
    PythonSide python;
    LoggerEntry* entry = entry_for(target);
    const int answer = entry == nullptr ? -1 : admitted(*entry, level);
    if (answer == 0) return;
    bool ok = answer == 1;
    if (ok) {
        const std::string name = logger_name(target);
        const std::string path(file);
        const std::string text(message);
        PyObject* record = PyObject_CallMethod(
            entry->logger, "makeRecord", "s#is#is#OO", name.data(), static_cast<Py_ssize_t>(name.size()),
            python_level(level), path.c_str(), static_cast<Py_ssize_t>(path.size()), line, text.c_str(),
            static_cast<Py_ssize_t>(text.size()), Py_None, Py_None);
        PyObject* handled = record == nullptr ? nullptr : PyObject_CallMethod(entry->logger, "handle", "O", record);
        ok = handled != nullptr;
        Py_XDECREF(handled);
        Py_XDECREF(record);
    }
    if (!ok) PyErr_WriteUnraisable(entry != nullptr ? entry->logger : nullptr);
}

}  // namespace vellum_py::log_bridge
