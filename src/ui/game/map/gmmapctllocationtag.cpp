/*
 * Shows a mission on the map as a tag frame with a name label and an image frame, the latter
 * holding a stack of image controls. Facts about the mission are gathered through the replaceable
 * s_location table, turned into an ordered token list by CTokens, and compared with the tokens on
 * display so that RebuildImages touches just the controls that differ. Messages about party mode,
 * guilds, challenges and the current mission start that path again. Clicks go the other way, from
 * image to tag to the tag's parent. The image lists are shared by the image frames and live until
 * the image class is terminated.
 */
#include "ui/game/map/gmmapctllocationtag.h"

#include "base/rtl/err.h"
#include "base/rtl/handle.h"
#include "base/rtl/log.h"
#include "base/rtl/random.h"
#include "base/util/file.h"
#include "controls/ctlimage.h"
#include "controls/ctltext.h"
#include "event/frame/frame.h"
#include "event/frame/frame_seams.h"
#include "event/frame/frameapi.h"
#include "event/frame/frameimagelist.h"
#include "event/frame/frameinput.h"
#include "text/coded.h"
#include "game/char/chclinote.h"
#include "const/const.h"
#include "game/guild/gucliapi.h"
#include "game/mission/mscliapi.h"
#include "game/party/pycliparty.h"
#include "ui/game/map/gmmaphelpers.h"
#include "ui/game/screen/gmctlbase.h"
#include "ui/root/uigmapi.h"
#include "ui/root/uitip.h"

#include <algorithm>
#include <cmath>
#include <iterator>

namespace gmmapctllocationtag {

// With this mission flag the location gets its own image pair whatever its kind, and stays
// clickable in state 1.
constexpr uint32_t FLAG_ALWAYS_KNOWN = 0x10000;
// Tested before the world is looked at, so a mission with this flag takes its images from its id
// alone.
constexpr uint32_t FLAG_SUCCESSOR = 0x8000000;
// Has to equal GM_MAP_FACTION_NONE, which GmMapLocationGather stores; otherwise locations without
// a holder would get a fill.
constexpr uint32_t FACTION_NONE = 4;
// One past the last entry of s_lists (0 to 57), so it must not be used as an index; Resolve uses
// list 14 for the background instead.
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

// Short forms for the column that says whether a list holds a single image, regardless of the
// count in its size class.
constexpr bool S = true, M = false;
// The position in this table is the list number that CTokens passes to Add, so entries cannot be
// moved or inserted without changing those calls. The same art may appear twice with different
// size classes, as in lists 25 and 27.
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

// Chooses the images for one set of facts and appends them bottom first; the position in the
// output later becomes both the child code and the layer of the control. Serves a single Build
// call and keeps a reference to the facts, which must outlive it.
class CTokens {
  public:
    // m_s packs two bits: bit 0 is the state (1 for the overview), bit 1 the always-known flag.
    // State 1 with flag 0x10000 gives 3, so a test for m_s == 1 means the overview of a location
    // that is not always known.
    CTokens(const GmMapLocationFacts& f, CArray<GmMapImageToken>* out)
        : m_f(f), m_out(out), m_hover(f.hover ? 1 : 0), m_p(f.party),
          m_s((f.state & 1) | ((f.flags & FLAG_ALWAYS_KNOWN) ? 2 : 0)) {}

