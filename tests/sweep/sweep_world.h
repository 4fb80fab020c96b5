// The client as a server meets it, for the sweep and its fuzz target: the program's assembly
// (every service the program installs), the client services' records on an interactive context,
// a data archive and preferences in memory, the game screen with its windows under a root
// frame, and each channel's own decoder and handler table. Nothing reaches a network: the game
// and authentication connections are never opened, so what the services send is dropped.
#pragma once

#include <cstdint>
#include <cstring>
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
#include "agentview/avapi.h"
#include "main/assembly.h"
#include "main/client.h"
#include "main/seams_ui.h"
#include "os/archiveio.h"
#include "os/osinput.h"
#include "net/cli/gcaccount.h"
#include "net/cli/gcauth.h"
#include "net/cli/gctrans.h"
#include "net/msg/msgchannel.h"
#include "net/msg/msgdef.h"
#include "pref/pref.h"
#include "text/coded.h"
#include "ui/game/screen/gmview.h"
#include "ui/root/uiservices.h"
#include "ui/root/uistate.h"
#include "tests/svc/svc_env.h"

namespace sweepworld {

using Bytes = std::vector<uint8_t>;

struct Channel {
    uint32_t id = 0;
    MsgChannel* channel = nullptr;
    uint32_t largest = 0;
};

struct World {
    Channel game, auth;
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

// Once per process: the assembly, the archive and preferences in memory, the interactive
// context with the UI started on it as start-up starts it (frame system, renderer device,
// fonts), the authentication set and its handlers.
inline bool Start() {
    World& w = W();
    if (w.game.channel)
        return true;
    AssemblyStart();
    // The data archive lives in memory: the OS layer's asynchronous archive I/O gives way to
    // the in-memory disk.
    OsRemoveArchiveIo();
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
    w.context = PropContextCreate(PROP_CONTEXT_INTERACTIVE);
    PropContextSet(w.context);
    TimeUseContextClock();
    TimeContextSet(134116992000000000ull, 100000);
    PrefInit();
    ClientStartParams params;
    std::memset(&params, 0, sizeof params);
    if (!MainUiDefaults().UiStartup(nullptr, &params))
        return false;
    GcAuthRegister();
    GcAccountInstallHandlers();
    w.game.id = MSG_CHANNEL_GAME;
    w.game.channel = MsgChannelAcquire(MSG_CHANNEL_GAME, nullptr, &w.game.largest);
    w.auth.id = MSG_CHANNEL_AUTH;
    w.auth.channel = MsgChannelAcquire(MSG_CHANNEL_AUTH, nullptr, &w.auth.largest);
    return w.game.channel && w.auth.channel;
}

// At the end of the process: the UI stops as shutdown stops it, then the assembly.
inline void Stop() {
    World& w = W();
    if (!w.game.channel)
        return;
    // The program's message loop would have read what the window and the input methods queued.
    OsInputRecord record;
    while (OsInputGet(&record)) {
    }
    MainUiDefaults().UiShutdown();
    while (OsInputGet(&record)) {
    }
    if (EventGrGetDevice())
        EventGrRelease();
    // Requests the services started (travels among them) end as the transaction layer's
    // shutdown ends them.
    GcTransDestroyAll();
    GcAuthUnregister();
    MsgChannelRelease(w.game.channel);
    MsgChannelRelease(w.auth.channel);
    w.game = w.auth = Channel{};
    PropContextSet(nullptr);
    PropContextDestroy(w.context);
    w.context = nullptr;
    TimeUseOsClock();
    FileSetDefaultArchive(nullptr);
    HandleClose(w.archive);
    w.archive = nullptr;
    ExeDiskInstall(nullptr);
    AssemblyStop();
}

// The game screen, with its windows, made afresh as play starts.
inline void Enter() {
    World& w = W();
    // Play starts: a fresh chat log and edit for the session, as the root frame makes them.
    UiSys().ChatLogTerm();
    w.root = FrameCreate(0, 0, 0, FrameCallBaseProc, nullptr, u"SweepRoot");
    w.screen = FrameCreate(w.root, 0x80, UI_GAME_CHILD_GAME_VIEW, GmViewProc, nullptr, u"GmView");
}

// The game screen goes, the agent views free what the world made and the services forget the
// game, as when the player leaves the world.
inline void Leave() {
    World& w = W();
    if (w.root && FrameIsValid(w.root))
        FrameDestroy(w.root);
    w.root = w.screen = 0;
    AvFreeResources();
    SvcResetForDisconnect();
    TextReleaseBuffers();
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
