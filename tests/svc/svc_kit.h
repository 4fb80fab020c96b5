// Test kit of the client services: a started frame system and an interactive property context
// with every service record created, a clock the test moves, server messages built field by
// field and delivered through the real encoder, decoder and handler table of the game
// channel, the client messages the services send decoded back into fields, and the UI
// notices they post.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <deque>
#include <map>
#include <string>
#include <vector>

#include "base/rtl/handle.h"
#include "base/rtl/log.h"
#include "base/rtl/prop.h"
#include "base/rtl/time.h"
#include "base/util/exefile.h"
#include "base/util/file.h"
#include "agent/agent.h"
#include "agent/agentmsg.h"
#include "event/event_test_util.h"
#include "event/frame/eventgr.h"
#include "event/frame/frame.h"
#include "event/frame/frame_seams.h"
#include "net/msg/msgchannel.h"
#include "net/msg/msgdef.h"
#include "net/proto/protoreg.h"
#include "text/lang/langtable.h"
#include "pref/pref.h"
#include "game/svc/svc.h"
#include "game/svc/svcgc.h"
#include "tests/archive/archive_fixture.h"
#include "tests/svc/svc_env.h"

namespace svckit {

using Bytes = std::vector<uint8_t>;

// ---- Fields of a decoded record ----

// One field of a record: integers and words in `u` (vectors give one field per value), texts
// in `s`, blobs and byte arrays in `b` (an array's count is its own field before it). A group
// gives its count, then each item's fields in order.
struct Field {
    uint32_t u = 0;
    std::u16string s;
    Bytes b;
};

inline uint32_t LoadU32(const uint8_t* p) {
    uint32_t v;
    memcpy(&v, p, sizeof(v));
    return v;
}

// Splits a record in its memory form into fields by its definition.
inline std::vector<Field> Fields(const uint32_t* cmds, uint32_t count, const uint8_t* record) {
    std::vector<Field> out;
    uint32_t pos = 4;
    uint32_t pendingBytes = 0, pendingSlot = 0;
    uint32_t structCmd = 0, itemsLeft = 0;
    for (uint32_t i = 1;; ++i) {
        if (i == count) {
            if (!itemsLeft)
                break;
            --itemsLeft;
            i = structCmd;
        }
        const uint32_t cmd = cmds[i];
        const uint32_t n = MSG_FIELD_COUNT_GET(cmd);
        const uint8_t* p = record + pos;
        switch (MSG_FIELD_TYPE_GET(cmd)) {
        case MSG_FIELD_WORD:
        case MSG_FIELD_VECTOR1:
        case MSG_FIELD_INTEGER:
        case MSG_FIELD_INTEGER2:
            out.push_back({LoadU32(p), {}, {}});
            pos += 4;
            break;
        case MSG_FIELD_VECTOR2:
        case MSG_FIELD_VECTOR3: {
            const uint32_t values = MSG_FIELD_TYPE_GET(cmd);
            for (uint32_t v = 0; v < values; ++v)
                out.push_back({LoadU32(p + 4 * v), {}, {}});
            pos += 4 * values;
            break;
        }
        case MSG_FIELD_BLOB:
        case MSG_FIELD_BLOB2:
            out.push_back({0, {}, Bytes(p, p + n)});
            pos += n;
            break;
        case MSG_FIELD_VAR_COUNT:
            out.push_back({LoadU32(p), {}, {}});
            pendingBytes = LoadU32(p) << MSG_FIELD_INDEX_GET(cmd);
            pendingSlot = n << MSG_FIELD_INDEX_GET(cmd);
            pos += 4;
            break;
        case MSG_FIELD_VAR_DATA:
        case MSG_FIELD_VAR_DATA2:
            out.push_back({0, {}, Bytes(p, p + pendingBytes)});
            pos += pendingSlot;
            pendingBytes = pendingSlot = 0;
            break;
        case MSG_FIELD_STRING: {
            std::u16string s;
            for (uint32_t c = 0; c < n; ++c) {
                char16_t ch;
                memcpy(&ch, p + 2 * c, 2);
                if (!ch)
                    break;
                s += ch;
            }
            out.push_back({0, s, {}});
            pos += n * 2;
            break;
        }
        case MSG_FIELD_STRUCT: {
            const uint32_t items = LoadU32(p);
            out.push_back({items, {}, {}});
            pos += 4;
            if (!items)
                return out;
            // A group ends its definition: its items follow one after another.
            structCmd = i + 1;
            itemsLeft = items - 1;
            break;
        }
        }
    }
    return out;
}

// ---- Server messages ----

// A server message built value by value in its definition's order: U for integers and words
// (one per vector value), Str for texts, Blob for fixed blobs, Data for a byte array (its
// count and its bytes), List for a group's item count.
class Msg {
  public:
    explicit Msg(uint32_t id) { m_items.push_back({VALUE, id}); }
    uint32_t Id() const { return uint32_t(m_items[0].v); }
    Msg& U(uint32_t v) {
        m_items.push_back({VALUE, v});
        return *this;
    }
    Msg& F(float v) {
        uint32_t bits;
        memcpy(&bits, &v, sizeof(bits));
        return U(bits);
    }
    Msg& Str(const std::u16string& s) {
        m_texts.push_back(s);
        m_items.push_back({TEXT, m_texts.size() - 1});
        return *this;
    }
    Msg& Blob(const Bytes& b) {
        m_blobs.push_back(b.empty() ? Bytes(1, 0) : b);
        m_items.push_back({BLOB, m_blobs.size() - 1});
        return *this;
    }
    Msg& Data(const Bytes& b) {
        U(uint32_t(b.size()));
        return Blob(b);
    }
    Msg& List(uint32_t items) { return U(items); }
    // The word form: pointers into this message, valid while it lives unchanged.
    std::vector<uintptr_t> Words() const {
        std::vector<uintptr_t> words;
        for (const Item& item : m_items)
            words.push_back(item.kind == VALUE ? item.v
                            : item.kind == TEXT
                                ? reinterpret_cast<uintptr_t>(m_texts[item.v].c_str())
                                : reinterpret_cast<uintptr_t>(m_blobs[item.v].data()));
        return words;
    }

