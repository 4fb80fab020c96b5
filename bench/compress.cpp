// The compressor against the fastest deflate coders at the same work: compression against
// libdeflate level 6 (streams of about the same size) and zlib level 6 through a reused stream.
// Decompression: libdeflate, ISA-L's inflate and zlib's reused inflate stream decode libdeflate
// level 6's raw deflate stream of each corpus; our decoder decodes the same parse (the same
// literals and matches, read back out of that stream) coded in our own format, which is not
// deflate's: our code tables and blocks of up to 65,536 symbols in place of deflate's. Those
// ratios are the decoder comparison. Our decoder on our own compressor's stream (another parse,
// more and smaller blocks) is timed as well and reported apart, for information. Every
// benchmark checks its side's output once before timing it. The delta method is compared for
// size with zstd given the old version as its dictionary. Prints the ratios after the runs.
#include "base/compress/compress.h"
#include "base/compress/compress_local.h"

#include "tests/compress/corpus.h"

#include "bench_ratio.h"

#include <benchmark/benchmark.h>
#include <isa-l/igzip_lib.h>
#include <libdeflate.h>
#include <zlib.h>
#include <zstd.h>

#include <algorithm>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

namespace {

using testcorpus::Bytes;

// Prepares six corpora, each with its compressed forms, then times every coder on them and prints
// time and size ratios. DeflateParser reads the literals and matches back out of libdeflate's
// stream, and OursFromParse writes those same tokens in our format, so the decoders compared do
// the same copying work. The timed functions take a pointer to a Corpus and go through Measure,
// which checks a result before timing. main must fill all corpora before registering, because the
// benchmarks keep those pointers. The reports look results up by names rebuilt from the same
// parts.
struct Corpus {
    std::string name;
    Bytes data;
    Bytes ours;    // our compressed buffer
    Bytes deflate; // raw deflate from libdeflate level 6, the peers' input
    Bytes parse;   // the same stream's parse in our format, our decoder's input
    Bytes zlib;    // raw deflate from zlib level 6, for its size
};

// The peers' compression level: libdeflate's level 6 writes streams of about our size.
constexpr int PEER_LEVEL = 6;

// With old given, the result is a delta against it, and decoding would need the same old bytes.
// The buffer is only as large as the source, and n brings back the length used.
Bytes OursCompress(const Bytes& src, const Bytes* old = nullptr) {
    Bytes out(src.size());
    uint32_t n = 0;
    CmpCompress(out.data(), &n, src.data(), static_cast<uint32_t>(src.size()),
                old ? old->data() : nullptr, old ? static_cast<uint32_t>(old->size()) : 0, 0);
    out.resize(n);
    return out;
}

// The caller sizes out to the exact decompressed length beforehand; nothing here works it out from
// the stream.
bool OursDecompress(const Bytes& packed, Bytes* out) {
    return CmpDecompress(out->data(), static_cast<uint32_t>(out->size()), packed.data(),
                         static_cast<uint32_t>(packed.size()), nullptr, 0);
}

// One literal (length 0) or match of a deflate stream.
struct Token {
    // 0 can mark a literal because a deflate match is at least 3 bytes long. The largest distance,
    // 32,768, still fits the 16 bits of value.
    uint16_t length;
    uint16_t value; // the literal's byte or the match's distance
};

// Reads a raw deflate stream's literals and matches: a plain decoder, run once per corpus.
class DeflateParser {
  public:
    // Keeps a reference, not a copy, so the stream has to outlive the parser.
    explicit DeflateParser(const Bytes& in) : m_in(in) {}

    // False on a stream it cannot read whole.
    bool Run(std::vector<Token>* tokens) {
        // Reads blocks until one carries the last-block bit. Running out of input sets m_bad
        // instead of stopping at once, so it is tested after each block as well. On false, tokens
        // may already hold part of a parse. Block type 3 is reserved in deflate and is refused.
        bool last = false;
        while (!last) {
            last = Bits(1);
            const uint32_t type = Bits(2);
            bool ok = type == 0   ? Stored(tokens)
                      : type == 1 ? Fixed(tokens)
                      : type == 2 ? Dynamic(tokens)
                                  : false;
            if (!ok || m_bad)
                return false;
        }
        return true;
    }

