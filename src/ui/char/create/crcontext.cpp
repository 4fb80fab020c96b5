/*
 * Holds the choices made while a character is created and passes them to the game client. Setters
 * change a value and then broadcast, and pages read the new state back through the getters. One
 * request is out at a time: BeginRequest marks it, and SetProfession, OnItemAdded or OnItemRemoved
 * ends it. Wishes that come too early wait in m_pendingProfession or m_deferredMask until OnTick
 * sends them. Init must run first, because it resets everything and fills the appearance words.
 * Outside services are reached through one replaceable procedure table.
 */
#include "ui/char/create/crcontext.h"

#include "base/rtl/log.h"
#include "base/rtl/random.h"
#include "base/rtl/time.h"
#include "base/rtl/upcall.h"
#include "event/frame/frame.h"
#include "sound/snd.h"
#include "text/decode.h"
#include "game/char/chcliapi.h"
#include "composite/compapi.h"
#include "const/constchar.h"
#include "const/consttext.h"
#include "game/item/itcli.h"
#include "pref/pref.h"
#include "ui/game/skills/uiicon.h"

namespace crcontext {

// Character flag preferences set at the start of creation; 14 records the PvP choice.
constexpr uint32_t PREF_FLAG_CREATE_A = 13;
constexpr uint32_t PREF_FLAG_CREATE_PVP = 14;
constexpr uint32_t PREF_FLAG_CREATE_B = 15;
constexpr uint32_t PREF_FLAG_CREATE_C = 16;
constexpr int32_t SND_STATE_PROFESSION = 4;
constexpr uint32_t HEIGHT_BITS = 4;

// Indexed by creation slot, giving the equip slot the item client knows. Two entries may be equal,
// which matters in OnItemAdded: the first match wins.
constexpr uint32_t s_slotEquip[CREATE_SLOTS] = {4, 2, 3, 6, 5, 0, 1, 9, 9};
// Music key of each profession 1..10.
constexpr uint32_t s_professionMusic[CREATE_PROFESSIONS] = {
    0,          0xBD8403A2, 0xBFC032E8, 0x84342CB6, 0x4362D1C8, 0xC7B94686,
    0x57339EEC, 0xA068CDB1, 0xD22A5138, 0xBD6A64DC, 0xBEC4444D,
};

// Before the game gives the player an inventory the pages show no items; asking the item
// client for an absent player inventory is a fault on its side.
uint32_t DefEquipped(uint32_t equipSlot) {
    if (!ItemCliHasPlayerInventory())
        return 0;
    const uint32_t inventory = ItemCliGetPlayerInventory();
    uint32_t state = 0;
    return ItemCliGetEquippedItem(inventory, equipSlot, &state);
}
uint32_t BasePartCount(uint32_t type, uint32_t race, uint32_t profession) {
    uint32_t count = 0;
    // A failed lookup counts as no parts, whatever it left in count.
    return CompositeGetBaseParts(type, race, profession, &count) ? count : 0;
}
uint32_t DefFaceCount(uint32_t race, uint32_t sex, uint32_t profession) {
    // The part type depends on sex: 10 when it is nonzero, 11 when it is zero.
    return BasePartCount(sex ? 10 : 11, race, profession);
}
uint32_t DefHairStyleCount(uint32_t race, uint32_t sex, uint32_t profession) {
    return BasePartCount(sex ? 12 : 13, race, profession);
}
uint32_t DefHairColorCount(uint32_t race, uint32_t sex, uint32_t profession) {
    uint32_t count = 0;
    return ConstColorHairGet(race, sex, profession, &count) ? count : 0;
}
uint32_t DefSkinColorCount(uint32_t race, uint32_t sex, uint32_t profession) {
    uint32_t count = 0;
    return ConstColorSkinGet(race, sex, profession, &count) ? count : 0;
}
void DefSndState(int32_t first, int32_t second) {
    SndSetStateVariables(first, second);
}

constexpr CrContextSvcProcs s_defaults = {
    .TimeGetClockMs = TimeGetClockMs,
    .RandomUnsigned = RandomUnsigned,
    .PrefSetFlag = PrefSetFlag,
    .TextSetGender = TextSetGender,
    .SndSetStateVariables = DefSndState,
    .FrameBroadcastMsg = FrameBroadcastMsg,
    .CharCreateSend = CharCliCharCreateSend,
    .ItemSetEquipColor = ItemCliSetEquipColor,
    .ItemGetEquipSlot = ItemCliGetEquipSlot,
    .ItemGetEquipped = DefEquipped,
    .UiIconFree = UiIconFree,
    .ItemColorGetChoice = ConstItemColorGetChoice,
    .ProfessionChapter = ConstCharGetProfessionChapter,
    .FaceCount = DefFaceCount,
    .HairStyleCount = DefHairStyleCount,
    .HairColorCount = DefHairColorCount,
    .SkinColorCount = DefSkinColorCount,
    .HairColorFlags = ConstColorHairGetFlags,
    .SkinColorFlags = ConstColorSkinGetFlags,
    .AppearanceCount = ConstCharGetAppearanceCount,
    .MapAppearance = ConstCharMapAppearance,
    .MapAppearanceType = ConstCharMapAppearanceType,
    .MapAppearanceKind = ConstCharMapAppearanceKind,
    .AppearanceMake = CharCliAppearanceMake,
    .AppearanceGet = CharCliAppearanceGet,
};
// Constant-initialized, so the table is ready even for code that runs during static initialization
// elsewhere.
constinit CUpcall<CrContextSvcProcs> s_svc(&s_defaults);

const CrContextSvcProcs& Svc() {
    return s_svc.Get();
}

uint32_t RandomDye() {
    const CrContextSvcProcs& svc = Svc();
    uint32_t count = 0;
    // The choices are read from index 0 until the first zero, with 256 as the upper bound.
    while (count < 256 && svc.ItemColorGetChoice(count))
        ++count;
    // Guards the remainder below against division by zero.
    if (!count)
        return 0;
    return svc.ItemColorGetChoice(svc.RandomUnsigned() % count);
}

// The n-th index (0-based) among 0..count-1 whose flags have bit 0; count when none.
uint32_t NthUsable(uint32_t count, uint32_t (*flags)(uint32_t), uint32_t n) {
    for (uint32_t i = 0; i < count; ++i)
        if (flags(i) & 1) {
            if (!n)
                return i;
            --n;
        }
    return count;
}
// Uses the same bit test as NthUsable, so an n below this result always finds an index there.
uint32_t CountUsable(uint32_t count, uint32_t (*flags)(uint32_t)) {
    uint32_t usable = 0;
    for (uint32_t i = 0; i < count; ++i)
        usable += flags(i) & 1;
    return usable;
}

} // namespace crcontext

