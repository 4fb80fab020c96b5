/*
 * Drives the parser through its public calls and checks the value words, the return value and the
 * text of the reports. Parser owns a handle and a Recorder whose address travels as the callback
 * parameter, so reports and unknown tokens of later parses on the same object pile up behind the
 * earlier ones. Table-driven tests therefore build a fresh Parser for each case. Response file
 * tests write real files into a temporary folder. The kept folder, the load and process-argument
 * procedures and the current folder belong to the whole process, so a test that changes one has to
 * put it back.
 */
#include "base/rtl/cmd.h"

#include "base/rtl/array.h"
#include "base/rtl/str.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using std::u16string;

// Turns each UTF-16 unit from 0x80 up into one question mark, so a surrogate pair prints as two.
// The result suits labels, and comparisons only where the text is ASCII.
std::string Narrow(const char16_t* text) {
    std::string out;
    for (; *text; ++text)
        out += *text < 0x80 ? char(*text) : '?';
    return out;
}

// Holds copies of the texts, so a test can look at them after the parse has returned.
struct Report {
    unsigned code;
    u16string message;
    u16string text1;
    u16string text2;
};

// Collects error reports and the tokens offered as unknown arguments.
struct Recorder {
    std::vector<Report> reports;
    std::vector<u16string> unknown;
    // The answer Unknown gives. While it is false, a token without a place ends the parse with
    // "Too many arguments".
    bool acceptUnknown = false;

    static void Error(const char16_t* message, unsigned code, const char16_t* text1,
                      const char16_t* text2, void* param) {
        // Either text may be null, as for "Too few arguments", and a string cannot be built from a
        // null pointer, so null is stored as empty text.
        static_cast<Recorder*>(param)->reports.push_back(
            {code, message, text1 ? text1 : u"", text2 ? text2 : u""});
    }
    static bool Unknown(const char16_t* token, void* param) {
        auto* self = static_cast<Recorder*>(param);
        // The token is recorded before the answer is given, so refused tokens are listed too.
        self->unknown.push_back(token);
        return self->acceptUnknown;
    }
    // Gives one line per report, such as "[4] Too many arguments: c", for failure output.
    std::string Messages() const {
        std::string out;
        for (const Report& r : reports)
            out += "[" + std::to_string(r.code) + "] " + Narrow(r.message.c_str()) + "\n";
        return out;
    }
};

// A parser over a table, closed at the end of the scope.
class Parser {
  public:
    Parser(const CmdArgDef* defs, unsigned count) : m_handle(CmdParserCreate(defs, count)) {}
    // The destructor closes the handle, so a Parser must not be copied: the copy would close the
    // same handle again.
    ~Parser() { HandleClose(m_handle); }
    bool Parse(const char16_t* text) {
        return CmdParse(m_handle, &Recorder::Unknown, &Recorder::Error, text, &m_rec);
    }
    // Pointers are passed on as they are, so the strings must live until the call returns. An
    // empty vector gives a count of 0 and a data pointer that may be null.
    bool ParseArgs(std::vector<const char16_t*> args) {
        return CmdParseArgs(m_handle, &Recorder::Unknown, &Recorder::Error, unsigned(args.size()),
                            args.data(), &m_rec);
    }
    // CmdGetString returns the raw value word for every type, so flags and numbers are read
    // through it as well.
    uintptr_t Word(uint32_t id) { return CmdGetString(m_handle, id); }
    // Use it only for string arguments: the word is taken as an address. It relies on a string
    // that was never given reading as empty text and not as null.
    u16string Str(uint32_t id) { return reinterpret_cast<const char16_t*>(Word(id)); }
    const CmdArg* Arg(uint32_t id) { return CmdGetArg(m_handle, id); }
    HCmdParser m_handle;
    Recorder m_rec;
};

// Ids run from 1 to 9. Leaving 0 undefined matters to the death test, which expects a lookup of 0
// to be fatal.
enum : uint32_t { ID_PORT = 1, ID_SOUND, ID_LOUD, ID_A, ID_B, ID_NAME, ID_COUNT, ID_SCALE, ID_BIG };

// Has no positional rows, so a stray token goes straight to the unknown-argument procedure. The
// seam test picks the first two rows by index, so port and sound must stay in front.
constexpr CmdArgDef SWITCHES[] = {
    {CMD_ARG_SWITCH | CMD_TYPE_UNSIGNED, u"port", ID_PORT},
    {CMD_ARG_SWITCH | CMD_TYPE_FLAG, u"sound", ID_SOUND},
    {CMD_ARG_SWITCH | CMD_TYPE_FLAG | CMD_FLAG_DEFAULT_ON, u"loud", ID_LOUD},
    {CMD_ARG_SWITCH | CMD_TYPE_FLAG, u"a", ID_A},
    {CMD_ARG_SWITCH | CMD_TYPE_FLAG, u"b", ID_B},
    {CMD_ARG_SWITCH | CMD_TYPE_STRING, u"name", ID_NAME},
    {CMD_ARG_SWITCH | CMD_TYPE_INT, u"count", ID_COUNT},
    {CMD_ARG_SWITCH | CMD_TYPE_FLOAT, u"scale", ID_SCALE},
    {CMD_ARG_SWITCH | CMD_TYPE_FLAG | CMD_FLAG_CASE_SENSITIVE, u"Big", ID_BIG},
};

