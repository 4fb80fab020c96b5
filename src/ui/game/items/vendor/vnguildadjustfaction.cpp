/*
 * Runs the page on which a player gives 5,000 points to one of two factions after typing a name as
 * confirmation. The page takes the faction from the vendor's announcement and derives its text and
 * visible controls from the player's points, the guild's allegiance and the player's own standing.
 * A nested confirm control holds the edit box, asks the page for the expected name by
 * notification, and reports when the match changes. The execute button needs those conditions, a
 * matching name and no transfer in progress; an answer from the game ends the transfer. Calls to
 * the game go through a replaceable table of functions.
 */
#include "ui/game/items/vendor/vnguildadjustfaction.h"

#include "base/rtl/log.h"
#include "base/rtl/math.h"
#include "controls/ctlbutton.h"
#include "controls/ctledit.h"
#include "controls/ctlmarkupctl.h"
#include "controls/ctltext.h"
#include "event/frame/frameapi.h"
#include "event/frame/frameinput.h"
#include "event/frame/frametext.h"
#include "text/coded.h"
#include "game/char/chcliapi.h"
#include "game/char/chclinote.h"
#include "game/chat/chat.h"
#include "game/guild/gucliapi.h"
#include "game/mission/mscliapi.h"
#include "ui/controls/uictlbtn.h"
#include "ui/controls/uictlinstance.h"
#include "ui/game/controls/gmctlselection.h"

#include <algorithm>
#include <cstdint>
#include <iterator>