const CrContextSvcProcs& CrContextSvc() {
    return crcontext::s_svc.Get();
}
void CrContextSvcInstall(const CrContextSvcProcs* procs) {
    crcontext::s_svc.Install(procs);
}

// Starts a new creation. The whole object is reset first, so anything set on it before this call
// is lost, and the scene frame has to be stored afterwards.
void CCharCreateContext::Init(uint32_t sceneFrame) {
    const CrContextSvcProcs& svc = crcontext::Svc();
    *this = CCharCreateContext();
    m_sceneFrame = sceneFrame;
    svc.PrefSetFlag(crcontext::PREF_FLAG_CREATE_A, 1);
    svc.PrefSetFlag(crcontext::PREF_FLAG_CREATE_B, 0);
    svc.PrefSetFlag(crcontext::PREF_FLAG_CREATE_C, 0);
    m_sex = svc.RandomUnsigned() & 1;
    // Text must follow the drawn sex at once; SetSex does the same for later changes.
    svc.TextSetGender(m_sex);
    // Fills every combination, so a change of campaign, sex or profession finds a word waiting and
    // choices made under another combination are kept.
    for (uint32_t race = 0; race < CREATE_CAMPAIGNS; ++race)
        for (uint32_t sex = 0; sex < 2; ++sex)
            for (uint32_t profession = 0; profession < CREATE_PROFESSIONS; ++profession)
                m_appearance[race][sex][profession] =
                    MakeRandomAppearance(race, profession, sex);
    // One dye is drawn for all slots. Nothing is sent here; SendProfession passes the colors on
    // with the first request.
    const uint32_t dye = crcontext::RandomDye();
    for (uint32_t& color : m_slotColor)
        color = dye;
}

