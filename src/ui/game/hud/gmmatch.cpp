/*
 * Presents the teams of a match as cards set on a circle, each fading in, staying a while and
 * fading out. GmMatchShow checks the map and mission type, gathers the distinct team keys and
 * creates the match frame with them. MatchCreate sorts the teams by rank and creates one card for
 * each, using the team key as the card's frame code; CardCreate reads that code back to find the
 * party. From then on each card runs on its own timers, while MatchLayout places the cards. Game
 * data comes through the table behind M().
 */
#include "ui/game/hud/gmmatch.h"

#include "base/rtl/log.h"
#include "base/rtl/upcall.h"
#include "controls/ctltext.h"
#include "event/frame/frameapi.h"
#include "event/frame/framecontent.h"
#include "event/frame/frameinput.h"
#include "text/coded.h"
#include "const/constchar.h"
#include "game/mission/mscliapi.h"
#include "game/mission/msnteam.h"
#include "ui/controls/uictlbtn.h"
#include "ui/controls/uictltip.h"
#include "ui/game/items/gmdoll.h"
#include "ui/game/screen/gmctlbase.h"

#include <algorithm>
#include <cmath>

namespace gmmatch {

constexpr uint32_t MATCH_STYLES = 0xA0;
constexpr uint32_t MATCH_MAP_GAME = 1;
constexpr uint32_t CARD_STYLES = 256;
constexpr uint32_t CARD_NAME_STYLES = 256, CARD_REGION_STYLES = 0x80100;
constexpr uint32_t CARD_RANK_STYLES = 256, CARD_CAPE_STYLES = 0xF100;
constexpr uint32_t CARD_NAME_STYLE = 8, CARD_REGION_STYLE = 7, CARD_RANK_STYLE = 0;
constexpr float CARD_WIDTH = 300, CARD_HEIGHT = 96, CARD_TEXT_LEFT = 100, CARD_GAP = 4;
constexpr float CARD_DELAY = 2, CARD_DELAY_STEP = 0.2f;
constexpr float CARD_FADE_IN = 1, CARD_HOLD = 10, CARD_FADE_OUT = 0.5f;
constexpr uint32_t CARD_TIMER_IN = 0, CARD_TIMER_OUT = 1;
constexpr uint32_t TEXT_NONE = 100298, TEXT_RANK = 4, TEXT_UNRANKED = 537;
constexpr uint32_t TEXT_RANK_LINE = 531, TEXT_RANK_LINE_16 = 61746;
constexpr uint32_t DEFAULT_RATING = 1000;
// All bits but bit 7 (0xFFFFFF7F), so the mask hides every part except the one with that bit.
constexpr uint32_t CAPE_HIDDEN_PARTS = uint32_t(-129);
// Indexed by party kind; the length must agree with the bound tested in RegionText.
constexpr uint32_t s_regionTexts[7] = {2576, 2580, 2578, 2581, 2579, 2577, 2577};
constexpr uint32_t REGION_ANY = uint32_t(-2), TEXT_REGION_ANY = 2575;

uint32_t MatchEnumTeams(uint32_t* teams, uint32_t max) {
    return MissionCliEnumTeams(teams, max);
}
constexpr GmMatchProcs s_matchDefaults = {
    .MapKind = MissionCliGetMap,
    .MissionType = MissionCliGetMissionType,
    .EnumTeams = MatchEnumTeams,
    .TeamParty = MissionCliGetTeamParty,
    .PartyName = MissionCliGetPartyName,
    .PartyKind = MissionCliGetPartyKind,
    .PartyRank = MissionCliGetPartyInfoValue,
    .PartyRating = MissionCliGetPartyInfoValue2,
    .PartyColor = MissionCliGetPartyColor,
    .PartyGuild = MissionCliGetPartyGuild,
    .TeamPrimaryColor = ConstColorGetTeamPrimary,
    .cape = GmDollProc,
};
constinit CUpcall<GmMatchProcs> s_matchProcs(&s_matchDefaults);

const GmMatchProcs& M() {
    return s_matchProcs.Get();
}

struct Match : CUiCtl {
    // Angle in radians between neighbouring cards; like radius, it is set by MatchCreate once the
    // cards exist and is read by MatchLayout.
    float step = 0;
    float radius = 0;

