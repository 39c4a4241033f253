// A deliberately simple reference zlib decoder for the inflate tests: it reads one bit at
// a time and finds each Huffman code by searching a list, exactly as the decoder's
// documented behaviour is phrased, so that the table-driven decoder can be compared with
// it on valid, truncated and corrupted streams (output, limit flag, error text, NeedMore
// minimum and work-budget ticks).
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace inflate_model {

// Outcome of one decode. On failure, out is empty and kind, message and minimum describe the
// error.
struct Result {
    bool ok = false;
    std::vector<std::uint8_t> out;
    bool limit_reached = false;
    // Errors: "need_more", "malformed" or "budget"; message is the full text.
    std::string kind;
    std::string message;
    // Set only for need_more: the input size the decoder asks for.
    std::uint64_t minimum = 0;
    std::uint64_t ticks = 0;  // units of work taken (including the one that failed)
};

namespace detail {

// Thrown from any depth of the decode to unwind straight to run().
struct Failure {
    std::string kind, message;
    std::uint64_t minimum = 0;
};

class Decoder {
public:
    // data is the whole zlib stream, and limit caps the output in bytes. With no budget, ticks are
    // counted but never refused.
    Decoder(std::span<const std::uint8_t> data, std::uint64_t limit, std::optional<std::uint64_t> budget)
        : data_(data), limit_(limit), budget_(budget) {}

    Result run() {
        Result r;
        try {
            body(r);
            r.ok = true;
        } catch (const Failure& f) {
            r.ok = false;
            r.kind = f.kind;
            r.message = f.message;
            r.minimum = f.minimum;
            r.out.clear();
        }
        // Copied on failure too, so the count includes the unit that failed.
        r.ticks = ticks_;
        return r;
    }

private:
    struct Entry {
        std::uint32_t code, symbol, len;
    };
    struct Huffman {
        std::vector<Entry> entries;
        std::uint32_t max_len = 0;
    };

    [[noreturn]] void malformed(const std::string& d) {
        throw Failure{"malformed", "invalid compressed stream: " + d, 0};
    }
    // Each call is one unit of work. Only the tick that takes the count past the budget fails, so
    // a budget of N allows exactly N ticks.
    void tick() {
        ++ticks_;
        if (budget_ && ticks_ > *budget_) throw Failure{"budget", "", 0};
    }
    std::uint32_t read(std::uint32_t n) {
        // Bits come only from the DEFLATE payload between the 2-byte header and the 4-byte
        // trailer. For example, with 10 input bytes the payload is 4; reading 3 bits at bit 30
        // needs 2 bytes from byte 3, only 1 remains, so it fails with minimum 5.
        const std::uint64_t len = data_.size() - 6;
        const std::uint64_t byte = pos_ / 8;
        if (byte > len || len - byte < ((pos_ % 8) + n + 7) / 8)
            throw Failure{"need_more", "invalid compressed stream: DEFLATE bit read exceeds the input", len + 1};
        std::uint32_t v = 0;
        // Bits are taken least significant first, and the i-th bit read lands at bit i of the
        // result.
        for (std::uint32_t i = 0; i < n; ++i) {
            const std::uint8_t b = data_[2 + (pos_ / 8)];
            v |= ((b >> (pos_ % 8)) & 1u) << i;
            ++pos_;
        }
        return v;
    }
    Huffman from_lengths(const std::vector<std::uint8_t>& l, bool allow_empty) {
        if (l.empty()) malformed("Huffman table is empty");
        bool any = false;
        for (auto x : l) any |= x != 0;
        if (!any) {
            if (allow_empty) return Huffman{};
            malformed("Huffman table has no symbols");
        }
        // Codes are canonical. Lengths {2, 1, 3, 3} give next[1] = 0, next[2] = 2 and next[3] = 6,
        // so symbol 1 gets 0, symbol 0 gets 10, and symbols 2 and 3 get 110 and 111.
        std::uint32_t count[16] = {};
        for (auto x : l) ++count[x];
        if (l.size() > 288) malformed("Huffman table exceeds the DEFLATE alphabet");
        // Zero lengths mark absent symbols and must not push later codes up.
        count[0] = 0;
        std::uint32_t next[16] = {};
        std::uint32_t code = 0;
        for (int b = 1; b <= 15; ++b) {
            code = (code + count[b - 1]) * 2;
            next[b] = code;
        }
        Huffman h;
        for (std::uint32_t s = 0; s < l.size(); ++s) {
            const std::uint32_t len = l[s];
            if (len == 0) continue;
            // Running out of codes of a length means the lengths overfill the code space.
            // Incomplete tables pass here, and their unused codes fail later in decode.
            if (next[len] >= (1u << len)) malformed("Huffman code lengths are oversubscribed");
            const std::uint32_t c = next[len]++;
            std::uint32_t rev = 0;
            // DEFLATE sends a code's top bit first while read() packs bits low first, so each code
            // is stored bit-reversed to match how decode assembles it.
            for (std::uint32_t i = 0; i < len; ++i) rev |= ((c >> i) & 1u) << (len - 1 - i);
            h.entries.push_back({rev, s, len});
            if (len > h.max_len) h.max_len = len;
        }
        return h;
    }
    std::uint32_t decode(const Huffman& h) {
        std::uint32_t code = 0;
        // One bit at a time, the growing code is compared with every entry of that length. A table
        // of only absent symbols has max_len 0 and fails at once.
        for (std::uint32_t len = 1; len <= h.max_len; ++len) {
            code |= read(1) << (len - 1);
            for (const auto& e : h.entries)
                if (e.len == len && e.code == code) return e.symbol;
        }
        malformed("Huffman code is not present in the table");
    }
    // counter is local to one block, so each 1024 output bytes in a block cost one tick and a
    // partial count does not carry into the next block.
    void append(std::uint8_t b, std::uint32_t& counter) {
        out_.push_back(b);
        if (++counter == 1024) {
            tick();
            counter = 0;
        }
    }
    // Returns true when the limit stopped the block.
    bool compressed(const Huffman& lit, const Huffman& dist) {
        static const std::uint32_t lbase[] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                                              31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
        static const std::uint32_t lextra[] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                               2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
        static const std::uint32_t dbase[] = {1,    2,    3,    4,    5,    7,    9,    13,    17,    25,
                                              33,   49,   65,   97,   129,  193,  257,  385,   513,   769,
                                              1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
        static const std::uint32_t dextra[] = {0, 0, 0, 0, 1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6,
                                               6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};
        std::uint32_t counter = 0;
        for (;;) {
            const std::uint32_t sym = decode(lit);
            if (sym < 256) {
                // The limit is checked before a literal is written, so a block that ends exactly
                // at the limit still reaches its end-of-block code.
                if (out_.size() >= limit_) return true;
                append(static_cast<std::uint8_t>(sym), counter);
                continue;
            }
            if (sym == 256) {
                // The end-of-block code costs one tick.
                tick();
                return false;
            }
            if (sym >= 286) malformed("literal/length symbol is reserved");
            // E.g. symbol 266 takes base lbase[9] = 13 plus 1 extra bit, giving 13 or 14. Symbol
            // 285 is 258 with no extra bits, which the range 265..284 leaves out.
            std::uint32_t length = lbase[sym - 257];
            if (sym >= 265 && sym <= 284) length += read(lextra[sym - 257]);
            const std::uint32_t ds = decode(dist);
            if (ds >= 30) malformed("distance symbol is reserved");
            std::uint32_t distance = dbase[ds];
            // Distance symbols 0..3 have no extra bits; symbol 4 gives 5 plus 1 bit, so 5 or 6.
            if (ds >= 4) distance += read(dextra[ds]);
            if (distance > out_.size()) malformed("back-reference precedes the inflated output");
            if (out_.size() > limit_) malformed("inflated output exceeds its configured limit");
            const std::uint64_t room = limit_ - out_.size();
            const std::uint64_t n = room < length ? room : length;
            // Bytes are copied one at a time from the growing output, so a distance shorter than
            // the length repeats recent bytes; distance 1 repeats the last byte.
            for (std::uint64_t i = 0; i < n; ++i) append(out_[out_.size() - distance], counter);
            // A copy cut short by the limit costs one tick and ends decoding with limit_reached.
            if (room < length) {
                tick();
                return true;
            }
        }
    }
    void body(Result& r) {
        // The first tick comes before any check, so even an input that is too short costs one
        // unit.
        tick();
        if (data_.size() <= 5)
            throw Failure{"need_more", "invalid compressed stream: zlib stream is shorter than its header and trailer",
                          6};
        const std::uint32_t cmf = data_[0], flg = data_[1];
        // The low nibble of CMF must be 8, its top bit must be clear, the preset-dictionary flag
        // must be unset, and the multiple-of-31 check must hold.
        if ((cmf & 0x8F) != 0x08 || (flg & 0x20) || (cmf * 256 + flg) % 31 != 0)
            malformed("zlib header is invalid or requests a preset dictionary");
        for (;;) {
            // Each block header costs one tick.
            tick();
            const std::uint32_t hdr = read(3);
            const bool final_block = hdr & 1;
            const std::uint32_t type = hdr >> 1;
            bool stop = false;
            if (type == 3) malformed("DEFLATE block type is reserved");
            if (type == 0) {
                // Stored blocks begin at the next byte boundary.
                pos_ = (pos_ + 7) / 8 * 8;
                const std::uint32_t len = read(16);
                const std::uint32_t nlen = read(16);
                if ((len ^ nlen) != 0xFFFF) malformed("stored DEFLATE length complement does not match");
                if (out_.size() > limit_) malformed("inflated output exceeds its configured limit");
                const std::uint64_t room = limit_ - out_.size();
                const std::uint64_t n = room < len ? room : len;
                // Only as many bytes as fit the limit are read, with one tick per 1024 bytes and
                // one at the block end.
                for (std::uint64_t i = 1; i <= n; ++i) {
                    out_.push_back(static_cast<std::uint8_t>(read(8)));
                    if (i % 1024 == 0) tick();
                }
                tick();
                stop = room < len;
            } else if (type == 1) {
                std::vector<std::uint8_t> l(288), d(32, 5);
                // Fixed lengths: 8 for 0..143, 9 for 144..255, 7 for 256..279 and 8 for 280..287.
                // All 32 distance codes are 5 bits.
                for (int i = 0; i < 288; ++i) l[i] = i < 144 ? 8 : i < 256 ? 9 : i < 280 ? 7 : 8;
                stop = compressed(from_lengths(l, false), from_lengths(d, false));
            } else {
                // Counts are stored less their minimum: hlit + 257 literal/length lengths, hdist +
                // 1 distance lengths and hclen + 4 code-length lengths, read in the fixed order
                // below.
                const std::uint32_t hlit = read(5), hdist = read(5), hclen = read(4);
                static const int order[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};
                std::vector<std::uint8_t> cl(19, 0);
                for (std::uint32_t i = 0; i < hclen + 4; ++i) cl[order[i]] = static_cast<std::uint8_t>(read(3));
                const Huffman clh = from_lengths(cl, false);
                // Both tables' lengths form one sequence, so a repeat may run from the literal
                // table into the distance table.
                const std::uint32_t total = hlit + hdist + 258;
                std::vector<std::uint8_t> seq;
                while (seq.size() < total) {
                    const std::uint32_t s = decode(clh);
                    std::uint32_t rep = 0;
                    std::uint8_t val = 0;
                    if (s < 16) {
                        seq.push_back(static_cast<std::uint8_t>(s));
                        continue;
                    }
                    // 16 repeats the previous length 3..6 times, 17 writes 3..10 zeros, and 18
                    // writes 11..138 zeros.
                    if (s == 16) {
                        if (seq.empty()) malformed("repeat code appears before any code length");
                        rep = 3 + read(2);
                        val = seq.back();
                    } else if (s == 17) {
                        rep = 3 + read(3);
                    } else {
                        rep = 11 + read(7);
                    }
                    if (seq.size() + rep > total) malformed("repeated code lengths exceed their table");
                    seq.insert(seq.end(), rep, val);
                }
                const std::vector<std::uint8_t> ll(seq.begin(), seq.begin() + hlit + 257);
                const std::vector<std::uint8_t> dl(seq.begin() + hlit + 257, seq.end());
                const Huffman lh = from_lengths(ll, false);
                // The distance table may be all zeros, for a block of only literals; any distance
                // read from it then fails in decode.
                const Huffman dh = from_lengths(dl, true);
                // Reading the tables costs one tick.
                tick();
                stop = compressed(lh, dh);
            }
            // At the limit, the partial output is returned as a success without the checksum being
            // checked.
            if (stop) {
                r.out = out_;
                r.limit_reached = true;
                return;
            }
            if (final_block) break;
        }
        // Adler-32 over the output in 5,552-byte chunks: one tick per chunk, plus one at the end
        // for non-empty output, while empty output costs one tick in total. E.g. 5,553 bytes cost
        // 2 + 1.
        std::uint32_t a = 1, b = 0;
        std::size_t i = 0;
        do {
            if (i < out_.size() || out_.empty()) tick();
            const std::size_t end = std::min(out_.size(), i + 5552);
            for (; i < end; ++i) {
                a = (a + out_[i]) % 65521;
                b = (b + a) % 65521;
            }
        } while (i < out_.size());
        if (!out_.empty()) tick();
        const std::size_t t = data_.size() - 4;
        // The trailer holds the big-endian checksum in the last four bytes.
        const std::uint32_t trailer = std::uint32_t{data_[t]} << 24 | std::uint32_t{data_[t + 1]} << 16 |
                                      std::uint32_t{data_[t + 2]} << 8 | data_[t + 3];
        if (((b << 16) | a) != trailer) malformed("zlib Adler-32 checksum does not match");
        r.out = out_;
        r.limit_reached = false;
    }

    std::span<const std::uint8_t> data_;
    std::uint64_t limit_;
    std::optional<std::uint64_t> budget_;
    std::uint64_t ticks_ = 0;
    // Bit position within the DEFLATE payload, counted from the byte after the zlib header.
    std::uint64_t pos_ = 0;
    std::vector<std::uint8_t> out_;
};

}  // namespace detail

// Each call builds a new decoder, so no state carries between calls.
inline Result inflate(std::span<const std::uint8_t> data, std::uint64_t limit,
                      std::optional<std::uint64_t> budget = std::nullopt) {
    return detail::Decoder(data, limit, budget).run();
}

}  // namespace inflate_model
