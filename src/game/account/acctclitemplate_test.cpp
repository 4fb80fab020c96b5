/*
 * Checks that the account template store keeps its records, the text files under the Templates
 * folder and its notices in step. The tests save, load, rename and remove through the client
 * functions, then compare file text, record names and recorded messages. Ids come from the ADDED
 * notices or from folder walks. Error variables start at 99, so a value that was never written
 * shows up, and a small fake constant table stands behind the skill and attribute lookups.
 */
#include "game/account/acctcli.h"

#include <set>
#include <string>

#include "base/rtl/array.h"
#include "game/account/acctconst_test_util.h"
#include "tests/comm/userdata_fixture.h"

namespace {

using svckit::NoticeRecorder;

// The fake constants sit behind one process-wide pointer, so each test installs them after the
// base setup and takes them out before the base teardown; left in place, they would answer for the
// next test too. The four watched messages are the ones read back through NoticeRecorder.
class AcctTemplateStoreTest : public commtest::UserDataTest {
  protected:
    void SetUp() override {
        UserDataTest::SetUp();
        AcctConstSetProcsForTest(&ACCT_CONST_FAKE);
        ui.Watch(UI_MSG_ACCOUNT_TEMPLATE_ADDED);
        ui.Watch(UI_MSG_ACCOUNT_TEMPLATE_CHANGED);
        ui.Watch(UI_MSG_ACCOUNT_TEMPLATE_REMOVED);
        ui.Watch(UI_MSG_ACCOUNT_TEMPLATES_LOADED);
    }
    void TearDown() override {
        AcctConstSetProcsForTest(nullptr);
        UserDataTest::TearDown();
    }
    std::string Skills() const { return Root() + "/Templates/Skills/"; }
    std::string Equipment() const { return Root() + "/Templates/Equipment/"; }
    static AccountTemplateDataSkill Skill(uint32_t primary) {
        // Zeroed first, so the template has no secondary profession, no attributes and only empty
        // skill slots. That is valid for a primary from 1 to 10.
        AccountTemplateDataSkill data{};
        data.profPrimary = primary;
        return data;
    }
    static std::u16string Name(uint32_t id) { return AccountCliTemplateGetName(id); }
    // A skill template's id by its name, looked for at the top and below "Fire" and "Old".
    static uint32_t Find(const std::u16string& name) {
        // Walks start from id 0, so 0 is free to mean that no name matched. An empty filter finds
        // only top-level templates, which is why the two folders are tried as well.
        for (const char16_t* filter : {u"", u"Fire\\", u"Old\\"}) {
            uint32_t id = 0;
            while (AccountCliTemplateNextInFolder(ACCOUNT_TEMPLATE_TYPE_SKILL, filter, &id))
                if (Name(id) == name)
                    return id;
        }
        return 0;
    }
    // The ids a folder walk lists.
    static std::set<std::u16string> List(uint32_t type, const char16_t* filter, bool folders) {
        std::set<std::u16string> out;
        uint32_t id = 0;
        // Each call moves id on to the next match and returns false at the end. Collecting into a
        // set drops the order, so the checks do not depend on how ids were handed out.
        while (folders ? AccountCliTemplateNextDir(type, filter, &id)
                       : AccountCliTemplateNextInFolder(type, filter, &id))
            out.insert(folders ? AccountCliTemplateGetDirName(id) : Name(id));
        return out;
    }
};

TEST_F(AcctTemplateStoreTest, SaveCleansTheNameAndWritesTheCode) {
    uint32_t error = 99;
    // Cleaning drops the outer spaces, the dots, the slash and the question mark, leaving MyBuild.
    // A slash does not make a folder; a backslash does, as Sets\PvP further down shows.
    ASSERT_TRUE(AccountCliTemplateSaveSkill(ACCOUNT_TEMPLATE_STORE_LOCAL, u"  ..My/Build?  ",
                                            Skill(1), &error));
    EXPECT_EQ(error, ACCT_TEMPLATE_ERROR_NONE);
    // 30 bits of header, profession, attribute and width fields plus eight 8-bit skills make 94
    // bits, which flush to 12 bytes and are spelled as 16 letters.
    EXPECT_EQ(Read(Skills() + "MyBuild.txt"), "OQAAAAAAAAAAAAAA");
    const auto added = NoticeRecorder::Of(UI_MSG_ACCOUNT_TEMPLATE_ADDED);
    ASSERT_EQ(added.size(), 1u);
    const uint32_t id = uint32_t(added[0].value);
    EXPECT_EQ(Name(id), u"MyBuild");

    // The same name in other letter case overwrites the same record.
    AccountTemplateDataSkill other = Skill(2);
    ASSERT_TRUE(
        AccountCliTemplateSaveSkill(ACCOUNT_TEMPLATE_STORE_LOCAL, u"mybuild", other, &error));
    const auto changed = NoticeRecorder::Of(UI_MSG_ACCOUNT_TEMPLATE_CHANGED);
    ASSERT_EQ(changed.size(), 1u);
    // Carrying the id from the first save proves that the record was reused.
    EXPECT_EQ(changed[0].value, id);
    AccountTemplateDataSkill loaded;
    ASSERT_TRUE(AccountCliTemplateLoadData(id, &loaded, &error));
    EXPECT_EQ(loaded.profPrimary, 2u);

    AccountTemplateDataEquip equip{};
    equip.count = 1;
    equip.items[0] = {2, 5, 1, {7, 0, 0}, 3};
    ASSERT_TRUE(
        AccountCliTemplateSaveEquip(ACCOUNT_TEMPLATE_STORE_LOCAL, u"Sets\\PvP", equip, nullptr));
    // The backslash in the name becomes a folder on disk. This save also passes null for the
    // error, which the store has to accept.
    EXPECT_EQ(Read(Equipment() + "Sets/PvP.txt"), "PkZUBaOA");
}

// Names that would leave the template folder or that no file system keeps are refused.
TEST_F(AcctTemplateStoreTest, NamesOutsideTheFolderAreRefused) {
    // The first two have nothing left once dots and spaces go. The next three have an empty part
    // before, between or after backslashes. CON, nul and LPT1 are Windows device names, refused in
    // either letter case and in a subfolder too. The last two hold only control characters and
    // nothing at all.
    const char16_t* refused[] = {
        u" . . ", u"...",      u"\\abs", u"a\\\\b",   u"a\\",
        u"CON",   u"sub\\nul", u"LPT1",  u"\x01\x02", u"",
    };
    for (const char16_t* name : refused) {
        uint32_t error = 99;
        EXPECT_FALSE(
            AccountCliTemplateSaveSkill(ACCOUNT_TEMPLATE_STORE_LOCAL, name, Skill(1), &error))
            << std::string(name, name + std::char_traits<char16_t>::length(name));
        EXPECT_EQ(error, ACCT_TEMPLATE_ERROR_NAME);
    }
    // Dots and slashes are dropped, so ".." and absolute paths cannot be spelled.
    uint32_t error = 99;
    ASSERT_TRUE(AccountCliTemplateSaveSkill(ACCOUNT_TEMPLATE_STORE_LOCAL, u"../../etc/passwd",
                                            Skill(1), &error));
    EXPECT_TRUE(Exists(Skills() + "etcpasswd.txt"));
    ASSERT_TRUE(
        AccountCliTemplateSaveSkill(ACCOUNT_TEMPLATE_STORE_LOCAL, u"/tmp/x:y", Skill(1), &error));
    EXPECT_TRUE(Exists(Skills() + "tmpxy.txt"));
    // Only a whole name equal to a device name is refused; one that merely begins with CON passes.
    EXPECT_TRUE(
        AccountCliTemplateSaveSkill(ACCOUNT_TEMPLATE_STORE_LOCAL, u"CONSOLE", Skill(1), &error));
}

TEST_F(AcctTemplateStoreTest, LoadingListsFoldersAndFiles) {
    Write(Skills() + "Top.txt", "OQAAAAAAAAAAAAAA\r\n");
    Write(Skills() + "Builds/Fire/Hot.txt", "OQAAAAAAAAAAAAAA");
    Write(Skills() + "Old/Builds/Fire/Cold.txt", "garbage");
    Write(Skills() + "Builds/Fire/Old/Deep.txt", "PkJA");
    Write(Skills() + "A.B.txt", "OQAAAAAAAAAAAAAA");
    Write(Skills() + "notes.md", "not a template");
    AccountCliTemplateLoadStore(ACCOUNT_TEMPLATE_TYPE_SKILL);
    // Readiness is kept per template type, so loading skills leaves equipment unready.
    EXPECT_TRUE(AccountCliTemplateIsReady(ACCOUNT_TEMPLATE_TYPE_SKILL));
    EXPECT_FALSE(AccountCliTemplateIsReady(ACCOUNT_TEMPLATE_TYPE_EQUIP));
    ASSERT_EQ(NoticeRecorder::Of(UI_MSG_ACCOUNT_TEMPLATES_LOADED).size(), 1u);

    EXPECT_EQ(List(ACCOUNT_TEMPLATE_TYPE_SKILL, u"", true),
              (std::set<std::u16string>{u"Builds", u"Old"}));
    EXPECT_EQ(List(ACCOUNT_TEMPLATE_TYPE_SKILL, u"Builds\\", true),
              (std::set<std::u16string>{u"Builds\\Fire", u"Old\\Builds\\Fire"}));
    EXPECT_EQ(List(ACCOUNT_TEMPLATE_TYPE_SKILL, u"", false),
              (std::set<std::u16string>{u"Top", u"AB"}));
    EXPECT_EQ(List(ACCOUNT_TEMPLATE_TYPE_SKILL, u"Fire\\", false),
              (std::set<std::u16string>{u"Hot", u"Cold"}));

    struct Case {
        const char16_t* name;
        bool ok;
        uint32_t error;
    } cases[] = {
        {u"Top", true, ACCT_TEMPLATE_ERROR_NONE}, // a trailing line break is ignored
        {u"Hot", true, ACCT_TEMPLATE_ERROR_NONE},
        {u"Cold", false, ACCT_TEMPLATE_ERROR_DATA}, // not a code
        {u"Deep", false, ACCT_TEMPLATE_ERROR_DATA}, // an equipment code
        {u"AB", false, ACCT_TEMPLATE_ERROR_FILE},   // listed cleaned, AB.txt does not exist
    };
    for (const Case& c : cases) {
        const uint32_t found = Find(c.name);
        ASSERT_NE(found, 0u) << std::string(c.name, c.name + 4);
        AccountTemplateDataSkill data;
        uint32_t error = 99;
        EXPECT_EQ(AccountCliTemplateLoadData(found, &data, &error), c.ok);
        EXPECT_EQ(error, c.error);
    }

    AccountCliTemplateUnload(ACCOUNT_TEMPLATE_TYPE_SKILL);
    EXPECT_FALSE(AccountCliTemplateIsReady(ACCOUNT_TEMPLATE_TYPE_SKILL));
    // One notice for each listed template: Top, Hot, Cold, Deep and AB. Folders and notes.md add
    // none.
    EXPECT_EQ(NoticeRecorder::Of(UI_MSG_ACCOUNT_TEMPLATE_REMOVED).size(), 5u);
    EXPECT_TRUE(List(ACCOUNT_TEMPLATE_TYPE_SKILL, u"", false).empty());
}

TEST_F(AcctTemplateStoreTest, RenameRemoveAndIdReuse) {
    uint32_t error = 99;
    ASSERT_TRUE(
        AccountCliTemplateSaveSkill(ACCOUNT_TEMPLATE_STORE_LOCAL, u"One", Skill(1), &error));
    ASSERT_TRUE(
        AccountCliTemplateSaveSkill(ACCOUNT_TEMPLATE_STORE_LOCAL, u"Two", Skill(2), &error));
    const auto added = NoticeRecorder::Of(UI_MSG_ACCOUNT_TEMPLATE_ADDED);
    // Notices are kept in the order of sending, so the first belongs to One and the second to Two.
    const uint32_t one = uint32_t(added[0].value), two = uint32_t(added[1].value);

    // Onto an existing file: refused, both kept.
    AccountCliTemplateRename(one, u"Two", &error);
    EXPECT_EQ(error, ACCT_TEMPLATE_ERROR_FILE);
    EXPECT_TRUE(Exists(Skills() + "One.txt"));
    EXPECT_EQ(Name(one), u"One");

    AccountCliTemplateRename(one, u"Three", &error);
    EXPECT_EQ(error, ACCT_TEMPLATE_ERROR_NONE);
    EXPECT_FALSE(Exists(Skills() + "One.txt"));
    EXPECT_EQ(Read(Skills() + "Three.txt"), "OQAAAAAAAAAAAAAA");

    ASSERT_TRUE(AccountCliTemplateRemove(two, &error));
    EXPECT_FALSE(Exists(Skills() + "Two.txt"));
    // The most recently freed id comes back first.
    ASSERT_TRUE(
        AccountCliTemplateSaveSkill(ACCOUNT_TEMPLATE_STORE_LOCAL, u"Four", Skill(3), &error));
    EXPECT_EQ(NoticeRecorder::Of(UI_MSG_ACCOUNT_TEMPLATE_ADDED).back().value, two);
    // A file that is gone cannot be removed: the record stays.
    std::filesystem::remove(Skills() + "Four.txt");
    EXPECT_FALSE(AccountCliTemplateRemove(two, &error));
    EXPECT_EQ(error, ACCT_TEMPLATE_ERROR_FILE);
    EXPECT_EQ(Name(two), u"Four");
}

// Names in other letter case name the same template, so they reach the same file: a second
// file beside it would leave the record's data and its file telling different stories.
TEST_F(AcctTemplateStoreTest, LetterCaseVariantsWriteTheRecordsOwnFile) {
    uint32_t error = 99;
    ASSERT_TRUE(
        AccountCliTemplateSaveSkill(ACCOUNT_TEMPLATE_STORE_LOCAL, u"Build", Skill(1), &error));
    const uint32_t id = uint32_t(NoticeRecorder::Of(UI_MSG_ACCOUNT_TEMPLATE_ADDED).at(0).value);
    ASSERT_TRUE(
        AccountCliTemplateSaveSkill(ACCOUNT_TEMPLATE_STORE_LOCAL, u"BUILD", Skill(2), &error));
    // The code for a primary of 2 shows that the second save reached the first file, whose
    // spelling is kept.
    EXPECT_EQ(Read(Skills() + "Build.txt"), "OgAAAAAAAAAAAAAA");
    EXPECT_FALSE(Exists(Skills() + "BUILD.txt"));

    // Renaming onto its own name in other case finds its own file there: refused, kept.
    AccountCliTemplateRename(id, u"build", &error);
    EXPECT_EQ(error, ACCT_TEMPLATE_ERROR_FILE);
    EXPECT_EQ(Name(id), u"Build");
    EXPECT_EQ(Read(Skills() + "Build.txt"), "OgAAAAAAAAAAAAAA");
    EXPECT_FALSE(Exists(Skills() + "build.txt"));
    EXPECT_TRUE(NoticeRecorder::Of(UI_MSG_ACCOUNT_TEMPLATE_REMOVED).empty());
}

// A template listed but never loaded is renamed with its file's content, not an empty one.
TEST_F(AcctTemplateStoreTest, RenamingAnUnloadedTemplateKeepsItsCode) {
    Write(Skills() + "Saved.txt", "OwUTwUroQ6FEAg+AtGAAAYBAAAA");
    AccountCliTemplateLoadStore(ACCOUNT_TEMPLATE_TYPE_SKILL);
    uint32_t id = 0;
    ASSERT_TRUE(AccountCliTemplateNextInFolder(ACCOUNT_TEMPLATE_TYPE_SKILL, u"", &id));
    uint32_t error = 99;
    // Nothing has called AccountCliTemplateLoadData for this id, so the rename must take the
    // content from Saved.txt itself. The text in Moved.txt has to come out letter for letter the
    // same.
    AccountCliTemplateRename(id, u"Moved", &error);
    EXPECT_EQ(error, ACCT_TEMPLATE_ERROR_NONE);
    EXPECT_EQ(Read(Skills() + "Moved.txt"), "OwUTwUroQ6FEAg+AtGAAAYBAAAA");
    EXPECT_EQ(AccountCliTemplateGetCodeType(u"OwUTwUroQ6FEAg+AtGAAAYBAAAA"),
              ACCT_TEMPLATE_KIND_SKILL);
    EXPECT_EQ(AccountCliTemplateGetCodeType(u"PkJA"), ACCT_TEMPLATE_KIND_EQUIP);
    // A single letter carries 6 bits, too few for either kind of body.
    EXPECT_EQ(AccountCliTemplateGetCodeType(u"x"), ACCT_TEMPLATE_KIND_INVALID);
}

} // namespace
