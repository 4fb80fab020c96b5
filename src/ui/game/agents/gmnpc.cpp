/*
 * Shows what an NPC or gadget says and sends back the player's answer. The window holds the
 * speaker's name, a scrolling view and at most one button; the content in the view holds the text
 * and a column of option rows. The opening notice is handed down as the create record, and entries
 * arrive later as UI messages to the content, which adds a row or passes a button entry up to the
 * window. A chosen row or a clicked button ends in the content's Answer, which replies at most
 * once, through replaceable procs. Links found in the text become rows too.
 */
#include "ui/game/agents/gmnpc.h"

#include "base/rtl/array.h"
#include "base/rtl/handle.h"
#include "base/rtl/log.h"
#include "base/rtl/str.h"
#include "base/rtl/upcall.h"
#include "controls/ctlbutton.h"
#include "controls/ctldef.h"
#include "controls/ctlimage.h"
#include "controls/ctlmarkupctl.h"
#include "controls/ctltext.h"
#include "controls/ctlview.h"
#include "event/frame/frameapi.h"
#include "event/frame/frameinput.h"
#include "event/frame/framecontent.h"
#include "event/frame/frameimagelist.h"
#include "text/coded.h"
#include "game/char/chcliapi.h"
#include "game/char/chclinote.h"
#include "game/gadget/gdcliapi.h"
#include "ui/controls/uictlart.h"
#include "ui/controls/uictlbtn.h"
#include "ui/controls/uictlinstance.h"
#include "ui/game/screen/gmctlbase.h"
#include "ui/controls/uictlscroll.h"
#include "ui/game/skills/controls/gmctlskimage.h"
#include "ui/game/screen/gmapi.h"
#include "ui/root/uitip.h"
#include "ui/root/uiutil.h"

#include <algorithm>
#include <iterator>

