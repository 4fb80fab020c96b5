/*
 * Drives frame message dispatch through real frames and checks who is called, in what order and
 * with what result. Most tests create frames with small class procs, then install a lambda in
 * s_hook that sees the class letter, the header and both parameters, and whose return value can
 * become the proc's answer. The order of calls is compared through s_log, which tests clear once
 * setup is done so that creation messages do not count. The tests start with base class chains, go
 * on to parent notifications and broadcasts to registered listeners, and end with calls that must
 * abort.
 */
#include "event/frame/frame_test_util.h"

using namespace frametest;
using Log = std::vector<std::string>;

namespace {

class FrameMsgTest : public FrameTest {};

// Ids at or above FRAME_MSG_EX are the ones FrameSendMsg and FrameBroadcastMsg accept, so test
// messages are counted up from there.
constexpr uint32_t MSG_PING = FRAME_MSG_EX + 5;
// The broadcast tests also use this value plus 1 and plus 2 as separate messages, to show that
// registration is per id.
constexpr uint32_t UI_MSG_TEST = 0x10000001;

// A base that answers MSG_PING with 3 and a derived class that answers with 7 plus its base.
int ProcBase(const FrameMsgHdr* hdr, void* p1, void* p2) {
    Record('b', hdr, p1, p2);
    // The answer is fixed here, so a hook that watches this class cannot change the sum that the
    // derived class builds.
    return hdr->msgId == MSG_PING ? 3 : 0;
}
int ProcDerived(const FrameMsgHdr* hdr, void* p1, void* p2) {
    // The base is named by filling in the query record that p1 points to. ProcBase leaves its own
    // query untouched, which ends the chain after two classes.
    if (hdr->msgId == FRAME_MSG_GET_BASE_CLASS) {
        auto* query = static_cast<FrameBaseQuery*>(p1);
        query->baseProc = ProcBase;
        query->baseFlags = 0x5;
        query->baseCreateParam = reinterpret_cast<void*>(uintptr_t(0xB0));
    }
    Record('d', hdr, p1, p2);
    // The same header goes on to the base call, because it identifies the frame and the class
    // entry from which the search downwards starts.
    return hdr->msgId == MSG_PING ? 7 + FrameCallBaseProc(hdr, p1, p2) : 0;
}

} // namespace

TEST_F(FrameMsgTest, BaseEntriesCarryTheFlagsAndCreateParamsChosenAbove) {
    std::vector<std::pair<uint32_t, uintptr_t>> creates;
    // On create, p1 points to the word that holds the create parameter, so it is read through one
    // more level of pointer.
    s_hook = [&](char, const FrameMsgHdr* hdr, void* p1, void*) {
        if (hdr->msgId == FRAME_MSG_CREATE)
            creates.push_back({hdr->flags, reinterpret_cast<uintptr_t>(*static_cast<void**>(p1))});
        return 0;
    };
    const uint32_t id =
        FrameCreate(0, 0, 0, ProcDerived, reinterpret_cast<void*>(uintptr_t(0xD0)), nullptr);
    // Two creates arrive, base first: the base gets the flags and parameter from the query, the
    // derived class gets those of the FrameCreate call.
    ASSERT_EQ(creates.size(), 2u);
    EXPECT_EQ(creates[0], (std::pair<uint32_t, uintptr_t>{0x5, 0xB0}));
    EXPECT_EQ(creates[1], (std::pair<uint32_t, uintptr_t>{0, 0xD0}));
    // ProcDerived gives 7 and adds the 3 from ProcBase, so the sender sees 10.
    EXPECT_EQ(FrameSendMsg(id, MSG_PING, nullptr, nullptr), 10);
}

// Bases are created before the classes above them. While B handles its create, A on top of it is
// not yet ready, so a message sent at that moment must land on B and not on A.
TEST_F(FrameMsgTest, SendDuringBaseCreateReachesTheBase) {
    char reached = 0;
    s_hook = [&](char cls, const FrameMsgHdr* hdr, void*, void*) {
        if (cls == 'B' && hdr->msgId == FRAME_MSG_CREATE)
            FrameSendMsg(hdr->frameId, MSG_PING, nullptr, nullptr);
        if (hdr->msgId == MSG_PING)
            reached = cls;
        return 0;
    };
    FrameCreate(0, 0, 0, ProcA, nullptr, nullptr);
    EXPECT_EQ(reached, 'B');
}