  private:
    // A canonical code in two parts: count is the number of codes of each length, and symbols
    // lists the symbols by length and then by value. The codes themselves need no storing, as
    // Decode derives them from the counts.
    struct Code {
        uint16_t count[16] = {};
        std::vector<uint16_t> symbols;
    };

    // Takes bits from the low end of each byte, the first one read becoming the lowest of the
    // result. From the byte 5, binary 101, Bits(1) gives 1 and Bits(2) then gives 2. Bits(0) gives
    // 0, which the codes without extra bits rely on. Past the end it returns 0 and leaves m_bad
    // set for good.
    uint32_t Bits(uint32_t n) {
        uint32_t v = 0;
        for (uint32_t k = 0; k < n; ++k, ++m_bit) {
            if (m_bit / 8 >= m_in.size()) {
                m_bad = true;
                return 0;
            }
            v |= ((m_in[m_bit / 8] >> (m_bit % 8)) & 1u) << k;
        }
        return v;
    }

    // A counting sort by code length. Lengths {2, 1, 0, 2} give one code of length 1 and two of
    // length 2, so length 2 starts at offset 1 and the symbols come out as 1, 0, 3. Length 0 means
    // the symbol is unused: it is counted but never placed.
    static void Build(Code* c, const uint8_t* lengths, uint32_t n) {
        std::fill(std::begin(c->count), std::end(c->count), 0);
        for (uint32_t s = 0; s < n; ++s)
            ++c->count[lengths[s]];
        uint16_t offset[16] = {};
        for (uint32_t len = 1; len < 15; ++len)
            offset[len + 1] = static_cast<uint16_t>(offset[len] + c->count[len]);
        c->symbols.assign(n, 0);
        for (uint32_t s = 0; s < n; ++s)
            if (lengths[s])
                c->symbols[offset[lengths[s]]++] = static_cast<uint16_t>(s);
    }

    // Canonical codes, first bit on top: walk the lengths until the code falls in one's range.
    uint32_t Decode(const Code& c) {
        // first is the lowest code of the current length and index the place of its symbol. With
        // symbols 1, 0, 3 from lengths {2, 1, 0, 2}, the bits 1, 1 go so: at length 1, code 1 is
        // outside the single code 0; at length 2, code 3 less first 2 is 1, giving symbols[1 + 1],
        // which is 3. The subtraction is unsigned, so a code below first becomes huge and does not
        // match.
        uint32_t code = 0, first = 0, index = 0;
        for (uint32_t len = 1; len < 16; ++len) {
            code |= Bits(1);
            const uint32_t count = c.count[len];
            if (code - first < count)
                return c.symbols[index + code - first];
            index += count;
            first = (first + count) << 1;
            code <<= 1;
        }
        m_bad = true;
        return 0;
    }

    bool Stored(std::vector<Token>* tokens) {
        // A stored block's length starts on a byte boundary: bit 3 moves up to 8, and bit 8 stays.
        m_bit = (m_bit + 7) / 8 * 8;
        const uint32_t len = Bits(16), inverse = Bits(16);
        // The second field is the first one inverted, so 5 goes with 0xFFFA. The length is held
        // against the remaining input before any byte is read.
        if (m_bad || (len ^ inverse) != 0xFFFF || m_bit / 8 + len > m_in.size())
            return false;
        for (uint32_t k = 0; k < len; ++k)
            tokens->push_back({0, m_in[m_bit / 8 + k]});
        m_bit += 8 * len;
        return true;
    }

    bool Fixed(std::vector<Token>* tokens) {
        // Deflate's fixed code lengths, the literals and the distances side by side. All 288
        // literal codes are needed to number the codes correctly, although Symbols refuses 286 and
        // 287.
        uint8_t lengths[288 + 30];
        std::fill(lengths, lengths + 144, 8);
        std::fill(lengths + 144, lengths + 256, 9);
        std::fill(lengths + 256, lengths + 280, 7);
        std::fill(lengths + 280, lengths + 288, 8);
        std::fill(lengths + 288, lengths + 318, 5);
        Code lit, dist;
        Build(&lit, lengths, 288);
        Build(&dist, lengths + 288, 30);
        return Symbols(lit, dist, tokens);
    }