namespace {
namespace vnguildadjustfaction {

// The first flag mirrors the match state of the confirm control. The second is set when a transfer
// is sent and stays until a vendor notice or value message for this transaction arrives.
constexpr uint32_t FLAG_NAME_MATCHES = 0x1, FLAG_TRANSACTION_ISSUED = 0x2;
constexpr uint32_t TITLE_STYLES = 0x8300, TEXT_STYLES = 0x300, BUTTON_STYLES = 0x20300;
constexpr uint32_t EDIT_STYLES = 0x92E300;
constexpr uint32_t TITLE_TEXT_STYLE = 3, CONFIRM_EXPLAIN_TEXT_STYLE = 8;
constexpr uint32_t TEXT_EXECUTE = 1010, TEXT_LEAVE = 967, TEXT_NAME_HINT = 1009;
// ENOUGH_POINTS is at once the threshold, the number shown in the texts and the amount sent, so
// these cannot drift apart. SOME_POINTS only selects an explanation.
constexpr uint32_t ENOUGH_POINTS = 5000, SOME_POINTS = 2500;
constexpr float BUTTON_MIN_WIDTH = 120, PAGE_WIDTH = 272;

// The index is the faction number from the announcement. The values are positional, so they must
// follow the field order of VnFactionRecord.
constexpr VnFactionRecord s_factions[VN_FACTIONS] = {
    {1, 2, 3, 1012, 1011, 1013, 1014, 1015, 1016, 1017, 1021, 1020},
    {3, 4, 1, 1018, 31190, 31191, 31192, 31193, 31194, 31195, 1022, 1019},
};

// Keep this in step with the cases in GuildFactionPageProc: a message registered here without a
// case there would go to the generic control handler and never reach OnUiMsg.
const uint32_t s_pageMsgs[] = {UI_MSG_CHAR_STAT_CHANGED, UI_MSG_CHAR_VENDOR_NOTICE,
                               UI_MSG_CHAR_VENDOR_VALUE,  UI_MSG_GUILD_INFO,
                               UI_MSG_GUILD_RESET,        UI_MSG_GUILD_SRV125};

const char16_t* OwnCodedName() {
    return CharCliPlayerGetName(MissionCliGetPlayerId());
}
const VnGuildFactionProcs s_defaults = {
    .ownGuildId = GuildCliGetOwnGuildId,
    .guildFactionValues = GuildCliGetFactionValues,
    .allianceLeader = GuildCliGetAllianceLeader,
    .guildName = GuildCliGetGuildName,
    .factionCompare = CharCliGuildFactionCompare,
    .stat = CharCliGetStat,
    .ownCodedName = OwnCodedName,
    .sendAdjustFaction = CharCliGuildSendAdjustFaction,
};
// Never null, as VnGuildFactionInstall puts the defaults in place of null. Only the address is
// kept, so an installed table must outlive its use.
const VnGuildFactionProcs* s_procs = &s_defaults;

// A name as the page compares it: at most 20 characters, always terminated.
using NameBuf = char16_t[VN_FACTION_NAME_CHARS + 1];

// Packs a number into the pointer argument of a message. The receiver casts it back and must not
// dereference it.
void* Word(uint32_t v) {
    return reinterpret_cast<void*>(uintptr_t(v));
}

// The name of the alliance leader's guild; empty when the guild service has none.
const char16_t* LeaderGuildName() {
    // The result is passed on as a literal text parameter, hence an empty string and not null.
    const char16_t* name = s_procs->guildName(s_procs->allianceLeader());
    return name ? name : u"";
}

// Lays the children out one under the other from the top, each followed by a gap.
void Stack(uint32_t frame, std::initializer_list<std::pair<uint32_t, float>> rows, Rect2f* r,
           Coord2f* used) {
    // Rows are taken in the given order, and each one shrinks the rectangle for those after it. A
    // missing or hidden child is skipped together with its gap, so the rows below it move up.
    for (const auto& [code, gap] : rows) {
        const uint32_t c = FrameGetChild(frame, code);
        if (!c || !FrameIsShown(c))
            continue;
        // With a total to fill in, the children are only measured and the total grows; without one
        // they are actually placed. Both ways use the same order and gaps, so the measured height
        // fits the layout.
        if (used) {
            FrameMeasureInMargins(c, 0x130, r, used, nullptr);
            FrameMarginsConsume(gap, FRAME_MARGINS_TOP, r, used);
        } else {
            FrameLayoutInMargins(c, 0x130, r, nullptr);
            FrameMarginsShrink(gap, FRAME_MARGINS_TOP, r);
        }
    }
}

// ---- Confirm control ----

class CGuildFactionConfirm : public CUiCtl {
  public:
    // The faction is the value of the first record word itself, as the page passes it with Word,
    // and not a pointer to it. Without a record it falls back to faction 0.
    void OnCreate(void* const* record) override {
        const uint32_t faction = record ? uint32_t(reinterpret_cast<uintptr_t>(record[0])) : 0;
        VnFactionRecord f{};
        // On failure the record stays zeroed and m_valid keeps its text ids from being used; the
        // children are created all the same.
        m_valid = VnFactionGet(faction, &f);
        m_record = f;
        const uint32_t frame = FrameId();
        if (const uint32_t t = FrameCreate(frame, TEXT_STYLES, VN_FACTION_CONFIRM_CHILD_EXPLAIN,
                                           CtlTextMlProc, nullptr, nullptr)) {
            FrameSetTextStyle(t, CONFIRM_EXPLAIN_TEXT_STYLE);
            FrameSetMouseFlags(t, 0, ~0u);
            if (m_valid)
                CtlTextMlSetCodedText(t, TextEncodeId(f.confirmExplain));
        }
        if (const uint32_t t = FrameCreate(frame, TEXT_STYLES, VN_FACTION_CONFIRM_CHILD_PROMPT,
                                           CtlTextMlProc, nullptr, nullptr))
            FrameSetMouseFlags(t, 0, ~0u);
        if (const uint32_t e = FrameCreate(frame, EDIT_STYLES, VN_FACTION_CONFIRM_CHILD_EDIT,
                                           UiCtlFocusEditBoxProc, nullptr, nullptr)) {
            // The edit's count holds the terminator; a name may use all 20 characters.
            FrameSendMsg(e, CTL_EDIT_MSG_SET_MAX_CHARS, Word(VN_FACTION_NAME_CHARS + 1),
                         nullptr);
            FrameSendMsg(e, CTL_EDIT_MSG_SET_PROMPT,
                         const_cast<char16_t*>(TextEncodeId(TEXT_NAME_HINT)), nullptr);
        }
    }

    // Passes the state on to the edit box, so it follows when the page disables this control
    // during a transfer.
    void OnEnable(bool on) override {
        if (const uint32_t e = FrameGetChild(FrameId(), VN_FACTION_CONFIRM_CHILD_EDIT))
            FrameEnable(e, on);
    }