// Reads the float back through the union it was stored in. Converting the word as a number would
// give the bit pattern instead: 1.5f is 0x3FC00000, which would come out as 1069547520.
float AsFloat(uintptr_t word) {
    CmdValue v;
    v.word = word;
    return v.f;
}

} // namespace

TEST(CmdTest, DefaultsBeforeAnyParse) {
    Parser p(SWITCHES, std::size(SWITCHES));
    EXPECT_EQ(p.Word(ID_PORT), 0u);
    EXPECT_EQ(p.Word(ID_SOUND), 0u);
    EXPECT_EQ(p.Word(ID_LOUD), 1u);
    EXPECT_EQ(p.Str(ID_NAME), u"");
    EXPECT_EQ(AsFloat(p.Word(ID_SCALE)), 0.0f);
    // The length leaves out the terminator: 4 for "name".
    EXPECT_EQ(p.Arg(ID_NAME)->nameLength, 4u);
    EXPECT_EQ(p.Arg(ID_NAME)->given, 0u);
}

TEST(CmdTest, TheFourPortForms) {
    // Covers the value in the next token, after "=", after ":" and run on to the name. In
    // "-port7130" the name matches the start of the token and the rest, "7130", is the value.
    const std::vector<std::vector<const char16_t*>> argvs = {
        {u"-port", u"7130"}, {u"-port=7130"}, {u"-port:7130"}, {u"-port7130"},
        {u"/port", u"7130"}, {u"-PORT=7130"}, {u"/port:7130"},
    };
    for (const auto& args : argvs) {
        Parser p(SWITCHES, std::size(SWITCHES));
        EXPECT_TRUE(p.ParseArgs(args)) << Narrow(args[0]);
        EXPECT_EQ(p.Word(ID_PORT), 7130u) << Narrow(args[0]);
        EXPECT_EQ(p.Arg(ID_PORT)->given, 1u);
        EXPECT_TRUE(p.m_rec.reports.empty()) << p.m_rec.Messages();
    }
    // The same forms as text. The last one shows that tabs, carriage returns and line feeds part
    // tokens just as spaces do, at both ends too.
    for (const char16_t* text :
         {u"-port 7130", u"-port=7130", u"-port:7130", u"-port7130", u"  \t-port\r\n7130  "}) {
        Parser p(SWITCHES, std::size(SWITCHES));
        EXPECT_TRUE(p.Parse(text)) << Narrow(text);
        EXPECT_EQ(p.Word(ID_PORT), 7130u) << Narrow(text);
    }
}

TEST(CmdTest, PendingValueTakesTheNextTokenWhateverItIs) {
    Parser p(SWITCHES, std::size(SWITCHES));
    // A switch waiting for its value takes the next token before anyone looks at its dash, so
    // "-sound" becomes the name and sets no flag, and "-12" is a number and not a switch.
    EXPECT_TRUE(p.ParseArgs({u"-name", u"-sound", u"-count", u"-12"}));
    EXPECT_EQ(p.Str(ID_NAME), u"-sound");
    EXPECT_EQ(p.Word(ID_SOUND), 0u);
    EXPECT_EQ(int32_t(p.Word(ID_COUNT)), -12);
}

TEST(CmdTest, Flags) {
    // The expected words stand in the order sound, loud, a, b. A sign after a name belongs to that
    // name: "-a-b" turns a off and then b on, giving 0 and 1, while "-sound-loud+a" turns sound
    // off, loud on and a on. In "-a/b" the slash merely parts two flags.
    struct Case {
        std::vector<const char16_t*> args;
        uintptr_t sound, loud, a, b;
    } cases[] = {
        {{}, 0, 1, 0, 0},
        {{u"-sound"}, 1, 1, 0, 0},
        {{u"-sound-"}, 0, 1, 0, 0},
        {{u"-sound+"}, 1, 1, 0, 0},
        {{u"-sound", u"-sound-"}, 0, 1, 0, 0},
        {{u"-SoUnD"}, 1, 1, 0, 0}, // names ignore ASCII case unless marked
        {{u"-loud"}, 0, 0, 0, 0},  // a default-on flag turns off
        {{u"-loud+"}, 0, 1, 0, 0},
        {{u"-sound=-"}, 0, 1, 0, 0},
        {{u"-sound:+", u"-loud=-"}, 1, 0, 0, 0},
        {{u"-a-b"}, 0, 1, 0, 1},
        {{u"-ab"}, 0, 1, 1, 1},
        {{u"-ba-"}, 0, 1, 0, 1},
        {{u"-a/b"}, 0, 1, 1, 1},
        {{u"-soundloud"}, 1, 0, 0, 0},
        {{u"-sound-loud+a"}, 0, 1, 1, 0},
    };
    // A fresh parser per case brings the defaults back; otherwise a flag set by one row would show
    // up in the next.
    for (const Case& c : cases) {
        Parser p(SWITCHES, std::size(SWITCHES));
        std::string label = c.args.empty() ? "(none)" : Narrow(c.args[0]);
        EXPECT_TRUE(p.ParseArgs(c.args)) << label;
        EXPECT_EQ(p.Word(ID_SOUND), c.sound) << label;
        EXPECT_EQ(p.Word(ID_LOUD), c.loud) << label;
        EXPECT_EQ(p.Word(ID_A), c.a) << label;
        EXPECT_EQ(p.Word(ID_B), c.b) << label;
        EXPECT_TRUE(p.m_rec.reports.empty()) << label << ": " << p.m_rec.Messages();
    }
}

