// The byte vector a decoder fills with an image plane, front to back.
//
// Room for the whole plane is reserved at once, so the vector never moves (a move would
// hold the old and the new storage together) and pages are taken only as bytes are
// written. A plane of several megabytes is also advised onto huge pages where the system
// offers them on request: filling it then costs one page fault per 2 MiB instead of one
// per 4 KiB, which for a plane of tens of megabytes is a large part of a simple decode.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace pictor::codecs::plane_buffer {

// Planes from this size up are advised onto huge pages.
inline constexpr std::size_t kHugePageAdviceBytes = std::size_t{4} << 20;

// An empty vector with room for `bytes`.
std::vector<std::uint8_t> reserved(std::size_t bytes);

// Advises the whole pages inside [data, data + bytes) onto huge pages when `bytes` is at
// least kHugePageAdviceBytes and the system takes such advice; otherwise does nothing.
// Only a hint: contents and results never depend on it.
void advise_huge_pages(const void* data, std::size_t bytes) noexcept;

}  // namespace pictor::codecs::plane_buffer
