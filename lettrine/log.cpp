#include "lettrine/log.hpp"

#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

namespace lettrine::log {

namespace {

// The sink is swapped under a lock and read through one atomic pointer to an
// immutable copy; old copies are kept (a sink is installed a handful of
// times per process) so a reader never sees a freed record.
std::atomic<const Sink*> g_sink{nullptr};
std::mutex g_install;

// Every sink copy ever installed stays reachable from here.
std::vector<std::unique_ptr<const Sink>>& installed() {
    static auto* all = new std::vector<std::unique_ptr<const Sink>>;
    return *all;
}

}  // namespace

void set_sink(Sink sink) noexcept {
    std::lock_guard<std::mutex> hold(g_install);
    if (sink.enabled == nullptr || sink.write == nullptr) {
        g_sink.store(nullptr);
        return;
    }
    for (const auto& known : installed()) {
        if (known->enabled == sink.enabled && known->write == sink.write) {
            g_sink.store(known.get());
            return;
        }
    }
    installed().push_back(std::make_unique<const Sink>(sink));
    g_sink.store(installed().back().get());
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
