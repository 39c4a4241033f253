/*
 * Routes the engine's log sink to the live CapturedLog through one global pointer. The constructor
 * installs it and the destructor clears both the pointer and the sink; with none alive, every
 * level reads as disabled and writes are dropped.
 */
#include "font_bytes.hpp"

namespace lettrine_test {

namespace {
CapturedLog* g_current = nullptr;

bool enabled(lettrine::log::Level level, std::string_view) {
    if (g_current == nullptr) return false;
    ++g_current->enabled_queries;
    // Every level but Warn reads as enabled; Warn follows the flag at the time of each query.
    return level != lettrine::log::Level::Warn || g_current->warn_enabled;
}

void write(lettrine::log::Level level, std::string_view target, std::string_view message) {
    if (g_current != nullptr) g_current->records.push_back({level, std::string(target), std::string(message)});
}
}  // namespace

CapturedLog::CapturedLog(bool warn) : warn_enabled(warn) {
    g_current = this;
    lettrine::log::set_sink({enabled, write});
}

CapturedLog::~CapturedLog() {
    g_current = nullptr;
    lettrine::log::set_sink({nullptr, nullptr});
}

}  // namespace lettrine_test
