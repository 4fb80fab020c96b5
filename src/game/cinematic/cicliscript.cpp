/*
 * Reads a cinematic script from bytes and plays it. The constructor parses the statements by table
 * and notes which run of them forms each scene; Begin then takes the start camera and volumes, and
 * StartScene turns a scene's statements into keyframes on three camera tracks and into timed
 * events. Advance moves the shared clock m_time, updates the tracks and executes the events that
 * are due, which may schedule repeats. Strings live together in m_text and are referred to by
 * offset. The destructor stops the sounds and resets the effects.
 */
#include "game/cinematic/cicliscript.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

#include "base/rtl/handle.h"
#include "base/rtl/log.h"
#include "base/util/file.h"
#include "model/postproc/postprocstate.h"
#include "text/coded.h"
#include "game/cinematic/cicliapi.h"
#include "game/svc/svc.h"
#include "game/svc/svcworld.h"

namespace {

// Sound-script hooks of a playing cinematic.
constexpr uint32_t CINE_SOUND_FUNC_CAPTION = 0x9f04894d;
// The constructor sets this to 1 and the destructor to 0.
constexpr uint32_t CINE_SOUND_VAR_PLAYING = 0x302fd00d;
constexpr uint32_t CINE_TEXT_CHAR_CAPTION = 754;
constexpr uint32_t CINE_CAPTION_MS = 10000;

// A hostile script can schedule without end (repeats of repeats, scenes started again and
// again); past these the script refuses more and says so once.
constexpr size_t CINE_MAX_EVENTS = 1u << 16;
// Applies to each camera track on its own, not to the three together.
constexpr size_t CINE_MAX_KEYS = 1u << 14;
// Counts all repeats over the script's life, unlike the event limit, which covers those waiting at
// one time. It also ends a repeat that keeps scheduling itself at the current time.
constexpr uint32_t CINE_MAX_REPEATED = 1u << 16;
// Counts calls of BindCharacter, including those for a token already bound, because each one adds
// its name to m_text.
constexpr size_t CINE_MAX_BINDINGS = 4096;

// How a field is stored in the script: little-endian integers, or 16-bit characters up to and
// including a zero.
enum CineType : uint8_t { CT_U8, CT_U16, CT_U32, CT_STR };

// One step of a statement's layout: what to read and where to put it. A layout is an array of
// these in byte order, closed by CF_END, which Parse needs to stop.
struct CineField {
    uint8_t target;
    CineType type;
};

// Where a value goes and how it is converted on the way. The FLOAT and ANGLE targets store the
// bits of a float in the integer slots, and readers have to use CineBitsFloat to get it back.
enum : uint8_t {
    TG_SCENE = 1,
    TG_TIME = 2,
    TG_A_FLOAT = 7,
    TG_B_ANGLE16 = 8,
    TG_C_ANGLE8 = 9,
    TG_D = 10,
    TG_A_ANGLE8 = 11,
    TG_B = 12,
    TG_A = 14,
    TG_C = 15,
    TG_B_FLOAT = 20,
    TG_C_FLOAT = 21,
    TG_D_FLOAT = 22,
    TG_GROUP = 23,
    TG_END = 24,
};

// Every timed statement starts with the group (in grouped scripts), the scene and the time.
constexpr CineField CF_GROUP{TG_GROUP, CT_U8}, CF_SCENE{TG_SCENE, CT_U8}, CF_TIME{TG_TIME, CT_U32},
    CF_END{TG_END, CT_U8};
constexpr CineField s_cineDef1[] = {CF_GROUP, CF_SCENE, CF_TIME, {TG_A, CT_U32}, CF_END};
// No scene and no time: position tokens are stored during parsing and never scheduled.
constexpr CineField s_cineDef8[] = {
    {TG_A, CT_U8}, {TG_B_FLOAT, CT_U32}, {TG_C_FLOAT, CT_U32}, {TG_D_FLOAT, CT_U32}, CF_END};
// Has no third coordinate, which Parse asks of the terrain.
constexpr CineField s_cineDef9[] = {
    {TG_A, CT_U8}, {TG_B_FLOAT, CT_U32}, {TG_C_FLOAT, CT_U32}, CF_END};
constexpr CineField s_cineDefA16[] = {CF_GROUP, CF_SCENE, CF_TIME, {TG_A, CT_U16}, CF_END};
constexpr CineField s_cineDef12[] = {CF_GROUP,       CF_SCENE,      CF_TIME,
                                     {TG_A, CT_U16}, {TG_B, CT_U8}, CF_END};
constexpr CineField s_cineDef13[] = {CF_GROUP,      CF_SCENE,       CF_TIME, {TG_A, CT_U8},
                                     {TG_B, CT_U8}, {TG_C, CT_U16}, CF_END};
constexpr CineField s_cineDefFileVol[] = {CF_GROUP,       CF_SCENE,      CF_TIME,
                                          {TG_A, CT_U32}, {TG_B, CT_U8}, CF_END};
constexpr CineField s_cineDefAtFileVol[] = {CF_GROUP,       CF_SCENE,      CF_TIME, {TG_A, CT_U32},
                                            {TG_B, CT_U32}, {TG_C, CT_U8}, CF_END};
constexpr CineField s_cineDef20[] = {CF_GROUP,       CF_SCENE,       CF_TIME, {TG_A, CT_U16},
                                     {TG_B, CT_U16}, {TG_C, CT_U16}, CF_END};
constexpr CineField s_cineDef21[] = {CF_GROUP,      CF_SCENE,       CF_TIME,
                                     {TG_A, CT_U8}, {TG_B, CT_U32}, CF_END};
constexpr CineField s_cineDef22[] = {CF_GROUP,      CF_SCENE,       CF_TIME, {TG_A, CT_U8},
                                     {TG_B, CT_U8}, {TG_C, CT_U32}, CF_END};
// Distance, yaw, pitch and mode. In an ungrouped script the statement takes 12 bytes: number 1,
// scene 1, time 4, distance 2, yaw 2, pitch 1 and mode 1.
constexpr CineField s_cineDef23[] = {CF_GROUP,
                                     CF_SCENE,
                                     CF_TIME,
                                     {TG_A_FLOAT, CT_U16},
                                     {TG_B_ANGLE16, CT_U16},
                                     {TG_C_ANGLE8, CT_U8},
                                     {TG_D, CT_U8},
                                     CF_END};
// Only the mode is stored, since PrepareAngle fills in the start angle later.
constexpr CineField s_cineDef24[] = {CF_GROUP, CF_SCENE, CF_TIME, {TG_D, CT_U8}, CF_END};
constexpr CineField s_cineDef25[] = {CF_GROUP,      CF_SCENE, CF_TIME, {TG_A_ANGLE8, CT_U8},
                                     {TG_B, CT_U8}, CF_END};
constexpr CineField s_cineDefB8[] = {CF_GROUP, CF_SCENE, CF_TIME, {TG_B, CT_U8}, CF_END};
constexpr CineField s_cineDefA32[] = {CF_GROUP, CF_SCENE, CF_TIME, {TG_A, CT_U32}, CF_END};
constexpr CineField s_cineDefHead[] = {CF_GROUP, CF_SCENE, CF_TIME, CF_END};
constexpr CineField s_cineDefA8B8[] = {CF_GROUP,      CF_SCENE,      CF_TIME,
                                       {TG_A, CT_U8}, {TG_B, CT_U8}, CF_END};
constexpr CineField s_cineDef31[] = {CF_GROUP,      CF_SCENE,      CF_TIME, {TG_A, CT_U8},
                                     {TG_B, CT_U8}, {TG_C, CT_U8}, CF_END};
constexpr CineField s_cineDefA8[] = {CF_GROUP, CF_SCENE, CF_TIME, {TG_A, CT_U8}, CF_END};
constexpr CineField s_cineDef34[] = {CF_GROUP,       CF_SCENE,      CF_TIME,
                                     {TG_A, CT_STR}, {TG_B, CT_U8}, CF_END};
constexpr CineField s_cineDef37[] = {CF_GROUP,      CF_SCENE,       CF_TIME, {TG_A, CT_U32},
                                     {TG_B, CT_U8}, {TG_C, CT_U16}, CF_END};
constexpr CineField s_cineDef40[] = {CF_GROUP,       CF_SCENE,       CF_TIME,
                                     {TG_A, CT_U32}, {TG_B, CT_STR}, CF_END};
constexpr CineField s_cineDef41[] = {CF_GROUP,       CF_SCENE,       CF_TIME, {TG_A, CT_U32},
                                     {TG_B, CT_STR}, {TG_C, CT_STR}, CF_END};
constexpr CineField s_cineDefA32B8[] = {CF_GROUP,       CF_SCENE,      CF_TIME,
                                        {TG_A, CT_U32}, {TG_B, CT_U8}, CF_END};
constexpr CineField s_cineDefA32B32[] = {CF_GROUP,       CF_SCENE,       CF_TIME,
                                         {TG_A, CT_U32}, {TG_B, CT_U32}, CF_END};
constexpr CineField s_cineDefA32B32C32[] = {CF_GROUP,       CF_SCENE,       CF_TIME, {TG_A, CT_U32},
                                            {TG_B, CT_U32}, {TG_C, CT_U32}, CF_END};
constexpr CineField s_cineDef57[] = {CF_GROUP,       CF_SCENE,      CF_TIME, {TG_A, CT_U32},
                                     {TG_B, CT_U32}, {TG_C, CT_U8}, CF_END};
constexpr CineField s_cineDef76[] = {CF_GROUP,       CF_SCENE,       CF_TIME, {TG_A, CT_STR},
                                     {TG_B, CT_STR}, {TG_C, CT_U16}, CF_END};
constexpr CineField s_cineDef86[] = {CF_GROUP,      CF_SCENE,      CF_TIME, {TG_A, CT_U8},
                                     {TG_B, CT_U8}, {TG_C, CT_U8}, CF_END};

// The definition of each statement number; most have none.
constexpr std::array<const CineField*, CINE_STATEMENTS> s_cineStatements = [] {
    // Entries not set below stay null, and Parse stops at such a statement because it cannot tell
    // how long it is.
    std::array<const CineField*, CINE_STATEMENTS> t{};
    t[1] = s_cineDef1;
    t[8] = s_cineDef8;
    t[9] = s_cineDef9;
    t[10] = t[11] = t[82] = t[85] = s_cineDefA16;
    t[12] = s_cineDef12;
    t[13] = s_cineDef13;
    t[14] = t[16] = t[18] = s_cineDefFileVol;
    t[15] = t[17] = t[19] = s_cineDefAtFileVol;
    t[20] = s_cineDef20;
    t[21] = s_cineDef21;
    t[22] = s_cineDef22;
    t[23] = s_cineDef23;
    t[24] = s_cineDef24;
    t[25] = s_cineDef25;
    t[26] = t[32] = s_cineDefB8;
    t[27] = t[54] = s_cineDefA32;
    t[28] = s_cineDefHead;
    t[29] = t[30] = t[84] = s_cineDefA8B8;
    t[31] = s_cineDef31;
    t[33] = t[83] = t[89] = t[90] = s_cineDefA8;
    t[34] = s_cineDef34;
    t[37] = s_cineDef37;
    t[40] = s_cineDef40;
    t[41] = s_cineDef41;
    t[44] = s_cineDefA32B8;
    t[50] = t[51] = t[55] = t[56] = t[58] = s_cineDefA32B32;
    t[52] = t[53] = s_cineDefA32B32C32;
    t[57] = s_cineDef57;
    t[76] = s_cineDef76;
    t[86] = s_cineDef86;
    return t;
}();

// A colour with its red, green and blue in the low 24 bits, and a kind that is passed on to the UI
// with it.
struct CineColorRow {
    uint32_t color;
    uint32_t kind;
};
constexpr CineColorRow s_cineColors[CINE_COLOR_ROWS] = {
    {0xff000000, 7}, {0x8c001803, 7}, {0x55000000, 7}, {0x23288cff, 4}, {0x4600051e, 7},
    {0x14ff5500, 4}, {0x5af00050, 4}, {0xff5e2612, 7}, {0xf0ffffff, 4}, {0xffffffff, 4},
};
// A row beyond the table gives the same values as row 0.
constexpr CineColorRow CineColor(uint32_t row) {
    return row < CINE_COLOR_ROWS ? s_cineColors[row] : CineColorRow{0xff000000, 7};
}

// Sound types of the script's volume categories.
constexpr SndType s_cineCategoryTypes[CINE_SOUND_CATEGORIES] = {
    SND_TYPE_BACKGROUND, SND_TYPE_EFFECT, SND_TYPE_MUSIC, SND_TYPE_DIALOG};

// Copies the bits instead of converting the number, so 1.5 comes back from CineBitsFloat as
// exactly 1.5.
uint32_t CineFloatBits(float value) {
    uint32_t bits;
    memcpy(&bits, &value, sizeof(bits));
    return bits;
}
float CineBitsFloat(uint32_t bits) {
    float value;
    memcpy(&value, &bits, sizeof(value));
    return value;
}

// Statements that become timed events when their scene starts, and those a repeat replays.
bool CineIsEvent(uint32_t s) {
    // Camera statements (23 to 26 and 29 to 33) are left out, as StartScene puts those on the
    // tracks.
    return s == 1 || (s >= 10 && s <= 22) || s == 27 || s == 28 || s == 34 || s == 37 || s == 40 ||
           s == 41 || s == 44 || (s >= 50 && s <= 58) || s == 76 || (s >= 82 && s <= 86) ||
           s == 89 || s == 90;
}
// Each of these is also an event. Statement 90 is not listed, because Repeat has to lower its
// count instead of copying it.
bool CineIsRepeated(uint32_t s) {
    return s == 1 || s == 10 || s == 11 || s == 12 || s == 34 || s == 40 || s == 41 || s == 50 ||
           s == 51 || (s >= 54 && s <= 58) || s == 76 || s == 89;
}

// The script whose pending caption a sound script can ask for; one plays at a time.
CCinematicScript* s_cineCaptionScript = nullptr;
// The callback gets no script passed to it, hence the global. It does nothing once the script has
// been destroyed.
void CineSoundCaption(int32_t) {
    if (s_cineCaptionScript)
        s_cineCaptionScript->PostPendingCaption();
}

} // namespace