    bool Dynamic(std::vector<Token>* tokens) {
        static const uint8_t order[19] = {16, 17, 18, 0, 8,  7, 9,  6, 10, 5,
                                          11, 4,  12, 3, 13, 2, 14, 1, 15};
        // The initialisers run left to right, which is the order of the fields in the stream. At
        // most there are 288 literal and 32 distance lengths, exactly the 320 entries of the
        // array.
        const uint32_t nlit = Bits(5) + 257, ndist = Bits(5) + 1, ncode = Bits(4) + 4;
        uint8_t lengths[320] = {};
        for (uint32_t k = 0; k < ncode; ++k)
            lengths[order[k]] = static_cast<uint8_t>(Bits(3));
        Code lenCode;
        Build(&lenCode, lengths, 19);
        // lenCode holds its own tables by now, so the array can be reused for the real code
        // lengths.
        std::fill(lengths, lengths + 19, 0);
        // Literal and distance lengths are one sequence, and a repeat may run across from the
        // first into the second. They are therefore read together and split at nlit afterwards.
        for (uint32_t k = 0; k < nlit + ndist && !m_bad;) {
            const uint32_t sym = Decode(lenCode);
            uint32_t repeat = 1, value = sym;
            // 16 repeats the previous length 3 to 6 times, so it cannot come first. 17 writes 3 to
            // 10 zeros and 18 writes 11 to 138.
            if (sym == 16) {
                if (!k)
                    return false;
                value = lengths[k - 1];
                repeat = 3 + Bits(2);
            } else if (sym == 17) {
                value = 0;
                repeat = 3 + Bits(3);
            } else if (sym == 18) {
                value = 0;
                repeat = 11 + Bits(7);
            }
            // Has to come before the fill, which would otherwise write past the lengths the block
            // declared.
            if (k + repeat > nlit + ndist)
                return false;
            std::fill(lengths + k, lengths + k + repeat, static_cast<uint8_t>(value));
            k += repeat;
        }
        Code lit, dist;
        Build(&lit, lengths, nlit);
        Build(&dist, lengths + nlit, ndist);
        return !m_bad && Symbols(lit, dist, tokens);
    }

