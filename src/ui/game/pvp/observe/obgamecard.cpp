/*
 * Draws the card of one observable game: two team names with tabards, the mission name and the
 * time running. A show message carries a game key; the card looks the game up through the observer
 * services, fills its child frames and starts a refresh timer. From then on the timer alone
 * advances the minutes, without reading the game again. Children are found by code on each use,
 * and one that could not be created is skipped.
 */
#include "base/rtl/array.h"
#include "base/rtl/log.h"
#include "const/constkey.h"
#include "controls/ctltext.h"
#include "event/frame/frameapi.h"
#include "text/coded.h"
#include "ui/game/guild/controls/uictltabard.h"
#include "ui/game/pvp/observe/obgamelist.h"
#include "ui/game/screen/gmctlbase.h"

#include <cstdint>

namespace obgamecard {

// Shown both for an unusable team name and for a mission without a record.
constexpr uint32_t TEXT_NONE = 100298;
constexpr uint32_t TEXT_VERSUS = 833, TEXT_TIME = 829, TEXT_NO_OPPONENT = 834;
constexpr uint32_t TEXT_STYLES = 0xa0000, VERSUS_STYLES = 0xa4000;
constexpr uint32_t TEAM_TEXT_STYLE = 8, MISSION_TEXT_STYLE = 7, VERSUS_EFFECTS = 64;
constexpr uint32_t COLOR_PLAIN = 0xFFF0F0F0;
// A team colour id for tabards only; name texts without a team colour use COLOR_PLAIN, which is a
// colour value.
constexpr uint32_t NEUTRAL_COLOR = 7;
constexpr uint32_t MINUTE_MS = 60000;
constexpr uint32_t TIMER_REFRESH = 0;

struct ChildRow {
    uint32_t code;
    const char16_t* name;
};
constexpr ChildRow TEXTS[] = {
    {OB_CARD_CHILD_TEAM1, u"TxtTeam1"},   {OB_CARD_CHILD_TEAM2, u"TxtTeam2"},
    {OB_CARD_CHILD_VERSUS, u"TxtVersus"}, {OB_CARD_CHILD_MISSION, u"TxtMission"},
    {OB_CARD_CHILD_TIME, u"TxtTime"},
};

class Card final : public CUiCtl {
  public:
    void OnCreate(void* const*) override;
    void OnTimer(const FrameMsgTimer* t) override;
    void Show(uint32_t key);
    uint32_t Minutes() const { return m_minutes; }

  private:
    uint32_t Child(uint32_t code) const { return FrameGetChild(FrameId(), code); }
    void ShowAll(bool shown);
    void WriteTime();
    void SetTeam(uint32_t index, const ObserveTeam& team);
    void SetNoOpponent();
    void ClearTeams();

