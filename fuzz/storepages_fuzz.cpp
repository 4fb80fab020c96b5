// The store pages' readers of game data: a store table and category runs of any content (the
// pictures each record names, editions, categories), a skill table for the skill packs and the
// decoded skill names that come back with any key and any text. The picture cache, the skill
// lists and the item rules must stay inside their tables whatever the data say.
#include "fuzz_input.h"
#include "const/consttext.h"
#include "ui/store/storecart.h"
#include "ui/store/storedetails.h"
#include "ui/store/storefile.h"
#include "ui/store/storeskills.h"
#include "ui/store/storestart.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

// Stands in for the game data behind the store pages and checks what the pages make of it. The
// three proc tables are installed once and read the variables below, so each run changes the data
// by refilling those variables, not by installing again. The entry point takes the pages in turn:
// pictures, editions and banners, then the skill model, its names and its rows. Any index, count
// or handle balance that breaks its limit aborts.
ConstStoreItem s_pagesRecords[STORE_ITEMS];
uint32_t s_pagesRunFirst, s_pagesRunEnd, s_pagesLanguage, s_pagesTerritory;
struct PagesSkill {
    uint32_t id, chapter, profession, flags;
};
std::vector<PagesSkill> s_pagesSkills;
// Handles opened and not yet closed; it must be back at zero once the picture cache is discarded.
uint32_t s_pagesOpen;

