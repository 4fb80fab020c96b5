// Writes constant files by hand, independently of the loader: little-endian fields, a
// directory of {table, record bytes, count, offset}, zlib's CRC-32 over what follows the
// header. SampleConstFile() holds a few synthetic records of each table that the tests know.
#pragma once

#include <zlib.h>

#include <cstdint>
#include <cstring>
#include <map>
#include <vector>

namespace consttest {

using Bytes = std::vector<uint8_t>;

// One record's fields, appended in order.
struct Rec {
    Bytes b;
    Rec& U8(uint32_t v) {
        b.push_back(uint8_t(v));
        return *this;
    }
    Rec& U16(uint32_t v) { return U8(v).U8(v >> 8); }
    Rec& U32(uint32_t v) { return U16(v).U16(v >> 16); }
    Rec& F32(float f) {
        uint32_t u;
        std::memcpy(&u, &f, 4);
        return U32(u);
    }
    Rec& Words(std::initializer_list<uint32_t> words) {
        for (uint32_t w : words)
            U32(w);
        return *this;
    }
    Rec& Repeat(uint32_t v, unsigned n) {
        for (unsigned i = 0; i < n; ++i)
            U32(v);
        return *this;
    }
};

struct Table {
    uint32_t recordBytes = 0;
    uint32_t count = 0;
    Bytes data;
};

class ConstFileWriter {
  public:
    // Records must all have recordBytes bytes (a test may lie on purpose through Raw).
    void Add(uint32_t id, uint32_t recordBytes, const std::vector<Rec>& records) {
        Table& t = m_tables[id];
        t.recordBytes = recordBytes;
        for (const Rec& r : records) {
            t.data.insert(t.data.end(), r.b.begin(), r.b.end());
            ++t.count;
        }
    }
    void Raw(uint32_t id, uint32_t recordBytes, uint32_t count, const Bytes& data) {
        m_tables[id] = Table{recordBytes, count, data};
    }
    // Appends words to the pool (table 1) and returns the first one's index.
    uint32_t Pool(std::initializer_list<uint32_t> words) {
        const uint32_t first = uint32_t(m_pool.size());
        m_pool.insert(m_pool.end(), words);
        return first;
    }
    void Remove(uint32_t id) { m_tables.erase(id); }

    Bytes Write() const {
        std::map<uint32_t, Table> tables = m_tables;
        if (!m_pool.empty()) {
            Table& pool = tables[1];
            pool.recordBytes = 4;
            pool.count = uint32_t(m_pool.size());
            pool.data.clear();
            for (uint32_t w : m_pool) {
                const Rec word = Rec().U32(w);
                pool.data.insert(pool.data.end(), word.b.begin(), word.b.end());
            }
        }
        Bytes out(32 + 16 * tables.size());
        uint32_t at = 0;
        for (const auto& [id, t] : tables) {
            const uint32_t offset = uint32_t(out.size());
            Put(out, 32 + 16 * at + 0, id);
            Put(out, 32 + 16 * at + 4, t.recordBytes);
            Put(out, 32 + 16 * at + 8, t.count);
            Put(out, 32 + 16 * at + 12, offset);
            out.insert(out.end(), t.data.begin(), t.data.end());
            ++at;
        }
        Put(out, 0, 0x54435651);
        Put(out, 4, 1);
        Put(out, 8, uint32_t(tables.size()));
        Put(out, 12, uint32_t(out.size()));
        Reseal(out);
        return out;
    }
    // Recomputes the checksum after a test changed bytes behind the header.
    static void Reseal(Bytes& out) {
        Put(out, 16, uint32_t(crc32(0, out.data() + 32, uInt(out.size() - 32))));
    }
    static void Put(Bytes& out, size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i)
            out[at + i] = uint8_t(v >> (8 * i));
    }

  private:
    std::map<uint32_t, Table> m_tables;
    std::vector<uint32_t> m_pool;
};

// ---------------------------------------------------------------------------------------------
// Synthetic content

// A skill record of 160 bytes.
struct SkillFields {
    uint32_t id;
    uint32_t flags = 0;
    uint32_t title = 48;
    uint32_t profession = 0;
    uint32_t attribute = 51;
    uint32_t type = 0;
    uint32_t linked = 3433;
};
inline Rec SkillRecord(const SkillFields& f) {
    Rec r;
    r.Words({f.id, 7, 1, f.type, f.flags, 0, 0, 0, 0, 0x46});
    r.U8(f.profession).U8(f.attribute).U8(f.title).U8(0);
    r.U32(f.linked);
    r.U8(2).U8(0).U8(5).U8(1).U8(3).U8(11).U8(0).U8(0); // combo .. healthSacrifice, reserved
    r.U16(100).U16(0);
    r.F32(0.75f).F32(0.75f);
    r.Words({5, 20, 8});      // duration0, duration15, recharge
    r.Words({0, 0, 3});       // carried
    r.Words({10, 40, 1, 16}); // number pairs
    r.F32(0).F32(0);
    r.Words({2076, 2077, 2077, 2077, 2077, 2077});
    r.Words({0x4000 + f.id, 0}); // icon, iconAlt
    r.Words({1000 + f.id, 1100 + f.id, 1200 + f.id});
    return r;
}

