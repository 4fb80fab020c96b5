/*
 * Expands a 32-bit seed into a repeatable list of skills. One generator turns the deck seed into
 * twenty pack seeds, ten for regular packs and ten for elite ones, and a second generator per pack
 * draws from the profession's lists. Building a deck and asking whether a skill is in it both go
 * through ProfessionPack, so the two agree for decks of size 20. Build order, list order and the
 * number of generator calls all shape the result, so reordering any of them changes the decks that
 * existing seeds give.
 */
#include "const/constsealeddeck.h"

#include "base/rtl/random.h"
#include "const/const_local.h"

#include <algorithm>
#include <vector>

namespace {

struct SkillList {
    uint32_t count;
    uint32_t id[19];
};

struct DeckProfession {
    SkillList fixed; // SKILLS: none
    SkillList listA;
    SkillList listB;
    uint32_t regularCount;
    uint32_t eliteCount;
};

// Indexed by profession - 1.
constexpr DeckProfession s_deck[10] = {
    {{1, {1}}, {}, {}, 17, 3},
    {{2, {446, 3068}}, {}, {}, 19, 4},
    {{1, {SKILLS}}, {}, {}, 16, 4},
    {{1, {115}}, {5, {84, 83, 85, 1351, 805}}, {}, 20, 5},
    {{1, {40}}, {}, {}, 20, 5},
    {{1, {180}}, {}, {}, 20, 5},
    {{1, {814}},
     {9, {779, 1024, 948, 1025, 1637, 1026, 782, 1023, 783}},
     {5, {780, 1988, 1021, 1987, 1022}},
     17,
     3},
    {{1, {SKILLS}},
     {19,
      {2205, 1745, 1253, 920, 923, 1249, 921, 1252, 1747, 1251, 1247, 1748, 981, 2204, 963, 871,
       982, 1266, 911}},
     {},
     16,
     4},
    {{1, {1584}}, {}, {}, 17, 3},
    {{1, {1506}}, {}, {}, 17, 3},
};

// The order professions are built in; profession order[i] uses pack seeds r(i + 1) and r(i + 11).
constexpr uint32_t s_deckOrder[10] = {7, 5, 4, 6, 3, 1, 2, 10, 8, 9};

// Counts the entries other than the SKILLS placeholder: 2 for profession 2, 0 for professions 3
// and 8. The profession must already be known to be 1..10, since it indexes s_deck directly.
uint32_t FixedCount(uint32_t profession) {
    const SkillList& fixed = s_deck[profession - 1].fixed;
    uint32_t n = 0;
    for (uint32_t i = 0; i < fixed.count; ++i)
        n += fixed.id[i] != SKILLS;
    return n;
}

// The regular (0) or elite (1) list of a profession from the constant file.
const uint32_t* DeckList(uint32_t profession, uint32_t which, uint32_t* count) {
    // A row holds two list references, regular then elite. Rows start at profession 1, hence the
    // subtraction.
    const ConstListRef(*refs)[2] =
        ConstRow<ConstListRef[2]>(CONST_TABLE_SEALED_DECK, profession - 1);
    if (!refs) {
        *count = 0;
        return nullptr;
    }
    return ConstPoolWords((*refs)[which], count);
}

void TakeGuaranteed(CRandom& random, const SkillList& list, std::vector<uint32_t>* out,
                    std::vector<uint32_t>* pool, uint32_t* k) {
    // An empty list returns before the generator is called, so it does not shift the draws that
    // follow.
    if (!list.count)
        return;
    const uint32_t pick = random.GetUnsigned() % list.count;
    out->push_back(list.id[pick]);
    // The guaranteed skill uses up one of the k draws; the test keeps an unsigned k of 0 from
    // wrapping.
    if (*k)
        --*k;
    // The skills not picked stay available for the ordinary draws, in list order and ahead of the
    // main list.
    for (uint32_t i = 0; i < list.count; ++i)
        if (i != pick)
            pool->push_back(list.id[i]);
}

// One pack: guaranteed picks from lists A and B, then k draws without replacement.
void DrawPack(uint32_t packSeed, const uint32_t* main, uint32_t mainCount, const SkillList& listA,
              const SkillList& listB, uint32_t k, std::vector<uint32_t>* out) {
    CRandom random(packSeed);
    std::vector<uint32_t> pool;
    TakeGuaranteed(random, listA, out, &pool, &k);
    TakeGuaranteed(random, listB, out, &pool, &k);
    pool.insert(pool.end(), main, main + mainCount);
    // The pack ends up shorter than asked when the pool runs dry first.
    while (k > 0 && !pool.empty()) {
        const uint32_t i = random.GetUnsigned() % uint32_t(pool.size());
        out->push_back(pool[i]);
        // Erasing keeps the remaining skills in order. Moving the last one into the gap would be
        // faster but would change what later indices select.
        pool.erase(pool.begin() + i);
        --k;
    }
}

void PackSeeds(uint32_t seed, uint32_t seeds[20]) {
    // All twenty seeds are drawn even for a single profession, so its packs are the same alone as
    // in a whole deck.
    CRandom random(seed);
    for (uint32_t i = 0; i < 20; ++i)
        seeds[i] = random.GetUnsigned();
}

// Gives the zero-based build position: 0 for profession 7, 4 for profession 3. Profession 3
// therefore uses seeds[4] and seeds[14].
uint32_t OrderOf(uint32_t profession) {
    return uint32_t(std::find(std::begin(s_deckOrder), std::end(s_deckOrder), profession) -
                    std::begin(s_deckOrder));
}

// The regular pack of a profession (without its fixed skills) or its elite pack.
void ProfessionPack(const uint32_t seeds[20], uint32_t deckSize, uint32_t profession, bool elite,
                    std::vector<uint32_t>* out) {
    const uint32_t order = OrderOf(profession);
    const DeckProfession& p = s_deck[profession - 1];
    uint32_t count = 0;
    const uint32_t* list = DeckList(profession, elite ? 1 : 0, &count);
    if (elite) {
        DrawPack(seeds[10 + order], list, count, {}, {},
                 ConstSealedDeckEliteCount(deckSize, profession), out);
        return;
    }
    const uint32_t regular = ConstSealedDeckRegularCount(deckSize, profession);
    // Fixed skills count towards the regular size. Profession 7 at deck size 8 has 8 - 2 = 6
    // regular skills; one is fixed, leaving k = 5 for two guaranteed picks and three draws.
    const uint32_t fixed = FixedCount(profession);
    // A small deck may hold fewer regular skills than the profession has fixed ones.
    DrawPack(seeds[order], list, count, p.listA, p.listB, regular > fixed ? regular - fixed : 0,
             out);
}

bool DeckProfessionOk(uint32_t profession) {
    if (profession == CHAR_PROFESSION_NONE || profession >= CHAR_PROFESSIONS) {
        ConstLogBadArg("sealed-deck profession", profession);
        return false;
    }
    return true;
}

} // namespace