constexpr StoreCartProcs PAGES_CART{
    .Broadcast = [](uint32_t, void*) {},
    .GcGetAccountAccessA = [](uint32_t) { return uint64_t(0); },
    .GcGetAccountAccessB = [](uint32_t) { return uint64_t(0); },
    .GcGetAccountValue = [](uint16_t) { return uint16_t(0); },
    .ConstStoreGet = [](uint32_t i) -> const ConstStoreItem* {
        return i < STORE_ITEMS ? &s_pagesRecords[i] : nullptr;
    },
    .ConstStoreGetCategory =
        [](uint32_t, uint32_t* first, uint32_t* end) {
            *first = s_pagesRunFirst;
            *end = s_pagesRunEnd;
            // The run's ends come straight from the input, so first may lie past end and both may
            // lie far outside the table; the caller has to clamp them.
            return true;
        },
    .ConstStoreGetSorted = [](uint32_t position) -> const ConstStoreItem* {
        return position < STORE_ITEMS ? &s_pagesRecords[position] : nullptr;
    },
    .GcGetHomeTerritory = [] { return s_pagesTerritory; },
    .TextGetLanguage = [] { return s_pagesLanguage; },
};
constexpr StoreFileProcs PAGES_FILES{
    .RequestDownload = [](uint32_t, uint32_t) {},
    .Open = [](uint32_t id) -> HANDLE {
        // The id's low bits choose the outcome: 5 fails to open, 4 opens but never finishes
        // reading, and 6 opens and reads as done.
        if (id & 1)
            return nullptr;
        ++s_pagesOpen;
        return reinterpret_cast<HANDLE>(uintptr_t(id));
    },
    .IsReadDone = [](HANDLE h) { return (uintptr_t(h) & 2) != 0; },
    .Close =
        [](HANDLE) {
            if (!s_pagesOpen)
                std::abort(); // a handle closed twice
            --s_pagesOpen;
        },
    .Broadcast = [](uint32_t, void*) {},
};
constexpr StoreSkillProcs PAGES_SKILLS{
    .FindByKeys =
        [](uint32_t chapter, uint32_t profession, uint32_t* index, uint32_t* skill) {
            // The search resumes after *index, so a caller passes back the last match to get the
            // next. Starting from 0xFFFFFFFF wraps to entry 0, while starting from 0 would skip
            // it. With no match both outputs stay as they were.
            for (uint32_t i = *index + 1; i < s_pagesSkills.size(); ++i) {
                const PagesSkill& s = s_pagesSkills[i];
                if (s.chapter == chapter && s.profession == profession) {
                    *index = i;
                    *skill = s.id;
                    return true;
                }
            }
            return false;
        },
    .Flags =
        [](uint32_t skill) {
            // Ids may repeat in the table; the first entry with the id decides the flags.
            for (const PagesSkill& s : s_pagesSkills)
                if (s.id == skill)
                    return s.flags;
            return 0u;
        },
    .NameText = [](uint32_t) { return 0u; },
    .IconFile = [](uint32_t) { return 0u; },
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool s_ready = [] {
        StoreCartInstall(&PAGES_CART);
        StoreFileInstall(&PAGES_FILES);
        StoreSkillInstall(&PAGES_SKILLS);
        return true;
    }();
    (void)s_ready;
    qvfuzz::Input in(data, size);
    s_pagesRunFirst = in.U32();
    s_pagesRunEnd = in.U32();
    s_pagesTerritory = in.U8();
    s_pagesLanguage = in.U8();
    const uint32_t records = in.U8() % 8;
    // The records survive from one run to the next, so they are cleared before up to seven slots
    // are filled. A slot picked twice keeps the later values.
    for (ConstStoreItem& r : s_pagesRecords)
        r = ConstStoreItem{};
    for (uint32_t i = 0; i < records; ++i) {
        ConstStoreItem& r = s_pagesRecords[in.U8() % STORE_ITEMS];
        r.id = in.U32();
        r.category = in.U32();
        r.value0 = in.U8();
        for (uint32_t& f : r.file)
            f = in.U32();
    }
    // The modulus lets the state equal STORE_STATES itself as well as the values below it.
    StoreOnDrawBegin(in.U8() % (STORE_STATES + 1));
    StoreFileRequest(in.U32(), in.U8() & 1);
    StoreFileDiscardAll();
    // Discarding must close what the draw and the request opened and also leave the cache empty.
    if (s_pagesOpen || StoreFileCount())
        std::abort();

    const uint32_t item = in.U8();
    const uint32_t other = StoreDetailsEditionItem(item);
    if (other != STORE_ITEM_NONE && other >= STORE_ITEMS)
        std::abort();
    const uint32_t flags = in.U32();
    const uint64_t accessB = in.U32();
    StoreBannerLook look{};
    if (!StoreBannerLookOf(StoreBannerIndex(flags, accessB), &look))
        std::abort();
    const uint32_t bannerItem = StoreBannerItem(flags, accessB);
    if (bannerItem != STORE_NO_BANNER_ITEM && bannerItem >= STORE_ITEMS)
        std::abort();

    s_pagesSkills.clear();
    const uint32_t skills = in.U8() % 32;
    for (uint32_t i = 0; i < skills; ++i)
        s_pagesSkills.push_back({in.U32(), in.U8() % 8, in.U8() % 12, in.U32()});
    StoreSkillModel model;
    StoreSkillCounts counts{0, 0};
    // Build searches the skill table through PAGES_SKILLS, so the table has to be filled before
    // this call.
    model.Build(in.U8() % 64, &counts);
    // Each table entry may be counted once at most, so the two counts together cannot pass the
    // number of entries.
    if (counts.common + counts.other > skills)
        std::abort();
    // Six bytes cover the key, the length and at least one byte of name. Each pass consumes input,
    // so the loop ends.
    while (in.Left() >= 6) {
        const uint32_t key = in.U32();
        const uint32_t chars = in.U8();
        std::u16string name;
        // Setting the low bit keeps a unit from being zero, which would end the name early when it
        // is passed as a C string: 0x0000 becomes 0x0001.
        for (uint32_t c = 0; c < chars && in.Left(); ++c)
            name.push_back(char16_t(in.U16() | 1));
        model.SetName(key, name.c_str());
    }
    for (uint32_t r = 0; r < model.RowCount(); ++r) {
        const StoreSkillModel::Row& row = model.RowAt(r);
        if (row.group >= STORE_SKILL_GROUPS || model.PairCount(row) > 2)
            std::abort();
        // Heading rows hold a marker in first instead of an index. For the others, first = 4 with
        // two pairs needs a group of at least six.
        if (row.first != StoreSkillModel::HEADING &&
            row.first + model.PairCount(row) > model.Group(row.group).Count())
            std::abort();
    }
    // A stored name must be shorter than its limit, which leaves room for the terminator even when
    // the input name was up to 255 units long.
    for (uint32_t g = 0; g < STORE_SKILL_GROUPS; ++g)
        for (uint32_t i = 0; i < model.Group(g).Count(); ++i)
            if (std::u16string(model.Group(g)[i].name).size() >= STORE_SKILL_NAME_CHARS)
                std::abort();
    return 0;
}
