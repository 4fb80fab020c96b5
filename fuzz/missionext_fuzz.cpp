// The mission client's per-map stores and the character summary: a hostile summary record is
// decoded (and, when accepted, encoded and decoded again to the same words), then a hostile
// stream of manifest, mask, clock, progress, feature, configuration, observe, team, score and
// tournament messages is decoded by the game channel's own table into the mission client,
// whose lookups are then read. Each input starts from fresh records.
//
// The input: a 16-bit summary length and the summary, then steps of one byte picking a
// message, one byte giving its body's length, and the body.
#include "svc_fuzz_world.h"

#include <cstdlib>
#include <cstring>
#include <iterator>

#include "base/rtl/array.h"
#include "game/mission/charsummary.h"
#include "game/mission/mscliclock.h"
#include "game/mission/mscliconfig.h"
#include "game/mission/msclimanifest.h"
#include "game/mission/msclitourn.h"
#include "game/mission/msnteam.h"

namespace {

constexpr uint16_t MISSIONEXT_FUZZ_IDS[] = {
    0x175, 0x176, 0x177, 0x178, 0x179, 0x17a, 0x17b, 0x17c, 0x17d, 0x17e, 0x17f,
    0x185, 0x186, 0x187, 0x188, 0x189, 0x18a, 0x18b, 0x18c, 0x194, 0x196, 0x197,
    0x198, 0x199, 0x19c, 0x19d, 0x19e, 0x19f, 0x1a3, 0x1a4, 0x1a5, 0x1a6, 0x1a7,
    0x1a8, 0x1a9, 0x1ac, 0x1ad, 0x1ae, 0x1af, 0x1b2, 0x1b3, 0x1b4,
};

void MissionExtFuzzSummary(const uint8_t* data, size_t size) {
    CharSummaryFields fields;
    uint32_t upgraded = 0;
    if (!CharSummaryDecode(uint32_t(size), data, &fields, &upgraded))
        return;
    CArray<uint8_t> bytes(64);
    CharSummaryEncode(fields, &bytes);
    CharSummaryFields again;
    if (!CharSummaryDecode(bytes.Count(), bytes.Ptr(), &again, &upgraded) ||
        memcmp(fields.w, again.w, sizeof(fields.w)) != 0)
        abort(); // what was accepted must survive its own encoding
}

// Reads what the stream left behind, as the windows would.
void MissionExtFuzzRead() {
    uint32_t value = 0;
    MissionCliGetClock(&value);
    MissionCliAdvanceProgress(0.5f);
    for (uint32_t id = 0; id < 34; ++id) {
        MissionProgressBar bar;
        MissionCliGetProgressBar(id, &bar);
        MissionCliGetScore(id);
        MissionCliGetPartyColor(id);
        MissionCliGetPartyGuild(id);
    }
    MissionCliGetFeature(0, 0, 0);
    MissionCliGetConfigValue("MsgQueueFlushMs", 16);
    for (uint32_t i = 0; i < MissionCliGetListCount(); ++i)
        MissionCliFindListEntry(MissionCliGetListEntry(i)->gameKey);
    uint32_t teams[8];
    MissionCliEnumTeams(teams, 8);
    uint32_t cursor = 0;
    while (const MissionTournament* t = MissionCliEnumTournaments(&cursor)) {
        MissionCliGetRoundRowCount(t->id, 0);
        MissionCliGetTournamentEntry(t->id, 0, 0);
        MissionCliTouchTournament(t->id, 0);
        MissionCliGetRegistrationType(t->id);
    }
    MissionCliRecomputeTournamentNotice();
    ManifestOnDownloaded();
    SvcResetForDisconnect();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const FuzzWorld& world = World();
    if (!world.channel)
        return 0;
    qvfuzz::Input in(data, size);
    size_t got = 0;
    const uint8_t* summary = in.Take(in.U16(), &got);
    MissionExtFuzzSummary(summary, got);

    PropContext* context = PropContextCreate(PROP_CONTEXT_INTERACTIVE);
    PropContextSet(context);
    TimeContextSet(134116992000000000ull, 100000);
    std::vector<uint8_t> wire;
    while (in.Left())
        SvcFuzzAppendStep(&in, MISSIONEXT_FUZZ_IDS[in.U8() % std::size(MISSIONEXT_FUZZ_IDS)],
                          &wire);
    SvcFuzzDecodeWire(wire);
    MissionExtFuzzRead();
    PropContextSet(nullptr);
    PropContextDestroy(context);
    return 0;
}
