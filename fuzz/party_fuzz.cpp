// Party and trade messages: hostile streams of game-channel messages decoded by the channel's
// own table and handed to the installed service handlers, then every party and trade request
// made against whatever state the stream left, with every outward call going nowhere. Each
// input starts from fresh records.
#include "game/party/pycliparty.h"
#include "game/trade/trdcliapi.h"
#include "svc_fuzz_world.h"

namespace {

// The requests, each against the state the messages left.
void FuzzRequests() {
    PartyCliSendMsgA0();
    PartyCliSendRequestB();
    PartyCliSendMsgA3(1);
    PartyCliSendMsgA4(5);
    PartyCliSendMsgA5(5);
    PartyCliSendMsgA6(5);
    PartyCliSendMsgA7(100);
    PartyCliSendMsgA8(11);
    PartyCliSendMsgA9(u"Name");
    PartyCliLeave();
    PartyCliSendMsgAB();
    PartyCliSendMsgAE(12, 1, 1);
    PartyCliSendMsgB7(1);
    PartyCliSetPlayerValue(11, 0);
    uint32_t cursor = 0;
    while (PartyCliEnumListings(&cursor)) {
    }
    for (uint32_t n = 0; n < 4; ++n) {
        PartyCliGetOwnPlayerByOrder(n);
        PartyCliGetMember(0, n);
    }
    PartyCliFindAgentEntry(0, 100);
    TradeCliSendMsg02(1, 1);
    TradeCliSendMsg03(10);
    TradeCliSendMsg05(1);
    TradeCliSendMsg07();
    TradeCliSendMsg04();
    TradeCliSendMsg06();
    TradeCliSendMsg01();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    return SvcFuzzRunStream(data, size, FuzzRequests);
}