namespace gmnpc {

constexpr uint32_t NPC_UI_MSG_ENTRY = UI_MSG_CHAR_NPC_DIALOG;
constexpr uint32_t NPC_UI_MSG_URL_OPENED = 0x1000017c;
constexpr uint32_t NPC_UI_MSG_URL_OPENED_2 = 0x1000017d;
constexpr uint32_t CONTENT_MESSAGES[] = {NPC_UI_MSG_ENTRY, NPC_UI_MSG_URL_OPENED,
                                         NPC_UI_MSG_URL_OPENED_2};

constexpr uint32_t NAME_STYLES = 0x300, NAME_TEXT_STYLE = 8;
constexpr uint32_t VIEW_STYLES = 0x20300, BUTTON_STYLES = 0x20300;
constexpr uint32_t TEXT_STYLES = 0x4300, OPTION_TEXT_STYLES = 0x300;
constexpr uint32_t TEXT_COLOR = 0xfff0f0f0;
constexpr uint32_t OPTION_TEXT_STYLE = 3, OPTION_TEXT_STYLE_HOVER = 5;
constexpr uint32_t TEXT_LINK = 8;
// A gadget's dialog is answered as a dialog, a character's as a choice.
constexpr uint32_t ANSWER_DIALOG = CHAR_DIALOG_SPEAKER_GADGET,
                   ANSWER_CHOICE = CHAR_DIALOG_SPEAKER_CHAR;
// Closing and choosing share the number 6 without a clash because they travel on different levels:
// a row tells the content it was chosen, the content tells the window to close.
constexpr uint32_t NOTIFY_CLOSE = 6, NOTIFY_BUTTON = 7, NOTIFY_CHOSEN = 6;
constexpr uint32_t NPC_MSG_ACTIVATE = 15;
constexpr uint32_t NPC_LARGE_ART = 144536, NPC_SMALL_ART = 144537;
constexpr uint32_t OPTION_ART = 134696, OPTION_ART_HOVER = 134698;
constexpr uint32_t NPC_LARGE_IMAGES = 26, NPC_SMALL_IMAGES = 22;
constexpr float GAP = 4, OPTION_MAX_WIDTH = 250, MIN_BUTTON_WIDTH = 100, MIN_WIDTH = 272;
constexpr float LARGE_ICON = 32, SMALL_ICON = 16;
constexpr uint32_t TIP_PLACEMENT_LINK = 1, TIP_PLACEMENT_BUTTON = 0;

// clang-format off
constexpr GmNpcIcon NPC_ICONS[] = {
    {GM_NPC_ICON_LARGE, 20}, {GM_NPC_ICON_LARGE, 12}, {GM_NPC_ICON_LARGE, 14},
    {GM_NPC_ICON_LARGE, 2},  {GM_NPC_ICON_LARGE, 16}, {GM_NPC_ICON_LARGE, 8},
    {GM_NPC_ICON_LARGE, 10}, {GM_NPC_ICON_LARGE, 6},  {GM_NPC_ICON_LARGE, 22},
    {GM_NPC_ICON_LARGE, 18}, {GM_NPC_ICON_LARGE, 24}, {GM_NPC_ICON_SMALL, 0},
    {GM_NPC_ICON_NONE, 0},   {GM_NPC_ICON_SMALL, 10}, {GM_NPC_ICON_SMALL, 12},
    {GM_NPC_ICON_SMALL, 2},  {GM_NPC_ICON_LARGE, 0},  {GM_NPC_ICON_LARGE, 2},
    {GM_NPC_ICON_SMALL, 4},  {GM_NPC_ICON_SMALL, 20}, {GM_NPC_ICON_SMALL, 18},
    {GM_NPC_ICON_SMALL, 6},  {GM_NPC_ICON_SMALL, 8},  {GM_NPC_ICON_LARGE, 4},
    {GM_NPC_ICON_SMALL, 10}, {GM_NPC_ICON_SMALL, 12}, {GM_NPC_ICON_SMALL, 14},
    {GM_NPC_ICON_SKILL, 0},  {GM_NPC_ICON_SMALL, 16},
};
// clang-format on

uint32_t ViewType(uint32_t agent) {
    return GmAgentViewType(agent);
}
void LaunchUrl(uint32_t urlId) {
    UiLaunchUrl(urlId);
}
constexpr GmNpcProcs s_defaults = {
    .sendDialog = CharCliNpcSendDialog,
    .sendChoice = CharCliNpcSendChoice,
    .gadgetName = GadgetCliGetName,
    .charName = CharCliAgentGetName,
    .agentViewType = ViewType,
    .launchUrl = LaunchUrl,
};
// Initialised at compile time, so the table is usable before dynamic initialisation runs. The
// dialogue's outgoing calls and name lookups go through it, which is what lets GmNpcInstall
// replace them.
constinit CUpcall<GmNpcProcs> s_npcProcs(&s_defaults);
const GmNpcProcs& NpcP() {
    return s_npcProcs.Get();
}

// One pair of image lists is shared by all option rows. The option class makes them on class init
// and closes them on class term, so a row must not close them; a null list means that rows show no
// image from it.
HANDLE s_npcIconLarge = nullptr;
HANDLE s_npcIconSmall = nullptr;

void* NpcW(uintptr_t v) {
    return reinterpret_cast<void*>(v);
}
uintptr_t NpcWord(const void* p) {
    return reinterpret_cast<uintptr_t>(p);
}

// The window and its content take the agent dialog notice as their create record.
UiMsgCharAgentDialog* ReadMessage(void* const* record) {
    // The first word of the create record is the notice itself. A missing record gives null, which
    // both callers log before they stop building.
    return record ? static_cast<UiMsgCharAgentDialog*>(record[0]) : nullptr;
}

// The result ends in a terminator even for null text, so callers can read element 0 without
// checking the count. The output is cleared before the input is read, so the text must not point
// into the same array.
void CopyText(CArray<char16_t>* out, const char16_t* text) {
    out->Clear();
    if (text)
        out->AddArray(text, StrLen(text));
    out->Add(u'\0');
}

// ---- Option ----

class CNpcOption : public CGmColumnCtl {
  public:
    // Builds the row from an entry that is borrowed for the length of the call: a text child, then
    // a skill image, a list icon or nothing, depending on the entry's type.
    void OnCreate(void* const* record) override {
        const auto* entry = record ? static_cast<const GmNpcEntry*>(record[0]) : nullptr;
        if (!entry) {
            LogMsg(LOG_ERROR, "NPC dialogue: an option without its entry; it stays empty");
            return;
        }
        m_entry = *entry;
        CopyText(&m_text, entry->text);
        // The copied entry still points at the sender's text, so it is turned to the row's own
        // copy. Choose hands out this entry much later, which makes it important that m_text is
        // not changed afterwards: growing it could move the buffer.
        m_entry.text = m_text.Ptr();
        const uint32_t f = FrameId();
        if (const uint32_t t = FrameCreate(f, OPTION_TEXT_STYLES, GM_NPC_OPTION_CHILD_TEXT,
                                           CtlTextMlProc, nullptr, nullptr)) {
            FrameSetTextStyle(t, OPTION_TEXT_STYLE);
            // A text that is empty or not validly coded leaves the text child blank; the row can
            // still be chosen.
            if (m_text[0] && TextValidateCoded(m_text.Ptr()))
                CtlTextMlSetCodedText(t, m_text.Ptr());
        }
        const GmNpcIcon icon = GmNpcOptionIcon(m_entry.type);
        // A skill row has no image list index; the entry's value says which skill to draw.
        if (icon.list == GM_NPC_ICON_SKILL) {
            if (const uint32_t s = FrameCreate(f, 0, GM_NPC_OPTION_CHILD_SKILL, SkillImageProc,
                                               nullptr, nullptr))
                FrameSendMsg(s, GM_CTL_SKILL_IMAGE_MSG_SET_SKILL, NpcW(m_entry.value), nullptr);
        } else if (icon.list != GM_NPC_ICON_NONE) {
            FrameCreate(f, 0, GM_NPC_OPTION_CHILD_ICON, CtlImageListProc, nullptr, nullptr);
            ShowIcon();
        }
        // The hover message names the frame under the pointer, and each row works out in Hover
        // whether that concerns it. OnDestroy takes the registration back.
        FrameRegisterMsg(f, FRAME_MSG_HOVER_FRAME);
    }
    void OnDestroy() override { FrameUnregisterMsg(FrameId(), FRAME_MSG_HOVER_FRAME); }
    // A press just arms the row and shifts its look. The choice is made on release, so the player
    // can still back out by moving away.
    void OnMouseDown(const FrameMsgMouse* m) override {
        if (!m || m->button != FRAME_MOUSE_BUTTON_LEFT)
            return;
        m_state |= GM_NPC_OPTION_PRESSED;
        FrameInvalidateContent(FrameId());
    }
    void OnMouseUp(const FrameMsgMouse* m) override {
        if (!m || m->button != FRAME_MOUSE_BUTTON_LEFT || !(m_state & GM_NPC_OPTION_PRESSED))
            return;
        m_state &= ~GM_NPC_OPTION_PRESSED;
        FrameInvalidateContent(FrameId());
        // Releasing outside the row cancels. Choose comes last because its notification can close
        // the whole window, so no member may be touched after it.
        if (m->over)
            Choose();
    }
    void OnGetClientInsets(FrameInsets* insets) override {
        if (!insets)
            return;
        // Opposite insets add up to 8 in both states, 5 + 3 and 4 + 4, so pressing moves the
        // contents by one unit without changing the room they have.
        const bool pressed = (m_state & GM_NPC_OPTION_PRESSED) != 0;
        *insets = pressed ? FrameInsets{5, 3, 3, 5} : FrameInsets{4, 4, 4, 4};
    }
    void OnUpdateContent(const FrameUpdateContentParams* p) override {
        if (p)
            UiCtlArtGrid(FrameId(), p->outerRect,
                         (m_state & GM_NPC_OPTION_HOVERED) ? OPTION_ART_HOVER : OPTION_ART,
                         Coord2u{32, 32}, UI_ART_TEX, 0);
    }
    // The receiver gets a pointer to the row's own entry, including its text, so it is valid just
    // as long as the row exists.
    void Choose() { FrameNotifyParent(FrameId(), NOTIFY_CHOSEN, &m_entry, nullptr); }
    void Hover(uint32_t hovered) {
        // The text and icon children cover much of the row, so hovering a descendant counts as
        // hovering the row. Zero means that no frame is hovered.
        const bool on = hovered && (hovered == FrameId() || FrameIsDescendant(FrameId(), hovered));
        // Leaves early when nothing changes. The toggle below depends on this: without the test, a
        // repeated hover message would switch the highlight off.
        if (on == ((m_state & GM_NPC_OPTION_HOVERED) != 0))
            return;
        m_state ^= GM_NPC_OPTION_HOVERED;
        ShowIcon();
        if (const uint32_t s = FrameGetChild(FrameId(), GM_NPC_OPTION_CHILD_SKILL))
            FrameSendMsg(s, GM_CTL_SKILL_IMAGE_MSG_SET_HOVER, NpcW(on), nullptr);
        if (const uint32_t t = FrameGetChild(FrameId(), GM_NPC_OPTION_CHILD_TEXT))
            FrameSetTextStyle(t, on ? OPTION_TEXT_STYLE_HOVER : OPTION_TEXT_STYLE);
        FrameInvalidateContent(FrameId());
    }
    uint32_t State() const { return m_state; }

