// The encoded bytes an opened image decodes from: either a vector in memory
// (bytes handed over by the caller) or a read-only view whose storage belongs
// to an owner, such as a mapping of the opened file. A mapped file costs
// memory only for the pages a decoder touches, so data after the end of the
// image's own structure is never read in.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

namespace vellum::image {

class EncodedBytes {
public:
    explicit EncodedBytes(std::vector<std::uint8_t> bytes)
        : owned_(std::move(bytes)), view_(owned_) {}
    // `view` stays valid as long as `owner` lives.
    EncodedBytes(std::span<const std::uint8_t> view, std::shared_ptr<const void> owner)
        : view_(view), owner_(std::move(owner)) {}
    EncodedBytes(const EncodedBytes&) = delete;
    EncodedBytes& operator=(const EncodedBytes&) = delete;

    std::span<const std::uint8_t> view() const noexcept { return view_; }
    // The vector the bytes are, when they are held in memory here; none for a view.
    const std::vector<std::uint8_t>* owned() const noexcept { return owner_ ? nullptr : &owned_; }
    std::size_t size() const noexcept { return view_.size(); }

private:
    std::vector<std::uint8_t> owned_;
    std::span<const std::uint8_t> view_;
    std::shared_ptr<const void> owner_;
};

}  // namespace vellum::image