  private:
    enum Kind { VALUE, TEXT, BLOB };
    struct Item {
        Kind kind;
        uintptr_t v; // the value, or the index of the text or blob
    };
    std::vector<Item> m_items;
    std::deque<std::u16string> m_texts;
    std::deque<Bytes> m_blobs;
};

inline void CollectBytes(uintptr_t context, const void* data, uint32_t bytes) {
    auto* out = reinterpret_cast<Bytes*>(context);
    const uint8_t* p = static_cast<const uint8_t*>(data);
    out->insert(out->end(), p, p + bytes);
}

// The game channel as the connections see it.
class GameChannel {
  public:
    GameChannel() { m_channel = MsgChannelAcquire(MSG_CHANNEL_GAME, nullptr, &m_largest); }
    ~GameChannel() {
        if (m_channel)
            MsgChannelRelease(m_channel);
    }
    GameChannel(const GameChannel&) = delete;
    GameChannel& operator=(const GameChannel&) = delete;
    MsgChannel* Get() const { return m_channel; }
    uint32_t Largest() const { return m_largest; }

  private:
    MsgChannel* m_channel = nullptr;
    uint32_t m_largest = 0;
};

// The wire bytes of a server message, by its receive definition on the game channel.
inline Bytes Wire(const Msg& msg) {
    GameChannel channel;
    EXPECT_NE(channel.Get(), nullptr);
    Bytes out;
    if (!channel.Get())
        return out;
    const MsgDef* def = MsgChannelGetRecvDef(channel.Get(), msg.Id());
    EXPECT_NE(def, nullptr) << "no receive definition of " << msg.Id();
    if (!def)
        return out;
    const std::vector<uintptr_t> words = msg.Words();
    MsgEncodeWords(MsgSendDef{def->cmds, def->count}, words.data(), uint32_t(words.size()),
                   MsgWriter{CollectBytes, reinterpret_cast<uintptr_t>(&out)});
    return out;
}

// Runs wire bytes through the game channel's decoder and its dispatch to the installed
// handlers, as a connection does with one received piece. False: the bytes break a
// definition (or a handler refused) and a connection would be dropped.
inline bool InjectBytes(const Bytes& wire) {
    GameChannel channel;
    if (!channel.Get())
        return false;
    const MsgRecvTable table = MsgChannelGetRecvTable(channel.Get());
    Bytes buffer(channel.Largest() < 4 ? 4 : channel.Largest());
    MsgDecodeState state{};
    MsgReader reader{};
    MsgReaderSet(&reader, wire.data(), uint32_t(wire.size()));
    return MsgDecode(&state, &reader, table, buffer.data(), uint32_t(buffer.size()), 0);
}

inline bool Inject(const Msg& msg) {
    return InjectBytes(Wire(msg));
}

// ---- Agents ----

// Creates an agent through the agent layer's own create message, standing still at (x, y)
// of a world that spans +-1000; false when the agent layer refuses it.
inline bool CreateAgent(uint32_t agentId, uint32_t def, uint32_t serverData, float x = 0,
                        float y = 0) {
    AgentSetWorldRect(AgentRect{-1000, -1000, 1000, 1000});
    Msg m(AGENT_MSG_CREATE);
    m.U(agentId).U(serverData).U(def).U(0).F(x).F(y).U(0).F(1).F(0).U(0);
    m.F(1).F(1).F(10).U(0).F(0);          // speeds, radius, team, team radius
    m.U(0).U(0).U(AgentGetTime());        // not moving, not rotating, now
    m.U(0).F(0).F(0).F(0).F(0).U(0).U(0); // no movement
    m.F(0).F(0).U(0);
    const bool decoded = Inject(m);
    AgentUpdate(0);
    return decoded && AgentIsValid(agentId);
}
inline void DestroyAgent(uint32_t agentId) {
    Inject(Msg(AGENT_MSG_DESTROY).U(agentId));
    AgentUpdate(0);
}

// ---- Client messages ----

struct Sent {
    uint32_t id = 0;
    Bytes wire;
    std::vector<Field> fields;
};

// Installed as the services' send path: every client message is encoded by its send
// definition on the game channel and decoded back into fields.
class SendRecorder {
  public:
    static inline std::vector<Sent> sent;