    uint32_t m_minutes = 0;
    // Clock reading at which m_minutes was last brought up to date; the two change together.
    uint32_t m_reference = 0;
};

void Card::OnCreate(void* const*) {
    const uint32_t f = FrameId();
    for (const ChildRow& row : TEXTS) {
        const uint32_t styles = row.code == OB_CARD_CHILD_VERSUS ? VERSUS_STYLES : TEXT_STYLES;
        const uint32_t text = FrameCreate(f, styles, row.code, CtlTextProc, nullptr, row.name);
        if (!text)
            continue;
        if (row.code == OB_CARD_CHILD_TEAM1 || row.code == OB_CARD_CHILD_TEAM2)
            FrameSetTextStyle(text, TEAM_TEXT_STYLE);
        else if (row.code == OB_CARD_CHILD_MISSION)
            FrameSetTextStyle(text, MISSION_TEXT_STYLE);
        if (row.code == OB_CARD_CHILD_VERSUS) {
            // This text is the same for every game, so it is set once here; the other texts are
            // written by Show.
            CtlTextSetCodedText(text, TextEncodeId(TEXT_VERSUS));
            CtlTextSetEffects(text, VERSUS_EFFECTS);
        }
    }
    if (const uint32_t t =
            FrameCreate(f, 0, OB_CARD_CHILD_TABARD1, UiTabardCtlProc, nullptr, u"TabardTeam1"))
        FrameSetLayer(t, -2);
    if (const uint32_t t =
            FrameCreate(f, 0, OB_CARD_CHILD_TABARD2, UiTabardCtlProc, nullptr, u"TabardTeam2"))
        FrameSetLayer(t, -1);
    FrameApplyForm(f, u"ObGameCard");
    // The card stays blank until Show is given a listed game.
    ShowAll(false);
}

void Card::ShowAll(bool shown) {
    // Relies on the child codes running from 0 to OB_CARD_CHILDREN - 1 without gaps that matter: a
    // code with no frame is passed over.
    for (uint32_t code = 0; code < OB_CARD_CHILDREN; ++code)
        if (const uint32_t child = Child(code))
            FrameShow(child, shown);
}

void Card::WriteTime() {
    const uint32_t text = Child(OB_CARD_CHILD_TIME);
    if (!text)
        return;
    // Minutes beyond what seconds can count are shown as the most it can.
    const uint32_t seconds = m_minutes > UINT32_MAX / 60 ? UINT32_MAX : m_minutes * 60;
    // The elapsed time is built first as a coded text of its own, then embedded as a parameter of
    // TEXT_TIME.
    CArray<char16_t> elapsed(32), coded(48);
    TextBufferAppendCoded(&elapsed, ConstTimeGetElapsedText(seconds));
    TextBufferEncode(&coded, TEXT_TIME, TEXT_PARAM_CODED1, elapsed.Ptr(), 0u);
    CtlTextSetCodedText(text, coded.Ptr());
}

void Card::SetTeam(uint32_t index, const ObserveTeam& team) {
    if (const uint32_t text = Child(index ? OB_CARD_CHILD_TEAM2 : OB_CARD_CHILD_TEAM1)) {
        const uint32_t colour =
            team.colorId ? ObSvc().teamSecondaryColor(team.colorId) : COLOR_PLAIN;
        // Null, empty and badly coded names all take the fallback, so the previous game's name is
        // replaced in every case.
        if (team.name && team.name[0] && TextValidateCoded(team.name)) {
            CtlTextSetCodedText(text, team.name);
        } else {
            LogMsg(LOG_ERROR, "Observe: a team name is missing or badly coded; shown as none");
            CtlTextSetCodedText(text, TextEncodeId(TEXT_NONE));
        }
        CtlTextSetColor(text, &colour);
    }
    if (const uint32_t tabard = Child(index ? OB_CARD_CHILD_TABARD2 : OB_CARD_CHILD_TABARD1)) {
        // Three cases: a tabard is sent with the team's colour id; a team without one sends only
        // its colour; with neither, colour 7 is used. The tabard pointer leads into the game
        // record local to Show, so it is valid only until Show returns.
        UiTabardRequest request{team.colorId, nullptr};
        if (team.hasTabard)
            request.tabard = &team.tabard;
        else if (!team.colorId)
            request.teamColorId = NEUTRAL_COLOR;
        FrameSendMsg(tabard, UI_TABARD_MSG_SET, &request, nullptr);
    }
}

void Card::SetNoOpponent() {
    if (const uint32_t text = Child(OB_CARD_CHILD_TEAM2)) {
        CtlTextSetCodedText(text, TextEncodeId(TEXT_NO_OPPONENT));
        // The colour is set again because an earlier game may have left this text in a team's
        // colour.
        CtlTextSetColor(text, &COLOR_PLAIN);
    }
    if (const uint32_t tabard = Child(OB_CARD_CHILD_TABARD2)) {
        UiTabardRequest request{NEUTRAL_COLOR, nullptr};
        FrameSendMsg(tabard, UI_TABARD_MSG_SET, &request, nullptr);
    }
}

// A game without teams shows none: nothing of the game shown before may stay on the card.
void Card::ClearTeams() {
    for (uint32_t code : {OB_CARD_CHILD_TEAM1, OB_CARD_CHILD_TEAM2})
        if (const uint32_t text = Child(code))
            CtlTextSetText(text, u"");
    for (uint32_t code : {OB_CARD_CHILD_TABARD1, OB_CARD_CHILD_TABARD2})
        if (const uint32_t tabard = Child(code)) {
            // ShowAll has already made the tabards visible, so they are reset to the neutral
            // colour with no tabard.
            UiTabardRequest request{NEUTRAL_COLOR, nullptr};
            FrameSendMsg(tabard, UI_TABARD_MSG_SET, &request, nullptr);
        }
}

// Key 0 is the ordinary way to blank the card and is not logged; a key that is not listed blanks
// it too, but logs an error. In both cases the timer is stopped, so a hidden card does not go on
// counting.
void Card::Show(uint32_t key) {
    const uint32_t f = FrameId();
    // Left uninitialised: it may be read only after findGame has returned true.
    ObserveGame game;
    if (!key || !ObSvc().findGame(key, &game)) {
        if (key)
            LogMsg(LOG_ERROR, "Observe: game %u is not in the observe list; no card", key);
        ShowAll(false);
        FrameKillTimer(f, TIMER_REFRESH);
        return;
    }
    ShowAll(true);
    m_minutes = game.minutesRunning;
    m_reference = ObSvc().clockMs();
    WriteTime();
    FrameSetTimer(f, TIMER_REFRESH, OB_CARD_REFRESH_SECONDS);
    if (game.teamCount == 2) {
        SetTeam(0, game.teams[0]);
        SetTeam(1, game.teams[1]);
    } else if (game.teamCount == 1) {
        SetTeam(0, game.teams[0]);
        SetNoOpponent();
    } else {
        // Reached for a team count of 0 and also for anything above 2.
        ClearTeams();
    }
    uint32_t mapType = 0, icon = 0, name = TEXT_NONE;
    if (!ObSvc().missionInfo(game.missionId, &mapType, &icon, &name)) {
        LogMsg(LOG_ERROR, "Observe: game %u names unknown mission %u", key, game.missionId);
        // Set again so the fallback holds even if a service wrote to name before returning false.
        name = TEXT_NONE;
    }
    if (const uint32_t text = Child(OB_CARD_CHILD_MISSION))
        CtlTextSetCodedText(text, TextEncodeId(name));
    FrameInvalidateLayout(f);
}

void Card::OnTimer(const FrameMsgTimer* t) {
    if (!t || t->code != TIMER_REFRESH)
        return;
    const uint32_t now = ObSvc().clockMs();
    // Unsigned subtraction stays right when the millisecond clock wraps: from 4294967000 to 60000
    // gives 60296, one minute.
    const uint32_t passed = now - m_reference;
    if (passed > MINUTE_MS - 1) {
        m_reference = now;
        const uint32_t minutes = passed / MINUTE_MS;
        // Stops at the largest value instead of wrapping round to a small number of minutes.
        m_minutes = m_minutes > UINT32_MAX - minutes ? UINT32_MAX : m_minutes + minutes;
        WriteTime();
    }
    // Set again on each refresh, including those where no full minute has passed and the text
    // stays as it is.
    FrameSetTimer(FrameId(), TIMER_REFRESH, OB_CARD_REFRESH_SECONDS);
}

} // namespace obgamecard

int ObGameCardProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    using obgamecard::Card;
    // Both card messages are answered only once the frame's object slot is filled; otherwise they
    // fall through to UiCtlProc. The key travels as the value of p1 itself, not behind a pointer.
    if (hdr->msgId == OB_CARD_MSG_SHOW && hdr->param && *hdr->param) {
        GmCtlFind<Card>(hdr)->Show(uint32_t(reinterpret_cast<uintptr_t>(p1)));
        return 1;
    }
    // Here p1 points to the result; null is accepted and the message still counts as handled.
    if (hdr->msgId == OB_CARD_MSG_GET_MINUTES && hdr->param && *hdr->param) {
        if (p1)
            *static_cast<uint32_t*>(p1) = GmCtlFind<Card>(hdr)->Minutes();
        return 1;
    }
    return UiCtlProc<Card>(hdr, p1, p2);
}
