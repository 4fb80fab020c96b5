/*
 * Checks how CUiCtl objects are bound to frames, called and freed, using small classes that record
 * what happens to them. Handler calls go to s_calls, while messages that reach the lower class,
 * frametest::ProcP, go to frametest::s_log and are answered by a hook with a value made from the
 * message id. Comparing the two records and the returned value shows who saw a message and who
 * answered it. A few tests call the procedure with a header built by hand, so that the param word
 * can be watched or misused directly.
 */
#include "ui/controls/uictlinstance.h"

#include "event/frame/frame_test_util.h"
#include "event/frame/frameapi.h"
#include "event/frame/framecache.h"
#include "event/frame/framecontent.h"
#include "event/frame/frameinput.h"
#include "event/frame/frametext.h"

#include <string>
#include <vector>

namespace {
namespace uictltest {

// A handler call: the slot's name and the argument(s) it received.
struct Call {
    std::string slot;
    // Kept as a bare address and not read through, which lets the tests send pointers to plain
    // ints in place of real records.
    const void* arg;
    const void* arg2 = nullptr;
    // Compares the slot by its text but the arguments by address, so a handler given a copy of the
    // record would not match.
    bool operator==(const Call&) const = default;
};
// Filled by destructors too, so a frame destroyed in the middle of a test adds entries as well.
std::vector<Call> s_calls;

// Stores a flag in the same field as the pointers: true is the address 1 and false is null.
const void* FlagArg(bool on) {
    return reinterpret_cast<const void*>(uintptr_t(on));
}

// Overrides every handler and records what it received.
class CRecCtl : public CUiCtl {
  public:
    // The base destructor is not virtual, so this entry appears only if the procedure destroys the
    // object as its own class.
    ~CRecCtl() { s_calls.push_back({"~", nullptr}); }
    void Note(const char* slot, const void* arg, const void* arg2 = nullptr) {
        s_calls.push_back({slot, arg, arg2});
    }
    void OnRenderTick(const FrameMsgRenderTick* p) override { Note("RenderTick", p); }
    void OnUpdate(const FrameMsgUpdate* p) override { Note("Update", p); }
    void OnBuildElement(FrameMsgBuildElement* p) override { Note("BuildElement", p); }
    void OnChar(const FrameMsgChar* p) override { Note("Char", p); }
    void OnClose(int* p) override { Note("Close", p); }
    void OnUpdateContent(const FrameUpdateContentParams* p) override { Note("UpdateContent", p); }
    // Reads the frame id inside the handler, which works only if the object is bound before it is
    // called. The record itself must not be null, as its first entry is read.
    void OnCreate(void* const* record) override {
        Note("Create", record);
        m_createdFrame = FrameId();
        m_createParam = record[0];
    }
    // Notes whether the id seen at creation still matches, and the create parameter kept since
    // then; the lifetime test looks for both.
    void OnDestroy() override {
        // The object is still whole here.
        Note("Destroy", reinterpret_cast<const void*>(uintptr_t(m_createdFrame == FrameId())),
             m_createParam);
    }
    void OnEnable(bool on) override { Note("Enable", FlagArg(on)); }
    void OnGetClientInsets(FrameInsets* p) override { Note("GetClientInsets", p); }
    void OnKeyDown(const FrameMsgKey* p) override { Note("KeyDown", p); }
    void OnKeyRemap() override { Note("KeyRemap", nullptr); }
    void OnLanguage(const FrameMsgLanguage* p) override { Note("Language", p); }
    void OnMouseDown(const FrameMsgMouse* p) override { Note("MouseDown", p); }
    void OnMouseOver(bool on) override { Note("MouseOver", FlagArg(on)); }
    void OnMouseMove(const FrameMsgMouse* p) override { Note("MouseMove", p); }
    void OnMouseUp(const FrameMsgMouse* p) override { Note("MouseUp", p); }
    void OnAppMsg(const FrameMsgAppMsg* p) override { Note("AppMsg", p); }
    void OnNotify(const FrameNotify* p) override { Note("Notify", p); }
    void OnOwnNotify(const FrameNotify* p, int* handled) override { Note("OwnNotify", p, handled); }
    void OnMoved(const FrameMsgMoved* p) override { Note("Moved", p); }
    void OnDrawBegin(const float* p) override { Note("DrawBegin", p); }
    void OnRender(const FrameMsgRender* p) override { Note("Render", p); }
    void OnShow(bool on) override { Note("Show", FlagArg(on)); }
    void OnLayout(const FrameMsgRectChanged* p) override { Note("Layout", p); }
    void OnMeasure(const FrameMsgMeasure* p) override { Note("Measure", p); }
    void OnTextDecoded(const FrameMsgTextDecoded* p) override { Note("TextDecoded", p); }
    void OnTimer(const FrameMsgTimer* p) override { Note("Timer", p); }