TEST(CmdTest, CombinedFlagsPreferNamesSharingTheStart) {
    enum : uint32_t { AB = 10, AC, C };
    // After "ab" the rest "c" is tried with the shared start "a" first, which gives "ac". The
    // table lists c before ac, so taking the first row that fits the rest would set the wrong
    // flag.
    const CmdArgDef defs[] = {
        {CMD_ARG_SWITCH | CMD_TYPE_FLAG, u"ab", AB},
        {CMD_ARG_SWITCH | CMD_TYPE_FLAG, u"c", C},
        {CMD_ARG_SWITCH | CMD_TYPE_FLAG, u"ac", AC},
    };
    Parser p(defs, std::size(defs));
    EXPECT_TRUE(p.ParseArgs({u"-abc"}));
    EXPECT_EQ(p.Word(AB), 1u);
    EXPECT_EQ(p.Word(AC), 1u); // "c" after "ab" reads as "ac", not as the flag c
    EXPECT_EQ(p.Word(C), 0u);
}

TEST(CmdTest, LongestNameWinsAndFlagsRunIntoAValue) {
    enum : uint32_t { PORT = 1, PORTAL, V };
    // "-portalx" also fits port with the value "alx", and port comes first in the table, so only a
    // preference for the longer name gives portal the value "x". In "-vport=9" the flag v is set
    // and the rest of the same token is read as a switch with a value.
    const CmdArgDef defs[] = {
        {CMD_ARG_SWITCH | CMD_TYPE_UNSIGNED, u"port", PORT},
        {CMD_ARG_SWITCH | CMD_TYPE_STRING, u"portal", PORTAL},
        {CMD_ARG_SWITCH | CMD_TYPE_FLAG, u"v", V},
    };
    Parser p(defs, std::size(defs));
    EXPECT_TRUE(p.ParseArgs({u"-portalx", u"-vport=9"}));
    EXPECT_EQ(p.Str(PORTAL), u"x");
    EXPECT_EQ(p.Word(PORT), 9u);
    EXPECT_EQ(p.Word(V), 1u);
}

TEST(CmdTest, Values) {
    // Integers follow the C prefixes: "0x" is hexadecimal and a leading 0 octal, so "010" is 8. A
    // negative value fills only 32 bits of the word, so -16 is expected as 0xFFFFFFF0 with zeros
    // above; casting -16 straight to a 64-bit word would set the upper bits too.
    struct Case {
        const char16_t* arg;
        uint32_t id;
        uintptr_t word;
    } cases[] = {
        {u"-count=-0x10", ID_COUNT, uintptr_t(uint32_t(-16))},
        {u"-count=010", ID_COUNT, 8},
        {u"-count=12", ID_COUNT, 12},
        {u"-port=0x1BEA", ID_PORT, 0x1BEA},
        {u"-port=4294967295", ID_PORT, 0xFFFFFFFF},
    };
    for (const Case& c : cases) {
        Parser p(SWITCHES, std::size(SWITCHES));
        EXPECT_TRUE(p.ParseArgs({c.arg}));
        EXPECT_EQ(p.Word(c.id), c.word) << Narrow(c.arg);
        EXPECT_TRUE(p.m_rec.reports.empty()) << p.m_rec.Messages();
    }
    Parser p(SWITCHES, std::size(SWITCHES));
    EXPECT_TRUE(p.ParseArgs({u"-scale=1.5"}));
    EXPECT_EQ(AsFloat(p.Word(ID_SCALE)), 1.5f);
    // A string value keeps "=", ":" and blanks after the first separator.
    EXPECT_TRUE(p.ParseArgs({u"-name=a=b: c"}));
    EXPECT_EQ(p.Str(ID_NAME), u"a=b: c");
    // A second parse on the same parser replaces the string stored by the first.
    EXPECT_TRUE(p.ParseArgs({u"-name", u"second"}));
    EXPECT_EQ(p.Str(ID_NAME), u"second");
}

// Each argument vector element is one token, exactly as given.
TEST(CmdTest, ArgumentVectorTokensAreTakenWhole) {
    const CmdArgDef defs[] = {
        {CMD_ARG_SWITCH | CMD_TYPE_STRING, u"name", ID_NAME},
        {CMD_ARG_OPTIONAL | CMD_TYPE_STRING, nullptr, 100},
        {CMD_ARG_OPTIONAL | CMD_TYPE_STRING, nullptr, 101},
    };
    Parser p(defs, std::size(defs));
    // Quotes inside an element are ordinary characters, so the last element is a string of two
    // quote marks and not an empty one. The switch in the middle uses up no positional place.
    EXPECT_TRUE(p.ParseArgs({u"say \"hi\" there", u"-name=a \"b\" c", u"\"\""}));
    EXPECT_EQ(p.Str(100), u"say \"hi\" there");
    EXPECT_EQ(p.Str(ID_NAME), u"a \"b\" c");
    EXPECT_EQ(p.Str(101), u"\"\"");
    EXPECT_TRUE(p.m_rec.reports.empty()) << p.m_rec.Messages();
}