    // Called when the page has decoded the player's name. The name is not stored; later
    // comparisons fetch it from the page. The match is recomputed without a notification, so the
    // page has to ask for it afterwards.
    void SetName(const char16_t* name) {
        if (const uint32_t t = FrameGetChild(FrameId(), VN_FACTION_CONFIRM_CHILD_PROMPT))
            if (m_valid)
                CtlTextMlSetCodedText(t, TextEncode(m_record.confirmPrompt, TEXT_PARAM_LITERAL1,
                                                    name, TEXT_PARAM_LITERAL1 + 1,
                                                    LeaderGuildName(), 0));
        m_match = Matches(name);
    }
    bool Match() const { return m_match; }

    void OnNotify(const FrameNotify* n) override {
        if (!n || n->code != VN_FACTION_CONFIRM_CHILD_EDIT)
            return;
        const uint32_t frame = FrameId();
        if (n->notifyId == CTL_EDIT_NOTIFY_CHANGE) {
            const char16_t* name = nullptr;
            // The page answers by writing the address of its own name buffer. If nobody answers,
            // the pointer stays null and nothing matches.
            FrameNotifyParent(frame, VN_FACTION_CONFIRM_NOTIFY_GET_NAME, nullptr, &name);
            const bool match = Matches(name);
            // Only a change is reported. For the name Ann, typing A and An reports nothing, the
            // last n reports a match, and a further letter reports its loss.
            if (match != m_match) {
                m_match = match;
                FrameNotifyParent(frame, VN_FACTION_CONFIRM_NOTIFY_MATCH, Word(match), nullptr);
            }
        } else if (n->notifyId == CTL_EDIT_NOTIFY_ENTER && m_match) {
            // Enter without a match is ignored; with one, the page turns this into a click on its
            // execute button.
            FrameNotifyParent(frame, VN_FACTION_CONFIRM_NOTIFY_COMMIT, nullptr, nullptr);
        }
    }

    void OnLayout(const FrameMsgRectChanged* m) override {
        if (m && m->clientSize.x > 0 && m->clientSize.y > 0)
            Arrange(m->clientSize, nullptr);
    }
    void OnMeasure(const FrameMsgMeasure* m) override {
        if (!m || !m->result)
            return;
        // Keeps the offered width and reports the height that the stacked children take at that
        // width.
        Coord2f used{0, 0};
        Arrange(Coord2f{m->w, m->h}, &used);
        *m->result = Coord2f{m->w, used.y};
    }

  private:
    // The typed text's first 20 characters against the name; no name matches nothing.
    bool Matches(const char16_t* name) const {
        // Before the name is decoded it is empty, and an empty edit box would equal it. Refusing
        // here keeps that from counting as a confirmation.
        if (!name || !name[0])
            return false;
        // Zeroed, so a missing edit box reads as empty text, which cannot match the non-empty
        // name.
        NameBuf typed = {};
        if (const uint32_t e = FrameGetChild(FrameId(), VN_FACTION_CONFIRM_CHILD_EDIT))
            CtlEditGetText(e, VN_FACTION_NAME_CHARS + 1, typed);
        typed[VN_FACTION_NAME_CHARS] = 0;
        // The comparison is exact, including case. With the name Ann, typing An fails at index 2
        // and Anna at index 3, where one side has ended and the other has not.
        for (uint32_t i = 0; i < VN_FACTION_NAME_CHARS; ++i) {
            if (typed[i] != name[i])
                return false;
            if (!name[i])
                return true;
        }
        // Reached only when all 20 characters agree and no terminator came before.
        return true;
    }

    // Shared by layout and measuring; a null total means that the children are placed.
    void Arrange(Coord2f size, Coord2f* used) {
        const uint32_t frame = FrameId();
        Rect2f r{0, 0, size.x, size.y};
        const float line = FrameGetTextHeight(frame);
        Stack(frame,
              {{VN_FACTION_CONFIRM_CHILD_EXPLAIN, line},
               {VN_FACTION_CONFIRM_CHILD_PROMPT, line},
               {VN_FACTION_CONFIRM_CHILD_EDIT, line / 2}},
              &r, used);
    }

