/*
 * Runs the command-line parameter module against argument lists supplied by the tests in place of
 * the real process's arguments. The fixture installs a fake argument source, its Parse helper
 * fills the list that source hands out, and Snapshot renders every parameter that is not at its
 * default as text, so one comparison also shows that nothing else changed. Parsing takes effect
 * once until a reset, so a test that wants a second parse to count must call ParamResetForTest
 * first.
 */
#include "os/param/param.h"

#include "base/rtl/array.h"
#include "base/rtl/cmd.h"
#include "base/rtl/log.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using std::u16string;

// Shared between Parse, which fills it, and FakeProcessArgs, which is installed as a plain
// function and so has no other way to receive the list.
std::vector<u16string> s_args;

// Appends the strings end to end, each with its terminator (hence size() + 1), and returns the
// number of strings, not of characters.
unsigned FakeProcessArgs(CArray<char16_t>* args) {
    for (const u16string& a : s_args)
        args->AddArray(a.c_str(), unsigned(a.size() + 1));
    return unsigned(s_args.size());
}

// Converts character by character, so the result is exact for ASCII text only, which is all these
// tests use.
std::string Narrow(const u16string& text) {
    return std::string(text.begin(), text.end());
}

// Parses the given arguments as the process's own, after a program path.
class ParamTest : public testing::Test {
  protected:
    void SetUp() override {
        // Clears the parse-done word as well, without which the parse in this test could return at
        // once.
        ParamResetForTest();
        CmdSetProcessArgsProc(&FakeProcessArgs);
    }
    void TearDown() override {
        CmdSetProcessArgsProc(nullptr);
        ParamResetForTest();
    }
    static void Parse(std::vector<u16string> args) {
        // Replaces the list rather than adding to it. Nothing is reset here, so a second Parse in
        // one test shows what a repeated parse does.
        s_args = {u"/opt/qv/qv"};
        s_args.insert(s_args.end(), args.begin(), args.end());
        ParamParseCommandLine();
    }
    // Every parameter as one text, to compare whole states.
    static std::string Snapshot() {
        // Flags come first, then strings, then values, each group by rising id and each item
        // followed by a space. For example, "-port=7130" with "-bmp" gives "f1=1 v51=7130 ". Zero
        // and empty parameters are left out, so an untouched state is the empty string.
        std::string out;
        for (uint32_t id = PARAM_FLAG_FIRST; id < PARAM_FLAG_FIRST + PARAM_FLAG_COUNT; ++id)
            if (ParamGetFlag(id))
                out += "f" + std::to_string(id) + "=" + std::to_string(ParamGetFlag(id)) + " ";
        for (uint32_t id = PARAM_STRING_FIRST; id < PARAM_STRING_FIRST + PARAM_STRING_COUNT; ++id)
            if (ParamGetString(id)[0])
                out += "s" + std::to_string(id) + "=" + Narrow(ParamGetString(id)) + " ";
        for (uint32_t id = PARAM_VALUE_FIRST; id < PARAM_VALUE_FIRST + PARAM_VALUE_COUNT; ++id)
            if (ParamGetValue(id))
                out += "v" + std::to_string(id) + "=" + std::to_string(ParamGetValue(id)) + " ";
        return out;
    }
};

} // namespace

