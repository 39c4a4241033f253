// A face record's list of sizes and the per-thread registry of size
// handles. A size's id is the address of a small boxed handle the list
// owns, so ids are unique among live sizes; the registry maps each live id
// to weak references of the face state and the list that hold it. Nothing
// looks entries up yet: the registry records which sizes exist, and an id
// leaves it when its list is dropped.
#pragma once

#include "lettrine/api/face.hpp"

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace lettrine::ffi::handles {

struct SizeRecord {
    api::ActiveSizeState state;
    std::unique_ptr<std::uint64_t> handle;  // the boxed handle; its address is `id`
    std::uint64_t id = 0;
};

// Shared by a face record and whoever holds its sizes; the last holder's
// drop removes its ids from the registry of the thread that drops it.
class SizeList {
public:
    std::optional<std::uint64_t> active;
    std::vector<SizeRecord> records;

    SizeList() = default;
    SizeList(const SizeList&) = delete;
    SizeList& operator=(const SizeList&) = delete;
    ~SizeList();

    // The record carrying `id`, or null.
    SizeRecord* find(std::uint64_t id) noexcept;
    // The active record when its id is listed and non-zero, or null.
    SizeRecord* active_record() noexcept;
};

// Registers (or re-registers, releasing the earlier entry) `id` in the
// calling thread's registry. Once the thread's registry has been torn down
// this and the two calls below do nothing.
void register_size_handle(std::uint64_t id, std::weak_ptr<api::Face> face, std::weak_ptr<SizeList> sizes);
void unregister_size_handle(std::uint64_t id) noexcept;
// Whether `id` is registered in the calling thread's registry.
bool size_handle_registered(std::uint64_t id) noexcept;

}  // namespace lettrine::ffi::handles
