// Builders for big-endian font table fixtures, and a log sink that records
// what the engine writes.
#pragma once

#include "lettrine/log.hpp"

#include <cstdint>
#include <initializer_list>
#include <span>
#include <string>
#include <vector>

namespace lettrine_test {

// Appends big-endian: u16(0x1234) writes 12 then 34. u24 and u8 keep only the low 24 and 8 bits,
// and each append returns *this so calls chain.
struct Bytes {
    std::vector<std::uint8_t> v;

    Bytes& u8(std::uint32_t x) {
        v.push_back(static_cast<std::uint8_t>(x));
        return *this;
    }
    Bytes& u16(std::uint32_t x) { return u8(x >> 8).u8(x); }
    Bytes& u24(std::uint32_t x) { return u8(x >> 16).u16(x); }
    Bytes& u32(std::uint32_t x) { return u16(x >> 16).u16(x); }
    Bytes& u16s(std::initializer_list<std::uint32_t> xs) {
        for (auto x : xs) u16(x);
        return *this;
    }
    // Writes exactly the four tag characters and drops the array's terminating NUL.
    Bytes& tag(const char (&t)[5]) {
        for (int i = 0; i < 4; ++i) u8(static_cast<std::uint8_t>(t[i]));
        return *this;
    }
    // Raw bytes only, with no length or terminator.
    Bytes& text(const std::string& s) {
        for (char c : s) u8(static_cast<std::uint8_t>(c));
        return *this;
    }
    Bytes& zeros(std::size_t n) {
        v.insert(v.end(), n, 0);
        return *this;
    }
    Bytes& append(const Bytes& other) {
        v.insert(v.end(), other.v.begin(), other.v.end());
        return *this;
    }
    // Overwrites a u16 or u32 already written at `at`.
    void put16(std::size_t at, std::uint32_t x) {
        // Unchecked indexing: put16 needs at + 1 < size() and put32 needs at + 3 < size().
        v[at] = static_cast<std::uint8_t>(x >> 8);
        v[at + 1] = static_cast<std::uint8_t>(x);
    }
    void put32(std::size_t at, std::uint32_t x) {
        put16(at, x >> 16);
        put16(at + 2, x);
    }
    std::size_t size() const { return v.size(); }
    // The span views v, so a later append that reallocates invalidates it.
    operator std::span<const std::uint8_t>() const { return v; }
    // n must not exceed size().
    std::span<const std::uint8_t> first(std::size_t n) const { return std::span<const std::uint8_t>(v).first(n); }
};

// Records every log record while alive; `warn_enabled` decides what the
// engine is told about the Warn level.
class CapturedLog {
public:
    explicit CapturedLog(bool warn_enabled = true);
    ~CapturedLog();
    CapturedLog(const CapturedLog&) = delete;
    CapturedLog& operator=(const CapturedLog&) = delete;

    struct Record {
        lettrine::log::Level level;
        std::string target;
        std::string message;
    };
    // Records appear in the order the engine writes them.
    std::vector<Record> records;
    // Counts every level query made while this log is installed, including those that answer
    // false.
    std::size_t enabled_queries = 0;
    // Read at each query, so changing it takes effect immediately.
    bool warn_enabled;

    std::vector<std::string> messages() const {
        std::vector<std::string> out;
        for (const auto& r : records) out.push_back(r.message);
        return out;
    }
};

}  // namespace lettrine_test
