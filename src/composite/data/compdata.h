// The catalogue of composite assets, read once from its archive file: for each race, profession
// and part type the composite ids that may be used, and for each composite id a flag word and
// the archive file ids of its geometry and textures. Everything in the file is checked as it is
// read; a damaged file leaves an empty catalogue and is removed so that it is fetched again.
#pragma once

#include <cstdint>

constexpr uint32_t COMPOSITE_DATA_FILE_ID = 13290;
constexpr uint32_t COMPOSITE_FILE_KINDS = 11;
constexpr uint32_t COMPOSITE_DATA_PROFESSIONS = 11;
constexpr uint32_t COMPOSITE_TYPES = 20;
constexpr uint32_t COMPOSITE_TYPE_ITEM_FIRST = 14;
// Characters of an encoded archive path, terminator included.
constexpr uint32_t COMPOSITE_FILE_PATH_CHARS = 4;

// Part types the composite layer reads.
enum : uint32_t {
    COMPOSITE_TYPE_SKELETON = 1,
    COMPOSITE_TYPE_SKELETON_ALT = 2,
    COMPOSITE_TYPE_EMBLEM = 9,
    COMPOSITE_TYPE_FACE_SEX1 = 10,
    COMPOSITE_TYPE_FACE_SEX0 = 11,
    COMPOSITE_TYPE_HAIR_SEX1 = 12,
    COMPOSITE_TYPE_HAIR_SEX0 = 13,
};

// Bits of a record's flag word.
enum : uint32_t {
    COMPOSITE_BITS_FILE_MASK = 0x7FF,     // bit k: file kind k is stored
    COMPOSITE_BIT_TINT_SET2 = 1u << 11,   // item texture set 2 is tinted without a mask
    COMPOSITE_BIT_OVERLAY = 1u << 14,     // geometry goes on top of the base part
    COMPOSITE_BIT_DEVELOPMENT = 1u << 17, // never used in a live game
    COMPOSITE_BITS_PROFESSION_SHIFT = 18, // 4 bits
    COMPOSITE_BITS_TYPE_SHIFT = 22,       // 10 bits
};

// File kinds: geometry and texture sets 0..3 for sex 0, the same for sex 1, a standalone model.
enum : uint32_t {
    COMPOSITE_FILE_GEOMETRY_SEX0 = 0,
    COMPOSITE_FILE_GEOMETRY_SEX1 = 5,
    COMPOSITE_FILE_SEX1_OFFSET = 5,
    COMPOSITE_FILE_MODEL = 10,
};

struct CompositeRecord {
    uint32_t bits;
    uint32_t file[COMPOSITE_FILE_KINDS]; // 0 when absent
};

inline uint32_t CompositeRecordProfession(const CompositeRecord& record) {
    return record.bits >> COMPOSITE_BITS_PROFESSION_SHIFT & 0xF;
}
// May be COMPOSITE_TYPES or more in a damaged or newer file: callers check.
inline uint32_t CompositeRecordType(const CompositeRecord& record) {
    return record.bits >> COMPOSITE_BITS_TYPE_SHIFT;
}

// Replaces the catalogue with the archive file's contents; false (empty catalogue, the error
// logged) when the file cannot be opened or does not parse. A file that does not parse is
// deleted from the default archive, whose directory is written at once.
bool CompositeDataLoad(uint32_t fileId);
// Replaces the catalogue with the given bytes; false and an empty catalogue when they do not
// parse, the reason logged.
bool CompositeDataParse(const void* data, uint32_t bytes);
// Empties the catalogue.
void CompositeDataUnload();

// The composite ids of a part type for a race and profession, falling back to the profession's
// home race when the race has none; null with count 0 when there is none or an argument is out
// of range. An id in a list is checked only when its record is asked for.
const uint16_t* CompositeDataGetIds(uint32_t type, uint32_t race, uint32_t profession,
                                    uint32_t* count);
// The record of a composite id; null for 0 and for ids beyond the records (ids come from
// the catalogue's lists and from items the server describes).
const CompositeRecord* CompositeDataGetItem(uint32_t id);
const CompositeRecord* CompositeDataGetItems(uint32_t* count);
uint32_t CompositeDataGetRaceCount();
// 1 when the file kind has a half-size companion at file id + 1.
uint32_t CompositeDataGetFileFlag(uint32_t kind);
// The encoded archive path of a file id; pathLength at least COMPOSITE_FILE_PATH_CHARS.
void CompositeDataGetFilePath(uint32_t fileId, char16_t* path, uint32_t pathLength);
