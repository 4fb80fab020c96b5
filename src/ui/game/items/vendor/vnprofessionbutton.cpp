/*
 * Implements square picture buttons on top of the standard button, with one kind of them showing a
 * profession. A kind supplies the art, the mapping from value to image and the tooltip text. Its
 * image lists are loaded at class initialisation, shared by its buttons and closed at class
 * termination. Each frame has its own value and hover state from creation to destruction, and
 * changes to them invalidate the content, which leads to a new drawing. Pushed and checked state
 * is not stored here but asked of the base button.
 */
#include "ui/game/items/vendor/vnprofessionbutton.h"

#include "base/rtl/handle.h"
#include "base/rtl/log.h"
#include "base/util/file.h"
#include "controls/ctlbutton.h"
#include "event/frame/frameapi.h"
#include "event/frame/framecontent.h"
#include "event/frame/frameimagelist.h"
#include "text/coded.h"
#include "const/consttext.h"
#include "ui/root/uitip.h"

#include <cstdint>
#include <map>
#include <string>

namespace {
namespace vnimagebutton {

// Size of the background sheet, which holds several cells; the check and highlight art are a
// single cell each.
constexpr uint32_t ART_W = 256, ART_H = 128;
constexpr uint32_t HIGHLIGHT_FLAGS = 0x100000;
constexpr uint32_t LAYER = 0;
constexpr uint32_t TIP_PLACEMENT = 8, TIP_VALUE = 1;

// The image lists of one kind. A null handle means not loaded, and drawing leaves that picture
// out.
struct Lists {
    HANDLE background = nullptr, check = nullptr, highlight = nullptr;
};
struct State {
    uint32_t value;
    bool over;
};
// Keyed by the kind's address, so a kind has to be the same living object in every message, as the
// static s_profession is.
std::map<const VnImageButtonKind*, Lists> s_lists;
std::map<uint32_t, State> s_states; // by frame

HANDLE ArtList(uint32_t art, Coord2u artDims, uint32_t images, uint32_t flags) {
    char16_t path[FILE_ID_PATH_CHARS];
    FileIdToPath(art, path);
    return FrameImageListCreate(0, 0, flags, Coord2u{VN_IMAGE_BUTTON_SIZE, VN_IMAGE_BUTTON_SIZE},
                                artDims, path, images);
}

void ClassInit(const VnImageButtonKind& kind) {
    Lists& l = s_lists[&kind];
    // A second initialisation keeps the lists already there; loading again would overwrite their
    // handles and leak them.
    if (l.background || l.check || l.highlight) {
        LogMsg(LOG_ERROR, "Vendor image button: its art is loaded already");
        return;
    }
    const Coord2u cell{VN_IMAGE_BUTTON_SIZE, VN_IMAGE_BUTTON_SIZE};
    l.background = ArtList(kind.backgroundArt, Coord2u{ART_W, ART_H}, kind.backgroundImages, 0);
    l.check = ArtList(kind.checkArt, cell, 1, 0);
    l.highlight = ArtList(kind.highlightArt, cell, 1, HIGHLIGHT_FLAGS);
}

// The kind's entry stays in the map. ClassInit tests these same handles before it loads again, so
// the results of closing are stored back.
void ClassTerm(const VnImageButtonKind& kind) {
    Lists& l = s_lists[&kind];
    l.background = HandleCloseSafe(l.background);
    l.check = HandleCloseSafe(l.check);
    l.highlight = HandleCloseSafe(l.highlight);
}

// The answer starts at 0, so a message that nobody answers reads as "no".
uint32_t Ask(uint32_t frame, uint32_t msg) {
    uint32_t v = 0;
    FrameSendMsg(frame, msg, nullptr, &v);
    return v;
}

// The pictures cover the whole frame and are set from bottom to top: background, check mark,
// highlight.
void Draw(const VnImageButtonKind& kind, uint32_t frame, const FrameUpdateContentParams& p) {
    const Lists& l = s_lists[&kind];
    const State& s = s_states[frame];
    const Rect2f rect{0, 0, p.size.x, p.size.y};
    // A value without a picture of its own (an item type the art lacks) draws no background:
    // its index lies past the images the art holds.
    const uint32_t index = kind.imageIndex(s.value) + (Ask(frame, CTLBTN_MSG_GET_PUSHED) ? 1 : 0);
    if (l.background && index < kind.backgroundImages)
        FrameSetLayerImage(frame, rect, l.background, index, LAYER, nullptr);
    if (l.check && Ask(frame, CTLBTN_MSG_GET_CHECKED))
        FrameSetLayerImage(frame, rect, l.check, 0, LAYER, nullptr);
    if (l.highlight && s.over)
        FrameSetLayerImage(frame, rect, l.highlight, 0, LAYER, nullptr);
}

void SetValue(const VnImageButtonKind& kind, uint32_t frame, uint32_t value) {
    s_states[frame].value = value;
    // An empty tip removes the tooltip, so that of the previous value does not linger. The size
    // passed is in bytes and includes the terminator: a tip of 5 characters takes 12.
    const std::u16string tip = kind.tip(value);
    if (tip.empty())
        FrameClearTooltip(frame);
    else
        FrameSetTooltip(frame, 0, UiTipTextProc, tip.c_str(),
                        uint32_t((tip.size() + 1) * sizeof(char16_t)));
    FrameInvalidateContent(frame);
}

// Read each time a tip is built, which is what lets it be replaced at run time.
uint32_t (*s_professionName)(uint32_t) = ConstCharGetProfessionName;

uint32_t ProfessionIndex(uint32_t profession) {
    return VnProfessionImageIndex(profession);
}
std::u16string ProfessionTip(uint32_t profession) {
    return TextEncodeId(s_professionName(profession));
}
// The 22 images are 11 pairs, so the highest normal index, 20, still has its pushed image at 21.
const VnImageButtonKind s_profession = {
    .backgroundArt = 152638,
    .backgroundImages = 22,
    .checkArt = 152641,
    .highlightArt = 152639,
    .initialValue = VN_PROFESSION_NONE,
    .imageIndex = ProfessionIndex,
    .tip = ProfessionTip,
};

} // namespace vnimagebutton
} // namespace

