/*
 * Turns the facts about one map location into an ordered list of image tokens, and holds the
 * tables that say how many images each list has. A build empties the caller's array, then picks
 * tokens by successor flag, world, state bits and kind, in that order of precedence. Token order
 * matters because later images lie over earlier ones. The pending rule is shared by the branches
 * that add a pulsing token, and the validity check measures a token's image index against the same
 * tables.
 */
#include "qv/ui/game/map/gmmapctllocationtag.h"

#include "base/rtl/err.h"

#include <iterator>

namespace gmmapctllocationtag {

constexpr uint32_t FLAG_ALWAYS_KNOWN = 0x10000;
constexpr uint32_t FLAG_SUCCESSOR = 0x8000000;
constexpr uint32_t FACTION_NONE = 4;
// This is one past the last real list index, so a fill token's list must not be passed to
// GmMapLocationListGet.
constexpr uint32_t FILL_LIST = 58; // fill tokens carry no list of their own
constexpr uint32_t T = IMAGE_TOKEN_TYPE_LIST_IMAGE;

// clang-format off
constexpr GmMapLocationSizeClass s_sizeClasses[] = {
    {256, 128, 128, 128, 2, 40, 27, 40, 27, 64, 64},
    {128, 64, 64, 64, 2, 8, 2, 8, 2, 30, 40},
    {128, 128, 32, 32, 16, 2, 0, 2, 0, 16, 2},
    {64, 32, 32, 32, 2, 3, 2, 3, 2, 15, 20},
    {256, 128, 128, 128, 2, 15, 23, 23, 15, 64, 64},
    {128, 64, 64, 64, 2, 10, 10, 10, 10, 32, 32},
    {128, 64, 64, 64, 2, 16, 13, 16, 13, 32, 32},
    {256, 128, 128, 128, 2, 30, 30, 30, 30, 64, 64},
    {256, 128, 128, 128, 2, 28, 22, 28, 22, 64, 64},
    {128, 64, 64, 64, 2, 7, 2, 7, 2, 32, 32},
    {256, 128, 128, 128, 2, 21, 21, 21, 21, 64, 64},
    {256, 128, 128, 128, 2, 23, 16, 23, 16, 64, 64},
    {256, 128, 128, 128, 2, 18, 18, 18, 18, 64, 64},
    {256, 128, 128, 128, 2, 17, 17, 17, 17, 64, 64},
    {128, 64, 64, 64, 2, 8, 8, 8, 8, 32, 32},
    {256, 128, 128, 128, 2, 36, 36, 36, 36, 64, 64},
    {256, 128, 128, 128, 2, 20, 20, 20, 20, 64, 64},
    {128, 64, 64, 64, 2, 0, 0, 0, 0, 32, 32},
    {64, 32, 32, 32, 2, 0, 0, 0, 0, 16, 16},
    {128, 64, 64, 64, 2, 16, 9, 16, 9, 32, 32},
    {128, 64, 64, 64, 2, 12, 12, 12, 12, 32, 32},
    {256, 128, 128, 128, 2, 18, 18, 18, 18, 64, 64},
    {256, 128, 256, 64, 2, 0, 0, 0, 0, 128, 56},
};

// Third column of the lists: a single list has one image, so tokens may use only index 0 of it;
// the others have as many images as their size class counts.
constexpr bool S = true, M = false;
// Tokens name these rows by position, with the numbers written out in CTokens. Inserting or moving
// a row shifts every later number there; the size check below catches a changed count but not a
// changed order.
constexpr GmMapLocationList s_lists[] = {
    {55410, 1, M, 17, 7},  {79517, 2, M, 17, 7},  {79518, 2, M, 21, 4},  {164508, 4, M, 17, 7},
    {164510, 5, M, 19, 7}, {164512, 0, M, 17, 7}, {337393, 1, M, 17, 7}, {175139, 0, M, 17, 7},
    {175141, 0, S, 21, 4}, {175143, 0, S, 17, 7}, {175145, 0, S, 17, 7}, {175147, 1, M, 17, 7},
    {175149, 3, M, 17, 7}, {175151, 1, M, 17, 7}, {175153, 6, M, 19, 7}, {175155, 8, M, 19, 7},
    {175157, 7, M, 19, 7}, {175159, 7, S, 19, 4}, {175161, 7, S, 19, 7}, {175163, 7, S, 19, 7},
    {175165, 7, S, 19, 7}, {175167, 8, M, 19, 7}, {175169, 9, M, 19, 7}, {175171, 7, M, 19, 7},
    {265592, 12, S, 21, 4}, {265594, 13, S, 19, 7}, {265596, 13, M, 19, 4}, {265594, 14, S, 19, 7},
    {265596, 14, M, 19, 4}, {229446, 11, M, 19, 7}, {229448, 12, M, 19, 7}, {229452, 12, S, 19, 7},
    {229454, 12, S, 19, 7}, {229456, 12, S, 19, 7}, {229458, 12, M, 19, 7}, {205483, 15, M, 19, 7},
    {205485, 16, M, 19, 7}, {275558, 10, M, 19, 7}, {229462, 11, M, 19, 7}, {229464, 12, M, 19, 7},
    {229468, 12, S, 19, 7}, {229470, 12, S, 19, 7}, {229472, 12, S, 19, 7}, {205487, 15, M, 19, 7},
    {205489, 16, M, 19, 7}, {329775, 17, M, 0, 7},  {329775, 18, M, 0, 7},  {329777, 19, M, 0, 7},
    {329776, 20, M, 0, 7},  {284001, 22, M, 19, 7}, {284003, 21, M, 19, 7}, {284005, 21, S, 21, 4},
    {284007, 21, S, 19, 7}, {284009, 21, S, 19, 7}, {284011, 21, S, 19, 7}, {284013, 21, M, 19, 7},
    {329779, 19, M, 0, 7},  {329778, 20, M, 0, 7},
};
// clang-format on
static_assert(std::size(s_lists) == LOCATION_IMAGE_LISTS);

// Lives for one build, since it keeps a reference to the facts and a pointer to the output. m_s
// packs two bits: bit 0 is the low bit of the state, bit 1 is set by FLAG_ALWAYS_KNOWN. m_hover is
// 0 or 1 and serves directly as an image index.
class CTokens {
  public:
    CTokens(const GmMapLocationFacts& f, CArray<GmMapImageToken>* out)
        : m_f(f), m_out(out), m_hover(f.hover ? 1 : 0), m_p(f.party),
          m_s((f.state & 1) | ((f.flags & FLAG_ALWAYS_KNOWN) ? 2 : 0)) {}