// Any code but 0 interpolates. Bits 0x18 select the easing and bits 6 the turning direction, so
// 0x0a means cubic and downward. An angle code without turn bits, such as 1, leaves the direction
// to AdvanceAngle, which takes the shorter way.
uint32_t CineModeFlags(uint32_t code, bool angle) {
    if (!code)
        return 0;
    uint32_t flags = CINE_KEY_INTERPOLATE;
    const uint32_t ease = code & 0x18;
    if (ease == 0x08)
        flags |= CINE_KEY_CUBIC;
    else if (ease == 0x10 || ease == 0x18)
        flags |= CINE_KEY_CUBE_ROOT;
    if (angle) {
        const uint32_t turn = code & 6;
        if (turn == 2)
            flags |= CINE_KEY_YAW_DOWN;
        else if (turn == 4 || turn == 6)
            flags |= CINE_KEY_YAW_UP;
    }
    return flags;
}

// fmod keeps the sign and leaves less than one full turn, so a single correction is enough: 270
// degrees becomes -90. Both half turns, 180 and -180, stay as they are.
float CineWrapAngle(float radians) {
    radians = std::fmod(radians, 2 * CINE_PI);
    if (radians > CINE_PI)
        radians -= 2 * CINE_PI;
    else if (radians < -CINE_PI)
        radians += 2 * CINE_PI;
    return radians;
}