TEST(CmdTest, QuotedTextTokensKeepTheirBlanks) {
    const CmdArgDef defs[] = {
        {CMD_ARG_OPTIONAL | CMD_TYPE_STRING, nullptr, 100},
        {CMD_ARG_OPTIONAL | CMD_TYPE_STRING, nullptr, 101},
    };
    Parser p(defs, std::size(defs));
    // Text parsing strips the surrounding quotes, and the run of three blanks parts two tokens
    // without making empty ones between them.
    EXPECT_TRUE(p.Parse(u"\"C:\\Some Folder\\a b.txt\"   plain"));
    EXPECT_EQ(p.Str(100), u"C:\\Some Folder\\a b.txt");
    EXPECT_EQ(p.Str(101), u"plain");
}

TEST(CmdTest, RequiredPositionalArgumentsFillFirst) {
    const CmdArgDef defs[] = {
        {CMD_ARG_OPTIONAL | CMD_TYPE_STRING, nullptr, 100},
        {CMD_ARG_SWITCH | CMD_TYPE_FLAG, u"x", 1},
        {CMD_ARG_REQUIRED | CMD_TYPE_UNSIGNED, nullptr, 101},
    };
    Parser p(defs, std::size(defs));
    // Required places fill before optional ones, whatever the table order: "7" goes to 101, the
    // last row, and "seven" to 100. In plain table order "seven" would reach the unsigned argument
    // and be an invalid value.
    EXPECT_TRUE(p.ParseArgs({u"7", u"-x", u"seven"}));
    EXPECT_EQ(p.Word(101), 7u);
    EXPECT_EQ(p.Str(100), u"seven");
    EXPECT_EQ(p.Word(1), 1u);
}

TEST(CmdTest, Errors) {
    // Two required places mean that a case needs two positional tokens, or it ends in "Too few
    // arguments".
    const CmdArgDef defs[] = {
        {CMD_ARG_SWITCH | CMD_TYPE_UNSIGNED, u"port", ID_PORT},
        {CMD_ARG_SWITCH | CMD_TYPE_FLAG, u"sound", ID_SOUND},
        {CMD_ARG_SWITCH | CMD_TYPE_FLAG | CMD_FLAG_CASE_SENSITIVE, u"Big", ID_BIG},
        {CMD_ARG_REQUIRED | CMD_TYPE_STRING, nullptr, 100},
        {CMD_ARG_REQUIRED | CMD_TYPE_STRING, nullptr, 101},
    };
    // Invalid arguments and invalid values are reported but leave the result true; a bad file and
    // too few or too many arguments make it false. An unmatched switch is also offered as
    // positional: "-nosuch" fills the first place, while "-big" after a and b finds none left and
    // so gives two reports. With "c" and "d" to spare only "c" is reported, because the parse
    // stops there.
    struct Case {
        std::vector<const char16_t*> args;
        bool result;
        std::vector<Report> reports;
    } cases[] = {
        {{u"-nosuch", u"b"}, true, {{0, u"Invalid argument: nosuch", u"nosuch", u""}}},
        {{u"a", u"b", u"-big"},
         false,
         {{0, u"Invalid argument: big", u"big", u""},
          {4, u"Too many arguments: -big", u"-big", u""}}},
        {{u"-soundx", u"b"}, true, {{0, u"Invalid argument: x", u"x", u""}}},
        {{u"@/nonexistent/response file", u"a", u"b"},
         false,
         {{1, u"Invalid file: /nonexistent/response file", u"/nonexistent/response file", u""}}},
        {{u"a", u"b", u"-port=12x"},
         true,
         {{2, u"Argument port invalid value: 12x", u"port", u"12x"}}},
        {{u"a", u"b", u"-sound=on"},
         true,
         {{2, u"Argument sound invalid value: on", u"sound", u"on"}}},
        {{u"a"}, false, {{3, u"Too few arguments", u"", u""}}},
        {{u"a", u"b", u"c", u"d"}, false, {{4, u"Too many arguments: c", u"c", u""}}},
    };
    for (const Case& c : cases) {
        Parser p(defs, std::size(defs));
        const std::string label = Narrow(c.args[0]);
        EXPECT_EQ(p.ParseArgs(c.args), c.result) << label;
        // Has to be an ASSERT: the loop below indexes both lists by the expected count.
        ASSERT_EQ(p.m_rec.reports.size(), c.reports.size()) << label << ": " << p.m_rec.Messages();
        for (size_t i = 0; i < c.reports.size(); ++i) {
            EXPECT_EQ(p.m_rec.reports[i].code, c.reports[i].code) << label;
            EXPECT_EQ(p.m_rec.reports[i].message, c.reports[i].message) << label;
            EXPECT_EQ(p.m_rec.reports[i].text1, c.reports[i].text1) << label;
            EXPECT_EQ(p.m_rec.reports[i].text2, c.reports[i].text2) << label;
        }
    }
    // A bad value keeps what was read.
    Parser p(defs, std::size(defs));
    // The result is not checked, since both required arguments are missing here. The digits before
    // the "x" are what counts.
    p.ParseArgs({u"-port=12x"});
    EXPECT_EQ(p.Word(ID_PORT), 12u);
    // An unmatched switch is still taken as positional.
    EXPECT_TRUE(p.ParseArgs({u"-nosuch", u"b"}));
    EXPECT_EQ(p.Str(100), u"-nosuch");
}

