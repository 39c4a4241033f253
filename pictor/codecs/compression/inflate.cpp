/*
 * Decodes zlib streams: checks the two-byte header, inflates the DEFLATE data between that header
 * and the input's last four bytes, and verifies the Adler-32 trailer. The trailer is read at the
 * input's end, or, for the prefix forms, just after the DEFLATE data, with any later bytes
 * reported as trailing. Inflater runs the block loop: a 3-bit header selects a stored, fixed or
 * dynamic block, and Huffman codes are decoded through two-level lookup tables built by
 * build_table. Output grows in one buffer up to a byte limit; reaching the limit ends decoding
 * with limit_reached instead of an error and skips the checksum. With a sink, all but the last 32
 * KiB window is handed over and checksummed as decoding goes. A work-budget token is charged per
 * block, per 1,024 output bytes of a block, and at each block's end.
 */
#include "pictor/codecs/compression/inflate.hpp"

#include <algorithm>
#include <array>
#include <cassert>
#include <bit>
#include <cstring>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "pictor/codecs/bytes.hpp"
#include "pictor/codecs/compression/adler32.hpp"
#include "pictor/fork_safe.hpp"

namespace pictor::codecs::compression::deflate {
namespace {

using error::CodecError;

// ---------------------------------------------------------------------------------------
// Outcomes of the internal routines. Everything except Ok and Token maps to one fixed
// message; Token means the work-budget token refused (its error is kept).
enum class Status : std::uint8_t {
    // Only Ok lets a block or the run continue; every other value ends the run and is turned into
    // a CodecError by the entry points.
    Ok,
    // A read ran past the end of the DEFLATE data; the entry points report it with need_more
    // rather than malformed.
    NeedMore,
    ReservedBlock,
    StoredComplement,
    RepeatFirst,
    RepeatOverflow,
    TableEmpty,
    TableNoSymbols,
    TableAlphabet,
    TableOversubscribed,
    CodeNotPresent,
    ReservedLiteral,
    ReservedDistance,
    BackReference,
    // The output position already stands past the limit when more output is about to be written.
    OverLimit,
    // The token's own error is kept in token_error_ and returned as it is.
    Token,
    Stopped,  // the output sink asked to stop
};

constexpr std::string_view kPrefix = "invalid compressed stream: ";

// Gives the message for each malformed status. Ok, NeedMore, Token and Stopped are handled by the
// callers before this is reached.
std::string_view detail(Status s) {
    switch (s) {
        case Status::ReservedBlock: return "DEFLATE block type is reserved";
        case Status::StoredComplement: return "stored DEFLATE length complement does not match";
        case Status::RepeatFirst: return "repeat code appears before any code length";
        case Status::RepeatOverflow: return "repeated code lengths exceed their table";
        case Status::TableEmpty: return "Huffman table is empty";
        case Status::TableNoSymbols: return "Huffman table has no symbols";
        case Status::TableAlphabet: return "Huffman table exceeds the DEFLATE alphabet";
        case Status::TableOversubscribed: return "Huffman code lengths are oversubscribed";
        case Status::CodeNotPresent: return "Huffman code is not present in the table";
        case Status::ReservedLiteral: return "literal/length symbol is reserved";
        case Status::ReservedDistance: return "distance symbol is reserved";
        case Status::BackReference: return "back-reference precedes the inflated output";
        case Status::OverLimit: return "inflated output exceeds its configured limit";
        default: return "";
    }
}

// Every malformed message begins with kPrefix, the same wording the need_more errors spell out in
// full.
CodecError malformed(std::string_view d) {
    std::string m(kPrefix);
    m += d;
    return CodecError::malformed(std::move(m));
}

// ---------------------------------------------------------------------------------------
// RFC 1951 tables, as published.
constexpr std::array<std::uint16_t, 29> kLengthBase = {3,  4,  5,  6,  7,  8,  9,  10,  11,  13,
                                                       15, 17, 19, 23, 27, 31, 35, 43,  51,  59,
                                                       67, 83, 99, 115, 131, 163, 195, 227, 258};
// Indexed by length symbol − 257. Symbol 285 has no extra bits and always means 258.
constexpr std::array<std::uint8_t, 29> kLengthExtra = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                                       2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
constexpr std::array<std::uint16_t, 30> kDistBase = {1,    2,    3,    4,    5,    7,     9,     13,
                                                     17,   25,   33,   49,   65,   97,    129,   193,
                                                     257,  385,  513,  769,  1025, 1537,  2049,  3073,
                                                     4097, 6145, 8193, 12289, 16385, 24577};
constexpr std::array<std::uint8_t, 30> kDistExtra = {0, 0, 0, 0, 1, 1, 2, 2,  3,  3,  4,  4,  5,  5,  6,
                                                     6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};
// The order in which the HCLEN 3-bit code-length lengths appear in a dynamic header. Symbols not
// listed because of a short HCLEN keep length 0.
constexpr std::array<std::uint8_t, 19> kCodeLengthOrder = {16, 17, 18, 0, 8,  7, 9,  6, 10, 5,
                                                           11, 4,  12, 3, 13, 2, 14, 1, 15};

// ---------------------------------------------------------------------------------------
// Lookup-table entries (32 bits): value << 16 | kind << 8 | extra << 4 | code length.
// A primary table of 2^root entries is indexed by the next root bits of the stream (first
// bit read in bit 0); codes longer than root go through a subtable whose pointer entry
// holds the subtable's offset (value) and index width (extra).
enum Kind : std::uint32_t {
    kLit = 0,      // literal byte (or code-length symbol), value = the symbol
    kLen = 1,      // length symbol, value = base length, extra = extra-bit count
    kEob = 2,      // end of block (256)
    kSub = 3,      // subtable pointer
    kBad = 4,      // bit string that is no code
    kResLit = 5,   // literal/length symbols 286, 287
    kDist = 6,     // distance symbol, value = base distance, extra = extra-bit count
    kResDist = 7,  // distance symbols 30, 31
};

// Packs an entry: code length in 4 bits (codes are at most 15 bits), extra in 4 bits (at most 13
// distance extra bits or a subtable width), kind in 8 bits, and the value in the top 16 bits. For
// example, entry(kLen, 7, 1, 11) is 11 << 16 | 1 << 8 | 1 << 4 | 7.
constexpr std::uint32_t entry(std::uint32_t kind, std::uint32_t len, std::uint32_t extra, std::uint32_t value) {
    return value << 16 | kind << 8 | extra << 4 | len;
}
constexpr std::uint32_t e_len(std::uint32_t e) { return e & 15; }
constexpr std::uint32_t e_extra(std::uint32_t e) { return (e >> 4) & 15; }
constexpr std::uint32_t e_kind(std::uint32_t e) { return (e >> 8) & 0xFF; }
constexpr std::uint32_t e_val(std::uint32_t e) { return e >> 16; }
// Filled into every slot no code reaches; its length 0 is never consumed, since decode_symbol
// returns before consuming a kBad entry.
constexpr std::uint32_t kBadEntry = entry(kBad, 0, 0, 0);

enum class Alphabet { LitLen, Dist, CodeLen };

// Index widths of the primary tables. Code-length codes are at most 7 bits, so their table never
// needs a subtable and has room for none.
constexpr unsigned kLitRoot = 10;
constexpr unsigned kDistRoot = 8;
constexpr unsigned kCodeLenRoot = 7;
// Worst cases with incomplete codes: every long code gets its own full subtable.
constexpr std::size_t kLitTableSize = (1u << kLitRoot) + 288 * (1u << (15 - kLitRoot));
constexpr std::size_t kDistTableSize = (1u << kDistRoot) + 32 * (1u << (15 - kDistRoot));
constexpr std::size_t kCodeLenTableSize = 1u << kCodeLenRoot;

// A non-owning view: entries points into storage owned by the Inflater or by FixedTables, and is
// valid only while that storage is not rebuilt.
struct Table {
    const std::uint32_t* entries = nullptr;
    unsigned root = 0;
    unsigned max_len = 0;  // greatest code length; 0 for an empty table
};

// Maps a symbol to its table entry. Symbol 265 gives kLen with base 11 and one extra bit, so
// lengths 11 or 12. Literal/length symbols 286 and 287 and distance symbols 30 and 31 get their
// reserved kinds, so only using them fails.
std::uint32_t symbol_entry(Alphabet a, unsigned sym, unsigned len) {
    switch (a) {
        case Alphabet::LitLen:
            if (sym < 256) return entry(kLit, len, 0, sym);
            if (sym == 256) return entry(kEob, len, 0, 0);
            if (sym <= 285) return entry(kLen, len, kLengthExtra[sym - 257], kLengthBase[sym - 257]);
            return entry(kResLit, len, 0, sym);
        case Alphabet::Dist:
            if (sym < 30) return entry(kDist, len, kDistExtra[sym], kDistBase[sym]);
            return entry(kResDist, len, 0, sym);
        case Alphabet::CodeLen:
            return entry(kLit, len, 0, sym);
    }
    return kBadEntry;
}

// Huffman::from_lengths, building a lookup table into `out`. With
// `allow_empty` (distance tables of dynamic blocks, by ruling) all-zero lengths give an
// empty table in which every lookup fails.
Status build_table(const std::uint8_t* lengths, std::size_t n, Alphabet alphabet, bool allow_empty,
                   std::uint32_t* out, unsigned root, Table& table) {
    // n is the alphabet size the caller passes: 19, nlit (257 to 288), or hdist + 1 (1 to 32).
    if (n == 0) return Status::TableEmpty;
    const std::size_t size = std::size_t{1} << root;
    table.entries = out;
    table.root = root;
    bool any = false;
    for (std::size_t i = 0; i < n; ++i) any |= lengths[i] != 0;
    // An all-zero distance table is allowed: every slot is kBad and max_len is 0, so decode_symbol
    // returns CodeNotPresent only if a distance is actually needed. A block of literals only still
    // decodes.
    if (!any) {
        if (!allow_empty) return Status::TableNoSymbols;
        std::fill(out, out + size, kBadEntry);
        table.max_len = 0;
        return Status::Ok;
    }
    std::array<std::uint32_t, 16> count{};
    // The & 15 keeps the index inside count; the lengths come from 3-bit fields or from
    // code-length symbols 0 to 15.
    for (std::size_t i = 0; i < n; ++i) ++count[lengths[i] & 15];
    if (n > 288) return Status::TableAlphabet;
    // Unused symbols must not shift the first code of length 1.
    count[0] = 0;
    std::array<std::uint32_t, 16> next{};
    std::uint32_t code = 0;
    unsigned max_len = 0;
    // The canonical first code of each length, as RFC 1951 builds it. For lengths B=1, A=2, C=3,
    // D=3 this gives next[1]=0, next[2]=2 and next[3]=6, so B=0, A=10, C=110 and D=111.
    for (unsigned len = 1; len <= 15; ++len) {
        code = (code + count[len - 1]) << 1;
        next[len] = code;
        if (count[len] != 0) max_len = len;
    }
    std::array<std::uint16_t, 288> codes;  // bit-reversed codes, by symbol
    for (std::size_t sym = 0; sym < n; ++sym) {
        const unsigned len = lengths[sym];
        if (len == 0) continue;
        // A code that reaches 2^len means the lengths claim more codes than exist; three symbols
        // of length 1 fail on the third. Incomplete codes pass, and their unused bit strings stay
        // kBad.
        if (next[len] >= (1u << len)) return Status::TableOversubscribed;
        const std::uint32_t c = next[len]++;
        // Reverse the len-bit code so that its first bit (the most significant) is bit 0.
        std::uint32_t r = 0;
        // Example: len 3 with c = 0b110 gives r = 0b011, because the stream's first bit must land
        // in bit 0 of the index.
        for (unsigned b = 0; b < len; ++b) r |= ((c >> b) & 1u) << (len - 1 - b);
        codes[sym] = static_cast<std::uint16_t>(r);
    }
    table.max_len = max_len;
    std::fill(out, out + size, kBadEntry);
    // sub_bits[p] becomes the width of the subtable under primary slot p: the longest code whose
    // low root bits equal p, minus root. Its size 2^kLitRoot covers the largest root.
    if (max_len > root) {
        std::array<std::uint8_t, 1u << kLitRoot> sub_bits{};
        for (std::size_t sym = 0; sym < n; ++sym) {
            const unsigned len = lengths[sym];
            if (len <= root) continue;
            const unsigned p = codes[sym] & (size - 1);
            sub_bits[p] = std::max<std::uint8_t>(sub_bits[p], static_cast<std::uint8_t>(len - root));
        }
        // Subtables are laid out right after the primary table, in slot order, each first filled
        // with kBad for its unused strings.
        std::uint32_t free_at = static_cast<std::uint32_t>(size);
        for (std::size_t p = 0; p < size; ++p) {
            if (sub_bits[p] == 0) continue;
            // The pointer's extra field is the subtable's index width and its value is the
            // subtable's offset. Its length is not consumed, since the lookup uses the subtable
            // entry's full code length.
            out[p] = entry(kSub, root, sub_bits[p], free_at);
            std::fill(out + free_at, out + free_at + (1u << sub_bits[p]), kBadEntry);
            free_at += 1u << sub_bits[p];
        }
        for (std::size_t sym = 0; sym < n; ++sym) {
            const unsigned len = lengths[sym];
            if (len <= root) continue;
            const std::uint32_t ptr = out[codes[sym] & (size - 1)];
            const std::uint32_t base = e_val(ptr);
            const std::uint32_t span = 1u << e_extra(ptr);
            const std::uint32_t e = symbol_entry(alphabet, static_cast<unsigned>(sym), len);
            // A code shorter than its subtable's width ignores the higher index bits, so it is
            // repeated every 2^(len − root) slots. With a 3-bit subtable and a code 2 bits past
            // root, slots j and j + 4 both get it.
            for (std::uint32_t j = codes[sym] >> root; j < span; j += 1u << (len - root)) out[base + j] = e;
        }
    }
    // A short code fills every primary slot whose low len bits match it: a length-8 code at root
    // 10 fills 4 slots. A prefix-free code keeps these slots apart from the subtable pointers.
    for (std::size_t sym = 0; sym < n; ++sym) {
        const unsigned len = lengths[sym];
        if (len == 0 || len > root) continue;
        const std::uint32_t e = symbol_entry(alphabet, static_cast<unsigned>(sym), len);
        for (std::size_t j = codes[sym]; j < size; j += std::size_t{1} << len) out[j] = e;
    }
    return Status::Ok;
}

// The tables of fixed blocks never change; they are built once.
struct FixedTables {
    // Fixed blocks need no subtables (their longest code, 9 bits, is within root 10), but the full
    // sizes keep build_table's bounds.
    std::unique_ptr<std::uint32_t[]> lit_storage{new std::uint32_t[kLitTableSize]};
    std::unique_ptr<std::uint32_t[]> dist_storage{new std::uint32_t[kDistTableSize]};
    Table lit, dist;
    FixedTables() {
        std::array<std::uint8_t, 288> l{};
        // The fixed literal/length lengths: 8 for 0 to 143, 9 for 144 to 255, 7 for 256 to 279,
        // and 8 for 280 to 287.
        for (unsigned i = 0; i < 288; ++i) l[i] = i < 144 ? 8 : i < 256 ? 9 : i < 280 ? 7 : 8;
        std::array<std::uint8_t, 32> d{};
        // All 32 distance codes are 5 bits; symbols 30 and 31 become kResDist, so using them fails
        // as reserved.
        d.fill(5);
        [[maybe_unused]] Status a = build_table(l.data(), l.size(), Alphabet::LitLen, false, lit_storage.get(), kLitRoot, lit);
        [[maybe_unused]] Status b = build_table(d.data(), d.size(), Alphabet::Dist, false, dist_storage.get(), kDistRoot, dist);
        assert(a == Status::Ok && b == Status::Ok);
    }
};

// Built on the first fixed block any Inflater meets, then shared read-only by all of them.
const FixedTables& fixed_tables() {
    static constinit pictor::fork_safe::OnceValue<FixedTables> cell;
    return cell.get([] { return FixedTables(); });
}

using bytes::load_le64;

// The longest DEFLATE match; the fast loop keeps this much room, plus kSlack, ahead of the output
// position.
constexpr std::size_t kMaxMatch = 258;
constexpr std::size_t kSlack = 8;  // the fast copy may write up to 7 bytes past a match

// ---------------------------------------------------------------------------------------
class Inflater {
public:
    // limit is the most output bytes to produce, counted from the start of the buffer (maybe_flush
    // moves that start). token and sink may be null.
    Inflater(const std::uint8_t* begin, const std::uint8_t* end, std::uint64_t limit,
             const pictor::WorkBudgetToken* token, const InflateSink* sink = nullptr)
        : in_(begin), begin_(begin), end_(end), limit_(limit), token_(token), sink_(sink) {}

