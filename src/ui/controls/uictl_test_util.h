// Fixture of the game control tests: the engine controls' fixture, with every piece of art put
// on a content layer recorded as {file id, rect, layer, tint, texture operation and flags, part}.
#pragma once

#include "base/rtl/prop.h"
#include "base/util/file.h"
#include "controls/ctl_test_util.h"
#include "event/event.h"
#include "event/frame/frame_seams.h"
#include "event/frame/framenonclient.h"
#include "text/coded.h"

#include <array>
#include <ostream>
#include <vector>

namespace uiskintest {

struct Art {
    uint32_t fileId;
    Rect2f rect;
    unsigned layer = ~0u;
    uint32_t color = 0; // the tint, 0 for none
    uint32_t texOp = 7;
    uint32_t texFlags = 0;
    std::array<uint32_t, 4> part{}; // {x, y, width, height} of a part; zero for the whole art
    bool operator==(const Art&) const = default;
};
inline std::ostream& operator<<(std::ostream& os, const Art& a) {
    return os << "{" << a.fileId << ", " << a.rect << ", layer " << a.layer << ", tint " << std::hex
              << a.color << ", op " << std::dec << a.texOp << ", flags " << std::hex << a.texFlags
              << std::dec << ", part " << a.part[0] << " " << a.part[1] << " " << a.part[2] << " "
              << a.part[3] << "}";
}

inline std::vector<Art> s_art;
inline std::vector<uint32_t> s_images; // image-list images asked for
inline int s_invalidations = 0;
inline HANDLE (*s_hostImage)(HANDLE, uint32_t, Coord2f*, Coord2f*) = nullptr;
inline void (*s_hostInvalidate)(Frame*, uint32_t) = nullptr;
inline FrameModel* (*s_hostArt)(const Rect2f&, const char16_t*, Coord2u, Coord2u, Coord2u, uint32_t,
                                uint32_t, const Rect2f*) = nullptr;
inline void (*s_hostAdd)(Frame*, unsigned, unsigned, FrameModel* const*) = nullptr;

inline void ExpectInsets(const FrameInsets& in, const FrameInsets& want) {
    EXPECT_EQ(in.left, want.left);
    EXPECT_EQ(in.bottom, want.bottom);
    EXPECT_EQ(in.right, want.right);
    EXPECT_EQ(in.top, want.top);
}

class UiCtlSkinTest : public ctltest::CtlTest {
  protected:
    void SetUp() override {
        CtlTest::SetUp();
        s_art.clear();
        FrameSeams& seams = FrameSeamsGet();
        s_hostArt = seams.modelArt;
        seams.modelArt = [](const Rect2f& rect, const char16_t* path, Coord2u dims, Coord2u pos,
                            Coord2u size, uint32_t texOp, uint32_t texFlags, const Rect2f* insets) {
            const uint32_t id = ExtractArchiveFileId(path, nullptr);
            Art art{id, rect};
            art.texOp = texOp;
            art.texFlags = texFlags;
            if (pos.x || pos.y || size.x != dims.x || size.y != dims.y)
                art.part = {pos.x, pos.y, size.x, size.y};
            s_art.push_back(art);
            return s_hostArt(rect, path, dims, pos, size, texOp, texFlags, insets);
        };
        s_hostAdd = seams.contentAddModels;
        seams.contentAddModels = [](Frame* frame, unsigned layer, unsigned count,
                                    FrameModel* const* models) {
            if (!s_art.empty() && s_art.back().layer == ~0u)
                s_art.back().layer = layer;
            s_hostAdd(frame, layer, count, models);
        };
        s_images.clear();
        s_hostImage = seams.imageListGetImage;
        seams.imageListGetImage = [](HANDLE list, uint32_t image, Coord2f* dims, Coord2f* pos) {
            s_images.push_back(image);
            return s_hostImage(list, image, dims, pos);
        };
        s_invalidations = 0;
        s_hostInvalidate = seams.contentInvalidate;
        seams.contentInvalidate = [](Frame* frame, uint32_t mask) {
            ++s_invalidations;
            s_hostInvalidate(frame, mask);
        };
        frametest::TestRenderer().modelSetColor = [](FrameModel*, uint32_t color) {
            if (!s_art.empty())
                s_art.back().color = color;
        };
    }
    // A 200 x 100 frame of the parent with a class added with the given class flags.
    uint32_t ClassPanel(FrameProc proc, uint32_t flags, uint32_t code) {
        const uint32_t id = Ctl(ctltest::CtlTestParentProc, 0, 10, 10, 200, 100, nullptr, code);
        FrameAddClass(id, proc, flags);
        FrameLayoutRun();
        return id;
    }
    // The element the frame's hit test answers at (x, y) of a 200 x 100 frame; 1 when no class
    // changed it.
    static int HitTestPanel(uint32_t id, float x, float y) {
        int result = 1;
        FrameMsgHitTest hit{Coord2f{x, y}, Coord2f{200, 100}, &result};
        Deliver(id, FRAME_MSG_HIT_TEST, &hit, nullptr);
        return result;
    }
    // The art drawn by one content build of the frame's layers in mask.
    static std::vector<Art> DrawArt(uint32_t frameId, uint32_t mask, float w, float h) {
        s_art.clear();
        Draw(frameId, mask, w, h);
        return s_art;
    }
    // The close button (drawn on the layers in mask) through one press: its image at rest,
    // with the pointer over it, pressed there and held elsewhere. Every step changes the close
    // element and must redraw it.
    static std::vector<uint32_t> CloseImagesThroughAPress(uint32_t frameId, uint32_t mask, float w,
                                                          float h) {
        Frame* frame = IFrameFromId(frameId);
        std::vector<uint32_t> images;
        auto image = [&] {
            s_images.clear();
            Draw(frameId, mask, w, h);
            images.insert(images.end(), s_images.begin(), s_images.end());
        };
        auto mouse = [frame](uint32_t msgId, int element, uint32_t held) {
            s_invalidations = 0;
            const EventMousePayload record{0, 0, 0.5f, 0.5f, held, 0};
            IFrameNonclientMouse(frame, msgId, &record, element);
            EXPECT_GT(s_invalidations, 0) << msgId << " over " << element;
        };
        image();
        mouse(FRAME_MSG_MOUSE_MOVE, FRAME_ELEMENT_CLOSE, 0);
        image();
        mouse(FRAME_MSG_MOUSE_DOWN, FRAME_ELEMENT_CLOSE, 1);
        image();
        mouse(FRAME_MSG_MOUSE_MOVE, FRAME_ELEMENT_CLIENT, 1);
        image();
        IFrameNonclientClear(frame);
        return images;
    }
};

// The same with the texts registered and a property context of its own, whose text slot
// encodes the controls' coded texts.
class UiCtlTextSkinTest : public UiCtlSkinTest {
  protected:
    void SetUp() override {
        UiCtlSkinTest::SetUp();
        TextRegister();
        m_savedContext = PropContextGet();
        m_textContext = PropContextCreate(0);
        PropContextSet(m_textContext);
    }
    void TearDown() override {
        UiCtlSkinTest::TearDown();
        PropContextSet(m_savedContext);
        PropContextDestroy(m_textContext);
    }
    PropContext* m_savedContext = nullptr;
    PropContext* m_textContext = nullptr;
};

} // namespace uiskintest
