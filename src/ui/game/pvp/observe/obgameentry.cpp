/*
 * Shows one observable game as an entry of a category's list: an optional event text, a title made
 * of the team names, an icon and a selection highlight. The entry builds its children once, on
 * creation, from the game passed as create parameter, and later changes just colours and
 * highlight. A press does not alter the entry itself: it notifies the list, and the list's select
 * or deselect message comes back through ObGameEntryProc to SetSelected. The image and title
 * functions are free functions without frame state, so they can be called without an entry.
 */
#include "base/rtl/array.h"
#include "base/rtl/handle.h"
#include "base/rtl/log.h"
#include "const/consttext.h"
#include "controls/ctlframelist.h"
#include "controls/ctlimage.h"
#include "controls/ctltext.h"
#include "event/frame/frameapi.h"
#include "event/frame/frameimagelist.h"
#include "event/frame/frameinput.h"
#include "text/coded.h"
#include "ui/game/controls/gmctlselection.h"
#include "ui/game/pvp/observe/obgamelist.h"
#include "ui/game/screen/gmctlbase.h"

namespace obgameentry {

constexpr uint32_t TEXT_NONE = 100298;
constexpr uint32_t TEXT_TITLE = 835, TEXT_NO_OPPONENT = 834, TEXT_NO_TEAMS = 3;
constexpr uint32_t EVENT_STYLES = 0xa0000, TITLE_STYLES_EVENT = 0xa0000, TITLE_STYLES = 0x20000;
constexpr uint32_t EVENT_TEXT_STYLE = 7, TITLE_EFFECTS = 64;
constexpr uint32_t COLOR_PLAIN = 0xFFF0F0F0, COLOR_SELECTED = 0xFFFFEAB8;
constexpr uint32_t MAP_TYPE_ARENA = 3, MAP_TYPE_FORT = 16, MISSION_SPECIAL = 75;
constexpr uint32_t EVENT_FIRST = 1, EVENT_LAST = 24;

// One handle for all entries of the class, released in OnClassInit and OnClassTerm and not by
// single entries.
HANDLE s_imageList = nullptr;

// Looks at the sub-type alone; ObGameCategoryOf also requires type 0 before it puts a game among
// the special events.
bool IsEvent(const ObserveGame& game) {
    return game.subType >= EVENT_FIRST && game.subType <= EVENT_LAST;
}

// A team's name as the server sent it; the none text when it is missing or not well coded.
void AppendName(const ObserveTeam& team, CArray<char16_t>* out) {
    // Null and empty are ruled out first, so TextValidateCoded is given at least one character.
    if (team.name && team.name[0] && TextValidateCoded(team.name)) {
        TextBufferAppendCoded(out, team.name);
        return;
    }
    LogMsg(LOG_ERROR, "Observe: a team name is missing or badly coded; shown as none");
    TextBufferEncodeId(out, TEXT_NONE);
}

void* Word(uintptr_t v) {
    return reinterpret_cast<void*>(v);
}

class Entry final : public CUiCtl {
  public:
    void OnCreate(void* const* record) override {
        const auto* game = record ? static_cast<const ObserveGame*>(record[0]) : nullptr;
        if (game)
            m_game = *game;
        m_valid = game != nullptr;
        const uint32_t f = FrameId();
        // Without its game the entry stays an empty frame. SetSelected and OnMouseOver look up
        // each child before using it, so they still work on such an entry.
        if (!m_valid) {
            LogMsg(LOG_ERROR, "Observe: a game entry was made without its game");
            return;
        }
        // An event entry differs in three places: it has the extra event text, other title styles
        // and a form of its own. All three have to follow the same flag.
        const bool event = IsEvent(m_game);
        if (event) {
            if (const uint32_t text = FrameCreate(f, EVENT_STYLES, OB_ENTRY_CHILD_EVENT,
                                                  CtlTextProc, nullptr, u"TxtEvent")) {
                FrameSetTextStyle(text, EVENT_TEXT_STYLE);
                CtlTextSetCodedText(text, TextEncodeId(ConstObserveGetTypeName(m_game.subType)));
            }
        }
        if (const uint32_t title =
                FrameCreate(f, event ? TITLE_STYLES_EVENT : TITLE_STYLES, OB_ENTRY_CHILD_TITLE,
                            CtlTextProc, nullptr, u"TxtTitle")) {
            CtlTextSetEffects(title, TITLE_EFFECTS);
            CArray<char16_t> text(64);
            ObGameEntryTitle(m_game, &text);
            CtlTextSetCodedText(title, text.Ptr());
            CtlTextSetColor(title, &COLOR_PLAIN);
        }
        uint32_t image = 0;
        if (ObGameEntryImage(m_game, &image)) {
            // The child is made whenever the game has an image number, even if no image list is
            // loaded; it then stays without a picture.
            if (const uint32_t icon =
                    FrameCreate(f, 0, OB_ENTRY_CHILD_ICON, CtlImageListProc, nullptr, u"Icon");
                icon && s_imageList)
                CtlImageListSetImage(icon, s_imageList, image);
        }
        if (const uint32_t select = FrameCreate(f, 0, OB_ENTRY_CHILD_SELECT, SelectionHighlightProc,
                                                nullptr, u"Select"))
            FrameSetLayer(select, -2);
        // Applied after the children have been created.
        FrameApplyForm(f, event ? u"ObGameEntry-SpecialEvent" : u"ObGameEntry");
    }
    // The first press of a double click has already sent the select notification, so by the time
    // of OB_CATEGORY_NOTIFY_ACTIVATE the game is the selected one. Other buttons are ignored.
    void OnMouseDown(const FrameMsgMouse* m) override {
        if (!m || m->button != FRAME_MOUSE_BUTTON_LEFT)
            return;
        // A double click arrives as a second press with bit 0 set.
        const uint32_t notify = (m->doubleClick & 1) ? uint32_t(OB_CATEGORY_NOTIFY_ACTIVATE)
                                                     : uint32_t(CTL_FRAMELIST_ITEM_NOTIFY_SELECT);
        FrameNotifyParent(FrameId(), notify, nullptr, nullptr);
    }
    void OnMouseOver(bool over) override {
        if (const uint32_t select = FrameGetChild(FrameId(), OB_ENTRY_CHILD_SELECT))
            FrameSendMsg(select, GM_SELECTION_MSG_SET_HIGHLIGHTED, Word(over ? 1 : 0), nullptr);
    }
    // Called when the list sends its select or deselect message, so colour and highlight follow
    // the list's selection and not the mouse.
    void SetSelected(bool selected) {
        const uint32_t colour = selected ? COLOR_SELECTED : COLOR_PLAIN;
        if (const uint32_t title = FrameGetChild(FrameId(), OB_ENTRY_CHILD_TITLE))
            CtlTextSetColor(title, &colour);
        if (const uint32_t select = FrameGetChild(FrameId(), OB_ENTRY_CHILD_SELECT))
            FrameSendMsg(select, GM_SELECTION_MSG_SET_SELECTED, Word(selected ? 1 : 0), nullptr);
    }
    static void OnClassInit() {
        // The archive file of the entry icons is not known: entries show no icon rather than
        // whatever art another file id would give.
        s_imageList = HandleCloseSafe(s_imageList);
        LogMsg(LOG_INFO, "Observe: no art for the entry icons; none shown");
    }
    static void OnClassTerm() { s_imageList = HandleCloseSafe(s_imageList); }