// Handles a message itself or passes it to the standard button. The kind is the same for all
// messages of one window class, since its address finds the image lists.
int VnImageButtonProc(const VnImageButtonKind& kind, const FrameMsgHdr* hdr, void* p1, void* p2) {
    using namespace vnimagebutton;
    const uint32_t frame = hdr->frameId;
    switch (hdr->msgId) {
    case FRAME_MSG_GET_BASE_CLASS:
        static_cast<FrameBaseQuery*>(p1)->baseProc = CtlBtnProc;
        return 0;
    case FRAME_MSG_CLASS_INIT:
        ClassInit(kind);
        return FrameCallBaseProc(hdr, p1, p2);
    case FRAME_MSG_CLASS_TERM:
        ClassTerm(kind);
        return FrameCallBaseProc(hdr, p1, p2);
    case FRAME_MSG_CREATE: {
        // Stored before the base handles creation, so a message arriving meanwhile finds the
        // kind's initial value and not a zero.
        s_states[frame] = State{kind.initialValue, false};
        const int r = FrameCallBaseProc(hdr, p1, p2);
        FrameSetTooltipPlacement(frame, TIP_PLACEMENT, TIP_VALUE, Coord2f{0, 0});
        return r;
    }
    case FRAME_MSG_DESTROY:
        s_states.erase(frame);
        return FrameCallBaseProc(hdr, p1, p2);
    // The base is not called, so the pictures set here are the only drawing of the button.
    case FRAME_MSG_UPDATE_CONTENT:
        if (p1)
            Draw(kind, frame, *static_cast<const FrameUpdateContentParams*>(p1));
        return 0;
    case FRAME_MSG_GET_INSETS:
        return 0;
    case FRAME_MSG_MEASURE:
        // The size is fixed by the art cell and does not depend on the space offered.
        if (p1)
            *static_cast<const FrameMsgMeasure*>(p1)->result =
                Coord2f{float(VN_IMAGE_BUTTON_SIZE), float(VN_IMAGE_BUTTON_SIZE)};
        return 0;
    case FRAME_MSG_MOUSE_OVER:
        // A non-null parameter means the mouse has come over the button, null that it has left.
        s_states[frame].over = p1 != nullptr;
        FrameInvalidateContent(frame);
        return FrameCallBaseProc(hdr, p1, p2);
    case VN_IMAGE_BUTTON_MSG_GET_VALUE:
        // Returns 1 only if a value was stored; without an output pointer the answer is 0.
        if (!p2)
            return 0;
        *static_cast<uint32_t*>(p2) = s_states[frame].value;
        return 1;
    case VN_IMAGE_BUTTON_MSG_SET_VALUE:
        SetValue(kind, frame, uint32_t(reinterpret_cast<uintptr_t>(p1)));
        return 0;
    default: {
        // The base goes first, so the redraw requested afterwards sees the new pushed or checked
        // state.
        const int r = FrameCallBaseProc(hdr, p1, p2);
        // Pressing and checking change the picture.
        if (hdr->msgId > FRAME_MSG_CLASS_TERM)
            FrameInvalidateContent(frame);
        return r;
    }
    }
}

// Gives the index of the normal image; the pushed one follows it. Profession 1 gives 0 and
// profession 4 gives 8. Values above VN_PROFESSION_NONE use its entry, so the table is never read
// past its end.
uint32_t VnProfessionImageIndex(uint32_t profession) {
    // clang-format off
    static constexpr uint32_t s_index[VN_PROFESSION_NONE + 1] = {
        20, 0, 2, 10, 8, 4, 6, 12, 14, 18, 16, 20,
    };
    // clang-format on
    return profession <= VN_PROFESSION_NONE ? s_index[profession] : s_index[VN_PROFESSION_NONE];
}

// Null restores the standard name lookup. Only tips built later use the new function, because the
// text is made when a value is set.
void VnProfessionButtonInstall(uint32_t (*professionName)(uint32_t profession)) {
    vnimagebutton::s_professionName = professionName ? professionName : ConstCharGetProfessionName;
}

int VnProfessionButtonProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    return VnImageButtonProc(vnimagebutton::s_profession, hdr, p1, p2);
}