    void Build() {
        if (m_f.flags & FLAG_SUCCESSOR) {
            const uint32_t m = m_f.mission;
            // Missions 374 and 383 stack two images: lists 25 and 26 in state 0, 27 and 28 in
            // state 1. Just the upper one changes with the mouse.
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
        // A mission without a record arrives with world ~0u and ends in the default case.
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
    // Image 1 stands for the hovered placeholder; Resolve turns it into the second colour.
    void Placeholder() { Add(IMAGE_TOKEN_TYPE_PLACEHOLDER, 0, m_hover); }
    // Record bit 1 is the first and bit 0 the second, so records == 2 means First without Second.
    bool First() const { return (m_f.records & 2) != 0; }
    bool Second() const { return (m_f.records & 1) != 0; }
    uint32_t P(uint32_t withParty, uint32_t without) const { return m_p ? withParty : without; }

    // Serves worlds 0, 1 and 3 fully. The other worlds come here for their overview and
    // always-known images and for some kinds, such as 2.
    void Common() {
        const uint32_t k = m_f.kind, m = m_f.mission;
        if (m_s & 2) {
            Add(T, 3 + (m_s & 1), m_hover);
            return;
        }
        // The overview's small images lie in one list of 16: 0 to 4 for kinds 5, 6, 7 and 9, 5 to
        // 9 for 13 and 19, 10 to 14 for 1, 12 and 15, and 15 for kind 4. The mission number
        // spreads tags over the five variants: mission 12 gives 2 for kind 5, 7 for kind 13 and 12
        // for kind 1. Other kinds show nothing.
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
            // The pulse uses the same index in list 2, so it matches the variant beneath it.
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
            // Outside the party mode this kind adds no token at all, not even the placeholder.
            if (m_p)
                Add(T, 49, m_f.locationBit ? 0 : 1);
            break;
        case 4:
            Add(T, 0, m_hover);
            break;
        case 5:
            // Record images go beneath the mission image, the pulse above it. Records 3 give lists
            // 10, 9, 7 without the party mode and 53, 52, 55 with it. Records 1 in world 0 give
            // 10, 7 and the pulse 8, as the first record is still lacking.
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
            // The image index tells whether the first record is held, so this kind has no hover
            // image.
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

    // Adds the background and then the emblem above it. The tokens do not say which faction holds
    // the location, so a change from one holder to another leaves them equal.
    void Fill() {
        if (m_f.faction == FACTION_NONE)
            return;
        Add(IMAGE_TOKEN_TYPE_CHAPTER2_FACTION_FILL_BACKGROUND, FILL_LIST, m_hover);
        Add(IMAGE_TOKEN_TYPE_CHAPTER2_FACTION_FILL_EMBLEM, FILL_LIST, m_hover);
    }

    // The record steps of a mission: a base image without the party mode, one image per
    // record, the pulse while none, and the party mode's frame on top.
    void Steps(uint32_t base, uint32_t one, uint32_t two, uint32_t three, uint32_t pending,
               bool fill) {
        // Here the two record bits are read as a number from 0 to 3, unlike in Common. World 2's
        // kind 5 with records 2 gives list 16, the fill, 18 and 19; in party mode it gives the
        // fill, 52, 53 and then 50.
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
        // Pending in worlds 2, 4 and 5 requires records 0, so the pulse never shares the stack
        // with a record image.
        if (GmMapLocationIsPending(m_f))
            Add(T, P(51, pending), 0, 1);
        // Stands in for the base image left out above, and so carries the hover image in party
        // mode. List 55 is for the full three records.
        if (m_p)
            Add(T, d < 3 ? 50 : 55, m_hover);
    }

    void World2() {
        // Either bit sends the location to the shared images, which contain no faction fill; a
        // held location therefore loses its fill in the overview.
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

    // Both worlds follow one pattern with different list numbers. Kinds that just one of them has,
    // such as 8 in world 5 or 18 in world 4, show the placeholder in the other.
    void World45() {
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
            // The record lists differ per world, but the pulse list 24 is common to both.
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

// Decides whether a location pulses. World 0 waits for record bit 1 alone, so records 1 still
// pulses, whereas worlds 2, 4 and 5 stop at the first record of either sort. Worlds 1 and 3 do not
// pulse.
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

// Empties the array first, so a caller may reuse one. The result can be empty, for example for
// kind 2 in world 0 without the party mode.
void GmMapLocationBuildTokens(const GmMapLocationFacts& f, CArray<GmMapImageToken>* tokens) {
    tokens->SetCount(0);
    gmmapctllocationtag::CTokens(f, tokens).Build();
}

// Fill tokens carry list 58 and would trip this assertion, so their type has to be checked before
// their list is looked up.
const GmMapLocationList& GmMapLocationListGet(uint32_t list) {
    ASSERTMSG(list < LOCATION_IMAGE_LISTS, "imageToken.imageListIndex < LOCATION_IMAGE_LISTS");
    return gmmapctllocationtag::s_lists[list];
}

const GmMapLocationSizeClass& GmMapLocationSizeClassGet(uint32_t sc) {
    ASSERTMSG(sc < std::size(gmmapctllocationtag::s_sizeClasses), "sizeClass < SIZE_CLASSES");
    return gmmapctllocationtag::s_sizeClasses[sc];
}

// List 1 has size class 2 and so 16 images; list 8 is marked single and has 1, though its size
// class says 2.
uint32_t GmMapLocationListImages(uint32_t list) {
    const GmMapLocationList& l = GmMapLocationListGet(list);
    return l.single ? 1 : GmMapLocationSizeClassGet(l.sizeClass).count;
}

// A fill token is judged by its image index alone, since its list number lies outside the table.
// The background is measured against list 14, the one Resolve draws it from.
bool GmMapLocationTokenValid(const GmMapImageToken& t) {
    switch (t.imageTokenType) {
    case IMAGE_TOKEN_TYPE_LIST_IMAGE:
        return t.imageListIndex < LOCATION_IMAGE_LISTS &&
               t.imageIndex < GmMapLocationListImages(t.imageListIndex);
    case IMAGE_TOKEN_TYPE_CHAPTER2_FACTION_FILL_EMBLEM:
        return t.imageIndex < 2;
    case IMAGE_TOKEN_TYPE_CHAPTER2_FACTION_FILL_BACKGROUND:
        return t.imageIndex < GmMapLocationListImages(14);
    case IMAGE_TOKEN_TYPE_PLACEHOLDER:
        return true;
    default:
        return false;
    }
}

namespace gmmapctllocationtag {

// Tag and image frame both listen for this: the tag adds or removes the image frame, the image
// frame chooses its images anew.
constexpr uint32_t TAG_UI_PARTY_FLAG10 = 0x10000118;
constexpr uint32_t TAG_UI_MISSION_A = 0x10000152, TAG_UI_MISSION_B = 0x10000153;
constexpr uint32_t TAG_STYLES = 0x300;
constexpr uint32_t TAG_PLACEMENT = 0x103;
constexpr uint32_t LIST_FLAGS = 18;
constexpr uint32_t TRAVEL_CURSOR_FILE = 36880;
constexpr uint32_t LABEL_STYLE_ICON = 8, LABEL_STYLE_PLAIN = 7;
constexpr uint32_t LABEL_QUEST_COLOR = 0xFF00FF00;
constexpr uint32_t KIND_PARTY_ONLY = 2;
// Lets a location of kind 2 have an image frame during the party mode even though its location
// flags show no icon.
constexpr uint32_t FLAG_PARTY_IMAGE = 0x10000000;
constexpr uint32_t PLACEHOLDER_COLOR = 0xFFB000B0, PLACEHOLDER_HOVER_COLOR = 0xFFFF00FF;
constexpr float PLACEHOLDER_SIZE = 64, EMBLEM_SIZE = 24;
// The two timers take turns: each starts its own fade and then sets the other one.
constexpr uint32_t TIMER_PULSE_UP = 0, TIMER_PULSE_DOWN = 1;
// One cycle lasts 0.2 + 1.1 = 1.3 seconds, and the start spread equals it, so first pulses fall
// anywhere within a whole cycle.
constexpr float PULSE_LOW = 0.2f, PULSE_HIGH = 0.5f, PULSE_UP_SECONDS = 0.2f,
                PULSE_DOWN_SECONDS = 1.1f, PULSE_START_SPREAD = 1.3f;
constexpr uint32_t FADE_LINEAR = 0, FADE_AT_ONCE = 4;

// Bit `index` of a service's bit array; an index beyond the array counts as clear.
bool BitOf(const uint32_t* bits, uint32_t words, uint32_t index) {
    // Index 70 is bit 6 of word 2. The word count is compared before the read, so an id beyond the
    // array is never used to reach into memory.
    return bits && index / 32 < words && (bits[index / 32] >> (index % 32) & 1);
}

const ConstMissionClientData* DefaultMission(uint32_t mission) {
    return GmMapQuery().ConstMissionGet(mission);
}
uint32_t DefaultKind(uint32_t mission) {
    return UiGetMapLocationKind(mission);
}
bool DefaultPartyMode() {
    return PartyCliTestStateBit4() != 0;
}
// Party mode has its own pair of record bits; the mask keeps the result between 0 and 3.
uint32_t DefaultRecords(uint32_t mission, bool party) {
    return (party ? CharCliMissionTestBitsCD(mission) : CharCliMissionTestBitsAB(mission)) & 3;
}
bool DefaultLocationBit(uint32_t mission) {
    uint32_t words = 0;
    const uint32_t* bits = CharCliGetLocationBits(&words);
    return BitOf(bits, words, mission);
}
bool DefaultUnlocked(uint32_t id) {
    uint32_t words = 0;
    const uint32_t* bits = CharCliGetUnlockBits(&words);
    return BitOf(bits, words, id);
}
// Declared ahead because the table below needs its address; the body follows after the namespace.
uint32_t DefaultCurrentMission();

constexpr GmMapLocationProcs s_locationDefault = {
    .mission = DefaultMission,
    .kind = DefaultKind,
    .partyMode = DefaultPartyMode,
    .records = DefaultRecords,
    .locationBit = DefaultLocationBit,
    .unlocked = DefaultUnlocked,
    .faction = GmMapGetLocationFaction,
    .locationFlags = GmMapGetLocationFlags,
    .questMission = GmMapGetQuestMission,
    .currentMission = DefaultCurrentMission,
};
// Not null at any time: GmMapLocationInstall puts the default table back when given null, so
// callers use it without a check.
const GmMapLocationProcs* s_location = &s_locationDefault;

// Shared by every image frame while the class is in use.
HFrameImageList s_imageLists[LOCATION_IMAGE_LISTS];
// Lets both class initialisation and the creation of an image frame ask for the lists while they
// are made just once.
bool s_listsMade = false;

// A single-image list passes the image size as its art size, with a count of 1. List 8, of size
// class 0, is thus created as one image of 128 by 128 instead of two cut from 256 by 128.
void MakeLists() {
    for (uint32_t i = 0; i < LOCATION_IMAGE_LISTS; ++i) {
        const GmMapLocationList& l = s_lists[i];
        const GmMapLocationSizeClass& c = s_sizeClasses[l.sizeClass];
        const Coord2u image{c.imageW, c.imageH};
        char16_t path[FILE_ID_PATH_CHARS];
        FileIdToPath(l.artFile, path);
        s_imageLists[i] = FrameImageListCreate(l.a, l.b, LIST_FLAGS, image,
                                               l.single ? image : Coord2u{c.artW, c.artH}, path,
                                               l.single ? 1 : c.count);
    }
    s_listsMade = true;
}

// Clears the handles and the flag together, so that a later class initialisation or image frame
// makes the lists again.
void ReleaseLists() {
    for (HFrameImageList& l : s_imageLists)
        if (l) {
            HandleClose(l);
            l = nullptr;
        }
    s_listsMade = false;
}

// What an image control shows for a token, and where its anchor lies.
struct TokenImage {
    CtlImgImage image;
    // The anchor is a point within the image, in pixels from its top left corner; the layout puts
    // it on the centre of the image frame.
    Coord2f anchor, size;
    // Margins left out when the frame is measured, though the control is still drawn at its full
    // size.
    float insetL, insetT, insetR, insetB;
};

// With withMaterial false just the geometry is filled in, which is enough for layout and measuring
// and makes no renderer objects. With true the result may hold a material, and the caller has to
// release it.
TokenImage Resolve(const GmMapImageToken& t, bool withMaterial) {
    TokenImage r{};
    // Covers the whole texture by default; an image list replaces this with the part that holds
    // its image.
    r.image.uvSize = {1, 1};
    const auto fromList = [&](uint32_t list, uint32_t image) {
        const GmMapLocationSizeClass& c = s_sizeClasses[s_lists[list].sizeClass];
        r.anchor = {float(c.anchorX), float(c.anchorY)};
        r.size = {float(c.imageW), float(c.imageH)};
        r.insetL = float(c.insetL);
        r.insetT = float(c.insetT);
        r.insetR = float(c.insetR);
        r.insetB = float(c.insetB);
        // When a list has no handle the geometry above still stands, so layout works and the image
        // just has no material.
        if (withMaterial && s_imageLists[list])
            r.image.material =
                FrameImageListGetImage(s_imageLists[list], image, &r.image.uvSize, &r.image.uvPos);
    };
    switch (t.imageTokenType) {
    case IMAGE_TOKEN_TYPE_LIST_IMAGE:
        fromList(t.imageListIndex, t.imageIndex);
        break;
    case IMAGE_TOKEN_TYPE_CHAPTER2_FACTION_FILL_BACKGROUND:
        // The holder's team tint needs a texture of its own; the list image stands untinted.
        fromList(14, t.imageIndex);
        break;
    case IMAGE_TOKEN_TYPE_CHAPTER2_FACTION_FILL_EMBLEM:
        // No guild service answers for the holder yet: the emblem has no material.
        r.anchor = {EMBLEM_SIZE / 2, EMBLEM_SIZE / 2};
        r.size = {EMBLEM_SIZE, EMBLEM_SIZE};
        break;
    default: {
        r.anchor = {PLACEHOLDER_SIZE / 2, PLACEHOLDER_SIZE / 2};
        r.size = {PLACEHOLDER_SIZE, PLACEHOLDER_SIZE};
        if (withMaterial) {
            const uint32_t color = t.imageIndex == 1 ? PLACEHOLDER_HOVER_COLOR : PLACEHOLDER_COLOR;
            const FrameRendererProcs& gr = FrameRendererGet();
            // The texture handle is given back as soon as the material has been made; the material
            // alone leaves with the result.
            if (HANDLE texture = gr.grTextureCreateSolid(color)) {
                r.image.material = gr.grMaterialCreate(texture, 7, 0, 0x3E0, 0);
                gr.grTextureRelease(texture);
            }
        }
        break;
    }
    }
    r.image.naturalSize = r.size;
    return r;
}

// State of one image frame. Entry i of current describes the child with code CHILD_IMAGE_FIRST +
// i, and layout, measuring and pulsing rely on that match.
struct CLocationImage final : CUiCtl {
    void OnCreate(void* const* record) override;

    uint32_t frameId = 0;
    uint32_t mission = 0;
    CArray<GmMapImageToken> current{16};
    // Either 0 or 1; the message that sets it refuses other values.
    uint32_t state = 0;
};

bool HasPulse(const CArray<GmMapImageToken>& tokens) {
    for (const GmMapImageToken& t : tokens)
        if (t.pulse)
            return true;
    return false;
}

void ApplyToken(uint32_t control, const GmMapImageToken& t) {
    TokenImage r = Resolve(t, true);
    FrameSendMsg(control, CTL_IMG_MSG_SET_IMAGE, &r.image, nullptr);
    // Gives up the reference obtained from Resolve, once the control has been handed the image.
    if (r.image.material)
        FrameRendererGet().grMaterialRelease(r.image.material);
    CtlImgTransforms none{0, nullptr};
    FrameSendMsg(control, CTL_IMG_MSG_SET_TRANSFORMS, &none, nullptr);
    // A pulsing image starts at the low opacity, where its first rise begins. A steady one is set
    // to full at once, since the control may have been reused from a pulsing token and be faded.
    if (t.pulse)
        FrameSetOpacity(control, PULSE_LOW);
    else
        FrameFadeOpacity(control, 1, 1, 0, FADE_AT_ONCE);
}

// Brings the controls in line with the present facts by position: changed tokens are applied to
// the existing control, missing controls are created and surplus ones destroyed. Moving the mouse
// over mission images {7, pulse 8} changes the first token alone, so the pulse runs on
// undisturbed.
void RebuildImages(CLocationImage* img) {
    CArray<GmMapImageToken> next{16};
    GmMapLocationBuildTokens(
        GmMapLocationGather(img->mission, img->state, FrameIsMouseOver(img->frameId)), &next);
    // The pulse and the size are taken before current changes; measuring asks this same frame,
    // which answers from current.
    const bool hadPulse = HasPulse(img->current);
    const Coord2f oldSize = FrameMeasure(img->frameId, Coord2f{0, 0});
    CArray<GmMapImageToken>& cur = img->current;
    for (uint32_t i = 0; i < std::min(cur.Count(), next.Count()); ++i) {
        if (cur[i] == next[i])
            continue;
        if (uint32_t control = FrameGetChild(img->frameId, CHILD_IMAGE_FIRST + i))
            ApplyToken(control, next[i]);
        cur[i] = next[i];
    }
    // The layer equals the index, which keeps later tokens above earlier ones.
    for (uint32_t i = cur.Count(); i < next.Count(); ++i) {
        const uint32_t control = FrameCreate(img->frameId, TAG_STYLES, CHILD_IMAGE_FIRST + i,
                                             CtlImgProc, nullptr, nullptr);
        if (control) {
            FrameSetLayer(control, int32_t(i));
            ApplyToken(control, next[i]);
        }
        // Recorded even if no control could be made, so the following tokens keep their index and
        // child code.
        cur.Add(next[i]);
    }
    // Must run before current is shortened, because its old count marks the last control to
    // destroy.
    for (uint32_t i = next.Count(); i < cur.Count(); ++i)
        if (uint32_t control = FrameGetChild(img->frameId, CHILD_IMAGE_FIRST + i))
            FrameDestroy(control);
    cur.SetCount(next.Count());
    const bool hasPulse = HasPulse(cur);
    // Timers are touched just when the pulse appears or disappears, so an ordinary rebuild does
    // not break the rhythm of a running one.
    if (hadPulse && !hasPulse) {
        FrameKillTimer(img->frameId, TIMER_PULSE_UP);
        FrameKillTimer(img->frameId, TIMER_PULSE_DOWN);
    } else if (!hadPulse && hasPulse) {
        // Tags start at random moments so that they do not pulse in step.
        FrameSetTimer(img->frameId, TIMER_PULSE_UP, RandomFloat() * PULSE_START_SPREAD);
    }
    const Coord2f size = FrameMeasure(img->frameId, Coord2f{0, 0});
    // The frame's size is updated only if the visible extent really changed; the tolerance absorbs
    // rounding.
    if (std::fabs(size.x - oldSize.x) > 0.01f || std::fabs(size.y - oldSize.y) > 0.01f)
        FrameUpdateSize(img->frameId);
}

void Pulse(CLocationImage* img, uint32_t timer) {
    const bool up = timer == TIMER_PULSE_UP;
    for (uint32_t i = 0; i < img->current.Count(); ++i) {
        if (!img->current[i].pulse)
            continue;
        if (uint32_t control = FrameGetChild(img->frameId, CHILD_IMAGE_FIRST + i))
            FrameFadeOpacity(control, up ? PULSE_LOW : PULSE_HIGH, up ? PULSE_HIGH : PULSE_LOW,
                             up ? PULSE_UP_SECONDS : PULSE_DOWN_SECONDS, FADE_LINEAR);
    }
    FrameSetTimer(img->frameId, up ? TIMER_PULSE_DOWN : TIMER_PULSE_UP,
                  up ? PULSE_UP_SECONDS : PULSE_DOWN_SECONDS);
}

// Reads kind and flags afresh, so a change counts without a rebuild. Kind 2 is refused in both
// states. A mission without a record has flags 0 and can be clicked in state 0 but not in state 1.
bool Clickable(const CLocationImage* img) {
    const ConstMissionClientData* r = s_location->mission(img->mission);
    if (s_location->kind(img->mission) == KIND_PARTY_ONLY)
        return false;
    const uint32_t flags = r ? r->missionFlags : 0;
    return !(img->state == 1 && !(flags & (FLAG_SUCCESSOR | FLAG_ALWAYS_KNOWN)));
}

// Answers messages for a living image frame. A result of 0 or more is final; -1 lets
// GmMapLocationImageProc pass the message on to the base control.
int ImageMessage(CLocationImage* img, const FrameMsgHdr* hdr, void* p1) {
    const uint32_t id = hdr->frameId;
    switch (hdr->msgId) {
    case FRAME_MSG_HIT_TEST_CLIENT:
        if (!Clickable(img)) {
            if (p1 && static_cast<FrameMsgHitTest*>(p1)->result)
                *static_cast<FrameMsgHitTest*>(p1)->result = 0;
            return 1;
        }
        break;
    case FRAME_MSG_MOUSE_DOWN:
        if (p1) {
            const auto& m = *static_cast<const FrameMsgMouse*>(p1);
            // Other buttons raise nothing. The double-click bit is added to the click code, so the
            // double-click code has to be the next number.
            if (m.button == FRAME_MOUSE_BUTTON_LEFT)
                FrameNotifyParent(id, GM_MAP_TAG_NOTIFY_CLICK + (m.doubleClick & 1), nullptr,
                                  nullptr);
        }
        break;
    // Hover is part of the facts, so entering or leaving picks the other image of a pair.
    case FRAME_MSG_MOUSE_OVER:
    case TAG_UI_PARTY_FLAG10:
        RebuildImages(img);
        break;
    case FRAME_MSG_RECT_CHANGED:
        if (p1) {
            // In a client area of 100 by 80, an image with its anchor at 64, 64 is placed at -14,
            // -24. Negative positions are normal, because the frame is measured without the
            // images' margins.
            const Coord2f size = static_cast<const FrameMsgRectChanged*>(p1)->clientSize;
            for (uint32_t i = img->current.Count(); i-- > 0;) {
                const TokenImage r = Resolve(img->current[i], false);
                if (uint32_t control = FrameGetChild(id, CHILD_IMAGE_FIRST + i))
                    FrameSetRect(control, Coord2f{size.x / 2 - r.anchor.x, size.y / 2 - r.anchor.y},
                                 r.size);
            }
        }
        break;
    case FRAME_MSG_MEASURE:
        if (p1 && static_cast<FrameMsgMeasure*>(p1)->result) {
            // The largest visible extent among the stacked images, not their sum. List 16 has
            // images of 128 with insets of 30 on each side, so it asks for 68 by 68. Without
            // tokens the answer is 0 by 0.
            Coord2f want{0, 0};
            for (const GmMapImageToken& t : img->current) {
                const TokenImage r = Resolve(t, false);
                want.x = std::max(want.x, r.size.x - r.insetL - r.insetR);
                want.y = std::max(want.y, r.size.y - r.insetT - r.insetB);
            }
            *static_cast<FrameMsgMeasure*>(p1)->result = want;
            return 1;
        }
        break;
    case FRAME_MSG_TIMER:
        if (p1)
            Pulse(img, static_cast<const FrameMsgTimer*>(p1)->code);
        break;
    case GM_MAP_TAG_MSG_GET_MISSION:
        if (p1)
            *static_cast<uint32_t*>(p1) = img->mission;
        return 1;
    case GM_MAP_TAG_MSG_SET_STATE: {
        const auto state = uint32_t(reinterpret_cast<uintptr_t>(p1));
        // Unknown states are answered but change nothing.
        if (state > 1)
            return 1;
        if (state != img->state) {
            img->state = state;
            RebuildImages(img);
            // New tokens may have other anchors and sizes even if the measured extent is the same,
            // so the layout is renewed in any case.
            FrameInvalidateLayout(id);
        }
        return 1;
    }
    case UI_MSG_GUILD_LIST: {
        const ConstMissionClientData* r = s_location->mission(img->mission);
        // Equal fill tokens can stand for different holders, and the comparison in RebuildImages
        // would then keep the old controls. Destroying them and emptying current forces each image
        // to be made anew.
        if (r && r->factionThreshold) {
            for (uint32_t i = 0; i < img->current.Count(); ++i)
                if (uint32_t control = FrameGetChild(id, CHILD_IMAGE_FIRST + i))
                    FrameDestroy(control);
            img->current.SetCount(0);
            RebuildImages(img);
        }
        break;
    }
    case UI_MSG_CHAR_CHALLENGE_REMOVED: {
        const ConstMissionClientData* r = s_location->mission(img->mission);
        const auto* removed = static_cast<const UiMsgChallengeRemoved*>(p1);
        // Three conditions guard the rebuild: the notice carries data, it names this mission's
        // challenge, and that challenge still counts as unlocked.
        if (removed && r && uint32_t(removed->id) == r->challenge &&
            s_location->unlocked(r->challenge))
            RebuildImages(img);
        break;
    }
    case TAG_UI_MISSION_A:
    case TAG_UI_MISSION_B:
        // The other locations look the same before and after these messages, so just the current
        // mission's frame does the work.
        if (s_location->currentMission() == img->mission)
            RebuildImages(img);
        break;
    default:
        break;
    }
    return -1;
}

// The outer frame of a location. It owns the label and the image frame as children, finds them by
// child code when needed, and so keeps no handles that could go stale.
struct CLocationTag final : CUiCtl {
    void OnCreate(void* const* record) override;
    void OnLayout(const FrameMsgRectChanged* m) override;

    uint32_t frameId = 0;
    uint32_t mission = 0;
};

// Falls back to text id 0 for a mission without a record.
const char16_t* NameText(uint32_t mission) {
    const ConstMissionClientData* r = s_location->mission(mission);
    return TextEncodeId(r ? r->name : 0);
}

// Creates or destroys the image frame to fit the location's flags and the party mode, and does
// nothing if it already fits, so it can be called at creation and again on each party message.
void EnsureImageFrame(CLocationTag* tag) {
    const uint32_t flags = s_location->locationFlags(tag->mission);
    const ConstMissionClientData* r = s_location->mission(tag->mission);
    const bool wanted = (flags & GM_MAP_LOCATION_ICON) ||
                        (r && s_location->kind(tag->mission) == KIND_PARTY_ONLY &&
                         (r->missionFlags & FLAG_PARTY_IMAGE) && s_location->partyMode());
    const uint32_t have = FrameGetChild(tag->frameId, GM_MAP_TAG_CHILD_IMAGE);
    if (wanted && !have) {
        // The mission id itself travels in the pointer argument, not its address;
        // CLocationImage::OnCreate casts it back.
        const uint32_t image =
            FrameCreate(tag->frameId, TAG_STYLES, GM_MAP_TAG_CHILD_IMAGE, GmMapLocationImageProc,
                        reinterpret_cast<void*>(uintptr_t(tag->mission)), nullptr);
        if (!image)
            return;
        FrameSetLayer(image, 0);
        // The name appears as a tooltip when there is an icon but no label to show it.
        if ((flags & GM_MAP_LOCATION_ICON) && !(flags & GM_MAP_LOCATION_NAME)) {
            const char16_t* name = NameText(tag->mission);
            uint32_t chars = 0;
            while (name[chars])
                ++chars;
            // The size is in bytes and includes the terminator: a name of 5 characters passes 12.
            FrameSetTooltip(image, 0, UiTipTextProc, name,
                            (chars + 1) * uint32_t(sizeof(char16_t)));
        }
    } else if (!wanted && have) {
        FrameDestroy(have);
    }
}

void ColorLabel(const CLocationTag* tag) {
    const uint32_t label = FrameGetChild(tag->frameId, GM_MAP_TAG_CHILD_LABEL);
    if (!label)
        return;
    const uint32_t quest = s_location->questMission();
    // The label is green for the quest's own mission. Mission 17 also turns green when the quest
    // mission is 837.
    const bool green = quest == tag->mission || (tag->mission == 17 && quest == 837);
    const uint32_t color = green ? LABEL_QUEST_COLOR : 0;
    CtlTextSetColor(label, &color);
}

} // namespace gmmapctllocationtag

uint32_t gmmapctllocationtag::DefaultCurrentMission() {
    return MissionCliGetMissionId();
}

using namespace gmmapctllocationtag;

// Keeps the pointer, not a copy, so the table must live as long as it is installed. Frames already
// open pick up the new answers at their next message.
void GmMapLocationInstall(const GmMapLocationProcs* procs) {
    s_location = procs ? procs : &s_locationDefault;
}

// Takes a snapshot of what CTokens needs, so that choosing images makes no service calls.
GmMapLocationFacts GmMapLocationGather(uint32_t mission, uint32_t state, bool hover) {
    GmMapLocationFacts f{};
    f.mission = mission;
    f.state = state;
    f.hover = hover;
    // Set before the early return, since the zero left by the initialiser is not the value for no
    // faction.
    f.faction = GM_MAP_FACTION_NONE;
    const ConstMissionClientData* r = s_location->mission(mission);
    if (!r) {
        f.world = ~0u; // no record: the placeholder
        return f;
    }
    f.world = r->world;
    f.kind = s_location->kind(mission);
    f.flags = r->missionFlags;
    f.party = s_location->partyMode();
    // Party mode is read first because it decides which record bits are asked for. The mask
    // upholds the range of 0 to 3 for replacement tables too.
    f.records = s_location->records(mission, f.party) & 3;
    f.locationBit = s_location->locationBit(mission);
    f.faction = s_location->faction(mission);
    return f;
}

void CLocationImage::OnCreate(void* const* record) {
    frameId = FrameId();
    mission = uint32_t(reinterpret_cast<uintptr_t>(record ? record[0] : nullptr));
    // Covers a frame created while the lists are not there, whether not yet made or already
    // released.
    if (!s_listsMade)
        MakeLists();
    if (s_location->locationFlags(mission) & GM_MAP_LOCATION_TRAVEL) {
        char16_t path[FILE_ID_PATH_CHARS];
        FileIdToPath(TRAVEL_CURSOR_FILE, path);
        FrameSetCursorEx(frameId, path, Coord2i{0, 0});
    }
    // The first rebuild starts from an empty current and therefore creates all the controls.
    RebuildImages(this);
    for (uint32_t msg :
         {uint32_t(UI_MSG_GUILD_LIST), TAG_UI_PARTY_FLAG10, uint32_t(UI_MSG_CHAR_CHALLENGE_REMOVED),
          TAG_UI_MISSION_A, TAG_UI_MISSION_B})
        FrameRegisterMsg(frameId, msg);
}

int GmMapLocationImageProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    // Class messages concern the shared lists and have no object behind them. Creation and
    // destruction go straight to UiCtlProc, which manages the object, and the remaining messages
    // need that object to be found first.
    switch (hdr->msgId) {
    case FRAME_MSG_CLASS_INIT:
        if (!s_listsMade)
            MakeLists();
        return FrameCallBaseProc(hdr, p1, p2);
    case FRAME_MSG_CLASS_TERM:
        ReleaseLists();
        return FrameCallBaseProc(hdr, p1, p2);
    case FRAME_MSG_CREATE:
    case FRAME_MSG_DESTROY:
        return UiCtlProc<CLocationImage>(hdr, p1, p2);
    default:
        break;
    }
    CLocationImage* img = GmCtlFind<CLocationImage>(hdr);
    if (!img)
        return UiCtlProc<CLocationImage>(hdr, p1, p2);
    const int answered = ImageMessage(img, hdr, p1);
    return answered >= 0 ? answered : UiCtlProc<CLocationImage>(hdr, p1, p2);
}

void CLocationTag::OnCreate(void* const* record) {
    const uint32_t id = FrameId();
    frameId = id;
    const void* create = record ? record[0] : nullptr;
    // Unlike the image frame, the tag receives the address of the id; without one it takes
    // MISSIONS as its mission.
    mission = create ? *static_cast<const uint32_t*>(create) : MISSIONS;
    FrameSetMouseFlags(id, 0, ~0u);
    const uint32_t flags = s_location->locationFlags(mission);
    if (flags & GM_MAP_LOCATION_NAME) {
        const uint32_t label =
            FrameCreate(id, TAG_STYLES, GM_MAP_TAG_CHILD_LABEL, CtlTextProc, nullptr, nullptr);
        if (label) {
            CtlTextSetCodedText(label, NameText(mission));
            // One layer above the image frame, so the name stays readable where the two overlap.
            FrameSetLayer(label, 1);
            FrameSetTextStyle(label, (flags & GM_MAP_LOCATION_ICON) ? LABEL_STYLE_ICON
                                                                    : LABEL_STYLE_PLAIN);
        }
    }
    EnsureImageFrame(this);
    // Has to come after the label is created, as it does nothing without one.
    ColorLabel(this);
    for (uint32_t msg : {TAG_UI_PARTY_FLAG10, uint32_t(UI_MSG_CHAR_CHALLENGE_ACTIVE),
                         uint32_t(UI_MSG_CHAR_CHALLENGE_ABANDONED)})
        FrameRegisterMsg(id, msg);
}

void CLocationTag::OnLayout(const FrameMsgRectChanged* m) {
    if (!m)
        return;
    const Coord2f size = m->clientSize;
    // An empty client area is skipped and the children keep their rectangles until there is a real
    // size.
    if (size.x != 0 && size.y != 0)
        for (uint32_t code : {GM_MAP_TAG_CHILD_LABEL, GM_MAP_TAG_CHILD_IMAGE})
            if (uint32_t child = FrameGetChild(frameId, code)) {
                // Both children get the whole client area as margins; TAG_PLACEMENT settles where
                // each one lies within it.
                Rect2f margins{0, 0, size.x, size.y};
                FrameLayoutInMargins(child, TAG_PLACEMENT, &margins, nullptr);
            }
}

int GmMapLocationTagProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    const uint32_t id = hdr->frameId;
    CLocationTag* tag = GmCtlFind<CLocationTag>(hdr);
    if (!tag)
        return UiCtlProc<CLocationTag>(hdr, p1, p2);
    switch (hdr->msgId) {
    case FRAME_MSG_NOTIFY:
        if (p1) {
            const auto& n = *static_cast<const FrameNotify*>(p1);
            // Clicks are accepted from the image child alone and raised again under the tag's own
            // id, so the parent never deals with the inner frame.
            if (n.code == GM_MAP_TAG_CHILD_IMAGE && (n.notifyId == GM_MAP_TAG_NOTIFY_CLICK ||
                                                     n.notifyId == GM_MAP_TAG_NOTIFY_DOUBLE_CLICK))
                FrameNotifyParent(id, n.notifyId, nullptr, nullptr);
        }
        break;
    case FRAME_MSG_MEASURE:
        if (p1 && static_cast<FrameMsgMeasure*>(p1)->result) {
            const auto& m = *static_cast<FrameMsgMeasure*>(p1);
            const uint32_t image = FrameGetChild(id, GM_MAP_TAG_CHILD_IMAGE);
            const uint32_t label = FrameGetChild(id, GM_MAP_TAG_CHILD_LABEL);
            const Coord2f l = label ? FrameMeasure(label, Coord2f{m.w, m.h}) : Coord2f{0, 0};
            // The label's height counts twice to leave an equal strip above the image. An image of
            // 68 and a label of 20 ask for 108: the centred image covers 20 to 88 and the label
            // fits below it.
            if (image) {
                const Coord2f i = FrameMeasure(image, Coord2f{m.w, m.h});
                // The image stays centred above the label.
                *m.result = Coord2f{std::max(l.x, i.x), i.y + 2 * l.y};
            } else {
                *m.result = l;
            }
            return 1;
        }
        break;
    case GM_MAP_TAG_MSG_GET_MISSION:
        if (p1)
            *static_cast<uint32_t*>(p1) = tag->mission;
        return 1;
    case GM_MAP_TAG_MSG_SET_STATE: {
        const auto state = uintptr_t(p1);
        // Checked before the children are touched, so label and image cannot end up in different
        // states.
        if (state > 1)
            return 1;
        if (uint32_t label = FrameGetChild(id, GM_MAP_TAG_CHILD_LABEL))
            FrameShow(label, state == 0);
        if (uint32_t image = FrameGetChild(id, GM_MAP_TAG_CHILD_IMAGE))
            FrameSendMsg(image, GM_MAP_TAG_MSG_SET_STATE, p1, nullptr);
        return 1;
    }
    case TAG_UI_PARTY_FLAG10:
        // An image frame that stays needs no further call here, because it is registered for the
        // same message and rebuilds itself.
        EnsureImageFrame(tag);
        break;
    case UI_MSG_CHAR_CHALLENGE_ACTIVE:
    case UI_MSG_CHAR_CHALLENGE_ABANDONED:
        // The active quest may have changed, so the label's colour is worked out again.
        ColorLabel(tag);
        break;
    default:
        break;
    }
    return UiCtlProc<CLocationTag>(hdr, p1, p2);
}