    // The block loop. Sets `limit_reached` when the limit stopped it.
    Status run(bool& limit_reached);

    // The buffer holds slack and growth room past pos_, so it is cut to the bytes actually
    // produced.
    std::vector<std::uint8_t> take_output() {
        out_.resize(pos_);
        return std::move(out_);
    }
    // With a sink: hands the bytes still buffered to it (the last of the
    // output); false when the sink stopped.
    bool flush_rest() {
        // Folds the bytes into the checksum only when the sink accepted them; dropped_ counts them
        // either way, so total_output stays right.
        const bool ok = pos_ == 0 || (*sink_)(std::span<const std::uint8_t>(out_.data(), pos_));
        if (ok) adler_ = adler32::update(adler_, std::span<const std::uint8_t>(out_.data(), pos_));
        dropped_ += pos_;
        pos_ = 0;
        return ok;
    }
    std::uint32_t adler() const { return adler_; }
    std::uint64_t total_output() const { return dropped_ + pos_; }
    std::optional<CodecError>& token_error() { return token_error_; }
    // After the final block: the number of input bytes the DEFLATE data took, the
    // last partial byte included.
    std::size_t consumed_bytes() {
        align_to_byte();
        return static_cast<std::size_t>(in_ - begin_);
    }

private:
    // ---- work-budget token ----
    Status tick() {
        // With no token every tick succeeds, so the token-free paths can call it freely.
        if (token_ == nullptr) return Status::Ok;
        auto r = error::check_cancelled(token_);
        if (r) return Status::Ok;
        token_error_ = std::move(r).error();
        return Status::Token;
    }