// Each option, given alone, sets exactly its own parameter.
TEST_F(ParamTest, EveryOptionFillsItsParameter) {
    struct Case {
        const char16_t* arg;
        const char* state;
    } cases[] = {
        {u"-authsrv=10.0.0.1:7130", "s40=10.0.0.1:7130 "},
        {u"-bmp", "f1=1 "},
        {u"-character=Ayla", "s41=Ayla "},
        {u"-diag", "f3=1 "},
        {u"-dsound", "f4=1 "},
        {u"-dx8", "f6=1 "},
        {u"-email=a@b.example", "s42=a@b.example "},
        {u"-exit", "f38=1 "},
        {u"-fps=75", "v53=75 "},
        {u"-fqdn", "f9=1 "},
        {u"-lodfull", "f12=1 "},
        {u"-image", "f5=1 "},
        {u"-map=north", "s43=north "},
        {u"-mce", "f25=1 "},
        {u"-mute", "f15=1 "},
        {u"-newauth", "f35=1 "},
        {u"-oldauth", "f23=1 "},
        {u"-oldfov", "f21=1 "},
        {u"-password=pw", "s45=pw "},
        {u"-perf", "f22=1 "},
        {u"-port=6112", "v51=6112 "},
        {u"-portal=cfg", "s49=cfg "},
        {u"-portaldll=lib", "s48=lib "},
        {u"-repair", "f26=1 "},
        {u"-resetmap", "f27=1 "},
        {u"-nofqdn", "f8=1 "},
        {u"-noshaders", "f18=1 "},
        {u"-nosound", "f19=1 "},
        {u"-noui", "f20=1 "},
        {u"-sndasio", "f28=1 "},
        {u"-sndfastbuf", "f29=1 "},
        {u"-sndwinmm", "f30=1 "},
        {u"-uninstall", "f33=1 "},
        {u"-update", "f34=1 "},
        {u"-windowed", "f36=1 "},
        {u"-prefresetlocal", "f37=1 "},
    };
    // Ties the table to the number of options: a row added or dropped has to be matched here.
    static_assert(std::size(cases) == 36);
    for (const Case& c : cases) {
        ParamResetForTest();
        Parse({c.arg});
        EXPECT_EQ(Snapshot(), c.state) << Narrow(c.arg);
    }
}

TEST_F(ParamTest, CommandLineForms) {
    // Covers a slash as the option mark, upper case, a value in the next argument, and a value
    // with a space kept whole. "-perf-" stores zero, so f22 is absent from the snapshot, and
    // "-mutebmp" sets both f15 and f1.
    Parse({u"/mce", u"-WINDOWED", u"-port", u"7130", u"-email", u"two words", u"-perf-",
           u"-mutebmp"});
    EXPECT_EQ(Snapshot(), "f1=1 f15=1 f25=1 f36=1 s42=two words v51=7130 ");
}

TEST_F(ParamTest, AnEmptyCommandLineLeavesTheDefaults) {
    Parse({});
    EXPECT_EQ(Snapshot(), "");
    for (uint32_t id = PARAM_STRING_FIRST; id < PARAM_STRING_FIRST + PARAM_STRING_COUNT; ++id) {
        // Asserted rather than expected, because the next line reads through the pointer.
        ASSERT_NE(ParamGetString(id), nullptr);
        EXPECT_EQ(ParamGetString(id)[0], 0);
    }
    EXPECT_EQ(ParamGetString(PARAM_STRING_PLAYBACK)[0], 0);
}

TEST_F(ParamTest, ErrorsAreSilentAndKeepWhatParsedBeforeThem) {
    // The missing f3 in the result shows that "-diag", which stands after the stop, was not read.
    Parse({u"-bmp", u"-nosuch", u"-port=12x", u"-diag"});
    // "-nosuch" is no option and no positional argument: the parse stops there.
    EXPECT_EQ(Snapshot(), "f1=1 ");
}

TEST_F(ParamTest, LongStringsAreCut) {
    // 300 characters exceed the 260-character buffer, so 259 and a terminator remain. The parser
    // and the setter are both held to this limit.
    const u16string longName(300, u'n');
    Parse({u"-character=" + longName});
    EXPECT_EQ(u16string(ParamGetString(PARAM_STRING_CHARACTER)), longName.substr(0, 259));
    EXPECT_TRUE(ParamSetString(PARAM_STRING_MAP, longName.c_str()));
    EXPECT_EQ(u16string(ParamGetString(PARAM_STRING_MAP)).size(), 259u);
}

TEST_F(ParamTest, OnlyTheFirstParseCounts) {
    Parse({u"-email=first@example.org"});
    EXPECT_TRUE(ParamSetString(PARAM_STRING_EMAIL, u"changed"));
    EXPECT_TRUE(ParamSetFlag(PARAM_FLAG_FQDN, 1));
    // Had this parse counted, the snapshot would show f1 and the second address. The setters still
    // work after the first parse, so their values are what must survive.
    Parse({u"-email=second@example.org", u"-bmp"});
    EXPECT_EQ(Snapshot(), "f9=1 s42=changed ");
}