TEST_F(FrameMsgTest, CallBaseProcSkipsEmptyEntriesAndStopsAtTheBottom) {
    const uint32_t id = FrameCreate(0, 0, 0, ProcA, nullptr, nullptr);
    // ProcA brings two bases and fills entries 0 to 2, in the order C, B, A. The null class
    // therefore gets index 3, and ProcQ after it gets 4.
    const unsigned empty = FrameAddClass(id, nullptr, 0);
    EXPECT_EQ(empty, 3u);
    FrameAddClass(id, ProcQ, 0);
    Log calls;
    s_hook = [&](char cls, const FrameMsgHdr* hdr, void* p1, void* p2) {
        if (hdr->msgId != MSG_PING)
            return 0;
        // The header's reserved field holds the index of the entry being called, so the log shows
        // both the class and its place in the chain.
        calls.push_back(std::string(1, cls) + std::to_string(hdr->reserved));
        return cls == 'C' ? FrameCallBaseProc(hdr, p1, p2) + 100 : FrameCallBaseProc(hdr, p1, p2);
    };
    // C at the bottom gets 0 from its base call and adds 100. B, A and Q hand that value up
    // unchanged.
    EXPECT_EQ(FrameSendMsg(id, MSG_PING, nullptr, nullptr), 100);
    // The step from 4 to 2 is the empty entry 3 being passed over.
    EXPECT_EQ(calls, (Log{"Q4", "A2", "B1", "C0"}));
    // A header from a frame-less message or a stale frame calls nothing.
    const FrameMsgHdr frameless{0, MSG_PING, nullptr, 0, 0, 1};
    EXPECT_EQ(FrameCallBaseProc(&frameless, nullptr, nullptr), 0);
    // Once the frame is destroyed its id no longer resolves, so the base call has to look the id
    // up instead of relying on the header.
    FrameDestroy(id);
    const FrameMsgHdr stale{id, MSG_PING, nullptr, 0, 0, 1};
    EXPECT_EQ(FrameCallBaseProc(&stale, nullptr, nullptr), 0);
}

TEST_F(FrameMsgTest, ClassEditsFollowTheirRules) {
    const uint32_t id = FrameCreate(0, 0, 0, ProcP, nullptr, nullptr);
    s_log.clear();
    // The first add of this proc logs two lines, one with frame id 0 and one for the frame. The
    // second add further down logs just the frame's line.
    const unsigned index = FrameAddClass(id, ProcQ, 0x10);
    EXPECT_EQ(s_log, (Log{"Q 5 0", Msg('Q', 9, id)}));
    EXPECT_TRUE(FrameHasClass(id, ProcQ));
    // The third argument holds the bits to set and the fourth the bits to clear, so this turns on
    // 0x2 and drops the 0x10 given at the add.
    FrameSetClassFlags(id, ProcQ, 0x2, 0x10);
    s_log.clear();
    // Removing the top class sends nothing and keeps its class-init membership.
    FrameRemoveClass(id, index);
    EXPECT_FALSE(FrameHasClass(id, ProcQ));
    FrameAddClass(id, ProcQ, 0);
    EXPECT_EQ(s_log, (Log{Msg('Q', 9, id)}));
    // Replacing a class destroys the old one first.
    s_log.clear();
    FrameSetClass(id, index, ProcA, 0);
    // No line for B or C appears: the replaced entry takes ProcA alone, without the bases that
    // FrameCreate would put beneath it.
    EXPECT_EQ(s_log, (Log{Msg('Q', 11, id), "A 5 0", Msg('A', 9, id)}));
}

