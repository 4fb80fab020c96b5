// Fixture of the control tests: the whole frame system on its checking stand-ins, one unit per
// pixel, a font whose characters are 10 units wide and 12 high (lines advance by 14), texts
// decoded as they are coded, and a parent frame that logs its controls' notifications.
#pragma once

#include "controls/ctlframelist.h"
#include "event/frame/frame_local.h"
#include "event/frame/frame_seams_test_util.h"
#include "event/frame/frameapi.h"
#include "event/frame/framecontent.h"
#include "event/frame/framefont.h"
#include "event/frame/frameinput_test_util.h"
#include "event/frame/frametext.h"

#include <string>
#include <vector>

#include <ostream>

// Exact comparisons and readable failures of the math records.
inline bool operator==(const Coord2f& a, const Coord2f& b) {
    return a.x == b.x && a.y == b.y;
}
inline bool operator==(const Rect2f& a, const Rect2f& b) {
    return a.x0 == b.x0 && a.y0 == b.y0 && a.x1 == b.x1 && a.y1 == b.y1;
}
inline std::ostream& operator<<(std::ostream& os, const Coord2f& c) {
    return os << "(" << c.x << ", " << c.y << ")";
}
inline std::ostream& operator<<(std::ostream& os, const Rect2f& r) {
    return os << "{" << r.x0 << ", " << r.y0 << ", " << r.x1 << ", " << r.y1 << "}";
}

namespace ctltest {

struct CtlNote {
    uint32_t code; // child code
    uint32_t id;
    uintptr_t p1;
    uintptr_t p2;
    bool operator==(const CtlNote&) const = default;
};
inline std::vector<CtlNote> s_ctlNotes;

// The texts the font was asked to draw, with their colours and effects.
struct CtlDrawn {
    std::u16string text;
    Rect2f rect;
    uint32_t color;
    uint32_t effects;
};
inline std::vector<CtlDrawn> s_ctlDrawn;
// {layer, model count} of every model set put on a content layer.
inline std::vector<std::pair<unsigned, unsigned>> s_ctlLayerModels;

inline int CtlTestParentProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    if (hdr->msgId == FRAME_MSG_NOTIFY) {
        const auto& n = *static_cast<const FrameNotify*>(p1);
        if (n.notifyId >= FRAME_NOTIFY_EX)
            s_ctlNotes.push_back(CtlNote{n.code, n.notifyId, reinterpret_cast<uintptr_t>(n.param1),
                                         reinterpret_cast<uintptr_t>(n.param2)});
    }
    return FrameCallBaseProc(hdr, p1, p2);
}

class CtlTest : public inputtest::InputTest {
  protected:
    void SetUp() override {
        InputTest::SetUp();
        FrameShutdown();
        if (EventGrGetDevice())
            EventGrRelease();
        FrameInputReset();
        FrameSystemInstall();
        FrameInit(m_device);
        // Content builds are driven by hand here, outside the content part's rebuild pass.
        s_ctlLayerModels.clear();
        FrameSeamsGet().contentAddModels = [](Frame*, unsigned layer, unsigned count,
                                              FrameModel* const*) {
            s_ctlLayerModels.push_back({layer, count});
        };
        FrameSetScreenSize(1024, 768);
        IFrameFontsClearDefinitions();
        IFrameTextStylesClear();
        const char16_t* names[1] = {u"a.fnt"};
        const FrameCharRange ranges[1] = {{0x20, 0xFFFF}};
        FrameLoadFonts(0, 0, 0, 0, Coord2u{10, 12}, 1, names, ranges);
        s_ctlNotes.clear();
        s_ctlDrawn.clear();
        frametest::TestFontText().grFontBuildText =
            [](HANDLE, const char16_t* text, uint32_t chars, float, Coord3f, const Rect2f& rect,
               uint32_t color, uint32_t effects) -> FrameModel* {
            s_ctlDrawn.push_back(CtlDrawn{std::u16string(text, chars), rect, color, effects});
            return reinterpret_cast<FrameModel*>(&s_ctlDrawn);
        };
        FrameLayoutRun();
        m_screen = FrameGetScreenSize();
        m_parent = FrameCreate(0, 0, 100, CtlTestParentProc, nullptr, nullptr);
        FrameSetRect(m_parent, Coord2f{0, 0}, Coord2f{800, 600});
        FrameLayoutRun();
    }
    void TearDown() override {
        IFrameFontsClearDefinitions();
        IFrameTextStylesClear();
        InputTest::TearDown();
    }
    // A control of the parent at (x, y) of size (w, h).
    uint32_t Ctl(FrameProc proc, uint32_t styles, float x, float y, float w, float h,
                 const void* createParam = nullptr, uint32_t code = 1) {
        const uint32_t id =
            FrameCreate(m_parent, styles, code, proc, const_cast<void*>(createParam), nullptr);
        FrameSetRect(id, Coord2f{x, y}, Coord2f{w, h});
        FrameLayoutRun();
        return id;
    }
    // The text drawn by one content build of the frame's layers in mask.
    static std::vector<CtlDrawn> Draw(uint32_t frameId, uint32_t mask, float w, float h) {
        s_ctlDrawn.clear();
        FrameUpdateContentParams p{mask, Coord2f{w, h}, Rect2f{0, 0, w, h}, Rect2f{0, 0, w, h}};
        FrameSendContent(frameId, &p);
        return s_ctlDrawn;
    }
    static void FrameSendContent(uint32_t frameId, FrameUpdateContentParams* p) {
        IFrameSend(IFrameFromId(frameId), FRAME_MSG_UPDATE_CONTENT, p, nullptr);
    }
    static Coord2f Measure(uint32_t frameId, float w, float h) {
        return FrameMeasure(frameId, Coord2f{w, h});
    }
    uint32_t m_parent = 0;
};

// The child codes of a frame list's items, in list order; empty for no list.
inline std::vector<uint32_t> FrameListCodes(uint32_t list) {
    std::vector<uint32_t> codes;
    if (!list)
        return codes;
    uint32_t frame = 0, code = 0;
    CtlFrameListGetRelatedItem(list, CTL_FRAMELIST_REL_FIRST, 0, &frame, &code);
    while (frame) {
        codes.push_back(code);
        frame = 0;
        CtlFrameListGetRelatedItem(list, CTL_FRAMELIST_REL_NEXT, codes.back(), &frame, &code);
    }
    return codes;
}

} // namespace ctltest