    bool Symbols(const Code& lit, const Code& dist, std::vector<Token>* tokens) {
        static const uint16_t lengthBase[29] = {3,  4,  5,  6,   7,   8,   9,   10,  11, 13,
                                                15, 17, 19, 23,  27,  31,  35,  43,  51, 59,
                                                67, 83, 99, 115, 131, 163, 195, 227, 258};
        static const uint8_t lengthExtra[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                                2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
        for (;;) {
            const uint32_t sym = Decode(lit);
            // m_bad is tested before the symbol is used, because a failed Decode returns 0, which
            // would pass for a literal.
            if (m_bad || sym > 285)
                return false;
            if (sym < 256) {
                tokens->push_back({0, static_cast<uint16_t>(sym)});
                continue;
            }
            if (sym == 256)
                return true;
            // Symbol 266 is entry 9: base 13 with one extra bit, so length 13 or 14.
            const uint32_t length = lengthBase[sym - 257] + Bits(lengthExtra[sym - 257]);
            const uint32_t k = Decode(dist);
            if (m_bad || k >= 30)
                return false;
            // Distance codes: 1-4, then two codes per doubling with k / 2 - 1 extra bits.
            const uint32_t extra = k < 4 ? 0 : k / 2 - 1;
            // Code 10 has 4 extra bits and base (2 << 4) + 1 = 33, covering 33 to 48. The last
            // code, 29, has 13 extra bits from 24,577 and ends at 32,768.
            const uint32_t base = k < 4 ? k + 1 : ((2 + (k & 1)) << extra) + 1;
            const uint32_t distance = base + Bits(extra);
            tokens->push_back({static_cast<uint16_t>(length), static_cast<uint16_t>(distance)});
        }
    }

    const Bytes& m_in;
    size_t m_bit = 0;
    bool m_bad = false;
};

// A parse in our format: blocks of the most symbols a block takes, each with its own codes
// (the encoder's own sink writes them). Stored raw, as CmpCompress stores it, when that is no
// larger.
Bytes OursFromParse(const std::vector<Token>& tokens, const Bytes& source) {
    const size_t sourceBytes = source.size();
    // The writer gets no more room than the source takes. When it runs out, overflow ends the loop
    // and the source itself is returned.
    Bytes out(sourceBytes);
    CmpBitWriter w;
    CmpBitWriterInit(&w, out.data(), static_cast<uint32_t>(sourceBytes));
    // The method and the encoder take 4 bits each and come ahead of the blocks.
    CmpBitWrite(&w, 4, CMP_METHOD_PLAIN);
    CmpBitWrite(&w, 4, CMP_ENCODER_A);
    std::vector<uint16_t> syms(CMP_BLOCK_MAX);
    std::vector<uint8_t> matchV(CMP_BLOCK_MAX);
    std::vector<int32_t> matchDist(CMP_BLOCK_MAX);
    for (size_t at = 0; at < tokens.size() && !w.overflow; at += CMP_BLOCK_MAX) {
        // Each block starts from zeroed counts and frequencies, while the three arrays behind it
        // are reused. Only the first count and matches entries mean anything, so old contents do
        // no harm.
        CmpDictBlock b{};
        b.syms = syms.data();
        b.matchV = matchV.data();
        b.matchDist = matchDist.data();
        const size_t stop = std::min(tokens.size(), at + CMP_BLOCK_MAX);
        for (size_t k = at; k < stop; ++k) {
            const Token t = tokens[k];
            uint32_t sym = t.value;
            if (t.length) {
                // With a CMP_MIN_LENGTH of 3, deflate's lengths 3 to 258 become 0 to 255 and just
                // fill the byte in matchV.
                const uint32_t v = t.length - CMP_MIN_LENGTH;
                uint32_t c = 0;
                // Finds the last length code whose base is not above v. Stopping at the last code
                // keeps the look ahead inside the table.
                while (c + 1 < CMP_LENGTH_CODES && s_baseLength[c + 1] <= v)
                    ++c;
                // Lengths share one alphabet with the literals: 0 to 255 are bytes and 256 upwards
                // are length codes. A match is thus one entry in syms, with its details kept in
                // matchV and matchDist in the order of the matches.
                sym = 256 + c;
                b.matchV[b.matches] = static_cast<uint8_t>(v);
                // Distances are stored less one, so the nearest byte is 0. The frequency below is
                // counted on the same reduced value.
                b.matchDist[b.matches] = t.value - 1;
                ++b.distWindowFreq[CmpMagnitudeCode(t.value - 1u)];
                ++b.matches;
            }
            b.syms[b.count++] = static_cast<uint16_t>(sym);
            ++b.litLenFreq[sym];
        }
        CmpDictWriteBlock(&w, &b);
    }
    // The flush comes before the size is read, so bits still held back are counted.
    CmpBitWriterFlush(&w);
    // The coded form is kept only if it is at least 4 bytes smaller: for a source of 100 bytes, 96
    // is kept and 97 gives the source back.
    if (w.overflow || CmpBitWriterBytes(&w) + 4 > sourceBytes)
        return source;
    out.resize(CmpBitWriterBytes(&w));
    return out;
}

// zlib at its best: one raw stream kept and reset between buffers (no header, no checksum).
struct ZlibDeflater {
    z_stream z{};
    // Negative window bits ask zlib for raw deflate, here with the full 32 KB window. z has to be
    // zeroed first, as null allocator fields select zlib's own.
    ZlibDeflater() { deflateInit2(&z, PEER_LEVEL, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY); }
    ~ZlibDeflater() { deflateEnd(&z); }
    size_t Run(const Bytes& src, Bytes* out) {
        // Clears the stream but keeps its memory, so the timing has no allocation in it. It must
        // come before the new pointers are used.
        deflateReset(&z);
        z.next_in = const_cast<uint8_t*>(src.data());
        z.avail_in = static_cast<uInt>(src.size());
        z.next_out = out->data();
        z.avail_out = static_cast<uInt>(out->size());
        // 0 stands for failure, and PeerStreamHolds turns it down.
        return deflate(&z, Z_FINISH) == Z_STREAM_END ? z.total_out : 0;
    }
};

struct ZlibInflater {
    z_stream z{};
    ZlibInflater() { inflateInit2(&z, -15); }
    ~ZlibInflater() { inflateEnd(&z); }
    bool Run(const Bytes& src, Bytes* out) {
        inflateReset(&z);
        z.next_in = const_cast<uint8_t*>(src.data());
        z.avail_in = static_cast<uInt>(src.size());
        z.next_out = out->data();
        z.avail_out = static_cast<uInt>(out->size());
        // Demands both the end of the stream and a full buffer, so a stream that decodes to fewer
        // bytes counts as failed.
        return inflate(&z, Z_FINISH) == Z_STREAM_END && z.total_out == out->size();
    }
};

struct IsalInflater {
    inflate_state s{};
    IsalInflater() { isal_inflate_init(&s); }
    bool Run(const Bytes& src, Bytes* out) {
        isal_inflate_reset(&s);
        s.next_in = const_cast<uint8_t*>(src.data());
        s.avail_in = static_cast<uint32_t>(src.size());
        s.next_out = out->data();
        s.avail_out = static_cast<uint32_t>(out->size());
        // ISAL_DEFLATE selects raw deflate, without header or checksum, to match the stream from
        // libdeflate.
        s.crc_flag = ISAL_DEFLATE;
        // ISAL_DECOMP_OK alone does not say that the stream ended, hence the tests of the block
        // state and the length.
        return isal_inflate(&s) == ISAL_DECOMP_OK && s.block_state == ISAL_BLOCK_FINISH &&
               s.total_out == out->size();
    }
};

Bytes DeflateCompress(libdeflate_compressor* c, const Bytes& src) {
    // The bound covers the worst case for this size; the resize then trims to what was written.
    Bytes out(libdeflate_deflate_compress_bound(c, src.size()));
    out.resize(libdeflate_deflate_compress(c, src.data(), src.size(), out.data(), out.size()));
    return out;
}

bool DeflateDecompress(libdeflate_decompressor* d, const Bytes& src, Bytes* out) {
    size_t got = 0;
    // Given a place for the length, libdeflate accepts output shorter than the buffer, so the size
    // is compared separately.
    return libdeflate_deflate_decompress(d, src.data(), src.size(), out->data(), out->size(),
                                         &got) == LIBDEFLATE_SUCCESS &&
           got == out->size();
}

// Used for its size alone and never timed, so making a context on each call does not matter.
Bytes ZstdDelta(const Bytes& src, const Bytes& old, int level) {
    ZSTD_CCtx* c = ZSTD_createCCtx();
    Bytes out(ZSTD_compressBound(src.size()));
    out.resize(ZSTD_compress_usingDict(c, out.data(), out.size(), src.data(), src.size(),
                                       old.data(), old.size(), level));
    ZSTD_freeCCtx(c);
    return out;
}

// Times `step` after checking once that `check` holds for its result.
template <class Step, class Check>
void Measure(benchmark::State& state, size_t bytes, Step step, Check check) {
    // This first call stays outside the timing and also touches the buffers once. The check must
    // follow its step directly, since the checks read the buffer the step has just filled. Later
    // results are not compared.
    if (!check(step())) {
        state.SkipWithError("wrong output");
        return;
    }
    for (auto _ : state) {
        auto r = step();
        benchmark::DoNotOptimize(r);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
}

void DecompressOurs(benchmark::State& state, const Corpus* c) {
    Bytes out(c->data.size());
    Measure(
        state, out.size(), [&] { return OursDecompress(c->parse, &out); },
        [&](bool ok) { return ok && out == c->data; });
}

// Informational: our decoder on our own compressor's stream.
void DecompressOursOwnStream(benchmark::State& state, const Corpus* c) {
    Bytes out(c->data.size());
    Measure(
        state, out.size(), [&] { return OursDecompress(c->ours, &out); },
        [&](bool ok) { return ok && out == c->data; });
}

void DecompressLibdeflate(benchmark::State& state, const Corpus* c) {
    Bytes out(c->data.size());
    // Allocated before and freed after Measure, so only decoding is timed.
    libdeflate_decompressor* d = libdeflate_alloc_decompressor();
    Measure(
        state, out.size(), [&] { return DeflateDecompress(d, c->deflate, &out); },
        [&](bool ok) { return ok && out == c->data; });
    libdeflate_free_decompressor(d);
}

void DecompressIsal(benchmark::State& state, const Corpus* c) {
    Bytes out(c->data.size());
    IsalInflater isal;
    Measure(
        state, out.size(), [&] { return isal.Run(c->deflate, &out); },
        [&](bool ok) { return ok && out == c->data; });
}

void DecompressZlib(benchmark::State& state, const Corpus* c) {
    Bytes out(c->data.size());
    ZlibInflater zlib;
    Measure(
        state, out.size(), [&] { return zlib.Run(c->deflate, &out); },
        [&](bool ok) { return ok && out == c->data; });
}

void CompressOurs(benchmark::State& state, const Corpus* c) {
    Bytes out(c->data.size());
    Measure(
        state, c->data.size(),
        [&] {
            uint32_t n = 0;
            CmpCompress(out.data(), &n, c->data.data(), static_cast<uint32_t>(c->data.size()),
                        nullptr, 0, 0);
            return n;
        },
        [&](uint32_t n) { return Bytes(out.begin(), out.begin() + n) == c->ours; });
}

// A peer's stream is checked by decoding it with libdeflate.
bool PeerStreamHolds(const Corpus* c, const Bytes& out, size_t n) {
    // An n of 0 is a failed compression and is refused before any decoding.
    Bytes packed(out.begin(), out.begin() + static_cast<long>(n)), back(c->data.size());
    libdeflate_decompressor* d = libdeflate_alloc_decompressor();
    bool ok = n && DeflateDecompress(d, packed, &back) && back == c->data;
    libdeflate_free_decompressor(d);
    return ok;
}

void CompressLibdeflate(benchmark::State& state, const Corpus* c) {
    libdeflate_compressor* comp = libdeflate_alloc_compressor(PEER_LEVEL);
    Bytes out(libdeflate_deflate_compress_bound(comp, c->data.size()));
    Measure(
        state, c->data.size(),
        [&] {
            return libdeflate_deflate_compress(comp, c->data.data(), c->data.size(), out.data(),
                                               out.size());
        },
        [&](size_t n) { return PeerStreamHolds(c, out, n); });
    libdeflate_free_compressor(comp);
}

void CompressZlib(benchmark::State& state, const Corpus* c) {
    // Sized for zlib's worst case including a header and checksum, which the raw stream does
    // without.
    Bytes out(compressBound(c->data.size()));
    ZlibDeflater zlib;
    Measure(
        state, c->data.size(), [&] { return zlib.Run(c->data, &out); },
        [&](size_t n) { return PeerStreamHolds(c, out, n); });
}

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    std::vector<Corpus> corpora;
    constexpr size_t MB = 1 << 20;
    // A generator for each corpus, so changing the size of one leaves the others as they were.
    std::mt19937 rng1(1), rng2(2), rng3(3), rng4(4);
    corpora.push_back({"text", testcorpus::ProseBytes(rng1, MB), {}, {}, {}, {}});
    corpora.push_back({"text4k", testcorpus::ProseBytes(rng2, 4096), {}, {}, {}, {}});
    corpora.push_back({"records", testcorpus::BinaryBytes(rng3, MB, true), {}, {}, {}, {}});
    corpora.push_back({"exe", testcorpus::ExecutableBytes(MB), {}, {}, {}, {}});
    corpora.push_back({"random", testcorpus::RandomBytes(rng4, MB / 4), {}, {}, {}, {}});
    corpora.push_back({"zeros", Bytes(MB, 0), {}, {}, {}, {}});
    libdeflate_compressor* comp = libdeflate_alloc_compressor(PEER_LEVEL);
    for (Corpus& c : corpora) {
        c.ours = OursCompress(c.data);
        c.deflate = DeflateCompress(comp, c.data);
        std::vector<Token> tokens;
        // If the stream cannot be read whole, parse stays empty instead of holding part of it.
        if (DeflateParser(c.deflate).Run(&tokens))
            c.parse = OursFromParse(tokens, c.data);
        Bytes z(compressBound(c.data.size()));
        // Run fills z before the resize trims it, as the argument is evaluated first.
        z.resize(ZlibDeflater().Run(c.data, &z));
        c.zlib = z;
    }
    libdeflate_free_compressor(comp);
    for (const Corpus& c : corpora) {
        // The registered benchmarks keep this pointer until the runs are over, so corpora must not
        // grow or go away from here on.
        const Corpus* p = &c;
        auto reg = [&](const char* kind, const char* who, auto fn) {
            benchmark::RegisterBenchmark((std::string(kind) + "/" + who + "/" + c.name).c_str(), fn,
                                         p);
        };
        reg("Decompress", "Ours", DecompressOurs);
        reg("Decompress", "OursOwnStream", DecompressOursOwnStream);
        reg("Decompress", "Libdeflate", DecompressLibdeflate);
        reg("Decompress", "Isal", DecompressIsal);
        reg("Decompress", "Zlib", DecompressZlib);
        reg("Compress", "Ours", CompressOurs);
        reg("Compress", "Libdeflate6", CompressLibdeflate);
        reg("Compress", "Zlib6", CompressZlib);
    }
    benchratio::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);

