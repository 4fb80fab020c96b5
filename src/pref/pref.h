// Preferences: the player's settings, each with a fixed id within its kind and kept in one
// location (the account and the character on the server, the rest on this computer). The
// store holds the current values; every change marks its location dirty and arms a flush
// timer on the interactive event context, so a location is written at most a few seconds
// after its first unwritten change. All calls run on the interactive context's thread.
#pragma once

#include "os/osinput.h"

#include <cstdint>

struct FramePosition;
template <class T> class CArray;

enum : uint32_t {
    PREF_LOCATION_ACCT = 0,
    PREF_LOCATION_CHAR = 1,
    PREF_LOCATION_LOCAL = 2,
    PREF_LOCATION_COUNT = 3,
};

// Kinds and their counts.
constexpr uint32_t PREF_ENUMS = 8;
constexpr uint32_t PREF_FLAGS = 93;
constexpr uint32_t PREF_STRINGS = 3;
constexpr uint32_t PREF_VALUES = 41;
constexpr uint32_t PREF_WINDOWS = 102;
constexpr uint32_t PREF_STRING_CHARS = 256; // with the terminator

// Change messages. param1 points to a PrefChangeMsg (a PrefWindowChangeMsg for windows),
// param2 is null. Strings send none; key bindings go to the frame keyboard instead.
enum : uint32_t {
    UI_MSG_PREF_ENUM_CHANGED = 0x1000013E,
    UI_MSG_PREF_FLAG_CHANGED = 0x1000013F,
    UI_MSG_PREF_VALUE_CHANGED = 0x10000140,
    UI_MSG_PREF_WINDOW_CHANGED = 0x10000141,
};

struct PrefChangeMsg {
    uint32_t pref;
    uint32_t value; // the new enum index, flag word or client value
};

struct PrefWindow;
struct PrefWindowChangeMsg {
    uint32_t pref;
    const PrefWindow* window; // the stored record
};

// PrefWindow::flags.
enum : uint32_t {
    PREF_WINDOW_VISIBLE = 0x1,
    PREF_WINDOW_FORM = 0x2, // placed by the frame's form
    PREF_WINDOW_LEFT = 0x4,
    PREF_WINDOW_BOTTOM = 0x8,
    PREF_WINDOW_RIGHT = 0x10,
    PREF_WINDOW_TOP = 0x20,
};

struct PrefWindow {
    uint32_t flags;
    float left, bottom, right, top; // frame units
};
static_assert(sizeof(PrefWindow) == 20);

// Enum ids.
enum : uint32_t {
    PREF_ENUM_CHAR_SORT_ORDER = 0,
    PREF_ENUM_MULTI_SAMPLE = 1,
    PREF_ENUM_REFLECTIONS = 2,
    PREF_ENUM_SHADER_QUALITY = 3,
    PREF_ENUM_SHADOW_QUALITY = 4,
    PREF_ENUM_TERRAIN_QUALITY = 5,
    PREF_ENUM_UI_SCALE = 6,
    PREF_ENUM_FPS_LIMIT = 7,
};

// Value ids.
enum : uint32_t {
    PREF_VALUE_AUTO_TOURN_PARTY_SORT = 0,
    PREF_VALUE_CHAT_STATE = 1,
    PREF_VALUE_CHAT_TAB = 2,
    PREF_VALUE_FLOATER_SCALE = 7,
    PREF_VALUE_FULLSCREEN_GAMMA = 8,
    PREF_VALUE_INVENTORY_BAG = 9,
    PREF_VALUE_LANGUAGE = 10,
    PREF_VALUE_LANGUAGE_AUDIO = 11,
    PREF_VALUE_LAST_DEVICE = 12,
    PREF_VALUE_SCREEN_SIZE_X = 14,
    PREF_VALUE_SCREEN_SIZE_Y = 15,
    PREF_VALUE_SKILL_LIST_FILTER_RARITY = 16,
    PREF_VALUE_SKILL_LIST_SORT_METHOD = 17,
    PREF_VALUE_SKILL_LIST_VIEW_MODE = 18,
    PREF_VALUE_SOUND_QUALITY = 19,
    PREF_VALUE_TERRITORY = 21,
    PREF_VALUE_TEXTURE_LOD = 22,
    PREF_VALUE_VOL_MUSIC = 27,
    PREF_VALUE_CAMERA_FOV = 36,
    PREF_VALUE_VOL_MASTER = 39,
    PREF_VALUE_CLOCK_MODE = 40,
};

// String ids.
enum : uint32_t {
    PREF_STRING_EMAIL = 0,
    PREF_STRING_SLOT_ORDER = 1,
    PREF_STRING_SECURITY_CHARACTER_NAME = 2,
};

