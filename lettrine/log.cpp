#include "lettrine/log.hpp"

#include <atomic>
#include <mutex>

namespace lettrine::log {

namespace {

// The sink is swapped under a lock and read through one atomic pointer to an
// immutable copy; old copies are kept (a sink is installed a handful of
// times per process) so a reader never sees a freed record.
std::atomic<const Sink*> g_sink{nullptr};
std::mutex g_install;

}  // namespace

void set_sink(Sink sink) noexcept {
    std::lock_guard<std::mutex> hold(g_install);
    if (sink.enabled == nullptr || sink.write == nullptr) {
        g_sink.store(nullptr);
        return;
    }
    const Sink* current = g_sink.load();
    if (current != nullptr && current->enabled == sink.enabled && current->write == sink.write) return;
    g_sink.store(new Sink(sink));
}

bool enabled(Level level, std::string_view target) {
    const Sink* s = g_sink.load();
    return s != nullptr && s->enabled(level, target);
}

void write(Level level, std::string_view target, std::string_view message) {
    const Sink* s = g_sink.load();
    if (s != nullptr) s->write(level, target, message);
}

}  // namespace lettrine::log