    void Build() {
        // The successor flag is tested before the world, so such a location never reaches the
        // world rules. State bit 0 moves the choice on: missions 374 and 383 use lists 25 and 26
        // when it is clear, 27 and 28 when it is set.
        if (m_f.flags & FLAG_SUCCESSOR) {
            const uint32_t m = m_f.mission;
            if (m == 374 || m == 383) {
                Add(T, 25 + 2 * (m_s & 1), 0);
                Add(T, 26 + 2 * (m_s & 1), m_hover);
            } else if (m >= 756 && m <= 758) {
                Add(T, 45 + (m_s & 1), m_hover);
            } else {
                Placeholder();
            }
            return;
        }
        switch (m_f.world) {
        case 0:
        case 1:
        case 3:
            Common();
            break;
        case 2:
            World2();
            break;
        case 4:
        case 5:
            World45();
            break;
        default:
            Placeholder();
            break;
        }
    }

  private:
    void Add(uint32_t type, uint32_t list, uint32_t image, uint32_t pulse = 0) {
        m_out->Add(GmMapImageToken{type, list, image, pulse});
    }
    void Placeholder() { Add(IMAGE_TOKEN_TYPE_PLACEHOLDER, 0, m_hover); }
    // First and Second read records as separate bits, bit 1 and bit 0. Steps instead compares the
    // same field as a number, so a value of 2 means First alone here but two record images there.
    bool First() const { return (m_f.records & 2) != 0; }
    bool Second() const { return (m_f.records & 1) != 0; }
    uint32_t P(uint32_t withParty, uint32_t without) const { return m_p ? withParty : without; }

