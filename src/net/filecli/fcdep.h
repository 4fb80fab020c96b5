// The dependency table of the file client: for each base id, the file id of its current
// version and the base ids it needs. Loaded from the table file (base id 0x1001), it expands a
// request into every file it needs, each after the files it depends on.
#pragma once

#include "base/rtl/array.h"

#include <cstdint>

// A (file id, base id) pair; the file id is 0 while only the base is known.
struct FcPair {
    uint32_t fileId;
    uint32_t baseId;
};
static_assert(sizeof(FcPair) == 8);

constexpr uint32_t FC_BASE_ID_TABLE = 0x1001;
constexpr uint32_t FC_BASE_ID_TABLE_OTHER = 0x1000;
constexpr uint32_t FC_BASE_ID_PROGRAM = 0x1006;

// FcDepLoad and FcDepParsePairs results.
enum : uint32_t {
    FCDEP_OK = 0,
    FCDEP_ERROR_SHORT = 1,        // ends before the reserved word or inside an entry's ids
    FCDEP_ERROR_RESERVED = 2,     // the reserved word is not 0
    FCDEP_ERROR_FILE_ID = 3,      // a zero file id
    FCDEP_ERROR_BASE_ID = 4,      // a zero base id
    FCDEP_ERROR_UNTERMINATED = 5, // an entry's list has no terminator
    FCDEP_ERROR_DUPLICATE = 6,    // a base id listed twice
    FCDEP_ERROR_MISSING = 7,      // a dependency that the table does not list
    FCDEP_ERROR_ID_RANGE = 8,     // an id with bit 31 set (the namespace of old versions)
};

// Adds the table's entries (each as soon as it is read); on an error the entries read so far
// stay. A dependency missing from the table is found after the whole file has been read.
uint32_t FcDepLoad(uint32_t bytes, const void* data);
// Reads the table into pairs without storing anything.
uint32_t FcDepParsePairs(uint32_t bytes, const void* data, CArray<FcPair>* pairs);
// Replaces `pairs` with the (table file id, base id) of every base they need, each once and
// after everything it depends on; bases missing from the table are skipped. With `noDeps`
// only the bases themselves.
void FcDepExpand(CArray<FcPair>* pairs, bool noDeps);
// Appends (file id, base id) of every entry in table order.
void FcDepCollectAll(CArray<FcPair>* pairs);
// The file id that the table gives for a base id, 0 when none.
uint32_t FcDepFind(uint32_t baseId);
uint32_t FcDepCount();
// Empties the table.
void FcDepClear();
