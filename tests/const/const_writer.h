// Writes constant files by hand, independently of the loader: little-endian fields, a
// directory of {table, record bytes, count, offset}, zlib's CRC-32 over what follows the
// header. SampleConstFile() holds a few synthetic records of each table that the tests know.
#pragma once

#include <zlib.h>

#include <cstdint>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace consttest {

using Bytes = std::vector<uint8_t>;

// One record's fields, appended in order.
struct Rec {
    Bytes b;
    // Keeps the low 8 bits, which lets U16 and U32 pass shifted values without masking:
    // U32(0x01020304) appends 04 03 02 01. The append methods return the record itself, so calls
    // chain in field order.
    Rec& U8(uint32_t v) {
        b.push_back(uint8_t(v));
        return *this;
    }
    Rec& U16(uint32_t v) { return U8(v).U8(v >> 8); }
    Rec& U32(uint32_t v) { return U16(v).U16(v >> 16); }
    Rec& F32(float f) {
        // Copies the float's bit pattern, so it goes out in the same byte order as an integer
        // word.
        uint32_t u;
        std::memcpy(&u, &f, 4);
        return U32(u);
    }
    Rec& Words(std::initializer_list<uint32_t> words) {
        for (uint32_t w : words)
            U32(w);
        return *this;
    }
    // Appends n words, not n bytes: Repeat(0, 32) is a record of 128 bytes.
    Rec& Repeat(uint32_t v, unsigned n) {
        for (unsigned i = 0; i < n; ++i)
            U32(v);
        return *this;
    }
};

// The count is held apart from the data, so the directory can state a count that the bytes do not
// bear out.
struct Table {
    uint32_t recordBytes = 0;
    uint32_t count = 0;
    Bytes data;
};

// Collects tables by id and a shared pool of words, and lays out the file only in Write. Records
// refer to pool lists by a word index, so Pool has to be called before the record that uses its
// result is built. Nothing here checks that sizes and counts agree.
class ConstFileWriter {
  public:
    // Sets a table's records (replacing what it held); each must have recordBytes bytes (a test
    // may lie on purpose through Raw).
    void Add(uint32_t id, uint32_t recordBytes, const std::vector<Rec>& records) {
        Table& t = m_tables[id];
        t = Table{};
        t.recordBytes = recordBytes;
        for (const Rec& r : records) {
            t.data.insert(t.data.end(), r.b.begin(), r.b.end());
            ++t.count;
        }
    }
    // Stores the three values as given; it also suits byte data, where a Rec per byte would be
    // clumsy.
    void Raw(uint32_t id, uint32_t recordBytes, uint32_t count, const Bytes& data) {
        m_tables[id] = Table{recordBytes, count, data};
    }
    // Appends words to the pool (table 1) and returns the first one's index.
    uint32_t Pool(std::initializer_list<uint32_t> words) {
        // The index counts words, not bytes. Equal lists are not merged, and words are never taken
        // out again, so an index stays valid for the writer's life.
        const uint32_t first = uint32_t(m_pool.size());
        m_pool.insert(m_pool.end(), words);
        return first;
    }
    // Leaves the pool alone: removing table 1 has no effect on the file while the pool holds
    // words, because Write builds that table anew.
    void Remove(uint32_t id) { m_tables.erase(id); }