    void Common() {
        const uint32_t k = m_f.kind, m = m_f.mission;
        // Bit 1 of m_s wins over kind: the location gets list 3, or list 4 when state bit 0 is set
        // as well, and nothing else.
        if (m_s & 2) {
            Add(T, 3 + (m_s & 1), m_hover);
            return;
        }
        // With only state bit 0 set, the image comes from one list of sixteen: 0 to 4, 5 to 9 and
        // 10 to 14 are variants picked by mission, 15 is fixed. Mission 37 has 37 % 5 = 2, so kind
        // 5 takes image 2, kind 13 image 7 and kind 1 image 12. Kinds outside these groups add no
        // token, not even a placeholder.
        if (m_s == 1) {
            uint32_t v = 0;
            if (k == 1 || k == 12 || k == 15)
                v = 10 + m % 5;
            else if (k == 4)
                v = 15;
            else if (k == 5 || k == 6 || k == 7 || k == 9)
                v = m % 5;
            else if (k == 13 || k == 19)
                v = 5 + m % 5;
            else
                return;
            Add(T, 1, v);
            // The pulse uses the same index in list 2, so it matches the variant chosen above.
            if (GmMapLocationIsPending(m_f))
                Add(T, 2, v, 1);
            return;
        }
        switch (k) {
        case 1:
        case 12:
        case 15:
            Add(T, 11, m_hover);
            break;
        case 2:
            // Without the party mode this kind gives no token, so callers must accept an empty
            // result.
            if (m_p)
                Add(T, 49, m_f.locationBit ? 0 : 1);
            break;
        case 4:
            Add(T, 0, m_hover);
            break;
        case 5:
            // Here the record images come before the base, unlike in Steps without the party mode.
            // World 0, no party, records 1 gives list 10, then 7, then 8 pulsing, because bit 1 is
            // still clear; records 3 gives 10, 9, 7 and no pulse.
            if (Second())
                Add(T, P(53, 10), 0);
            if (First())
                Add(T, P(52, 9), 0);
            Add(T, m_p ? (First() && Second() ? 55 : 50) : 7, m_hover);
            if (GmMapLocationIsPending(m_f))
                Add(T, P(51, 8), 0, 1);
            break;
        case 10:
            Add(T, 12, m_hover);
            break;
        case 11:
            Add(T, 5, m_hover);
            break;
        case 13:
            Add(T, 13, m_hover);
            break;
        case 17:
            // The image index shows the First bit here, not hover.
            Add(T, P(56, 47), First() ? 1 : 0);
            break;
        case 18:
            Add(T, P(57, 48), First() ? 1 : 0);
            break;
        case 19:
            Add(T, 6, m_hover);
            break;
        default:
            Placeholder();
            break;
        }
    }

    void Fill() {
        if (m_f.faction == FACTION_NONE)
            return;
        // The background goes in before the emblem so that the emblem lies over it.
        Add(IMAGE_TOKEN_TYPE_CHAPTER2_FACTION_FILL_BACKGROUND, FILL_LIST, m_hover);
        Add(IMAGE_TOKEN_TYPE_CHAPTER2_FACTION_FILL_EMBLEM, FILL_LIST, m_hover);
    }

    // The record steps of a mission: a base image without the party mode, one image per
    // record, the pulse while none, and the party mode's frame on top.
    void Steps(uint32_t base, uint32_t one, uint32_t two, uint32_t three, uint32_t pending,
               bool fill) {
        // Read as a count, each higher value keeping the images of the lower ones. For world 2
        // with records 2, no party gives base 16, the fill, 18 and 19; the party mode gives the
        // fill, 52, 53 and frame 50. Frame 55 replaces 50 from records 3 on.
        const uint32_t d = m_f.records;
        if (!m_p)
            Add(T, base, m_hover);
        if (fill)
            Fill();
        if (d > 0)
            Add(T, P(52, one), 0);
        if (d > 1)
            Add(T, P(53, two), 0);
        if (d > 2)
            Add(T, P(54, three), 0);
        if (GmMapLocationIsPending(m_f))
            Add(T, P(51, pending), 0, 1);
        if (m_p)
            Add(T, d < 3 ? 50 : 55, m_hover);
    }

    void World2() {
        // Any state bit sends the location to the shared rules, so the kinds below are reached
        // only with m_s at 0. The same holds in World45.
        if (m_s & 3) {
            Common();
            return;
        }
        switch (m_f.kind) {
        case 1:
        case 12:
        case 15:
            Add(T, 21, m_hover);
            break;
        case 2:
        case 18:
            Common();
            break;
        case 5:
        case 6:
            Steps(16, 18, 19, 20, 17, true);
            break;
        case 7:
        case 9:
            Add(T, 15, m_hover);
            Fill();
            break;
        case 10:
            Add(T, 22, m_hover);
            Fill();
            break;
        case 13:
            Add(T, 23, m_hover);
            Fill();
            break;
        default:
            Placeholder();
            break;
        }
    }