float CineAngleFromDegrees(float degrees) {
    return CineWrapAngle(degrees * CINE_PI / 180.0f);
}

float CineEase(float t, float t1, float t2, uint32_t nextFlags) {
    // Equal times would divide by zero; they count as having arrived.
    float e = t1 == t2 ? 1.0f : (t - t1) / (t2 - t1);
    if (nextFlags & CINE_KEY_CUBIC)
        e = e * e * e;
    else if (nextFlags & CINE_KEY_CUBE_ROOT)
        e = std::pow(e, 0.333f);
    return e;
}

// ---- Reading ----

CCinematicScript::CCinematicScript(const uint8_t* data, uint32_t bytes) {
    // A failed parse does not undo what was read: the statements before the bad one are still
    // built into scenes and can be played. m_readWhole records the difference.
    m_readWhole = Parse(data, bytes);
    if (!m_readWhole)
        LogMsg(LOG_ERROR, "Invalid cinematic script received");
    BuildScenes();
    // Set before the hook is registered, so that the callback finds the script from the first call
    // on.
    s_cineCaptionScript = this;
    SndRegisterScriptFunc(CineSoundCaption, CINE_SOUND_FUNC_CAPTION, 0);
    SndSetVariable(CINE_SOUND_VAR_PLAYING, 1);
}