// The number itself travels in the pointer argument. Receivers must convert it back and not follow
// it.
void CCharCreateContext::Broadcast(uint32_t msg, uintptr_t param) const {
    crcontext::Svc().FrameBroadcastMsg(msg, reinterpret_cast<void*>(param), nullptr);
}

// Runs a change and broadcasts only if readiness flipped between start and end. Any change to a
// field that IsReady reads should go through here, or the pages would miss it.
template <class Fn> void CCharCreateContext::WatchReady(Fn fn) {
    const bool was = IsReady();
    fn();
    if (IsReady() != was)
        Broadcast(CR_MSG_READY);
}

void CCharCreateContext::SetPve() {
    m_options &= ~CR_OPTION_PVP;
    // The choice is also stored as a preference; SetPvp writes the opposite value.
    crcontext::Svc().PrefSetFlag(crcontext::PREF_FLAG_CREATE_PVP, 0);
    SetState(CREATE_STATE_CHAPTER);
}
void CCharCreateContext::SetPvp() {
    m_options |= CR_OPTION_PVP;
    crcontext::Svc().PrefSetFlag(crcontext::PREF_FLAG_CREATE_PVP, 1);
    SetState(CREATE_STATE_CHAPTER);
}
bool CCharCreateContext::IsPvp() const {
    return m_options & CR_OPTION_PVP;
}
bool CCharCreateContext::TestOption(uint32_t bits) const {
    // True when at least one of the given bits is set, not only when all are.
    return m_options & bits;
}
void CCharCreateContext::SetOption(uint32_t bits) {
    // Already having all the bits means no change, so no broadcast goes out.
    if ((m_options | bits) == m_options)
        return;
    m_options |= bits;
    Broadcast(CR_MSG_OPTIONS);
}
void CCharCreateContext::ClearOption(uint32_t bits) {
    // Returns only when none of the bits is set; clearing one of several still counts as a change.
    if (!(m_options & bits))
        return;
    m_options &= ~bits;
    Broadcast(CR_MSG_OPTIONS);
}

uint32_t CCharCreateContext::GetState() const {
    return m_state;
}
void CCharCreateContext::SetState(uint32_t state) {
    if (state >= CREATE_STATES) {
        LogMsg(LOG_ERROR, "Character creation: no state %u", unsigned(state));
        return;
    }
    // Setting the same state again is silent, so the music is not started twice from here.
    if (state == m_state)
        return;
    m_state = state;
    Broadcast(CR_MSG_STATE);
    // Covers entering the state; SetProfession covers a new profession while already in it.
    if (state == CREATE_STATE_PROFESSION)
        SetProfessionMusic();
}

void CCharCreateContext::SetProfessionMusic() const {
    // Entry 0 of the table has no key, so profession 0 leaves the music as it is.
    if (m_profession < CREATE_PROFESSIONS && crcontext::s_professionMusic[m_profession])
        crcontext::Svc().SndSetStateVariables(crcontext::SND_STATE_PROFESSION,
                                   int32_t(crcontext::s_professionMusic[m_profession]));
}

uint32_t CCharCreateContext::GetCampaign() const {
    return m_campaign;
}
uint32_t CCharCreateContext::GetCampaignIndex() const {
    return m_campaignIndex;
}
void CCharCreateContext::SetCampaign(uint32_t campaign) {
    const CrContextSvcProcs& svc = crcontext::Svc();
    if (campaign < 1 || campaign > CREATE_CAMPAIGNS) {
        LogMsg(LOG_ERROR, "Character creation: no campaign %u", unsigned(campaign));
        return;
    }
    m_campaign = campaign;
    // Campaigns count from 1, but the appearance table and the race field count from 0: campaign 3
    // uses index 2.
    m_campaignIndex = campaign - 1;
    // Taken only after the index has changed, since CurrentWord picks the entry by it. Earlier,
    // the old campaign's word would be altered.
    uint32_t& word = CurrentWord();
    // Packing all ones gives the mask of the field, which is cleared before the new race is put
    // in.
    const uint32_t raceMask = svc.AppearanceMake(CHAR_APPEARANCE_RACE, ~0u);
    word = (word & ~raceMask) | svc.AppearanceMake(CHAR_APPEARANCE_RACE, m_campaignIndex);
    const uint32_t chapter = svc.ProfessionChapter(m_profession);
    const uint32_t profession = (chapter == 1 || chapter == campaign) ? m_profession : 1;
    // Nothing may be sent now, so the wish is parked with a fresh time stamp and OnTick takes it
    // up. Otherwise it goes out at once, without the delay RequestProfession applies.
    if (m_created || m_netRequestPending) {
        WatchReady([&] {
            m_pendingProfession = profession;
            m_professionTime = svc.TimeGetClockMs();
        });
    } else {
        SendProfession(profession);
    }
    Broadcast(CR_MSG_CAMPAIGN, campaign);
}

