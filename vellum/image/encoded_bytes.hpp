// The encoded bytes an opened image decodes from: either a vector in memory
// (bytes handed over by the caller) or a read-only view whose storage belongs
// to an owner, such as a mapping of the opened file. A mapped file costs
// memory only for the pages a decoder touches, so data after the end of the
// image's own structure is never read in; and once a decoder is done with
// them, the pages it touched can be given back (they are read again from the
// file if they are needed again).
#pragma once

#include <algorithm>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

namespace vellum::image {

class EncodedBytes {
public:
    explicit EncodedBytes(std::vector<std::uint8_t> bytes)
        : owned_(std::move(bytes)), view_(owned_) {}
    // Gives back the memory of the pages inside a range of the view; the bytes stay
    // readable.
    using PageRelease = void (*)(std::span<const std::uint8_t> range) noexcept;

    // `view` stays valid as long as `owner` lives. `release`, when given, drops the
    // pages of a range of it from memory.
    EncodedBytes(std::span<const std::uint8_t> view, std::shared_ptr<const void> owner,
                 PageRelease release = nullptr)
        : view_(view), owner_(std::move(owner)), release_(release) {}
    EncodedBytes(const EncodedBytes&) = delete;
    EncodedBytes& operator=(const EncodedBytes&) = delete;

    std::span<const std::uint8_t> view() const noexcept { return view_; }
    // The vector the bytes are, when they are held in memory here; none for a view.
    const std::vector<std::uint8_t>* owned() const noexcept { return owner_ ? nullptr : &owned_; }
    std::size_t size() const noexcept { return view_.size(); }

    // Called when the bytes of [offset, offset + length) will not be read again soon
    // (a decode or a copy went through them): a view that can drop its pages does so;
    // bytes held in memory here stay as they are.
    void release_pages(std::size_t offset, std::size_t length) const noexcept {
        if (release_ == nullptr || offset >= view_.size()) return;
        release_(view_.subspan(offset, std::min(length, view_.size() - offset)));
    }
    void release_pages() const noexcept { release_pages(0, view_.size()); }

private:
    std::vector<std::uint8_t> owned_;
    std::span<const std::uint8_t> view_;
    std::shared_ptr<const void> owner_;
    PageRelease release_ = nullptr;
};

}  // namespace vellum::image
