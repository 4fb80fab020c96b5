// The frame system inside a running interactive event context: the create handler starts it,
// a scripted window feeds input, another thread posts application messages.
#include "os/input_test_util.h"
#include "base/rtl/prop.h"
#include "event/event_test_util.h"
#include "event/input.h"
#include "event/frame/frame_test_util.h"
#include "event/frame/frameapi.h"
#include "event/frame/frameinput.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

std::vector<std::string> s_seen;
EventContext* s_context = nullptr;
HANDLE s_device = nullptr;
uint32_t s_main = 0;  // fills the screen and takes the focus
uint32_t s_child = 0; // a child of s_main
unsigned s_updates = 0;

std::string Id(uint32_t frameId) {
    return frameId == s_main ? "main" : frameId == s_child ? "child" : std::to_string(frameId);
}

int Proc(const FrameMsgHdr* hdr, void* p1, void*) {
    const std::string who = Id(hdr->frameId);
    switch (hdr->msgId) {
    case FRAME_MSG_KEY_DOWN: {
        const uint32_t key = static_cast<FrameMsgKey*>(p1)->key;
        s_seen.push_back(who + " down " + std::to_string(key));
        // Destroys a frame while the key is being routed; its key-up must find nothing.
        if (key == KEY_ESCAPE)
            FrameDestroy(s_child);
        break;
    }
    case FRAME_MSG_KEY_UP:
        s_seen.push_back(who + " up " + std::to_string(static_cast<FrameMsgKey*>(p1)->key));
        break;
    case FRAME_MSG_CHAR:
        s_seen.push_back(who + " char " +
                         std::string(1, char(static_cast<FrameMsgChar*>(p1)->character)));
        break;
    case FRAME_MSG_MOUSE_DOWN:
        s_seen.push_back(who + " mdown " + std::to_string(static_cast<FrameMsgMouse*>(p1)->button));
        break;
    case FRAME_MSG_UPDATE:
        ++s_updates;
        break;
    case FRAME_MSG_APP_MSG: {
        const auto* msg = static_cast<FrameMsgAppMsg*>(p1);
        s_seen.push_back(who + " app " + std::to_string(msg->code) + " " +
                         std::string(static_cast<const char*>(msg->data), msg->bytes));
        // The first listener destroys itself and, with it, the second one.
        if (msg->code == 2)
            FrameDestroy(hdr->frameId);
        break;
    }
    default:
        break;
    }
    return 0;
}

void OnClose(const EventHdr*, const void*) {
    FrameShutdown();
}

void Create(const EventHdr*, const void*) {
    s_context = EventContextGetActive();
    FrameSeamsResetHost();
    FrameSystemInstall();
    FrameInit(s_device);
    EventRegisterHandler(EVENT_CLOSE, OnClose, 0);
    s_main = FrameCreate(0, FRAME_STYLE_FILL_PARENT, 1, Proc, nullptr, nullptr);
    s_child = FrameCreate(s_main, 0, 2, Proc, nullptr, nullptr);
    for (uint32_t id : {s_main, s_child}) {
        FrameRegisterMsg(id, FRAME_MSG_APP_MSG);
        FrameRegisterMsg(id, FRAME_MSG_UPDATE);
    }
    FrameSetFocus(s_main);
}

class FrameInContextTest : public EventTest {
  protected:
    void SetUp() override {
        EventTest::SetUp();
        EventInputResetForTest();
        OsInputResetForTest();
        OsFakeWindow::Reset();
        OsInputSetWindowProcs(&s_osFakeWindowProcs);
        static const EventHooks s_hooks = [] {
            EventHooks hooks = {};
            EventInputFillHooks(&hooks);
            return hooks;
        }();
        EventHooksInstall(&s_hooks);
        s_seen.clear();
        s_updates = 0;
        s_device = HandleCreate(new frametest::TestDevice, "HGrDevice",
                                HANDLE_KEY('g', 'r', 'd', 'v'), nullptr, nullptr);
    }
    void TearDown() override {
        EventTest::TearDown(); // the quit closes the context, whose close handler stops frames
        EXPECT_FALSE(FrameIsInitialized());
        EXPECT_EQ(EventGrGetDevice(), nullptr); // released when the context ended
        HandleClose(s_device);
        FrameSeamsResetHost();
        EventInputResetForTest();
        OsInputResetForTest();
        OsInputSetWindowProcs(nullptr);
    }
    static std::vector<std::string> Take() {
        std::vector<std::string> seen;
        seen.swap(s_seen);
        return seen;
    }
};