    // ---- bit reader ----
    // Buffered bits: `bitcount_` of them in `bitbuf_`, of which the top 8 * pad_ are zero
    // padding standing for bytes beyond the DEFLATE data (never consumed).
    unsigned avail() const { return bitcount_ - 8 * pad_; }
    // Loads one byte at a time. Past the end it adds zero bits and counts them in pad_ instead of
    // reading, so lookups can still index the table near the end of the input.
    void refill_careful() {
        while (bitcount_ <= 48) {  // leaves 49 to 56 bits: the fast refill needs fewer than 64
            if (in_ < end_)
                bitbuf_ |= std::uint64_t{*in_++} << bitcount_;
            else
                ++pad_;
            bitcount_ += 8;
        }
    }
    // Does not check avail(); every caller compares the needed bits with avail() first.
    void consume(unsigned n) {
        bitbuf_ >>= n;
        bitcount_ -= n;
    }
    // n is at most 13 here. n = 0 returns 0 without needing any bits.
    Status read_bits(unsigned n, std::uint32_t& v) {
        refill_careful();
        if (avail() < n) return Status::NeedMore;
        v = static_cast<std::uint32_t>(bitbuf_ & ((std::uint64_t{1} << n) - 1));
        consume(n);
        return Status::Ok;
    }
    // Huffman::decode: the entry of the next code, or NeedMore when the code (or, for a
    // bit string that is no code, the table's greatest length) runs past the input.
    Status decode_symbol(const Table& t, std::uint32_t& out) {
        refill_careful();
        std::uint32_t e = t.entries[bitbuf_ & ((std::uint64_t{1} << t.root) - 1)];
        // Subtable index: the bits just above the root bits, as wide as the pointer's extra field.
        if (e_kind(e) == kSub) e = t.entries[e_val(e) + ((bitbuf_ >> t.root) & ((1u << e_extra(e)) - 1))];
        if (e_kind(e) == kBad) return t.max_len > avail() ? Status::NeedMore : Status::CodeNotPresent;
        if (e_len(e) > avail()) return Status::NeedMore;
        consume(e_len(e));
        out = e;
        return Status::Ok;
    }
    // Moves the reader to the next byte boundary and empties the buffer, so that `in_`
    // is the position of the next unread byte.
    void align_to_byte() {
        // bitcount_ mod 8 is the count of bits left of the byte being read; dropping them finishes
        // that byte.
        consume(bitcount_ & 7);
        // Whole bytes still buffered, less the padding bytes that never came from the input, are
        // given back to in_.
        const std::size_t unread = bitcount_ / 8 - pad_;
        in_ -= unread;
        bitbuf_ = 0;
        bitcount_ = 0;
        pad_ = 0;
    }