  private:
    void ShowIcon() {
        const uint32_t c = FrameGetChild(FrameId(), GM_NPC_OPTION_CHILD_ICON);
        const GmNpcIcon icon = GmNpcOptionIcon(m_entry.type);
        const HANDLE list = icon.list == GM_NPC_ICON_LARGE ? s_npcIconLarge : s_npcIconSmall;
        if (!c || !list)
            return;
        // Icons lie in pairs, the plain one at an even index and the hovered one right after it.
        // The highest indices in the table are 24 for large and 20 for small, so hovering reaches
        // 25 of 26 images and 21 of 22.
        const uint32_t index = (m_state & GM_NPC_OPTION_HOVERED) ? (icon.index | 1) : icon.index;
        CtlImageListSetImage(c, list, index);
    }
    // Serves both measuring and placing, so the two cannot disagree. The icon stands on the left
    // and the text takes the rest: with w = 250 and a small icon, the icon column is 16 + 4 = 20
    // and the text gets 230.
    Coord2f Arrange(float w, bool place) override {
        const uint32_t f = FrameId();
        uint32_t icon = FrameGetChild(f, GM_NPC_OPTION_CHILD_ICON);
        if (!icon)
            icon = FrameGetChild(f, GM_NPC_OPTION_CHILD_SKILL);
        // Skill images fall on the large side, 32, because just the small list is tested for.
        const float side = GmNpcOptionIcon(m_entry.type).list == GM_NPC_ICON_SMALL ? SMALL_ICON
                                                                                    : LARGE_ICON;
        const float iconW = icon ? side + GAP : 0;
        const uint32_t text = FrameGetChild(f, GM_NPC_OPTION_CHILD_TEXT);
        const Coord2f t = text ? FrameMeasure(text, Coord2f{std::max(0.0f, w - iconW), 0})
                               : Coord2f{0, 0};
        // The taller of icon and text sets the height, and the icon is centred in it: beside a
        // text 40 high, a small icon starts at (40 - 16) / 2 = 12.
        const float h = std::max(icon ? side : 0.0f, t.y);
        if (place) {
            if (icon)
                FrameSetRect(icon, Coord2f{0, (h - side) / 2}, Coord2f{side, side});
            if (text)
                FrameSetRect(text, Coord2f{iconW, 0}, Coord2f{std::max(0.0f, w - iconW), h});
        }
        return Coord2f{iconW + t.x, h};
    }

