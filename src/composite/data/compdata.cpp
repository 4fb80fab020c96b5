/*
 * Reads the composite catalogue into one file-wide state and answers lookups from it. Parsing goes
 * front to back: a race count, then for each race, profession and type an id list copied into a
 * shared pool, then the records up to the end of the data. Loading locks the archive file, hands
 * its bytes to the parser and removes the file if they are refused. The lookups return pointers
 * into the state, so these hold only until the next load, parse or unload.
 */
#include "composite/data/compdata.h"

#include "base/rtl/array.h"
#include "base/rtl/bytes.h"
#include "base/rtl/err.h"
#include "base/rtl/log.h"
#include "base/util/file.h"
#include "model/mdlread.h"
#include "const/consttext.h"

#include <memory>

namespace {

// Bit 31 of a file id is never a stored file's (the texture cache keys half-size entries by it).
constexpr uint32_t FILE_ID_RESERVED_BIT = 0x80000000u;

// Kinds 1..4 and 6..9 are textures with a half-size companion.
constexpr uint8_t s_fileFlags[COMPOSITE_FILE_KINDS] = {0, 1, 1, 1, 1, 0, 1, 1, 1, 1, 0};

// A race has 11 * 20 = 220 lists and takes 220 * (2 + 4) = 1,320 bytes. Even a damaged race count
// of 255 thus allocates about 337 KB at most before the first list is checked.
struct RaceLists {
    uint16_t count[COMPOSITE_DATA_PROFESSIONS][COMPOSITE_TYPES];
    // Index into the pool; kept whole, as a pool may pass 65,535 ids.
    uint32_t start[COMPOSITE_DATA_PROFESSIONS][COMPOSITE_TYPES];
};

struct CompositeDataState {
    std::unique_ptr<RaceLists[]> races;
    uint32_t raceCount = 0;
    CArray<uint16_t> ids{1024};
    CArray<CompositeRecord> items{256};
};

CompositeDataState s_data;

// Empties the half-filled catalogue and returns false, so that the parser can leave with a single
// return statement.
bool Refuse(const char* why, uint32_t offset) {
    LogMsg(LOG_ERROR, "Composite data file refused: %s (at byte %u)", why, offset);
    CompositeDataUnload();
    return false;
}

} // namespace

// The race count is cleared together with the array, as the lookups test only the count before
// they index it.
void CompositeDataUnload() {
    s_data.races.reset();
    s_data.raceCount = 0;
    s_data.ids.SetCount(0);
    s_data.items.SetCount(0);
}

bool CompositeDataParse(const void* data, uint32_t bytes) {
    CompositeDataUnload();
    if (!data || !bytes)
        return Refuse("empty", 0);
    // The model reader's bounded cursor serves any stored little-endian data.
    MdlReader in(data, bytes);
    // Bytes consumed so far, for the error messages.
    auto offset = [&] { return bytes - uint32_t(in.Left()); };

    uint8_t raceCount = 0;
    // At least one byte is present here, so this read cannot fail.
    in.U8(&raceCount);
    s_data.races = std::make_unique<RaceLists[]>(raceCount);
    s_data.raceCount = raceCount;
    for (uint32_t race = 0; race < raceCount; ++race)
        for (uint32_t prof = 0; prof < COMPOSITE_DATA_PROFESSIONS; ++prof)
            for (uint32_t type = 0; type < COMPOSITE_TYPES; ++type) {
                uint16_t count = 0;
                if (!in.U16(&count))
                    return Refuse("list count cut short", offset());
                const uint8_t* list = in.Take(count, 2);
                if (!list)
                    return Refuse("list runs past the end", offset());
                RaceLists& lists = s_data.races[race];
                lists.count[prof][type] = count;
                // Taken before Extend raises the count: the list starts where the pool ended.
                lists.start[prof][type] = s_data.ids.Count();
                uint16_t* ids = s_data.ids.Extend(count);
                // Ids are loaded bytewise because the lists start at byte 1, after the race count,
                // and so lie at odd offsets.
                for (uint32_t i = 0; i < count; ++i)
                    ids[i] = ByteLoadLe16(list + 2 * i);
            }

    // Records run to the end; fewer than 4 trailing bytes are ignored.
    while (in.Left() >= 4) {
        // Zeroed, so kinds whose bit is clear keep file id 0. Ids are stored only for set bits, in
        // rising order: flag bits 0xA are followed by two ids, for kinds 1 and 3.
        CompositeRecord record = {};
        in.U32(&record.bits);
        for (uint32_t kind = 0; kind < COMPOSITE_FILE_KINDS; ++kind) {
            if (!(record.bits >> kind & 1))
                continue;
            if (!in.U32(&record.file[kind]))
                return Refuse("file id cut short", offset());
            // The cursor is already past the id, so 4 is taken off to report where it starts.
            if (record.file[kind] & FILE_ID_RESERVED_BIT)
                return Refuse("file id out of range", offset() - 4);
        }
        // The position in this array is the composite id; leaving a record out would shift all
        // later ones.
        s_data.items.Add(record);
    }

    // Can be counted only now, as the lists come before the records in the file. Such entries stay
    // in their lists, and CompositeDataGetItem() answers null for them.
    uint32_t unknown = 0;
    for (uint16_t id : s_data.ids)
        if (!id || id >= s_data.items.Count())
            ++unknown;
    if (unknown)
        LogMsg(LOG_ERROR, "Composite data file: %u list entries name no record", unknown);
    return true;
}

