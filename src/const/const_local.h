// The loaded constant tables and the helpers every accessor uses.
#pragma once

#include "const/const.h"
#include "const/constfile.h"

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

// A list field: {count, first} into another table.
struct ConstListRef {
    uint32_t count;
    uint32_t first;
};
static_assert(sizeof(ConstListRef) == 8);

struct ConstTableData {
    std::unique_ptr<std::byte[]> data; // count records of `stride` bytes
    uint32_t count = 0;
    uint32_t stride = 0;
};

struct ConstStoreRun {
    uint32_t first;
    uint32_t end;
};

struct ConstState {
    ConstTableData tables[CONST_TABLE_TERM];
    bool loaded = false;
    // Orders built after loading.
    std::vector<const ConstSkillData*> skillByProfession;
    std::vector<const ConstSkillData*> skillByAttribute;
    std::vector<const ConstAttribData*> attribByProfession;
    std::vector<const ConstMissionClientData*> worldMissions[CHAPTERS];
    std::vector<uint32_t> storeOrder; // store record indexes sorted by category
    std::vector<ConstStoreRun> storeRuns;
    std::vector<std::string> textEmb; // [row][column] translations; empty: the English text
    // One bit per text id below TEXTSTRS, bit id & 7 of byte id / 8.
    std::vector<uint8_t> securedBits;
};

ConstState& ConstGetState();
// Sorts attribute records by profession, in the game's own order within a profession.
void ConstAttribSortByProfession(const ConstAttribData** index, uint32_t count);

// The record at `index` of a table, or null (with one log line per table) when the table
// holds no such record.
const void* ConstRowRaw(uint32_t table, uint32_t index, uint32_t stride);
template <class T> const T* ConstRow(uint32_t table, uint32_t index) {
    return static_cast<const T*>(ConstRowRaw(table, index, sizeof(T)));
}
// A word of a one-word table, or `none`.
uint32_t ConstWord(uint32_t table, uint32_t index, uint32_t none);
// A run of pool words; null (count 0) when the list is empty.
const uint32_t* ConstPoolWords(const ConstListRef& ref, uint32_t* count);
// Says once per table that an index was out of range.
void ConstLogRange(uint32_t table, uint32_t index);
// Says, one line per call, that a caller broke a precondition; the caller then answers its none
// value.
void ConstLogBadArg(const char* what, uint32_t value);
// Forgets which tables have been reported (tests).
void ConstResetLogOnce();
