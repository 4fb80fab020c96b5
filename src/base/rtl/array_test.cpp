/*
 * Tests a growable array, its sorted-pointer and bit-array relatives, and a chain of data filters.
 * Growth is checked first on the bare policy function and then through the array itself. The
 * randomised tests apply the same operations to the class and to a standard vector, using a fixed
 * seed so that a failure can be repeated. The linked-record test moves runs of records that sit in
 * lists and then walks those lists to see that they are still whole. The death tests run failing
 * calls in a child process and match the assertion text.
 */
#include "base/rtl/array.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

// The trait marks types whose elements may be moved as raw bytes. A std::string may point into its
// own buffer, so it must not qualify, while an array keeps its elements in a separate block and
// does.
static_assert(!ArrayRelocatable<std::string>::value);
static_assert(ArrayRelocatable<CArray<int>>::value);

// Doubling of the chunk depends on the required count, not on the current allocation. With chunk
// 64 the limit is 16 * 64 = 1024, so 1000 from 999 steps by 64 to 1063, while 1024 from 1000 steps
// by 128 to 1128.
TEST(ArrayTest, CalcAllocFollowsTheGrowthPolicy) {
    struct Case {
        unsigned required, alloc, chunk, want, wantChunk;
    } cases[] = {
        {5, 0, 16, 5, 16},       // first allocation is exact
        {6, 5, 16, 10, 16},      // doubling below one chunk
        {11, 10, 16, 20, 16},    // double >= chunk
        {21, 20, 16, 36, 16},    // alloc + chunk
        {301, 300, 16, 332, 32}, // the chunk doubles once 16 chunks are reached
        {40, 20, 16, 40, 16},    // at least twice the allocation: exact
        {50, 30, 16, 64, 16},    // rounded up to a chunk multiple
        {3, 2, 64, 4, 64},           {1000, 999, 64, 1063, 64},
        {1024, 1000, 64, 1128, 128}, // the doubled chunk is the step
    };
    for (const Case& c : cases) {
        unsigned chunk = c.chunk;
        EXPECT_EQ(ArrayCalcAlloc(c.required, c.alloc, &chunk), c.want)
            << c.required << " from " << c.alloc;
        EXPECT_EQ(chunk, c.wantChunk) << c.required << " from " << c.alloc;
    }
}

TEST(ArrayTest, GrowthThroughSetCountUsesThePolicy) {
    CArray<uint32_t> a(16);
    // Each pair is a requested count and the allocation expected after it. A request of 36 fits
    // the 36 already there and changes nothing; 37 then adds one chunk, 36 + 16 = 52.
    const unsigned steps[][2] = {{5, 5}, {6, 10}, {11, 20}, {21, 36}, {36, 36}, {37, 52}};
    for (auto& s : steps) {
        a.SetCount(s[0]);
        EXPECT_EQ(a.Alloc(), s[1]) << s[0];
    }
    for (unsigned i = 0; i < a.Count(); ++i)
        a[i] = i * 3;
    a.SetCount(300);
    // Sets the allocation to exactly 300, so the next request starts from a known size and must
    // give 300 + 32 = 332.
    a.Reallocate(300, 300);
    a.SetCount(301);
    EXPECT_EQ(a.Alloc(), 332u);
    EXPECT_EQ(a.ChunkSize(), 32u);
    for (unsigned i = 0; i < 37; ++i)
        ASSERT_EQ(a[i], i * 3);
}