    uint32_t m_createdFrame = 0;
    const void* m_createParam = nullptr;
};

// Overrides only its creation.
class CCreateOnlyCtl : public CUiCtl {
  public:
    void OnCreate(void* const*) override { s_calls.push_back({"Create", nullptr}); }
};

// Adds one to the width its lower classes measured.
class CWidenCtl : public CUiCtl {
  public:
    // Recorded only so that a test can show it is not called when measuring goes through
    // UiCtlMeasureAfterBase.
    void OnMeasure(const FrameMsgMeasure*) override { s_calls.push_back({"Measure", nullptr}); }
    // Not an override: CUiCtl has no such handler, and UiCtlMeasureAfterBase calls it by the class
    // it is given.
    void OnMeasured(const FrameMsgMeasure* m) {
        s_calls.push_back({"Measured", m});
        // Writes into the caller's own size, so a width of 10 from the lower class comes out as
        // 11.
        m->result->x += 1;
    }
};

// The recording class over the recording base P, which answers every message with a value
// of its own.
int RecProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    // The query still goes on to UiCtlProc, which has no object to call at that point and returns
    // 0; the record filled in here is the answer.
    if (hdr->msgId == FRAME_MSG_GET_BASE_CLASS)
        static_cast<FrameBaseQuery*>(p1)->baseProc = frametest::ProcP;
    return UiCtlProc<CRecCtl>(hdr, p1, p2);
}
int CreateOnlyProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    if (hdr->msgId == FRAME_MSG_GET_BASE_CLASS)
        static_cast<FrameBaseQuery*>(p1)->baseProc = frametest::ProcP;
    return UiCtlProc<CCreateOnlyCtl>(hdr, p1, p2);
}

int WidenProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    if (hdr->msgId == FRAME_MSG_GET_BASE_CLASS)
        static_cast<FrameBaseQuery*>(p1)->baseProc = frametest::ProcP;
    // Must be caught before UiCtlProc, which would call OnMeasure ahead of the lower classes and
    // leave nothing to adjust.
    if (hdr->msgId == FRAME_MSG_MEASURE)
        return UiCtlMeasureAfterBase<CWidenCtl>(hdr, p1, p2);
    return UiCtlProc<CWidenCtl>(hdr, p1, p2);
}

// Destroys its own frame on a render, as a window's own procedure may before UiCtlProc.
int SelfDestroyProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    // RecProc is still called with the header of the destroyed frame. Its param word went with the
    // frame, so UiCtlProc has to test the frame id before it looks at the word.
    if (hdr->msgId == FRAME_MSG_RENDER)
        FrameDestroy(hdr->frameId);
    return RecProc(hdr, p1, p2);
}

// Destroys its own frame on a measure, in front of a measure after the lower classes.
int SelfDestroyWidenProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    // The same for the other entry point: UiCtlMeasureAfterBase must notice the missing frame
    // before it calls the lower classes.
    if (hdr->msgId == FRAME_MSG_MEASURE)
        FrameDestroy(hdr->frameId);
    return WidenProc(hdr, p1, p2);
}

// Gives each id up to 0x7FFFFFFF its own answer, and the mask keeps it from being negative. Id 49
// is 0x31, and 0x31 ^ 0x5A5A is 0x5A6B, or 23147. The answer is 0 only for id 0x5A5A, which no
// test sends, so a result of 0 means that the lower class did not answer.
int BaseAnswer(uint32_t msgId) {
    return int((msgId ^ 0x5A5Au) & 0x7FFFFFFFu);
}

class UiCtlTest : public frametest::FrameTest {
  protected:
    void SetUp() override {
        FrameTest::SetUp();
        s_calls.clear();
        // Set for each test anew, because the measuring test installs a hook of its own.
        frametest::s_hook = [](char, const FrameMsgHdr* hdr, void*, void*) {
            return BaseAnswer(hdr->msgId);
        };
    }
    void TearDown() override {
        s_calls.clear();
        FrameTest::TearDown();
    }
    // The log's entries for the lifecycle and the messages sent by the tests.
    static std::vector<std::string> Lifecycle() {
        // Keeps five kinds of message and drops the others, so that whatever else a frame is sent
        // while it is created or destroyed does not disturb the comparison.
        std::vector<std::string> out;
        for (const std::string& line : frametest::s_log) {
            // The id starts at the third character of a log line, and stoul stops at the first
            // character that is not a digit, so the rest of the line does no harm.
            const uint32_t msgId = uint32_t(std::stoul(line.substr(2)));
            if (msgId == FRAME_MSG_CREATE || msgId == FRAME_MSG_DESTROY ||
                msgId == FRAME_MSG_RENDER || msgId == FRAME_MSG_TIMER || msgId == FRAME_MSG_CLOSE)
                out.push_back(line);
        }
        return out;
    }
};

} // namespace uictltest
} // namespace

