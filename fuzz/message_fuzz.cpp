// Protocol decoding: the receive definitions of the authentication channel and of the game
// channel, built into tables indexed by id as a channel holds them, decode hostile streams fed
// in pieces of hostile sizes. No handler is installed, so a well-formed message is dropped
// after its record is complete; the reply handlers have targets of their own.
#include "fuzz_input.h"
#include "net/msg/msgdef.h"
#include "net/proto/protoaccount.h"
#include "net/proto/protoauth.h"
#include "net/proto/protochar.h"
#include "net/proto/protocinematic.h"
#include "net/proto/protocomm.h"
#include "net/proto/protoconn.h"
#include "net/proto/protogadget.h"
#include "net/proto/protoguild.h"
#include "net/proto/protoitem.h"
#include "net/proto/protomission.h"
#include "net/proto/protoparty.h"
#include "net/proto/prototrade.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace {

struct Table {
    std::vector<MsgDef> defs;
    uint32_t bufferBytes = 4;

    void Add(const ProtoMsgSet& set) {
        for (uint32_t i = 0; i < set.recvCount; ++i) {
            const MsgDef& d = set.recvDefs[i];
            if (d.cmds[0] >= defs.size())
                defs.resize(d.cmds[0] + 1, MsgDef{nullptr, 0, nullptr});
            defs[d.cmds[0]] = d;
            const uint32_t bytes = MsgDefCalcBytes(d.cmds, d.count, MSG_MAX_FIELD_BYTES_RECV);
            if (bytes > bufferBytes)
                bufferBytes = bytes;
        }
    }
};

const Table& Auth() {
    static const Table s_table = [] {
        Table t;
        t.Add(ProtoAuthGetMsgSet());
        return t;
    }();
    return s_table;
}

const Table& Game() {
    static const Table s_table = [] {
        Table t;
        for (const ProtoMsgSet& set :
             {ProtoAccountGetMsgSet(), ProtoCharGetMsgSet(), ProtoCinematicGetMsgSet(),
              ProtoCommGetMsgSet(), ProtoConnGetMsgSet(), ProtoGadgetGetMsgSet(),
              ProtoGuildGetMsgSet(), ProtoItemGetMsgSet(), ProtoMissionGetMsgSet(),
              ProtoPartyGetMsgSet(), ProtoTradeGetMsgSet()})
            t.Add(set);
        return t;
    }();
    return s_table;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    qvfuzz::Input in(data, size);
    const uint32_t head = in.U8();
    const Table& table = head & 1 ? Auth() : Game();
    // Pieces of 1 to 16 bytes, or the whole stream at once.
    const uint32_t piece = head >> 1 & 15 ? head >> 1 & 15 : 0xFFFFFFFF;
    std::vector<uint8_t> buffer(table.bufferBytes);
    MsgDecodeState state{};
    MsgReader reader{};
    const MsgRecvTable recv{table.defs.data(), uint32_t(table.defs.size())};
    while (in.Left()) {
        size_t got = 0;
        const uint8_t* p = in.Take(piece, &got);
        MsgReaderSet(&reader, p, uint32_t(got));
        if (!MsgDecode(&state, &reader, recv, buffer.data(), uint32_t(buffer.size()), 0))
            break; // the connection would be dropped here
    }
    return 0;
}