TEST(CmdTest, UnknownTokensGoToTheProcedureAndErrorsAreSilentWithoutOne) {
    Parser p(SWITCHES, std::size(SWITCHES));
    p.m_rec.acceptUnknown = true;
    // This table has no positional rows, so both strays reach the procedure. Accepting them lets
    // the parse go on to the end, with "1" still taken as the port's value.
    EXPECT_TRUE(p.ParseArgs({u"extra", u"-port", u"1", u"more"}));
    EXPECT_EQ(p.m_rec.unknown, (std::vector<u16string>{u"extra", u"more"}));
    EXPECT_EQ(p.Word(ID_PORT), 1u);

    HCmdParser h = CmdParserCreate(SWITCHES, std::size(SWITCHES));
    // Without an unknown-argument procedure a stray token is refused. Values set before the stop
    // stay set.
    EXPECT_FALSE(CmdParse(h, nullptr, nullptr, u"-port=5 stray -sound", nullptr));
    EXPECT_EQ(CmdGetString(h, ID_PORT), 5u);
    EXPECT_EQ(CmdGetString(h, ID_SOUND), 0u); // the parse stopped at "stray"
    HandleClose(h);
}

// On Linux "/" also starts every absolute path.
TEST(CmdTest, SlashIntroducesOnlyKnownSwitches) {
    // The switch named tmp is there so that "/tmp/x" could be misread as that switch with the
    // value "/x".
    const CmdArgDef defs[] = {
        {CMD_ARG_SWITCH | CMD_TYPE_UNSIGNED, u"port", ID_PORT},
        {CMD_ARG_SWITCH | CMD_TYPE_FLAG, u"sound", ID_SOUND},
        {CMD_ARG_SWITCH | CMD_TYPE_STRING, u"tmp", ID_NAME},
        {CMD_ARG_OPTIONAL | CMD_TYPE_STRING, nullptr, 100},
    };
    struct Case {
        const char16_t* token;
        uintptr_t port, sound;
        const char16_t* positional;
    } cases[] = {
        {u"/port=8", 8, 0, u""},
        {u"/sound", 0, 1, u""},
        {u"/port:/a/b", 0, 0, u""}, // the value may hold slashes; it is no number
        {u"/home/user/file", 0, 0, u"/home/user/file"},
        {u"/tmp/x", 0, 0, u"/tmp/x"}, // a known name followed by "/" is a path
        {u"/nowhere", 0, 0, u"/nowhere"},
        {u"/", 0, 0, u"/"},
    };
    for (const Case& c : cases) {
        Parser p(defs, std::size(defs));
        EXPECT_TRUE(p.ParseArgs({c.token})) << Narrow(c.token);
        EXPECT_EQ(p.Word(ID_PORT), c.port) << Narrow(c.token);
        EXPECT_EQ(p.Word(ID_SOUND), c.sound) << Narrow(c.token);
        EXPECT_EQ(p.Str(100), c.positional) << Narrow(c.token);
        EXPECT_EQ(p.Str(ID_NAME), u"") << Narrow(c.token);
        // Rows with an empty positional text are left out because "/port:/a/b" does report an
        // invalid value. A token taken as a path must report nothing.
        if (c.positional[0]) {
            EXPECT_TRUE(p.m_rec.reports.empty()) << p.m_rec.Messages();
        }
    }
}

TEST(CmdTest, IdsBeyondTheIdTableAreFound) {
    // The ids are sparse, out of order and include both 0 and the largest 32-bit value, so lookup
    // cannot lean on an id being a row number.
    const CmdArgDef defs[] = {
        {CMD_ARG_SWITCH | CMD_TYPE_FLAG, u"x", 1000},
        {CMD_ARG_SWITCH | CMD_TYPE_FLAG, u"y", 0},
        {CMD_ARG_SWITCH | CMD_TYPE_FLAG, u"z", 3},
        {CMD_ARG_SWITCH | CMD_TYPE_FLAG, u"w", 0xFFFFFFFF},
    };
    Parser p(defs, std::size(defs));
    EXPECT_TRUE(p.ParseArgs({u"-xzw"}));
    EXPECT_EQ(p.Word(1000), 1u);
    EXPECT_EQ(p.Word(0), 0u);
    EXPECT_EQ(p.Word(3), 1u);
    EXPECT_EQ(p.Word(0xFFFFFFFF), 1u);
    // Compares addresses, not text: the record keeps the caller's name pointer, so the names in a
    // table must live as long as its parser.
    EXPECT_EQ(p.Arg(0)->name, defs[1].name);
}

