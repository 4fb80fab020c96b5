#include "controls/ctlinstance.h"

#include "event/frame/frame_test_util.h"

#include <string>
#include <vector>

namespace {
namespace ctlinstancetest {

std::vector<std::string> s_steps;
int s_classInits = 0;
int s_classTerms = 0;

// Records each step of its life and every message routed to it.
class CRecInstance : public CtlInstanceBase {
  public:
    CRecInstance() { s_steps.push_back("construct " + std::to_string(FrameId())); }
    ~CRecInstance() {
        // The layout is still bound while the class's own destruction runs.
        s_steps.push_back("destruct " + std::to_string(Layout().GetFrame()));
    }
    static void OnAttach(FrameBaseQuery* query) {
        query->baseProc = frametest::ProcP;
        *query->styles |= FRAME_STYLE_MODAL;
    }
    static void OnClassInit() { ++s_classInits; }
    static void OnClassTerm() { ++s_classTerms; }
    void OnCreate(void* const* record) {
        s_steps.push_back("create " + std::to_string(FrameId()) + " " +
                          std::to_string(Layout().GetFrame()) + " " +
                          std::to_string(reinterpret_cast<uintptr_t>(record[0])));
    }
    void OnInit(Ui::CLayout* layout) override {
        s_steps.push_back(std::string("init ") + (layout == &Layout() ? "own" : "other"));
    }
    void OnFrameMsg(const FrameMsgHdr* hdr, void* p1, void*) {
        s_steps.push_back("msg " + std::to_string(hdr->msgId));
        if (hdr->msgId == FRAME_MSG_MEASURE) {
            // Sees the lower classes' answer and doubles it.
            Coord2f* size = static_cast<FrameMsgMeasure*>(p1)->result;
            s_steps.push_back("measured " + std::to_string(int(size->x)));
            size->x *= 2;
        }
    }
};

// A class that defines nothing of its own.
class CPlainInstance : public CtlInstanceBase {};

int RecProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    return CtlInstanceProc<CRecInstance>(hdr, p1, p2);
}

class CtlInstanceTest : public frametest::FrameTest {
  protected:
    void SetUp() override {
        FrameTest::SetUp();
        s_steps.clear();
        s_classInits = s_classTerms = 0;
    }
};

} // namespace ctlinstancetest
} // namespace

using namespace ctlinstancetest;

TEST_F(CtlInstanceTest, ClassHooksCreateAndDestroyRunInOrder) {
    int createParam = 0;
    const uint32_t id = FrameCreate(0, 0, 1, RecProc, &createParam, nullptr);
    // Message 4 named the base and added a style; message 5 came once.
    EXPECT_TRUE(FrameTestStyles(id, FRAME_STYLE_MODAL));
    EXPECT_EQ(s_classInits, 1);
    ASSERT_GE(s_steps.size(), 3u);
    EXPECT_EQ(s_steps[0], "construct 0");
    EXPECT_EQ(s_steps[1], "create " + std::to_string(id) + " " + std::to_string(id) + " " +
                              std::to_string(reinterpret_cast<uintptr_t>(&createParam)));
    EXPECT_EQ(s_steps[2], "init own");
    s_steps.clear();
    FrameDestroy(id);
    ASSERT_FALSE(s_steps.empty());
    EXPECT_EQ(s_steps.back(), "destruct " + std::to_string(id));
    FrameShutdown();
    EXPECT_EQ(s_classTerms, 1);
    if (EventGrGetDevice())
        EventGrRelease();
    FrameInit(m_device);
}

TEST_F(CtlInstanceTest, FrameMessagesReachTheHandlerAndThenTheBase) {
    const uint32_t id = FrameCreate(0, 0, 1, RecProc, nullptr, nullptr);
    frametest::s_hook = [](char, const FrameMsgHdr* hdr, void* p1, void*) {
        if (hdr->msgId == FRAME_MSG_MEASURE)
            *static_cast<FrameMsgMeasure*>(p1)->result = Coord2f{21, 5};
        return int(hdr->msgId) + 1000;
    };
    int a = 0;
    for (uint32_t msgId : {1u,  3u,  7u,  8u,  12u, 19u, 30u, 34u, 40u, 42u, 44u,
                           46u, 49u, 50u, 51u, 54u, 55u, 60u, 61u, 63u, 67u}) {
        SCOPED_TRACE(msgId);
        s_steps.clear();
        frametest::s_log.clear();
        EXPECT_EQ(Deliver(id, msgId, &a, &a), int(msgId) + 1000);
        EXPECT_EQ(s_steps, std::vector<std::string>{"msg " + std::to_string(msgId)});
        EXPECT_EQ(frametest::s_log, std::vector<std::string>{Msg('P', msgId, id)});
    }
    // Measure: the base first, then the class adjusts its answer.
    s_steps.clear();
    Coord2f size{0, 0};
    FrameMsgMeasure measure{100, 100, &size};
    EXPECT_EQ(Deliver(id, FRAME_MSG_MEASURE, &measure, nullptr), int(FRAME_MSG_MEASURE) + 1000);
    EXPECT_EQ(s_steps, (std::vector<std::string>{"msg 52", "measured 21"}));
    EXPECT_EQ(size.x, 42);
    // Other messages only go on to the base.
    for (uint32_t msgId : {2u, 10u, 20u, 41u, 53u, 56u, 68u, 70u, 0x10000001u}) {
        SCOPED_TRACE(msgId);
        s_steps.clear();
        EXPECT_EQ(Deliver(id, msgId, &a, &a), int(msgId) + 1000);
        EXPECT_TRUE(s_steps.empty());
    }
    frametest::s_hook = nullptr;
    FrameDestroy(id);
}

TEST(CtlInstanceDeathTest, AMissingObjectIsAProgrammingError) {
    uintptr_t word = 0;
    // A frame message it handles, on an entry without its object.
    FrameMsgHdr routed{1, FRAME_MSG_RENDER, &word, 0, 0, 0};
    EXPECT_DEATH(CtlInstanceProc<CPlainInstance>(&routed, nullptr, nullptr), "\\*hdr.param");
    // Any other message, but the class-level ones, on an entry without its object.
    FrameMsgHdr other{1, FRAME_MSG_EX + 1, &word, 0, 0, 0};
    EXPECT_DEATH(CtlInstanceProc<CPlainInstance>(&other, nullptr, nullptr),
                 "hdr.param == NULL \\|\\| \\*hdr.param != NULL");
    FrameMsgHdr activate{1, FRAME_MSG_ACTIVATE, &word, 0, 0, 0};
    EXPECT_DEATH(CtlInstanceProc<CPlainInstance>(&activate, nullptr, nullptr), "hdr.param == NULL");
    // An object already bound when the create message comes.
    CPlainInstance* stray = nullptr;
    word = reinterpret_cast<uintptr_t>(&stray);
    FrameMsgHdr create{1, FRAME_MSG_CREATE, &word, 0, 0, 0};
    void* record[1] = {nullptr};
    EXPECT_DEATH(CtlInstanceProc<CPlainInstance>(&create, record, nullptr), "!\\*hdr.param");
    // The class-level messages need no object.
    word = 0;
    for (uint32_t msgId : {FRAME_MSG_CLASS_INIT, FRAME_MSG_CLASS_TERM}) {
        FrameMsgHdr bare{0, msgId, nullptr, 0, 0, 0};
        EXPECT_EQ(CtlInstanceProc<CPlainInstance>(&bare, nullptr, nullptr), 0);
    }
}
