// The client as a server meets it, for the sweep and its fuzz target: the program's assembly
// (every service the program installs), the client services' records on an interactive context,
// a data archive and preferences in memory, the game screen with its windows under a root
// frame, and each channel's own decoder and handler table. Nothing reaches a network: the game
// and authentication connections are never opened, so what the services send is dropped.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/rtl/handle.h"
#include "base/rtl/log.h"
#include "base/rtl/prop.h"
#include "base/rtl/time.h"
#include "base/util/file.h"
#include "event/frame/eventgr.h"
#include "event/frame/frame.h"
#include "event/frame/frame_seams.h"
#include "event/frame/frameapi.h"
#include "main/assembly.h"
#include "net/cli/gcaccount.h"
#include "net/cli/gcauth.h"
#include "net/msg/msgchannel.h"
#include "net/msg/msgdef.h"
#include "pref/pref.h"
#include "text/coded.h"
#include "ui/game/screen/gmview.h"
#include "ui/root/uistate.h"
#include "tests/svc/svc_env.h"

namespace sweepworld {

using Bytes = std::vector<uint8_t>;

class SweepDevice : public CRefObject {};

struct Channel {
    uint32_t id = 0;
    MsgChannel* channel = nullptr;
    uint32_t largest = 0;
};

struct World {
    Channel game, auth;
    HANDLE device = nullptr;
    HArchive archive = nullptr;
    PropContext* context = nullptr;
    uint32_t root = 0, screen = 0;
};

inline World& W() {
    static World world;
    return world;
}

inline void PrefNoLoad() {}
inline void PrefNoSave() {}
inline void PrefNoBlob(uint32_t) {}

// Once per process: the assembly, the frame system on a device of no renderer, the archive and
// preferences in memory, the authentication set and its handlers.
inline bool Start() {
    World& w = W();
    if (w.game.channel)
        return true;
    AssemblyStart();
    // Frames are never drawn here: no renderer stands behind them.
    FrameSeamsResetHost();
    w.device = HandleCreate(new SweepDevice, "HGrDevice", HANDLE_KEY('g', 'r', 'd', 'v'), nullptr,
                            nullptr);
    FrameInit(w.device);
    archtest::Disk().Reset();
    ExeDiskInstall(&svckit::EnvDiskProcs());
    w.archive = ArchiveOpen(u"/mem/sweep.qv", FILE_OPEN_READ | FILE_OPEN_WRITE, nullptr, nullptr);
    if (!w.archive)
        return false;
    FileSetDefaultArchive(w.archive);
    static PrefStoreProcs s_store;
    s_store = *PrefDefaultStoreProcs();
    s_store.loadLocal = PrefNoLoad;
    s_store.saveLocal = PrefNoSave;
    s_store.saveBlob = PrefNoBlob;
    PrefStoreProcsInstall(&s_store);
    PrefInit();
    GcAuthRegister();
    GcAccountInstallHandlers();
    w.game.id = MSG_CHANNEL_GAME;
    w.game.channel = MsgChannelAcquire(MSG_CHANNEL_GAME, nullptr, &w.game.largest);
    w.auth.id = MSG_CHANNEL_AUTH;
    w.auth.channel = MsgChannelAcquire(MSG_CHANNEL_AUTH, nullptr, &w.auth.largest);
    return w.game.channel && w.auth.channel;
}

// A fresh interactive context (every service record new) with the game screen on it.
inline void Enter() {
    World& w = W();
    w.context = PropContextCreate(PROP_CONTEXT_INTERACTIVE);
    PropContextSet(w.context);
    TimeUseContextClock();
    TimeContextSet(134116992000000000ull, 100000);
    w.root = FrameCreate(0, 0, 0, FrameCallBaseProc, nullptr, u"Root");
    w.screen = FrameCreate(w.root, 0x80, UI_GAME_CHILD_GAME_VIEW, GmViewProc, nullptr, u"GmView");
}

inline void Leave() {
    World& w = W();
    if (w.root && FrameIsValid(w.root))
        FrameDestroy(w.root);
    w.root = w.screen = 0;
    TextReleaseBuffers();
    PropContextSet(nullptr);
    PropContextDestroy(w.context);
    w.context = nullptr;
    TimeUseOsClock();
}

// Messages whose handlers answer on the connection's own session, which only a connection made
// by the transaction layer passes (session ready, account reply, chat-filter piece): without a
// connection there is nobody to answer, so they are not delivered here.
inline bool NeedsSession(const Channel& c, uint32_t id) {
    return c.id == MSG_CHANNEL_AUTH && (id == 1 || id == 17 || id == 23);
}

// Decodes wire bytes on a channel into its handlers, as a connection does with one received
// piece; false when the bytes break a definition (the connection would be dropped).
inline bool Deliver(const Channel& c, const Bytes& wire) {
    Bytes buffer(c.largest < 4 ? 4 : c.largest);
    MsgDecodeState state{};
    MsgReader reader{};
    MsgReaderSet(&reader, wire.data(), uint32_t(wire.size()));
    return MsgDecode(&state, &reader, MsgChannelGetRecvTable(c.channel), buffer.data(),
                     uint32_t(buffer.size()), 0);
}

} // namespace sweepworld
