// Character messages: hostile streams of the game channel's character messages decoded by the
// real decoder and handed to the character client's handlers, with a fresh client record, the
// agent layer and three character agents per input; the notices (titles, chat pieces,
// challenges, the explored map, markers, statistics, vendors, scores, the observer) go the same
// way. The agent views take what is meant for views, as in the program: the players' agents get
// character views (without bodies: no composites here), whose actions, effects and triggers run
// as the views' frames pass between the pieces of the stream.
// Nothing a server sends may crash, overrun or grow a table past its cap.
#include "event/event.h"
#include "text/coded.h"
#include "fuzz_input.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "base/rtl/handle.h"
#include "base/rtl/prop.h"
#include "base/rtl/time.h"
#include "agent/agent.h"
#include "agent/agentmsg.h"
#include "event/frame/frame.h"
#include "event/frame/frame_seams.h"
#include "net/msg/msgdef.h"
#include "net/proto/protochar.h"
#include "net/proto/protoreg.h"
#include "agentview/avapi.h"
#include "agentview/avchardata.h"
#include "agentview/avcharview.h"
#include "agentview/avmgr.h"
#include "agentview/avtrigger.h"
#include "game/char/chcliapi.h"
#include "game/char/chcliview.h"
#include "game/mission/mscli_local.h"
#include "game/svc/svc.h"
#include "main/seams_views.h"
#include "map/map.h"
#include "map/map_test_util.h"
#include "tests/svc/svc_env.h"

namespace {

class FuzzDevice : public CRefObject {};

struct CharTable {
    std::vector<MsgDef> defs;
    uint32_t bufferBytes = 4;
};

const CharTable& Table() {
    static const CharTable s_table = [] {
        CharTable t;
        for (uint32_t i = 0; i < PROTO_CHAR_RECV_COUNT; ++i) {
            const MsgDef& d = PROTO_CHAR_RECV_DEFS[i];
            if (d.cmds[0] >= t.defs.size())
                t.defs.resize(d.cmds[0] + 1, MsgDef{nullptr, 0, nullptr});
            t.defs[d.cmds[0]] = d;
            const uint32_t bytes = MsgDefCalcBytes(d.cmds, d.count, MSG_MAX_FIELD_BYTES_RECV);
            if (bytes > t.bufferBytes)
                t.bufferBytes = bytes;
        }
        return t;
    }();
    return s_table;
}

void StartOnce() {
    static bool s_started = false;
    if (s_started)
        return;
    s_started = true;
    FrameSeamsResetHost();
    static HANDLE s_device =
        HandleCreate(new FuzzDevice, "HGrDevice", HANDLE_KEY('g', 'r', 'd', 'v'), nullptr, nullptr);
    FrameInit(s_device);
    MapModelInstall(&maptest::NO_MODEL_LAYER);
    std::atexit([] {
        MapModelInstall(nullptr);
        FrameShutdown();
        HandleClose(s_device);
    });
    // The services' environment: an in-memory archive, the preferences started (the
    // character messages set some), the slots and message sets registered.
    svckit::EnvStart();
    // The program's record: the views made, fed and commanded as the assembly has them.
    CharCliViewInstall(MainCharCliViews());
}

void CreateCharAgent(uint32_t agent, uint32_t classId) {
    AgentMsgCreate m{};
    m.id = AGENT_MSG_CREATE;
    m.agentId = agent;
    m.serverData = classId;
    m.def = QV_AGENTDEF_CHAR;
    m.position[0] = 100.0f * float(agent);
    m.position[1] = 100.0f;
    m.direction[0] = 1;
    m.maxSpeed = 100;
    m.moveSpeed = 1;
    m.radius = 20;
    m.teamRadius = 10;
    AGENT_MSG_RECV_DEFS[AGENT_MSG_CREATE - AGENT_MSG_TIME_ADVANCE].dispatch(&m, 0);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    StartOnce();
    qvfuzz::Input in(data, size);
    const uint32_t mapKind = in.U8() % 3;
    const uint32_t chunk = 1 + in.U8() % 64;
    PropContext* context = PropContextCreate(PROP_CONTEXT_INTERACTIVE);
    PropContextSet(context);
    TimeContextSet(134116992000000000ull, 100000); // 2026-01-01
    AgentSetWorldRect(AgentRect{0, 0, 6144, 6144});
    if (MissionCliContext* mission = MissionCliGetContext()) {
        mission->map = mapKind;
        mission->playerId = 2;
    }
    // The views live on a map: an empty one, as a map without files is.
    MapCreate(u"(null)", nullptr, 0);
    ManagerCreate();
    AvTriggerReset();
    AvCharInit();
    // The own player's agent, an NPC of class 1 and another player (a second view).
    CreateCharAgent(1, CHAR_CLASS_PLAYER_BASE + 2);
    CreateCharAgent(2, CHAR_CLASS_MONSTER_BASE + 1);
    CreateCharAgent(3, CHAR_CLASS_PLAYER_BASE + 3);

    const CharTable& table = Table();
    std::vector<uint8_t> buffer(table.bufferBytes);
    MsgDecodeState state{};
    size_t got = 0;
    const uint8_t* rest = in.Rest(&got);
    for (size_t at = 0; at < got;) {
        const size_t n = got - at < chunk ? got - at : chunk;
        MsgReader reader{};
        MsgReaderSet(&reader, rest + at, uint32_t(n));
        if (!MsgDecode(&state, &reader,
                       MsgRecvTable{table.defs.data(), uint32_t(table.defs.size())}, buffer.data(),
                       uint32_t(buffer.size()), 0))
            break;
        at += n;
        // A frame of the views: due triggers fire, queued actions and effects run.
        AvUpdateFrame(0.25f);
    }
    // Requests read what the messages left behind.
    CharCliControlledReportPosition();
    CharCliSkillBarCheckUse(1, 0, 2, 0);
    AvUpdateFrame(10.0f);
    // What the end of a map frees: the views, then the modules they use.
    AvFreeResources();
    AvTriggerReset();
    MapDestroy();
    PropContextSet(nullptr);
    PropContextDestroy(context);
    AvCharDataShutdown();
    return 0;
}