TEST_F(FrameInContextTest, InputAndPostedMessagesReachFramesThroughTheEventHandlers) {
    using W = OsFakeWindow;
    EventContextCreate(Create, 0, nullptr, nullptr);
    Run(); // the create event
    ASSERT_TRUE(FrameIsInitialized());
    EXPECT_EQ(FrameGetFocus(), s_main);
    EXPECT_FALSE(FrameIsWindowSizeValid());

    W::Push(OS_WM_SIZE, 0, OsWinMakePoint(800, 600));
    Run(16);
    EXPECT_TRUE(FrameIsWindowSizeValid());
    EXPECT_EQ(FrameGrLogGet().clears, 1u);
    EXPECT_EQ(FrameGrLogGet().endFrames, 1u);
    EXPECT_EQ(s_updates, 2u); // one per listener

    W::PushKey(OS_WM_KEYDOWN, 'A', 0x1E);
    W::Push(OS_WM_CHAR, 'a', 1);
    W::PushKey(OS_WM_KEYUP, 'A', 0x1E);
    W::Push(OS_WM_MOUSEMOVE, 0, OsWinMakePoint(400, 300));
    W::Push(OS_WM_LBUTTONDOWN, 0, OsWinMakePoint(400, 300));
    W::Push(OS_WM_LBUTTONUP, 0, OsWinMakePoint(400, 300));
    Run(16);
    EXPECT_EQ(Take(), (std::vector<std::string>{"main down 65", "main char a", "main up 65",
                                                "main mdown 0"}));

    // Escape destroys the child inside the key-down; the key-up goes to the main frame only.
    W::PushKey(OS_WM_KEYDOWN, OS_VK_ESCAPE, 0x01);
    W::PushKey(OS_WM_KEYUP, OS_VK_ESCAPE, 0x01);
    Run(16);
    EXPECT_EQ(Take(), (std::vector<std::string>{"main down 9", "main up 9"}));
    EXPECT_FALSE(FrameIsValid(s_child));
    s_child = FrameCreate(s_main, 0, 2, Proc, nullptr, nullptr);
    FrameRegisterMsg(s_child, FRAME_MSG_APP_MSG);

    // Application messages from another thread arrive as frame message 66, in the order the
    // frames registered.
    std::thread poster([] {
        EXPECT_TRUE(EventContextPost(s_context, 0, 1, "hello", 5));
        EXPECT_TRUE(EventContextPost(s_context, 0, 2, "bye", 3));
    });
    poster.join();
    Run(16);
    // The second message destroys the main frame and its child at the first listener.
    EXPECT_EQ(Take(), (std::vector<std::string>{"main app 1 hello", "child app 1 hello",
                                                "main app 2 bye"}));
    EXPECT_FALSE(FrameIsValid(s_main));
    EXPECT_FALSE(FrameIsValid(s_child));
    EXPECT_EQ(FrameGetFocus(), 0u);

    // The frame system keeps running on the emptied tree.
    W::PushKey(OS_WM_KEYDOWN, 'A', 0x1E);
    Run(16);
    EXPECT_TRUE(Take().empty());
    EXPECT_EQ(FrameGrLogGet().endFrames, 5u);
}

// Frame-system handlers on the context's list for an event.
unsigned FrameHandlers(uint32_t eventId) {
    unsigned n = 0;
    CList<EventHandlerNode>& list = s_context->handlers[eventId];
    for (EventHandlerNode* node = list.Head(); node; node = list.Next(node))
        n += node->handler == FrameOnEvent;
    return n;
}

// Runs ahead of the frame system's handler for the same event.
void StopOnCode3(const EventHdr*, const void* data) {
    EventAppMsgPayload payload;
    std::memcpy(&payload, data, sizeof payload);
    if (payload.code == 3)
        FrameShutdown();
}

TEST_F(FrameInContextTest, StoppingTheFrameSystemRemovesItsHandlers) {
    using W = OsFakeWindow;
    EventContextCreate(Create, 0, nullptr, nullptr);
    Run();
    for (uint32_t id :
         {EVENT_UPDATE, EVENT_RENDER, EVENT_CHAR, EVENT_MOUSE_RELATIVE, EVENT_IME_LANGUAGE,
          EVENT_KEY_DOWN, EVENT_MOUSE_DOWN, EVENT_APP_MSG, EVENT_WINDOW_SIZE})
        EXPECT_EQ(FrameHandlers(id), 1u) << id;
    EXPECT_EQ(FrameHandlers(EVENT_CLOSE), 0u);
    PropContextSet(s_context->property);
    EventRegisterHandler(EVENT_APP_MSG, StopOnCode3, 1);
    PropContextSet(nullptr);
    W::Push(OS_WM_SIZE, 0, OsWinMakePoint(800, 600));
    Run(16);
    const unsigned ends = FrameGrLogGet().endFrames;

    // The frame system stops inside a handler of the event it also handles; the context
    // goes on without it.
    EXPECT_TRUE(EventContextPost(s_context, 0, 3, nullptr, 0));
    Run(16);
    EXPECT_FALSE(FrameIsInitialized());
    for (uint32_t id = 0; id < EVENTS; ++id) {
        if (id != EVENT_TIMER) {
            EXPECT_EQ(FrameHandlers(id), 0u) << id;
        }
    }
    W::Push(OS_WM_CHAR, 'q', 1);
    Run(16);
    EXPECT_TRUE(Take().empty());
    EXPECT_EQ(FrameGrLogGet().endFrames, ends);
}

} // namespace