    // ---- output ----
    // With a sink, output beyond the last window is handed on once the buffer
    // holds kFlushAt bytes, so the buffer stays small however long the output.
    static constexpr std::size_t kWindow = 32768;
    // 262,144: with a sink, the buffer is drained once it holds this many bytes.
    static constexpr std::size_t kFlushAt = 8 * kWindow;
    Status maybe_flush() {
        if (sink_ == nullptr || pos_ < kFlushAt) return Status::Ok;
        // Example: pos_ 262,200 hands 229,432 bytes to the sink, moves the last 32,768 to the
        // front, and leaves pos_ at 32,768.
        const std::size_t drop = pos_ - kWindow;
        const std::span<const std::uint8_t> done(out_.data(), drop);
        // When the sink stops, neither the checksum nor the buffer changes.
        if (!(*sink_)(done)) return Status::Stopped;
        adler_ = adler32::update(adler_, done);
        std::memmove(out_.data(), out_.data() + drop, kWindow);
        pos_ = kWindow;
        limit_ -= drop;  // the limit counts from the start of the buffer
        dropped_ += drop;
        return Status::Ok;
    }
    // Grows to at least double the current size and at least 1,024 bytes, but never more than
    // limit_ + kSlack, and never below `need`. With a size of 65,544, a need of 65,600 and a limit
    // of 100,000, the buffer becomes 100,008.
    void ensure(std::size_t need) {
        if (need <= out_.size()) return;
        std::size_t want = std::max(need, out_.size() * 2);
        want = std::max<std::size_t>(want, 1024);
        // Never more than the limit (plus the fast copy's slack).
        if (limit_ < std::numeric_limits<std::size_t>::max() - kSlack)
            want = std::min<std::size_t>(want, static_cast<std::size_t>(limit_) + kSlack);
        want = std::max(want, need);
        out_.resize(want);
    }

    Status stored_block(bool& limit_hit);
    Status dynamic_tables(Table& lit, Table& dist);
    template <bool WithToken>
    Status compressed_block(const Table& lit, const Table& dist, bool& limit_hit);

    // The next input byte not yet loaded into bitbuf_; it runs ahead of the bits still buffered.
    const std::uint8_t* in_;
    // The start of the DEFLATE data, for consumed_bytes.
    const std::uint8_t* begin_;
    const std::uint8_t* end_;
    std::uint64_t bitbuf_ = 0;
    unsigned bitcount_ = 0;
    unsigned pad_ = 0;

    std::vector<std::uint8_t> out_;
    // The bytes of output held in out_; everything before it in the buffer is valid output.
    std::size_t pos_ = 0;
    // Lowered by each flush, so it always counts from the buffer's current start.
    std::uint64_t limit_;

    const pictor::WorkBudgetToken* token_;
    const InflateSink* sink_;
    std::uint64_t dropped_ = 0;  // bytes handed to the sink and dropped from the buffer
    std::uint32_t adler_ = 1;    // Adler-32 of the dropped bytes
    std::optional<CodecError> token_error_;

