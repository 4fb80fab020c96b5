// The template windows' frame tests: the controls' fixture with the small world of the template
// rules, a store of a few folders and templates held in memory, and what the windows told the
// chat, the store and the item client.
#pragma once

#include "base/rtl/handle.h"
#include "base/rtl/time.h"
#include "controls/ctlframelist.h"
#include "controls/ctlview.h"
#include "event/frame/frameapi.h"
#include "pref/pref.h"
#include "ui/controls/uictl_test_util.h"
#include "ui/controls/uictledit_test_util.h"
#include "ui/game/skills/controls/gmctlskimage.h"
#include "ui/game/skills/controls/gmctltexcache.h"
#include "ui/game/skills/templates/templateshelpers_test_util.h"
#include "ui/game/skills/templates/templateslist.h"
#include "ui/game/skills/templates/templatesstore.h"
#include "ui/game/skills/templates/templatessummary.h"

#include <map>
#include <string>
#include <vector>

namespace templatesframestest {

// The state behind the store, summary and chat fakes. SetUp assigns a new one, so these initial
// values are what each test starts from. Template paths are kept here but their builds are in the
// fake world, and a template needs both to be listed.
struct Store {
    bool ready[ACCOUNT_TEMPLATE_TYPES] = {true, true};
    std::map<uint32_t, std::pair<uint32_t, std::u16string>> dirs; // id: kind, full name
    std::map<uint32_t, std::u16string> paths;                     // template id: full name
    // One line of text for each logged store call, in order, such as "load 0" or "save skill
    // Mine"; tests compare whole lines.
    std::vector<std::string> calls;
    std::vector<std::u16string> chat;
    bool partyLocked = false;
    std::map<uint32_t, AccountTemplateDataEquip> equips; // by inventory
    // Reported by both save fakes; a value other than the none error makes them return false.
    uint32_t saveError = ACCT_TEMPLATE_ERROR_NONE;
    bool pvpContext = false;
    bool codexMap = false;
};
// Inline, so all test files that include this header share the one object.
inline Store s_store;

// Keeps only the low byte of each unit, which is enough for plain ASCII names in the call log.
inline std::string Narrow(const std::u16string& s) {
    std::string out;
    for (char16_t c : s)
        out += char(c);
    return out;
}

// Directly inside the folder (given without its leading backslash).
inline bool InFolder(const std::u16string& path, const char16_t* folder) {
    // The folder has to end in a backslash, or be empty for the root. For the folder "Sub\", the
    // path "Sub\Mine" matches, while "Sub\Deep\Mine" does not, because another backslash follows
    // the prefix.
    const std::u16string f = folder;
    return path.compare(0, f.size(), f) == 0 && path.find(u'\\', f.size()) == std::u16string::npos;
}

// An id without a stored build gives the number of kinds, which equals no real kind, so listings
// by kind pass over it.
inline uint32_t StoredKind(uint32_t id) {
    return templatestest::s_world.storedSkills.count(id)   ? uint32_t(ACCOUNT_TEMPLATE_TYPE_SKILL)
           : templatestest::s_world.storedEquips.count(id) ? uint32_t(ACCOUNT_TEMPLATE_TYPE_EQUIP)
                                                           : uint32_t(ACCOUNT_TEMPLATE_TYPES);
}

// The fake store answers from s_store and logs what it is asked to do. Loading and unloading leave
// the ready flags alone, so a test that needs a change sets them itself.
inline const TemplatesStoreProcs s_storeFake = {
    .isReady = [](uint32_t kind) { return s_store.ready[kind]; },
    .load = [](uint32_t kind) { s_store.calls.push_back("load " + std::to_string(kind)); },
    .unload = [](uint32_t kind) { s_store.calls.push_back("unload " + std::to_string(kind)); },
    .nextDir =
        [](uint32_t kind, const char16_t* folder, uint32_t* id) {
            // The caller passes the last id back and gets the next higher one. With folders 3 and
            // 7, an id of 0 leads to 3, then 7, then 0 with false. This relies on the map's
            // ascending order and on folder ids being above 0.
            for (const auto& [dir, d] : s_store.dirs)
                if (dir > *id && d.first == kind && InFolder(d.second, folder)) {
                    *id = dir;
                    return true;
                }
            *id = 0;
            return false;
        },
    .nextTemplate =
        [](uint32_t kind, const char16_t* folder, uint32_t* id) {
            // The same walk over the templates. The kind comes from the stored build, so a path
            // alone is not enough for a template to appear.
            for (const auto& [tpl, path] : s_store.paths)
                if (tpl > *id && StoredKind(tpl) == kind && InFolder(path, folder)) {
                    *id = tpl;
                    return true;
                }
            *id = 0;
            return false;
        },
    .dirName = [](uint32_t id) { return s_store.dirs[id].second.c_str(); },
    .templateName =
        [](uint32_t id) {
            // The name returned points into the stored path, so it holds only while that entry is
            // unchanged.
            const std::u16string& path = s_store.paths[id];
            // The part after the last backslash is the name: "Sub\Mine" gives "Mine" from offset
            // 4, and a path without a backslash is returned whole.
            const size_t slash = path.rfind(u'\\');
            return path.c_str() + (slash == std::u16string::npos ? 0 : slash + 1);
        },
    .templateStore = [](uint32_t) { return uint32_t(ACCOUNT_TEMPLATE_STORE_LOCAL); },
    .templateType = StoredKind,
    .storePath =
        [](uint32_t, char16_t* path, unsigned chars) {
            const char16_t folder[] = u"/data/Templates";
            // The bound counts units, not bytes, and includes the terminator: 15 characters and
            // the end make 16.
            for (unsigned i = 0; i < chars && i < sizeof(folder) / 2; ++i)
                path[i] = folder[i];
        },
    .saveSkill =
        [](uint32_t, const char16_t* name, const AccountTemplateDataSkill&, uint32_t* error) {
            // Logged before the error is chosen, so a failed save shows up in the calls too.
            s_store.calls.push_back("save skill " + Narrow(name));
            *error = s_store.saveError;
            return *error == ACCT_TEMPLATE_ERROR_NONE;
        },
    .saveEquip =
        [](uint32_t, const char16_t* name, const AccountTemplateDataEquip& data, uint32_t* error) {
            // The item count is part of the line, as in "save equip Gear items 1", so a test can
            // tell that the captured list reached the store.
            s_store.calls.push_back("save equip " + Narrow(name) + " items " +
                                    std::to_string(data.count));
            *error = s_store.saveError;
            return *error == ACCT_TEMPLATE_ERROR_NONE;
        },
    .remove =
        [](uint32_t id, uint32_t* error) {
            // Only logs and reports success; the entry stays in the maps, so a list read
            // afterwards still contains it.
            s_store.calls.push_back("remove " + std::to_string(id));
            *error = ACCT_TEMPLATE_ERROR_NONE;
            return true;
        },
    .rename =
        [](uint32_t id, const char16_t* name, uint32_t* error) {
            // The stored path keeps its old name; a test sees the rename only in the call log.
            s_store.calls.push_back("rename " + std::to_string(id) + " " + Narrow(name));
            *error = ACCT_TEMPLATE_ERROR_NONE;
        },
    .chat = [](uint32_t, const char16_t* coded) { s_store.chat.push_back(coded); },
    .partyLocked = [] { return s_store.partyLocked; },
    .requestEquipList =
        [](uint32_t inventory) { s_store.calls.push_back("equip " + std::to_string(inventory)); },
    .equipList =
        [](uint32_t inventory, AccountTemplateDataEquip* data) {
            // An inventory without a list yields zeroed data and false, which is how a test keeps
            // an equipment capture waiting until it adds the list.
            auto it = s_store.equips.find(inventory);
            *data = it == s_store.equips.end() ? AccountTemplateDataEquip{} : it->second;
            return it != s_store.equips.end();
        },
};

// Attribute names are made-up text ids, 2000 plus the attribute, so attribute 20 gives 2020 and
// each one can be told apart in the summary.
inline const TemplatesSummaryProcs s_summaryFake = {
    .pvpContext = [] { return s_store.pvpContext; },
    .codexMap = [] { return s_store.codexMap; },
    .attribName = [](uint32_t attrib) { return 2000 + attrib; },
};

// Skill pictures without icons: enough to be told their skills.
inline const GmCtlSkillImageProcs s_pictureFake = {
    .SkillGet =
        [](uint32_t skill) { return templatestest::Find(templatestest::s_world.skills, skill); },
    .IconFile = [](uint32_t) { return 0u; },
    .FileInArchive = [](uint32_t) { return true; },
    .DeviceCaps = [] { return 0x8000u; },
    .ControlledAgent = [] { return templatestest::PLAYER; },
    .Target = [] { return 0u; },
    .Validate = [](uint32_t) { return false; },
    .Allegiance = [](uint32_t) { return 0u; },
    .StatusKind = [](uint32_t) { return 0u; },
    .AgentFlags = [](uint32_t) { return 0u; },
    .Observer = [] { return false; },
    .AgentInventory = [](uint32_t) { return 0u; },
    .WeaponType = [](uint32_t, uint32_t*) { return false; },
};

constexpr uint64_t TEMPLATES_TEST_FILE_TIME = 133000000000000000ull;

// An empty counted object, there only so that a texture handle has something to refer to.
class PictureTexture : public CRefObject {};
// Each load makes a new handle whatever the file, and converting gives back the same handle, so no
// image data or graphics device is needed.
inline const GmCtlTextureCacheProcs s_pictureCacheFake = {
    .Load = [](uint32_t) -> HGrTexture {
        return HandleCreate(new PictureTexture, "HGrTexture", HANDLE_KEY('t', 'p', 'l', 't'),
                            nullptr, nullptr);
    },
    .Convert = [](HGrTexture loaded, const GmCtlTextureConversion&) { return loaded; },
};

// Base of the template window tests. It puts the fakes in place of the real services for one test
// and withdraws them afterwards. Derived fixtures must call its SetUp before they fill the world
// or the store, since it resets both.
class TemplatesFrameTest : public uiskintest::UiCtlTextTest {
  protected:
    void SetUp() override {
        // The picture fakes go in before the base SetUp and come out after the base TearDown, so
        // they cover the whole life of the frames.
        GmCtlSkillImageInstall(&s_pictureFake);
        SkillImageCacheSetProcs(&s_pictureCacheFake);
        UiCtlTextTest::SetUp();
        // The fixture's context is new: give its clock a start for whoever reads it.
        TimeContextSet(TEMPLATES_TEST_FILE_TIME, 0);
        PrefResetForTest();
        PrefInit(); // the rename dialog's window class reads the Escape preference
        // World and store are assigned in place, so the installed fakes, which refer to these
        // objects by name, see the new state.
        templatestest::s_world = templatestest::World{};
        s_store = Store{};
        TemplatesInstall(&templatestest::s_fake);
        AcctConstSetProcsForTest(&ACCT_CONST_FAKE);
        TemplatesStoreInstall(&s_storeFake);
        TemplatesSummaryInstall(&s_summaryFake);
    }
    void TearDown() override {
        // The template fakes are withdrawn in the reverse order of their installation, while the
        // base fixture is still up.
        TemplatesSummaryInstall(nullptr);
        TemplatesStoreInstall(nullptr);
        AcctConstSetProcsForTest(nullptr);
        TemplatesInstall(nullptr);
        TextReleaseBuffers();
        PrefResetForTest();
        UiCtlTextTest::TearDown();
        GmCtlSkillImageInstall(nullptr);
        SkillImageCacheSetProcs(nullptr);
    }
    // A skill template of the primary profession, stored under the path.
    static void StoreSkill(uint32_t id, const std::u16string& path, uint32_t primary) {
        // The first skill is 100 plus the id, so template 3 holds skill 103 and a test can
        // recognise whose build is shown. The build and the path go into separate maps, and
        // listing needs both.
        AccountTemplateDataSkill data{};
        data.profPrimary = primary;
        data.skill[0] = 100 + id;
        templatestest::s_world.storedSkills[id] = data;
        s_store.paths[id] = path;
    }
    static void StoreDir(uint32_t id, uint32_t kind, const std::u16string& name) {
        // The name is the full path without a backslash at its end; with one, the folder would
        // seem to lie a level deeper and would not be listed.
        s_store.dirs[id] = {kind, name};
    }
    // The entry list of a template list frame.
    static uint32_t Entries(uint32_t list) {
        // Gives 0 when the list has no entry view.
        const uint32_t view = FrameGetChild(list, TEMPLATES_LIST_CHILD_ENTRIES);
        return view ? CtlViewGetPage(view) : 0;
    }
    static std::vector<uint32_t> Codes(uint32_t list) {
        return ctltest::FrameListCodes(Entries(list));
    }
    static TemplatesListSelection Selection(uint32_t list) {
        // Starts from 99 so that a message left unanswered is not mistaken for a real selection of
        // 0.
        TemplatesListSelection select = {99, 99};
        FrameSendMsg(list, TEMPLATES_LIST_MSG_GET_SELECTION, &select, nullptr);
        return select;
    }
    static void Select(uint32_t list, uint32_t id, uint32_t isTemplate) {
        TemplatesListSelection select = {id, isTemplate};
        FrameSendMsg(list, TEMPLATES_LIST_MSG_SELECT, &select, nullptr);
    }
    static std::u16string Path(uint32_t list) {
        // Zeroed first, so an unanswered request reads as an empty path.
        char16_t path[TEMPLATES_LIST_PATH_CHARS] = {};
        FrameSendMsg(list, TEMPLATES_LIST_MSG_GET_PATH, path, nullptr);
        return path;
    }
    // Packs a number into a pointer-sized message parameter, such as the buffer size sent along
    // with a request for text.
    static void* W(uintptr_t v) { return reinterpret_cast<void*>(v); }
};

} // namespace templatesframestest
