// The character-creation context: the one object every creation page edits. It holds the
// chosen campaign, profession, sex, appearance words and dye colours, and serialises the
// profession and colour requests to the server (one in flight, the rest deferred and spaced).
#pragma once

#include "const/constchar.h"

#include <cstdint>

enum : uint32_t {
    CREATE_STATE_CHAPTER = 0,
    CREATE_STATE_PROFESSION = 1,
    CREATE_STATE_SEX = 2,
    CREATE_STATE_APPEARANCE = 3,
    CREATE_STATE_BODY = 4,
    CREATE_STATE_NAME = 5,
    CREATE_STATES = 6,
    CREATE_STATE_NONE = 6,
};

constexpr uint32_t CREATE_SLOTS = 9;
constexpr uint32_t CREATE_EQUIP_SLOT_NONE = 9;
constexpr uint32_t CREATE_PROFESSIONS = 11; // rows 0..10 of the appearance table
constexpr uint32_t CREATE_PROFESSION_NONE = 11;
constexpr uint32_t CREATE_CAMPAIGNS = 3;
constexpr uint32_t CREATE_PROFESSION_DELAY_MS = 50;
constexpr uint32_t CREATE_COLOR_DELAY_MS = 500;

// Appearance properties of the packed word beside the pickers' four (const/constchar.h).
enum : uint32_t {
    CHAR_APPEARANCE_PROFESSION = 3,
    CHAR_APPEARANCE_RACE = 4, // the campaign index
    CHAR_APPEARANCE_HEIGHT = 5,
    CHAR_APPEARANCE_SEX = 6,
};

// Option bits.
enum : uint32_t {
    CR_OPTION_SHOW_HELM = 1u << 0,
    CR_OPTION_PVP = 1u << 1,
};

// Notices broadcast to the pages.
enum : uint32_t {
    CR_MSG_APPEARANCE = 0x20000000,
    CR_MSG_SEX = 0x20000001,
    CR_MSG_CAMPAIGN = 0x20000002,
    CR_MSG_READY = 0x20000003,
    CR_MSG_SLOT_ITEM = 0x20000004,
    CR_MSG_OPTIONS = 0x20000005,
    CR_MSG_PROFESSION = 0x20000006,
    CR_MSG_STATE = 0x20000008,
};

// What the context calls: the clock, the random source, preferences, text gender, music,
// broadcasts, the character and item services and the constant tables. The defaults call the
// real services; tests install recording records.
// Only tests install their own. The default, `s_defaults` in `crcontext.cpp`, calls the real
// services.
struct CrContextSvcProcs {
    uint32_t (*TimeGetClockMs)();
    uint32_t (*RandomUnsigned)();
    void (*PrefSetFlag)(uint32_t pref, uint32_t value);
    void (*TextSetGender)(uint32_t option);
    void (*SndSetStateVariables)(int32_t first, int32_t second);
    void (*FrameBroadcastMsg)(uint32_t msg, void* param1, void* param2);
    // Client message 0x67 {campaign, profession}.
    void (*CharCreateSend)(uint32_t campaign, uint32_t profession);
    // Client message 0x8b {equipment slot, colour}.
    bool (*ItemSetEquipColor)(uint32_t equipSlot, uint32_t color);
    uint32_t (*ItemGetEquipSlot)(uint32_t item);
    // The item the local player wears in an equipment slot; 0 for none or no inventory yet.
    uint32_t (*ItemGetEquipped)(uint32_t equipSlot);
    void (*UiIconFree)(uint32_t item);
    // Dye choice 0, 1, ...; 0 past the last.
    uint32_t (*ItemColorGetChoice)(uint32_t index);
    uint32_t (*ProfessionChapter)(uint32_t profession);
    // Counts of the appearance lists: faces and hair styles from the composite catalogue,
    // hair and skin colours from the colour tables.
    uint32_t (*FaceCount)(uint32_t race, uint32_t sex, uint32_t profession);
    uint32_t (*HairStyleCount)(uint32_t race, uint32_t sex, uint32_t profession);
    uint32_t (*HairColorCount)(uint32_t race, uint32_t sex, uint32_t profession);
    uint32_t (*SkinColorCount)(uint32_t race, uint32_t sex, uint32_t profession);
    uint32_t (*HairColorFlags)(uint32_t index);
    uint32_t (*SkinColorFlags)(uint32_t index);
    uint32_t (*AppearanceCount)(uint32_t kind, uint32_t race, uint32_t profession, uint32_t sex);
    uint32_t (*MapAppearance)(uint32_t choice, uint32_t race, uint32_t profession);
    uint32_t (*MapAppearanceType)(uint32_t choice, uint32_t race, uint32_t profession,
                                  uint32_t sex);
    uint32_t (*MapAppearanceKind)(uint32_t choice, uint32_t race, uint32_t profession);
    uint32_t (*AppearanceMake)(uint32_t property, uint32_t value);
    uint32_t (*AppearanceGet)(uint32_t property, uint32_t packed);
};