    GmNpcEntry m_entry = {};
    CArray<char16_t> m_text{16};
    uint32_t m_state = 0;
};

// ---- Dialogue ----

class CNpcContent : public CGmColumnCtl {
  public:
    void OnCreate(void* const* record) override {
        const UiMsgCharAgentDialog* msg = ReadMessage(record);
        if (!msg) {
            LogMsg(LOG_ERROR, "NPC dialogue: no dialogue message; nothing can be answered");
            // Without a notice the kind of reply is unknown, so the dialogue counts as answered
            // and Answer sends nothing.
            m_answered = true;
            return;
        }
        // Remembered because the speaker's kind decides later whether the reply goes out as a
        // dialog or as a choice.
        m_answerKind = uint32_t(msg->speaker);
        const uint32_t f = FrameId();
        if (const uint32_t t =
                FrameCreate(f, TEXT_STYLES, GM_NPC_CONTENT_CHILD_TEXT, CtlTextMlProc, nullptr,
                            nullptr)) {
            FrameSendMsg(t, CTL_TEXTML_MSG_SET_TEXT_COLOR, const_cast<uint32_t*>(&TEXT_COLOR),
                         nullptr);
            if (msg->text && msg->text[0] && TextValidateCoded(msg->text))
                CtlTextMlSetCodedText(t, msg->text);
            else
                LogMsg(LOG_ERROR, "NPC dialogue: the dialogue text is empty or not a coded text");
        }
        for (uint32_t m : CONTENT_MESSAGES)
            FrameRegisterMsg(f, m);
    }
    void OnDestroy() override {
        for (uint32_t m : CONTENT_MESSAGES)
            FrameUnregisterMsg(FrameId(), m);
    }
    // Handles the messages registered in OnCreate. An entry message adds a row or a button; either
    // of the two URL messages releases the answer held back by a web entry, and its payload is not
    // read.
    void UiMessage(uint32_t msg, const void* payload) {
        if (msg != NPC_UI_MSG_ENTRY) {
            if (!m_answered && m_pendingWeb) {
                const uint32_t value = m_pendingWeb;
                // Cleared before answering, so a second URL message finds nothing left to send.
                m_pendingWeb = 0;
                Answer(value);
            }
            return;
        }
        const auto* posted = static_cast<const UiMsgCharNpcDialog*>(payload);
        if (!posted) {
            LogMsg(LOG_ERROR, "NPC dialogue: a dialogue entry without its words; ignored");
            return;
        }
        // The text still belongs to the message. That is enough here, since a row copies it while
        // being created.
        GmNpcEntry entry = {uint32_t(posted->kind), posted->text, uint32_t(posted->value),
                            uint32_t(posted->value2)};
        // An entry with no text at all is let through; one with text that does not validate is
        // dropped as a whole.
        if (entry.text && !TextValidateCoded(entry.text)) {
            LogMsg(LOG_ERROR, "NPC dialogue: entry %u has no valid coded text; ignored",
                   entry.value);
            return;
        }
        // The button stands below the scrolling view, so the window has to make it.
        if (entry.type == GM_NPC_TYPE_BUTTON) {
            FrameNotifyParent(FrameId(), NOTIFY_BUTTON, &entry, nullptr);
            return;
        }
        AddOption(GM_NPC_OPTION_CODE_ENTRY, entry, TIP_PLACEMENT_BUTTON);
    }
    // Two senders matter: the text child, which reports its links, and the rows, which report a
    // choice. The text is matched by code and frame, the rows by frame alone, because many rows
    // share one child code.
    void OnNotify(const FrameNotify* n) override {
        if (!n)
            return;
        if (n->code == GM_NPC_CONTENT_CHILD_TEXT && n->frameId ==
                FrameGetChild(FrameId(), GM_NPC_CONTENT_CHILD_TEXT)) {
            if (n->notifyId == CTL_TEXTML_NOTIFY_ANCHORS && n->param1)
                Links(*static_cast<const CtlTextMl::SegmentList*>(n->param1));
            return;
        }
        if (n->notifyId == NOTIFY_CHOSEN && n->param1 && IsOption(n->frameId))
            Chosen(*static_cast<const GmNpcEntry*>(n->param1));
    }
    // Sends one reply for the life of this content; m_answered is not reset, so another dialogue
    // needs a new content frame. Choices, the window's button and a finished web entry meet here,
    // and whichever comes first wins.
    void Answer(uint32_t value) {
        if (m_answered)
            return;
        // Set before the call, so an answer that arrives while the reply is being sent is ignored.
        m_answered = true;
        switch (m_answerKind) {
        case ANSWER_DIALOG:
            NpcP().sendDialog(value);
            break;
        case ANSWER_CHOICE:
            NpcP().sendChoice(value);
            break;
        // For another kind of speaker nothing is sent, yet the dialogue still counts as answered.
        default:
            break;
        }
    }
    uint32_t OptionCount() const { return m_options.Count(); }
    // Returns the row's frame id, or 0 with the output untouched when the index is out of range.
    // The entry's text is null, as the list does not keep it.
    uint32_t Option(uint32_t index, GmNpcEntry* out) const {
        if (index >= m_options.Count())
            return 0;
        *out = m_options[index].entry;
        return m_options[index].frameId;
    }