// The first byte tells whether statements carry a group; after it come statements, each a number
// byte followed by the fields of its layout. Returns false at an unknown number, a cut-off field
// or a volume statement out of range. Statements completed before that remain.
bool CCinematicScript::Parse(const uint8_t* data, uint32_t bytes) {
    if (!data || !bytes)
        return false;
    const bool grouped = data[0] != 0;
    uint32_t pos = 1;
    while (pos < bytes) {
        const uint32_t number = data[pos++];
        const CineField* def = number < CINE_STATEMENTS ? s_cineStatements[number] : nullptr;
        if (!def) {
            LogMsg(LOG_ERROR, "Cinematic: statement %u at byte %u has no definition", number,
                   pos - 1);
            return false;
        }
        // In an ungrouped script the group is never read and stays 0, so all repeatable statements
        // fall into one group.
        CineStatement st{number, 0, 0, 0, 0, 0, 0, 0};
        for (; def->target != TG_END; ++def) {
            if (def->target == TG_GROUP && !grouped)
                continue;
            uint32_t value = 0;
            switch (def->type) {
            case CT_U8:
            case CT_U16:
            case CT_U32: {
                const uint32_t size = def->type == CT_U8 ? 1 : def->type == CT_U16 ? 2 : 4;
                // Compares with the bytes left instead of adding to pos, which could overflow. pos
                // never exceeds bytes, so the subtraction cannot wrap.
                if (bytes - pos < size)
                    return false;
                // Lowest byte first: d0 07 00 00 gives 2000, which as a time becomes 2 seconds.
                for (uint32_t i = 0; i < size; ++i)
                    value |= uint32_t(data[pos + i]) << (8 * i);
                pos += size;
                break;
            }
            case CT_STR: {
                const uint32_t start = pos;
                // Looks for the terminator before copying anything, so a cut-off string leaves no
                // remains in m_text.
                for (;;) {
                    if (bytes - pos < 2)
                        return false;
                    const char16_t ch = char16_t(data[pos] | data[pos + 1] << 8);
                    pos += 2;
                    if (!ch)
                        break;
                }
                // An offset stays valid when m_text grows and moves, a pointer would not. The
                // terminator is copied as well, so Text can return the string in place.
                value = uint32_t(m_text.size());
                for (uint32_t at = start; at < pos; at += 2)
                    m_text.push_back(char16_t(data[at] | data[at + 1] << 8));
                break;
            }
            }
            switch (def->target) {
            case TG_SCENE:
                st.scene = value;
                break;
            case TG_TIME:
                st.time = float(value) / 1000.0f;
                break;
            case TG_A_FLOAT:
                st.a = CineFloatBits(float(value));
                break;
            case TG_B_ANGLE16:
                // Read as signed: ffa6 is -90 degrees, not 65446.
                st.b = CineFloatBits(CineAngleFromDegrees(float(int16_t(value))));
                break;
            case TG_C_ANGLE8:
                st.c = CineFloatBits(CineAngleFromDegrees(float(int8_t(value))));
                break;
            case TG_D:
                st.d = value;
                break;
            case TG_A_ANGLE8:
                st.a = CineFloatBits(CineAngleFromDegrees(float(int8_t(value))));
                break;
            case TG_B:
                st.b = value;
                break;
            case TG_A:
                st.a = value;
                break;
            case TG_C:
                st.c = value;
                break;
            case TG_B_FLOAT:
                st.b = CineFloatBits(float(int32_t(value)));
                break;
            case TG_C_FLOAT:
                st.c = CineFloatBits(float(int32_t(value)));
                break;
            case TG_D_FLOAT:
                st.d = CineFloatBits(float(int32_t(value)));
                break;
            case TG_GROUP:
                st.group = value;
                break;
            default:
                break;
            }
        }
        // Checked here because the category later indexes a table of CINE_SOUND_CATEGORIES entries
        // and the volume is a percentage.
        if (number == 13 && (st.a >= CINE_SOUND_CATEGORIES || st.b > 100)) {
            LogMsg(LOG_ERROR, "Cinematic: volume statement with category %u, volume %u", st.a,
                   st.b);
            return false;
        }
        // Tokens go straight into their map and belong to no scene, so a scene can use one that is
        // defined further on in the script. A second definition with the same number replaces the
        // first.
        if (number == 8 || number == 9) {
            PosToken token{CineBitsFloat(st.b), CineBitsFloat(st.c), CineBitsFloat(st.d)};
            // The terrain has to answer while the script is being read. If it has no height at
            // that place, only this token is dropped and reading goes on.
            if (number == 9 && !CinematicCliWorld().terrainAltitude(token.x, token.y, &token.z)) {
                LogMsg(LOG_ERROR, "Cinematic: no terrain under position token %u", st.a);
                continue;
            }
            m_posTokens[st.a] = token;
            continue;
        }
        // Scene numbers are single bytes, so this stops at 256. Numbers that are skipped become
        // empty scenes.
        if (st.scene >= m_scenes.size())
            m_scenes.resize(st.scene + 1, Scene{0, 0});
        m_statements.push_back(st);
    }
    return true;
}

// Describes each scene by its first statement and a count, which requires a scene's statements to
// stand together. Scene numbers 0, 0, 1, 1, 1 give scene 0 two statements from index 0 and scene 1
// three from index 2.
void CCinematicScript::BuildScenes() {
    if (m_statements.empty())
        return;
    uint32_t current = 0, start = 0;
    for (uint32_t i = 0; i < m_statements.size(); ++i) {
        const uint32_t number = m_statements[i].statement;
        // Indices are enough, as m_statements no longer grows after the constructor.
        if (number == 90 || CineIsRepeated(number))
            m_repeatable[m_statements[i].group].push_back(i);
        if (m_statements[i].scene == current)
            continue;
        m_scenes[current] = Scene{start, i - start};
        current = m_statements[i].scene;
        start = i;
    }
    // The last scene has no change of number after it to close it in the loop.
    m_scenes[current] = Scene{start, uint32_t(m_statements.size()) - start};
}