    static void Install() {
        sent.clear();
        static constexpr SvcSendProcs procs = {
            .send = Send,
            .sendWords = SendWords,
        };
        SvcSendInstall(&procs);
    }
    static void Uninstall() {
        SvcSendInstall(nullptr);
        sent.clear();
    }
    // The messages sent with an id.
    static std::vector<Sent> Of(uint32_t id) {
        std::vector<Sent> out;
        for (const Sent& s : sent)
            if (s.id == id)
                out.push_back(s);
        return out;
    }
    static std::vector<uint32_t> Ids() {
        std::vector<uint32_t> out;
        for (const Sent& s : sent)
            out.push_back(s.id);
        return out;
    }

  private:
    static void Record(const MsgSendDef& def, const Bytes& wire) {
        Sent s;
        s.id = def.cmds[0];
        s.wire = wire;
        // Decode the wire bytes back with the same definition.
        std::vector<MsgDef> table(s.id + 1, MsgDef{nullptr, 0, nullptr});
        table[s.id] = MsgDef{def.cmds, def.count, nullptr};
        const uint32_t bytes = MsgDefCalcBytes(def.cmds, def.count, MSG_MAX_FIELD_BYTES_RECV);
        Bytes record(bytes < 4 ? 4 : bytes);
        MsgDecodeState state{};
        MsgReader reader{};
        MsgReaderSet(&reader, wire.data(), uint32_t(wire.size()));
        EXPECT_TRUE(MsgDecode(&state, &reader, MsgRecvTable{table.data(), uint32_t(table.size())},
                              record.data(), uint32_t(record.size()), 0))
            << "sent message " << s.id << " does not decode";
        EXPECT_EQ(state.recvDef, nullptr) << "sent message " << s.id << " is incomplete";
        s.fields = Fields(def.cmds, def.count, record.data());
        sent.push_back(std::move(s));
    }
    static void Send(uint32_t bytes, const void* record) {
        GameChannel channel;
        ASSERT_NE(channel.Get(), nullptr);
        const uint32_t id = LoadU32(static_cast<const uint8_t*>(record));
        const MsgSendDef* def = MsgChannelGetSendDef(channel.Get(), id);
        Bytes wire;
        MsgEncode(*def, record, bytes, MsgWriter{CollectBytes, reinterpret_cast<uintptr_t>(&wire)});
        Record(*def, wire);
    }
    static void SendWords(const uintptr_t* words, uint32_t count) {
        GameChannel channel;
        ASSERT_NE(channel.Get(), nullptr);
        const MsgSendDef* def = MsgChannelGetSendDef(channel.Get(), uint32_t(words[0]));
        Bytes wire;
        MsgEncodeWords(*def, words, count,
                       MsgWriter{CollectBytes, reinterpret_cast<uintptr_t>(&wire)});
        Record(*def, wire);
    }
};

// ---- UI notices ----

struct Notice {
    uint32_t id = 0;
    uintptr_t value = 0;          // the payload pointer, or the value posted as the payload
    std::vector<uintptr_t> words; // the payload's words, as many as watched
    std::map<uint32_t, std::u16string> texts; // texts read from the watched text words
};

// A frame registered for the watched notice ids; it copies each payload while it is valid.
class NoticeRecorder {
  public:
    static inline std::vector<Notice> notices;