TEST(CmdDeathTest, Preconditions) {
    // Each EXPECT_DEATH statement runs in a child process, so this parser survives them all.
    Parser p(SWITCHES, std::size(SWITCHES));
    EXPECT_DEATH(p.Arg(2000), "arg");
    EXPECT_DEATH(p.Arg(0), "arg"); // below the id table's size but defined by nobody
    const CmdArgDef named[] = {{CMD_ARG_OPTIONAL | CMD_TYPE_STRING, u"pos", 1}};
    // A positional row must have no name. The expected text is a regular expression matched
    // against the child's error output, so the bars, brackets and dot are escaped.
    EXPECT_DEATH(CmdParserCreate(named, 1), "flagged \\|\\| !def\\[loop\\]\\.name");
    // 0x500 lies one step past the last value type, CMD_TYPE_UNSIGNED at 0x400.
    const CmdArgDef badType[] = {{CMD_ARG_SWITCH | 0x500, u"x", 1}};
    EXPECT_DEATH(CmdParserCreate(badType, 1), "No valid case for switch variable 'argType'");
    EXPECT_DEATH(CmdGetArg(nullptr, ID_PORT), "ptr");
}

// Response files are written to a temporary folder by the test.
class CmdFileTest : public testing::Test {
  protected:
    void SetUp() override {
        // mkdtemp writes the final name over the X characters, so this must be a writable array
        // and not a pointer to a literal.
        char pattern[] = "/tmp/qv_cmd_XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        m_dir = pattern;
    }
    // Runs even when an ASSERT has left the test early. rmdir removes only an empty folder, so the
    // files go first; one made without Write would keep the folder alive.
    void TearDown() override {
        for (const std::string& f : m_files)
            unlink(f.c_str());
        rmdir(m_dir.c_str());
    }
    // Writes the bytes by count, so embedded zeros reach the file, and notes the path for
    // TearDown. The returned path is widened byte by byte, which is right only for ASCII names.
    u16string Write(const std::string& name, const std::string& bytes) {
        const std::string path = m_dir + "/" + name;
        FILE* f = std::fopen(path.c_str(), "wb");
        EXPECT_NE(f, nullptr);
        std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
        m_files.push_back(path);
        return u16string(path.begin(), path.end());
    }
    // Puts the byte order mark first and then each unit in the chosen order: U+4E2D becomes 2D 4E
    // in little-endian and 4E 2D in big-endian.
    static std::string Utf16(const u16string& text, bool big) {
        std::string out = big ? "\xFE\xFF" : "\xFF\xFE";
        for (char16_t ch : text) {
            char lo = char(ch & 0xFF), hi = char(ch >> 8);
            out += big ? hi : lo;
            out += big ? lo : hi;
        }
        return out;
    }
    std::string m_dir;
    std::vector<std::string> m_files;
};

TEST_F(CmdFileTest, ResponseFilesAreParsedInPlaceAndNest) {
    const u16string inner = Write("inner.rsp", "-count=3\r\n-name");
    // Starts with a UTF-8 byte order mark, which must not become part of the first token, and
    // quotes the nested "@" token as text allows.
    const u16string outer =
        Write("outer.rsp",
              "\xEF\xBB\xBF-port 7130 \"@" + std::string(inner.begin(), inner.end()) + "\" -sound");
    Parser p(SWITCHES, std::size(SWITCHES));
    // Kept in a named string because the vector holds only its pointer during the parse.
    const u16string arg = u"@" + outer;
    // The inner file ends with a switch whose value is the next token of the outer one.
    EXPECT_TRUE(p.ParseArgs({u"-a", arg.c_str(), u"-b"}));
    EXPECT_TRUE(p.m_rec.reports.empty()) << p.m_rec.Messages();
    EXPECT_EQ(p.Word(ID_A), 1u);
    EXPECT_EQ(p.Word(ID_PORT), 7130u);
    EXPECT_EQ(p.Word(ID_COUNT), 3u);
    EXPECT_EQ(p.Str(ID_NAME), u"-sound");
    EXPECT_EQ(p.Word(ID_SOUND), 0u);
    // Shows that the parse goes on with the argument after the response file.
    EXPECT_EQ(p.Word(ID_B), 1u);
}

TEST_F(CmdFileTest, ResponseFileEncodings) {
    const u16string text = u"-name \"caf\u00E9 \u4E2D\U0001F3B2\" -port=9";
    // The same text as above in UTF-8. The last character takes four bytes here and must come back
    // as a surrogate pair, two units.
    const std::string utf8 = "-name \"caf\xC3\xA9 \xE4\xB8\xAD\xF0\x9F\x8E\xB2\" -port=9";
    // The two UTF-16 files are known by their byte order marks; a file with no mark is read as
    // UTF-8.
    for (const u16string& path :
         {Write("le.rsp", Utf16(text, false)), Write("be.rsp", Utf16(text, true)),
          Write("utf8.rsp", utf8), Write("bom8.rsp", "\xEF\xBB\xBF" + utf8)}) {
        Parser p(SWITCHES, std::size(SWITCHES));
        const u16string arg = u"@" + path;
        EXPECT_TRUE(p.ParseArgs({arg.c_str()})) << Narrow(path.c_str());
        EXPECT_EQ(p.Str(ID_NAME), u"caf\u00E9 \u4E2D\U0001F3B2") << Narrow(path.c_str());
        EXPECT_EQ(p.Word(ID_PORT), 9u);
    }
    // The same grammar from a command-line text; a backslash in the path is a slash.
    Parser p(SWITCHES, std::size(SWITCHES));
    u16string path = Write("plain.rsp", "-port=4");
    // Only the last slash is changed, so the path mixes both kinds.
    path[path.rfind(u'/')] = u'\\';
    const u16string line = u"-sound @" + path;
    EXPECT_TRUE(p.Parse(line.c_str()));
    EXPECT_EQ(p.Word(ID_PORT), 4u);
    EXPECT_EQ(p.Word(ID_SOUND), 1u);
}