// Swapping trades the blocks themselves: no element is copied, and each array goes on growing
// by the other's chunk size.
TEST(ArrayTest, SwapTradesBlocks) {
    CArray<int> a(16), b(64);
    for (int i = 0; i < 20; ++i)
        a.Add(i);
    const int* block = a.Ptr();
    const unsigned alloc = a.Alloc();
    a.Swap(b);
    EXPECT_EQ(a.Count(), 0u);
    EXPECT_EQ(a.Alloc(), 0u);
    EXPECT_EQ(a.Ptr(), nullptr);
    EXPECT_EQ(a.ChunkSize(), 64u);
    EXPECT_EQ(b.Ptr(), block);
    EXPECT_EQ(b.Count(), 20u);
    EXPECT_EQ(b.Alloc(), alloc);
    EXPECT_EQ(b.ChunkSize(), 16u);
    EXPECT_EQ(b[19], 19);
    a.Add(7);
    b.Swap(a);
    EXPECT_EQ(b.Count(), 1u);
    EXPECT_EQ(b[0], 7);
    EXPECT_EQ(a.Ptr(), block);
}

TEST(ArrayTest, SetCountNeverShrinksAndReallocateIsExact) {
    CArray<int> a(16);
    for (int i = 0; i < 20; ++i)
        a.Add(i);
    const int* block = a.Ptr();
    const unsigned alloc = a.Alloc();
    a.SetCount(3);
    EXPECT_EQ(a.Count(), 3u);
    EXPECT_EQ(a.Alloc(), alloc);
    EXPECT_EQ(a.Ptr(), block);

    // Unlike SetCount, this does shrink: the block drops to exactly 8 elements, with no rounding
    // up to the chunk of 16, and the first two values survive.
    a.Reallocate(8, 2);
    EXPECT_EQ(a.Alloc(), 8u);
    EXPECT_EQ(a.Count(), 2u);
    EXPECT_EQ(a[0], 0);
    EXPECT_EQ(a[1], 1);

    a.Reallocate(0, 0);
    EXPECT_EQ(a.Ptr(), nullptr);
    EXPECT_EQ(a.Alloc(), 0u);
    EXPECT_EQ(a.Count(), 0u);
}

// Applies each random operation to the array and to a vector that acts as the model. Counts and
// pointers are compared after each step, the contents once per chunk size at the end.
TEST(ArrayTest, RandomOperationsMatchVector) {
    std::mt19937 rng(1103);
    for (unsigned chunk : {1u, 16u, 64u}) {
        CArray<uint64_t> a(chunk);
        std::vector<uint64_t> v;
        for (int step = 0; step < 20000; ++step) {
            const uint64_t value = rng();
            const unsigned n = unsigned(v.size());
            switch (rng() % 10) {
            case 0:
            case 1:
                ASSERT_EQ(a.Add(value), n);
                v.push_back(value);
                break;
            case 2: {
                // The modulus is n + 1 so that inserting at the end is tried too, and so that an
                // empty array does not divide by zero.
                const unsigned at = unsigned(rng() % (n + 1));
                a.InsertAt(at, value);
                v.insert(v.begin() + at, value);
                break;
            }
            case 3:
                if (n) {
                    const unsigned at = unsigned(rng() % n);
                    a.RemoveAt(at);
                    v.erase(v.begin() + at);
                }
                break;
            case 4:
                if (n) {
                    const unsigned at = unsigned(rng() % n);
                    a.RemoveAtUnordered(at);
                    // The hole is filled with the last element, so the order is lost. If `at` is
                    // the last index, the model assigns the element to itself and then drops it.
                    v[at] = v.back();
                    v.pop_back();
                }
                break;
            case 5:
                if (n) {
                    ASSERT_EQ(a.Pop(), v.back());
                    v.pop_back();
                }
                break;
            case 6:
                if (n) {
                    const unsigned count = unsigned(rng() % (n + 1));
                    // Both starts are drawn from 0 to n - count, so each run ends inside the
                    // array. With n = 10 and count = 4 the highest start is 6.
                    const unsigned src = unsigned(rng() % (n - count + 1));
                    const unsigned dst = unsigned(rng() % (n - count + 1));
                    a.Move(dst, src, count);
                    // The runs may overlap. The model goes through a temporary because std::copy
                    // does not allow the destination to start inside the source, while Move has to
                    // cope with overlap in either direction.
                    std::vector<uint64_t> run(v.begin() + src, v.begin() + src + count);
                    std::copy(run.begin(), run.end(), v.begin() + dst);
                }
                break;
            case 7: {
                // Appending a run of the array itself, across a possible move of the block.
                const unsigned count = n ? unsigned(rng() % (n + 1)) : 0;
                const unsigned src = unsigned(rng() % (n - count + 1));
                ASSERT_EQ(a.AddArray(a.Ptr() + src, count), n);
                std::vector<uint64_t> run(v.begin() + src, v.begin() + src + count);
                v.insert(v.end(), run.begin(), run.end());
                break;
            }
            case 8:
                // Keeps the size in bounds. Case 7 appends n / 2 elements on average, so without
                // an equally likely cut to a third the array would grow exponentially.
                if (n > 50) {
                    a.Truncate(n / 3);
                    v.resize(n / 3);
                }
                break;
            case 9: {
                const unsigned count = unsigned(rng() % 5);
                uint64_t* first = a.Extend(count);
                for (unsigned i = 0; i < count; ++i)
                    first[i] = value + i;
                for (unsigned i = 0; i < count; ++i)
                    v.push_back(value + i);
                break;
            }
            }
            ASSERT_EQ(a.Count(), v.size());
            ASSERT_GE(a.Alloc(), a.Count());
            ASSERT_EQ(a.End(), a.Ptr() + a.Count());
        }
        for (unsigned i = 0; i < v.size(); ++i)
            ASSERT_EQ(a[i], v[i]) << i;
        if (!v.empty()) {
            EXPECT_EQ(*a.Top(), v.back());
        }
    }
}