bool CompositeDataLoad(uint32_t fileId) {
    CompositeDataUnload();
    uint32_t error = 0;
    HFile file = FileOpenById(fileId, FILE_OPEN_READ, &error);
    if (!file) {
        LogMsg(LOG_ERROR, "Failed to open composite data file %u (error %u)", fileId, error);
        return false;
    }
    uint32_t bytes = 0;
    void* data = FileLock(file, &bytes);
    // A lock without data is passed on as zero bytes, which the parser refuses as empty.
    const bool parsed = CompositeDataParse(data, data ? bytes : 0);
    if (data)
        FileUnlock(file, data);
    // Closed before the removal below.
    HandleClose(file);
    if (parsed)
        return true;
    // Removed so that the next start fetches it again; the directory is written now, as the
    // program may not end cleanly.
    LogMsg(LOG_ERROR, "Failed to parse composite data file %u (corrupt): removed", fileId);
    if (FileHasDefaultArchive()) {
        ArchiveDeleteFile(nullptr, fileId);
        ArchiveSetAutoFlush(nullptr, 1);
    }
    return false;
}

const uint16_t* CompositeDataGetIds(uint32_t type, uint32_t race, uint32_t profession,
                                    uint32_t* count) {
    ASSERTMSG(count, "count");
    *count = 0;
    if (type >= COMPOSITE_TYPES || profession >= COMPOSITE_DATA_PROFESSIONS) {
        LogMsg(LOG_ERROR, "CompositeDataGetIds(): type %u or profession %u out of range", type,
               profession);
        return nullptr;
    }
    // Past this check there is at least one race, so the fallback to race 0 below has a valid
    // index.
    if (race >= s_data.raceCount)
        return nullptr;
    uint32_t n = s_data.races[race].count[profession][type];
    if (!n) {
        // Chapters count from 1 and races from 0: chapter 2 is race 1. Chapter 0, or one beyond
        // the loaded races, falls back to race 0.
        const uint32_t chapter = ConstCharGetProfessionChapter(profession);
        race = chapter ? chapter - 1 : 0;
        if (race >= s_data.raceCount)
            race = 0;
        n = s_data.races[race].count[profession][type];
    }
    if (!n)
        return nullptr;
    *count = n;
    return s_data.ids.Ptr() + s_data.races[race].start[profession][type];
}

const CompositeRecord* CompositeDataGetItem(uint32_t id) {
    // Record 0 is stored so that ids index the array directly, but it is not handed out here.
    if (!id || id >= s_data.items.Count())
        return nullptr;
    return s_data.items.Ptr() + id;
}

const CompositeRecord* CompositeDataGetItems(uint32_t* count) {
    ASSERTMSG(count, "count");
    *count = s_data.items.Count();
    return s_data.items.Ptr();
}

uint32_t CompositeDataGetRaceCount() {
    return s_data.raceCount;
}

uint32_t CompositeDataGetFileFlag(uint32_t kind) {
    ASSERTMSG(kind < COMPOSITE_FILE_KINDS, "kind < arrsize(s_fileFlags)");
    return s_fileFlags[kind] & 1;
}

void CompositeDataGetFilePath(uint32_t fileId, char16_t* path, uint32_t pathLength) {
    ASSERTMSG(fileId, "fileId");
    ASSERTMSG(!(fileId & FILE_ID_RESERVED_BIT), "!(fileId & FILE_ID_RESERVED_BIT)");
    ASSERTMSG(path && pathLength >= COMPOSITE_FILE_PATH_CHARS, "pathLength >= FILE_ID_MAX_PATH");
    FileIdToPath(fileId, path);
}
