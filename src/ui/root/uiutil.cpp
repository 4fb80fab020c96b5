/*
 * Provides shared helpers for game windows: opening web addresses, playing sounds, and looking up
 * icons, names, districts, anchors, account features and key texts. Most questions to the game's
 * services go through the table held in s_utilProcs, fetched anew on each call, so a table
 * installed by UiUtilInstall takes effect from the next call. Web addresses take another road: the
 * three launch functions check their input and end in AskRootToOpen, which broadcasts a message
 * instead of opening anything itself.
 */
#include "ui/root/uiutil.h"

#include "base/rtl/err.h"
#include "base/rtl/log.h"
#include "base/rtl/str.h"
#include "base/rtl/upcall.h"
#include "base/util/file.h"
#include "base/util/url.h"
#include "event/frame/frame.h"
#include "event/frame/frameinput.h"
#include "sound/snd.h"
#include "net/gamelib/gmterritory.h"
#include "game/account/acctcli.h"
#include "const/const.h"
#include "const/constkey.h"
#include "const/consttext.h"
#include "game/mission/mscliapi.h"
#include "net/cli/gcaccount.h"
#include "pref/pref.h"
#include "ui/root/uiroot.h"
#include "ui/root/uistate.h"

#include <cmath>
#include <vector>

namespace {

constexpr int32_t TERRITORY_MAX = 6;
constexpr uint32_t DISTRICT_LANGUAGE_MAX = 10;

constexpr uint32_t SOUND_FLAGS = 0x2042;
constexpr uint32_t SOUND_FLAG_QUIET = 0x20;

// ---- The real operations ----

bool SysSkillIcons(uint32_t skill, uint32_t icons[2]) {
    // For an unknown skill the icons stay unwritten, so callers must look at the result before
    // reading them.
    const ConstSkillData* data = ConstSkillGet(skill);
    if (!data)
        return false;
    icons[0] = data->icon;
    icons[1] = data->iconAlt;
    return true;
}
bool SysIsTerritoryVariant() {
    return MissionCliIsTerritoryVariant() != 0;
}
bool SysMissionType(uint32_t mission, uint32_t* type) {
    const ConstMissionClientData* data = ConstMissionGet(mission);
    if (!data)
        return false;
    *type = data->mapType;
    return true;
}

constexpr UiUtilProcs s_utilDefaults = {
    .SndPlay = SndPlay,
    .ConstSkillGetIcons = SysSkillIcons,
    .MissionCliIsTerritoryVariant = SysIsTerritoryVariant,
    .GcGetTerritory = GcGetTerritory,
    .GcGetHomeTerritory = GcGetHomeTerritory,
    .MissionCliGetLanguage = MissionCliGetLanguage,
    .ConstMissionGetType = SysMissionType,
    .AccountCliFeatureGetAvailable = AccountCliFeatureGetAvailable,
    .ConstAccountGetFeatureText = ConstAccountGetFeatureText,
};
// constinit makes the compiler set this up before any code runs, so start-up code in other files
// can use it without depending on initialization order.
constinit CUpcall<UiUtilProcs> s_utilProcs(&s_utilDefaults);

const UiUtilProcs& UtilProcs() {
    return s_utilProcs.Get();
}

// The root frame asks the player and opens the page; it copies the address.
void AskRootToOpen(const char* url) {
    // Both the message and, for two of the three callers, the text it points to are locals. A
    // receiver must not keep the pointer after the broadcast.
    UiMsgUrl msg = {url};
    FrameBroadcastMsg(UI_MSG_OPEN_URL, &msg, nullptr);
}

// The feature ids each unlock kind counts, and the one whose name it shows.
struct FeatureKind {
    uint32_t named;
    uint32_t other; // 0: none
};
// Indexed by unlock kind, so the order of rows matters. An id should appear in one row only, since
// UiAccountFeatureGetKind returns the first match. A forgotten row would be filled with zeros and
// make feature 0 match that kind.
constexpr FeatureKind s_featureKinds[UI_ACCOUNT_FEATURE_KINDS] = {
    {5, 0}, {36, 0}, {4, 0}, {2, 44}, {3, 45},
};

const FeatureKind& KindOf(uint32_t kind) {
    ASSERTMSG(kind < UI_ACCOUNT_FEATURE_KINDS, "No valid case for switch variable '\"\"'");
    return s_featureKinds[kind];
}

// Distance of a frame's near edge, far edge and centre from the parent's along one axis.
uint32_t AnchorAxis(float position, float size, float parent, bool noCentre, uint32_t nearFlag,
                    uint32_t farFlag) {
    // Absolute values let a frame that sticks out of its parent still count by how far apart the
    // edges are. With position -5, size 10 and parent 100, the near distance is 5, the far one 95
    // and the centre one 50, so the near edge wins.
    const float nearDistance = std::fabs(position);
    const float farDistance = std::fabs(parent - (position + size));
    const float centreDistance = std::fabs(parent / 2 - (position + size / 2));
    // The centre must be strictly nearer than both edges. A frame that fills its parent has all
    // three distances at 0 and therefore keeps the near flag.
    if (!noCentre && centreDistance < nearDistance && centreDistance < farDistance)
        return 0;
    // A tie goes to the near edge. With position 52, size 10, parent 100 and noCentre, near is 52
    // and far 38, which gives the far flag.
    return farDistance < nearDistance ? farFlag : nearFlag;
}

} // namespace