TEST(ArrayTest, AssignAndCopyConstructGiveExactCopies) {
    const int values[] = {4, 8, 15, 16, 23, 42};
    CArray<int> a(32);
    a.Add(99);
    a.Assign(values, 6);
    ASSERT_EQ(a.Count(), 6u);
    CArray<int> b(8);
    b.Add(1);
    // The copy takes over the source's chunk size, 32 in place of 8, and an allocation of exactly
    // 6 with no spare room.
    b.CopyConstruct(a);
    EXPECT_EQ(b.Count(), 6u);
    EXPECT_EQ(b.Alloc(), 6u);
    EXPECT_EQ(b.ChunkSize(), 32u);
    for (unsigned i = 0; i < 6; ++i)
        EXPECT_EQ(b[i], values[i]);

    CArray<char16_t> text;
    for (char16_t c : std::u16string(u"wide"))
        text.AddChar(c);
    EXPECT_EQ(std::u16string(text.Ptr(), text.Count()), u"wide");
}

// LowerBound gives the first index whose key is not below the one asked for. Key 5 is stored at 1
// and 2 and yields 1; the absent 6 yields 3, where it would be inserted. A signed comparison would
// rank 0x80000000 and 0xFFFFFFFF below 1 and fail the last cases.
TEST(ArrayTest, LowerBoundAndSortedFindUseTheFirstWordUnsigned) {
    struct Record {
        uint32_t key;
        uint32_t payload;
    };
    CArray<Record> records;
    const uint32_t keys[] = {1, 5, 5, 9, 0x80000000u, 0xFFFFFFFFu};
    for (uint32_t k : keys)
        records.Add({k, k + 1});
    CSortedArray<Record> sorted;
    // The sorted array holds pointers into the block of `records`. They are taken after its last
    // Add, since growth may move the block.
    for (Record& r : records)
        sorted.Add(&r);
    struct Case {
        uint32_t key;
        unsigned index;
        bool found;
    } cases[] = {{0, 0, false},          {1, 0, true},          {5, 1, true},
                 {6, 3, false},          {9, 3, true},          {0x7FFFFFFF, 4, false},
                 {0x80000000u, 4, true}, {0xFFFFFFFFu, 5, true}};
    for (const Case& c : cases) {
        EXPECT_EQ(records.LowerBound(c.key), c.index) << c.key;
        unsigned index = 1234;
        Record* r = sorted.Find(c.key, &index);
        EXPECT_EQ(index, c.index) << c.key;
        EXPECT_EQ(r != nullptr, c.found) << c.key;
        if (r) {
            EXPECT_EQ(r->key, c.key);
        }
    }
    CSortedArray<Record> empty;
    unsigned index = 7;
    EXPECT_EQ(empty.Find(3, &index), nullptr);
    EXPECT_EQ(index, 0u);
}