    VnFactionRecord m_record{};
    bool m_valid = false;
    // The last result known here. It decides whether Enter commits and whether the next edit is a
    // change worth reporting.
    bool m_match = false;
};

// ---- Page ----

class CGuildFactionPage : public CUiCtl {
  public:
    // The order counts: the faction record is filled first because the texts come from it, the
    // children exist before Update sets their state, and the messages are registered last.
    void OnCreate(void* const* record) override {
        // Behind the header, the faction (0 or 1) as a value.
        const auto* d = record ? static_cast<const VendorServiceDesc*>(record[0]) : nullptr;
        const uint32_t frame = FrameId();
        // Only the value layout holds the faction; another holds other values in its place.
        if (!d || d->service != CHAR_TRANSACTION_GUILD_ADJUST_FACTION ||
            d->fields != CHAR_TRANSACTION_FIELDS_VALUE || d->value >= VN_FACTIONS) {
            // Nothing can be given to an unknown faction; the player can only leave.
            LogMsg(LOG_ERROR, "Vendor guild faction page: no valid faction in the announcement");
            // m_faction stays VN_FACTION_NONE here, on which the handlers for decoded text and
            // game messages return at once. The messages are not registered either.
            CreateButton(VN_FACTION_CHILD_LEAVE, TEXT_LEAVE);
            return;
        }
        // Narrowed only after the full value has passed the range check, so a large value cannot
        // be cut down to a valid faction.
        m_faction = uint32_t(d->value);
        VnFactionGet(m_faction, &m_record);
        if (const uint32_t t = FrameCreate(frame, TITLE_STYLES, VN_FACTION_CHILD_TITLE,
                                           CtlTextProc, nullptr, nullptr)) {
            FrameSetTextStyle(t, TITLE_TEXT_STYLE);
            CtlTextSetCodedText(t, TextEncode(m_record.title, TEXT_PARAM_NUM1, ENOUGH_POINTS,
                                              TEXT_PARAM_NUM1 + 1, ENOUGH_POINTS, 0));
        }
        if (const uint32_t t = FrameCreate(frame, TEXT_STYLES, VN_FACTION_CHILD_EXPLAIN,
                                           CtlTextMlProc, nullptr, nullptr))
            FrameSetMouseFlags(t, 0, ~0u);
        if (const uint32_t confirm = FrameCreate(frame, 0, VN_FACTION_CHILD_CONFIRM,
                                                 GuildFactionConfirmProc, Word(m_faction), nullptr))
            FrameAddClass(confirm, UiCtlBorderProc, UI_BORDER_ART_3);
        if (const uint32_t b = CreateButton(VN_FACTION_CHILD_EXECUTE, TEXT_EXECUTE))
            FrameEnable(b, false);
        CreateButton(VN_FACTION_CHILD_LEAVE, TEXT_LEAVE);
        // The name comes back through OnTextDecoded. Until then, or when there is none, m_name is
        // empty and no typed text matches, so the execute button stays disabled.
        if (const char16_t* coded = s_procs->ownCodedName())
            FrameTextDecode(frame, coded, 0);
        else
            LogMsg(LOG_ERROR, "Vendor guild faction page: the own character has no name");
        // Sets the first state directly, as the messages that refresh the page later have not been
        // registered yet.
        Update();
        for (uint32_t m : s_pageMsgs)
            FrameRegisterMsg(frame, m);
    }

    void OnTextDecoded(const FrameMsgTextDecoded* m) override {
        if (!m || m_faction == VN_FACTION_NONE)
            return;
        // Clearing first leaves an empty name when the decoding gives no text, and so nothing that
        // could match.
        std::fill(std::begin(m_name), std::end(m_name), char16_t(0));
        if (m->text)
            ChatCopyName(m_name, m->text, VN_FACTION_NAME_CHARS + 1);
        m_name[VN_FACTION_NAME_CHARS] = 0;
        UpdateExplain();
        if (const uint32_t c = FrameGetChild(FrameId(), VN_FACTION_CHILD_CONFIRM)) {
            // Setting the name recomputes the match silently, so it is queried right after. This
            // matters if the player typed something before the name was decoded.
            FrameSendMsg(c, VN_FACTION_CONFIRM_MSG_SET_NAME, m_name, nullptr);
            uint32_t match = 0;
            FrameSendMsg(c, VN_FACTION_CONFIRM_MSG_GET_MATCH, nullptr, &match);
            m_flags = match ? m_flags | FLAG_NAME_MATCHES : m_flags & ~FLAG_NAME_MATCHES;
        }
        UpdateExecute();
    }

