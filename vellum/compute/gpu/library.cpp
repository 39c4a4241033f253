#include "vellum/compute/gpu/library.hpp"

#include <dlfcn.h>

#include <mutex>

namespace vellum::compute::gpu {

namespace {

std::mutex& dir_mutex() {
    static std::mutex m;
    return m;
}

std::string& package_dir() {
    static std::string d;
    return d;
}

std::expected<const Api*, std::string> load() {
    const std::string path = library_path();
    if (path.empty()) return std::unexpected(std::string("no WebGPU package found"));
    // Never closed: callbacks and objects of the library live until the process ends.
    void* lib = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (lib == nullptr) {
        const char* e = dlerror();
        return std::unexpected(std::string(e != nullptr ? e : "dlopen failed"));
    }
    static Api table;
    Api t;
    std::string missing;
#define VELLUM_WGPU_LOAD(name, ret, params)                                            \
    t.name = reinterpret_cast<ret(*) params>(dlsym(lib, #name));                       \
    if (t.name == nullptr && missing.empty()) missing = #name;
    VELLUM_WGPU_ENTRY_POINTS(VELLUM_WGPU_LOAD)
#undef VELLUM_WGPU_LOAD
    if (!missing.empty()) return std::unexpected("missing entry point " + missing);
    const std::uint32_t v = t.wgpuGetVersion();
    if (v != wgc::PINNED_VERSION)
        return std::unexpected("library version " + version_text(v) + ", expected " +
                               version_text(wgc::PINNED_VERSION));
    table = t;
    return &table;
}

}  // namespace

void set_package_dir(std::string dir) {
    std::lock_guard lock(dir_mutex());
    package_dir() = std::move(dir);
}

std::string library_path() {
    std::lock_guard lock(dir_mutex());
    if (package_dir().empty()) return {};
    return package_dir() + "/" + std::string(LIBRARY_FILE);
}

std::expected<const Api*, std::string> api() {
    static const std::expected<const Api*, std::string> loaded = load();
    return loaded;
}

std::string version_text(std::uint32_t v) {
    return std::to_string(v >> 24) + "." + std::to_string((v >> 16) & 0xFF) + "." + std::to_string((v >> 8) & 0xFF) +
           "." + std::to_string(v & 0xFF);
}

}  // namespace vellum::compute::gpu