TEST(ArrayTest, ArraysOfArraysAndOwnedPointers) {
    CArray<CArray<int>> outer(4);
    CArray<int>* first = outer.Extend(3);
    CArray<CArray<int>>::ConstructElements(first, 3, 128u);
    for (unsigned i = 0; i < 3; ++i) {
        EXPECT_EQ(outer[i].Count(), 0u);
        EXPECT_EQ(outer[i].ChunkSize(), 128u);
        for (int j = 0; j <= int(i); ++j)
            outer[i].Add(j);
    }
    // Growth moves the inner arrays as raw bytes; their blocks follow.
    outer.Extend(10);
    // The outer count went from 3 to 13, so indexes 3 to 12 are constructed here, and the first
    // three, which hold live data, are left alone.
    CArray<CArray<int>>::ConstructElements(outer.Ptr() + 3, 10, 16u);
    EXPECT_EQ(outer[2].Count(), 3u);
    EXPECT_EQ(outer[2][2], 2);
    CArray<CArray<int>>::DestroyElements(outer.Ptr(), outer.Count());

    // Static because a local struct cannot use an automatic variable of the function around it.
    // The reset below lets a repeated run of the test start counting from 0.
    static int destroyed;
    destroyed = 0;
    struct Owned {
        ~Owned() { ++destroyed; }
    };
    CArray<Owned*> owned;
    for (int i = 0; i < 4; ++i)
        owned.Add(new Owned);
    // Deletes each object and sets its pointer to null, which the check on owned[0] reads back.
    CArray<Owned*>::DestroyElementsPtr(owned.Ptr(), owned.Count());
    EXPECT_EQ(destroyed, 4);
    EXPECT_EQ(owned[0], nullptr);
}

struct LinkedRecord {
    uint32_t value;
    CLink link;
};
// Lets the array move these records as raw bytes. List neighbours refer to a record by its
// address, so such a move alone would leave them behind; MoveLinked has to mend them.
template <> struct ArrayRelocatable<LinkedRecord> : std::true_type {};