using namespace uictltest;

TEST_F(UiCtlTest, EachFrameMessageReachesItsHandlerWithTheChosenArgument) {
    // Says which parameter the handler must receive: the first, the second, both, none, or the
    // first taken as a flag.
    enum Arg { P1, P2, BOTH, NONE, FLAG };
    struct Case {
        uint32_t msgId;
        const char* slot;
        Arg arg;
    };
    // The ids are plain numbers and not the named constants, so a constant that changes its value
    // fails here. Create and destroy are left out because they would bind or free an object; they
    // have tests of their own.
    const Case cases[] = {
        {60, "RenderTick", P1},  {61, "Update", P1},
        {1, "BuildElement", P1}, {3, "Char", P1},
        {7, "Close", P2},        {8, "UpdateContent", P1},
        {12, "Enable", FLAG},    {19, "GetClientInsets", P2},
        {30, "KeyDown", P1},     {63, "KeyRemap", NONE},
        {64, "Language", P1},    {34, "MouseDown", P1},
        {35, "MouseOver", FLAG}, {42, "MouseMove", P1},
        {44, "MouseUp", P1},     {66, "AppMsg", P1},
        {46, "Notify", P1},      {47, "OwnNotify", BOTH},
        {48, "Moved", P1},       {67, "DrawBegin", P1},
        {49, "Render", P1},      {50, "Show", FLAG},
        {51, "Layout", P1},      {52, "Measure", P1},
        {54, "TextDecoded", P1}, {55, "Timer", P1},
    };
    const uint32_t id = FrameCreate(0, 0, 1, RecProc, nullptr, nullptr);
    // Only their addresses matter: two distinct values that show which parameter was passed on.
    int a = 0, b = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.slot);
        s_calls.clear();
        frametest::s_log.clear();
        // The result has to be the lower class's answer, whatever the handler did.
        EXPECT_EQ(Deliver(id, c.msgId, &a, &b), BaseAnswer(c.msgId));
        // Starts as a call without arguments, which is already what a NONE row expects.
        Call want{c.slot, nullptr};
        switch (c.arg) {
        case P1:
            want.arg = &a;
            break;
        case P2:
            want.arg = &b;
            break;
        case BOTH:
            want = {c.slot, &a, &b};
            break;
        case NONE:
            break;
        case FLAG:
            // The first parameter is the address of a, which is not null and so counts as true.
            want.arg = FlagArg(true);
            break;
        }
        EXPECT_EQ(s_calls, std::vector<Call>{want});
        // The lower class sees the message once, after the handler.
        EXPECT_EQ(frametest::s_log, std::vector<std::string>{Msg('P', c.msgId, id)});
    }
    // A flag message clearing the state passes false.
    s_calls.clear();
    // The second parameter is not null here, so a false flag also shows that the first one is
    // read.
    Deliver(id, FRAME_MSG_SHOW, nullptr, &b);
    EXPECT_EQ(s_calls, (std::vector<Call>{{"Show", FlagArg(false)}}));
    FrameDestroy(id);
}

TEST_F(UiCtlTest, MessagesWithoutAHandlerOnlyReachTheLowerClasses) {
    const uint32_t id = FrameCreate(0, 0, 1, RecProc, nullptr, nullptr);
    // Ids between and beyond the handled ones, for which Dispatch has no case. The base class
    // query could not be listed: RecProc would write a procedure pointer into the int behind the
    // first parameter.
    const uint32_t unhandled[] = {0,  2,  5,  6,  10, 13,  17,         18,        20, 29,
                                  31, 32, 33, 36, 41, 43,  45,         53,        56, 59,
                                  62, 65, 68, 69, 70, 200, 0x10000001, 0x7FFFFFFF};
    int a = 0, b = 0;
    for (uint32_t msgId : unhandled) {
        SCOPED_TRACE(msgId);
        s_calls.clear();
        frametest::s_log.clear();
        EXPECT_EQ(Deliver(id, msgId, &a, &b), BaseAnswer(msgId));
        EXPECT_TRUE(s_calls.empty());
        EXPECT_EQ(frametest::s_log, std::vector<std::string>{Msg('P', msgId, id)});
    }
    FrameDestroy(id);
}