uint32_t CCharCreateContext::GetProfession() const {
    return m_profession;
}
uint32_t CCharCreateContext::GetPendingProfession() const {
    return m_pendingProfession;
}
bool CCharCreateContext::IsProfessionAllowed(uint32_t profession) const {
    const uint32_t chapter = crcontext::Svc().ProfessionChapter(profession);
    return chapter == 0 || chapter == m_campaign;
}
void CCharCreateContext::RequestProfession(uint32_t profession) {
    const CrContextSvcProcs& svc = crcontext::Svc();
    const uint32_t now = svc.TimeGetClockMs();
    // Unsigned subtraction stays right when the clock wraps: from 0xFFFFFFFB to 5 is 10 ms.
    if (m_created || m_netRequestPending ||
        now - m_professionTime < CREATE_PROFESSION_DELAY_MS) {
        WatchReady([&] {
            // Each early pick replaces the one before and restarts the delay, so a quick run of
            // clicks sends just the last choice.
            m_pendingProfession = profession;
            m_professionTime = now;
        });
        return;
    }
    SendProfession(profession);
}
void CCharCreateContext::SendProfession(uint32_t profession) {
    const CrContextSvcProcs& svc = crcontext::Svc();
    // The parked profession is left alone on this path, so it is not lost when the call is
    // refused.
    if (m_netRequestPending) {
        LogMsg(LOG_ERROR, "Character creation: a request is already pending");
        return;
    }
    WatchReady([&] { m_pendingProfession = CREATE_PROFESSION_NONE; });
    m_professionTime = svc.TimeGetClockMs();
    // Marked before the send. Were an answer to arrive inside that call, marking afterwards would
    // leave the request pending with nothing left to end it.
    BeginRequest();
    // A PvP character is sent with campaign 0 in place of the chosen one.
    svc.CharCreateSend(IsPvp() ? 0 : m_campaign, profession);
    // The colors follow each profession request, so the new outfit takes the dyes already chosen.
    for (uint32_t slot = 0; slot < CREATE_SLOTS; ++slot) {
        const uint32_t equip = SlotEquipSlot(slot);
        if (equip != CREATE_EQUIP_SLOT_NONE)
            svc.ItemSetEquipColor(equip, m_slotColor[slot]);
    }
}
// Takes the profession that completes a request; RequestProfession is the way to ask for one.
void CCharCreateContext::SetProfession(uint32_t profession) {
    if (profession == 0 || profession >= CREATE_PROFESSIONS) {
        LogMsg(LOG_ERROR, "Character creation: no profession %u", unsigned(profession));
        // A bad answer still ends the request. Otherwise the pending flag would hold back every
        // later one.
        EndRequest();
        return;
    }
    // Stored before the broadcasts, because pages answer them by reading the word for the new
    // profession.
    m_profession = profession;
    Broadcast(CR_MSG_PROFESSION);
    // Another profession selects another word, so the appearance has changed even though no field
    // was edited.
    Broadcast(CR_MSG_APPEARANCE, CHAR_APPEARANCE_PROFESSION);
    // Comes after the broadcasts: a request made from one of their handlers still finds the flag
    // set and is parked.
    EndRequest();
    if (m_state == CREATE_STATE_PROFESSION)
        SetProfessionMusic();
}