    void OnNotify(const FrameNotify* n) override {
        if (!n)
            return;
        const uint32_t frame = FrameId();
        switch (n->code) {
        case VN_FACTION_CHILD_EXECUTE:
            if (n->notifyId == CTLBTN_NOTIFY_CLICK)
                Execute();
            return;
        case VN_FACTION_CHILD_LEAVE:
            // The page does not close itself; it asks its parent to.
            if (n->notifyId == CTLBTN_NOTIFY_CLICK)
                FrameNotifyParent(frame, VENDOR_PAGE_NOTIFY_EXIT, nullptr, nullptr);
            return;
        case VN_FACTION_CHILD_CONFIRM:
            if (n->notifyId == VN_FACTION_CONFIRM_NOTIFY_MATCH) {
                // The flag follows the reported state in both directions, so editing a correct
                // name disables the button again.
                m_flags = n->param1 ? m_flags | FLAG_NAME_MATCHES : m_flags & ~FLAG_NAME_MATCHES;
                UpdateExecute();
            } else if (n->notifyId == VN_FACTION_CONFIRM_NOTIFY_COMMIT) {
                // Enter in the edit box becomes a click on the button, so keyboard and mouse both
                // end up in Execute and its checks.
                if (const uint32_t b = FrameGetChild(frame, VN_FACTION_CHILD_EXECUTE))
                    FrameSendMsg(b, CTLBTN_MSG_CLICK, nullptr, nullptr);
            } else if (n->notifyId == VN_FACTION_CONFIRM_NOTIFY_GET_NAME && n->param2) {
                *static_cast<const char16_t**>(n->param2) = m_name;
            }
            return;
        default:
            return;
        }
    }

    void OnUiMsg(uint32_t msg, const void* p1) {
        if (m_faction == VN_FACTION_NONE)
            return;
        switch (msg) {
        case UI_MSG_CHAR_STAT_CHANGED: {
            // The argument is the stat id itself, not a pointer to data. Stats other than the two
            // in the record leave the page alone.
            const uintptr_t stat = reinterpret_cast<uintptr_t>(p1);
            if (stat == m_record.pointsStat || stat == m_record.otherPointsStat)
                Update();
            return;
        }
        case UI_MSG_GUILD_INFO:
        case UI_MSG_GUILD_RESET:
        case UI_MSG_GUILD_SRV125:
            Update();
            return;
        case UI_MSG_CHAR_VENDOR_NOTICE:
            // A notice counts only if it is for this transaction and a transfer is in progress;
            // notices about other vendor business pass by here.
            if (const auto* m = static_cast<const UiMsgVendorNotice*>(p1);
                !m || m->transaction != CHAR_TRANSACTION_GUILD_ADJUST_FACTION ||
                !(m_flags & FLAG_TRANSACTION_ISSUED))
                return;
            // Cleared before the updates, which read the flag to decide whether the controls may
            // be used again.
            m_flags &= ~FLAG_TRANSACTION_ISSUED;
            UpdateConfirm();
            UpdateExecute();
            VnPageShowRefusal(FrameId(), CHAR_TRANSACTION_GUILD_ADJUST_FACTION,
                              VN_FACTION_CHILD_MSGBOX, p1);
            return;
        case UI_MSG_CHAR_VENDOR_VALUE:
            if (const auto* m = static_cast<const UiMsgVendorValue*>(p1);
                !m || m->transaction != CHAR_TRANSACTION_GUILD_ADJUST_FACTION ||
                !(m_flags & FLAG_TRANSACTION_ISSUED))
                return;
            // Completion only unlocks the controls. The explanation is left as it is until a stat
            // or guild message runs the full Update.
            m_flags &= ~FLAG_TRANSACTION_ISSUED;
            UpdateConfirm();
            UpdateExecute();
            return;
        default:
            return;
        }
    }