TEST_F(UiCtlTest, ObjectLivesFromCreateToDestroyAndSeesItsFrame) {
    int createParam = 0;
    // Emptied before the frame exists, because its creation is what is being measured.
    frametest::s_log.clear();
    const uint32_t id = FrameCreate(0, 0, 1, RecProc, &createParam, nullptr);
    ASSERT_FALSE(s_calls.empty());
    // Create must come first: no other handler may run on an object that has not been set up.
    EXPECT_EQ(s_calls[0].slot, "Create");
    // The base was created first; the handler saw the frame id and the create parameter.
    EXPECT_EQ(Lifecycle(), std::vector<std::string>{Msg('P', FRAME_MSG_CREATE, id)});
    s_calls.clear();
    frametest::s_log.clear();
    FrameDestroy(id);
    // OnDestroy ran on the whole object, which was then destroyed before the base's turn.
    ASSERT_GE(s_calls.size(), 2u);
    // Only the last two calls are compared, as other handlers may run while the frame goes away.
    // The true flag says that the object still had its frame id in OnDestroy.
    EXPECT_EQ(std::vector<Call>(s_calls.end() - 2, s_calls.end()),
              (std::vector<Call>{{"Destroy", FlagArg(true), &createParam}, {"~", nullptr}}));
    EXPECT_EQ(Lifecycle(), std::vector<std::string>{Msg('P', FRAME_MSG_DESTROY, id)});
}

TEST_F(UiCtlTest, ParamWordHoldsTheObjectAndIsClearedOnDestroy) {
    // The procedure alone, on a class entry of its own making.
    uintptr_t word = 0;
    int createParam = 0;
    void* record[1] = {&createParam};
    // Frame id 0 will do, since create and destroy are the two messages that UiCtlProc takes
    // without asking whether the frame is valid.
    FrameMsgHdr hdr{0, FRAME_MSG_CREATE, &word, 0, 0, 0};
    EXPECT_EQ(UiCtlProc<CRecCtl>(&hdr, record, nullptr), 0);
    ASSERT_NE(word, 0u);
    EXPECT_NE(word, reinterpret_cast<uintptr_t>(&createParam));
    // The cast down is correct because the procedure stored the object as a CUiCtl pointer and it
    // is known to be a CRecCtl.
    auto* ctl = static_cast<CRecCtl*>(CUiCtl::GetInstance(&hdr));
    EXPECT_EQ(ctl->m_createParam, &createParam);
    // The same header again, so the destroy finds the object in the word that the create filled.
    hdr.msgId = FRAME_MSG_DESTROY;
    UiCtlProc<CRecCtl>(&hdr, nullptr, nullptr);
    EXPECT_EQ(word, 0u);
    // Without an object nothing is handled: the class-level messages and anything sent to an
    // entry whose object is gone.
    s_calls.clear();
    for (uint32_t msgId :
         {FRAME_MSG_GET_BASE_CLASS, FRAME_MSG_CLASS_INIT, FRAME_MSG_CLASS_TERM, FRAME_MSG_RENDER}) {
        // The three class messages get no param word at all, and the render gets the word that the
        // destroy has just emptied.
        FrameMsgHdr bare{0, msgId, msgId == FRAME_MSG_RENDER ? &word : nullptr, 0, 0, 0};
        EXPECT_EQ(UiCtlProc<CRecCtl>(&bare, nullptr, nullptr), 0);
    }
    EXPECT_TRUE(s_calls.empty());
}

TEST_F(UiCtlTest, ClassOverridingOnlyCreatePassesEverythingOn) {
    frametest::s_log.clear();
    const uint32_t id = FrameCreate(0, 0, 1, CreateOnlyProc, nullptr, nullptr);
    int a = 0;
    for (uint32_t msgId : {FRAME_MSG_RENDER, FRAME_MSG_TIMER, FRAME_MSG_CLOSE})
        EXPECT_EQ(Deliver(id, msgId, &a, &a), BaseAnswer(msgId));
    FrameDestroy(id);
    // The destructor leaves no entry here because this class does not record it; the log below
    // shows that the frame was destroyed.
    EXPECT_EQ(s_calls, (std::vector<Call>{{"Create", nullptr}}));
    EXPECT_EQ(Lifecycle(), (std::vector<std::string>{
                               Msg('P', FRAME_MSG_CREATE, id), Msg('P', FRAME_MSG_RENDER, id),
                               Msg('P', FRAME_MSG_TIMER, id), Msg('P', FRAME_MSG_CLOSE, id),
                               Msg('P', FRAME_MSG_DESTROY, id)}));
}

