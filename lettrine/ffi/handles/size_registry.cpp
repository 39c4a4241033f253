#include "lettrine/ffi/handles/size_registry.hpp"

#include <map>
#include <utility>

namespace lettrine::ffi::handles {

namespace {

struct SizeHandleEntry {
    std::weak_ptr<api::Face> face;
    std::weak_ptr<SizeList> sizes;
};

// SIZE_HANDLE_REGISTRY. It ends with its thread; a size list dropped later
// in that thread's teardown (a face record held by another thread-local)
// finds no registry and has nothing to remove.
struct SizeHandleRegistry {
    std::map<std::uint64_t, SizeHandleEntry> entries;
    ~SizeHandleRegistry();
};

thread_local bool t_registry_gone = false;

SizeHandleRegistry::~SizeHandleRegistry() { t_registry_gone = true; }

SizeHandleRegistry* registry() noexcept {
    if (t_registry_gone) return nullptr;
    thread_local SizeHandleRegistry r;
    return &r;
}

}  // namespace

SizeList::~SizeList() {
    for (const SizeRecord& r : records) unregister_size_handle(r.id);
}

SizeRecord* SizeList::find(std::uint64_t id) noexcept {
    for (SizeRecord& r : records) {
        if (r.id == id) return &r;
    }
    return nullptr;
}

SizeRecord* SizeList::active_record() noexcept {
    if (!active || *active == 0) return nullptr;
    return find(*active);
}

void register_size_handle(std::uint64_t id, std::weak_ptr<api::Face> face, std::weak_ptr<SizeList> sizes) {
    SizeHandleRegistry* r = registry();
    if (r == nullptr) return;
    r->entries.insert_or_assign(id, SizeHandleEntry{std::move(face), std::move(sizes)});
}

void unregister_size_handle(std::uint64_t id) noexcept {
    SizeHandleRegistry* r = registry();
    if (r != nullptr) r->entries.erase(id);
}

bool size_handle_registered(std::uint64_t id) noexcept {
    const SizeHandleRegistry* r = registry();
    return r != nullptr && r->entries.contains(id);
}

}  // namespace lettrine::ffi::handles
