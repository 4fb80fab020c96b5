/*
 * Checks the Huffman coder from both ends: codes built from frequencies, the bits of a written
 * length table, and the decoder rebuilt from those bits. Expected values come from hand-worked
 * cases or from the separate oracle helpers in `cmptest`, so the coder is not only compared with
 * itself. Round trips write a table, then symbols, then a marker value; reading the marker back
 * shows that decoding took exactly the bits that were written. Each decoding test initialises its
 * own scratch before the first read or build and frees it after the last decode.
 */
#include "base/compress/compress_local.h"
#include "tests/compress/cmp_test_util.h"

#include <gtest/gtest.h>

#include <queue>
#include <random>
#include <vector>

namespace {

using cmptest::OracleCodes;

// Passes a null writer, so the codes are computed and no length table is written.
std::vector<HuffCode> Build(const std::vector<uint32_t>& freq) {
    std::vector<HuffCode> codes(freq.size());
    CmpHuffBuild(static_cast<uint32_t>(freq.size()), freq.data(), nullptr, codes.data());
    return codes;
}

// Gives lengths in the oracle's form, where 0 means unused. The single used symbol of a one-symbol
// code also has 0 bits, so the result can't tell it from an unused one.
std::vector<uint32_t> LengthsOf(const std::vector<HuffCode>& codes) {
    std::vector<uint32_t> lengths;
    for (const HuffCode& c : codes)
        lengths.push_back(c.bits == CMP_HUFF_NO_CODE ? 0 : c.bits);
    return lengths;
}

// Sum of frequency x length of any optimal prefix code, by the textbook priority queue.
uint64_t OptimalCost(const std::vector<uint32_t>& freq) {
    // `std::greater` turns the queue into a min-heap, so the two lightest weights come out first.
    std::priority_queue<uint64_t, std::vector<uint64_t>, std::greater<>> q;
    for (uint32_t f : freq)
        if (f)
            q.push(f);
    uint64_t cost = 0;
    while (q.size() > 1) {
        uint64_t a = q.top();
        q.pop();
        uint64_t b = q.top();
        q.pop();
        // Every merge puts the symbols under it one bit deeper, so the sum of the merged weights
        // equals the sum of frequency times length. For 4, 2, 2 the merges are 4 and 8: 12 in all,
        // the same as 4 x 1 + 2 x 2 + 2 x 2. With fewer than two weights nothing merges and the
        // cost is 0.
        cost += a + b;
        q.push(a + b);
    }
    return cost;
}

// Codes of one length count down in symbol order. In the third case the free code is 1 at each of
// the lengths 1, 2 and 3, so symbol 2 gets 1, symbol 0 gets 01, and symbols 3 and 4 get 001 and
// 000.
TEST(CmpHuffTest, CodeValuesAreTheInvertedCanonicalCode) {
    struct Case {
        std::vector<uint32_t> lengths; // 0xFF: unused
        std::vector<uint32_t> codes;
    } cases[] = {
        {{1, 2, 2}, {0b1, 0b01, 0b00}},
        {{1, 1}, {1, 0}},
        {{2, 0xFF, 1, 3, 3}, {0b01, 0, 0b1, 0b001, 0b000}},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> lengths(c.lengths.begin(), c.lengths.end());
        std::vector<HuffCode> codes(lengths.size());
        ASSERT_TRUE(CmpHuffAssignCodes(static_cast<uint32_t>(lengths.size()), lengths.data(),
                                       codes.data()));
        for (size_t s = 0; s < lengths.size(); ++s) {
            if (lengths[s] != 0xFF) {
                EXPECT_EQ(codes[s].code, c.codes[s]) << s;
            }
        }
    }
    // Over-subscribed lengths are refused.
    uint8_t over[] = {1, 1, 1};
    HuffCode codes[3];
    // Length 1 has two codes, so three symbols take the running count from 1 to -2, past the -1
    // that marks a complete code.
    EXPECT_FALSE(CmpHuffAssignCodes(3, over, codes));
}

TEST(CmpHuffTest, LengthPairCodeMatchesOracle) {
    const HuffCode* pairs = CmpHuffLengthPairCode();
    std::vector<uint32_t> oracle = OracleCodes(cmptest::PairLengths());
    for (uint32_t s = 0; s < CMP_LENGTH_PAIRS; ++s) {
        ASSERT_EQ(pairs[s].bits, cmptest::PairLengths()[s]) << s;
        ASSERT_EQ(pairs[s].code, oracle[s]) << s;
    }
    // Index is run * 32 + length. No pair has fewer than 3 bits, so the first 3-bit one, (0, 8),
    // gets the top value 7. Three pairs use 3 bits, which leaves 4, and 2 x 4 + 1 = 9 is the first
    // 4-bit code, taken by (0, 0).
    EXPECT_EQ(pairs[0 * 32 + 8].bits, 3u);
    EXPECT_EQ(pairs[0 * 32 + 8].code, 0b111u);
    EXPECT_EQ(pairs[0].bits, 4u);
    EXPECT_EQ(pairs[0].code, 0b1001u);
}

TEST(CmpHuffTest, BuildGivesOptimalLengthsAndOracleCodes) {
    std::mt19937 rng(7);
    for (int trial = 0; trial < 300; ++trial) {
        // At most 320 symbols, so `CmpHuffBuild` stays on its local arrays here; the round trip
        // below goes up to 600 and also reaches the heap ones.
        size_t n = 1 + rng() % 320;
        std::vector<uint32_t> freq(n);
        // Odd trials draw from 0 to 19 to get many equal weights, even ones from a wide range.
        for (auto& f : freq)
            f = (rng() % 3 == 0) ? 0 : rng() % (trial % 2 ? 20 : 5000);
        std::vector<HuffCode> codes = Build(freq);
        std::vector<uint32_t> lengths = LengthsOf(codes);
        uint32_t used = 0;
        uint64_t cost = 0;
        for (size_t s = 0; s < n; ++s) {
            used += freq[s] != 0;
            cost += uint64_t{freq[s]} * lengths[s];
            EXPECT_EQ(codes[s].bits == CMP_HUFF_NO_CODE, freq[s] == 0) << s;
        }
        // A lone symbol has length 0, which the oracle would take for unused, so there is no code
        // to compare.
        if (used < 2)
            continue;
        // Ties allow several optimal sets of lengths, so the cost is compared and not the lengths.
        // The weights add up to less than 1.6 million, too little for a depth over 31, so the
        // length limit never raises the cost here.
        EXPECT_EQ(cost, OptimalCost(freq));
        std::vector<uint32_t> oracle = OracleCodes(lengths);
        for (size_t s = 0; s < n; ++s) {
            if (freq[s]) {
                ASSERT_EQ(codes[s].code, oracle[s]) << trial << " " << s;
            }
        }
    }
}

TEST(CmpHuffTest, SmallAlphabets) {
    // Two used symbols: one bit each, the lower one is 1.
    auto two = Build({0, 5, 0, 9});
    // Codes follow symbol order and not frequency: symbol 1 gets the higher code although symbol 3
    // is more frequent.
    EXPECT_EQ(two[1].bits, 1u);
    EXPECT_EQ(two[1].code, 1u);
    EXPECT_EQ(two[3].bits, 1u);
    EXPECT_EQ(two[3].code, 0u);
    // Frequencies 4, 2, 2 give A = 1, B = 01, C = 00.
    auto three = Build({4, 2, 2});
    EXPECT_EQ(LengthsOf(three), (std::vector<uint32_t>{1, 2, 2}));
    EXPECT_EQ(three[0].code, 1u);
    EXPECT_EQ(three[1].code, 1u);
    EXPECT_EQ(three[2].code, 0u);
    // One used symbol has the 0-bit code.
    std::vector<uint32_t> one(66, 0);
    one[65] = 7;
    auto single = Build(one);
    EXPECT_EQ(single[65].bits, 0u);
}

TEST(CmpHuffTest, DeepDistributionIsLimitedTo31Bits) {
    std::vector<uint32_t> freq(40);
    uint32_t a = 1, b = 1;
    for (auto& f : freq) {
        // With Fibonacci weights each merge is soon joined by just one more symbol, so the tree is
        // a chain that deepens by one level per symbol.
        f = a;
        uint32_t c = a + b;
        a = b;
        b = c;
    }
    std::vector<HuffCode> codes = Build(freq);
    std::vector<uint32_t> lengths = LengthsOf(codes);
    // Unlimited, the two rarest would be 39 bits deep.
    uint32_t longest = 0, coded = 0;
    long double kraft = 0;
    for (uint32_t len : lengths) {
        longest = std::max(longest, len);
        coded += len > 0;
        // A complete code sums to exactly 1. The terms are powers of two no smaller than 2^-31, so
        // the sum has no rounding and can be compared for equality. A limiter that only cut
        // lengths to 31 would go over 1.
        kraft += std::ldexp(1.0L, -static_cast<int>(len));
    }
    EXPECT_EQ(longest, 31u);
    EXPECT_EQ(coded, 40u);
    EXPECT_EQ(kraft, 1.0L);
    std::vector<uint32_t> oracle = OracleCodes(lengths);
    for (size_t s = 0; s < freq.size(); ++s)
        EXPECT_EQ(codes[s].code, oracle[s]);
}

// Returns just the bytes written and leaves the codes in `codes`, resized to the alphabet.
std::vector<uint8_t> WriteTable(const std::vector<uint32_t>& freq, std::vector<HuffCode>* codes) {
    std::vector<uint8_t> out(1 << 16);
    CmpBitWriter w;
    CmpBitWriterInit(&w, out.data(), static_cast<uint32_t>(out.size()));
    codes->resize(freq.size());
    CmpHuffBuild(static_cast<uint32_t>(freq.size()), freq.data(), &w, codes->data());
    CmpBitWriterFlush(&w);
    out.resize(CmpBitWriterBytes(&w));
    return out;
}

TEST(CmpHuffTest, TableBitsAreExact) {
    // All frequencies zero: the 16-bit value 0 alone.
    std::vector<HuffCode> codes;
    // Trailing unused symbols are dropped, so n is 0 and no pairs follow. The 16 bits are filled
    // up to one 4-byte word.
    EXPECT_EQ(WriteTable(std::vector<uint32_t>(32, 0), &codes), (std::vector<uint8_t>{0, 0, 0, 0}));

    // One used symbol of 66: n, then eight groups of 8 and one of 2, all of length 0.
    std::vector<uint32_t> freq(66, 0);
    // The used symbol must be the last one sent: its length is written as 0 like the unused ones,
    // and the reader finds it only as n - 1.
    freq[65] = 3;
    cmptest::WordBitWriter want;
    cmptest::PutTable(want, std::vector<uint32_t>(66, 0));
    EXPECT_EQ(WriteTable(freq, &codes), want.Bytes());

    // Frequencies with several lengths: the oracle writer gives the same bits.
    std::vector<uint32_t> f2 = {10, 0, 0, 3, 3, 3, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 9};
    std::vector<uint8_t> got = WriteTable(f2, &codes);
    cmptest::WordBitWriter want2;
    // The lengths come from the build itself, so this checks only how they are written. Pairs run
    // from the last symbol down and cover at most 8 symbols: the twelve zeros at 8 to 19 go out as
    // a group of 8, then one of 4.
    cmptest::PutTable(want2, LengthsOf(codes));
    EXPECT_EQ(got, want2.Bytes());
}

TEST(CmpHuffTest, ReadTableDecodesWhatWasBuilt) {
    std::mt19937 rng(11);
    for (int trial = 0; trial < 200; ++trial) {
        size_t n = 1 + rng() % 600;
        std::vector<uint32_t> freq(n);
        // About half of the used symbols weigh 1 to 3 and the rest up to 100000, which mixes short
        // and long codes in one table.
        for (auto& f : freq)
            f = (rng() % 4 == 0) ? 0 : 1 + (rng() % 2 ? rng() % 3 : rng() % 100000);
        if (trial % 10 == 0) { // deep codes: Fibonacci-like weights
            uint32_t a = 1, b = 1;
            for (size_t s = 0; s < std::min<size_t>(n, 40); ++s) {
                freq[s] = a;
                uint32_t c = a + b;
                a = b;
                b = c;
            }
        }
        std::vector<HuffCode> codes(n);
        // A table, every used symbol once and a marker, then decode them back.
        std::vector<uint8_t> out(1 << 16);
        CmpBitWriter w;
        CmpBitWriterInit(&w, out.data(), static_cast<uint32_t>(out.size()));
        CmpHuffBuild(static_cast<uint32_t>(n), freq.data(), &w, codes.data());
        std::vector<uint32_t> sent;
        for (size_t s = 0; s < n; ++s)
            if (freq[s]) {
                CmpHuffWriteSymbol(codes.data(), &w, static_cast<uint32_t>(s));
                sent.push_back(static_cast<uint32_t>(s));
            }
        // Follows the last symbol directly, so a decoder that skips one bit too many or too few
        // reads a different value.
        CmpBitWrite(&w, 13, 0x1ABC);
        CmpBitWriterFlush(&w);
        CmpBitReader r;
        CmpBitReaderInit(&r, out.data(), CmpBitWriterBytes(&w));
        HuffDecodeTable t;
        HuffScratch scratch;
        // Points the scratch at its own inline arrays, so it has to run before the first read, and
        // the struct must not be copied or moved while in use.
        CmpHuffScratchInit(&scratch);
        ASSERT_TRUE(CmpHuffReadTable(&r, &t, &scratch, 0));
        for (uint32_t s : sent)
            ASSERT_EQ(CmpHuffDecode(&t, &r), s) << trial;
        EXPECT_EQ(CmpBitRead(&r, 13), 0x1ABCu);
        // `t.longSyms` points into the scratch, so it may be freed only once the last symbol is
        // decoded.
        CmpHuffScratchFree(&scratch);
    }
}

TEST(CmpHuffTest, SingleCodeConsumesNoBits) {
    cmptest::WordBitWriter tail;
    // 66 zero lengths name no code, so the reader gives symbol 65 the 0-bit code and fills the
    // whole fast table with it.
    cmptest::PutTable(tail, std::vector<uint32_t>(66, 0));
    tail.Put(9, 0x155);
    std::vector<uint8_t> bytes = tail.Bytes();
    CmpBitReader r;
    CmpBitReaderInit(&r, bytes.data(), static_cast<uint32_t>(bytes.size()));
    HuffDecodeTable t;
    HuffScratch scratch;
    CmpHuffScratchInit(&scratch);
    ASSERT_TRUE(CmpHuffReadTable(&r, &t, &scratch, 0));
    for (int k = 0; k < 5; ++k)
        EXPECT_EQ(CmpHuffDecode(&t, &r), 65u);
    EXPECT_EQ(CmpBitRead(&r, 9), 0x155u);
    CmpHuffScratchFree(&scratch);
}

TEST(CmpHuffTest, CorruptTablesAreRefused) {
    HuffScratch scratch;
    CmpHuffScratchInit(&scratch);
    HuffDecodeTable t;
    const auto& pl = cmptest::PairLengths();
    std::vector<uint32_t> pc = OracleCodes(pl);
    auto readTable = [&](const cmptest::WordBitWriter& w) {
        std::vector<uint8_t> b = w.Bytes();
        CmpBitReader r;
        CmpBitReaderInit(&r, b.data(), static_cast<uint32_t>(b.size()));
        return CmpHuffReadTable(&r, &t, &scratch, 0);
    };
    // A run that passes symbol 0: n = 2, one group of 3.
    cmptest::WordBitWriter run;
    run.Put(16, 2);
    // The pair (run 2, length 1) covers three symbols. Reading starts at symbol 1, and a run of 2
    // is more than that, so it is refused before any length is stored.
    run.Put(pl[2 * 32 + 1], pc[2 * 32 + 1]);
    EXPECT_FALSE(readTable(run));
    // Three one-bit codes.
    cmptest::WordBitWriter over;
    over.Put(16, 3);
    // With n = 3 the same pair fits exactly; the refusal comes later, from the decoder build, as
    // three symbols share length 1.
    over.Put(pl[2 * 32 + 1], pc[2 * 32 + 1]);
    EXPECT_FALSE(readTable(over));
    // An incomplete code is accepted; its unused patterns decode as corrupt.
    cmptest::WordBitWriter partial;
    partial.Put(16, 2);
    partial.Put(pl[1 * 32 + 2], pc[1 * 32 + 2]); // symbols 1 and 0, two bits each
    partial.Put(2, 0b10);
    partial.Put(2, 0b11);
    partial.Put(2, 0b00);
    std::vector<uint8_t> b = partial.Bytes();
    CmpBitReader r;
    CmpBitReaderInit(&r, b.data(), static_cast<uint32_t>(b.size()));
    // The scratch is reused after the refusals. A slot's kept lengths are dropped before each
    // build and stored again only on success, so a refused table can't be matched later.
    ASSERT_TRUE(CmpHuffReadTable(&r, &t, &scratch, 0));
    EXPECT_EQ(CmpHuffDecode(&t, &r), 1u); // codes: 0 = 11, 1 = 10
    EXPECT_EQ(CmpHuffDecode(&t, &r), 0u);
    EXPECT_EQ(CmpHuffDecode(&t, &r), CMP_HUFF_CORRUPT);
    CmpHuffScratchFree(&scratch);
}

// Both refills give the words' bits most significant first, then zeros past the last whole
// word (the bytes of a partial word are not read), from any count of bits left.
TEST(CmpHuffTest, RefillsSupplyZerosPastTheLastWord) {
    // Words 0x89ABCDEF and 0x01234567, then 3 bytes that are no whole word.
    const std::vector<uint8_t> data = {0xEF, 0xCD, 0xAB, 0x89, 0x67, 0x45, 0x23, 0x01, 1, 2, 3};
    // The same data as one number: each word is stored low byte first, and the first word supplies
    // the top 32 bits.
    const uint64_t stream = 0x89ABCDEF01234567ull;
    for (bool unpredictable : {false, true}) {
        for (uint32_t step = 1; step <= 31; step += 5) {
            SCOPED_TRACE(step + 100 * unpredictable);
            CmpBitReader r;
            CmpBitReaderInit(&r, data.data(), static_cast<uint32_t>(data.size()));
            // Runs 32 bits past the two words, so the zeros are checked too.
            for (uint32_t at = 0; at < 96; at += step) {
                if (unpredictable)
                    CmpBitRefillUnpredictable(&r);
                else
                    CmpBitRefill(&r);
                ASSERT_GE(r.bits, 32u);
                // A shift by 64 or more is undefined in C++, hence the separate case past the
                // data.
                const uint64_t want = at < 64 ? stream << at : 0;
                ASSERT_EQ(static_cast<uint32_t>(r.buf >> 32), static_cast<uint32_t>(want >> 32))
                    << at;
                CmpBitSkip(&r, step);
            }
            // The read pointer stops after the two whole words and never enters the last 3 bytes.
            EXPECT_EQ(r.next, data.data() + 8);
        }
    }
}

// A packed table beside a general table of fewer direct bits: every code decodes through the
// general table (long ones through its records), and each packed entry holds its symbol's
// payload plus its code length, 0 for codes longer than the packed bits.
TEST(CmpHuffTest, GeneralTableBesidePackedDecodesEveryCode) {
    // Lengths 1 to 14 (a complete code), some symbols unused.
    std::vector<uint32_t> lengths = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 0, 10, 11, 12, 13, 14, 14};
    const std::vector<uint32_t> codes = OracleCodes(lengths);
    std::vector<uint8_t> lens8;
    for (uint32_t len : lengths)
        lens8.push_back(len ? static_cast<uint8_t>(len) : CMP_HUFF_LEN_NONE);
    std::vector<uint32_t> payload;
    // The low six bits stay clear, so adding a code length can't carry into the rest: symbol 3, of
    // length 3, has 0x440 and its entry is 0x443. No payload is 0, which would mean no entry.
    for (uint32_t sym = 0; sym < lengths.size(); ++sym)
        payload.push_back(0x40 | (sym + 1) << 8);
    struct Case {
        uint32_t generalBits, fastBits;
    };
    // General bits, then packed bits. Lengths above the general bits go through the long records,
    // so 8 sends lengths 9 to 14 there and 11 sends only 12 to 14.
    for (Case c : {Case{8, 11}, Case{8, 9}, Case{8, 8}, Case{11, 11}}) {
        SCOPED_TRACE(c.generalBits * 100 + c.fastBits);
        // Prefilled with a value no entry should have, so an entry the build leaves unwritten
        // fails the comparison.
        std::vector<uint32_t> packed(1u << c.fastBits, 0xDEADBEEF);
        const HuffPackedOut out{payload.data(), static_cast<uint32_t>(payload.size()),
                                packed.data(), c.generalBits};
        HuffDecodeTable t;
        HuffScratch scratch;
        CmpHuffScratchInit(&scratch);
        ASSERT_TRUE(CmpHuffBuildDecoder(static_cast<uint32_t>(lens8.size()), lens8.data(), &t,
                                        &scratch, 0, &out, c.fastBits));
        cmptest::WordBitWriter w;
        for (uint32_t sym = 0; sym < lengths.size(); ++sym) {
            const uint32_t len = lengths[sym];
            if (!len)
                continue;
            w.Put(len, codes[sym]);
            if (len <= c.fastBits) {
                // A code shorter than the table's bits owns every entry that starts with it. With
                // 11 bits, the 3-bit code 001 fills entries 256 to 511.
                const uint32_t first = codes[sym] << (c.fastBits - len);
                for (uint32_t k = 0; k < 1u << (c.fastBits - len); ++k)
                    ASSERT_EQ(packed[first + k], payload[sym] + len) << sym;
            } else {
                EXPECT_EQ(packed[codes[sym] >> (len - c.fastBits)], 0u) << sym;
            }
        }
        w.Put(13, 0x1ABC);
        std::vector<uint8_t> b = w.Bytes();
        CmpBitReader r;
        CmpBitReaderInit(&r, b.data(), static_cast<uint32_t>(b.size()));
        for (uint32_t sym = 0; sym < lengths.size(); ++sym) {
            if (lengths[sym]) {
                ASSERT_EQ(CmpHuffDecode(&t, &r), sym);
            }
        }
        EXPECT_EQ(CmpBitRead(&r, 13), 0x1ABCu);
        CmpHuffScratchFree(&scratch);
    }
}

