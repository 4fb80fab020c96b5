// The character client's test fixture: a property context with the agent layer and the
// character record, agents created through the agent layer's own messages, and a recorder of
// the agent-view calls.
#pragma once

#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include "base/rtl/prop.h"
#include "agent/agent.h"
#include "agent/agentmsg.h"
#include "game/char/charmsg.h"
#include "game/char/chcli_local.h"
#include "game/char/chcliview.h"
#include "tests/svc/svc_kit.h"

namespace chclitest {

// A static inside an inline function is one object for the whole program, so the view lambdas,
// which capture nothing, and the fixture reach the same log.
inline std::vector<std::string>& ViewLog() {
    static std::vector<std::string> log;
    return log;
}

// vsnprintf cuts a line at 159 characters and always ends it, so a long note is shortened and
// cannot overrun the buffer.
inline void ViewNote(const char* format, ...) {
    char text[160];
    va_list args;
    va_start(args, format);
    vsnprintf(text, sizeof(text), format, args);
    va_end(args);
    ViewLog().emplace_back(text);
}

// Every view call becomes one line of the log.
inline CharCliViewProcs RecordingViews() {
    // Procedures that are not replaced below keep those of the null table and leave no line in the
    // log.
    CharCliViewProcs v = CharCliViewNull();
    v.createNpcView = [](uint32_t a, uint32_t c) { ViewNote("npcView %u %#x", a, c); };
    v.createPlayerView = [](uint32_t a, uint32_t c, uint32_t p) {
        ViewNote("playerView %u %#x %u", a, c, p);
    };
    v.destroyAgent = [](uint32_t a) { ViewNote("destroy %u", a); };
    v.resetCharData = [](uint32_t a) { ViewNote("resetCharData %u", a); };
    v.setControlledAgent = [](uint32_t a) { ViewNote("controlled %u", a); };
    // The action number is joined to the word: queueAction(7, 40, 99, 6, 0) writes action7 40 99 6
    // 0.
    v.queueAction = [](uint32_t n, uint32_t ag, uint32_t a, uint32_t b, uint32_t c) {
        ViewNote("action%u %u %u %u %u", n, ag, a, b, c);
    };
    v.queueActionFloat = [](uint32_t n, uint32_t ag, float f) {
        ViewNote("action%u %u %g", n, ag, double(f));
    };
    v.queueEffect = [](uint32_t n, uint32_t ag, uint32_t a, uint32_t b) {
        ViewNote("effect%u %u %u %u", n, ag, a, b);
    };
    v.queueEffectFloat = [](uint32_t n, uint32_t ag, float f) {
        ViewNote("effect%u %u %g", n, ag, double(f));
    };
    v.setBarValue = [](uint32_t a, uint32_t bar, float f) {
        ViewNote("barValue %u %u %g", a, bar, double(f));
    };
    v.setBarRate = [](uint32_t a, uint32_t bar, float f) {
        ViewNote("barRate %u %u %g", a, bar, double(f));
    };
    v.setBarTarget = [](uint32_t a, uint32_t s, uint32_t bar, float f, uint32_t s2, uint32_t fl) {
        ViewNote("barTarget %u %u %u %g %u %u", a, s, bar, double(f), s2, fl);
    };
    v.setFloatStat = [](uint32_t a, uint32_t s, float f, uint32_t s2, uint32_t i) {
        ViewNote("floatStat %u %u %g %u %u", a, s, double(f), s2, i);
    };
    v.setLevel = [](uint32_t a, uint32_t l, bool up) { ViewNote("level %u %u %d", a, l, up); };
    v.setStateFlags = [](uint32_t a, uint32_t f, bool u) { ViewNote("state %u %#x %d", a, f, u); };
    v.updateComposite = [](uint32_t a) { ViewNote("composite %u", a); };
    v.setModelClass = [](uint32_t a, uint32_t c) { ViewNote("model %u %#x", a, c); };
    v.refreshComposite = [](uint32_t a) { ViewNote("refresh %u", a); };
    v.setProfessions = [](uint32_t a, uint32_t p, uint32_t s) {
        ViewNote("professions %u %u %u", a, p, s);
    };
    // Runs the callback at once, so a test can check the results of deferred work without waiting
    // for a later step.
    v.runDeferred = [](void (*callback)()) { callback(); };
    return v;
}

// A server message built field by field; delivered through the game channel's real encoder,
// decoder and handler table.
struct Record {
    svckit::Msg msg;
    std::deque<std::vector<uint32_t>> lists;
    explicit Record(uint32_t id) : msg(id) {}
    // Fields go into the message in the order of the calls, so a chain must follow the record's
    // layout.
    Record& U32(uint32_t v) {
        msg.U(v);
        return *this;
    }
    Record& F32(float f) {
        msg.F(f);
        return *this;
    }
    // The second argument is unused: this method neither pads nor cuts the text by it.
    Record& Str(const char16_t* s, uint32_t) {
        msg.Str(s);
        return *this;
    }
    // A list of 32-bit values: its count, then its elements.
    Record& List(std::initializer_list<uint32_t> values, uint32_t) {
        msg.U(uint32_t(values.size()));
        // The list 71, 72, 73 becomes the count 3 and a blob of 12 bytes.
        svckit::Bytes bytes(values.size() * 4);
        // An empty list may have a null begin(), which memcpy must not be given even for zero
        // bytes.
        if (values.size())
            std::memcpy(bytes.data(), values.begin(), bytes.size());
        msg.Blob(bytes);
        return *this;
    }
};

class CharCliFixture : public svckit::SvcTest {
  protected:
    void SetUp() override {
        // The agent layer comes up before the service kit and goes down after it; TearDown undoes
        // the steps in reverse order.
        AgentInit();
        AgentMsgRegister();
        svckit::SvcTest::SetUp();
        AgentSetWorldRect(AgentRect{0, 0, 6144, 6144});
        m_views = RecordingViews();
        // The table is a member so that it lives until CharCliViewReset in TearDown; a local one
        // would be gone after SetUp.
        CharCliViewInstall(&m_views);
        // The log outlives each test, so lines left by the previous one are dropped here.
        ViewLog().clear();
    }
    void TearDown() override {
        CharCliViewReset();
        svckit::SvcTest::TearDown();
        AgentShutdown();
    }
    static CharCliContext* Ctx() { return CharCliGetContext(); }
    static void Deliver(const Record& record) { EXPECT_TRUE(svckit::Inject(record.msg)); }
    static bool AgentMessage(const void* record) {
        uint32_t id;
        std::memcpy(&id, record, 4);
        // The id is read from the record's first four bytes. The table starts at
        // AGENT_MSG_TIME_ADVANCE, hence the subtraction, and the id must belong to the table.
        return AGENT_MSG_RECV_DEFS[id - AGENT_MSG_TIME_ADVANCE].dispatch(record, 0);
    }
    static void CreateAgent(uint32_t agent, uint32_t classId, float x, float y, uint32_t team = 0) {
        AgentMsgCreate m{};
        m.id = AGENT_MSG_CREATE;
        m.agentId = agent;
        m.serverData = classId;
        m.def = QV_AGENTDEF_CHAR;
        m.position[0] = x;
        m.position[1] = y;
        m.direction[0] = 1;
        m.maxSpeed = 100;
        m.moveSpeed = 1;
        m.radius = 20;
        m.team = team;
        m.teamRadius = 10;
        // A failed ASSERT leaves only this helper; the calling test goes on.
        ASSERT_TRUE(AgentMessage(&m));
    }
    static void DestroyAgent(uint32_t agent) {
        AgentMsgAgent m{AGENT_MSG_DESTROY, agent};
        AgentMessage(&m);
    }
    static std::vector<std::string> TakeViews() {
        std::vector<std::string> log;
        // The swap empties the shared log, so each call returns just the lines written since the
        // last one.
        log.swap(ViewLog());
        return log;
    }

    CharCliViewProcs m_views{};
};

} // namespace chclitest