    // Allocated on the first dynamic block and rebuilt for each later one; the Tables of a block
    // point into them only for that block.
    std::unique_ptr<std::uint32_t[]> lit_storage_;
    std::unique_ptr<std::uint32_t[]> dist_storage_;
    // Rebuilt for every dynamic block; the code-length table never needs more than its 128 primary
    // entries.
    std::array<std::uint32_t, kCodeLenTableSize> codelen_storage_{};
};

Status Inflater::run(bool& limit_reached) {
    // Initial storage: min(limit, a guess from the input size); it grows as needed.
    {
        // A guess of four times the input, at least 65,536 bytes. For a 10,000-byte input with a
        // 1,000,000-byte limit, the first size is 65,536 plus the slack. A zero limit allocates
        // nothing.
        const std::uint64_t guess = std::max<std::uint64_t>(65536, std::uint64_t(end_ - begin_) * 4);
        std::uint64_t first = std::min(limit_, guess);
        // With a sink, the first buffer is no larger than the flush point plus one match.
        if (sink_ != nullptr) first = std::min<std::uint64_t>(first, kFlushAt + kMaxMatch);
        if (first > 0) out_.resize(static_cast<std::size_t>(first) + kSlack);
    }
    for (;;) {
        // One unit per block, charged before its header is read.
        if (Status s = tick(); s != Status::Ok) return s;
        std::uint32_t header;
        // The header is read low bit first: BFINAL is bit 0 and BTYPE is bits 1 and 2; type 3 is
        // reserved.
        if (Status s = read_bits(3, header); s != Status::Ok) return s;
        const bool final_block = (header & 1) != 0;
        const std::uint32_t type = header >> 1;
        bool limit_hit = false;
        Status s = Status::Ok;
        switch (type) {
            case 0:
                s = stored_block(limit_hit);
                break;
            case 1: {
                const FixedTables& f = fixed_tables();
                s = token_ ? compressed_block<true>(f.lit, f.dist, limit_hit)
                           : compressed_block<false>(f.lit, f.dist, limit_hit);
                break;
            }
            case 2: {
                Table lit, dist;
                s = dynamic_tables(lit, dist);
                // A dynamic block costs one more unit between its tables and its data.
                if (s == Status::Ok) s = tick();
                if (s == Status::Ok)
                    s = token_ ? compressed_block<true>(lit, dist, limit_hit)
                               : compressed_block<false>(lit, dist, limit_hit);
                break;
            }
            default:
                return Status::ReservedBlock;
        }
        if (s != Status::Ok) return s;
        // Reaching the limit ends decoding at once with Ok, even in a non-final block; the rest of
        // the input is never read.
        if (limit_hit) {
            limit_reached = true;
            return Status::Ok;
        }
        if (final_block) {
            limit_reached = false;
            return Status::Ok;
        }
    }
}

// After the 3-bit header, the rest of the current byte is skipped; LEN and NLEN are read straight
// from the input.
Status Inflater::stored_block(bool& limit_hit) {
    align_to_byte();
    if (end_ - in_ < 4) return Status::NeedMore;  // LEN and NLEN
    const std::uint32_t len = bytes::load_le16(in_);
    const std::uint32_t nlen = bytes::load_le16(in_ + 2);
    in_ += 4;
    // NLEN must be LEN's one's complement: LEN 0x0005 needs NLEN 0xFFFA.
    if ((len ^ nlen) != 0xFFFF) return Status::StoredComplement;
    // Flushing first keeps the window in place. A stored block is copied whole, so the buffer may
    // pass the flush point by up to 65,535 bytes.
    if (Status s = maybe_flush(); s != Status::Ok) return s;
    if (pos_ > limit_) return Status::OverLimit;
    const std::uint64_t room = limit_ - pos_;
    const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(room, len));
    const std::size_t have = static_cast<std::size_t>(end_ - in_);
    // Compared with n rather than LEN, so a block cut short beyond the limit still succeeds. A
    // 3,000-byte remainder charges 2 units before NeedMore.
    if (have < n) {
        // The bytes that exist are copied (a unit after every 1024th), then the read fails.
        if (token_)
            for (std::size_t k = 1024; k <= have; k += 1024)
                if (Status s = tick(); s != Status::Ok) return s;
        return Status::NeedMore;
    }
    ensure(pos_ + n);
    if (n > 0) std::memcpy(out_.data() + pos_, in_, n);
    pos_ += n;
    in_ += n;
    // One unit per full 1,024 bytes copied, plus one for the block: a 65,535-byte block costs 63 +
    // 1.
    if (token_) {
        for (std::size_t k = 1024; k <= n; k += 1024)
            if (Status s = tick(); s != Status::Ok) return s;
        if (Status s = tick(); s != Status::Ok) return s;
    }
    if (room < len) limit_hit = true;
    return Status::Ok;
}

Status Inflater::dynamic_tables(Table& lit, Table& dist) {
    std::uint32_t hlit, hdist, hclen;
    // HLIT + 257 literal/length lengths, HDIST + 1 distance lengths, and HCLEN + 4 code-length
    // lengths follow.
    if (Status s = read_bits(5, hlit); s != Status::Ok) return s;
    if (Status s = read_bits(5, hdist); s != Status::Ok) return s;
    if (Status s = read_bits(4, hclen); s != Status::Ok) return s;
    std::array<std::uint8_t, 19> cl{};
    for (std::uint32_t i = 0; i < hclen + 4; ++i) {
        std::uint32_t v;
        if (Status s = read_bits(3, v); s != Status::Ok) return s;
        cl[kCodeLengthOrder[i]] = static_cast<std::uint8_t>(v);
    }
    Table cl_table;
    // allow_empty is false, so an all-zero set of code-length lengths fails with TableNoSymbols.
    if (Status s = build_table(cl.data(), cl.size(), Alphabet::CodeLen, false, codelen_storage_.data(),
                               kCodeLenRoot, cl_table);
        s != Status::Ok)
        return s;

    const std::uint32_t nlit = hlit + 257;
    // At most 288 + 32 = 320, the size of `lengths`. Both alphabets share one array, so a repeat
    // may run from the literal lengths into the distance lengths.
    const std::uint32_t total = nlit + hdist + 1;
    std::array<std::uint8_t, 320> lengths{};
    std::uint32_t count = 0;
    while (count < total) {
        std::uint32_t e;
        if (Status s = decode_symbol(cl_table, e); s != Status::Ok) return s;
        const std::uint32_t sym = e_val(e);
        if (sym < 16) {
            lengths[count++] = static_cast<std::uint8_t>(sym);
            continue;
        }
        std::uint32_t v, repeat;
        std::uint8_t fill = 0;
        // Symbol 16 repeats the previous length 3 to 6 times, 17 writes 3 to 10 zeros, and 18
        // writes 11 to 138 zeros.
        if (sym == 16) {
            if (count == 0) return Status::RepeatFirst;
            if (Status s = read_bits(2, v); s != Status::Ok) return s;
            repeat = 3 + v;
            fill = lengths[count - 1];
        } else if (sym == 17) {
            if (Status s = read_bits(3, v); s != Status::Ok) return s;
            repeat = 3 + v;
        } else {
            if (Status s = read_bits(7, v); s != Status::Ok) return s;
            repeat = 11 + v;
        }
        // With count 315 of 320 and symbol 18 giving 11, the repeat would overrun and fails.
        if (count + repeat > total) return Status::RepeatOverflow;
        std::fill(lengths.begin() + count, lengths.begin() + count + repeat, fill);
        count += repeat;
    }
    if (!lit_storage_) lit_storage_.reset(new std::uint32_t[kLitTableSize]);
    if (!dist_storage_) dist_storage_.reset(new std::uint32_t[kDistTableSize]);
    if (Status s = build_table(lengths.data(), nlit, Alphabet::LitLen, false, lit_storage_.get(), kLitRoot, lit);
        s != Status::Ok)
        return s;
    // The distance table may be empty; see build_table.
    return build_table(lengths.data() + nlit, hdist + 1, Alphabet::Dist, true, dist_storage_.get(), kDistRoot,
                       dist);
}

template <bool WithToken>
Status Inflater::compressed_block(const Table& lit, const Table& dist, bool& limit_hit) {
    // Positions in the whole output (the buffer's start moves when a sink takes bytes).
    const std::uint64_t block_start = dropped_ + pos_;
    std::size_t next_tick = 1024;  // bytes appended in this block at which a unit is due
    const std::uint64_t lmask = (std::uint64_t{1} << lit.root) - 1;
    const std::uint64_t dmask = (std::uint64_t{1} << dist.root) - 1;
    const std::uint32_t* const lt = lit.entries;
    const std::uint32_t* const dt = dist.entries;

    for (;;) {
        // Checked at the top of every round; with a sink, the fast loop stops at the flush point
        // so that control comes back here.
        if (Status s = maybe_flush(); s != Status::Ok) return s;
        // ---- fast loop: enough input for a whole symbol pair and room for a whole match ----
        if (limit_ - pos_ >= kMaxMatch + kSlack && out_.size() - pos_ < kMaxMatch + kSlack)
            ensure(pos_ + kMaxMatch + kSlack);
        // The fast loop runs only while the careful refill has added no padding, so every buffered
        // bit is real input.
        if (pad_ == 0) {
            std::uint64_t bb = bitbuf_;
            unsigned bc = bitcount_;
            const std::uint8_t* in = in_;
            std::size_t pos = pos_;
            std::uint8_t* const out = out_.data();
            // pos < fast_stop: room for a whole match both below the limit and in storage.
            std::size_t fast_stop = 0;
            // Example: a limit of 1,000,000 and storage of 65,544 give fast_stop 65,279, so any
            // pos it allows has 258 + 8 bytes of storage ahead. A limit below 258 leaves it 0, and
            // only the careful step runs.
            if (limit_ >= kMaxMatch && out_.size() >= kMaxMatch + kSlack)
                fast_stop = static_cast<std::size_t>(
                                std::min<std::uint64_t>(limit_ - kMaxMatch, out_.size() - kMaxMatch - kSlack)) +
                            1;
            // With a sink, pos stays below kFlushAt, so maybe_flush keeps the buffer bounded.
            if (sink_ != nullptr) fast_stop = std::min(fast_stop, std::max(kFlushAt, pos + 1));
            Status result = Status::Ok;
            bool done = false;
            // Eight input bytes must remain for the unaligned 64-bit load.
            while (end_ - in >= 8 && pos < fast_stop) {
                // A branchless refill: with bc 10 it advances 6 bytes and bc becomes 58 (10 + 48),
                // so 56 to 63 bits are buffered. Bits above bc belong to bytes not yet counted and
                // are loaded again to the same positions.
                bb |= load_le64(in) << bc;
                in += (63 - bc) >> 3;
                bc |= 56;
                std::uint32_t e = lt[bb & lmask];
                if (e_kind(e) == kSub) e = lt[e_val(e) + ((bb >> lit.root) & ((1u << e_extra(e)) - 1))];
                const std::uint32_t kind = e_kind(e);
                if (kind == kLit) {
                    bb >>= e_len(e);
                    bc -= e_len(e);
                    out[pos++] = static_cast<std::uint8_t>(e_val(e));
                    // Up to two more literals from the same refill (at least 41 and 26 bits
                    // remain, more than a code); anything else waits for the next refill.
                    for (int more = 0; more < 2; ++more) {
                        std::uint32_t n = lt[bb & lmask];
                        if (e_kind(n) == kSub) n = lt[e_val(n) + ((bb >> lit.root) & ((1u << e_extra(n)) - 1))];
                        if (e_kind(n) != kLit) break;
                        bb >>= e_len(n);
                        bc -= e_len(n);
                        out[pos++] = static_cast<std::uint8_t>(e_val(n));
                    }
                } else if (kind == kLen) {
                    bb >>= e_len(e);
                    bc -= e_len(e);
                    const std::uint32_t xb = e_extra(e);
                    // Length symbol 265 has base 11 and one extra bit; a next bit of 1 makes the
                    // length 12.
                    const std::size_t length = e_val(e) + static_cast<std::uint32_t>(bb & ((1u << xb) - 1));
                    bb >>= xb;
                    bc -= xb;
                    std::uint32_t d = dt[bb & dmask];
                    if (e_kind(d) == kSub) d = dt[e_val(d) + ((bb >> dist.root) & ((1u << e_extra(d)) - 1))];
                    if (e_kind(d) != kDist) {
                        // At least 36 real bits remain, more than any code: no NeedMore here.
                        result = e_kind(d) == kBad ? Status::CodeNotPresent : Status::ReservedDistance;
                        done = true;
                        break;
                    }
                    bb >>= e_len(d);
                    bc -= e_len(d);
                    const std::uint32_t dxb = e_extra(d);
                    const std::size_t distance = e_val(d) + static_cast<std::uint32_t>(bb & ((1u << dxb) - 1));
                    bb >>= dxb;
                    bc -= dxb;
                    // pos counts from the buffer's start, which holds the whole output before the
                    // first flush and at least the last 32,768 bytes after it, so a legal distance
                    // always passes.
                    if (distance > pos) {
                        result = Status::BackReference;
                        done = true;
                        break;
                    }
                    std::uint8_t* dst = out + pos;
                    const std::uint8_t* src = dst - distance;
                    // Every 8-byte chunk reads bytes at least 8 behind it, which are already
                    // final. The last chunk may write up to 7 bytes past the match, into the room
                    // kept by fast_stop.
                    if (distance >= 8) {
                        std::uint8_t* const stop = dst + length;
                        do {
                            std::memcpy(dst, src, 8);
                            dst += 8;
                            src += 8;
                        } while (dst < stop);
                    } else if (distance == 1) {
                        std::memset(dst, *src, length);
                    } else {
                        // Period `distance`; any multiple of it at least 8 lets 8-byte copies run.
                        const std::size_t step = distance * ((8 + distance - 1) / distance);
                        std::size_t i = 0;
                        for (; i < length && i < step; ++i) dst[i] = src[i];
                        for (; i < length; i += 8) std::memcpy(dst + i, dst + i - step, 8);
                    }
                    // Safe without a limit check: fast_stop guaranteed room for 258 bytes.
                    pos += length;
                } else if (kind == kEob) {
                    bb >>= e_len(e);
                    bc -= e_len(e);
                    done = true;  // end of block: the unit is taken below
                    result = Status::Ok;
                    break;
                } else {
                    result = kind == kBad ? Status::CodeNotPresent : Status::ReservedLiteral;
                    done = true;
                    break;
                }
                // One round adds at most 258 bytes, fewer than 1,024, so no unit threshold is
                // skipped. The local state is written back first so the Inflater is consistent if
                // the token stops the run here.
                if constexpr (WithToken) {
                    if (dropped_ + pos - block_start >= next_tick) {
                        next_tick += 1024;
                        bitbuf_ = bb, bitcount_ = bc, in_ = in, pos_ = pos;
                        if (Status s = tick(); s != Status::Ok) return s;
                    }
                }
            }
            bitbuf_ = bb;
            bitcount_ = bc;
            in_ = in;
            pos_ = pos;
            // The end of the block is charged one unit before returning.
            if (done) {
                if (result != Status::Ok) return result;
                if constexpr (WithToken) {
                    if (Status s = tick(); s != Status::Ok) return s;
                }
                return Status::Ok;
            }
        }

        // ---- careful step: one symbol, every read checked against the input's end ----
        std::uint32_t e;
        // Reached when the fast loop cannot run: fewer than 8 input bytes, padding in the buffer,
        // or too little room below the limit, in storage or before the flush point.
        if (Status s = decode_symbol(lit, e); s != Status::Ok) return s;
        const std::uint32_t kind = e_kind(e);
        if (kind == kLit) {
            // A literal at the limit is decoded but dropped, and decoding stops with the limit
            // reached.
            if (pos_ >= limit_) {
                limit_hit = true;
                return Status::Ok;
            }
            ensure(pos_ + 1);
            out_[pos_++] = static_cast<std::uint8_t>(e_val(e));
        } else if (kind == kEob) {
            if constexpr (WithToken) {
                if (Status s = tick(); s != Status::Ok) return s;
            }
            return Status::Ok;
        } else if (kind == kResLit) {
            return Status::ReservedLiteral;
        } else {  // kLen
            std::uint32_t x;
            if (Status s = read_bits(e_extra(e), x); s != Status::Ok) return s;
            const std::size_t length = e_val(e) + x;
            std::uint32_t d;
            if (Status s = decode_symbol(dist, d); s != Status::Ok) return s;
            // decode_symbol has already turned kBad into an error, so the entry is a distance or a
            // reserved one.
            if (e_kind(d) == kResDist) return Status::ReservedDistance;
            if (Status s = read_bits(e_extra(d), x); s != Status::Ok) return s;
            const std::size_t distance = e_val(d) + x;
            if (distance > pos_) return Status::BackReference;
            // Only the part of the match below the limit is copied, byte by byte, because the copy
            // may overlap itself and no slack is guaranteed here.
            if (pos_ > limit_) return Status::OverLimit;
            const std::uint64_t room = limit_ - pos_;
            const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(room, length));
            ensure(pos_ + n);
            std::uint8_t* dst = out_.data() + pos_;
            const std::uint8_t* src = dst - distance;
            for (std::size_t i = 0; i < n; ++i) dst[i] = src[i];
            pos_ += n;
            if constexpr (WithToken) {
                if (dropped_ + pos_ - block_start >= next_tick) {
                    next_tick += 1024;
                    if (Status s = tick(); s != Status::Ok) return s;
                }
            }
            // A match cut by the limit charges one unit for the block before stopping.
            if (room < length) {
                if constexpr (WithToken) {
                    if (Status s = tick(); s != Status::Ok) return s;
                }
                limit_hit = true;
                return Status::Ok;
            }
            // The unit check for this length was already done above.
            continue;
        }
        if constexpr (WithToken) {
            if (dropped_ + pos_ - block_start >= next_tick) {
                next_tick += 1024;
                if (Status s = tick(); s != Status::Ok) return s;
            }
        }
    }
}

}  // namespace