  private:
    // Pairs a row's frame with its origin. The code tells link rows, which are replaced whenever
    // the text reports its links, from entry rows, which stay.
    struct Item {
        uint32_t frameId;
        uint32_t code;
        GmNpcEntry entry; // the text is not kept
    };

    bool IsOption(uint32_t frame) const {
        for (const Item& i : m_options)
            if (i.frameId == frame)
                return true;
        return false;
    }
    void AddOption(uint32_t code, const GmNpcEntry& entry, uint32_t tipPlacement) {
        // The row copies entry and text while it is created, so callers may pass a local entry.
        const uint32_t o = FrameCreate(FrameId(), 0, code, GmNpcOptionProc,
                                       const_cast<GmNpcEntry*>(&entry), nullptr);
        if (!o)
            return;
        (void)tipPlacement;
        // The text pointer is dropped because the caller's buffer may be gone by the time someone
        // asks for the entry.
        GmNpcEntry kept = entry;
        kept.text = nullptr;
        m_options.Add(Item{o, code, kept});
        FrameInvalidateLayout(FrameId());
    }
    // Replaces the link rows with those of the new list and leaves the entry rows alone. New rows
    // go to the end, so links reported after some entries stand below them.
    void Links(const CtlTextMl::SegmentList& list) {
        // Walks backwards because RemoveAt moves later items down; going forwards would skip the
        // row after each removed one.
        for (uint32_t i = m_options.Count(); i-- > 0;) {
            if (m_options[i].code != GM_NPC_OPTION_CODE_LINK)
                continue;
            const uint32_t frame = m_options[i].frameId;
            // Taken off the list before the frame is destroyed, so the list does not name a dead
            // frame while the destruction runs. The id is read first, as the item is gone
            // afterwards.
            m_options.RemoveAt(i);
            FrameDestroy(frame);
        }
        if (list.count && !list.segments)
            return;
        for (uint32_t i = 0; i < list.count; ++i) {
            const CtlTextMl::Segment& s = list.segments[i];
            // A link's text is plain, while a row shows just coded text, so it is wrapped as a
            // literal. Missing text becomes an empty string.
            const char16_t* text = TextEncode(TEXT_LINK, TEXT_PARAM_LITERAL1,
                                              s.text ? s.text : u"", 0);
            // The anchor id serves twice, as the source of the icon type and as the answer: anchor
            // 128 gives type 15 and, when chosen, the value 128. The zero at the end keeps links
            // out of the web branch in Chosen.
            const GmNpcEntry entry = {GmNpcLinkType(s.anchorId), text, s.anchorId, 0};
            AddOption(GM_NPC_OPTION_CODE_LINK, entry, TIP_PLACEMENT_LINK);
        }
    }
    // Sorts a choice into three outcomes. The close value is tested first and sends no answer,
    // whatever the entry's type; a web entry with a URL waits; anything else is answered at once.
    void Chosen(const GmNpcEntry& entry) {
        if (entry.value == GM_NPC_VALUE_CLOSE) {
            FrameNotifyParent(FrameId(), NOTIFY_CLOSE, nullptr, nullptr);
            return;
        }
        if (entry.type == GM_NPC_TYPE_WEB && entry.value2) {
            // Stored before the launch, so the value is already there if the URL message comes
            // while the launch is still running.
            m_pendingWeb = entry.value;
            NpcP().launchUrl(entry.value2);
            return;
        }
        Answer(entry.value);
    }
    // Stacks the text and then the rows in list order, with a gap before each row. A text 100 high
    // with two rows of 40 puts them at 104 and 148 and gives a height of 188. Rows are at most 250
    // wide and centred, so at w = 272 they start at x = 11.
    Coord2f Arrange(float w, bool place) override {
        float y = 0;
        const uint32_t text = FrameGetChild(FrameId(), GM_NPC_CONTENT_CHILD_TEXT);
        if (text) {
            const float h = FrameMeasure(text, Coord2f{w, 0}).y;
            if (place)
                FrameSetRect(text, Coord2f{0, Top(y, h)}, Coord2f{w, h});
            y += h;
        }
        for (const Item& i : m_options) {
            const float ow = std::min(w, OPTION_MAX_WIDTH);
            const Coord2f m = FrameMeasure(i.frameId, Coord2f{ow, 0});
            y += GAP;
            if (place)
                FrameSetRect(i.frameId, Coord2f{(w - ow) / 2, Top(y, m.y)}, Coord2f{ow, m.y});
            y += m.y;
        }
        return Coord2f{w, y};
    }