    void OnLayout(const FrameMsgRectChanged* m) override {
        if (!m || m->clientSize.x <= 0 || m->clientSize.y <= 0)
            return;
        const uint32_t frame = FrameId();
        Rect2f r{0, 0, m->clientSize.x, m->clientSize.y};
        const float line = FrameGetTextHeight(frame);
        Stack(frame, {{VN_FACTION_CHILD_EXPLAIN, line}, {VN_FACTION_CHILD_TITLE, line}}, &r,
              nullptr);
        // The buttons are placed along the bottom in a copy, each taking its share of the width,
        // while r keeps the full width for the confirm control.
        Rect2f row = r;
        float tallest = 0;
        for (uint32_t code : {VN_FACTION_CHILD_LEAVE, VN_FACTION_CHILD_EXECUTE}) {
            const uint32_t button = FrameGetChild(frame, code);
            if (!button || !FrameIsShown(button))
                continue;
            FrameMarginsParams params = {};
            params.inputMask = 0x4; // at least the minimum width
            params.inputDims = Coord2f{BUTTON_MIN_WIDTH, 0};
            FrameLayoutInMargins(button, 0x89, &row, &params);
            tallest = MathMax(tallest, params.outDims.y);
        }
        // Buttons of heights 24 and 30 take 30 off the bottom once, as they stand side by side.
        // With both hidden nothing is taken off.
        FrameMarginsShrink(tallest, FRAME_MARGINS_BOTTOM, &r);
        // In a small window the texts and buttons may use up all the room; the confirm control is
        // then not placed at all.
        if (MathRectIsValid(r))
            Stack(frame, {{VN_FACTION_CHILD_CONFIRM, 0}}, &r, nullptr);
    }
    void OnMeasure(const FrameMsgMeasure* m) override {
        if (m && m->result)
            *m->result = Coord2f{PAGE_WIDTH, m->h};
    }

  private:
    uint32_t CreateButton(uint32_t code, uint32_t text) {
        return VnPageCreateButton(FrameId(), BUTTON_STYLES, code, text, nullptr);
    }

    uint32_t Points() const { return s_procs->stat(m_record.pointsStat); }
    int32_t GuildAllegiance(int32_t* points) const {
        // Preset to -1, which equals neither faction, in case the call leaves the value unwritten.
        int32_t allegiance = -1, p = 0;
        s_procs->guildFactionValues(&allegiance, &p);
        if (points)
            *points = p;
        return allegiance;
    }
    bool PlayerMayStand() const {
        // VN_FACTION_NONE leaves the player free to stand with either faction; any other result
        // must be the faction of this page.
        const uint32_t c = s_procs->factionCompare();
        return c == VN_FACTION_NONE || c == m_faction;
    }
    // Conditions of the title; with enough points the player may give them now.
    bool Standing() const {
        return s_procs->ownGuildId() != 0 && PlayerMayStand() &&
               GuildAllegiance(nullptr) == int32_t(m_faction);
    }
    // Exactly 5,000 points suffice; 4,999 do not.
    bool CanExecute() const { return Standing() && Points() >= ENOUGH_POINTS; }

    // Recomputes everything from the game's current values, keeping no copy of them, so it may be
    // called at any time. The layout is invalidated because showing or hiding a child moves the
    // others.
    void Update() {
        VnPageShow(FrameId(), VN_FACTION_CHILD_TITLE, Standing());
        UpdateExplain();
        UpdateConfirm();
        UpdateExecute();
        FrameInvalidateLayout(FrameId());
    }

    void UpdateExplain() {
        const uint32_t t = FrameGetChild(FrameId(), VN_FACTION_CHILD_EXPLAIN);
        if (!t)
            return;
        int32_t guildPoints = 0;
        const int32_t allegiance = GuildAllegiance(&guildPoints);
        const uint32_t points = Points();
        // The order sets the precedence: standing with the other faction comes before having no
        // guild, then a guild with another allegiance, and only then the points. For example 2,499
        // points give fewPoints, 2,500 to 4,999 somePoints, and 5,000 enoughPoints.
        uint32_t text = m_record.noGuild;
        if (!PlayerMayStand())
            text = m_record.otherFaction;
        else if (s_procs->ownGuildId() != 0)
            text = allegiance != int32_t(m_faction) ? m_record.guildElsewhere
                   : points >= ENOUGH_POINTS        ? m_record.enoughPoints
                   : points >= SOME_POINTS          ? m_record.somePoints
                                                    : m_record.fewPoints;
        // Whichever text is chosen gets the same parameters: the guild's points, the player's
        // points, the amount needed, then the player's name and the leader's guild. A new text in
        // the record must use the slots in this order.
        CtlTextMlSetCodedText(
            t, TextEncode(text, TEXT_PARAM_NUM1, uint32_t(guildPoints), TEXT_PARAM_NUM1 + 1,
                          points, TEXT_PARAM_NUM1 + 2, ENOUGH_POINTS, TEXT_PARAM_LITERAL1,
                          m_name, TEXT_PARAM_LITERAL1 + 1, LeaderGuildName(), 0));
    }