TEST_F(ParamTest, AnOptionGivenTwiceKeepsTheLastValue) {
    // The forms are mixed on purpose: ":2" replaces "=1", a separate "b" replaces "=a", and
    // "-mute-" turns the flag back to zero, so f15 does not appear.
    Parse({u"-port=1", u"-map=a", u"-port:2", u"-map", u"b", u"-mute", u"-mute-"});
    EXPECT_EQ(Snapshot(), "s43=b v51=2 ");
}

TEST_F(ParamTest, SettersAcceptIdsWithoutOptions) {
    // No option fills flag 11. The 7 comes back unchanged, which shows that the setter stores the
    // word and does not reduce it to 1.
    EXPECT_TRUE(ParamSetFlag(11, 7));
    EXPECT_TRUE(ParamSetString(PARAM_STRING_RECORD, u"events.rtv"));
    EXPECT_EQ(ParamGetFlag(11), 7u);
    EXPECT_EQ(u16string(ParamGetString(50)), u"events.rtv");
    EXPECT_EQ(ParamGetValue(54), 0u);
}

TEST(ParamDeathTest, IdsOutsideTheirRangeAreFatal) {
    // The ids lie just outside the ranges on both sides. One unsigned comparison covers both: for
    // string id 38, 38 - 39 wraps to 4294967295, which is far above the count of 12.
    EXPECT_DEATH(
        ParamGetFlag(39),
        "flag - PARAM_FLAG_FIRST < \\(sizeof\\(s_flags\\) / sizeof\\(\\(s_flags\\)\\[0\\]\\)\\)");
    EXPECT_DEATH(ParamSetFlag(55, 1), "flag - PARAM_FLAG_FIRST");
    EXPECT_DEATH(ParamGetString(38), "string - PARAM_STRING_FIRST < \\(sizeof\\(s_strings\\)");
    EXPECT_DEATH(ParamGetString(51), "string - PARAM_STRING_FIRST");
    EXPECT_DEATH(ParamSetString(51, u""), "string - PARAM_STRING_FIRST");
    EXPECT_DEATH(ParamGetValue(50), "value - PARAM_VALUE_FIRST < \\(sizeof\\(s_values\\)");
    EXPECT_DEATH(ParamGetValue(55), "value - PARAM_VALUE_FIRST");
}

TEST_F(ParamTest, WipingThePasswordClearsItsWholeBuffer) {
    Parse({u"-password=correct horse battery", u"-email=e@example.org"});
    // The pointer is kept across the wipe and the later setter calls, so the test relies on
    // ParamGetString returning the parameter's own storage and not a copy.
    const char16_t* buffer = ParamGetString(PARAM_STRING_PASSWORD);
    EXPECT_EQ(u16string(buffer), u"correct horse battery");
    ParamWipePassword();
    for (unsigned i = 0; i < PARAM_STRING_CHARS; ++i)
        ASSERT_EQ(buffer[i], 0) << i;
    EXPECT_EQ(u16string(ParamGetString(PARAM_STRING_EMAIL)), u"e@example.org");
    // A shorter value leaves nothing of a longer one behind its terminator.
    ParamSetString(PARAM_STRING_PASSWORD, u"long secret value");
    // "ab" occupies indexes 0 and 1, so everything from index 2, the terminator included, must be
    // zero.
    ParamSetString(PARAM_STRING_PASSWORD, u"ab");
    for (unsigned i = 2; i < PARAM_STRING_CHARS; ++i)
        ASSERT_EQ(buffer[i], 0) << i;
}

namespace {

// Takes `count` terminated strings apart and checks that they use up the array exactly. "-mce" and
// "-nofqdn" take 5 + 8 = 13 characters, so a wrong count or a missing terminator makes the end
// differ.
std::vector<u16string> Split(const CArray<char16_t>& args, unsigned count) {
    std::vector<u16string> out;
    const char16_t* p = args.Ptr();
    for (unsigned i = 0; i < count; ++i) {
        out.emplace_back(p);
        p += out.back().size() + 1;
    }
    EXPECT_EQ(p, args.End());
    return out;
}

} // namespace