    CArray<Item> m_options{8};
    uint32_t m_answerKind = ANSWER_DIALOG;
    // The answer of a web entry that waits for its URL message; zero means that none is waiting.
    uint32_t m_pendingWeb = 0;
    bool m_answered = false;
};

// ---- Window ----

class CNpcWindow : public CUiCtl {
  public:
    // Builds the name and the view. The button is not made here, as it depends on an entry that
    // arrives later.
    void OnCreate(void* const* record) override {
        UiMsgCharAgentDialog* msg = ReadMessage(record);
        if (!msg) {
            LogMsg(LOG_ERROR, "NPC dialogue: no dialogue message; the window stays empty");
            return;
        }
        const uint32_t f = FrameId();
        const char16_t* name = nullptr;
        const auto agent = uint32_t(msg->agent);
        // The name is looked up just for an agent with a nonzero view type. Without a name there
        // is no name child, and the layout gives it no height.
        if (NpcP().agentViewType(agent))
            name = msg->speaker == CHAR_DIALOG_SPEAKER_GADGET ? NpcP().gadgetName(agent)
                                                              : NpcP().charName(agent);
        if (name && name[0]) {
            if (const uint32_t t =
                    FrameCreate(f, NAME_STYLES, GM_NPC_CHILD_NAME, CtlTextProc, nullptr, nullptr)) {
                FrameSetTextStyle(t, NAME_TEXT_STYLE);
                CtlTextSetCodedText(t, name);
            }
        }
        // The same notice becomes the content's create record, from which it takes the text and
        // the kind of speaker.
        CtlViewContent content{0, GmNpcContentProc, msg};
        FrameCreate(f, VIEW_STYLES, GM_NPC_CHILD_VIEW, UiCtlViewProc, &content, nullptr);
    }
    void OnNotify(const FrameNotify* n) override {
        if (!n)
            return;
        if (n->code == GM_NPC_CHILD_BUTTON) {
            // The button itself knows nothing of its answer. The window keeps the value and sends
            // it through the view to the content, where the answer-once rule applies.
            if (n->notifyId == CTLBTN_NOTIFY_CLICK)
                if (const uint32_t v = FrameGetChild(FrameId(), GM_NPC_CHILD_VIEW))
                    FrameSendMsg(v, GM_NPC_MSG_ANSWER, NpcW(m_buttonValue), nullptr);
            return;
        }
        if (n->code != GM_NPC_CHILD_VIEW)
            return;
        if (n->notifyId == NOTIFY_CLOSE)
            FrameClose(FrameId());
        else if (n->notifyId == NOTIFY_BUTTON && n->param1)
            MakeButton(*static_cast<const GmNpcEntry*>(n->param1));
    }
    void OnLayout(const FrameMsgRectChanged* m) override {
        if (m)
            Arrange(m->clientSize, true);
    }
    void OnMeasure(const FrameMsgMeasure* m) override {
        if (m && m->result)
            *m->result = Arrange(Coord2f{m->w, m->h}, false);
    }

