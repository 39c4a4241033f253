// The embedded default outline font, opened once per process and size for
// the text calls made without a font (ImageDraw.text and its siblings), so
// that such a call neither parses the font file again nor pays for the
// face set-up.
//
// A font belongs to one thread at a time (outline_font.hpp), so each opened
// size is lent under its own lock: a lease holds it until it is dropped.
// A size already lent out (to another interpreter, or to a call made while
// the same thread holds it, such as a finaliser run while an error is
// raised) is never waited for: that call gets a font of its own, opened for
// it alone. Only a few sizes are kept (the least recently lent is dropped first; a
// lease still out keeps its font alive), so distinct sizes cost bounded
// memory. A forked child starts with no fonts: a lock held by a thread of
// the parent is never waited for.
#pragma once

#include <memory>
#include <mutex>

#include "vellum/error.hpp"
#include "vellum/font/outline_font.hpp"

namespace vellum::font::default_font {

struct CachedFont;

class FontLease {
public:
    // The cached font, its lock already taken.
    FontLease(std::shared_ptr<CachedFont> entry, std::unique_lock<std::mutex> lock);
    // A font of the caller's own.
    explicit FontLease(OutlineFont own);
    FontLease(FontLease&&) noexcept = default;
    FontLease& operator=(FontLease&&) noexcept = default;
    ~FontLease();

    const OutlineFont& font() const noexcept;
    // Whether the font is the process's shared one (not opened for this call).
    bool shared() const noexcept { return entry_ != nullptr; }

private:
    std::shared_ptr<CachedFont> entry_;
    std::unique_lock<std::mutex> lock_;
    std::unique_ptr<OutlineFont> own_;
};

// How many sizes stay open at once.
inline constexpr std::size_t CACHED_SIZES = 8;

// The default font at `size` pixels, opened on first use; the errors of
// load_truetype_with_index (a size not above 0, ...) are not kept.
error::VlmResult<FontLease> lease_outline_font(float size);

}  // namespace vellum::font::default_font