uint32_t CCharCreateContext::GetSex() const {
    return m_sex;
}
void CCharCreateContext::SetSex(uint32_t sex) {
    // Reduced to 0 or 1 because it indexes the appearance table.
    sex = sex ? 1 : 0;
    if (sex == m_sex)
        return;
    m_sex = sex;
    crcontext::Svc().TextSetGender(sex);
    Broadcast(CR_MSG_SEX);
}

// The reference belongs to the present campaign, sex and profession. Fetch it again after changing
// one of them.
uint32_t& CCharCreateContext::CurrentWord() {
    return m_appearance[m_campaignIndex][m_sex][m_profession];
}
uint32_t CCharCreateContext::GetAppearance() const {
    return GetSexAppearance(m_sex);
}
// Lets a caller look at the other sex's word without switching to it.
uint32_t CCharCreateContext::GetSexAppearance(uint32_t sex) const {
    return m_appearance[m_campaignIndex][sex ? 1 : 0][m_profession];
}
uint32_t CCharCreateContext::GetProperty(uint32_t property) const {
    if (property >= CHAR_APPEARANCES)
        return 0;
    return crcontext::Svc().AppearanceGet(property, GetAppearance());
}

// The number of choices for the current combination. Properties without a list, such as height,
// give 0.
uint32_t CCharCreateContext::ChoiceCount(uint32_t property) const {
    const CrContextSvcProcs& svc = crcontext::Svc();
    const uint32_t race = m_campaignIndex;
    switch (property) {
    case CHAR_APPEARANCE_FACE:
        return svc.FaceCount(race, m_sex, m_profession);
    case CHAR_APPEARANCE_HAIR_STYLE:
        return svc.HairStyleCount(race, m_sex, m_profession);
    case CHAR_APPEARANCE_HAIR_COLOR:
        return svc.HairColorCount(race, m_sex, m_profession);
    case CHAR_APPEARANCE_SKIN_COLOR:
        return svc.SkinColorCount(race, m_sex, m_profession);
    default:
        return 0;
    }
}

namespace crcontext {

// Turns a picker's index, which starts at 0 for each race, into the value stored in the word. Race
// 0 needs no mapping, and properties without a table pass through unchanged.
uint32_t ToValue(uint32_t property, uint32_t choice, uint32_t race, uint32_t sex,
                 uint32_t profession) {
    const CrContextSvcProcs& svc = crcontext::Svc();
    switch (property) {
    case CHAR_APPEARANCE_HAIR_STYLE:
        return race ? svc.MapAppearanceType(choice, race, profession, sex) : choice;
    case CHAR_APPEARANCE_FACE: {
        uint32_t value = choice;
        // Face values run on from race to race. With 5 faces for race 0 and 4 for race 1, choice 2
        // of race 2 becomes 5 + 4 + 2 = 11.
        for (uint32_t r = 0; r < race && r < CREATE_CAMPAIGNS; ++r)
            value += svc.AppearanceCount(0, r, profession, sex);
        return value;
    }
    case CHAR_APPEARANCE_HAIR_COLOR:
        return race ? svc.MapAppearance(choice, race, profession) : choice;
    case CHAR_APPEARANCE_SKIN_COLOR:
        return race ? svc.MapAppearanceKind(choice, race, profession) : choice;
    default:
        return choice;
    }
}

} // namespace crcontext

uint32_t CCharCreateContext::ChoiceToValue(uint32_t property, uint32_t choice) const {
    return crcontext::ToValue(property, choice, m_campaignIndex, m_sex, m_profession);
}