TEST(ArrayTest, MoveLinkedKeepsListsWhole) {
    std::mt19937 rng(88);
    for (int round = 0; round < 200; ++round) {
        CArray<LinkedRecord> a(8);
        const unsigned n = 2 + rng() % 20;
        LinkedRecord* records = a.Extend(n);
        for (unsigned i = 0; i < n; ++i) {
            new (&records[i]) LinkedRecord;
            records[i].value = i;
        }
        // Two lists in shuffled orders; some records stay unlinked.
        CList<LinkedRecord> lists[2];
        for (auto& l : lists)
            l.SetLinkOffset(LINK_OFFSET(LinkedRecord, link));
        std::vector<unsigned> order(n);
        for (unsigned i = 0; i < n; ++i)
            order[i] = i;
        std::shuffle(order.begin(), order.end(), rng);
        std::vector<uint32_t> want[2];
        for (unsigned i : order) {
            const unsigned which = rng() % 3;
            if (which < 2) {
                lists[which].LinkTail(&records[i]);
                want[which].push_back(i);
            }
        }
        const unsigned count = rng() % (n + 1);
        const unsigned src = rng() % (n - count + 1);
        const unsigned dst = rng() % (n - count + 1);
        // Records only in the destination run are overwritten: they leave their lists first.
        auto inRun = [&](unsigned i, unsigned first) { return i >= first && i < first + count; };
        for (unsigned i = 0; i < n; ++i) {
            // With count 3, src 0 and dst 2 the runs cover 0 to 2 and 2 to 4. Records 3 and 4 are
            // lost and must leave their lists, while record 2 lies in both runs and moves on to 4.
            if (inRun(i, dst) && !inRun(i, src)) {
                records[i].link.Unlink();
                for (auto& w : want)
                    w.erase(std::remove(w.begin(), w.end(), records[i].value), w.end());
            }
        }
        a.MoveLinked(dst, src, count, LINK_OFFSET(LinkedRecord, link));
        for (int w = 0; w < 2; ++w) {
            std::vector<uint32_t> got;
            for (LinkedRecord* r = lists[w].Head(); r; r = lists[w].Next(r)) {
                ASSERT_GE(r, a.Ptr());
                ASSERT_LT(r, a.End());
                got.push_back(r->value);
            }
            ASSERT_EQ(got, want[w]) << "round " << round;
            std::vector<uint32_t> back;
            // Walking from the tail and inserting at the front must give the same order, which
            // checks the backward links as the loop above checked the forward ones.
            for (LinkedRecord* r = lists[w].Tail(); r; r = lists[w].Prev(r))
                back.insert(back.begin(), r->value);
            ASSERT_EQ(back, want[w]);
        }
        for (auto& l : lists)
            l.UnlinkAll();
        // Records only in the source run are stale copies now; give them fresh links.
        for (unsigned i = 0; i < n; ++i)
            if (inRun(i, src) && !inRun(i, dst))
                new (&records[i]) LinkedRecord;
        CArray<LinkedRecord>::DestroyElements(a.Ptr(), a.Count());
    }
}

TEST(BitArrayTest, FieldsAndBitsFollowTheWordLayout) {
    CBitArray b;
    b.SetField(30, 4, 0xB); // 0b1011: two bits into word 0, two into word 1
    ASSERT_EQ(b.Count(), 2u);
    EXPECT_EQ(b[0], 0xC0000000u);
    EXPECT_EQ(b[1], 0x2u);
    b.SetField(30, 4, 0x3); // clears word 1 again: trimmed
    EXPECT_EQ(b.Count(), 1u);
    // A 32-bit field replaces the whole word. Shifting a 32-bit value by 32 is undefined in C++,
    // so this width is a case of its own.
    b.SetField(0, 32, 0xFFFFFFFFu);
    EXPECT_EQ(b[0], 0xFFFFFFFFu);
    b.SetField(8, 0, 0); // empty field
    EXPECT_EQ(b[0], 0xFFFFFFFFu);

    CBitArray empty;
    // The first argument is a word index and the second a mask for that word. With no words in use
    // both searches give -1, because FindClear does not report bits past the end as clear.
    EXPECT_EQ(empty.FindSet(0, ~0u), -1);
    EXPECT_EQ(empty.FindClear(0, ~0u), -1);
    EXPECT_FALSE(empty.TestBit(1000));
    empty.SetBit(40);
    EXPECT_EQ(empty.Count(), 2u);
    EXPECT_EQ(empty.FindSet(0, ~0u), 40);
    EXPECT_EQ(empty.FindClear(1, ~0u), 32);
    // Bit 40 is bit 8 of word 1, and this mask starts at bit 9, so the bit is passed over.
    EXPECT_EQ(empty.FindSet(1, 0xFFFFFE00u), -1);
    empty.ClearBit(40);
    EXPECT_EQ(empty.Count(), 0u);
    empty.ClearBit(5000); // past the end: nothing
    EXPECT_EQ(empty.Count(), 0u);

    const uint8_t bytes[] = {0x01, 0x00, 0x80, 0x00, 0xFF, 0x00, 0x00};
    CBitArray c;
    // Bytes fill each word from its low end: 01 00 80 00 gives 0x00800001, and FF 00 00 gives 0xFF
    // with the absent fourth byte as zero.
    c.SetBytes(bytes, sizeof bytes);
    EXPECT_EQ(c.Count(), 2u); // the trailing zero bytes leave word 1 nonzero
    EXPECT_EQ(c[0], 0x00800001u);
    EXPECT_EQ(c[1], 0xFFu);
    CBitArray d;
    d.SetBit(100);
    c.Or(d);
    EXPECT_EQ(c.Count(), 4u);
    EXPECT_TRUE(c.TestBit(100));
    EXPECT_TRUE(c.TestBit(23));
    EXPECT_EQ(c.FindSet(0, ~1u), 23);
    EXPECT_EQ(c.FindClear(0, ~0u), 1);
}