// Without a token, the plain sum. With one, a unit is charged before each 5,552-byte chunk and one
// at the end: 12,000 bytes cost 3 + 1 units, and empty data costs 1.
std::expected<std::uint32_t, CodecError> adler32_with_optional_token(std::span<const std::uint8_t> data,
                                                                       const pictor::WorkBudgetToken* token) {
    if (token == nullptr) return adler32::adler32(data);
    std::uint32_t a = 1;
    std::size_t at = 0;
    while (at < data.size()) {
        PICTOR_TRY(error::check_cancelled(token));
        const std::size_t k = std::min(adler32::kChunk, data.size() - at);
        a = adler32::update(a, data.subspan(at, k));
        at += k;
    }
    PICTOR_TRY(error::check_cancelled(token));
    return a;
}

namespace {

// Where the zlib trailer is looked for: the last four bytes of the input, or the
// four bytes right after the end of the DEFLATE data, with whatever follows them
// reported as trailing bytes.
enum class TrailerAt : std::uint8_t { InputEnd, StreamEnd };

// Checks the zlib header; the DEFLATE data then lies between it and the input's
// last four bytes.
std::expected<void, CodecError> check_zlib_header(std::span<const std::uint8_t> data) {
    // Two header bytes and a four-byte trailer need at least 6 bytes; with exactly 6 the empty
    // DEFLATE data later fails as NeedMore.
    if (data.size() <= 5)
        return std::unexpected(CodecError::need_more(
            "invalid compressed stream: zlib stream is shorter than its header and trailer", 6));
    const std::uint8_t cmf = data[0];
    const std::uint8_t flg = data[1];
    // CM must be 8 with the high CINFO bit clear, FDICT (0x20) must be off, and CMF × 256 + FLG
    // must divide by 31. 0x78 0x9C gives 30,876 = 31 × 996.
    if ((cmf & 0x8F) != 0x08 || (flg & 0x20) != 0 || (cmf * 256u + flg) % 31 != 0)
        return std::unexpected(malformed("zlib header is invalid or requests a preset dictionary"));
    return {};
}

std::expected<InflateOutput, CodecError> inflate_zlib(std::span<const std::uint8_t> data, std::uint64_t limit,
                                                      const pictor::WorkBudgetToken* token, TrailerAt trailer_at) {
    PICTOR_TRY(error::check_cancelled(token));
    PICTOR_TRY(check_zlib_header(data));

    // The DEFLATE data lies between header and the input's last four bytes in both
    // forms, so a cut stream fails alike; a stream that ends early is followed by its
    // trailer in the prefix form.
    const std::size_t deflate_len = data.size() - 6;
    Inflater inflater(data.data() + 2, data.data() + 2 + deflate_len, limit, token);
    bool limit_reached = false;
    const Status s = inflater.run(limit_reached);
    if (s == Status::Token) return std::unexpected(std::move(*inflater.token_error()));
    // The size passed with this error is one more than the DEFLATE bytes given.
    if (s == Status::NeedMore)
        return std::unexpected(CodecError::need_more("invalid compressed stream: DEFLATE bit read exceeds the input",
                                                     std::uint64_t{deflate_len} + 1));
    if (s != Status::Ok) return std::unexpected(malformed(detail(s)));

    InflateOutput result;
    // By default the trailer is the input's last four bytes.
    std::size_t t = data.size() - 4;
    // Example for the prefix form: a 100-byte input whose DEFLATE data took 80 bytes puts the
    // trailer at offset 82 and reports 14 trailing bytes. Data that took 95 bytes leaves no room,
    // so the trailer is read at offset 96.
    if (!limit_reached && trailer_at == TrailerAt::StreamEnd) {
        // A trailer cut short is read where a whole stream keeps it, which fails the
        // checksum as it always did.
        const std::size_t stream_end = 2 + inflater.consumed_bytes();
        if (stream_end + 4 <= data.size()) t = stream_end;
        result.trailing_bytes = data.size() - (t + 4);
    }
    result.bytes = inflater.take_output();
    result.limit_reached = limit_reached;
    // A limited output is incomplete, so no checksum is checked and trailing_bytes keeps its
    // default.
    if (limit_reached) return result;

    // The checksum is charged to the token in the same chunk units as adler32_with_optional_token.
    PICTOR_TRY_ASSIGN(const std::uint32_t sum, adler32_with_optional_token(result.bytes, token));
    const std::uint32_t trailer = bytes::load_be32(data.data() + t);
    if (sum != trailer) return std::unexpected(malformed("zlib Adler-32 checksum does not match"));
    return result;
}

}  // namespace