    // words: how many payload words to copy (0 for a value payload); textWords: indexes of
    // words that point to texts.
    void Watch(uint32_t id, uint32_t words = 0, std::vector<uint32_t> textWords = {}) {
        s_shape()[id] = {words, std::move(textWords)};
        if (m_frame)
            FrameRegisterMsg(m_frame, id);
    }
    void Start() {
        notices.clear();
        s_shape().clear();
        m_frame = FrameCreate(0, 0, 0, Proc, nullptr, nullptr);
    }
    void Stop() {
        notices.clear();
        s_shape().clear();
        m_frame = 0;
    }
    static std::vector<Notice> Of(uint32_t id) {
        std::vector<Notice> out;
        for (const Notice& n : notices)
            if (n.id == id)
                out.push_back(n);
        return out;
    }

  private:
    struct Shape {
        uint32_t words;
        std::vector<uint32_t> textWords;
    };
    static std::map<uint32_t, Shape>& s_shape() {
        static std::map<uint32_t, Shape> shapes;
        return shapes;
    }
    static int Proc(const FrameMsgHdr* hdr, void* p1, void*) {
        auto it = s_shape().find(hdr->msgId);
        if (it == s_shape().end())
            return 0;
        Notice n;
        n.id = hdr->msgId;
        n.value = reinterpret_cast<uintptr_t>(p1);
        if (it->second.words && p1) {
            const auto* w = static_cast<const uintptr_t*>(p1);
            n.words.assign(w, w + it->second.words);
            for (uint32_t t : it->second.textWords)
                if (t < it->second.words && w[t])
                    n.texts[t] = reinterpret_cast<const char16_t*>(w[t]);
        }
        notices.push_back(std::move(n));
        return 0;
    }
    uint32_t m_frame = 0;
};

inline float WordFloat(uintptr_t word) {
    const uint32_t bits = uint32_t(word);
    float v;
    memcpy(&v, &bits, sizeof(v));
    return v;
}

// ---- Log lines ----

struct LogCapture : EventLogCapture {
    static bool Has(const std::string& part) {
        for (const std::string& line : lines)
            if (line.find(part) != std::string::npos)
                return true;
        return false;
    }
};

// ---- Game-client requests and event timers ----

// Each call to the game-client layer as one line: its name and arguments, texts as UTF-8
// (ASCII), byte records in hex.
class GcRecorder {
  public:
    static inline std::vector<std::string> calls;
    static inline uint8_t machineGuid[16] = {};

    static void Install() {
        calls.clear();
        static constexpr SvcGcProcs procs = {
            .gameTravel = Travel,
            .gameLogin = Login,
            .loginCharacter = LoginCharacter,
            .cancelRequests = CancelRequests,
            .disconnectGame = Disconnect,
            .endGame = EndGame,
            .setTerritory = SetTerritory,
            .getMachineGuid = MachineGuid,
        };
        SvcGcInstall(&procs);
    }
    static void Uninstall() {
        SvcGcInstall(nullptr);
        calls.clear();
    }
    static std::string Hex(const uint8_t* p, size_t n) {
        std::string out;
        char t[3];
        for (size_t i = 0; i < n; ++i) {
            snprintf(t, sizeof(t), "%02x", p[i]);
            out += t;
        }
        return out;
    }