void UiUtilInstall(const UiUtilProcs* procs) {
    s_utilProcs.Install(procs);
}

const UiUtilProcs& UiUtilDefaults() {
    return s_utilProcs.Null();
}

void UiLaunchUrl(uint32_t urlId) {
    ASSERTMSG(urlId != URL_ID_NONE, "urlId != URL_ID_NONE");
    ASSERTMSG(urlId < URL_IDS, "urlId < URL_IDS");
    char url[UI_URL_CHARS];
    UrlBuildDefault(urlId, sizeof url, url);
    // A valid id alone does not prove that an address was built, so an empty result stops here
    // rather than reaching the root frame.
    ASSERTMSG(url[0], "url[0]");
    AskRootToOpen(url);
}

void UiLaunchUrlString(const char* url) {
    ASSERTMSG(url, "url");
    ASSERTMSG(url[0], "url[0]");
    AskRootToOpen(url);
}

void UiLaunchUrlWide(const char16_t* url) {
    ASSERTMSG(url, "url");
    ASSERTMSG(url[0], "url[0]");
    // Sized from the text rather than fixed at UI_URL_CHARS, because one UTF-16 unit can need up
    // to three bytes in UTF-8.
    std::vector<char> utf8(StrUtf8Bytes(url));
    StrToUtf8(utf8.data(), url, unsigned(utf8.size()));
    ASSERTMSG(utf8[0], "url[0]");
    AskRootToOpen(utf8.data());
}

HANDLE UiPlaySound(const char16_t* name, bool quiet) {
    return UtilProcs().SndPlay(name, quiet ? SOUND_FLAGS | SOUND_FLAG_QUIET : SOUND_FLAGS);
}

void UiPlaySoundFile(uint32_t fileId) {
    char16_t path[FILE_ID_PATH_CHARS];
    FileIdToPath(fileId, path);
    // The handle is dropped, so a caller that needs it has to use UiPlaySound.
    UiPlaySound(path, false);
}

uint32_t UiSkillGetIconFile(uint32_t skill) {
    uint32_t icons[2];
    if (!UtilProcs().ConstSkillGetIcons(skill, icons)) {
        LogMsg(LOG_ERROR, "UiSkillGetIconFile: no skill %u", skill);
        return 0;
    }
    // A skill without a variant icon has 0 there and keeps its normal one: icons 300 and 0 give
    // 300 even in a variant territory.
    if (UtilProcs().MissionCliIsTerritoryVariant() && icons[1])
        return icons[1];
    return icons[0];
}

uint32_t UiTerritoryGetTextId(int32_t territory) {
    switch (territory) {
    case 0:
        return 2576;
    case 1:
        return 2580;
    case 2:
        return 2578;
    case 3:
        return 2581;
    case 4:
        return 2579;
    case 5:
    // Two territory values share one name, so a text id cannot be turned back into a territory.
    case 6:
        return 2577;
    case UI_TERRITORY_INTERNATIONAL:
        return 2575;
    default:
        return 100298;
    }
}

bool UiIsDistrictTerritory(int32_t territory) {
    return territory >= UI_TERRITORY_INTERNATIONAL && territory <= TERRITORY_MAX;
}