TEST(BitArrayTest, RandomOperationsMatchVectorOfBool) {
    std::mt19937 rng(1031);
    CBitArray b;
    std::vector<bool> v(512);
    for (int step = 0; step < 20000; ++step) {
        const unsigned bit = rng() % 512;
        switch (rng() % 4) {
        case 0:
            b.SetBit(bit);
            v[bit] = true;
            break;
        case 1:
        case 2:
            b.ClearBit(bit);
            v[bit] = false;
            break;
        case 3: {
            const unsigned count = rng() % 33;
            const unsigned pos = rng() % (512 - count);
            // SetField asserts that the value fits its count, so it is masked here. A count of 32
            // needs no mask, and 1u << 32 would be undefined.
            const unsigned value = count == 32 ? rng() : rng() & ((1u << count) - 1);
            b.SetField(pos, count, value);
            for (unsigned i = 0; i < count; ++i)
                v[pos + i] = (value >> i) & 1;
            break;
        }
        }
        // Trimmed: the last word in use is nonzero.
        ASSERT_TRUE(!b.Count() || b[b.Count() - 1]);
        const unsigned start = rng() % 16;
        int wantSet = -1, wantClear = -1;
        for (unsigned i = start * 32; i < 512; ++i) {
            if (v[i] && wantSet < 0)
                wantSet = int(i);
            // FindClear looks at words in use and no further, so the model stops there too.
            // `start` may lie past them, and then -1 is expected.
            if (!v[i] && wantClear < 0 && i < b.Count() * 32)
                wantClear = int(i);
        }
        ASSERT_EQ(b.FindSet(start, ~0u), wantSet);
        ASSERT_EQ(b.FindClear(start, ~0u), wantClear);
    }
    for (unsigned i = 0; i < 600; ++i)
        ASSERT_EQ(b.TestBit(i), i < 512 && v[i]) << i;
}

namespace {

bool FilterDouble(unsigned size, const uint8_t* data, void*, CArray<uint8_t>* output) {
    for (unsigned i = 0; i < size; ++i) {
        output->Add(data[i]);
        output->Add(data[i]);
    }
    return true;
}

bool FilterReverse(unsigned size, const uint8_t* data, void*, CArray<uint8_t>* output) {
    for (unsigned i = size; i-- > 0;)
        output->Add(data[i]);
    return true;
}

// Needs `user` to point at one byte. The sum wraps at 256 through the cast, so 250 + 10 gives 4.
bool FilterAddUser(unsigned size, const uint8_t* data, void* user, CArray<uint8_t>* output) {
    for (unsigned i = 0; i < size; ++i)
        output->Add(uint8_t(data[i] + *static_cast<uint8_t*>(user)));
    return true;
}

bool FilterFail(unsigned, const uint8_t*, void*, CArray<uint8_t>* output) {
    output->Add(0xEE); // written, then discarded
    return false;
}

} // namespace