// Lip sync is ended before the sounds it uses are stopped and their handles closed. Volumes
// changed by the script are brought back by RestoreVolumes, which is not called here.
CCinematicScript::~CCinematicScript() {
    const CinematicCliWorldProcs& world = CinematicCliWorld();
    for (uint32_t agent : m_lipSyncAgents)
        world.stopLipSyncSound(agent);
    for (HSound sound : m_sounds) {
        SndStop(sound, 500);
        HandleClose(sound);
    }
    SndSetVariable(CINE_SOUND_VAR_PLAYING, 0);
    SndUnregisterScriptFunc(CINE_SOUND_FUNC_CAPTION);
    // A script created later may have taken over the caption hook, and its pointer must stay.
    if (s_cineCaptionScript == this)
        s_cineCaptionScript = nullptr;
    for (uint32_t token = 0; token < m_bindings.size(); ++token) {
        uint32_t agent = 0;
        if (CharAgent(token, &agent))
            world.setTrackedValue(agent, 1.0f, 0);
    }
    PostProcFadeOut(0);
    for (SndType type = 0; type < SND_NUM_TYPES; ++type)
        SndSetTypeScale(type, 1.0f, 250);
}

// ---- Playing ----

void CCinematicScript::Begin() {
    // Has to run before the first scene: scene 0 uses the start values taken here, and
    // RestoreVolumes the volumes saved here.
    m_flags |= CINE_FLAG_PLAYING;
    for (SndType type = 0; type < SND_NUM_TYPES; ++type) {
        m_savedVolumes[type] = SndGetVolume(type);
        SndSetTypeScale(type, 1.0f, 0);
    }
    TakeStartValues();
    m_cameraAngle = m_startAngle;
    memcpy(m_lookAt, m_startLookAt, sizeof(m_lookAt));
    m_cameraFov = m_startFov = CINE_DEFAULT_FOV;
}

// Empties the tracks and the event queue and puts the camera back at its start. Sounds already
// playing are left to end by themselves or in the destructor.
void CCinematicScript::Stop() {
    m_flags |= CINE_FLAG_ENDED;
    m_angleKeys.clear();
    m_fovKeys.clear();
    m_events.clear();
    m_lookAtKeys.clear();
    m_cameraAngle = m_startAngle;
    m_cameraFov = m_startFov;
    memcpy(m_lookAt, m_startLookAt, sizeof(m_lookAt));
    // Keeps Advance away from the tracks until a scene is started again.
    m_angleCurrent = m_fovCurrent = m_lookAtCurrent = false;
}

// Once per script and kind, so that a hostile script cannot flood the log.
void CCinematicScript::CapReached(uint32_t kind, const char* what) {
    // Each kind is a bit of its own: 1 for keyframes, 2 for events, 4 for bindings and 8 for
    // repeats. A new limit needs a free bit, or its message would be suppressed by another one.
    if (m_capsLogged & kind)
        return;
    m_capsLogged |= kind;
    LogMsg(LOG_ERROR, "Cinematic: too many %s, the rest dropped", what);
}

// Adds at the end without sorting. The tracks look only at the first two keyframes, so callers
// have to add them in order of time.
void CCinematicScript::AddKey(std::deque<CineKey>* list, const CineKey& key) {
    if (list->size() >= CINE_MAX_KEYS) {
        CapReached(1, "camera keyframes");
        return;
    }
    list->push_back(key);
}

// Also keeps the caller's order. Advance looks only at the front, so an event waits behind a later
// one placed before it.
void CCinematicScript::AddEvent(const CineEvent& event) {
    if (m_events.size() >= CINE_MAX_EVENTS) {
        CapReached(2, "cinematic events");
        return;
    }
    m_events.push_back(event);
}

// For events made during playback, whose time may fall between those already waiting. At equal
// times the new event goes after the existing ones: with 1, 2, 2 and 5 waiting, another 2 lands
// before the 5. The search relies on the queue being sorted.
void CCinematicScript::InsertEvent(const CineEvent& event) {
    if (m_events.size() >= CINE_MAX_EVENTS) {
        CapReached(2, "cinematic events");
        return;
    }
    auto at = std::upper_bound(m_events.begin(), m_events.end(), event.time,
                               [](float t, const CineEvent& e) { return t < e.time; });
    m_events.insert(at, event);
}