  private:
    static void Add(const std::string& line) { calls.push_back(line); }
    static void Travel(uint32_t mapValue, uint32_t mission, const uint8_t server[24],
                       uint32_t value, uint32_t guildValue, uint32_t value2) {
        Add("travel " + std::to_string(mapValue) + " " + std::to_string(mission) + " " +
            Hex(server, 24) + " " + std::to_string(value) + " " + std::to_string(guildValue) + " " +
            std::to_string(value2));
    }
    static void Login() { Add("login"); }
    static void LoginCharacter(uint32_t gameType, uint32_t mission, uint32_t districtValue,
                               int32_t territory, const char16_t* name, const uint8_t id[16],
                               const uint8_t args[16], int32_t value2) {
        std::string n;
        for (; name && *name; ++name)
            n += char(*name);
        Add("loginCharacter " + std::to_string(gameType) + " " + std::to_string(mission) + " " +
            std::to_string(districtValue) + " " + std::to_string(territory) + " " + n + " " +
            Hex(id, 16) + " " + Hex(args, 16) + " " + std::to_string(value2));
    }
    static void CancelRequests(uint32_t kind) { Add("cancel " + std::to_string(kind)); }
    static void Disconnect() { Add("disconnect"); }
    static void EndGame(uint32_t error) { Add("end game " + std::to_string(error)); }
    static void SetTerritory(int32_t territory) { Add("territory " + std::to_string(territory)); }
    static void MachineGuid(uint8_t guid[16]) { memcpy(guid, machineGuid, 16); }
};

// One-shot timers kept by the test, fired when it says so.
class TimerRecorder {
  public:
    struct Timer {
        float seconds;
        EventHandler handler;
        uint32_t param;
    };
    static inline std::vector<Timer> timers;
    static inline std::vector<uint32_t> contextValues;

    static void Install() {
        timers.clear();
        contextValues.clear();
        static constexpr SvcEventProcs procs = {
            .setTimer = Set,
            .killTimer = Kill,
            .setContextValue = ContextValue,
        };
        SvcEventInstall(&procs);
    }
    static void Uninstall() {
        SvcEventInstall(nullptr);
        timers.clear();
        contextValues.clear();
    }
    // Fires the oldest pending timer; false when none is pending.
    static bool FireNext() {
        if (timers.empty())
            return false;
        const Timer t = timers.front();
        timers.erase(timers.begin());
        const EventTimerPayload payload{t.param, t.seconds};
        EventHdr hdr{};
        hdr.bytes = sizeof(payload);
        t.handler(&hdr, &payload);
        return true;
    }

  private:
    static void Set(float seconds, EventHandler handler, uint32_t param) {
        timers.push_back({seconds, handler, param});
    }
    static void Kill(EventHandler handler, uint32_t param) {
        for (size_t i = 0; i < timers.size(); ++i)
            if (timers[i].handler == handler && timers[i].param == param) {
                timers.erase(timers.begin() + long(i));
                return;
            }
    }
    static void ContextValue(uint32_t value) { contextValues.push_back(value); }
};

class KitDevice : public CRefObject {};

// The fixture: frame system, an empty in-memory data archive as the default archive, the
// services' slots and handlers registered, an interactive property context current on the
// test thread, its clock at `kStartFileTime`, the send, notice, game-client and timer
// recorders installed, log lines captured.
class SvcTest : public testing::Test {
  protected:
    // 2026-01-01 00:00 UTC in 100-ns units since 1601.
    static constexpr uint64_t kStartFileTime = 134116992000000000ull;
    static constexpr uint32_t kStartMs = 100000;

    void SetUp() override {
        LogCapture::lines.clear();
        LogAddHandler(LogCapture::Proc);
        FrameSeamsResetHost();
        m_device = HandleCreate(new KitDevice, "HGrDevice", HANDLE_KEY('g', 'r', 'd', 'v'), nullptr,
                                nullptr);
        FrameInit(m_device);
        m_archive = EnvStart();
        ASSERT_NE(m_archive, nullptr);
        m_context = PropContextCreate(PROP_CONTEXT_INTERACTIVE);
        PropContextSet(m_context);
        TimeUseContextClock();
        TimeContextSet(kStartFileTime, kStartMs);
        SendRecorder::Install();
        GcRecorder::Install();
        TimerRecorder::Install();
        ui.Start();
    }
    void TearDown() override {
        ui.Stop();
        SendRecorder::Uninstall();
        GcRecorder::Uninstall();
        TimerRecorder::Uninstall();
        TimeUseOsClock();
        PropContextSet(nullptr);
        PropContextDestroy(m_context);
        EnvStop(m_archive);
        FrameShutdown();
        if (EventGrGetDevice())
            EventGrRelease();
        HandleClose(m_device);
        FrameSeamsResetHost();
        LogRemoveHandler(LogCapture::Proc);
    }

    // Moves the context clock on; both its clocks advance together.
    static void Advance(uint32_t ms) { TimeContextAdvance(ms); }

    NoticeRecorder ui;
    HANDLE m_device = nullptr;
    PropContext* m_context = nullptr;
    HArchive m_archive = nullptr;
};

} // namespace svckit
