// The composite data file: hostile bytes parsed as they stand, then every list walked and every
// id it names looked up, and the path of every file id that loaded.
#include "composite/data/compdata.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 24))
        return 0;
    if (CompositeDataParse(data, uint32_t(size))) {
        const uint32_t races = CompositeDataGetRaceCount();
        for (uint32_t race = 0; race <= races; ++race)
            for (uint32_t prof = 0; prof <= COMPOSITE_DATA_PROFESSIONS; ++prof)
                for (uint32_t type = 0; type <= COMPOSITE_TYPES; ++type) {
                    uint32_t count = 0;
                    const uint16_t* ids = CompositeDataGetIds(type, race, prof, &count);
                    for (uint32_t i = 0; i < count; ++i)
                        if (const CompositeRecord* record = CompositeDataGetItem(ids[i]))
                            (void)CompositeRecordType(*record);
                }
        uint32_t count = 0;
        const CompositeRecord* records = CompositeDataGetItems(&count);
        for (uint32_t i = 0; i < count; ++i)
            for (uint32_t kind = 0; kind < COMPOSITE_FILE_KINDS; ++kind)
                if (records[i].file[kind]) {
                    char16_t path[COMPOSITE_FILE_PATH_CHARS];
                    CompositeDataGetFilePath(records[i].file[kind], path,
                                             COMPOSITE_FILE_PATH_CHARS);
                }
    }
    CompositeDataUnload();
    return 0;
}