TEST(CmpHuffTest, UnusedLongPatternsDecodeAsCorrupt) {
    // Lengths 1 and 20: every pattern below the 20-bit code is unused.
    std::vector<uint8_t> lengths = {1, 20};
    HuffDecodeTable t;
    HuffScratch scratch;
    CmpHuffScratchInit(&scratch);
    ASSERT_TRUE(CmpHuffBuildDecoder(2, lengths.data(), &t, &scratch, 0));
    cmptest::WordBitWriter w;
    // After the 1-bit code one pattern is free, and the count of free ones doubles with each
    // length, so the highest 20-bit code is 2^19 - 1.
    w.Put(20, 0xFFFFF >> 1); // 0 followed by 19 ones: the 20-bit code of symbol 1
    w.Put(1, 1);
    // One below the valid code, and so also below the top of the only long record; no record
    // matches it.
    w.Put(20, 0x7FFFE); // unused
    std::vector<uint8_t> b = w.Bytes();
    CmpBitReader r;
    CmpBitReaderInit(&r, b.data(), static_cast<uint32_t>(b.size()));
    EXPECT_EQ(CmpHuffDecode(&t, &r), 1u);
    EXPECT_EQ(CmpHuffDecode(&t, &r), 0u);
    EXPECT_EQ(CmpHuffDecode(&t, &r), CMP_HUFF_CORRUPT);
    CmpHuffScratchFree(&scratch);
}

} // namespace