    Bytes Write() const {
        // Works on a copy, so the writer is unchanged and can be edited and written again. A pool
        // with words replaces whatever was set as table 1; an empty pool leaves such a table as it
        // is.
        std::map<uint32_t, Table> tables = m_tables;
        if (!m_pool.empty()) {
            Table& pool = tables[1];
            pool.recordBytes = 4;
            pool.count = uint32_t(m_pool.size());
            pool.data.clear();
            for (uint32_t w : m_pool) {
                // Has to be a value: U32 returns a reference into the temporary Rec, which would
                // dangle after this statement.
                const Rec word = Rec().U32(w);
                pool.data.insert(pool.data.end(), word.b.begin(), word.b.end());
            }
        }
        // A header of 32 bytes and 16 for each directory entry, all zero at first. The size must
        // be final before data is appended, as offsets count from the start of the file: with two
        // tables the first one's data begins at 64.
        Bytes out(32 + 16 * tables.size());
        uint32_t at = 0;
        // The map yields ascending ids, so the directory is sorted whatever the order of the Add
        // calls. Data is packed without padding: a table of two 5-byte records puts the next one
        // just 10 bytes further on.
        for (const auto& [id, t] : tables) {
            const uint32_t offset = uint32_t(out.size());
            Put(out, 32 + 16 * at + 0, id);
            Put(out, 32 + 16 * at + 4, t.recordBytes);
            Put(out, 32 + 16 * at + 8, t.count);
            Put(out, 32 + 16 * at + 12, offset);
            out.insert(out.end(), t.data.begin(), t.data.end());
            ++at;
        }
        // The header's words are two fixed values, the table count and the whole file's size, with
        // the checksum as the fifth; bytes 20 to 31 stay zero.
        Put(out, 0, 0x54435651);
        Put(out, 4, 1);
        Put(out, 8, uint32_t(tables.size()));
        Put(out, 12, uint32_t(out.size()));
        // Comes last, since the checksum covers the directory and all the data.
        Reseal(out);
        return out;
    }
    // Recomputes the checksum after a test changed bytes behind the header.
    static void Reseal(Bytes& out) {
        // The checksum lies in the header, outside the range it covers, so resealing twice gives
        // the same file. The file must have at least 32 bytes, or the length would wrap. Changes
        // to the header words need no reseal.
        Put(out, 16, uint32_t(crc32(0, out.data() + 32, uInt(out.size() - 32))));
    }
    // Overwrites four bytes in place and does not grow the file, so at + 4 must be within it.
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
    // The samples fill these fields by position, so their order matters: {1, 0, 48, 1, 0, 14, 9}
    // is id 1, no flags, title 48, profession 1, attribute 0, type 14, linked 9.
    uint32_t id;
    uint32_t flags = 0;
    uint32_t title = 48;
    uint32_t profession = 0;
    uint32_t attribute = 51;
    uint32_t type = 0;
    uint32_t linked = 3433;
};
// The order of the calls is the record's layout, and the sizes must add up to 160: the first ten
// words take 40 bytes, which puts profession at byte 40, attribute at 41, title at 42 and linked
// at 44.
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
    // A record's position equals its id. Flags combine, as in 0x14 = 0x10 | 0x4 for elite and
    // repeatable, and skills 1 and 9 link to each other.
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

// Gives 31 words, the 124 bytes of table 7. The last two words are name and name + 1, so callers
// space their names (5000, 5010, 5020) to keep the values apart.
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
    // Lists are referred to by a count and then a pool index; the 2 in each record below must
    // match the number of words pooled here.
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
    // The list lengths follow world 0's grid sizes above: 2 x 2 = 4 chunks, 1 x 1 = 1 parchment, 2
    // x 1 = 2 satellite.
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
    // Materials are the outer loop, so colour c of material m is record 14 * m + c: material 1,
    // colour 3 is record 17 with bytes {129, 64, 48, 64, 128}.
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
    // Three of the values 0 to 2 above it in the sample sets are counts, too: the 2 before
    // pvpValues and the 3 before unlockValues give the lengths of these lists.
    const uint32_t pvpValues = w.Pool({21, 22});
    w.Add(20, 36, {Rec().Words({0x8100, 7100, 2, 3, 11, 0, 1, 2, pvpValues})});
    const uint32_t unlockValues = w.Pool({31, 32, 33});
    w.Add(21, 40, {Rec().Words({0x8200, 7200, 0, 2, 1, 0, 5, 77, 3, unlockValues})});
}

// Control keys: short text 9000 + index, long name 9500 + index; engine key names 8000 + key.
inline void AddSampleKeys(ConstFileWriter& w) {
    // The three id ranges (9000..9169, 9500..9669, 8000..8116) do not overlap, so a wrong lookup
    // shows up as a wrong id.
    std::vector<Rec> info, names;
    for (uint32_t i = 0; i < 170; ++i)
        info.push_back(Rec().Words({9000 + i, 9500 + i}));
    for (uint32_t k = 0; k < 117; ++k)
        names.push_back(Rec().U32(8000 + k));
    w.Add(22, 8, info);
    w.Add(23, 4, names);
}

// One-word records with consecutive values: WordRecords(4200, 3) holds 4200, 4201 and 4202.
inline std::vector<Rec> WordRecords(uint32_t first, uint32_t count) {
    std::vector<Rec> recs;
    for (uint32_t i = 0; i < count; ++i)
        recs.push_back(Rec().U32(first + i));
    return recs;
}