// Queues a scene's statements relative to the current clock; an unknown scene number is ignored.
// Scene 1 also sets the clock back to 0 and takes the start camera anew.
void CCinematicScript::StartScene(uint32_t index) {
    if (index >= m_scenes.size())
        return;
    if (index == 1) {
        m_time = 0;
        TakeStartValues();
        m_cameraAngle = m_startAngle;
        memcpy(m_lookAt, m_startLookAt, sizeof(m_lookAt));
        m_cameraFov = m_startFov = CINE_DEFAULT_FOV;
        m_flags |= CINE_FLAG_SCENE1;
    }
    // Scenes after the first get a keyframe on each track that holds the present camera, so a
    // first interpolating keyframe has something to move away from.
    if (index != 0) {
        CineKey angle{};
        angle.time = m_time;
        angle.statement = 23;
        angle.angle = m_cameraAngle;
        angle.angle.mode = 0;
        AddKey(&m_angleKeys, angle);
        CineKey fov{};
        fov.time = m_time;
        fov.statement = 25;
        // The field-of-view track uses angle.distance for its value.
        fov.angle.distance = m_cameraFov;
        AddKey(&m_fovKeys, fov);
        CineKey look{};
        look.time = m_time;
        look.statement = 30;
        // Marked ready because the point is already known. Otherwise Resolve would look up
        // position token 0 for it.
        look.flags = CINE_KEY_READY;
        memcpy(look.point, m_lookAt, sizeof(look.point));
        AddKey(&m_lookAtKeys, look);
    }
    const Scene scene = m_scenes[index];
    for (uint32_t i = scene.first; i < scene.first + scene.count; ++i) {
        const CineStatement& st = m_statements[i];
        // A statement at 1.5 seconds in a scene started at 4 is due at 5.5.
        const float t = m_time + st.time;
        CineKey key{};
        key.time = t;
        key.statement = st.statement;
        switch (st.statement) {
        case 23:
            key.flags = CineModeFlags(st.d, true);
            key.angle = {CineBitsFloat(st.a), CineBitsFloat(st.b), CineBitsFloat(st.c), st.d};
            AddKey(&m_angleKeys, key);
            break;
        case 24:
            key.flags = CineModeFlags(st.d, true);
            // Distance and angles stay zero until PrepareAngle puts in the start values.
            key.angle.mode = st.d;
            AddKey(&m_angleKeys, key);
            break;
        case 25:
            key.flags = CineModeFlags(st.b, false);
            key.angle.distance = CineBitsFloat(st.a);
            AddKey(&m_fovKeys, key);
            break;
        case 26:
            key.flags = CineModeFlags(st.b, false);
            // The value itself is filled in by AdvanceFov.
            AddKey(&m_fovKeys, key);
            break;
        case 29:
        case 30:
        case 31:
        case 32:
        case 33:
            // Statement 33 has no mode field: it always follows its character and never blends
            // into the next keyframe. Statement 29 follows too, but only while it is being
            // approached.
            key.flags = st.statement == 33
                            ? CINE_KEY_FOLLOW | CINE_KEY_HOLD
                            : CineModeFlags(st.b, false) |
                                  (st.statement == 29 ? uint32_t(CINE_KEY_FOLLOW) : 0u);
            key.a = st.a;
            key.b = st.b;
            // Used by statement 31 alone, as the character that raises the point.
            key.c = st.c;
            AddKey(&m_lookAtKeys, key);
            break;
        default:
            if (CineIsEvent(st.statement))
                AddEvent(CineEvent{t, st.statement, st.group, st.a, st.b, st.c});
            break;
        }
    }
    // Advance leaves a track without keyframes alone, so the camera keeps its last value there.
    m_angleCurrent = !m_angleKeys.empty();
    m_fovCurrent = !m_fovKeys.empty();
    m_lookAtCurrent = !m_lookAtKeys.empty();
}

// Binding a token again replaces its agent and name, while the old name stays in m_text. Returns
// false only when the limit is reached; a null name is stored as empty.
bool CCinematicScript::BindCharacter(uint32_t token, uint32_t agent, const char16_t* name) {
    if (m_bindings.size() >= CINE_MAX_BINDINGS) {
        CapReached(4, "character bindings");
        return false;
    }
    // Taken before the append, so that it points at the start of the new name.
    const uint32_t offset = uint32_t(m_text.size());
    m_text.append(name ? name : u"");
    m_text.push_back(0);
    m_charTokens[token] = CineCharToken{agent, offset};
    m_bindings.push_back(token);
    return true;
}

// Moves the clock, then the camera tracks, then runs the events that are due, so an event that
// changes the height offset acts on a camera already moved for this step.
void CCinematicScript::Advance(float seconds) {
    // A handle outlives its sound; the server may start scenes again and again, so the handles
    // of sounds that have ended are let go rather than kept to the end of the script.
    std::erase_if(m_sounds, [](HSound sound) {
        if (SndIsPlaying(sound))
            return false;
        HandleClose(sound);
        return true;
    });
    m_time += seconds;
    // A track waits for the time of its first keyframe. This also keeps CineEase from seeing a
    // time before the current keyframe.
    if (m_angleCurrent && !m_angleKeys.empty() && m_angleKeys.front().time <= m_time)
        AdvanceAngle();
    if (m_fovCurrent && !m_fovKeys.empty() && m_fovKeys.front().time <= m_time)
        AdvanceFov();
    if (m_lookAtCurrent && !m_lookAtKeys.empty() && m_lookAtKeys.front().time <= m_time)
        AdvanceLookAt();
    while (!m_events.empty() && m_events.front().time <= m_time) {
        // Copied and removed before it runs, because a repeat inserts into m_events and would
        // invalidate a reference. A repeat that is already due runs in this same loop.
        const CineEvent event = m_events.front();
        m_events.pop_front();
        Execute(event);
    }
}

// Does nothing unless a volume statement has run, so volumes the script never touched are not set
// back to what Begin saved.
void CCinematicScript::RestoreVolumes() {
    if (!(m_flags & CINE_FLAG_VOLUMES))
        return;
    for (SndType type = 0; type < SND_NUM_TYPES; ++type) {
        SndSetVolume(type, m_savedVolumes[type]);
        SndSetTypeScale(type, 1.0f, 0);
    }
}

// The text is kept after posting, so a sound script that asks twice gets the caption twice.
void CCinematicScript::PostPendingCaption() {
    if (m_pendingCaption.empty())
        return;
    SvcPostUiRecord(UI_MSG_CINE_CAPTION,
                    UiMsgCineCaption{m_pendingCaption.c_str(), CINE_CAPTION_MS});
}

// Leaves out untouched if the token is not defined, which Resolve relies on to keep the current
// point.
bool CCinematicScript::PositionToken(uint32_t token, float out[3]) const {
    auto it = m_posTokens.find(token);
    if (it == m_posTokens.end())
        return false;
    out[0] = it->second.x;
    out[1] = it->second.y;
    out[2] = it->second.z;
    return true;
}

// An offset past the end gives an empty string. The pointer is good only until m_text grows, as it
// does in BindCharacter.
const char16_t* CCinematicScript::Text(uint32_t offset) const {
    return offset < m_text.size() ? m_text.c_str() + offset : u"";
}

