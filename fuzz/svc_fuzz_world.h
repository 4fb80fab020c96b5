// The game-channel world the service message fuzzers share: the services' records, a data
// archive and the preferences in memory, every outward call going nowhere, and one stream of
// messages decoded by the channel's own table into the installed handlers.
#pragma once

#include "base/rtl/prop.h"
#include "base/rtl/time.h"
#include "event/event.h"
#include "fuzz_input.h"
#include "net/msg/msgchannel.h"
#include "net/msg/msgdef.h"
#include "game/svc/svc.h"
#include "game/svc/svcgc.h"
#include "tests/svc/svc_env.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace {

void FuzzSend(uint32_t, const void*) {}
void FuzzSendWords(const uintptr_t*, uint32_t) {}
constexpr SvcSendProcs s_fuzzSend = {
    .send = FuzzSend,
    .sendWords = FuzzSendWords,
};

void FuzzTravel(uint32_t, uint32_t, const uint8_t*, uint32_t, uint32_t, uint32_t) {}
void FuzzLogin() {}
void FuzzLoginCharacter(uint32_t, uint32_t, uint32_t, int32_t, const char16_t*, const uint8_t*,
                        const uint8_t*, int32_t) {}
void FuzzCancel(uint32_t) {}
void FuzzDisconnect() {}
void FuzzEndGame(uint32_t) {}
void FuzzTerritory(int32_t) {}
void FuzzGuid(uint8_t guid[16]) {
    for (int i = 0; i < 16; ++i)
        guid[i] = uint8_t(i);
}
constexpr SvcGcProcs s_fuzzGc = {
    .gameTravel = FuzzTravel,
    .gameLogin = FuzzLogin,
    .loginCharacter = FuzzLoginCharacter,
    .cancelRequests = FuzzCancel,
    .disconnectGame = FuzzDisconnect,
    .endGame = FuzzEndGame,
    .setTerritory = FuzzTerritory,
    .getMachineGuid = FuzzGuid,
};

void FuzzSetTimer(float, EventHandler, uint32_t) {}
void FuzzKillTimer(EventHandler, uint32_t) {}
void FuzzContextValue(uint32_t) {}
constexpr SvcEventProcs s_fuzzEvent = {
    .setTimer = FuzzSetTimer,
    .killTimer = FuzzKillTimer,
    .setContextValue = FuzzContextValue,
};

struct FuzzWorld {
    MsgChannel* channel = nullptr;
    uint32_t largest = 0;
};

const FuzzWorld& World() {
    static const FuzzWorld s_world = [] {
        FuzzWorld w;
        svckit::EnvStart();
        SvcSendInstall(&s_fuzzSend);
        SvcGcInstall(&s_fuzzGc);
        SvcEventInstall(&s_fuzzEvent);
        w.channel = MsgChannelAcquire(MSG_CHANNEL_GAME, nullptr, &w.largest);
        return w;
    }();
    return s_world;
}

} // namespace

// Appends one step of a stepped input to wire: the message id, then a body whose length is the
// input's next byte.
inline void SvcFuzzAppendStep(qvfuzz::Input* in, uint32_t id, std::vector<uint8_t>* wire) {
    wire->push_back(uint8_t(id));
    wire->push_back(uint8_t(id >> 8));
    size_t got = 0;
    const uint8_t* body = in->Take(in->U8(), &got);
    wire->insert(wire->end(), body, body + got);
}

// Decodes a whole stream at once by the game channel's table into the installed handlers.
inline void SvcFuzzDecodeWire(const std::vector<uint8_t>& wire) {
    const FuzzWorld& world = World();
    std::vector<uint8_t> buffer(world.largest < 4 ? 4 : world.largest);
    MsgDecodeState state{};
    MsgReader reader{};
    MsgReaderSet(&reader, wire.data(), uint32_t(wire.size()));
    MsgDecode(&state, &reader, MsgChannelGetRecvTable(world.channel), buffer.data(),
              uint32_t(buffer.size()), 0);
}

// Decodes one hostile stream into fresh service records, then calls `after` (may be null)
// while the records still live.
inline int SvcFuzzRunStream(const uint8_t* data, size_t size, void (*after)()) {
    const FuzzWorld& world = World();
    if (!world.channel)
        return 0;
    PropContext* context = PropContextCreate(PROP_CONTEXT_INTERACTIVE);
    PropContextSet(context);
    // The context's clock, as an event context sets it.
    TimeContextSet(134116992000000000ull, 100000);
    qvfuzz::Input in(data, size);
    // Pieces of 1 to 15 bytes, or the whole stream at once.
    const uint32_t head = in.U8();
    const uint32_t piece = head & 15 ? head & 15 : 0xFFFFFFFF;
    std::vector<uint8_t> buffer(world.largest < 4 ? 4 : world.largest);
    MsgDecodeState state{};
    MsgReader reader{};
    const MsgRecvTable table = MsgChannelGetRecvTable(world.channel);
    while (in.Left()) {
        size_t got = 0;
        const uint8_t* p = in.Take(piece, &got);
        MsgReaderSet(&reader, p, uint32_t(got));
        if (!MsgDecode(&state, &reader, table, buffer.data(), uint32_t(buffer.size()), 0))
            break; // the connection would be dropped here
    }
    if (after)
        after();
    PropContextSet(nullptr);
    PropContextDestroy(context);
    return 0;
}

// Decodes one hostile series of steps into fresh service records: each step is a byte that
// picks one of `ids` message ids from `firstId`, a byte giving its body's length, then the
// body, so that most steps reach the handlers of one service. Calls `after` (may be null)
// while the records still live.
inline int SvcFuzzRunSteps(const uint8_t* data, size_t size, uint32_t firstId, uint32_t ids,
                           void (*after)()) {
    qvfuzz::Input in(data, size);
    std::vector<uint8_t> stream = {0}; // the whole stream in one piece
    while (in.Left())
        SvcFuzzAppendStep(&in, firstId + in.U8() % ids, &stream);
    return SvcFuzzRunStream(stream.data(), stream.size(), after);
}