    void World45() {
        // Worlds 4 and 5 share the layout but not the lists. Kinds 1 and 18 have images only in
        // world 4 and kind 8 only in world 5; the other world gets a placeholder.
        const bool w4 = m_f.world == 4;
        if (m_s & 3) {
            Common();
            return;
        }
        switch (m_f.kind) {
        case 1:
            if (w4)
                Add(T, 34, m_hover);
            else
                Placeholder();
            break;
        case 2:
            Common();
            break;
        case 18:
            if (w4)
                Common();
            else
                Placeholder();
            break;
        case 5:
            if (w4)
                Steps(30, 31, 32, 33, 24, false);
            else
                Steps(39, 40, 41, 42, 24, false);
            break;
        case 8:
            if (w4)
                Placeholder();
            else
                Add(T, 37, m_hover);
            break;
        case 9:
            Add(T, w4 ? 29 : 38, m_hover);
            break;
        case 10:
            Add(T, w4 ? 35 : 43, m_hover);
            break;
        case 13:
            Add(T, w4 ? 36 : 44, m_hover);
            break;
        default:
            Placeholder();
            break;
        }
    }

    const GmMapLocationFacts& m_f;
    CArray<GmMapImageToken>* m_out;
    uint32_t m_hover;
    bool m_p;
    uint32_t m_s;
};

} // namespace gmmapctllocationtag

// World 0 looks at record bit 1 alone, so records 1 is still pending there, while worlds 2, 4 and
// 5 need records to be 0. Kind 6 can be pending only in world 2, and worlds 1 and 3 are never
// pending.
bool GmMapLocationIsPending(const GmMapLocationFacts& f) {
    const uint32_t k = f.kind;
    switch (f.world) {
    case 0:
        return k == 5 && !(f.records & 2);
    case 2:
        return (k == 5 || k == 6) && f.records == 0;
    case 4:
    case 5:
        return k == 5 && f.records == 0;
    default:
        return false;
    }
}

void GmMapLocationBuildTokens(const GmMapLocationFacts& f, CArray<GmMapImageToken>* tokens) {
    // Emptying first lets the caller reuse one array for successive builds without old tokens
    // remaining.
    tokens->SetCount(0);
    gmmapctllocationtag::CTokens(f, tokens).Build();
}

const GmMapLocationList& GmMapLocationListGet(uint32_t list) {
    ASSERTMSG(list < LOCATION_IMAGE_LISTS, "imageToken.imageListIndex < LOCATION_IMAGE_LISTS");
    return gmmapctllocationtag::s_lists[list];
}

const GmMapLocationSizeClass& GmMapLocationSizeClassGet(uint32_t sc) {
    ASSERTMSG(sc < std::size(gmmapctllocationtag::s_sizeClasses), "sizeClass < SIZE_CLASSES");
    return gmmapctllocationtag::s_sizeClasses[sc];
}

uint32_t GmMapLocationListImages(uint32_t list) {
    const GmMapLocationList& l = GmMapLocationListGet(list);
    return l.single ? 1 : GmMapLocationSizeClassGet(l.sizeClass).count;
}

bool GmMapLocationTokenValid(const GmMapImageToken& t) {
    switch (t.imageTokenType) {
    case IMAGE_TOKEN_TYPE_LIST_IMAGE:
        // The list index must be tested first: GmMapLocationListImages asserts on an index out of
        // range.
        return t.imageListIndex < LOCATION_IMAGE_LISTS &&
               t.imageIndex < GmMapLocationListImages(t.imageListIndex);
    case IMAGE_TOKEN_TYPE_CHAPTER2_FACTION_FILL_EMBLEM:
        return t.imageIndex < 2;
    case IMAGE_TOKEN_TYPE_CHAPTER2_FACTION_FILL_BACKGROUND:
        // Fill tokens carry FILL_LIST, which has no row, so the background's image count is taken
        // from list 14.
        return t.imageIndex < GmMapLocationListImages(14);
    case IMAGE_TOKEN_TYPE_PLACEHOLDER:
        return true;
    default:
        return false;
    }
}
