/*
 * Shows one skill's description in concise and in full wording and stores which wording the player
 * picks. ActDlgConciseSkillTextOfferProc adds the dialog's styles and class itself and passes the
 * other messages to COffer. COffer creates two buttons and three texts, stacks them on layout and
 * reports their combined size on measuring. A click writes both preferences, then tells the
 * parent, and last destroys the dialog unless the parent already did.
 */
#include "ui/account/actdlgconciseskilltextoffer.h"

#include "base/rtl/array.h"
#include "const/const.h"
#include "controls/ctlbutton.h"
#include "controls/ctlmarkupctl.h"
#include "event/frame/frameapi.h"
#include "text/coded.h"
#include "ui/account/actservices.h"
#include "ui/controls/uictlbtn.h"
#include "ui/controls/uictldlg.h"
#include "ui/controls/uictlinstance.h"
#include "ui/root/uigmapi.h"

namespace {
namespace actdlgconciseskilltextoffer {

constexpr uint32_t TEXT_CONCISE = 81865;
constexpr uint32_t TEXT_FULL = 81866;
constexpr uint32_t TEXT_EXPLAIN = 81867;
constexpr uint32_t TEXT_CONCISE_EXAMPLE = 81868;
constexpr uint32_t TEXT_FULL_EXAMPLE = 81869;
constexpr uint32_t TEXT_NONE = 1;
constexpr uint32_t DIALOG_STYLES = 0x30;
constexpr uint32_t BUTTON_STYLES = 0x20300;
constexpr uint32_t TEXT_STYLES = 0x300;
// A floor for the width at which the texts are measured; a wider button raises it.
constexpr float MIN_TEXT_WIDTH = 400.0f;

// Builds one example from the text's pattern, with the skill's name as first parameter and its
// description as second. A skill without a record gets TEXT_NONE for its name, so the text is
// still created.
void Example(uint32_t frame, uint32_t code, uint32_t text, bool concise) {
    const ConstSkillData* skill = ConstSkillGet(ACT_CONCISE_SKILL);
    CArray<char16_t> name, description, coded;
    TextBufferEncodeId(&name, skill ? skill->name : TEXT_NONE);
    TextBufferAppendCoded(&description, UiGetSkillDescription(ACT_CONCISE_SKILL, concise));
    // The parameters are pairs of a tag and a value, and the closing 0 ends the list.
    TextBufferEncode(&coded, text, TEXT_PARAM_CODED1, name.Ptr(), TEXT_PARAM_CODED1 + 1,
                     description.Ptr(), 0u);
    FrameCreate(frame, TEXT_STYLES, code, CtlTextMlProc, coded.Ptr(), nullptr);
}

class COffer : public CUiCtl {
  public:
    void OnCreate(void* const*) override {
        const uint32_t frame = FrameId();
        FrameCreate(frame, BUTTON_STYLES, ACT_CONCISE_CHILD_CONCISE, UiCtlBtnProc,
                    const_cast<char16_t*>(TextEncodeId(TEXT_CONCISE)), nullptr);
        FrameCreate(frame, BUTTON_STYLES, ACT_CONCISE_CHILD_FULL, UiCtlBtnProc,
                    const_cast<char16_t*>(TextEncodeId(TEXT_FULL)), nullptr);
        FrameCreate(frame, TEXT_STYLES, ACT_CONCISE_CHILD_EXPLAIN, CtlTextMlProc,
                    const_cast<char16_t*>(TextEncodeId(TEXT_EXPLAIN)), nullptr);
        Example(frame, ACT_CONCISE_CHILD_CONCISE_TEXT, TEXT_CONCISE_EXAMPLE, true);
        Example(frame, ACT_CONCISE_CHILD_FULL_TEXT, TEXT_FULL_EXAMPLE, false);
    }
    // The children send other notices as well, so both the kind of notice and the sender must
    // match before anything is stored.
    void OnNotify(const FrameNotify* n) override {
        if (n->notifyId != CTLBTN_NOTIFY_CLICK ||
            (n->code != ACT_CONCISE_CHILD_CONCISE && n->code != ACT_CONCISE_CHILD_FULL))
            return;
        const bool concise = n->code == ACT_CONCISE_CHILD_CONCISE;
        const ActProcs& act = ActServices();
        // Both flags are written before the parent is told, so a parent that reads them in its
        // handler finds the finished choice. Either button withdraws the offer.
        act.PrefSetFlag(ACT_PREF_FLAG_CONCISE_OFFER, 0);
        act.PrefSetFlag(ACT_PREF_FLAG_CONCISE_TEXT, concise ? 1 : 0);
        // Kept in a local because the notification can destroy the frame this object belongs to;
        // nothing after it may use a member.
        const uint32_t frame = FrameId();
        FrameNotifyParent(frame, concise ? ACT_CONCISE_NOTIFY_CONCISE : ACT_CONCISE_NOTIFY_FULL,
                          nullptr, nullptr);
        // The parent may have destroyed the dialog meanwhile.
        if (FrameIsValid(frame) && !FrameIsDestroying(frame))
            FrameDestroy(frame);
    }
    void OnLayout(const FrameMsgRectChanged* msg) override {
        // From the top: each part with the gap (in text lines) below it.
        static constexpr ActStackPart PARTS[] = {
            {ACT_CONCISE_CHILD_EXPLAIN, 2, true},  {ACT_CONCISE_CHILD_FULL_TEXT, 1, true},
            {ACT_CONCISE_CHILD_FULL, 2, false},    {ACT_CONCISE_CHILD_CONCISE_TEXT, 1, true},
            {ACT_CONCISE_CHILD_CONCISE, 0, false},
        };
        if (msg)
            ActStackDown(FrameId(), msg->clientSize, PARTS, sizeof PARTS / sizeof PARTS[0]);
    }
    // Works in two passes, because the height of a text depends on the width it is given. The
    // first finds that width: buttons of 180 and 450 give 450, buttons of 180 and 200 give the
    // floor of 400. The second takes the widest child and adds up the heights.
    void OnMeasure(const FrameMsgMeasure* msg) override {
        if (!msg || !msg->result)
            return;
        const uint32_t frame = FrameId();
        float textWidth = MIN_TEXT_WIDTH;
        for (const uint32_t code : {ACT_CONCISE_CHILD_CONCISE, ACT_CONCISE_CHILD_FULL})
            if (const uint32_t button = FrameGetChild(frame, code)) {
                const float w = FrameMeasure(button, Coord2f{0, 0}).x;
                textWidth = w > textWidth ? w : textWidth;
            }
        // Six lines are the sum of the gaps in OnLayout, 2 + 1 + 2 + 1 + 0; a change there needs
        // the same change here.
        Coord2f total{0, 6 * FrameGetTextHeight(frame)};
        // Relies on the child codes running without a gap and on the buttons coming before the
        // texts. A child with a code outside this range would be laid out without room being asked
        // for it.
        for (uint32_t code = ACT_CONCISE_CHILD_CONCISE; code <= ACT_CONCISE_CHILD_FULL_TEXT;
             ++code) {
            const uint32_t child = FrameGetChild(frame, code);
            if (!child)
                continue;
            const bool text = code >= ACT_CONCISE_CHILD_EXPLAIN;
            const Coord2f size = FrameMeasure(child, Coord2f{text ? textWidth : 0, 0});
            total.x = size.x > total.x ? size.x : total.x;
            total.y += size.y;
        }
        *msg->result = total;
    }
};

} // namespace actdlgconciseskilltextoffer
} // namespace

// The styles are added with OR, so bits that are already set stay. The query and its styles
// pointer may each be null.
int ActDlgConciseSkillTextOfferProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    if (hdr->msgId == FRAME_MSG_GET_BASE_CLASS) {
        if (p1) {
            auto* query = static_cast<FrameBaseQuery*>(p1);
            if (query->styles)
                *query->styles |= actdlgconciseskilltextoffer::DIALOG_STYLES;
        }
        return 0;
    }
    // The new class moves the class entries: this message is not handed on.
    if (hdr->msgId == FRAME_MSG_CREATED) {
        FrameAddClass(hdr->frameId, UiCtlDlgProc, 0);
        return 0;
    }
    return UiCtlProc<actdlgconciseskilltextoffer::COffer>(hdr, p1, p2);
}