// Tells only whether the token is bound. The agent may no longer be in the world, so callers that
// need its position validate it themselves.
bool CCinematicScript::CharAgent(uint32_t token, uint32_t* agent) const {
    auto it = m_charTokens.find(token);
    if (it == m_charTokens.end())
        return false;
    *agent = it->second.agent;
    return true;
}

// ---- Events ----

void CCinematicScript::PlaySound(uint32_t file, uint32_t volume, uint32_t flags, uint32_t character,
                                 uint32_t position, bool lipSync) {
    // File 0 means no sound. UINT32_MAX for character or position means that none was given; if
    // both are, the character decides.
    if (!file)
        return;
    if (file > FILE_MAX_ENCODED_ID) {
        LogMsg(LOG_ERROR, "Cinematic: sound file %u is not an archive file", file);
        return;
    }
    const CinematicCliWorldProcs& world = CinematicCliWorld();
    const bool byCharacter = character != UINT32_MAX;
    uint32_t agent = 0;
    float at[3] = {};
    bool placed = false;
    if (byCharacter) {
        if (!CharAgent(character, &agent))
            return;
        // A bound character that is not in the world still gets its sound, just without a place.
        // An unbound character or an undefined position token gets none.
        placed = world.validate(agent) && world.getPosition(agent, at);
    } else if (position != UINT32_MAX) {
        if (!PositionToken(position, at))
            return;
        placed = true;
    }
    char16_t path[FILE_ID_PATH_CHARS];
    FileIdToPath(file, path);
    uint32_t playFlags = flags | SND_FLAG_IMPORTANT;
    // Among the calls in Execute this applies to statement 19 alone: it passes 4, which has
    // neither of the low two bits, while statement 15 passes 1.
    if (byCharacter && !(flags & 3))
        playFlags |= SND_FLAG_FILTER;
    HSound sound = placed ? SndPlayAt(path, playFlags, SndVec3{at[0], at[1], at[2]}, 1.0f)
                          : SndPlay(path, playFlags);
    if (!sound)
        return;
    // A volume of 40 becomes 0.4; 100 and above leave the handle as it was created.
    if (volume < 100)
        SndSetHandleVolume(sound, float(volume) / 100.0f);
    // The script owns the handle from here on: Advance closes it once the sound has ended, or else
    // the destructor does.
    m_sounds.push_back(sound);
    if (lipSync) {
        world.setLipSyncSound(agent, sound);
        // Each agent is listed once, however many lines it speaks, so that the destructor stops it
        // once.
        if (std::find(m_lipSyncAgents.begin(), m_lipSyncAgents.end(), agent) ==
            m_lipSyncAgents.end())
            m_lipSyncAgents.push_back(agent);
    }
}

// Posts the speaker's name and the text as one caption. An unbound token shows nothing, and leaves
// the pending caption as it was.
void CCinematicScript::Caption(uint32_t token, uint32_t text, uint32_t pendingText) {
    auto it = m_charTokens.find(token);
    if (it == m_charTokens.end())
        return;
    const char16_t* name = Text(it->second.nameOffset);
    // Script texts are coded texts; one that is not goes in as plain text.
    auto kindOf = [](const char16_t* s, uint32_t index) {
        return (TextValidateCoded(s) ? TEXT_PARAM_CODED1 : TEXT_PARAM_LITERAL1) + index;
    };
    const char16_t* caption = TextEncode(CINE_TEXT_CHAR_CAPTION, kindOf(name, 0), name,
                                         kindOf(Text(text), 1), Text(text), 0);
    SvcPostUiRecord(UI_MSG_CINE_CAPTION, UiMsgCineCaption{caption, CINE_CAPTION_MS});
    // The second text is encoded now but only shown when a sound script asks for it through
    // PostPendingCaption. It therefore keeps the name the speaker has at this moment.
    if (pendingText != UINT32_MAX)
        m_pendingCaption = TextEncode(CINE_TEXT_CHAR_CAPTION, kindOf(name, 0), name,
                                      kindOf(Text(pendingText), 1), Text(pendingText), 0);
}

// Schedules the statements of the event's group again, counting from the time of the repeat. With
// count 2 at 10 seconds, a caption at 1 and the repeat itself at 4, the caption comes at 11 and
// the repeat at 14 with count 1; then 15 and 18, where count 0 ends it.
void CCinematicScript::Repeat(const CineEvent& event) {
    if (!event.a)
        return;
    auto group = m_repeatable.find(event.group);
    if (group == m_repeatable.end())
        return;
    for (uint32_t index : group->second) {
        const CineStatement& st = m_statements[index];
        const bool again = CineIsRepeated(st.statement);
        if (m_repeated >= CINE_MAX_REPEATED) {
            CapReached(8, "repeated cinematic events");
            return;
        }
        ++m_repeated;
        // Uses the event's own time, not m_time, so that late frames do not add up over many
        // repeats.
        const float t = event.time + st.time;
        if (again)
            InsertEvent(CineEvent{t, st.statement, st.group, st.a, st.b, st.c});
        else
            InsertEvent(CineEvent{t, 90, st.group, event.a - 1, st.b, st.c});
    }
}

