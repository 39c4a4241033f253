// Checked big-endian reads over a font file's bytes. SFNT values are
// big-endian; every read names its offset and fails (nullopt) rather than
// reading past the end, so table readers never touch memory they were not
// given. Offsets and counts are 64-bit so that sums of 32-bit file values
// cannot wrap.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

namespace lettrine::be_reader {

constexpr std::uint16_t load_u16(const std::uint8_t* p) noexcept {
    return static_cast<std::uint16_t>(std::uint16_t{p[0]} << 8 | p[1]);
}
constexpr std::uint32_t load_u24(const std::uint8_t* p) noexcept {
    return std::uint32_t{p[0]} << 16 | std::uint32_t{p[1]} << 8 | p[2];
}
constexpr std::uint32_t load_u32(const std::uint8_t* p) noexcept {
    return std::uint32_t{p[0]} << 24 | load_u24(p + 1);
}

class BeReader {
public:
    constexpr BeReader() = default;
    constexpr explicit BeReader(std::span<const std::uint8_t> data) : data_(data) {}

    constexpr std::uint64_t size() const noexcept { return data_.size(); }
    constexpr std::span<const std::uint8_t> bytes() const noexcept { return data_; }

    // Whether [at, at + n) lies inside the data (no wrap for any 64-bit input).
    constexpr bool covers(std::uint64_t at, std::uint64_t n) const noexcept {
        return at <= data_.size() && n <= data_.size() - at;
    }

    std::optional<std::uint8_t> u8(std::uint64_t at) const noexcept {
        if (!covers(at, 1)) return std::nullopt;
        return data_[at];
    }
    std::optional<std::int8_t> i8(std::uint64_t at) const noexcept {
        if (!covers(at, 1)) return std::nullopt;
        return static_cast<std::int8_t>(data_[at]);
    }
    std::optional<std::uint16_t> u16(std::uint64_t at) const noexcept {
        if (!covers(at, 2)) return std::nullopt;
        return load_u16(data_.data() + at);
    }
    std::optional<std::int16_t> i16(std::uint64_t at) const noexcept {
        if (!covers(at, 2)) return std::nullopt;
        return static_cast<std::int16_t>(load_u16(data_.data() + at));
    }
    std::optional<std::uint32_t> u24(std::uint64_t at) const noexcept {
        if (!covers(at, 3)) return std::nullopt;
        return load_u24(data_.data() + at);
    }
    std::optional<std::uint32_t> u32(std::uint64_t at) const noexcept {
        if (!covers(at, 4)) return std::nullopt;
        return load_u32(data_.data() + at);
    }
    std::optional<std::int32_t> i32(std::uint64_t at) const noexcept {
        if (!covers(at, 4)) return std::nullopt;
        return static_cast<std::int32_t>(load_u32(data_.data() + at));
    }

    // The n bytes at `at`, or nullopt when they are not all there.
    std::optional<std::span<const std::uint8_t>> slice(std::uint64_t at, std::uint64_t n) const noexcept {
        if (!covers(at, n)) return std::nullopt;
        return data_.subspan(static_cast<std::size_t>(at), static_cast<std::size_t>(n));
    }

    // Reads after a successful covers() check of the whole region.
    std::uint16_t u16_in(std::uint64_t at) const noexcept { return load_u16(data_.data() + at); }
    std::int16_t i16_in(std::uint64_t at) const noexcept {
        return static_cast<std::int16_t>(load_u16(data_.data() + at));
    }
    std::uint32_t u32_in(std::uint64_t at) const noexcept { return load_u32(data_.data() + at); }
    std::uint32_t u24_in(std::uint64_t at) const noexcept { return load_u24(data_.data() + at); }
    std::uint8_t u8_in(std::uint64_t at) const noexcept { return data_[at]; }

private:
    std::span<const std::uint8_t> data_;
};

}  // namespace lettrine::be_reader