    void OnCreate(void* const* record) override;
    void OnLayout(const FrameMsgRectChanged* m) override;
    void OnNotify(const FrameNotify* note) override;
};

uint32_t RegionText(uint32_t kind) {
    if (kind < 7)
        return s_regionTexts[kind];
    // The kind is unsigned, so -2 arrives as 0xFFFFFFFE and has to be tested apart from the table;
    // other kinds past 6 get TEXT_NONE.
    return kind == REGION_ANY ? TEXT_REGION_ANY : TEXT_NONE;
}

uint32_t CardText(uint32_t card, uint32_t code, uint32_t styles, uint32_t style,
                  const char16_t* text) {
    const uint32_t id =
        FrameCreate(card, styles, code, CtlTextProc, const_cast<char16_t*>(text), nullptr);
    if (id)
        FrameSetTextStyle(id, style);
    return id;
}

void CardCape(uint32_t card, uint32_t party) {
    const GmMatchProcs& p = M();
    // A table may leave the cape procedure null; the card then has its texts only.
    if (!p.cape)
        return;
    const uint32_t cape =
        FrameCreate(card, CARD_CAPE_STYLES, GM_MATCH_CARD_CAPE, p.cape, nullptr, nullptr);
    if (!cape)
        return;
    FrameAddClass(cape, UiCtlBorderProc, 0);
    FrameSetMouseFlags(cape, 0, ~0u);
    FrameSetRect(cape, Coord2f{0, 0}, Coord2f{CARD_HEIGHT, CARD_HEIGHT});
    FrameSendMsg(cape, DOLL_MSG_SET_HIDDEN_PARTS,
                 reinterpret_cast<void*>(uintptr_t(CAPE_HIDDEN_PARTS)), nullptr);
    // The colour id is used twice: turned into an actual colour for the background, and passed as
    // it is for the team colour.
    const uint32_t colorId = p.PartyColor(party);
    GmDollColorParam color{p.TeamPrimaryColor(colorId), 1};
    FrameSendMsg(cape, DOLL_MSG_SET_BACKGROUND_COLOR, &color, nullptr);
    FrameSendMsg(cape, DOLL_MSG_SET_TABARD, const_cast<uint32_t*>(p.PartyGuild(party)), nullptr);
    FrameSendMsg(cape, DOLL_MSG_SET_TEAM_COLOR, reinterpret_cast<void*>(uintptr_t(colorId)),
                 nullptr);
    GmDollFramingParam framing{1, 1};
    FrameSendMsg(cape, DOLL_MSG_SET_FRAMING, &framing, nullptr);
    // Starts as invisible as the card. The doll gets its opacity by message, and the card's update
    // handler keeps the two equal during the fades.
    const float opacity = 0;
    FrameSendMsg(cape, DOLL_MSG_SET_OPACITY, const_cast<float*>(&opacity), nullptr);
}

void CardCreate(uint32_t card, const float* delay) {
    const GmMatchProcs& p = M();
    FrameSetMouseFlags(card, 0, ~0u);
    FrameSetOpacity(card, 0);
    // The frame code is the team key given by MatchCreate, and index 0 picks the team's first
    // party, the same one whose rank decided the order.
    const uint32_t party = p.TeamParty(FrameGetCode(card), 0);
    // Leaving here skips the timers too, so such a card stays at opacity 0.
    if (!party) {
        LogMsg(LOG_ERROR, "Match: team %u has no party; its card stays empty",
               FrameGetCode(card));
        return;
    }
    const char16_t* name = p.PartyName(party);
    if (name && !TextValidateCoded(name)) {
        LogMsg(LOG_ERROR, "Match: a party name is not a valid coded text; none shown");
        // A null name makes no name child, and the rest of the card is built as usual.
        name = nullptr;
    }
    if (name)
        CardText(card, GM_MATCH_CARD_NAME, CARD_NAME_STYLES, CARD_NAME_STYLE, name);
    CardText(card, GM_MATCH_CARD_REGION, CARD_REGION_STYLES, CARD_REGION_STYLE,
             TextEncodeId(RegionText(p.PartyKind(party))));
    // The rank text is embedded in the line as a coded parameter, so it must be encoded first and
    // its buffer must last until the line is done.
    CArray<char16_t> rank(16), line(32);
    const uint32_t r = p.PartyRank(party);
    if (r)
        TextBufferEncode(&rank, TEXT_RANK, TEXT_PARAM_NUM1, r, 0);
    else
        TextBufferEncodeId(&rank, TEXT_UNRANKED);
    const uint32_t rating = p.PartyRating(party);
    // A rating of 0 is shown as 1000, and mission type 16 has its own wording for the line.
    TextBufferEncode(&line, p.MissionType() == 16 ? TEXT_RANK_LINE_16 : TEXT_RANK_LINE,
                     TEXT_PARAM_CODED1, rank.Ptr(), TEXT_PARAM_NUM1,
                     rating ? rating : DEFAULT_RATING, 0);
    CardText(card, GM_MATCH_CARD_RANK, CARD_RANK_STYLES, CARD_RANK_STYLE, line.Ptr());
    CardCape(card, party);
    // Registered after the cape is made; each update then copies the card's opacity to it.
    FrameRegisterMsg(card, FRAME_MSG_UPDATE);
    // A null, zero or negative delay starts the fade-in timer at 0.
    FrameSetTimer(card, CARD_TIMER_IN, delay && *delay > 0 ? *delay : 0);
}

void CardLayout(uint32_t card, Coord2f size) {
    // The texts stand to the right of the 96-wide cape: a card 300 wide leaves 200. A card
    // narrower than 100 gets 0 instead of a negative width.
    const float width = std::max(size.x - CARD_TEXT_LEFT, 0.0f);
    // Works down from the top edge, as y grows upwards, so the order of the calls below is the
    // order on the card. A name 20 high goes at 76, and the next text ends at 72 after the gap.
    float y = CARD_HEIGHT;
    const auto place = [&](uint32_t code, float maxHeight) {
        if (const uint32_t c = FrameGetChild(card, code)) {
            Coord2f d = FrameMeasure(c, Coord2f{width, 0});
            d.y = std::min(d.y, maxHeight);
            y -= d.y;
            FrameSetRect(c, Coord2f{CARD_TEXT_LEFT, y}, Coord2f{width, d.y});
        }
        // The gap is taken even when the child is missing, so a card without a name starts its
        // region text 4 lower than the top.
        y -= CARD_GAP;
    };
    place(GM_MATCH_CARD_NAME, 2 * FrameGetTextStyleHeight(CARD_NAME_STYLE));
    place(GM_MATCH_CARD_REGION, CARD_HEIGHT);
    place(GM_MATCH_CARD_RANK, CARD_HEIGHT);
}

struct TeamRank {
    uint32_t key, rank;
};

void MatchCreate(uint32_t frameId, Match* m, const GmMatchTeams* teams) {
    FrameSetMouseFlags(frameId, 0, ~0u);
    if (!teams || !teams->keys || teams->count == 0) {
        LogMsg(LOG_ERROR, "Match: made without teams; nothing shown");
        return;
    }
    // The array of ranks has a fixed size, so teams beyond GM_MATCH_MAX_TEAMS are dropped before
    // anything is written to it.
    const uint32_t count = std::min(teams->count, uint32_t(GM_MATCH_MAX_TEAMS));
    TeamRank ranks[GM_MATCH_MAX_TEAMS];
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t party = M().TeamParty(teams->keys[i], 0);
        const uint32_t rank = party ? M().PartyRank(party) : 0;
        // Rank 0 means unranked and becomes the largest value, so it sorts last: ranks 0, 7, 2
        // come out as 2, 7, unranked.
        ranks[i] = {teams->keys[i], rank ? rank : 0xFFFFFFFFu};
    }
    // The stable sort keeps teams of equal rank, including the unranked, in the order in which
    // they were given.
    std::stable_sort(ranks, ranks + count,
                     [](const TeamRank& a, const TeamRank& b) { return a.rank < b.rank; });
    for (uint32_t i = 0; i < count; ++i) {
        // Three cards start at 2, 2.2 and 2.4, best rank first; two cards both start at 2. The
        // variable lasts for one pass of the loop, so the card has to read it while being created,
        // as CardCreate does.
        const float delay = CARD_DELAY + (count >= 3 ? CARD_DELAY_STEP * float(i) : 0.0f);
        FrameCreate(frameId, CARD_STYLES, ranks[i].key, GmMatchTeamProc,
                    const_cast<float*>(&delay), nullptr);
    }
    // The count cannot be 0 here because an empty list returned above. The radius grows with the
    // number of cards to keep them apart.
    m->step = 2 * 3.14159265f / float(count);
    m->radius = count == 2 ? 100.0f : count <= 4 ? 200.0f : 240.0f;
}