// The text and presentation tables.
inline void AddSampleTexts(ConstFileWriter& w) {
    // Two records of 99 words, 396 bytes each; the high half of a word tells which record it came
    // from.
    std::vector<Rec> files(2);
    for (uint32_t i = 0; i < 99; ++i) {
        files[0].U32(0x10000 + i);
        files[1].U32(0x20000 + i);
    }
    w.Add(35, 396, files);
    // Bit b of word w stands for text 32 * w + b: 0x105 has bits 0, 2 and 8, and the top bit of
    // the second word is 32 + 31 = 63.
    w.Add(36, 4, {Rec().U32(0x105), Rec().U32(0x80000000)}); // texts 0, 2, 8 and 63
    // Store items: categories 1, 0, 1, 0 in the lowest byte.
    w.Add(37, 44,
          {Rec().Words({10, 0x301, 0, 1, 2, 0, 3, 4, 0, 5, 0}),
           Rec().Words({11, 0x200, 0, 1, 2, 0, 3, 4, 0, 5, 0}),
           Rec().Words({12, 0x001, 0, 1, 2, 0, 3, 4, 0, 5, 0}),
           Rec().Words({13, 0x000, 0, 1, 2, 0, 3, 4, 0, 5, 0})});
    w.Add(38, 4, WordRecords(4000, 102));
    w.Add(39, 4, WordRecords(4200, 3));
    w.Add(40, 4, WordRecords(4300, 2));
    w.Add(41, 4, WordRecords(4400, 2));
    w.Add(42, 4, WordRecords(4500, 2));
    w.Add(43, 4, WordRecords(0xE000, 3));
    w.Add(44, 8, {Rec().Words({0xE100, 0xE101}), Rec().Words({0xE110, 0xE111})});
    w.Add(45, 4, WordRecords(0xE200, 2));
    w.Add(46, 16,
          {Rec().Words({0, 0xF000, 1, 0}), Rec().Words({1, 0xF001, 2, 4}),
           Rec().Words({2, 0, 0, 0})});
    w.Add(47, 8, {Rec().U32(0).U8(255).U8(128).U8(64).U8(32)});
    w.Add(48, 16, {Rec().Words({0, 0xF100, 1, 2})});
    w.Add(49, 12,
          {Rec().Words({0, 0xF200, 0}), Rec().Words({1, 0xF201, 1}), Rec().Words({2, 0xF202, 0})});
    w.Add(50, 8, {Rec().Words({5, 6}), Rec().Words({7, 8})});
    w.Add(51, 16, {Rec().U32(3).F32(0.5f).U32(4).F32(2.0f)});
    w.Add(52, 16, {Rec().Words({0, 1, 4600, 2})});
    // Records are in ascending order of their first word, and the value 3 occurs three times in a
    // row, while 1 and 7 occur once.
    w.Add(53, 20,
          {Rec().Words({1, 10, 11, 12, 13}), Rec().Words({3, 30, 0, 0, 0}),
           Rec().Words({3, 31, 0, 0, 0}), Rec().Words({3, 32, 0, 0, 0}),
           Rec().Words({7, 70, 0, 0, 0})});
    // In SampleWriter this is the first list pooled, so its index is 0. The empty record {0, 0}
    // below has that index too; only its count of 0 tells them apart.
    const uint32_t manifest0 = w.Pool({5, 9, 12});
    const uint32_t manifest2 = w.Pool({7});
    w.Add(54, 8, {Rec().Words({3, manifest0}), Rec().Words({0, 0}), Rec().Words({1, manifest2})});
    // Each record is 2 + 11 words, 52 bytes; record 1, column 3 holds 4700 + 100 + 3 = 4803.
    std::vector<Rec> eulas(2);
    for (uint32_t t = 0; t < 2; ++t) {
        eulas[t].Words({t, 11});
        for (uint32_t c = 0; c < 11; ++c)
            eulas[t].U32(4700 + 100 * t + c);
    }
    w.Add(55, 52, eulas);
    // Font 1: codes 8, 2, 7, 1, sizes 12 and 70, list 12 holds two words.
    const uint32_t fontList = w.Pool({0xB0, 0xB1});
    // Six words, twelve empty lists and the filled one make 6 + 24 + 2 = 32 words, the 128 bytes
    // of a record.
    Rec font = Rec().Words({8, 2, 7, 1, 12, 70});
    for (uint32_t l = 0; l < 12; ++l)
        font.Words({0, 0});
    font.Words({2, fontList});
    w.Add(56, 128, {Rec().Repeat(0, 32), font});
    // Shares the font's list but with a count of 1, so it covers only 0xB0.
    w.Add(57, 32, {Rec().Words({3, 7, 0x42, 0, 128, 255, 1, fontList})});
    w.Add(58, 4, WordRecords(0xC0, 3));
    // The German (column 3) text of row 17.
    const std::string german = "Herunterladen %u.%uMB (%uKB/s)";
    Rec bytes;
    for (char c : german)
        bytes.U8(uint8_t(c));
    // The text's bytes go to table 60 without a terminator, so the length given here is what
    // bounds it.
    w.Add(59, 16, {Rec().Words({17, 3, uint32_t(german.size()), 0})});
    w.Raw(60, 1, uint32_t(german.size()), bytes.b);
}