// hdr->param points to a word that survives between messages. The create handler stores a pointer
// there and later messages read it back. The frame does not own the object, so it must live as
// long as messages may use it.
TEST_F(FrameMsgTest, TheParamWordCarriesAnInstancePointer) {
    struct Instance {
        int pings = 0;
    };
    Instance instance;
    s_hook = [&](char cls, const FrameMsgHdr* hdr, void*, void*) {
        if (cls != 'P')
            return 0;
        if (hdr->msgId == FRAME_MSG_CREATE)
            *hdr->param = reinterpret_cast<uintptr_t>(&instance);
        if (hdr->msgId == MSG_PING)
            ++reinterpret_cast<Instance*>(*hdr->param)->pings;
        return 0;
    };
    const uint32_t id = FrameCreate(0, 0, 0, ProcP, nullptr, nullptr);
    FrameSendMsg(id, MSG_PING, nullptr, nullptr);
    FrameSendMsg(id, MSG_PING, nullptr, nullptr);
    EXPECT_EQ(instance.pings, 2);
}

// The child is asked first with FRAME_MSG_NOTIFY_SELF and can set the int behind p2 to claim the
// notification. If it does not, the parent receives FRAME_MSG_NOTIFY and its answer becomes the
// result.
TEST_F(FrameMsgTest, NotificationsStopAtTheChildThatHandlesThem) {
    const uint32_t parent = FrameCreate(0, 0, 0, ProcP, nullptr, nullptr);
    const uint32_t child = FrameCreate(parent, 0, 9, ProcQ, nullptr, nullptr);
    const uint32_t notifyId = FRAME_NOTIFY_EX + 1;
    bool handle = false;
    FrameNotify seen{};
    s_hook = [&](char cls, const FrameMsgHdr* hdr, void* p1, void* p2) {
        if (cls == 'Q' && hdr->msgId == FRAME_MSG_NOTIFY_SELF && handle)
            *static_cast<int*>(p2) = 1;
        if (cls == 'P' && hdr->msgId == FRAME_MSG_NOTIFY) {
            seen = *static_cast<FrameNotify*>(p1);
            return 42;
        }
        return 0;
    };
    EXPECT_EQ(FrameNotifyParent(child, notifyId, nullptr, nullptr), 42);
    EXPECT_EQ(seen.frameId, child);
    // The code is the third argument of the child's FrameCreate call, which lets a parent tell its
    // children apart.
    EXPECT_EQ(seen.code, 9u);
    EXPECT_EQ(seen.notifyId, notifyId);
    handle = true;
    s_log.clear();
    EXPECT_EQ(FrameNotifyParent(child, notifyId, nullptr, nullptr), 0);
    // The child's own message is the whole log, so the parent was not called, and the result falls
    // back to 0.
    EXPECT_EQ(s_log, (Log{Msg('Q', 47, child)}));
    s_log.clear();
    // The root has no parent to tell: the call gives 0 and sends nothing.
    EXPECT_EQ(IFrameNotify(IFrameRoot(), notifyId, nullptr, nullptr), 0);
    EXPECT_TRUE(s_log.empty());
}

TEST_F(FrameMsgTest, BroadcastsReachListenersOldestFirstAndOnce) {
    const uint32_t a = FrameCreate(0, 0, 0, ProcP, nullptr, nullptr);
    const uint32_t b = FrameCreate(0, 0, 0, ProcP, nullptr, nullptr);
    const uint32_t c = FrameCreate(0, 0, 0, ProcP, nullptr, nullptr);
    FrameRegisterMsg(c, UI_MSG_TEST);
    FrameRegisterMsg(a, UI_MSG_TEST);
    FrameRegisterMsg(b, UI_MSG_TEST);
    // A repeated registration neither adds a second delivery nor moves the frame, so c keeps its
    // first place.
    FrameRegisterMsg(c, UI_MSG_TEST);
    FrameRegisterMsg(a, UI_MSG_TEST + 1);
    s_log.clear();
    FrameBroadcastMsg(UI_MSG_TEST, nullptr, nullptr);
    const Log order = {Msg('P', UI_MSG_TEST, c), Msg('P', UI_MSG_TEST, a),
                       Msg('P', UI_MSG_TEST, b)};
    EXPECT_EQ(s_log, order);
    FrameUnregisterMsg(a, UI_MSG_TEST);
    FrameUnregisterMsg(a, UI_MSG_TEST); // not registered any more: nothing
    s_log.clear();
    FrameBroadcastMsg(UI_MSG_TEST, nullptr, nullptr);
    EXPECT_EQ(s_log, (Log{Msg('P', UI_MSG_TEST, c), Msg('P', UI_MSG_TEST, b)}));
    s_log.clear();
    FrameBroadcastMsg(UI_MSG_TEST + 2, nullptr, nullptr); // nobody registered
    EXPECT_TRUE(s_log.empty());
}