  private:
    // There is one button at most: a further button entry replaces the value and the caption of
    // the one already there.
    void MakeButton(const GmNpcEntry& entry) {
        m_buttonValue = entry.value;
        const char16_t* caption = entry.text && entry.text[0] ? entry.text : u"";
        uint32_t b = FrameGetChild(FrameId(), GM_NPC_CHILD_BUTTON);
        if (b) {
            CtlBtnSetCodedText(b, caption);
        } else {
            b = FrameCreate(FrameId(), BUTTON_STYLES, GM_NPC_CHILD_BUTTON, UiCtlBtnProc,
                            const_cast<char16_t*>(caption), nullptr);
        }
        FrameInvalidateLayout(FrameId());
    }
    // The name stands at the top, the button at the bottom, and the view gets what is left between
    // them. In a height of 300 with a name of 20 and a button of 30 the view gets 250 and the
    // button starts at 270. When too little height is left, the view shrinks to zero, not below.
    Coord2f Arrange(Coord2f size, bool place) {
        const float w = std::max(size.x, MIN_WIDTH);
        const uint32_t f = FrameId();
        const uint32_t name = FrameGetChild(f, GM_NPC_CHILD_NAME);
        const uint32_t view = FrameGetChild(f, GM_NPC_CHILD_VIEW);
        const uint32_t button = FrameGetChild(f, GM_NPC_CHILD_BUTTON);
        const float nameH = name ? FrameMeasure(name, Coord2f{w, 0}).y : 0;
        Coord2f b = button ? FrameMeasure(button, Coord2f{w, 0}) : Coord2f{0, 0};
        b.x = button ? std::max(b.x, MIN_BUTTON_WIDTH) : 0;
        const float viewH = view ? FrameMeasure(view, Coord2f{w, 0}).y : 0;
        if (place) {
            if (name)
                FrameSetRect(name, Coord2f{0, 0}, Coord2f{w, nameH});
            const float middle = std::max(0.0f, size.y - nameH - b.y);
            if (view)
                FrameSetRect(view, Coord2f{0, nameH}, Coord2f{w, middle});
            if (button)
                FrameSetRect(button, Coord2f{(w - b.x) / 2, nameH + middle}, b);
        }
        // The wanted height counts the view at its full content height; placing gives it just the
        // room that remains, so a long dialogue scrolls.
        return Coord2f{w, nameH + viewH + b.y};
    }

    uint32_t m_buttonValue = 0;
};

} // namespace gmnpc
using namespace gmnpc;