TEST_F(ParamTest, RelaunchArgumentsLeaveThePasswordOut) {
    // mkstemp writes the final name over the X's, so this has to be a writable array.
    char path[] = "/tmp/qv_param_XXXXXX";
    const int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    const std::string fileText = "-password \"hunter2 in file\" -portal=x";
    ASSERT_EQ(write(fd, fileText.data(), fileText.size()), ssize_t(fileText.size()));
    close(fd);
    const std::string narrowPath = path;

    // The password is given twice, first joined to its option name and then inside the option
    // file. The file is read at its place in the list, so its value is the later one and wins.
    Parse({u"-passwordhunter2", u"-email=a b@example.org", u"-mce", u"-port", u"7130",
           u"@" + u16string(narrowPath.begin(), narrowPath.end()), u"-nofqdn"});
    unlink(path);
    EXPECT_EQ(u16string(ParamGetString(PARAM_STRING_PASSWORD)), u"hunter2 in file");

    CArray<char16_t> args;
    const unsigned count = ParamBuildRelaunchArgs(&args);
    // "-port" and "7130" went in as two arguments and come back as one, and the option read from
    // the file appears as an ordinary argument.
    const std::vector<u16string> expected = {u"-email=a b@example.org", u"-mce", u"-port=7130",
                                             u"-portal=x", u"-nofqdn"};
    EXPECT_EQ(Split(args, count), expected);
    // Built with an explicit length, so the search runs past the terminators and covers all the
    // arguments.
    const u16string all(args.Ptr(), args.Count());
    EXPECT_EQ(all.find(u"hunter2"), u16string::npos);
    EXPECT_EQ(all.find(u"password"), u16string::npos);

    // The rebuilt arguments give the child the same parameters, less the password.
    std::string before = Snapshot();
    const std::string password = "s45=hunter2 in file ";
    // Stops the test here if the text is missing, since erase would throw on npos.
    ASSERT_NE(before.find(password), std::string::npos);
    before.erase(before.find(password), password.size());
    ParamResetForTest();
    Parse(expected);
    EXPECT_EQ(Snapshot(), before);
    EXPECT_EQ(ParamGetString(PARAM_STRING_PASSWORD)[0], 0);
}

// Only the item where the parse stopped is logged, without its value, so neither the log nor a
// crash report listing it can hold the password, whatever else is wrong on the command line.
TEST_F(ParamTest, TheStopIsNamedAndThePasswordNeverReachesTheLog) {
    // `logged` is the complete expected output, so an empty list means that nothing may be logged.
    // A bad value is reported and parsing goes on, while an unknown option, an unreadable option
    // file or a stray item ends it. The stray "2" is not shown because it may be the rest of a
    // password that contained a space.
    struct Case {
        std::vector<u16string> args;
        std::vector<u16string> logged;
    } cases[] = {
        {{u"-password", u"hunter2", u"-nosuch=hunter2", u"-port=hunter2", u"@/nonexistent"},
         {u"Options: unknown option '-nosuch=': it and the options after it were not read"}},
        {{u"-password:hunter2", u"-port=hunter2", u"@/nonexistent", u"hunter2"},
         {u"Options: option '-port' has a bad value",
          u"Options: cannot read the option file '/nonexistent': it and the options after it "
          u"were not read"}},
        {{u"-pasword=hunter2"},
         {u"Options: unknown option '-pasword=': it and the options after it were not read"}},
        {{u"-password=hunter", u"2"},
         {u"Options: an item that is not an option (not shown): it and the options after it "
          u"were not read"}},
        {{u"-mute", u"-password=hunter2"}, {}},
    };
    for (const Case& c : cases) {
        ParamResetForTest();
        // Opened before the parse so that it can deliver the messages of that parse.
        LogReader* reader = LogOpen(0);
        Parse(c.args);
        uint32_t severity;
        std::vector<u16string> texts;
        while (const char16_t* text = LogReadNext(reader, &severity))
            texts.emplace_back(text);
        LogClose(reader);
        EXPECT_EQ(texts, c.logged) << Narrow(c.args[0]);
    }
}
