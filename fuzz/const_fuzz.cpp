// The constant file: hostile bytes loaded as they stand and again with a length and checksum
// that match (so that the tables themselves are damaged, not only the checksum), then every
// kind of lookup walked over the tables that loaded.
#include "base/rtl/array.h"
#include "base/rtl/bytes.h"
#include "base/rtl/crc.h"
#include "base/rtl/prop.h"
#include "fuzz_text.h"
#include "text/coded.h"
#include "const/chardata.h"
#include "const/const.h"
#include "const/constchar.h"
#include "const/constfile.h"
#include "const/constkey.h"
#include "const/constsealeddeck.h"
#include "const/consttext.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace {

// Called after each successful load. Most loops that end with <= also ask for the id equal to the
// count, so the lookups meet an index at the limit as well as those below it. One count variable
// is reused throughout: each list lookup sets it just before the loop that reads it.
void WalkTables() {
    uint32_t count = 0;
    // Samples ids 0, 7, 14 and so on. The energy index comes from the loaded record, so
    // ConstSkillGetEnergy gets whatever value the load let through.
    for (uint32_t s = 0; s <= SKILLS; s += 7)
        if (const ConstSkillData* skill = ConstSkillGet(s))
            ConstSkillGetEnergy(skill->energyIndex);
    const uint32_t bar[8] = {0, 1, 2, 3, 4, 5, 6, 7};
    ConstSkillGetBarConflicts(1, 2, bar);
    for (uint32_t p = 0; p <= CHAR_PROFESSIONS; ++p) {
        // The cursor is the walk's only state and must restart at 0 for each profession. The call
        // moves it on, and CHAR_ATTRIBS as a result means there are no more, so the loop needs no
        // body.
        uint32_t cursor = 0;
        while (ConstAttribNextOfProfession(p, &cursor) != CHAR_ATTRIBS) {
        }
    }
    for (uint32_t c = 0; c <= CHAPTERS; ++c) {
        if (const ConstMissionChapterData* chapter = ConstMissionGetChapterData(c))
            for (uint32_t i = 0; i < chapter->worldCount; ++i)
                (void)chapter->worlds[i];
        // The chapter counter is also the argument here, so this lookup is asked for 0 to
        // CHAPTERS.
        const ConstMissionClientData* const* list = ConstMissionGetWorldMissions(c, &count);
        for (uint32_t i = 0; i < count; ++i)
            (void)list[i]->name;
    }
    // Sixteen positions per world, x and y each 0 to 3, with three file lookups at each.
    for (uint32_t w = 0; w <= WORLDS; ++w)
        for (uint32_t y = 0; y < 4; ++y)
            for (uint32_t x = 0; x < 4; ++x) {
                ConstWorldMapGetChunkFile(w, x, y);
                ConstWorldMapGetParchmentFile(w, x, y);
                ConstWorldMapGetSatelliteFile(w, x, y);
            }
    for (uint32_t f = 0; f < 8; ++f)
        if (const ConstItemFormula* formula = ConstItemGetFormula(f))
            for (uint32_t i = 0; i < formula->ingredientCount; ++i)
                (void)formula->ingredients[i].weight;
    // The three tables share an index but are tested apart, so a null from one does not skip the
    // others.
    for (uint32_t i = 0; i < 8; ++i) {
        if (const ConstItemBook* book = ConstItemGetBook(i))
            for (uint32_t j = 0; j < book->listCount; ++j)
                (void)book->list[j];
        if (const ConstItemPvpItem* item = ConstItemPvpGetItem(i))
            for (uint32_t j = 0; j < item->valueCount; ++j)
                (void)item->values[j];
        if (const ConstItemPvpUnlock* unlock = ConstItemPvpGetUnlock(i))
            for (uint32_t j = 0; j < unlock->valueCount; ++j)
                (void)unlock->values[j];
    }
    ColorAdjust adjust;
    // The low six bits of the packed value double as the third argument: 0x55 gives 21, 0x1234
    // gives 52 and 0xF0 gives 48.
    for (uint32_t packed : {1u, 5u, 0x55u, 0x1234u, 0xF0u, 0xDDDDu})
        ConstItemColorUnpack(packed, ITEM_CLASS_DYE_MIX, packed & 63, &adjust);
    for (uint32_t race = 0; race < 4; ++race)
        for (uint32_t p = 0; p < CHAR_PROFESSIONS; ++p)
            for (uint32_t sex = 0; sex < 2; ++sex) {
                const ConstItemColor5* hair = ConstColorHairGet(race, sex, p, &count);
                for (uint32_t i = 0; i < count; ++i)
                    (void)hair[i].b[4];
                const ConstItemColor5* skin = ConstColorSkinGet(race, sex, p, &count);
                for (uint32_t i = 0; i < count; ++i)
                    (void)skin[i].b[4];
                for (uint32_t blit = 0; blit < COMPOSITE_BLIT_IDS; ++blit)
                    for (uint32_t c = 0; c < COMPOSITE_COMPONENTS; ++c) {
                        // Race is not an argument here, so the enclosing race loop repeats the
                        // same texture lookups four times.
                        const uint32_t* files = ConstCompositeGetTextures(p, sex, blit, c, &count);
                        for (uint32_t i = 0; i < count; ++i)
                            (void)files[i];
                    }
            }
    for (uint32_t set = 0; set <= COSTUME_HAT_COUNT; ++set) {
        ConstCostumeGetBodyPart(set, 1, 2);
        ConstCostumeGetHat(set, 3);
    }
    ConstCostumeFindBodySet(5, 1);
    ConstCostumeFindHatSet(5, 1);
    for (uint32_t kind = 0; kind < 4; ++kind) {
        const uint32_t* files = ConstManifestGet(kind, &count);
        for (uint32_t i = 0; i < count; ++i)
            (void)files[i];
    }
    // As with the attributes, each key needs a fresh cursor, and a null or zero result ends the
    // walk.
    for (uint32_t key = 0; key < 12; ++key) {
        uint32_t cursor = 0;
        while (ConstFeatFind(key, &cursor)) {
        }
    }
    for (uint32_t c = 0; c <= ConstStoreGetCategoryCount(); ++c) {
        // Both are left unset until the lookup succeeds, so they are read only inside the if. The
        // range is half open: first 3 and end 6 visit 3, 4 and 5.
        uint32_t first, end;
        if (ConstStoreGetCategory(c, &first, &end))
            for (uint32_t i = first; i < end; ++i)
                ConstStoreGetSorted(i);
    }
    // The index of the last byte in a table of one bit per string: 20 strings would give 19 / 8 =
    // 2, the third byte.
    if (const uint8_t* secured = ConstTextGetDefaultGroup())
        (void)secured[(TEXTSTRS - 1) / 8];
    ConstTextGetFileIds(1);
    for (uint32_t f = 0; f < 4; ++f)
        if (const ConstFontData* font = ConstFontGet(f))
            for (const ConstWordList& list : font->list) {
                const uint32_t* words = ConstFontGetList(list, &count);
                for (uint32_t i = 0; i < count; ++i)
                    (void)words[i];
            }
    // A text style carries the same kind of word list as a font, so it goes through the same
    // lookup.
    if (const ConstTextStyle* style = ConstTxtStyleGet(0))
        ConstFontGetList(style->list, &count);
    for (uint32_t key = CONST_KEY_FIRST; key < CONST_KEY_TERM; key += 13)
        ConstKeyGetName(key);
    TextReleaseBuffers();
    // The last argument alternates with the profession: false for even numbers, true for odd ones.
    for (uint32_t p = 0; p <= CHAR_PROFESSIONS; ++p)
        ConstSealedDeckContainsSkill(300, 1234, p, p & 1);
    CArray<uint32_t> deck;
    ConstSealedDeckBuild(&deck, 77, 20, SEALED_DECK_ALL_PROFESSIONS, false);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Inputs above 16 MiB are skipped, which also keeps the casts of size to 32 bits exact.
    if (size > (1u << 24))
        return 0;
    // The static initialiser runs once per process, so text registration happens before the first
    // load and is not repeated for later inputs.
    static const bool s_slots = [] {
        TextRegister();
        return true;
    }();
    (void)s_slots;
    // Lives until the function returns, so it spans both loads and is destroyed after ConstUnload.
    const qvfuzz::TextRun run;
    if (ConstLoad(data, uint32_t(size)))
        WalkTables();
    // Shorter inputs have no complete header to patch, and the subtraction below would wrap. No
    // unload comes between the two loads, so the second runs over whatever the first left behind.
    if (size >= CONST_FILE_HEADER_BYTES) {
        // The fuzzer's buffer is const, so the header is patched in a copy.
        std::vector<uint8_t> sealed(data, data + size);
        // The stored length is that of the whole file, header included.
        ByteStoreLe32(sealed.data() + 12, uint32_t(size));
        // The checksum covers only what follows the header, so patching the header does not change
        // it.
        ByteStoreLe32(sealed.data() + 16, CrcCompute(0, sealed.data() + CONST_FILE_HEADER_BYTES,
                                                     size - CONST_FILE_HEADER_BYTES));
        if (ConstLoad(sealed.data(), uint32_t(sealed.size())))
            WalkTables();
    }
    // Runs even when both loads were refused, so that no tables carry over to the next input.
    ConstUnload();
    return 0;
}