// Carries out one due event. What a, b and c mean depends on the statement. Statements about a
// character do nothing if the token is not bound.
void CCinematicScript::Execute(const CineEvent& e) {
    const CinematicCliWorldProcs& world = CinematicCliWorld();
    uint32_t agent = 0;
    switch (e.statement) {
    case 10: {
        // Times come in milliseconds and are passed on in seconds: 2500 becomes 2.5.
        const uintptr_t words[] = {SvcFloatWord(float(e.a) / 1000.0f)};
        SvcPostUi(UI_MSG_CINE_EVENT_7B, words);
        break;
    }
    case 11:
    case 12: {
        // Statement 11 has no colour field and takes row 0.
        const CineColorRow row = e.statement == 11 ? CineColor(0) : CineColor(e.b);
        const uintptr_t words[] = {SvcFloatWord(float(e.a) * 0.001f), row.color, row.kind};
        SvcPostUi(UI_MSG_CINE_EVENT_7C, words);
        break;
    }
    case 13:
        // Parse has already refused such values; the test stays next to the table lookup that
        // depends on it.
        if (e.a < CINE_SOUND_CATEGORIES && e.b <= 100) {
            SndSetTypeScale(s_cineCategoryTypes[e.a], float(e.b) / 100.0f, e.c);
            m_flags |= CINE_FLAG_VOLUMES;
        }
        break;
    case 14:
        PlaySound(e.a, e.b, 1, UINT32_MAX, UINT32_MAX, false);
        break;
    case 15:
        // The order changes with the statement: here a is the character, b the file and c the
        // volume, whereas statement 14 has the file in a.
        PlaySound(e.b, e.c, 1, e.a, UINT32_MAX, false);
        break;
    case 16:
        PlaySound(e.a, e.b, 3, UINT32_MAX, UINT32_MAX, false);
        break;
    case 17:
        // As for statement 15, but a is a position token, so the sound stays at a fixed place.
        PlaySound(e.b, e.c, 1, UINT32_MAX, e.a, false);
        break;
    case 18:
        PlaySound(e.a, e.b, 4, UINT32_MAX, UINT32_MAX, false);
        break;
    case 19:
        // The only statement that moves a character's lips, and therefore the one that fills
        // m_lipSyncAgents.
        PlaySound(e.b, e.c, 4, e.a, UINT32_MAX, true);
        break;
    case 20:
        SvcWorld().mapEnvFade(e.a, e.b, float(e.c) / 1000.0f);
        break;
    case 21: {
        // A percentage of 32: 50 gives 16.
        const uintptr_t words[] = {SvcFloatWord(float(e.a) * 0.01f * 32.0f),
                                   SvcFloatWord(float(e.b) / 1000.0f)};
        SvcPostUi(UI_MSG_CINE_EVENT_70, words);
        break;
    }
    case 22: {
        const uintptr_t words[] = {SvcFloatWord(float(e.a)), SvcFloatWord(float(e.b) * 0.01f),
                                   SvcFloatWord(float(e.c) / 1000.0f)};
        SvcPostUi(UI_MSG_CINE_EVENT_71, words);
        break;
    }
    case 27:
        if (CharAgent(e.a, &agent)) {
            // Measured against 80, so a getRotation value of 100 raises the camera by 20. If the
            // agent is not valid the earlier offset stays.
            if (world.validate(agent))
                m_heightOffset = world.getRotation(agent) - 80.0f;
            else
                LogMsg(LOG_ERROR, "Character token %d invalid agent", int(e.a));
        }
        break;
    case 28:
        m_heightOffset = 0;
        break;
    case 34: {
        // The length is given in seconds here, unlike the other times, and the record expects
        // milliseconds.
        SvcPostUiRecord(UI_MSG_CINE_CAPTION, UiMsgCineCaption{Text(e.a), e.b * 1000});
        break;
    }
    case 37:
        if (CharAgent(e.a, &agent))
            world.setTrackedValue(agent, float(e.b) / 100.0f, e.c);
        break;
    case 40:
        Caption(e.a, e.b, UINT32_MAX);
        break;
    case 41:
        Caption(e.a, e.b, e.c);
        break;
    case 44:
        if (CharAgent(e.a, &agent))
            world.queueAction9Or27(agent, e.b);
        break;
    case 50:
    case 51:
        if (CharAgent(e.a, &agent))
            world.startAnim(agent, e.b, e.statement == 51 ? 1 : 0, 0);
        break;
    case 52:
    case 53:
        if (!CharAgent(e.a, &agent))
            break;
        // Only logged; the animation is still started with offset 0.
        if (!e.c)
            LogMsg(LOG_ERROR, e.statement == 52 ? "CharacterAnimateOffset will choose a random "
                                                  "animation if offset is 0!"
                                                : "CharacterAnimateLoopBeginOffset will choose a "
                                                  "random animation if offset is 0!");
        world.startAnim(agent, e.b, e.statement == 53 ? 1 : 0, e.c);
        break;
    case 54:
        if (CharAgent(e.a, &agent))
            world.endAnim(agent);
        break;
    case 55:
    case 58:
        if (CharAgent(e.a, &agent))
            world.playSequence(agent, e.b, e.statement == 58 ? 1 : 0);
        break;
    case 56:
        if (CharAgent(e.a, &agent))
            world.stopSequence(agent, e.b);
        break;
    case 57:
        if (CharAgent(e.a, &agent))
            world.playSequenceIndex(agent, e.b, float(e.c) / 100.0f);
        break;
    case 76: {
        SvcPostUiRecord(UI_MSG_CINE_TEXT, UiMsgCineText{Text(e.a), Text(e.b), e.c});
        break;
    }
    case 82:
        PostProcFadeIn(float(e.a) / 1000.0f);
        break;
    case 83:
        PostProcSetLevel(float(e.a) / 100.0f);
        break;
    case 84:
        PostProcSetPair(float(e.a) / 100.0f, float(e.b) / 100.0f);
        break;
    case 85:
        PostProcFadeOut(float(e.a) / 1000.0f);
        break;
    case 86: {
        // Drops the top byte, so 8c001803 becomes 001803. An unknown row gives 0.
        const uint32_t rgb = e.c < CINE_COLOR_ROWS ? CineColor(e.c).color & 0xffffff : 0;
        PostProcSetTint(float(e.a) / 100.0f, rgb, float(e.b) / 100.0f);
        break;
    }
    case 89:
        world.setTerrainUpdates(e.a);
        break;
    case 90:
        Repeat(e);
        break;
    // Statement 1 ends up here: it does nothing itself, but it keeps its place in the queue until
    // its time has come.
    default:
        break;
    }
}