TEST_F(CmdFileTest, BadResponseFilesAreInvalidFiles) {
    // Worked out before the file exists, because the file's content has to name its own path; it
    // must match the path Write builds.
    const std::string selfPath = m_dir + "/self.rsp";
    // Texts with zeros need explicit lengths, or the string would end at the first zero. In the
    // odd case 5 bytes less the 2 of the mark leave 3, one and a half units. The file that names
    // itself opens again and again until the nesting limit turns it into an invalid file.
    struct Case {
        u16string path;
        const char* why;
    } cases[] = {
        {Write("self.rsp", "-a @" + selfPath), "names itself"},
        {Write("oddutf16.rsp", std::string("\xFF\xFE-\0a", 5)), "odd UTF-16 length"},
        {Write("zero16.rsp", std::string("\xFF\xFE-\0a\0\0\0b\0", 10)), "embedded zero"},
        {Write("zero8.rsp", std::string("-a\0-b", 5)), "embedded zero"},
        {Write("big.rsp", std::string(CMD_RESPONSE_FILE_MAX_BYTES + 1, ' ')), "too large"},
        {u16string(m_dir.begin(), m_dir.end()), "a folder"},
        {u"", "no path"},
    };
    for (const Case& c : cases) {
        Parser p(SWITCHES, std::size(SWITCHES));
        const u16string arg = u"@" + c.path;
        EXPECT_FALSE(p.ParseArgs({arg.c_str(), u"-b"})) << c.why;
        ASSERT_FALSE(p.m_rec.reports.empty()) << c.why;
        // The last report is the one compared, as it belongs to the failure that ended the parse.
        EXPECT_EQ(p.m_rec.reports.back().code, 1u) << c.why;
        EXPECT_EQ(p.m_rec.reports.back().message, u"Invalid file: " + c.path) << c.why;
        EXPECT_EQ(p.Word(ID_B), 0u) << c.why; // the parse stopped
    }
    // A file at the size limit is read.
    Parser p(SWITCHES, std::size(SWITCHES));
    // Two bytes fewer of blanks plus the two of "-a" make exactly 1048576, the limit. With the
    // switch at the very end, the flag shows that the file was read to its last byte.
    const u16string full =
        u"@" + Write("full.rsp", std::string(CMD_RESPONSE_FILE_MAX_BYTES - 2, ' ') + "-a");
    EXPECT_TRUE(p.ParseArgs({full.c_str()}));
    EXPECT_EQ(p.Word(ID_A), 1u);
}

// A failure inside a response file stops the whole parse.
TEST_F(CmdFileTest, FailureInsideAResponseFileStopsTheParse) {
    const u16string inner = Write("stray.rsp", "-a stray");
    Parser p(SWITCHES, std::size(SWITCHES));
    const u16string arg = u"@" + inner;
    EXPECT_FALSE(p.ParseArgs({arg.c_str(), u"-b"}));
    EXPECT_EQ(p.Word(ID_A), 1u);
    EXPECT_EQ(p.Word(ID_B), 0u);
    // Just one report: the stray token is named, and the file that held it is not reported as
    // invalid on top.
    ASSERT_EQ(p.m_rec.reports.size(), 1u);
    EXPECT_EQ(p.m_rec.reports[0].code, 4u);
}

TEST_F(CmdFileTest, RelativeResponseFilesAreReadFromTheKeptFolder) {
    Write("opts.rsp", "-a");
    char here[4096];
    // The current folder belongs to the whole process, so it is remembered here and restored at
    // the end for the tests that follow.
    ASSERT_NE(getcwd(here, sizeof here), nullptr);
    ASSERT_EQ(chdir(m_dir.c_str()), 0);
    // Must be called while the wanted folder is still current, before the change below.
    CmdKeepResponseFolder();
    // The program moves on to another folder before it parses.
    ASSERT_EQ(chdir("/"), 0);
    Parser kept(SWITCHES, std::size(SWITCHES));
    EXPECT_TRUE(kept.ParseArgs({u"@opts.rsp"}));
    EXPECT_EQ(kept.Word(ID_A), 1u);
    // An absolute path is still itself.
    const u16string absolute = u"@" + u16string(m_dir.begin(), m_dir.end()) + u"/opts.rsp";
    Parser whole(SWITCHES, std::size(SWITCHES));
    EXPECT_TRUE(whole.ParseArgs({absolute.c_str()}));
    EXPECT_EQ(whole.Word(ID_A), 1u);
    // Relative paths now follow the current folder again, which is "/", so the same argument no
    // longer finds the file.
    CmdForgetResponseFolder();
    Parser current(SWITCHES, std::size(SWITCHES));
    EXPECT_FALSE(current.ParseArgs({u"@opts.rsp"}));
    ASSERT_EQ(chdir(here), 0);
}