std::expected<InflateOutput, CodecError> decompress_zlib_with_limit_and_token(std::span<const std::uint8_t> data,
                                                                                std::uint64_t limit,
                                                                                const pictor::WorkBudgetToken* token) {
    return inflate_zlib(data, limit, token, TrailerAt::InputEnd);
}

std::expected<InflateOutput, CodecError> decompress_zlib_prefix_with_limit_and_token(
    std::span<const std::uint8_t> data, std::uint64_t limit, const pictor::WorkBudgetToken* token) {
    return inflate_zlib(data, limit, token, TrailerAt::StreamEnd);
}

namespace {

std::expected<InflateSinkResult, CodecError> inflate_zlib_to_sink(std::span<const std::uint8_t> data,
                                                                  std::uint64_t limit,
                                                                  const pictor::WorkBudgetToken* token,
                                                                  const InflateSink& sink, TrailerAt trailer_at) {
    PICTOR_TRY(error::check_cancelled(token));
    PICTOR_TRY(check_zlib_header(data));
    const std::size_t deflate_len = data.size() - 6;
    // The sink receives the output in pieces as it is decoded; the checksum is built piece by
    // piece inside the Inflater.
    Inflater inflater(data.data() + 2, data.data() + 2 + deflate_len, limit, token, &sink);
    bool limit_reached = false;
    const Status s = inflater.run(limit_reached);
    if (s == Status::Token) return std::unexpected(std::move(*inflater.token_error()));
    InflateSinkResult result;
    // A sink that stops yields no error and no checksum; the result only marks it stopped.
    if (s == Status::Stopped) {
        result.stopped = true;
        return result;
    }
    if (s == Status::NeedMore)
        return std::unexpected(CodecError::need_more("invalid compressed stream: DEFLATE bit read exceeds the input",
                                                     std::uint64_t{deflate_len} + 1));
    if (s != Status::Ok) return std::unexpected(malformed(detail(s)));
    std::size_t t = data.size() - 4;
    if (!limit_reached && trailer_at == TrailerAt::StreamEnd) {
        const std::size_t stream_end = 2 + inflater.consumed_bytes();
        if (stream_end + 4 <= data.size()) t = stream_end;
        result.trailing_bytes = data.size() - (t + 4);
    }
    // The last buffered bytes go to the sink, and into the checksum, before the totals are taken.
    if (!inflater.flush_rest()) {
        result.stopped = true;
        return result;
    }
    result.total_bytes = inflater.total_output();
    result.limit_reached = limit_reached;
    if (limit_reached) return result;
    // The units the checksum of the whole output costs in the other forms.
    if (token != nullptr) {
        // Charges ceil(total / 5,552) units plus one, the same count adler32_with_optional_token
        // charges for that length, although the sum here was built during decoding.
        for (std::uint64_t at = 0; at < result.total_bytes; at += adler32::kChunk) PICTOR_TRY(error::check_cancelled(token));
        PICTOR_TRY(error::check_cancelled(token));
    }
    const std::uint32_t trailer = bytes::load_be32(data.data() + t);
    // inflater.adler() covers every byte handed to the sink, flush_rest included.
    if (inflater.adler() != trailer) return std::unexpected(malformed("zlib Adler-32 checksum does not match"));
    return result;
}

}  // namespace

std::expected<InflateSinkResult, CodecError> decompress_zlib_to_sink(std::span<const std::uint8_t> data,
                                                                    std::uint64_t limit,
                                                                    const pictor::WorkBudgetToken* token,
                                                                    const InflateSink& sink) {
    // Reads the trailer from the input's last four bytes.
    return inflate_zlib_to_sink(data, limit, token, sink, TrailerAt::InputEnd);
}

std::expected<InflateSinkResult, CodecError> decompress_zlib_prefix_to_sink(std::span<const std::uint8_t> data,
                                                                           std::uint64_t limit,
                                                                           const pictor::WorkBudgetToken* token,
                                                                           const InflateSink& sink) {
    // Reads the trailer right after the DEFLATE data and reports any bytes that follow it.
    return inflate_zlib_to_sink(data, limit, token, sink, TrailerAt::StreamEnd);
}

}  // namespace pictor::codecs::compression::deflate
