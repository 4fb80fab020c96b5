// Test helpers of the cinematic client: a writer of script bytes, a recording stand-in for the
// agent views and the terrain, and a game view that answers the camera query.
#pragma once

#include <cmath>
#include <map>
#include <string>
#include <vector>

#include "event/frame/frame.h"
#include "game/cinematic/cicliapi.h"
#include "game/cinematic/cicliscript.h"
#include "tests/svc/svc_kit.h"

namespace cinetest {

using Bytes = std::vector<uint8_t>;

// Script bytes, statement by statement. Head() writes the statement number and, for every
// statement that has them, the group byte (only in a grouped script), the scene and the time.
class ScriptBytes {
  public:
    explicit ScriptBytes(bool grouped = false) : m_grouped(grouped) { m_bytes.push_back(grouped); }
    ScriptBytes& Head(uint8_t statement, uint8_t scene, uint32_t ms, uint8_t group = 0) {
        U8(statement);
        if (m_grouped)
            U8(group);
        U8(scene);
        return U32(ms);
    }
    ScriptBytes& U8(uint32_t v) {
        m_bytes.push_back(uint8_t(v));
        return *this;
    }
    ScriptBytes& U16(uint32_t v) { return U8(v).U8(v >> 8); }
    ScriptBytes& U32(uint32_t v) { return U16(v).U16(v >> 16); }
    ScriptBytes& Str(const std::u16string& s) {
        for (char16_t c : s)
            U16(c);
        return U16(0);
    }
    const Bytes& Get() const { return m_bytes; }
    uint32_t Size() const { return uint32_t(m_bytes.size()); }
    const uint8_t* Data() const { return m_bytes.data(); }

  private:
    bool m_grouped;
    Bytes m_bytes;
};

// The agent views and the terrain as one line per call; agents listed in `views` have a view
// at their position, with their height value.
struct ViewWorld {
    struct View {
        float position[3];
        float rotation;
    };
    static inline std::vector<std::string> calls;
    static inline std::map<uint32_t, View> views;
    static inline bool terrain = true;
    static inline float terrainZ = -25;

    static void Add(const std::string& line) { calls.push_back(line); }
    static std::string N(double v) {
        char t[32];
        snprintf(t, sizeof(t), "%g", v);
        return t;
    }
    static void Install() {
        calls.clear();
        views.clear();
        terrain = true;
        static constexpr CinematicCliWorldProcs procs = {
            .enterCinematic = [] { Add("enterCinematic"); },
            .rebuildCharViews = [] { Add("rebuildCharViews"); },
            .validate = [](uint32_t agent) { return views.count(agent) != 0; },
            .getPosition =
                [](uint32_t agent, float out[3]) {
                    auto it = views.find(agent);
                    if (it == views.end())
                        return false;
                    for (int i = 0; i < 3; ++i)
                        out[i] = it->second.position[i];
                    return true;
                },
            .getRotation =
                [](uint32_t agent) {
                    auto it = views.find(agent);
                    return it == views.end() ? 0.0f : it->second.rotation;
                },
            .setLipSyncSound = [](uint32_t agent, HSound) { Add("lipSync " + N(agent)); },
            .stopLipSyncSound = [](uint32_t agent) { Add("stopLipSync " + N(agent)); },
            .setTrackedValue =
                [](uint32_t agent, float value, uint32_t ms) {
                    Add("tracked " + N(agent) + " " + N(value) + " " + N(ms));
                },
            .queueAction9Or27 = [](uint32_t agent,
                                   uint32_t value) { Add("action " + N(agent) + " " + N(value)); },
            .startAnim =
                [](uint32_t agent, uint32_t anim, uint32_t loop, uint32_t offset) {
                    Add("anim " + N(agent) + " " + N(anim) + " " + N(loop) + " " + N(offset));
                },
            .endAnim = [](uint32_t agent) { Add("endAnim " + N(agent)); },
            .playSequence =
                [](uint32_t agent, uint32_t seq, uint32_t mode) {
                    Add("seq " + N(agent) + " " + N(seq) + " " + N(mode));
                },
            .stopSequence = [](uint32_t agent,
                               uint32_t seq) { Add("stopSeq " + N(agent) + " " + N(seq)); },
            .playSequenceIndex =
                [](uint32_t agent, uint32_t seq, float rate) {
                    Add("seqIndex " + N(agent) + " " + N(seq) + " " + N(rate));
                },
            .terrainAltitude =
                [](float, float, float* z) {
                    *z = terrainZ;
                    return terrain;
                },
            .setTerrainUpdates = [](uint32_t on) { Add("terrainUpdates " + N(on)); },
        };
        CinematicCliWorldInstall(&procs);
    }
    static void Uninstall() {
        CinematicCliWorldInstall(nullptr);
        calls.clear();
        views.clear();
    }
    // The calls made since the last look, then forgets them.
    static std::vector<std::string> Take() {
        std::vector<std::string> out;
        out.swap(calls);
        return out;
    }
};

// The game view: answers the camera query with its eye and look-at point; `fill` false leaves
// the query as it came.
class GameView {
  public:
    static inline float eye[3] = {0, 0, 0};
    static inline float target[3] = {0, 0, 0};
    static inline bool fill = true;
    static inline int queries = 0;

    void Start() {
        fill = true;
        queries = 0;
        m_frame = FrameCreate(0, 0, 0, Proc, nullptr, nullptr);
        FrameRegisterMsg(m_frame, UI_MSG_CINE_CAMERA);
    }
    static void Set(float ex, float ey, float ez, float tx, float ty, float tz) {
        eye[0] = ex, eye[1] = ey, eye[2] = ez;
        target[0] = tx, target[1] = ty, target[2] = tz;
    }

  private:
    static int Proc(const FrameMsgHdr* hdr, void* p1, void*) {
        if (hdr->msgId != UI_MSG_CINE_CAMERA || !p1)
            return 0;
        ++queries;
        const auto* query = static_cast<const CinematicCameraQuery*>(p1);
        if (!fill)
            return 0;
        for (int i = 0; i < 3; ++i) {
            query->position[i] = eye[i];
            query->lookAt[i] = target[i];
        }
        *query->fov = 1.0f;
        return 0;
    }
    uint32_t m_frame = 0;
};

// The fixture of the cinematic tests: the services' kit with the recording views and the game
// view installed.
class CineTest : public svckit::SvcTest {
  protected:
    void SetUp() override {
        svckit::SvcTest::SetUp();
        ViewWorld::Install();
        GameView::Set(100, 0, -100, 0, 0, 0);
        view.Start();
    }
    void TearDown() override {
        ViewWorld::Uninstall();
        svckit::SvcTest::TearDown();
    }
    GameView view;
};

inline float Deg(float radians) {
    return radians * 180.0f / CINE_PI;
}

} // namespace cinetest