// The reverse of ChoiceToValue. A value that fits no choice comes back unchanged, so callers must
// not take the result as a valid index without checking.
uint32_t CCharCreateContext::ValueToChoice(uint32_t property, uint32_t value) const {
    const CrContextSvcProcs& svc = crcontext::Svc();
    const uint32_t race = m_campaignIndex;
    switch (property) {
    case CHAR_APPEARANCE_HAIR_STYLE:
    case CHAR_APPEARANCE_HAIR_COLOR:
    case CHAR_APPEARANCE_SKIN_COLOR: {
        if (!race)
            return value;
        const uint32_t count = ChoiceCount(property);
        // There is no inverse table, so each choice is mapped forward until one gives the value.
        for (uint32_t i = 0; i < count; ++i)
            if (ChoiceToValue(property, i) == value)
                return i;
        return value;
    }
    case CHAR_APPEARANCE_FACE: {
        // The race is found from the value alone. With counts 5, 4 and 3, value 7 gives choice 2,
        // value 10 gives choice 1, and value 12 lies past the end and is returned as it is.
        const uint32_t c0 = svc.AppearanceCount(0, 0, m_profession, m_sex);
        const uint32_t c1 = svc.AppearanceCount(0, 1, m_profession, m_sex);
        const uint32_t c2 = svc.AppearanceCount(0, 2, m_profession, m_sex);
        // 64-bit sums: counts from the tables never wrap the comparison.
        const uint64_t v = value;
        if (v >= c0 && v < uint64_t(c0) + c1)
            return value - c0;
        if (v >= uint64_t(c0) + c1 && v < uint64_t(c0) + c1 + c2)
            return uint32_t(v - c0 - c1);
        return value;
    }
    default:
        return value;
    }
}

uint32_t CCharCreateContext::MakeRandomAppearance(uint32_t race, uint32_t profession,
                                                  uint32_t sex) const {
    const CrContextSvcProcs& svc = crcontext::Svc();
    const uint32_t faces = svc.FaceCount(race, sex, profession);
    const uint32_t styles = svc.HairStyleCount(race, sex, profession);
    const uint32_t hairAll = svc.HairColorCount(race, sex, profession);
    const uint32_t skinAll = svc.SkinColorCount(race, sex, profession);
    // Only colors whose flag bit is set may be drawn at random, so the usable ones are counted
    // apart from the full list.
    const uint32_t hairs = crcontext::CountUsable(hairAll, svc.HairColorFlags);
    const uint32_t skins = crcontext::CountUsable(skinAll, svc.SkinColorFlags);
    // Every count is a divisor below. A combination lacking any of them gets the word 0 and not a
    // half-made appearance.
    if (!faces || !styles || !hairs || !skins)
        return 0;
    const uint32_t face =
        crcontext::ToValue(CHAR_APPEARANCE_FACE, svc.RandomUnsigned() % faces, race, sex, profession);
    const uint32_t style =
        crcontext::ToValue(CHAR_APPEARANCE_HAIR_STYLE, svc.RandomUnsigned() % styles, race, sex, profession);
    // The draw is among usable colors, NthUsable turns it into an index in the full list, and
    // ToValue maps that index for the race.
    const uint32_t hair =
        crcontext::ToValue(CHAR_APPEARANCE_HAIR_COLOR,
                crcontext::NthUsable(hairAll, svc.HairColorFlags, svc.RandomUnsigned() % hairs), race, sex,
                profession);
    const uint32_t skin =
        crcontext::ToValue(CHAR_APPEARANCE_SKIN_COLOR,
                crcontext::NthUsable(skinAll, svc.SkinColorFlags, svc.RandomUnsigned() % skins), race, sex,
                profession);
    // Height is signed -8..7, kept in its field as four two's-complement bits.
    const int32_t height = int32_t(svc.RandomUnsigned() & 15) - 8;
    // -8 is kept as 8, -1 as 15 and 7 as 7.
    const uint32_t heightBits = uint32_t(height) & ((1u << crcontext::HEIGHT_BITS) - 1);
    // Each value is packed into its own field, so the parts can simply be joined by OR.
    return svc.AppearanceMake(CHAR_APPEARANCE_HEIGHT, heightBits) |
           svc.AppearanceMake(CHAR_APPEARANCE_SKIN_COLOR, skin) |
           svc.AppearanceMake(CHAR_APPEARANCE_HAIR_COLOR, hair) |
           svc.AppearanceMake(CHAR_APPEARANCE_HAIR_STYLE, style) |
           svc.AppearanceMake(CHAR_APPEARANCE_FACE, face) |
           svc.AppearanceMake(CHAR_APPEARANCE_RACE, race) |
           svc.AppearanceMake(CHAR_APPEARANCE_PROFESSION, profession) |
           svc.AppearanceMake(CHAR_APPEARANCE_SEX, sex);
}