// Registration changes made by a listener during a broadcast, as a table: what the first
// listener does, and who then hears this broadcast and the next one.
TEST_F(FrameMsgTest, RegistrationChangesDuringABroadcast) {
    enum Action {
        UNREGISTER_LATER,
        DESTROY_LATER,
        REGISTER_NEW,
        UNREGISTER_SELF,
        REREGISTER_SELF,
        DESTROY_SELF
    };
    struct Case {
        Action action;
        Log during; // by letter: x first listener, y second, z third, n a new frame
        Log after;
    };
    // A listener removed before its turn is skipped at once, while one added during a broadcast
    // waits for the next. Registering again after unregistering moves x to the end: it is not
    // heard twice now, and comes last next time.
    const Case cases[] = {
        {UNREGISTER_LATER, {"x", "z"}, {"x", "z"}},
        {DESTROY_LATER, {"x", "z"}, {"x", "z"}},
        {REGISTER_NEW, {"x", "y", "z"}, {"x", "y", "z", "n"}},
        {UNREGISTER_SELF, {"x", "y", "z"}, {"y", "z"}},
        {REREGISTER_SELF, {"x", "y", "z"}, {"y", "z", "x"}},
        {DESTROY_SELF, {"x", "y", "z"}, {"y", "z"}},
    };
    for (const Case& c : cases) {
        const uint32_t x = FrameCreate(0, 0, 0, ProcP, nullptr, nullptr);
        const uint32_t y = FrameCreate(0, 0, 0, ProcP, nullptr, nullptr);
        const uint32_t z = FrameCreate(0, 0, 0, ProcP, nullptr, nullptr);
        // Stays 0 except in the REGISTER_NEW case. The cleanup loop passes it on regardless, along
        // with ids that the action has already destroyed.
        uint32_t n = 0;
        for (uint32_t id : {x, y, z})
            FrameRegisterMsg(id, UI_MSG_TEST);
        Log heard;
        bool acted = false;
        s_hook = [&](char, const FrameMsgHdr* hdr, void*, void*) {
            if (hdr->msgId != UI_MSG_TEST)
                return 0;
            const uint32_t id = hdr->frameId;
            heard.push_back(id == x ? "x" : id == y ? "y" : id == z ? "z" : "n");
            // The action runs once per case. Otherwise the second broadcast would repeat it, and
            // REGISTER_NEW would make yet another frame.
            if (id != x || acted)
                return 0;
            acted = true;
            switch (c.action) {
            case UNREGISTER_LATER:
                FrameUnregisterMsg(y, UI_MSG_TEST);
                break;
            case DESTROY_LATER:
                FrameDestroy(y);
                break;
            case REGISTER_NEW:
                n = FrameCreate(0, 0, 0, ProcP, nullptr, nullptr);
                FrameRegisterMsg(n, UI_MSG_TEST);
                break;
            case UNREGISTER_SELF:
                FrameUnregisterMsg(x, UI_MSG_TEST);
                break;
            case REREGISTER_SELF:
                FrameUnregisterMsg(x, UI_MSG_TEST);
                FrameRegisterMsg(x, UI_MSG_TEST);
                break;
            case DESTROY_SELF:
                FrameDestroy(x);
                break;
            }
            return 0;
        };
        FrameBroadcastMsg(UI_MSG_TEST, nullptr, nullptr);
        EXPECT_EQ(heard, c.during) << int(c.action);
        heard.clear();
        FrameBroadcastMsg(UI_MSG_TEST, nullptr, nullptr);
        EXPECT_EQ(heard, c.after) << int(c.action);
        // The lambda captures locals of this iteration by reference, so it is dropped before they
        // go out of scope and before cleanup sends more messages.
        s_hook = nullptr;
        for (uint32_t id : {x, y, z, n})
            FrameDestroy(id);
    }
}