// The chain returns the index at which it stopped, or the end index when the whole range ran. For
// the range 0 to 7, filter 3 fails after writing 0xEE, and the result is that of filters 0 to 2: 1
// 2 3 doubled, reversed and raised by 10.
TEST(ArrayTest, DataFilterChainRunsFiltersInTurn) {
    const DataFilterProc filters[] = {FilterDouble, FilterReverse, FilterAddUser, FilterFail,
                                      FilterDouble, nullptr,       FilterReverse};
    const uint8_t input[] = {1, 2, 3};
    uint8_t add = 10;
    struct Case {
        unsigned first, end, stop;
        std::vector<uint8_t> want;
    } cases[] = {
        {0, 0, 0, {1, 2, 3}},          // nothing ran: the input is copied
        {0, 1, 1, {1, 1, 2, 2, 3, 3}}, // result already in the output
        {0, 2, 2, {3, 3, 2, 2, 1, 1}}, // result in the work array
        {0, 3, 3, {13, 13, 12, 12, 11, 11}},
        {0, 7, 3, {13, 13, 12, 12, 11, 11}}, // a filter stopped the chain
        {3, 7, 3, {1, 2, 3}},                // stopped at once
        {4, 7, 5, {1, 1, 2, 2, 3, 3}},       // a null entry stops
        {1, 3, 3, {13, 12, 11}},
    };
    for (const Case& c : cases) {
        CArray<uint8_t> out;
        out.Add(0x55);
        EXPECT_EQ(DataFilterChain(3, input, c.first, c.end, filters, &add, &out), c.stop);
        EXPECT_EQ(std::vector<uint8_t>(out.begin(), out.end()), c.want) << c.first << "-" << c.end;
    }
}

// Each call runs in a child process that must exit with code 1 and print the given text. The
// parent's array therefore keeps its two elements from case to case, even where a case sets the
// count to 0.
TEST(ArrayDeathTest, IndexAndCountErrorsAssert) {
    CArray<int> a;
    a.Add(1);
    a.Add(2);
    // 0xFFFFFFFF + 2 wraps to 1 in 32 bits, so the Move case with that source would slip past a
    // check that only compares the plain sum.
    struct Case {
        void (*run)(CArray<int>*);
        const char* text;
    } cases[] = {
        {[](CArray<int>* x) { x->At(2); }, "index < m_count"},
        {[](CArray<int>* x) { x->RemoveAt(2); }, "index < this->m_count"},
        {[](CArray<int>* x) { x->RemoveAtUnordered(5); }, "index < this->m_count"},
        {[](CArray<int>* x) { x->Move(1, 0, 2); }, "destIndex \\+ count <= this->m_count"},
        {[](CArray<int>* x) { x->Move(0, 1, 2); }, "sourceIndex \\+ count <= this->m_count"},
        {[](CArray<int>* x) { x->Move(0, 0xFFFFFFFFu, 2); },
         "sourceIndex \\+ count <= this->m_count"},
        {[](CArray<int>* x) { x->Truncate(3); }, "count <= this->m_count"},
        {[](CArray<int>* x) { x->InsertAt(3, 0); }, "sourceIndex \\+ count <= this->m_count"},
        {[](CArray<int>* x) { x->Extend(0xFFFFFFFFu); }, "count overflow"},
        {[](CArray<int>* x) { x->Reallocate(1, 2); }, "count <= alloc"},
        {[](CArray<int>* x) {
             x->SetCount(0);
             x->Top();
         },
         "m_count"},
        {[](CArray<int>* x) {
             x->SetCount(0);
             x->Pop();
         },
         "this->m_count"},
    };
    for (const Case& c : cases)
        EXPECT_EXIT(c.run(&a), testing::ExitedWithCode(1), c.text);
}

TEST(BitArrayDeathTest, FieldWiderThanItsCountAsserts) {
    CBitArray b;
    // 0x10 needs five bits, so a four-bit field refuses it: 0x10 >> 4 leaves 1.
    EXPECT_EXIT(b.SetField(0, 4, 0x10), testing::ExitedWithCode(1),
                "\\(count == 8 \\* sizeof\\(value\\)\\) \\|\\| !\\(value >> count\\)");
    EXPECT_EXIT(b.SetField(0, 33, 1), testing::ExitedWithCode(1),
                "count <= 8 \\* sizeof\\(unsigned\\)");
    b.SetBit(3);
    EXPECT_EXIT(b.Trim(2), testing::ExitedWithCode(1), "count <= this->m_count");
}