// The type indexes a table of 29 entries, so 29 and above have no icon, like type 12, whose table
// entry is empty.
GmNpcIcon GmNpcOptionIcon(uint32_t type) {
    return type < std::size(NPC_ICONS) ? NPC_ICONS[type] : GmNpcIcon{GM_NPC_ICON_NONE, 0};
}

// Turns a link's anchor id into an entry type, which picks the row's icon. The four results, 26,
// 15, 21 and 11, all lead to small icons in the table.
uint32_t GmNpcLinkType(uint32_t kind) {
    switch (kind) {
    case 127:
        return 26;
    case 128:
        return 15;
    case 130:
        return 21;
    default:
        return 11;
    }
}

void GmNpcInstall(const GmNpcProcs* procs) {
    s_npcProcs.Install(procs);
}

int GmNpcProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    // Names the dialog procedure as the base class, so messages the window does not handle get
    // dialog behaviour.
    if (hdr->msgId == FRAME_MSG_GET_BASE_CLASS) {
        if (p1)
            static_cast<FrameBaseQuery*>(p1)->baseProc = CtlDefDlgProc;
        return 0;
    }
    return UiCtlProc<CNpcWindow>(hdr, p1, p2);
}

int GmNpcContentProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    // Can be null when the frame has no content object, which is why each branch tests it before
    // use.
    CNpcContent* c = GmCtlFind<CNpcContent>(hdr);
    switch (hdr->msgId) {
    case NPC_UI_MSG_ENTRY:
    case NPC_UI_MSG_URL_OPENED:
    case NPC_UI_MSG_URL_OPENED_2:
        if (c)
            c->UiMessage(hdr->msgId, p1);
        return 0;
    case GM_NPC_MSG_ANSWER:
        if (c)
            c->Answer(uint32_t(NpcWord(p1)));
        return 1;
    case GM_NPC_MSG_GET_OPTIONS:
        if (p2)
            *static_cast<uint32_t*>(p2) = c ? c->OptionCount() : 0;
        return 1;
    // The return value is the row's frame id, with 0 for a bad index, a missing output or no
    // content.
    case GM_NPC_MSG_GET_OPTION:
        return c && p2 ? int(c->Option(uint32_t(NpcWord(p1)), static_cast<GmNpcEntry*>(p2))) : 0;
    default:
        return UiCtlProc<CNpcContent>(hdr, p1, p2);
    }
}

int GmNpcOptionProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    CNpcOption* o = GmCtlFind<CNpcOption>(hdr);
    switch (hdr->msgId) {
    // Concerns the class and not a single row, so the row object is not used. The image lists have
    // to exist before a row calls ShowIcon.
    case FRAME_MSG_CLASS_INIT:
        s_npcIconLarge = UiCtlArtImageList(FRAME_GR_FORMAT_ARGB8888, 7, 26, Coord2u{32, 32},
                                        Coord2u{256, 128}, NPC_LARGE_ART, NPC_LARGE_IMAGES);
        s_npcIconSmall = UiCtlArtImageList(FRAME_GR_FORMAT_ARGB8888, 7, 26, Coord2u{16, 16},
                                        Coord2u{128, 64}, NPC_SMALL_ART, NPC_SMALL_IMAGES);
        // A failure is just logged: ShowIcon skips a missing list, and the rows keep their text
        // and can still be chosen.
        if (!s_npcIconLarge || !s_npcIconSmall)
            LogMsg(LOG_ERROR, "NPC dialogue: the option icons could not be made; none shown");
        return 0;
    case FRAME_MSG_CLASS_TERM:
        s_npcIconLarge = HandleCloseSafe(s_npcIconLarge);
        s_npcIconSmall = HandleCloseSafe(s_npcIconSmall);
        return 0;
    case FRAME_MSG_HOVER_FRAME:
        if (o)
            o->Hover(uint32_t(NpcWord(p1)));
        return 0;
    case NPC_MSG_ACTIVATE:
        // Activation chooses the row just as a click does, but only when the second word of the
        // payload is 1; otherwise the message goes on to the common handling.
        if (o && p1 && static_cast<const uint32_t*>(p1)[1] == 1) {
            o->Choose();
            return 1;
        }
        break;
    case GM_NPC_MSG_GET_STATE:
        if (p2)
            *static_cast<uint32_t*>(p2) = o ? o->State() : 0;
        return 1;
    default:
        break;
    }
    return UiCtlProc<CNpcOption>(hdr, p1, p2);
}