// Character looks: colour lists of race 0, profession 1 (hair: two colours, skin: one); the
// rectangles of profession 1, sex 0, blit id 0 (component 0: one, 2: two);
// body costumes 1 (aura 44, part 100 * set + 10 * profession index + slot) and 2 (aura 0, no
// parts); hat costumes 1 and 3 (parts 500 + profession index) and 2 (aura 41, 600 + index).
inline void AddSampleLooks(ConstFileWriter& w) {
    std::vector<Rec> info(12, Rec().Words({0, 0, 0, 0}));
    // The 2 matches the two records each of tables 26 to 28, the 1 the single records of tables 29
    // to 31.
    info[1] = Rec().Words({2, 0, 1, 0});
    w.Add(25, 16, info);
    w.Add(26, 5, {Rec().U8(1).U8(2).U8(3).U8(4).U8(5), Rec().U8(6).U8(7).U8(8).U8(9).U8(10)});
    w.Add(27, 5,
          {Rec().U8(11).U8(12).U8(13).U8(14).U8(15), Rec().U8(16).U8(17).U8(18).U8(19).U8(20)});
    w.Add(28, 4, {Rec().U32(0x1), Rec().U32(0x2)});
    w.Add(29, 5, {Rec().U8(21).U8(22).U8(23).U8(24).U8(25)});
    w.Add(30, 5, {Rec().U8(31).U8(32).U8(33).U8(34).U8(35)});
    w.Add(31, 4, {Rec().U32(0x4)});
    const uint32_t textures = w.Pool({0, 0, 256, 128, 256, 128, 512, 256, 384, 0, 512, 128});
    std::vector<Rec> composite(13, Rec().Repeat(0, 10));
    // After the pool index come nine bounds in words: component i runs from bound i to bound i +
    // 1, four words to a rectangle. Component 0 is 0..4, component 1 is empty at 4..4, component 2
    // is 4..12 and the rest are empty.
    composite[12] = Rec().Words({textures, 0, 4, 4, 12, 12, 12, 12, 12, 12});
    w.Add(32, 40, composite);
    Rec body1 = Rec().U32(44);
    for (uint32_t p = 0; p < 10; ++p)
        for (uint32_t slot = 0; slot < 4; ++slot)
            body1.U32(100 + 10 * p + slot);
    w.Add(33, 164, {body1, Rec().U32(0).Repeat(0, 40)});
    Rec hat1 = Rec().U32(44), hat2 = Rec().U32(41);
    for (uint32_t p = 0; p < 10; ++p) {
        hat1.U32(500 + p);
        hat2.U32(600 + p);
    }
    // Costumes count from 1, so record 0 is costume 1; costume 3 repeats its contents.
    w.Add(34, 44, {hat1, hat2, hat1});
}

// Sealed-deck lists: profession 3 regular 300..309, elite 390..395; profession 4 regular
// 400..405, elite 490..492; profession 7 regular 700..711, elite 790..795.
inline void AddSampleDecks(ConstFileWriter& w) {
    // Records are indexed by profession - 1, so profession 3 is decks[2]; the others keep zero
    // counts.
    std::vector<Rec> decks(10, Rec().Repeat(0, 4));
    // Pools a run of consecutive values one word at a time and returns the first index. The list
    // is contiguous only because nothing else adds to the pool during the loop.
    const auto range = [&w](uint32_t first, uint32_t count) {
        uint32_t at = 0;
        for (uint32_t i = 0; i < count; ++i) {
            const uint32_t index = w.Pool({first + i});
            if (i == 0)
                at = index;
        }
        return at;
    };
    const uint32_t r3 = range(300, 10), e3 = range(390, 6);
    const uint32_t r4 = range(400, 6), e4 = range(490, 3);
    const uint32_t r7 = range(700, 12), e7 = range(790, 6);
    decks[2] = Rec().Words({10, r3, 6, e3});
    decks[3] = Rec().Words({6, r4, 3, e4});
    decks[6] = Rec().Words({12, r7, 6, e7});
    w.Add(24, 16, decks);
}

// The order of the calls fixes the pool indices, though not the directory's order. Returned by
// value, so a test can replace or remove tables before it writes the file.
inline ConstFileWriter SampleWriter() {
    ConstFileWriter w;
    AddSampleKeys(w);
    AddSampleTexts(w);
    AddSampleLooks(w);
    AddSampleDecks(w);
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