const CrContextSvcProcs& CrContextSvc();
// Null puts the real services back.
void CrContextSvcInstall(const CrContextSvcProcs* procs);

class CCharCreateContext {
  public:
    void Init(uint32_t sceneFrame);

    void SetPve();
    void SetPvp();
    bool IsPvp() const;
    bool TestOption(uint32_t bits) const;
    void SetOption(uint32_t bits);
    void ClearOption(uint32_t bits);

    uint32_t GetState() const;
    // Out-of-range states are refused (logged).
    void SetState(uint32_t state);

    uint32_t GetCampaign() const;
    uint32_t GetCampaignIndex() const;
    // Campaign 1..3; anything else is refused (logged).
    void SetCampaign(uint32_t campaign);

    uint32_t GetProfession() const;
    bool IsProfessionAllowed(uint32_t profession) const;
    void RequestProfession(uint32_t profession);
    void SendProfession(uint32_t profession);
    // The server's confirmation of a profession.
    void SetProfession(uint32_t profession);
    uint32_t GetPendingProfession() const;

    uint32_t GetSex() const;
    void SetSex(uint32_t sex);

    uint32_t GetAppearance() const;
    uint32_t GetSexAppearance(uint32_t sex) const;
    uint32_t GetProperty(uint32_t property) const;
    // Choice index of a picker; profession, sex and race are not set this way (refused).
    void SetProperty(uint32_t property, uint32_t choice);
    uint32_t ChoiceCount(uint32_t property) const;
    uint32_t ChoiceToValue(uint32_t property, uint32_t choice) const;
    uint32_t ValueToChoice(uint32_t property, uint32_t value) const;
    uint32_t MakeRandomAppearance(uint32_t race, uint32_t profession, uint32_t sex) const;

    void SetNameValid(bool valid);
    bool IsReady() const;
    void SetCreated();
    bool IsCreated() const;
    bool IsRequestPending() const;
    uint32_t GetSceneFrame() const;

    static uint32_t SlotEquipSlot(uint32_t slot);
    uint32_t GetSlotItem(uint32_t slot) const;
    uint32_t GetSlotColor(uint32_t slot) const;
    void SetSlotColor(uint32_t slot, uint32_t color);
    bool IsSlotBusy(uint32_t slot) const;
    void RequestSlotColor(uint32_t slot);
    void SendSlotColor(uint32_t slot);

    void OnItemAdded(uint32_t item);
    void OnItemRemoved(uint32_t item);
    void OnTick();

    void BeginRequest();
    void EndRequest();

  private:
    uint32_t Properties(uint32_t sex) const;
    uint32_t& CurrentWord();
    void SetProfessionMusic() const;
    void Broadcast(uint32_t msg, uintptr_t param = 0) const;
    // Runs an operation and broadcasts CR_MSG_READY when readiness changed across it.
    template <class Fn> void WatchReady(Fn fn);

    uint32_t m_appearance[CREATE_CAMPAIGNS][2][CREATE_PROFESSIONS] = {};
    bool m_nameValid = false;
    bool m_created = false;
    bool m_netRequestPending = false;
    uint32_t m_options = 0;
    uint32_t m_campaignIndex = 0;
    uint32_t m_campaign = 0;
    uint32_t m_sceneFrame = 0;
    uint32_t m_sex = 0;
    uint32_t m_state = CREATE_STATE_NONE;
    uint32_t m_profession = 1;
    uint32_t m_pendingProfession = CREATE_PROFESSION_NONE;
    uint32_t m_professionTime = 0;
    uint32_t m_slotItem[CREATE_SLOTS] = {};
    uint32_t m_slotColor[CREATE_SLOTS] = {};
    bool m_slotColorChanged[CREATE_SLOTS] = {};
    uint32_t m_changedMask = 0;
    uint32_t m_inFlightMask = 0;
    uint32_t m_deferredMask = 0;
    uint32_t m_colorTime = 0;
};
