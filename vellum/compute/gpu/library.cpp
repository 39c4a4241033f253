#include "vellum/compute/gpu/library.hpp"

#include <dlfcn.h>

#include <mutex>

#include "pictor/fork_safe.hpp"

namespace vellum::compute::gpu {

namespace {

namespace fork_safe = pictor::fork_safe;

// Where the module found the WebGPU package (set while it loads), read by the device's
// build. Its lock is taken across fork(); the holder only copies the text.
struct PackageDir {
    std::mutex mutex;
    std::string dir;
};
constinit fork_safe::Permanent<PackageDir> package;
[[maybe_unused]] const bool package_held_across_fork =
    fork_safe::hold_across_fork<package, &PackageDir::mutex>(fork_safe::ForkRank::Leaf);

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
    std::lock_guard lock(package->mutex);
    package->dir = std::move(dir);
}

std::string library_path() {
    std::lock_guard lock(package->mutex);
    if (package->dir.empty()) return {};
    return package->dir + "/" + std::string(LIBRARY_FILE);
}

// Loaded once. Only the device's build asks, and a child never builds again a device
// whose build fork() cut short (pool_gpu/device_cell.cpp), so a load left half done
// in the parent is never taken over.
std::expected<const Api*, std::string> api() {
    static constinit fork_safe::OnceValue<std::expected<const Api*, std::string>> loaded;
    return loaded.get(load);
}

std::string version_text(std::uint32_t v) {
    return std::to_string(v >> 24) + "." + std::to_string((v >> 16) & 0xFF) + "." + std::to_string((v >> 8) & 0xFF) +
           "." + std::to_string(v & 0xFF);
}

}  // namespace vellum::compute::gpu