void MatchLayout(uint32_t frameId, const Match& m, Coord2f size) {
    uint32_t i = 0;
    for (uint32_t c = FrameGetRelative(frameId, FRAME_REL_FIRST_CHILD, 0); c;
         c = FrameGetRelative(frameId, FRAME_REL_NEXT_CHILD, c), ++i) {
        const Coord2f d = FrameMeasure(c, Coord2f{size.x, size.y});
        // Angle 0 points straight up and the angles run clockwise. Two cards stand 100 above and
        // 100 below the centre; with four, the second is 200 to the right.
        const float angle = float(i) * m.step;
        const Coord2f centre{size.x / 2 + std::sin(angle) * m.radius,
                             size.y / 2 + std::cos(angle) * m.radius};
        FrameSetRect(c, Coord2f{centre.x - d.x / 2, centre.y - d.y / 2}, d);
    }
}

void Match::OnCreate(void* const* record) {
    MatchCreate(FrameId(), this, record ? static_cast<const GmMatchTeams*>(record[0]) : nullptr);
}
void Match::OnLayout(const FrameMsgRectChanged* m) {
    if (m)
        MatchLayout(FrameId(), *this, m->clientSize);
}
// The last team card gone: the match display fades out with it.
void Match::OnNotify(const FrameNotify* note) {
    const uint32_t frameId = FrameId();
    // A card being destroyed is still among the children, so it is the last one when it is the
    // first child and has no next.
    if (note && note->notifyId == FRAME_NOTIFY_DESTROYING &&
        FrameGetRelative(frameId, FRAME_REL_FIRST_CHILD, 0) == note->frameId &&
        !FrameGetRelative(frameId, FRAME_REL_NEXT_CHILD, note->frameId))
        FrameSetOpacity(frameId, 0);
}

} // namespace gmmatch