    void UpdateConfirm() {
        const uint32_t c = FrameGetChild(FrameId(), VN_FACTION_CHILD_CONFIRM);
        if (!c)
            return;
        const bool can = CanExecute();
        // During a transfer the control remains visible but disabled; it is hidden only when the
        // conditions themselves fail. Callers follow up with UpdateExecute, which invalidates the
        // layout for both.
        FrameShow(c, can);
        FrameEnable(c, can && !(m_flags & FLAG_TRANSACTION_ISSUED));
    }

    void UpdateExecute() {
        const uint32_t b = FrameGetChild(FrameId(), VN_FACTION_CHILD_EXECUTE);
        if (!b)
            return;
        const bool can = CanExecute();
        FrameShow(b, can);
        // Besides the conditions for being visible, the button needs a matching name and no
        // transfer in progress.
        FrameEnable(b, can && (m_flags & FLAG_NAME_MATCHES) &&
                           !(m_flags & FLAG_TRANSACTION_ISSUED));
        FrameInvalidateLayout(FrameId());
    }

    void Execute() {
        // A click may reach a button whose state is stale; the rule is checked again.
        if (m_faction == VN_FACTION_NONE || (m_flags & FLAG_TRANSACTION_ISSUED) ||
            !(m_flags & FLAG_NAME_MATCHES) || !CanExecute())
            return;
        // Set before sending, so that an answer arriving during the call finds the transfer in
        // progress. Set afterwards, it would outlast that answer and keep the controls disabled.
        // It also stops a second click from sending twice.
        m_flags |= FLAG_TRANSACTION_ISSUED;
        UpdateConfirm();
        UpdateExecute();
        s_procs->sendAdjustFaction(0, m_faction, ENOUGH_POINTS);
    }

    // The confirm control reads this buffer by address through a notification, so it is refilled
    // in place and kept terminated.
    NameBuf m_name = {};
    // VN_FACTION_NONE marks a page created without a valid faction, on which nothing can be given.
    uint32_t m_faction = VN_FACTION_NONE;
    uint32_t m_flags = 0;
    VnFactionRecord m_record{};
};

} // namespace vnguildadjustfaction
} // namespace

// On failure the output is left untouched, so a caller that ignores the result should pass in a
// zeroed record.
bool VnFactionGet(uint32_t faction, VnFactionRecord* out) {
    if (faction >= VN_FACTIONS)
        return false;
    *out = vnguildadjustfaction::s_factions[faction];
    return true;
}

void VnGuildFactionInstall(const VnGuildFactionProcs* procs) {
    vnguildadjustfaction::s_procs = procs ? procs : &vnguildadjustfaction::s_defaults;
}

int GuildFactionPageProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    using namespace vnguildadjustfaction;
    switch (hdr->msgId) {
    case UI_MSG_CHAR_STAT_CHANGED:
    case UI_MSG_CHAR_VENDOR_NOTICE:
    case UI_MSG_CHAR_VENDOR_VALUE:
    case UI_MSG_GUILD_INFO:
    case UI_MSG_GUILD_RESET:
    case UI_MSG_GUILD_SRV125:
        // Without an instance in the header there is nobody to handle the message, so it is
        // dropped rather than sent through a null pointer.
        if (hdr->param && *hdr->param)
            static_cast<CGuildFactionPage*>(CUiCtl::GetInstance(hdr))->OnUiMsg(hdr->msgId, p1);
        return 0;
    default:
        return UiCtlProc<CGuildFactionPage>(hdr, p1, p2);
    }
}

int GuildFactionConfirmProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    using namespace vnguildadjustfaction;
    // Null while the frame has no instance; the two messages below then do nothing but still count
    // as handled.
    auto* self = hdr->param && *hdr->param
                     ? static_cast<CGuildFactionConfirm*>(CUiCtl::GetInstance(hdr))
                     : nullptr;
    switch (hdr->msgId) {
    case VN_FACTION_CONFIRM_MSG_GET_MATCH:
        // Without an instance the output is not written, so the sender has to preset it, as the
        // page does with 0.
        if (self && p2)
            *static_cast<uint32_t*>(p2) = self->Match() ? 1 : 0;
        return 1;
    case VN_FACTION_CONFIRM_MSG_SET_NAME:
        if (self)
            self->SetName(static_cast<const char16_t*>(p1));
        return 1;
    default:
        return UiCtlProc<CGuildFactionConfirm>(hdr, p1, p2);
    }
}