// A table rebuilt through another slot, or directly, is not taken for the code its first slot
// last read into it, even when that slot reads the same lengths again.
TEST(CmpHuffTest, ReusedTableFollowsItsLatestCode) {
    std::vector<uint32_t> first(4, 0), second(4, 0);
    first[0] = 1, first[1] = 2, first[2] = 2;  // 0 = 0, 1 = 10, 2 = 11 (bits as read)
    second[0] = 2, second[1] = 2, second[2] = 1;
    const std::vector<uint32_t> codesFirst = OracleCodes(first);
    for (int rebuild = 0; rebuild < 2; ++rebuild) {
        SCOPED_TRACE(rebuild ? "direct build" : "other slot");
        cmptest::WordBitWriter w;
        cmptest::PutTable(w, first);
        // Only the first round sends the second code in the stream; the other round builds it
        // directly from lengths.
        if (!rebuild)
            cmptest::PutTable(w, second);
        cmptest::PutTable(w, first);
        for (uint32_t sym : {2u, 0u, 1u})
            w.Put(first[sym], codesFirst[sym]);
        std::vector<uint8_t> b = w.Bytes();
        CmpBitReader r;
        CmpBitReaderInit(&r, b.data(), static_cast<uint32_t>(b.size()));
        HuffDecodeTable t;
        HuffScratch scratch;
        CmpHuffScratchInit(&scratch);
        ASSERT_TRUE(CmpHuffReadTable(&r, &t, &scratch, 0));
        if (rebuild) {
            const uint8_t lengths[4] = {2, 2, 1, CMP_HUFF_LEN_NONE};
            // Building into `t` through slot 1 also drops what slot 0 kept, as that slot's kept
            // table is `t`.
            ASSERT_TRUE(CmpHuffBuildDecoder(4, lengths, &t, &scratch, 1));
        } else {
            ASSERT_TRUE(CmpHuffReadTable(&r, &t, &scratch, 1));
        }
        // Slot 0 sees the same count, lengths and table as on its first read. Had its kept state
        // survived, it would return early and leave the second code in `t`.
        ASSERT_TRUE(CmpHuffReadTable(&r, &t, &scratch, 0));
        // Under the second code the same two bits would decode as symbol 1, so a stale table fails
        // at the first symbol.
        EXPECT_EQ(CmpHuffDecode(&t, &r), 2u);
        EXPECT_EQ(CmpHuffDecode(&t, &r), 0u);
        EXPECT_EQ(CmpHuffDecode(&t, &r), 1u);
        CmpHuffScratchFree(&scratch);
    }
}