// ---------------------------------------------------------------------------------------
// Readers. Before PrefInit or with an id beyond its count they fail their assertion and give
// 0 or null (or leave the output untouched).

int32_t PrefGetEnum(uint32_t pref);
uint32_t PrefGetEnumIndex(uint32_t pref);
uint32_t PrefGetFlag(uint32_t pref);
const char16_t* PrefGetString(uint32_t pref);
uint32_t PrefGetValue(uint32_t pref);       // client form
uint32_t PrefGetValueStored(uint32_t pref); // the form kept in the server blob
void PrefGetWindow(uint32_t pref, PrefWindow* window);
bool PrefGetWindowVisible(uint32_t pref);
bool PrefIsWindowDefault(uint32_t pref);
bool PrefWindowEqual(const PrefWindow& a, const PrefWindow& b);
const uint32_t* PrefGetKeyBindings(); // KEYS entries
uint32_t PrefGetChatFilterLevel();    // 0..3
void PrefGetWindowPosition(const PrefWindow* window, FramePosition* position);
void PrefGetWindowForFrame(uint32_t pref, const FramePosition* position, PrefWindow* window);

// ---------------------------------------------------------------------------------------
// Setters: each marks its location dirty and announces the change (see the messages above).

void PrefSetEnum(uint32_t pref, int32_t value);
void PrefSetFlag(uint32_t pref, uint32_t value);
void PrefSetChatFilterLevel(uint32_t level);
void PrefSetString(uint32_t pref, const char16_t* text);
// A strict preference takes only values its clamp keeps; UI_MSG_PREF_VALUE_CHANGED is sent
// even when nothing changed.
void PrefSetValue(uint32_t pref, uint32_t value);
void PrefSetWindow(uint32_t pref, const PrefWindow* window);
void PrefSetWindowVisible(uint32_t pref, bool visible);
void PrefResetWindow(uint32_t pref);
void PrefSetKeyBindings(unsigned count, const uint32_t* table);

// Internal stores for the loaders of the stored records: they change nothing else and mark
// the location dirty only when asked.
void PrefSetEnumIndex(uint32_t pref, uint32_t index, bool markDirty);
void PrefStoreEnum(uint32_t pref, int32_t value, bool markDirty);
void PrefStoreFlag(uint32_t pref, uint32_t value, bool markDirty);
void PrefStoreString(uint32_t pref, const char16_t* text, bool markDirty);
void PrefStoreValue(uint32_t pref, uint32_t value, bool markDirty);
void PrefStoreValueFromStored(uint32_t pref, uint32_t stored, bool markDirty);
void PrefStoreWindow(uint32_t pref, const PrefWindow* window, bool markDirty);
void PrefStoreKeyBindings(const uint32_t* table, bool markDirty);
void PrefMarkDirty(uint32_t location, uint32_t volatility);

// ---------------------------------------------------------------------------------------
// Life cycle.

void PrefInit();
// The account data arrived: drop pending server writes and reset to the defaults.
void PrefResetServerPrefs();
void PrefLoadAccountData(uint32_t bytes, const void* data);
void PrefLoadCharacterData(uint32_t bytes, const void* data);
// The quit handler: writes the local preferences when they have unwritten changes.
void PrefFlushLocalOnQuit();
// After a log-in, on the thread that will run the timers: every location with unwritten
// changes gets its flush timer again, due when its pending write was (at once when that has
// passed), so that nothing changed before the log-in waits for a later change to be written.
void PrefStartFlushTimers();
void PrefResetWindows();
void PrefResetAccount();
void PrefResetCharacter();
void PrefResetLocal();

// ---------------------------------------------------------------------------------------
// Stored records. The account and character preferences travel to the server as versioned
// blobs of tagged records; the local ones live in the profile kept as archive file 3.

constexpr uint32_t PREF_BLOB_VERSION_ACCT = 8;
constexpr uint32_t PREF_BLOB_VERSION_CHAR = 5;
constexpr uint32_t PREF_BLOB_ACCT_MAX_BYTES = 2048; // what the store transaction holds
constexpr uint32_t PREF_BLOB_CHAR_MAX_BYTES = 256;  // what client message 0x4c carries
constexpr uint32_t PREF_LOCAL_FILE_ID = 3;

// Decodes a blob of the account or character location into the store. A blob that is too
// short, too new or cannot be converted changes nothing; a damaged record stops decoding and
// keeps what the records before it set.
void PrefLoadBlob(uint32_t location, uint32_t bytes, const void* data);
// Encodes the location's preferences and hands them to the server.
void PrefSaveBlob(uint32_t location);
// Converts an older blob towards the current version; returns the version reached, the
// converted blob in `out` (the input itself when no step ran).
uint32_t PrefUpgradeAccount(uint32_t fromVersion, uint32_t bytes, const void* data,
                            CArray<uint8_t>* out);