uint32_t ConstSealedDeckRegularCount(uint32_t deckSize, uint32_t profession) {
    if (!DeckProfessionOk(profession))
        return 0;
    // Size 20 takes its counts from the table, and they need not add up to 20: profession 2 has 19
    // + 4. Other sizes give a quarter, rounded down, to elites and the rest here, so 12 splits
    // into 9 and 3.
    return deckSize == SEALED_DECK_SIZE ? s_deck[profession - 1].regularCount
                                        : deckSize - deckSize / 4;
}

uint32_t ConstSealedDeckEliteCount(uint32_t deckSize, uint32_t profession) {
    if (!DeckProfessionOk(profession))
        return 0;
    return deckSize == SEALED_DECK_SIZE ? s_deck[profession - 1].eliteCount : deckSize / 4;
}

void ConstSealedDeckBuild(CArray<uint32_t>* skills, uint32_t seed, uint32_t deckSize,
                          uint32_t profession, bool skipElitePacks) {
    if (!seed)
        return;
    if (profession > SEALED_DECK_ALL_PROFESSIONS) {
        ConstLogBadArg("sealed-deck profession", profession);
        return;
    }
    uint32_t seeds[20];
    PackSeeds(seed, seeds);
    std::vector<uint32_t> out;
    // The output follows s_deckOrder, not profession number. Profession 0 matches no entry and
    // adds nothing in this loop.
    for (uint32_t p : s_deckOrder) {
        if (profession != SEALED_DECK_ALL_PROFESSIONS && profession != p)
            continue;
        const SkillList& fixed = s_deck[p - 1].fixed;
        for (uint32_t i = 0; i < fixed.count; ++i)
            if (fixed.id[i] != SKILLS)
                out.push_back(fixed.id[i]);
        ProfessionPack(seeds, deckSize, p, false, &out);
        if (!skipElitePacks)
            ProfessionPack(seeds, deckSize, p, true, &out);
    }
    if (profession == SEALED_DECK_ALL_PROFESSIONS || profession == CHAR_PROFESSION_NONE) {
        out.push_back(0);
        out.push_back(2);
    }
    for (uint32_t skill : out)
        skills->Add(skill);
}

bool ConstSealedDeckContainsSkill(uint32_t skill, uint32_t seed, uint32_t profession, bool elite) {
    if (!seed)
        return true;
    if (profession == CHAR_PROFESSION_NONE)
        return skill == 0 || skill == 2;
    // Unlike the build function, this accepts no value for all professions: 11 is logged and gives
    // false.
    if (!DeckProfessionOk(profession))
        return false;
    // Fixed skills are not part of the drawn pack, so they are looked up separately, and just for
    // the regular half.
    if (!elite) {
        const SkillList& fixed = s_deck[profession - 1].fixed;
        for (uint32_t i = 0; i < fixed.count; ++i)
            if (fixed.id[i] == skill && skill != SKILLS)
                return true;
    }
    uint32_t seeds[20];
    PackSeeds(seed, seeds);
    std::vector<uint32_t> pack;
    ProfessionPack(seeds, SEALED_DECK_SIZE, profession, elite, &pack);
    return std::find(pack.begin(), pack.end(), skill) != pack.end();
}

bool ConstSealedDeckMapUsesDeck(uint32_t mission) {
    return mission == 796 || (mission >= 823 && mission <= 836);
}

bool ConstSealedDeckMapAllowsAll(uint32_t mission) {
    return mission >= 721 && mission <= 725;
}
