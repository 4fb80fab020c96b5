// Writes composite data files for tests and fuzz seeds: a race count, the id lists of every
// race, profession and part type, then the records, laid out byte by byte apart from the reader.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <utility>
#include <vector>

namespace comptest {

using Bytes = std::vector<uint8_t>;

constexpr uint32_t kProfessions = 11;
constexpr uint32_t kTypes = 20;

inline void Put16(Bytes* out, uint32_t v) {
    out->push_back(uint8_t(v));
    out->push_back(uint8_t(v >> 8));
}
inline void Put32(Bytes* out, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        out->push_back(uint8_t(v >> (8 * i)));
}

class CompDataWriter {
  public:
    explicit CompDataWriter(uint32_t races) : m_races(races) {}

    void List(uint32_t race, uint32_t profession, uint32_t type, std::vector<uint16_t> ids) {
        m_lists[{race, profession * kTypes + type}] = std::move(ids);
    }
    // A record of a type and profession with extra flag bits and file ids by kind; the
    // presence bits follow from the files. Returns the record's id.
    uint32_t Record(uint32_t type, uint32_t profession, uint32_t extraBits,
                    std::map<uint32_t, uint32_t> files) {
        uint32_t bits = type << 22 | profession << 18 | extraBits;
        for (const auto& [kind, id] : files)
            bits |= 1u << kind;
        m_records.push_back({bits, std::move(files)});
        return uint32_t(m_records.size() - 1);
    }
    // A record whose flag word is written as given, file ids 1000 + kind for its set bits.
    void RawRecord(uint32_t bits) {
        std::map<uint32_t, uint32_t> files;
        for (uint32_t kind = 0; kind < 11; ++kind)
            if (bits >> kind & 1)
                files[kind] = 1000 + kind;
        m_records.push_back({bits, std::move(files)});
    }

    Bytes Build() const {
        Bytes out;
        out.push_back(uint8_t(m_races));
        for (uint32_t race = 0; race < m_races; ++race)
            for (uint32_t slot = 0; slot < kProfessions * kTypes; ++slot) {
                auto it = m_lists.find({race, slot});
                const std::vector<uint16_t> none;
                const std::vector<uint16_t>& ids = it == m_lists.end() ? none : it->second;
                Put16(&out, uint32_t(ids.size()));
                for (uint16_t id : ids)
                    Put16(&out, id);
            }
        m_recordsAt = out.size();
        for (const auto& [bits, files] : m_records) {
            Put32(&out, bits);
            for (const auto& [kind, id] : files)
                Put32(&out, id);
        }
        return out;
    }
    // Where the records begin in the last Build.
    size_t RecordsAt() const { return m_recordsAt; }

  private:
    uint32_t m_races;
    std::map<std::pair<uint32_t, uint32_t>, std::vector<uint16_t>> m_lists;
    std::vector<std::pair<uint32_t, std::map<uint32_t, uint32_t>>> m_records;
    mutable size_t m_recordsAt = 0;
};

// A body of both sexes for race 0 and a profession: a skeleton with the given files and one
// part of each body type, whose files count up from 1111.
inline void WriteBody(CompDataWriter* w, uint32_t profession,
                      std::map<uint32_t, uint32_t> skeleton = {{0, 1101}, {5, 1102}}) {
    w->List(0, profession, 1, {uint16_t(w->Record(1, profession, 0, std::move(skeleton)))});
    uint32_t file = 1110;
    for (uint32_t type : {10u, 11u, 12u, 13u, 3u, 4u, 5u, 6u}) {
        ++file;
        w->List(0, profession, type,
                {uint16_t(w->Record(type, profession, 0, {{0, file}, {5, file}}))});
    }
}

// A small catalogue: two races; record 0 empty; a skeleton, two body parts and an item.
//   race 0, profession 1: skeleton [1], type 3 [2, 3]; race 1, profession 7: type 3 [3].
inline Bytes SmallCompData(CompDataWriter* writer = nullptr) {
    CompDataWriter local(2);
    CompDataWriter& w = writer ? *writer : local;
    w.Record(0, 0, 0, {});
    w.Record(1, 1, 0, {{0, 500}, {5, 501}});
    w.Record(3, 1, 0, {{0, 600}, {1, 602}, {2, 604}, {5, 610}, {6, 612}});
    w.Record(3, 7, 1u << 14, {{0, 700}, {3, 702}, {4, 704}});
    w.Record(14, 2, 1u << 17 | 1u << 11, {{10, 800}});
    w.List(0, 1, 1, {1});
    w.List(0, 1, 3, {2, 3});
    w.List(1, 7, 3, {3});
    return w.Build();
}

} // namespace comptest
