// The default outline fonts kept open: see default_font_cache.hpp.
#include "vellum/font/default_font_cache.hpp"

#include <pthread.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <vector>

#include "pictor/fork_safe.hpp"
#include "vellum/font/default_font.hpp"

namespace vellum::font::default_font {

struct CachedFont {
    std::mutex mutex;
    OutlineFont font;
};

namespace {

struct Slot {
    std::uint32_t size_bits;  // the size's bits: sizes are told apart exactly, -0 and NaN included
    std::shared_ptr<CachedFont> entry;
};

// Never destroyed: nothing of ours runs at process exit, and a forked child
// leaves the parent's cache behind (its locks may be held by threads the
// child does not have).
struct Cache {
    std::mutex mutex;
    std::vector<Slot> slots;  // most recently lent first
};

Cache* g_cache = nullptr;
constinit pictor::fork_safe::OnceFlag g_cache_once;

Cache& cache() {
    g_cache_once.call([] {
        g_cache = new Cache;
        pthread_atfork(nullptr, nullptr, [] { g_cache = new Cache; });
    });
    return *g_cache;
}

std::shared_ptr<CachedFont> find(Cache& c, std::uint32_t bits) {
    auto it = std::find_if(c.slots.begin(), c.slots.end(), [&](const Slot& s) { return s.size_bits == bits; });
    if (it == c.slots.end()) return nullptr;
    std::rotate(c.slots.begin(), it, it + 1);
    return c.slots.front().entry;
}

}  // namespace

FontLease::FontLease(std::shared_ptr<CachedFont> entry, std::unique_lock<std::mutex> lock)
    : entry_(std::move(entry)), lock_(std::move(lock)) {}

FontLease::FontLease(OutlineFont own) : own_(std::make_unique<OutlineFont>(std::move(own))) {}

FontLease::~FontLease() = default;

const OutlineFont& FontLease::font() const noexcept { return entry_ ? entry_->font : *own_; }

namespace {

error::VlmResult<OutlineFont> open_at(float size) {
    return outline_font::load_truetype_with_index(shared_bytes(), 0, std::nullopt, std::nullopt, size);
}

// The cached font when it is free, else one of the caller's own.
error::VlmResult<FontLease> lend(std::shared_ptr<CachedFont> entry, float size) {
    std::unique_lock<std::mutex> lock(entry->mutex, std::try_to_lock);
    if (lock.owns_lock()) return FontLease(std::move(entry), std::move(lock));
    auto own = open_at(size);
    if (!own) return std::unexpected(std::move(own.error()));
    return FontLease(std::move(*own));
}

}  // namespace

error::VlmResult<FontLease> lease_outline_font(float size) {
    const auto bits = std::bit_cast<std::uint32_t>(size);
    Cache& c = cache();
    std::shared_ptr<CachedFont> hit;
    {
        std::lock_guard<std::mutex> hold(c.mutex);
        hit = find(c, bits);
    }
    if (hit) return lend(std::move(hit), size);
    // Opened outside the cache's lock: two threads asking for a new size
    // at once may both open it; the font stored first is the one kept.
    auto opened = open_at(size);
    if (!opened) return std::unexpected(std::move(opened.error()));
    auto entry = std::make_shared<CachedFont>();
    entry->font = std::move(*opened);
    {
        std::lock_guard<std::mutex> hold(c.mutex);
        hit = find(c, bits);
        if (!hit) {
            c.slots.insert(c.slots.begin(), Slot{bits, entry});
            if (c.slots.size() > CACHED_SIZES) c.slots.pop_back();
            hit = std::move(entry);
        }
    }
    return lend(std::move(hit), size);
}

}  // namespace vellum::font::default_font
