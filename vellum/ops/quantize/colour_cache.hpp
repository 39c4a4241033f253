// A colour-to-index cache (vellum::ops::quantize) for the mapping passes of the
// quantisers: each distinct colour is searched once, the first answer is kept.
// Open addressing over packed colours; it doubles when half full.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

namespace vellum::ops::quantize {

class ColourCache {
public:
    ColourCache() : keys_(1024, EMPTY), values_(1024, 0) {}

    static std::uint32_t pack(const std::uint8_t* p) {
        return std::uint32_t{p[0]} << 16 | std::uint32_t{p[1]} << 8 | p[2];
    }
    std::optional<std::uint32_t> find(std::uint32_t colour) const {
        for (std::size_t s = slot(colour);; s = (s + 1) & (keys_.size() - 1)) {
            if (keys_[s] == colour) return values_[s];
            if (keys_[s] == EMPTY) return std::nullopt;
        }
    }
    // Stores `value` for a colour not yet present.
    void insert(std::uint32_t colour, std::uint32_t value) {
        if (2 * (count_ + 1) > keys_.size()) grow();
        place(colour, value);
        ++count_;
    }

private:
    static constexpr std::uint32_t EMPTY = 0xFFFFFFFFu;
    std::size_t slot(std::uint32_t colour) const {
        return static_cast<std::size_t>((colour * 0x9E3779B1u) >> 8) & (keys_.size() - 1);
    }
    void place(std::uint32_t colour, std::uint32_t value) {
        std::size_t s = slot(colour);
        while (keys_[s] != EMPTY) s = (s + 1) & (keys_.size() - 1);
        keys_[s] = colour;
        values_[s] = value;
    }
    void grow() {
        std::vector<std::uint32_t> keys(keys_.size() * 2, EMPTY), values(keys_.size() * 2, 0);
        keys.swap(keys_);
        values.swap(values_);
        for (std::size_t i = 0; i < keys.size(); ++i)
            if (keys[i] != EMPTY) place(keys[i], values[i]);
    }

    std::vector<std::uint32_t> keys_;
    std::vector<std::uint32_t> values_;
    std::size_t count_ = 0;
};

}  // namespace vellum::ops::quantize