    auto report = [&](const char* kind, const char* ours, const char* peer, const Corpus& c,
                      const char* note) {
        // Puts the names together in the form used at registration, kind/who/corpus. A run that
        // was filtered out or failed its check has no time, and its row is left out.
        const std::string k = std::string(kind) + "/", o = k + ours + "/" + c.name,
                          p = k + peer + "/" + c.name;
        if (const auto r = reporter.Find(o, p))
            benchratio::Report(o, p, *r, note);
    };
    std::printf("\nDecompression time, ours / peer, the same parse (libdeflate 6's) each "
                "(below 1 is faster):\n");
    for (const Corpus& c : corpora)
        for (const char* peer : {"Libdeflate", "Isal", "Zlib"})
            report("Decompress", "Ours", peer, c, "same parse");
    std::printf("\nFor information, our decoder on our own compressor's stream against the peers "
                "on libdeflate 6's:\n");
    for (const Corpus& c : corpora)
        report("Decompress", "OursOwnStream", "Libdeflate", c, "informational: other streams");
    std::printf("\nCompression time, ours / peer:\n");
    for (const Corpus& c : corpora)
        for (const char* peer : {"Libdeflate6", "Zlib6"})
            report("Compress", "Ours", peer, c, "");
    std::printf("\nSizes: ours, libdeflate 6, zlib 6, libdeflate 6's parse in our format, "
                "source:\n");
    for (const Corpus& c : corpora)
        std::printf("  %-8s %8zu %8zu %8zu %8zu %8zu\n", c.name.c_str(), c.ours.size(),
                    c.deflate.size(), c.zlib.size(), c.parse.size(), c.data.size());
    std::printf("\nDelta against the old version, size ratio ours / zstd with it as dictionary:\n");
    for (const Corpus& c : corpora) {
        // A small program file, or one that could not be read, is passed over here, while a corpus
        // of exactly 4,096 bytes stays in.
        if (c.data.size() < 4096 || c.name == "zeros")
            continue;
        // Seeded afresh for each corpus, so its edits do not depend on which ones were skipped
        // before it.
        std::mt19937 editRng(9);
        Bytes edited = testcorpus::Edited(editRng, c.data, 4000);
        // Both coders get the unedited data as the old version. A printed ratio below 1 means our
        // delta is the smaller.
        Bytes ours = OursCompress(edited, &c.data);
        Bytes z3 = ZstdDelta(edited, c.data, 3);
        Bytes z19 = ZstdDelta(edited, c.data, 19);
        std::printf("  %-8s vs level 3 %6.3f   vs level 19 %6.3f  (%zu, %zu, %zu bytes)\n",
                    c.name.c_str(), double(ours.size()) / double(z3.size()),
                    double(ours.size()) / double(z19.size()), ours.size(), z3.size(), z19.size());
    }
    benchmark::Shutdown();
    return 0;
}