// Settles the territory first, because which languages are on offer depends on it, then the
// language, and last lets the mission override both. The outputs are written only at the end.
void UiGetPreferredDistrict(uint32_t mission, int32_t* territory, uint32_t* language) {
    // Rejects just the one value that stands for no mission. Other unknown ids pass and simply
    // skip the mission step below.
    ASSERTMSG(mission != MISSIONS, "MISSIONS != mission");
    ASSERTMSG(territory, "preferredTerritory");
    ASSERTMSG(language, "preferredLanguage");
    const UiUtilProcs& procs = UtilProcs();
    int32_t where = int32_t(PrefGetValue(UI_PREF_VALUE_DISTRICT_TERRITORY));
    uint32_t spoken = PrefGetValue(UI_PREF_VALUE_DISTRICT_LANGUAGE);
    // Signed, so that the international territory stays; a stored value below it names no
    // territory either.
    if (!UiIsDistrictTerritory(where)) {
        where = int32_t(procs.GcGetTerritory());
        if (!UiIsDistrictTerritory(where))
            where = int32_t(procs.GcGetHomeTerritory());
    }
    // GmDistrictLanguage hands back the language it was given when the territory offers it, so an
    // unequal result means it is not offered. In territory 2, a stored 6 with client language 4
    // ends as 4. The range test comes first, so an out-of-range stored value is not passed on.
    if (spoken > DISTRICT_LANGUAGE_MAX || GmDistrictLanguage(where, spoken) != spoken) {
        // The client's language when the territory has districts in it, else the one the
        // territory offers instead.
        spoken = GmDistrictLanguage(where, uint32_t(procs.MissionCliGetLanguage()));
    }
    uint32_t type = 0;
    if (procs.ConstMissionGetType(mission, &type) &&
        type == UI_MISSION_TYPE_INTERNATIONAL_DISTRICTS &&
        TerritorySameGroup(int32_t(procs.GcGetHomeTerritory()), UI_TERRITORY_INTERNATIONAL)) {
        where = UI_TERRITORY_INTERNATIONAL;
        // The language was chosen for the previous territory and has to be matched again:
        // territory 2 with language 3 becomes international with language 0.
        spoken = GmDistrictLanguage(UI_TERRITORY_INTERNATIONAL, spoken);
    }
    *territory = where;
    *language = spoken;
}

uint32_t UiCalcAnchorFlags(const Coord2f& position, const Coord2f& size, const Coord2f& parent,
                           bool noCentre) {
    // Each axis adds at most one flag. In a 100 by 100 parent, a 10 by 10 frame at (40, 85) is
    // nearest the centre across and the top edge upward, so the result is FRAME_ANCHOR_TOP alone.
    return AnchorAxis(position.x, size.x, parent.x, noCentre, FRAME_ANCHOR_LEFT,
                      FRAME_ANCHOR_RIGHT) |
           AnchorAxis(position.y, size.y, parent.y, noCentre, FRAME_ANCHOR_BOTTOM,
                      FRAME_ANCHOR_TOP);
}

uint32_t UiAccountFeatureGetOwned(uint32_t kind) {
    const FeatureKind& features = KindOf(kind);
    const UiUtilProcs& procs = UtilProcs();
    // Kinds with two features report the sum: 4 available of feature 2 and 5 of feature 44 make 9
    // for kind 3.
    uint32_t owned = procs.AccountCliFeatureGetAvailable(features.named);
    if (features.other)
        owned += procs.AccountCliFeatureGetAvailable(features.other);
    return owned;
}

uint32_t UiAccountFeatureGetTextId(uint32_t kind) {
    // The name comes from the first feature even if only the second one is owned.
    return UtilProcs().ConstAccountGetFeatureText(KindOf(kind).named);
}

uint32_t UiAccountFeatureGetKind(uint32_t featureId) {
    // Either id of a row leads to its kind, so 2 and 44 both give 3. The test for a nonzero second
    // id keeps feature 0 from matching rows that have none.
    for (uint32_t kind = 0; kind < UI_ACCOUNT_FEATURE_KINDS; ++kind)
        if (s_featureKinds[kind].named == featureId ||
            (s_featureKinds[kind].other && s_featureKinds[kind].other == featureId))
            return kind;
    return UI_ACCOUNT_FEATURE_KIND_NONE;
}

const char16_t* UiControlKeyText(uint32_t controlKey, bool unboundShowsKey) {
    unsigned index = 0;
    uint32_t osKey = 0;
    // One call with index 0 fetches just the first bound key; further bindings are not looked at.
    if (!FrameEnumOsKeys(controlKey, &index, &osKey)) {
        if (!unboundShowsKey)
            return nullptr;
        osKey = controlKey;
    }
    return ConstKeyGetText(osKey);
}