TEST_F(UiCtlTest, AMeasureAfterTheLowerClassesSeesAndAdjustsTheirAnswer) {
    // Lets the lower class measure 10 by 20, so the object has an answer to adjust; the other
    // messages get their usual value.
    frametest::s_hook = [](char, const FrameMsgHdr* hdr, void* p1, void*) {
        if (hdr->msgId == FRAME_MSG_MEASURE)
            *static_cast<const FrameMsgMeasure*>(p1)->result = Coord2f{10, 20};
        return BaseAnswer(hdr->msgId);
    };
    const uint32_t id = FrameCreate(0, 0, 1, WidenProc, nullptr, nullptr);
    Coord2f size{0, 0};
    FrameMsgMeasure m{100, 100, &size};
    // OnMeasured changes the size but not the result, which is still the lower class's.
    EXPECT_EQ(Deliver(id, FRAME_MSG_MEASURE, &m, nullptr), BaseAnswer(FRAME_MSG_MEASURE));
    EXPECT_EQ(size.x, 11);
    EXPECT_EQ(size.y, 20);
    // The handler in table order is not called: the message stops in front of UiCtlProc.
    EXPECT_EQ(s_calls, (std::vector<Call>{{"Measured", &m}}));
    FrameDestroy(id);
}

TEST_F(UiCtlTest, AFrameDestroyedInFrontOfTheProcedureIsLeftAlone) {
    const uint32_t id = FrameCreate(0, 0, 1, SelfDestroyProc, nullptr, nullptr);
    s_calls.clear();
    frametest::s_log.clear();
    // 0 and not 23147, the lower class's answer for a render, so the message was not passed on.
    EXPECT_EQ(Deliver(id, FRAME_MSG_RENDER, nullptr, nullptr), 0);
    EXPECT_FALSE(FrameIsValid(id));
    // The object was destroyed with its frame; neither it nor the lower class saw the render.
    ASSERT_FALSE(s_calls.empty());
    // The destructor's entry is the last one: nothing touched the object after it was freed.
    EXPECT_EQ(s_calls.back().slot, "~");
    for (const Call& c : s_calls)
        EXPECT_NE(c.slot, "Render");
    EXPECT_EQ(Lifecycle(), std::vector<std::string>{Msg('P', FRAME_MSG_DESTROY, id)});
}

TEST_F(UiCtlTest, AMeasureAfterTheLowerClassesLeavesAFrameDestroyedInFrontAlone) {
    const uint32_t id = FrameCreate(0, 0, 1, SelfDestroyWidenProc, nullptr, nullptr);
    s_calls.clear();
    Coord2f size{0, 0};
    FrameMsgMeasure m{100, 100, &size};
    // Returns 0 for the same reason as the render above: the lower classes were not asked.
    EXPECT_EQ(Deliver(id, FRAME_MSG_MEASURE, &m, nullptr), 0);
    EXPECT_FALSE(FrameIsValid(id));
    // This class records only its two measure handlers, so an empty list means that neither ran.
    EXPECT_TRUE(s_calls.empty());
    EXPECT_EQ(size.x, 0);
}

TEST(UiCtlDeathTest, MisuseIsAProgrammingError) {
    uintptr_t word = 0;
    // The frame id is made up. GetInstance does not look at it, so the missing param word is what
    // ends the process.
    FrameMsgHdr noWord{1, FRAME_MSG_RENDER, nullptr, 0, 0, 0};
    // The text is a pattern matched against the error output, so it also tells the two assertions
    // of GetInstance apart.
    EXPECT_DEATH(CUiCtl::GetInstance(&noWord), "hdr.param");
    FrameMsgHdr empty{1, FRAME_MSG_RENDER, &word, 0, 0, 0};
    EXPECT_DEATH(CUiCtl::GetInstance(&empty), "ptr");
    CCreateOnlyCtl* stray = nullptr;
    // Any nonzero word makes the entry look taken. The address of a local is enough, because the
    // assertion fires before anything would use it as an object.
    word = reinterpret_cast<uintptr_t>(&stray);
    FrameMsgHdr bound{0, FRAME_MSG_CREATE, &word, 0, 0, 0};
    void* record[1] = {nullptr};
    // The asterisk is escaped because it would otherwise be read as part of the pattern.
    EXPECT_DEATH(UiCtlProc<CCreateOnlyCtl>(&bound, record, nullptr), "!\\*hdr.param");
}