namespace {

// The replaceable procedures are plain function pointers without a parameter for the caller, so
// the fakes pass data to and from the test through these variables.
std::vector<u16string> s_fakeArgs;
u16string s_loadedPath;

unsigned FakeProcessArgs(CArray<char16_t>* args) {
    // Adding 1 to the size copies the terminator as well, which the parser needs to tell the
    // arguments apart: "-sound" adds 7 units.
    for (const u16string& a : s_fakeArgs)
        args->AddArray(a.c_str(), unsigned(a.size() + 1));
    return unsigned(s_fakeArgs.size());
}

bool FakeLoad(const char16_t* path, CArray<uint8_t>* bytes, unsigned maxBytes) {
    s_loadedPath = path;
    const char text[] = "-port=77";
    EXPECT_EQ(maxBytes, CMD_RESPONSE_FILE_MAX_BYTES);
    // Leaves out the literal's terminator, giving 8 bytes. A zero in the content would make it an
    // invalid file.
    bytes->AddArray(reinterpret_cast<const uint8_t*>(text), sizeof text - 1);
    return true;
}

} // namespace

TEST(CmdSeamTest, ANullCommandLineIsTheProcessArgumentsLessTheProgram) {
    // The first element stands for the program path and must be skipped. The blanks in the last
    // two show that process arguments are not split again, even after "@".
    s_fakeArgs = {u"/opt/qv/qv", u"-sound", u"two words", u"@from seam"};
    CmdSetProcessArgsProc(&FakeProcessArgs);
    CmdSetLoadFileProc(&FakeLoad);
    const CmdArgDef defs[] = {
        SWITCHES[0],
        SWITCHES[1],
        {CMD_ARG_OPTIONAL | CMD_TYPE_STRING, nullptr, 100},
    };
    Parser p(defs, std::size(defs));
    // An EXPECT and not an ASSERT, so that the two calls below still restore the defaults when the
    // parse fails.
    EXPECT_TRUE(p.Parse(nullptr));
    CmdSetProcessArgsProc(nullptr);
    CmdSetLoadFileProc(nullptr);
    EXPECT_EQ(p.Word(ID_SOUND), 1u);
    EXPECT_EQ(p.Str(100), u"two words");
    EXPECT_EQ(s_loadedPath, u"from seam");
    EXPECT_EQ(p.Word(ID_PORT), 77u);
}

// The default reads this very process's arguments.
TEST(CmdSeamTest, DefaultProcessArgumentsAreThisProcesss) {
    // With a count of 0 there are no definitions, so even arguments that look like switches end up
    // at the unknown-argument procedure, which accepts them.
    Parser p(SWITCHES, 0);
    p.m_rec.acceptUnknown = true;
    EXPECT_TRUE(p.Parse(nullptr));
    const std::vector<std::string> argv = testing::internal::GetArgvs();
    // One more on the left for the program path, which the parser leaves out; the loop below is
    // shifted by one for the same reason.
    ASSERT_EQ(p.m_rec.unknown.size() + 1, argv.size());
    for (size_t i = 1; i < argv.size(); ++i)
        EXPECT_EQ(Narrow(p.m_rec.unknown[i - 1].c_str()), argv[i]);
}

// What a caller would log from the error procedure never carries a properly given secret.
TEST(CmdTest, ErrorTextsCarryNoValueOfAPendingSecret) {
    const CmdArgDef defs[] = {
        {CMD_ARG_SWITCH | CMD_TYPE_STRING, u"password", 45},
        {CMD_ARG_SWITCH | CMD_TYPE_UNSIGNED, u"port", 51},
    };
    // The rows give the password in the next token, after "=", run on to the name and after ":".
    // Each also holds a token that fits nowhere, and "-pass" shows that a shortened name does not
    // match.
    const std::vector<std::vector<const char16_t*>> argvs = {
        {u"-password", u"hunter2", u"-nosuch"},
        {u"-password=hunter2", u"-port=x", u"stray"},
        {u"-passwordhunter2", u"/nosuch", u"@/nonexistent"},
        {u"-port", u"1", u"-password:hunter2", u"-pass"},
    };
    for (const auto& args : argvs) {
        Parser p(defs, std::size(defs));
        // The table has no positional rows and the recorder refuses unknown tokens, so each row
        // ends in failure, after the password has been stored.
        EXPECT_FALSE(p.ParseArgs(args));
        EXPECT_EQ(p.Str(45), u"hunter2");
        EXPECT_FALSE(p.m_rec.reports.empty());
        for (const Report& r : p.m_rec.reports) {
            EXPECT_EQ(r.message.find(u"hunter2"), u16string::npos) << Narrow(r.message.c_str());
            EXPECT_EQ(r.text1.find(u"hunter2"), u16string::npos);
            EXPECT_EQ(r.text2.find(u"hunter2"), u16string::npos);
        }
    }
}