  private:
    // The struct is copied but the team names in it are pointers. They are read during OnCreate
    // and should not be relied on later, when their owner may have released them.
    ObserveGame m_game = {};
    bool m_valid = false;
};

} // namespace obgameentry

// The sub-type decides first and the mission is consulted when the sub-type has no image of its
// own, as with 0 or 15. When the result is false, *image is left untouched, so callers must test
// the result.
bool ObGameEntryImage(const ObserveGame& game, uint32_t* image) {
    using namespace obgameentry;
    switch (game.subType) {
    case 1:
        *image = 22;
        return true;
    case 2:
        *image = 23;
        return true;
    case 3:
        *image = 24;
        return true;
    case 13:
        *image = 29;
        return true;
    case 14:
        *image = 28;
        return true;
    default:
        break;
    }
    // Sub-types 4..12 use their own number as image index; 1..3, 13 and 14 don't follow that rule
    // and are listed above.
    if (game.subType >= 4 && game.subType <= 12) {
        *image = game.subType;
        return true;
    }
    uint32_t mapType = 0, icon = 0, name = 0;
    if (!ObSvc().missionInfo(game.missionId, &mapType, &icon, &name))
        return false;
    // The order matters. An arena with icon 4 gives 0 and not 1, and mission 75 gives 3 even when
    // its icon is 0, which would otherwise mean no image. For other missions icon 6 gives 1 and
    // icon 7 gives 2. Image 0 is a real image, which is why "none" is told by the result.
    if (mapType == MAP_TYPE_ARENA)
        *image = 0;
    else if (mapType == MAP_TYPE_FORT)
        *image = 30;
    else if (game.missionId == MISSION_SPECIAL)
        *image = 3;
    else if (icon == 0)
        return false;
    else
        *image = icon <= 6 ? 1 : 2;
    return true;
}

void ObGameEntryTitle(const ObserveGame& game, CArray<char16_t>* out) {
    using namespace obgameentry;
    out->Clear();
    // Any count other than 1 or 2 gives the fixed text, so 0 and 3 look the same, and teams[] is
    // not read at all.
    if (game.teamCount != 1 && game.teamCount != 2) {
        TextBufferEncodeId(out, TEXT_NO_TEAMS);
        return;
    }
    CArray<char16_t> first(32), second(32);
    AppendName(game.teams[0], &first);
    // With a single team the second slot is not read, even if it still holds a name; the "no
    // opponent" text takes its place.
    if (game.teamCount == 2)
        AppendName(game.teams[1], &second);
    else
        TextBufferEncodeId(&second, TEXT_NO_OPPONENT);
    // Parameters go in pairs of id and value, closed by 0u. The second name uses the id after
    // TEXT_PARAM_CODED1.
    TextBufferEncode(out, TEXT_TITLE, TEXT_PARAM_CODED1, first.Ptr(), TEXT_PARAM_CODED1 + 1u,
                     second.Ptr(), 0u);
}

int ObGameEntryProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    using obgameentry::Entry;
    // Selection messages need the Entry object, so they are taken here just when the frame's slot
    // is filled, and they end here.
    if ((hdr->msgId == CTL_FRAMELIST_ITEM_MSG_DESELECT ||
         hdr->msgId == CTL_FRAMELIST_ITEM_MSG_SELECT) &&
        hdr->param && *hdr->param) {
        GmCtlFind<Entry>(hdr)->SetSelected(hdr->msgId == CTL_FRAMELIST_ITEM_MSG_SELECT);
        return 1;
    }
    // Class messages concern the shared image list and not a single entry, hence the static
    // methods. They still go on to UiCtlProc afterwards.
    if (hdr->msgId == FRAME_MSG_CLASS_INIT)
        Entry::OnClassInit();
    else if (hdr->msgId == FRAME_MSG_CLASS_TERM)
        Entry::OnClassTerm();
    return UiCtlProc<Entry>(hdr, p1, p2);
}