// Replaces one field of the current word with a picker's choice and tells the pages which property
// changed.
void CCharCreateContext::SetProperty(uint32_t property, uint32_t choice) {
    const CrContextSvcProcs& svc = crcontext::Svc();
    // These three must match the table position of the word, so they change through their own
    // setters.
    if (property >= CHAR_APPEARANCES || property == CHAR_APPEARANCE_PROFESSION ||
        property == CHAR_APPEARANCE_SEX || property == CHAR_APPEARANCE_RACE) {
        LogMsg(LOG_ERROR, "Character creation: property %u is not set by a picker",
               unsigned(property));
        return;
    }
    const uint32_t value = ChoiceToValue(property, choice);
    uint32_t& word = CurrentWord();
    const uint32_t mask = svc.AppearanceMake(property, ~0u);
    const uint32_t next = (word & ~mask) | svc.AppearanceMake(property, value);
    // An unchanged word sends nothing. This also stops the echo when a page writes back a value it
    // has just read.
    if (next == word)
        return;
    // Written before the broadcast, since the handlers read it straight away.
    word = next;
    Broadcast(CR_MSG_APPEARANCE, property);
}

void CCharCreateContext::SetNameValid(bool valid) {
    WatchReady([&] { m_nameValid = valid; });
}
bool CCharCreateContext::IsReady() const {
    // Needs a valid name, no request out and nothing still waiting to be sent, whether a dye or a
    // profession.
    return m_nameValid && !m_netRequestPending && !m_deferredMask &&
           m_pendingProfession == CREATE_PROFESSION_NONE;
}
void CCharCreateContext::SetCreated() {
    // Nothing but Init takes this back. Once set, OnTick sends nothing more and new wishes are
    // only parked.
    m_created = true;
}
bool CCharCreateContext::IsCreated() const {
    return m_created;
}
bool CCharCreateContext::IsRequestPending() const {
    return m_netRequestPending;
}
uint32_t CCharCreateContext::GetSceneFrame() const {
    return m_sceneFrame;
}

uint32_t CCharCreateContext::SlotEquipSlot(uint32_t slot) {
    return slot < CREATE_SLOTS ? crcontext::s_slotEquip[slot] : CREATE_EQUIP_SLOT_NONE;
}
uint32_t CCharCreateContext::GetSlotItem(uint32_t slot) const {
    const uint32_t equip = SlotEquipSlot(slot);
    // An item id of 0 stands for an empty slot or one with no equip slot.
    return equip == CREATE_EQUIP_SLOT_NONE ? 0 : crcontext::Svc().ItemGetEquipped(equip);
}
uint32_t CCharCreateContext::GetSlotColor(uint32_t slot) const {
    return slot < CREATE_SLOTS ? m_slotColor[slot] : 0;
}
bool CCharCreateContext::IsSlotBusy(uint32_t slot) const {
    // Busy from the moment a dye is put off until an item event confirms it.
    return slot < CREATE_SLOTS && ((m_deferredMask | m_inFlightMask) & (1u << slot));
}
void CCharCreateContext::SetSlotColor(uint32_t slot, uint32_t color) {
    if (slot >= CREATE_SLOTS) {
        LogMsg(LOG_ERROR, "Character creation: no slot %u", unsigned(slot));
        return;
    }
    if (m_slotColor[slot] == color)
        return;
    // Stored before the request, because SendSlotColor reads the color from here, perhaps several
    // ticks later.
    m_slotColor[slot] = color;
    m_slotColorChanged[slot] = true;
    RequestSlotColor(slot);
}
void CCharCreateContext::RequestSlotColor(uint32_t slot) {
    const CrContextSvcProcs& svc = crcontext::Svc();
    if (slot >= CREATE_SLOTS)
        return;
    const uint32_t bit = 1u << slot;
    // With no item in the slot a PvP character has nothing to dye, so a waiting request for it is
    // dropped. The color stays stored.
    if (IsPvp() && !m_slotItem[slot]) {
        WatchReady([&] { m_deferredMask &= ~bit; });
    } else {
        const uint32_t now = svc.TimeGetClockMs();
        // The same rule as for professions, with the dyes' own clock. Each early change restarts
        // the delay for all waiting slots.
        if (m_created || m_netRequestPending || now - m_colorTime < CREATE_COLOR_DELAY_MS) {
            WatchReady([&] {
                m_deferredMask |= bit;
                m_colorTime = now;
            });
        } else {
            SendSlotColor(slot);
        }
    }
    m_changedMask |= bit;
}
void CCharCreateContext::SendSlotColor(uint32_t slot) {
    const CrContextSvcProcs& svc = crcontext::Svc();
    if (slot >= CREATE_SLOTS || m_netRequestPending)
        return;
    // Cleared when an item is added to or removed from this slot.
    m_inFlightMask |= 1u << slot;
    m_colorTime = svc.TimeGetClockMs();
    BeginRequest();
    const uint32_t equip = SlotEquipSlot(slot);
    if (equip != CREATE_EQUIP_SLOT_NONE)
        svc.ItemSetEquipColor(equip, m_slotColor[slot]);
    m_slotColorChanged[slot] = false;
}