uint32_t PrefUpgradeCharacter(uint32_t fromVersion, uint32_t bytes, const void* data,
                              CArray<uint8_t>* out);
// The local profile: read at the end of PrefInit (unless the prefresetlocal parameter is set),
// written by the flush timer and at quit.
void PrefLoadLocal();
void PrefSaveLocal();

// Defaults chosen from the display's capabilities.
struct PrefDisplayDefaults {
    uint32_t multi;
    uint32_t post;
    uint32_t reflections;
    uint32_t shadows;
    uint32_t terrain;
    uint32_t textureLod;
};
void PrefGetDisplayDefaults(bool useDevice, PrefDisplayDefaults* defaults);

// Clamp procedures of the value table.
uint32_t PrefClampValue(uint32_t pref, uint32_t value);
uint32_t PrefClampLanguage(uint32_t pref, uint32_t value);
uint32_t PrefClampLanguageAudio(uint32_t pref, uint32_t value);

// ---------------------------------------------------------------------------------------
// Upward calls: the services of other subsystems that the preferences call, one record
// installed by the program's assembly. The null record fails each call (false, 0, nothing
// sent) and logs once per service; PrefServicesInstall(nullptr) puts it back.
// The store's own procedures for the stored records and the mappings are a second record,
// real by default, that tests replace.

// One row of a mapped value's table: client value -> the value kept in the server blob.
struct PrefMapping {
    int32_t client;
    int32_t stored;
};

// Device metric ids read by PrefGetDisplayDefaults.
enum : uint32_t {
    PREF_METRIC_CAPS = 19,
    PREF_METRIC_A = 20,
    PREF_METRIC_B = 21,
    PREF_METRIC_VIDEO_MEMORY = 25,
};
// Capability bits read by PrefGetDisplayDefaults.
enum : uint32_t {
    PREF_CAPS_BIG = 0x100,
    PREF_CAPS_SHADER = 0x8000,
    PREF_CAPS_MULTI = 0x800000,
};

// Installed by the assembly (`main/assembly.cpp`, with the game interface's value mapping
// tables); tests install their own. The default, `s_defaultStore` in `pref.cpp`, calls the real
// services.
struct PrefStoreProcs {
    // Stored records: the local profile and the server blobs (defaults: PrefLoadLocal,
    // PrefSaveLocal, PrefSaveBlob and PrefLoadBlob).
    void (*loadLocal)();
    void (*saveLocal)();
    void (*saveBlob)(uint32_t location);
    void (*decodeAccount)(uint32_t bytes, const void* data);
    void (*decodeCharacter)(uint32_t bytes, const void* data);
    // A mapped value's table (default: the tables built in, PrefGetBuiltInMapping).
    void (*getMappingTable)(uint32_t pref, const PrefMapping** table, unsigned* tableSize);
};
// Null puts the store's own procedures back.
void PrefStoreProcsInstall(const PrefStoreProcs* procs);
const PrefStoreProcs* PrefDefaultStoreProcs();

// Installed by the assembly (`main/assembly.cpp`); tests install their own. The default,
// `s_nullServices` in `pref.cpp`, fails each call and logs once.
struct PrefServices {
    // The account's home territory.
    uint32_t (*getHomeTerritory)();
    // The renderer: a metric of the current device and the default display's capabilities
    // and video memory in bytes.
    uint32_t (*deviceGetMetric)(uint32_t metric);
    void (*queryDisplay)(uint32_t* caps, uint64_t* memory);
    // Languages.
    bool (*langIsSupported)(uint32_t language);
    bool (*langIsAudioLanguage)(uint32_t language);
    uint32_t (*langGetAudioLanguage)(uint32_t language);
    // The default key bindings, KEYS entries (the null one binds every key to itself).
    void (*getDefaultKeyMap)(uint32_t* table);
    // The server: the account blob's store transaction, which sends nothing when the data
    // equals the copy stored last, and the character blob's client message.
    bool (*storeAuthData)(uint32_t bytes, const void* data);
    void (*sendCharData)(uint32_t bytes, const void* data);
};
void PrefServicesInstall(const PrefServices* services);
// The null record, for an installer that has only some of the services.
const PrefServices* PrefNullServices();
void PrefGetBuiltInMapping(uint32_t pref, const PrefMapping** table, unsigned* tableSize);

// Tests only: forgets every value and the initialised state.
void PrefResetForTest();