using namespace gmmatch;

void GmMatchInstall(const GmMatchProcs* procs) {
    s_matchProcs.Install(procs);
}

void GmMatchShow(uint32_t parent) {
    const GmMatchProcs& p = M();
    const uint32_t type = p.MissionType();
    if (p.MapKind() != MATCH_MAP_GAME || (type != 3 && type != 12 && type != 16))
        return;
    uint32_t found[GM_MATCH_MAX_TEAMS];
    // The returned number is limited to the array's size so that the loop below cannot read past
    // it.
    const uint32_t n = std::min(p.EnumTeams(found, GM_MATCH_MAX_TEAMS),
                                uint32_t(GM_MATCH_MAX_TEAMS));
    // The service lists a team once for each of its parties: one card per team.
    uint32_t keys[GM_MATCH_MAX_TEAMS];
    uint32_t count = 0;
    // Keeps the first appearance of each key: 1, 1, 2 becomes 1, 2.
    for (uint32_t i = 0; i < n; ++i)
        if (std::find(keys, keys + count, found[i]) == keys + count)
            keys[count++] = found[i];
    // With a single team there is no opponent to show, so no frame is made.
    if (count <= 1)
        return;
    // Points at local arrays, which is enough because MatchCreate copies the keys while the frame
    // is being created and keeps no pointer to them.
    GmMatchTeams teams{keys, count};
    FrameCreate(parent, MATCH_STYLES, 0, GmMatchProc, &teams, nullptr);
}

int GmMatchProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    return UiCtlProc<Match>(hdr, p1, p2);
}

int GmMatchTeamProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    const uint32_t frameId = hdr->frameId;
    switch (hdr->msgId) {
    // Answers the query for the base procedure and returns at once; the other messages go on to
    // FrameCallBaseProc after their own handling.
    case FRAME_MSG_GET_BASE_CLASS:
        if (p1)
            static_cast<FrameBaseQuery*>(p1)->baseProc = UiCtlTipProc;
        return 0;
    case FRAME_MSG_CREATE:
        // p1 points at the creation record, whose first entry is the delay pointer passed to
        // FrameCreate.
        CardCreate(frameId, p1 ? *static_cast<const float* const*>(p1) : nullptr);
        break;
    case FRAME_MSG_UPDATE:
        // The cape may be missing, either because the table has no procedure for it or because the
        // card has no party.
        if (const uint32_t cape = FrameGetChild(frameId, GM_MATCH_CARD_CAPE)) {
            const float opacity = FrameGetOpacity(frameId);
            FrameSendMsg(cape, DOLL_MSG_SET_OPACITY, const_cast<float*>(&opacity), nullptr);
        }
        break;
    case FRAME_MSG_TIMER:
        if (!p1)
            break;
        if (static_cast<const FrameMsgTimer*>(p1)->code == CARD_TIMER_IN) {
            FrameFadeOpacity(frameId, 0, 1, CARD_FADE_IN, FRAME_FADE_FROM_SOURCE);
            // The hold timer starts together with the fade-in, so of its 10 the card spends 1
            // appearing and about 9 fully visible.
            FrameSetTimer(frameId, CARD_TIMER_OUT, CARD_HOLD);
        } else if (static_cast<const FrameMsgTimer*>(p1)->code == CARD_TIMER_OUT) {
            FrameFadeOpacity(frameId, 1, 0, CARD_FADE_OUT, FRAME_FADE_FROM_SOURCE);
        }
        break;
    case FRAME_MSG_RECT_CHANGED:
        if (p1)
            CardLayout(frameId, static_cast<const FrameMsgRectChanged*>(p1)->clientSize);
        break;
    case FRAME_MSG_MEASURE:
        // The size is fixed whatever is offered; MatchLayout uses it to centre the card on its
        // point of the circle.
        if (p1 && static_cast<const FrameMsgMeasure*>(p1)->result)
            *static_cast<const FrameMsgMeasure*>(p1)->result = Coord2f{CARD_WIDTH, CARD_HEIGHT};
        break;
    default:
        break;
    }
    return FrameCallBaseProc(hdr, p1, p2);
}
