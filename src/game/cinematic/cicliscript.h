// The cinematic script player: reads the compact script into statements, turns a scene's
// statements into timed events and the camera's keyframe tracks, runs the events against the
// sounds, the agent views, the screen effects and the UI, and interpolates the camera.
#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <unordered_map>
#include <vector>

#include "sound/snd.h"

constexpr uint32_t CINE_STATEMENTS = 95;
constexpr uint32_t CINE_SOUND_CATEGORIES = 4;
constexpr uint32_t CINE_COLOR_ROWS = 10;
// 75 degrees.
constexpr float CINE_DEFAULT_FOV = 1.308997f;
constexpr float CINE_PI = 3.1415927f;

// Script flags.
enum : uint32_t {
    CINE_FLAG_SCENE1 = 0x1,
    CINE_FLAG_LOOKAT_MOVING = 0x2,
    CINE_FLAG_VOLUMES = 0x4,
    CINE_FLAG_PLAYING = 0x8,
    CINE_FLAG_ENDED = 0x10,
};

// Keyframe flags.
enum : uint32_t {
    CINE_KEY_CUBIC = 0x01,
    CINE_KEY_YAW_DOWN = 0x02,
    CINE_KEY_YAW_UP = 0x04,
    CINE_KEY_CUBE_ROOT = 0x08,
    CINE_KEY_HOLD = 0x10,
    CINE_KEY_INTERPOLATE = 0x20,
    CINE_KEY_FOLLOW = 0x40,
    CINE_KEY_READY = 0x80,
};

// A statement as read: A to D hold integers or float bits as the field's target says.
struct CineStatement {
    uint32_t statement;
    uint32_t group;
    uint32_t scene;
    float time;
    uint32_t a, b, c, d;
};

struct CineEvent {
    float time;
    uint32_t statement;
    uint32_t group;
    uint32_t a, b, c;
};

struct CineAngle {
    float distance;
    float yaw;
    float pitch;
    uint32_t mode;
};

// One keyframe of any of the three tracks: the angle uses `angle`, the field of view
// `angle.distance`, the look-at point `a`..`c` and `point`.
struct CineKey {
    float time;
    uint32_t statement;
    uint32_t flags;
    CineAngle angle;
    uint32_t a, b, c;
    float point[3];
};

struct CineCharToken {
    uint32_t agent;
    uint32_t nameOffset;
};

// Keyframe flags of a statement's mode code; angle keyframes also take the turn direction.
uint32_t CineModeFlags(uint32_t code, bool angle);
// Into [-pi, pi].
float CineWrapAngle(float radians);
// Degrees to radians in [-pi, pi].
float CineAngleFromDegrees(float degrees);
// Interpolation factor between two keyframes at time t, eased by the second's flags.
float CineEase(float t, float t1, float t2, uint32_t nextFlags);

class CCinematicScript {
  public:
    // Reads the script; a fault is logged and keeps the statements read before it.
    CCinematicScript(const uint8_t* data, uint32_t bytes);
    ~CCinematicScript();
    CCinematicScript(const CCinematicScript&) = delete;
    CCinematicScript& operator=(const CCinematicScript&) = delete;

    void Begin();
    void Stop();
    void StartScene(uint32_t index);
    // False when the binding table is full.
    bool BindCharacter(uint32_t token, uint32_t agent, const char16_t* name);
    void Advance(float seconds);
    void Camera(float position[3], float lookAt[3], float* fov, uint32_t* flags) const;
    // Gives back the remembered volumes when the script changed them.
    void RestoreVolumes();
    // The pending caption, posted when a sound script asks for it.
    void PostPendingCaption();

    uint32_t Flags() const { return m_flags; }
    void MarkEnded() { m_flags |= CINE_FLAG_ENDED; }
    bool HasEvents() const { return !m_events.empty(); }
    float Time() const { return m_time; }
    uint32_t SceneCount() const { return uint32_t(m_scenes.size()); }
    const std::vector<CineStatement>& Statements() const { return m_statements; }
    const std::deque<CineEvent>& Events() const { return m_events; }
    uint32_t SoundCount() const { return uint32_t(m_sounds.size()); }
    const CineAngle& CurrentAngle() const { return m_cameraAngle; }
    float CurrentFov() const { return m_cameraFov; }
    const float* CurrentLookAt() const { return m_lookAt; }
    float HeightOffset() const { return m_heightOffset; }
    bool PositionToken(uint32_t token, float out[3]) const;
    const std::u16string& PendingCaption() const { return m_pendingCaption; }
    // Whether the script read to its end.
    bool ReadWhole() const { return m_readWhole; }

  private:
    struct Scene {
        uint32_t first, count;
    };
    struct PosToken {
        float x, y, z;
    };

    bool Parse(const uint8_t* data, uint32_t bytes);
    void BuildScenes();
    void TakeStartValues();
    const char16_t* Text(uint32_t offset) const;
    // The agent bound to a character token; false when unbound.
    bool CharAgent(uint32_t token, uint32_t* agent) const;
    void AddKey(std::deque<CineKey>* list, const CineKey& key);
    void CapReached(uint32_t kind, const char* what);
    void AddEvent(const CineEvent& event);
    void InsertEvent(const CineEvent& event);
    void Execute(const CineEvent& event);
    // character and position: a token, or UINT32_MAX for none.
    void PlaySound(uint32_t file, uint32_t volume, uint32_t flags, uint32_t character,
                   uint32_t position, bool lipSync);
    void Caption(uint32_t token, uint32_t text, uint32_t pendingText);
    void Repeat(const CineEvent& event);

    // Camera tracks.
    void AdvanceAngle();
    void AdvanceFov();
    void AdvanceLookAt();
    void PrepareAngle(CineKey* key) const;
    void Resolve(CineKey* key);

    float m_heightOffset = 0;
    CineAngle m_cameraAngle{};
    CineAngle m_startAngle{};
    float m_cameraFov = CINE_DEFAULT_FOV;
    float m_startFov = CINE_DEFAULT_FOV;
    float m_lookAt[3] = {};
    float m_startLookAt[3] = {};
    std::vector<Scene> m_scenes;
    std::vector<uint32_t> m_bindings;
    std::vector<CineStatement> m_statements;
    bool m_angleCurrent = false, m_fovCurrent = false, m_lookAtCurrent = false;
    std::deque<CineKey> m_angleKeys, m_fovKeys, m_lookAtKeys;
    std::deque<CineEvent> m_events;
    uint32_t m_flags = 0;
    std::vector<uint32_t> m_lipSyncAgents;
    std::vector<HSound> m_sounds;
    std::u16string m_text;
    float m_savedVolumes[SND_NUM_TYPES] = {};
    float m_time = 0;
    std::unordered_map<uint32_t, CineCharToken> m_charTokens;
    std::unordered_map<uint32_t, PosToken> m_posTokens;
    std::u16string m_pendingCaption;
    bool m_readWhole = false;
    // By group, the statements a repeat replays (statement 90 included), in script order: a
    // repeat looks at these alone, not at the whole script.
    std::unordered_map<uint32_t, std::vector<uint32_t>> m_repeatable;
    uint32_t m_repeated = 0;
    uint32_t m_capsLogged = 0;
};