// Skills: 0 empty slot, 1 plain, 2 repeatable, 3 elite, 4 elite and repeatable, 5 and 6 limited
// to three, 7 title 5, 8 title 6, 9 the variant of 1.
inline void AddSampleSkills(ConstFileWriter& w) {
    w.Add(2, 160,
          {SkillRecord({0}), SkillRecord({1, 0, 48, 1, 0, 14, 9}), SkillRecord({2, 0x10}),
           SkillRecord({3, 0x4, 48, 2, 2}), SkillRecord({4, 0x14, 48, 1, 1}),
           SkillRecord({5, 0x80000}), SkillRecord({6, 0x80000}), SkillRecord({7, 0, 5}),
           SkillRecord({8, 0, 6}), SkillRecord({9, 0x400000, 48, 1, 0, 14, 1})});
}

// Attributes {profession, primary}: 0 {1, 1}, 1 {1, 0}, 2 {2, 1}, 3 {11, 0}, 4 {2, 0},
// 5 {1, 0}; names 2000 + id, descriptions 2100 + id.
inline void AddSampleAttributes(ConstFileWriter& w) {
    const uint32_t prof[] = {1, 1, 2, 11, 2, 1};
    const uint32_t primary[] = {1, 0, 1, 0, 0, 0};
    std::vector<Rec> recs;
    for (uint32_t a = 0; a < 6; ++a)
        recs.push_back(Rec().Words({prof[a], a, 2000 + a, 2100 + a, primary[a]}));
    w.Add(3, 20, recs);
}

inline Rec MissionRecord(uint32_t chapter, uint32_t world, uint32_t mapType, uint32_t flags,
                         uint32_t name) {
    return Rec().Words(
        {chapter, world, 3,    mapType, flags, 0x9000 + name, 2,       8,  1,  4,  0, 4,
         1,       20,    1440, 877,     100,   200,           10,      20, 30, 40, 0, 0,
         0,       0,     0,    0,       0,     name,          name + 1});
}

inline void AddSampleWorld(ConstFileWriter& w) {
    w.Add(4, 8, {Rec().Words({0, 3000}), Rec().Words({1, 3001}), Rec().Words({2, 3002})});
    w.Add(5, 24, {Rec().Repeat(0, 6), Rec().Words({1, 3000, 0x7000, 3100, 3101, 3102})});
    const uint32_t worlds0 = w.Pool({3, 0});
    const uint32_t worlds1 = w.Pool({0, 1});
    w.Add(6, 20, {Rec().Words({1, 877, 877, 2, worlds0}), Rec().Words({877, 2, 877, 2, worlds1})});
    w.Add(7, 124,
          {MissionRecord(0, 0, 0, 0, 5000), MissionRecord(0, 2, 1, 0x40000, 5010),
           MissionRecord(1, 1, 14, 0x100, 5020)});
    const uint32_t chapter0 = w.Pool({2, 0});
    w.Add(8, 8, {Rec().Words({2, chapter0})});
    // World 0: chunks 2 x 2, parchment 1 x 1, satellite 2 x 1; world 1 has no lists.
    w.Add(9, 48,
          {Rec().Words({0, 2, 2, 1, 1, 512, 2, 1, 0, 0, 1024, 768}),
           Rec().Words({1, 1, 1, 1, 1, 512, 1, 1, 0, 0, 512, 512})});
    const uint32_t chunks = w.Pool({0x100, 0x101, 0x102, 0x103});
    const uint32_t parchment = w.Pool({0x200});
    const uint32_t satellite = w.Pool({0x300, 0x301});
    w.Add(10, 24, {Rec().Words({4, chunks, 1, parchment, 2, satellite})});
}

inline void AddSampleItems(ConstFileWriter& w) {
    w.Add(12, 16,
          {Rec().Words({3, 2}).F32(1.5f).F32(0.5f), Rec().Words({4, 1}).F32(2.0f).F32(1.0f)});
    w.Add(11, 20, {Rec().F32(3.5f).Words({250, 0, 2, 0}), Rec().F32(0).Words({10, 5, 0, 0})});
    w.Add(13, 12, {Rec().Words({2457, 1, 41}), Rec().Words({2458, 2, 0})});
    w.Add(14, 4, {Rec().U32(7), Rec().U32(8), Rec().U32(9)});
    w.Add(15, 4, {Rec().U32(6000), Rec().U32(6001)});
    w.Add(16, 4, {Rec().U32(0xFF0000), Rec().U32(0x00FF00), Rec().U32(0x0000FF)});
    // Colours on materials 0 and 1: bytes {128 + m, 64, 16 * c, 64, 128}.
    std::vector<Rec> colors;
    for (uint32_t m = 0; m < 2; ++m)
        for (uint32_t c = 0; c < 14; ++c)
            colors.push_back(Rec().U8(128 + m).U8(64).U8(16 * c).U8(64).U8(128));
    w.Add(17, 5, colors);
    const uint32_t bookList = w.Pool({11, 12, 13});
    w.Add(18, 28, {Rec().Words({0, 1, 2, 7000, 0x8000, 3, bookList})});
    std::vector<Rec> starters;
    for (uint32_t i = 0; i < 12; ++i)
        starters.push_back(Rec().Words({500 + i, 600 + i}));
    w.Add(19, 8, starters);
    const uint32_t pvpValues = w.Pool({21, 22});
    w.Add(20, 36, {Rec().Words({0x8100, 7100, 2, 3, 11, 0, 1, 2, pvpValues})});
    const uint32_t unlockValues = w.Pool({31, 32, 33});
    w.Add(21, 40, {Rec().Words({0x8200, 7200, 0, 2, 1, 0, 5, 77, 3, unlockValues})});
}

inline ConstFileWriter SampleWriter() {
    ConstFileWriter w;
    AddSampleSkills(w);
    AddSampleAttributes(w);
    AddSampleWorld(w);
    AddSampleItems(w);
    return w;
}

inline Bytes SampleConstFile() {
    return SampleWriter().Write();
}

} // namespace consttest