void CCharCreateContext::OnItemAdded(uint32_t item) {
    const CrContextSvcProcs& svc = crcontext::Svc();
    // The icon cached for this item id is freed before pages are told to draw the slot.
    svc.UiIconFree(item);
    const uint32_t equip = svc.ItemGetEquipSlot(item);
    for (uint32_t slot = 0; slot < CREATE_SLOTS; ++slot) {
        // Slots without an equip slot never match, even if the item has none either.
        if (crcontext::s_slotEquip[slot] != equip || equip == CREATE_EQUIP_SLOT_NONE)
            continue;
        m_slotItem[slot] = item;
        m_inFlightMask &= ~(1u << slot);
        // Handlers run while the request still counts as pending, because EndRequest comes last.
        Broadcast(CR_MSG_SLOT_ITEM, slot);
        break;
    }
    // Runs for any added item, also one that matches no slot, so the request cannot stay open
    // because of it.
    EndRequest();
}
void CCharCreateContext::OnItemRemoved(uint32_t item) {
    crcontext::Svc().UiIconFree(item);
    // Item 0 must not enter the loop: empty slots hold 0 and the first of them would match.
    for (uint32_t slot = 0; item && slot < CREATE_SLOTS; ++slot) {
        if (m_slotItem[slot] != item)
            continue;
        m_slotItem[slot] = 0;
        m_inFlightMask &= ~(1u << slot);
        Broadcast(CR_MSG_SLOT_ITEM, slot);
        break;
    }
    EndRequest();
}

// Sends at most one waiting request per call, and a profession goes before any dye because
// SendProfession passes all the colors along.
void CCharCreateContext::OnTick() {
    const CrContextSvcProcs& svc = crcontext::Svc();
    if (m_created || m_netRequestPending)
        return;
    const uint32_t now = svc.TimeGetClockMs();
    if (m_pendingProfession != CREATE_PROFESSION_NONE) {
        if (now - m_professionTime >= CREATE_PROFESSION_DELAY_MS)
            SendProfession(m_pendingProfession);
        // Also reached while the profession's delay is still running, so dyes wait behind it.
        return;
    }
    if (!m_deferredMask || now - m_colorTime < CREATE_COLOR_DELAY_MS)
        return;
    for (uint32_t slot = 0; slot < CREATE_SLOTS; ++slot) {
        const uint32_t bit = 1u << slot;
        if (!(m_deferredMask & bit))
            continue;
        // The send and the clearing of the bit count as one change to the outer check. The send
        // also restarts the dye clock, so the next waiting slot, taken in rising order, needs
        // another full delay.
        WatchReady([&] {
            SendSlotColor(slot);
            m_deferredMask &= ~bit;
        });
        return;
    }
}

void CCharCreateContext::BeginRequest() {
    // Refuses a second request; the first one stays marked as pending.
    if (m_netRequestPending) {
        LogMsg(LOG_ERROR, "Character creation: a request is already pending");
        return;
    }
    WatchReady([&] { m_netRequestPending = true; });
}
void CCharCreateContext::EndRequest() {
    // May be called with no request out: the flag stays false, readiness does not flip and nothing
    // is broadcast.
    WatchReady([&] { m_netRequestPending = false; });
}