// Removing entry 0 leaves a live, still registered frame with no class to call. The broadcast
// passes over it and a direct send gives 0.
TEST_F(FrameMsgTest, FramesWithoutDispatchableClassesAreSkipped) {
    const uint32_t id = FrameCreate(0, 0, 0, ProcP, nullptr, nullptr);
    FrameRegisterMsg(id, UI_MSG_TEST);
    FrameRemoveClass(id, 0);
    s_log.clear();
    FrameBroadcastMsg(UI_MSG_TEST, nullptr, nullptr);
    EXPECT_EQ(FrameSendMsg(id, MSG_PING, nullptr, nullptr), 0);
    EXPECT_TRUE(s_log.empty());
}

TEST_F(FrameMsgTest, SendMsgTextPassesTheRecord) {
    const uint32_t id = FrameCreate(0, 0, 0, ProcP, nullptr, nullptr);
    FrameMsgText seen{};
    s_hook = [&](char, const FrameMsgHdr* hdr, void* p1, void*) {
        if (hdr->msgId == MSG_PING)
            seen = *static_cast<FrameMsgText*>(p1);
        return 0;
    };
    // The loose arguments are packed into one FrameMsgText that p1 points to. The values are all
    // different, so a swapped field would show up.
    FrameSendMsgText(id, MSG_PING, u"ok", 4, Rect2f{1, 2, 3, 4}, 5, 6, 7, nullptr, 8);
    EXPECT_EQ(std::u16string(seen.text), u"ok");
    EXPECT_EQ(seen.value, 4u);
    EXPECT_EQ(seen.rect.y1, 4.0f);
    EXPECT_EQ(seen.word3, 7u);
    EXPECT_EQ(seen.extra, 8u);
}

using FrameMsgDeathTest = FrameMsgTest;

// EXPECT_DEATH runs its statement in a child process, so the frame stays usable here after each
// check. The second argument is a regular expression, which is why the parentheses are escaped.
TEST_F(FrameMsgDeathTest, MisuseIsFatal) {
    const uint32_t id = FrameCreate(0, 0, 0, ProcP, nullptr, nullptr);
    EXPECT_DEATH(FrameSendMsg(id, FRAME_MSG_CREATE, nullptr, nullptr), "msgId >= FRAME_MSG_EX");
    EXPECT_DEATH(IFrameSend(IFrameFromId(id), FRAME_MSG_DESTROY, nullptr, nullptr),
                 "msgId != FRAME_MSG_DESTROY");
    EXPECT_DEATH(FrameBroadcastMsg(FRAME_MSG_UPDATE, nullptr, nullptr), "msgId >= FRAME_MSG_EX");
    EXPECT_DEATH(FrameNotifyParent(id, FRAME_NOTIFY_SIZE, nullptr, nullptr),
                 "notifyId >= FRAME_NOTIFY_EX");
    EXPECT_DEATH(FrameAddClass(id, ProcQ, CLASS_FLAG_DISPATCHABLE),
                 "!\\(set & CLASS_FLAG_DISPATCHABLE\\)");
    EXPECT_DEATH(FrameSetClassFlags(id, ProcP, 0, CLASS_FLAG_DISPATCHABLE),
                 "!\\(clear & CLASS_FLAG_DISPATCHABLE\\)");
    EXPECT_DEATH(FrameSetClassFlags(id, nullptr, 0, 0), "subclassFrameProc");
    // The frame has a single class at this point, so index 3 is past the end.
    EXPECT_DEATH(FrameSetClass(id, 3, ProcQ, 0), "index < m_classes.Count\\(\\)");
    // With a second class on top, entry 0 is no longer the last one. Removal works from the top
    // down, so index 0 is refused while index 1 would be accepted.
    FrameAddClass(id, ProcQ, 0);
    EXPECT_DEATH(FrameRemoveClass(id, 0), "index == m_classes.Count\\(\\) - 1");
}

namespace {
// Names itself as its base. Building the chain asks each base for its own base, which would never
// end here without the check.
int ProcSelfBase(const FrameMsgHdr* hdr, void* p1, void*) {
    if (hdr->msgId == FRAME_MSG_GET_BASE_CLASS)
        static_cast<FrameBaseQuery*>(p1)->baseProc = ProcSelfBase;
    return 0;
}
} // namespace

TEST_F(FrameMsgDeathTest, AClassCannotBeItsOwnBase) {
    EXPECT_DEATH(FrameCreate(0, 0, 0, ProcSelfBase, nullptr, nullptr), "baseProc != proc");
}
