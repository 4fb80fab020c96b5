/*
 * Tests forms from the file text to the finished rectangles. A test writes a profile with Load,
 * creates frames, applies a form by name, runs the layout and compares rectangles or table
 * entries. The form tables, the load-once flag and the captured log are global, so the fixture
 * resets them around each test. Children have to exist before the form is applied, and the layout
 * has to run before rectangles are read.
 */
#include "event/frame/frameform.h"

#include "base/rtl/log.h"
#include "base/rtl/str.h"
#include "base/util/file.h"
#include "event/frame/frame_test_util.h"
#include "event/frame/frameapi.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include <unistd.h>

using namespace frametest;

namespace {

// Global because the log handler is a plain function and cannot reach the fixture. Only errors are
// kept.
std::vector<std::u16string> s_formLog;
void CaptureLog(uint32_t severity, const char16_t* text) {
    if (severity == LOG_ERROR)
        s_formLog.push_back(text);
}

// Widens char by char without decoding, which is right for ASCII paths only.
std::u16string Widen(const std::string& s) {
    return std::u16string(s.begin(), s.end());
}

class FrameFormTest : public FrameTest {
  protected:
    void SetUp() override {
        FrameTest::SetUp();
        // Also clears the load-once flag; without this only the first test in the process could
        // load a file.
        FrameFormReset();
        s_formLog.clear();
        ASSERT_TRUE(LogAddHandler(CaptureLog));
        FrameSetScreenSize(1024, 768);
        FrameLayoutRun();
        // The process id keeps test processes that run side by side from writing the same file.
        m_path = testing::TempDir() + "forms_" + std::to_string(getpid()) + ".ini";
    }
    void TearDown() override {
        LogRemoveHandler(CaptureLog);
        std::remove(m_path.c_str());
        FrameTest::TearDown(); // the frames go before the tables they are bound to
        FrameFormReset();
    }
    // Writes the lines as a UTF-16 little-endian profile and loads it.
    bool Load(const std::u16string& text) {
        std::FILE* file = std::fopen(m_path.c_str(), "wb");
        EXPECT_TRUE(file);
        // The byte order mark goes through the same loop as the text and comes out as FF FE, which
        // marks the file as little-endian. Writing the low byte first gives that order on any
        // host.
        const std::u16string all = u"\uFEFF" + text;
        for (char16_t c : all) {
            std::fputc(c & 0xFF, file);
            std::fputc(c >> 8, file);
        }
        std::fclose(file);
        return FrameLoadFormFile(Widen(m_path).c_str());
    }
    // Matches part of a line, so a test can leave out the rest of the message.
    bool Logged(const std::u16string& text) const {
        for (const std::u16string& line : s_formLog)
            if (line.find(text) != std::u16string::npos)
                return true;
        return false;
    }
    // A parent at (left, bottom) of the given size, laid out.
    uint32_t Parent(Coord2f pos, Coord2f size) {
        const uint32_t id = FrameCreate(0, 0, 0, ProcP, nullptr, u"Parent");
        FrameSetRect(id, pos, size);
        FrameLayoutRun();
        return id;
    }
    // Combines the corner of the client rectangle with the frame's full size, giving a rectangle
    // in screen coordinates with y up.
    static Rect2f RectOf(uint32_t id) {
        Coord2f pos, size, parentSize;
        FrameGetRect(id, &pos, &size, &parentSize, nullptr);
        const Rect2f c = FrameGetClientRect(id);
        (void)pos;
        (void)parentSize;
        return Rect2f{c.x0, c.y0, c.x0 + size.x, c.y0 + size.y};
    }
    std::string m_path;
};

// Takes an index within the form and adds firstCtl to reach the shared table. Null for an unknown
// form or an index past its last line.
const FrameCtlSpec* Line(const char16_t* form, unsigned i) {
    const FrameDlgSpec* dlg = FrameFormFind(form);
    if (!dlg || i >= dlg->ctlCount)
        return nullptr;
    return FrameFormCtl(dlg->firstCtl + i);
}

} // namespace

// Covers letter case in section names, keys and letters, as well as unknown letters and lines that
// end early. Values left out read as 0.
TEST_F(FrameFormTest, ReadsSectionsIntoControlLines) {
    ASSERT_TRUE(Load(u"[Dlg]\r\n"
                     u"defsize=400,300\r\n"
                     u"Ok=10,-20,50,30,lt,5,6\r\n"
                     u"Tl=1,2,3,4,TL\r\n"
                     u"Junk=1,2,3,4,xyz!\r\n"
                     u"Short=7\r\n"
                     u"Both=0,0,1,1,sbr\r\n"
                     u"[Other]\r\n"
                     u"DEFSIZE=1,2\r\n"));
    const FrameDlgSpec* dlg = FrameFormFind(u"dlg");
    ASSERT_TRUE(dlg);
    EXPECT_EQ(dlg->defWidth, 400);
    EXPECT_EQ(dlg->defHeight, 300);
    ASSERT_EQ(dlg->ctlCount, 5); // "defsize" is never a control
    struct Want {
        const char16_t* key;
        int x, y;
        unsigned w, h;
        uint32_t flags;
        unsigned minW, minH;
    };
    // In file order, because lines are appended as the keys are enumerated.
    const Want want[] = {
        {u"ok", 10, -20, 50, 30, FRAME_FORM_LEFT | FRAME_FORM_TOP, 5, 6},
        {u"TL", 1, 2, 3, 4, FRAME_FORM_LEFT | FRAME_FORM_TOP, 0, 0},
        {u"junk", 1, 2, 3, 4, 0, 0, 0},
        {u"short", 7, 0, 0, 0, 0, 0, 0},
        {u"both", 0, 0, 1, 1, FRAME_FORM_SCREEN | FRAME_FORM_BOTTOM | FRAME_FORM_RIGHT, 0, 0},
    };
    for (unsigned i = 0; i < 5; ++i) {
        const FrameCtlSpec* ctl = Line(u"Dlg", i);
        ASSERT_TRUE(ctl);
        const Want& w = want[i];
        EXPECT_EQ(ctl->key, StrHashI(w.key)) << i;
        EXPECT_EQ(ctl->formHash, dlg->nameHash) << i;
        EXPECT_EQ(ctl->x, w.x) << i;
        EXPECT_EQ(ctl->y, w.y) << i;
        EXPECT_EQ(ctl->width, w.w) << i;
        EXPECT_EQ(ctl->height, w.h) << i;
        EXPECT_EQ(ctl->flags, w.flags) << i;
        EXPECT_EQ(ctl->minWidth, w.minW) << i;
        EXPECT_EQ(ctl->minHeight, w.minH) << i;
    }
    // A section with nothing but a design size is still a form, with no control lines.
    const FrameDlgSpec* other = FrameFormFind(u"OTHER");
    ASSERT_TRUE(other);
    EXPECT_EQ(other->ctlCount, 0);
    EXPECT_EQ(other->defWidth, 1);
    // Only the centred and bottom-kept lines need a design size; Dlg has one.
    EXPECT_FALSE(Logged(u"requires a non-zero"));
}

TEST_F(FrameFormTest, FormLinesPlaceChildrenWithYFromTheTop) {
    // Form 400 x 300 in a parent 500 x 400 at (100, 50): every letter combination, as
    // frame rects (y up). The parent's top edge is at y 450.
    ASSERT_TRUE(Load(u"[Dlg]\r\n"
                     u"DefSize=400,300\r\n"
                     u"LT=10,20,50,30,LT\r\n"
                     u"R=10,20,50,30,R\r\n"
                     u"B=10,20,50,30,B\r\n"
                     u"Mid=10,20,50,30\r\n"
                     u"Wide=10,20,100,30,LRT\r\n"
                     u"Tall=10,20,50,100,LTB\r\n"
                     u"Min=10,20,50,30,LT,80,40\r\n"
                     u"Scr=10,20,50,30,STL\r\n"));
    const uint32_t parent = Parent(Coord2f{100, 50}, Coord2f{500, 400});
    struct Case {
        const char16_t* name;
        float x0, y0, x1, y1;
    };
    // The parent is 100 larger than the design on each axis, so lines that follow an edge, the
    // centre or both edges give different results. For B, y is 20 + 30 + 400 - 300 - 30 = 120
    // below the top, which puts its upper edge at 450 - 120 = 330.
    const Case cases[] = {
        {u"LT", 110, 400, 160, 430},   // 20 below the top
        {u"R", 210, 350, 260, 380},    // right margin 340 kept: x = 110; centred y
        {u"B", 160, 300, 210, 330},    // bottom margin kept: 120 from the top
        {u"Mid", 160, 350, 210, 380},  // centre offset kept: (60, 70)
        {u"Wide", 110, 400, 310, 430}, // 100 + 500 - 400
        {u"Tall", 110, 230, 160, 430}, // 100 + 400 - 300
        {u"Min", 110, 390, 190, 430},  // the form's minimum size
        {u"Scr", 10, 718, 60, 748},    // against the screen's top-left corner
    };
    std::vector<uint32_t> ids;
    // The children are created before the form is applied, as applying it binds only those it
    // finds.
    for (const Case& c : cases)
        ids.push_back(FrameCreate(parent, 0, 0, ProcP, nullptr, c.name));
    FrameApplyForm(parent, u"dlg");
    FrameLayoutRun();
    for (size_t i = 0; i < ids.size(); ++i) {
        const Rect2f r = RectOf(ids[i]);
        const Case& c = cases[i];
        const std::string name(c.name, c.name + StrLen(c.name));
        EXPECT_FLOAT_EQ(r.x0, c.x0) << name;
        EXPECT_FLOAT_EQ(r.y0, c.y0) << name;
        EXPECT_FLOAT_EQ(r.x1, c.x1) << name;
        EXPECT_FLOAT_EQ(r.y1, c.y1) << name;
    }
    Coord2f def{0, 0};
    // Asks for the parent's own form, which is bound separately from the control lines of its
    // children.
    ASSERT_TRUE(FrameSeamsGet().formDefSize(IFrameFromIdOrRoot(parent), &def));
    EXPECT_FLOAT_EQ(def.x, 400);
    EXPECT_FLOAT_EQ(def.y, 300);
}

TEST_F(FrameFormTest, StretchedControlNeverGoesBelowOneUnit) {
    ASSERT_TRUE(Load(u"[Dlg]\r\nDefSize=400,300\r\nWide=10,20,100,30,LR\r\n"));
    struct Case {
        float parentWidth, width;
    };
    // The width is 100 + parent - 400. A parent of 301 gives exactly 1 without any limit, and 250
    // gives -50, which is raised to 1.
    const Case cases[] = {{500, 200}, {400, 100}, {301, 1}, {250, 1}};
    for (const Case& c : cases) {
        const uint32_t parent = Parent(Coord2f{0, 0}, Coord2f{c.parentWidth, 300});
        const uint32_t child = FrameCreate(parent, 0, 0, ProcP, nullptr, u"wide");
        FrameApplyForm(parent, u"Dlg");
        FrameLayoutRun();
        EXPECT_FLOAT_EQ(RectOf(child).x1 - RectOf(child).x0, c.width) << c.parentWidth;
        FrameDestroy(parent);
    }
}

// Loose has no DefSize, so its design size is 0 by 0. Each line tries one kind of bad or
// incomplete input, and all six must still be stored.
TEST_F(FrameFormTest, MalformedFormsAreLoggedAndSkippedOrKept) {
    ASSERT_TRUE(Load(u"[Loose]\r\n"
                     u"Mid=1,2,3,4\r\n"
                     u"Bot=1,2,3,4,LB\r\n"
                     u"Ok=1,2,3,4,LT\r\n"
                     u"Scr=1,2,3,4,S\r\n"
                     u"Big=70000,-40000,99999,3,LT,123456\r\n"
                     u"Bad=abc,2,3,4,LT\r\n"));
    // Centred or bottom-kept lines without a design size are logged but kept.
    EXPECT_TRUE(Logged(u"Control 'Mid' in form 'Loose' requires a non-zero 'DefSize' width "
                       u"value"));
    EXPECT_TRUE(Logged(u"Control 'Mid' in form 'Loose' requires a non-zero 'DefSize' height "
                       u"value"));
    EXPECT_TRUE(Logged(u"Control 'Bot' in form 'Loose' requires a non-zero 'DefSize' height "
                       u"value"));
    // Bot is held on the left, so its width needs no design value.
    EXPECT_FALSE(Logged(u"Control 'Bot' in form 'Loose' requires a non-zero 'DefSize' width"));
    EXPECT_FALSE(Logged(u"Control 'Ok'"));
    // Lines placed on the screen are exempt from the DefSize check.
    EXPECT_FALSE(Logged(u"Control 'Scr'"));
    ASSERT_EQ(FrameFormFind(u"Loose")->ctlCount, 6);
    // Values beyond the stored widths are pinned, not wrapped.
    const FrameCtlSpec* big = Line(u"Loose", 4);
    // 70000 and -40000 are pinned to the signed 16-bit limits, 99999 and 123456 to 65535.
    EXPECT_EQ(big->x, INT16_MAX);
    EXPECT_EQ(big->y, INT16_MIN);
    EXPECT_EQ(big->width, UINT16_MAX);
    EXPECT_EQ(big->minWidth, UINT16_MAX);
    EXPECT_TRUE(Logged(u"Frame: Value 0 of 'Big' in form 'Loose' is out of range"));
    // An unparsable number reads as 0.
    EXPECT_EQ(Line(u"Loose", 5)->x, 0);
    EXPECT_EQ(Line(u"Loose", 5)->y, 2);

    // The file is read once.
    EXPECT_FALSE(Load(u"[Later]\r\n"));
    EXPECT_FALSE(FrameFormFind(u"Later"));
}

TEST_F(FrameFormTest, AMissingFileLeavesTheTablesEmpty) {
    const std::u16string path = Widen(m_path) + u".none";
    EXPECT_FALSE(FrameLoadFormFile(path.c_str()));
    EXPECT_TRUE(Logged(u"Frame: Failed to load form file " + path));
    EXPECT_EQ(FrameFormCount(), 0u);

    // The failed load has used up the single attempt, so the second path needs a reset to be tried
    // at all.
    FrameFormReset();
    char16_t encoded[FILE_ID_PATH_CHARS];
    FileIdToPath(0x1234, encoded);
    EXPECT_FALSE(FrameLoadFormFile(encoded));
    // The id is printed in hex, padded to eight characters with the 0x counted in.
    EXPECT_TRUE(Logged(u"Frame: Failed to load form file 0x001234"));

    // Without a form a frame of zero size is measured.
    const uint32_t parent = Parent(Coord2f{0, 0}, Coord2f{200, 100});
    const uint32_t child = FrameCreate(parent, 0, 0, ProcP, nullptr, u"Ok");
    // No such form exists, so this changes nothing and both frames stay unbound, which the two
    // false results below confirm.
    FrameApplyForm(parent, u"Dlg");
    FrameLayoutRun();
    Coord2f size{0, 0};
    EXPECT_FALSE(FrameSeamsGet().formSize(IFrameFromIdOrRoot(child), Coord2f{200, 100}, &size));
    EXPECT_FALSE(FrameSeamsGet().formDefSize(IFrameFromIdOrRoot(parent), &size));
}

// Names are hashed without regard to case, so "DLG" from code meets "Dlg" from the file and is
// refused. The call still applies the form of that name, which is why the child named Ok gets
// placed.
TEST_F(FrameFormTest, TheFileWinsOverAFormFromCode) {
    ASSERT_TRUE(Load(u"[Dlg]\r\nDefSize=400,300\r\nOk=10,20,50,30,LT\r\n"));
    const uint32_t parent = Parent(Coord2f{0, 0}, Coord2f{400, 300});
    const uint32_t byName = FrameCreate(parent, 0, 7, ProcP, nullptr, u"Ok");
    const uint32_t byCode = FrameCreate(parent, 0, 9, ProcP, nullptr, u"Other");
    // One line for child code 9: x 1, y 2, width 60, height 40, held at the left and top.
    const FrameFormControl controls[] = {{9, 1, 2, 60, 40, FRAME_FORM_LEFT | FRAME_FORM_TOP, 0, 0}};
    const uint32_t defSize[2] = {400, 300};
    FrameCreateForm(parent, u"DLG", defSize, 1, controls);
    FrameLayoutRun();
    EXPECT_FLOAT_EQ(RectOf(byName).x0, 10);
    // The parent is 300 high with its bottom at 0, so 20 below its top is 280.
    EXPECT_FLOAT_EQ(RectOf(byName).y1, 280);
    Coord2f size{0, 0};
    // The refused table was the only one naming code 9, so this child has no line and no size from
    // a form.
    EXPECT_FALSE(FrameSeamsGet().formSize(IFrameFromIdOrRoot(byCode), Coord2f{400, 300}, &size));

    // A new name registers, matched by child code, with bit 31 on its lines.
    FrameCreateForm(parent, u"Coded", defSize, 1, controls);
    EXPECT_EQ(Line(u"Coded", 0)->flags, FRAME_FORM_LEFT | FRAME_FORM_TOP | FRAME_FORM_FROM_CODE);
    FrameLayoutRun();
    // With the new form applied the same child sits at x 1 to 61, its top at 300 - 2 = 298.
    EXPECT_FLOAT_EQ(RectOf(byCode).x0, 1);
    EXPECT_FLOAT_EQ(RectOf(byCode).y1, 298);
    EXPECT_FLOAT_EQ(RectOf(byCode).x1, 61);
}

TEST_F(FrameFormTest, FormCallsRefuseMissingArguments) {
    const FrameFormControl controls[] = {{1, 0, 0, 1, 1, 0, 0, 0}};
    const uint32_t defSize[2] = {1, 1};
    // Death tests run the call in a child process, so a failed check there does not end this one.
    // The three cases are a zero count, a null form name and a null file name.
    EXPECT_DEATH(FrameCreateForm(0, u"X", defSize, 0, controls), "formControlCount");
    EXPECT_DEATH(FrameCreateForm(0, nullptr, defSize, 1, controls), "formName");
    EXPECT_DEATH(FrameLoadFormFile(nullptr), "filename");
}

// A top frame without a size measures itself as its own form's size cut down to the screen's:
// a form larger than any screen makes it the screen at every size, a smaller one keeps its size.
TEST_F(FrameFormTest, TopFrameTakesItsFormsSizeCutToTheScreen) {
    // Any is larger than each screen in the list, while Fixed exceeds only the smallest.
    ASSERT_TRUE(Load(u"[Any]\r\nDefSize=8192,8192\r\n[Fixed]\r\nDefSize=1024,768\r\n"));
    const uint32_t any = FrameCreate(0, 0, 0, ProcP, nullptr, u"Any");
    FrameApplyForm(any, u"Any");
    const uint32_t fixed = FrameCreate(0, 0, 0, ProcP, nullptr, u"Fixed");
    FrameApplyForm(fixed, u"Fixed");
    const struct {
        uint32_t width, height;
    } screens[] = {{800, 600}, {1280, 1024}, {1920, 1080}, {3840, 2160}};
    for (const auto& k : screens) {
        FrameSetScreenSize(k.width, k.height);
        // Changing the screen size alone is not relied on to redo the frames: all are marked for
        // layout again, then the layout is run.
        FrameRelayoutAll();
        FrameLayoutRun();
        // Expected values come from the screen size in UI units, since the numbers in the list are
        // the pixel sizes handed to FrameSetScreenSize.
        const Coord2f screen = FrameGetScreenSize();
        const Rect2f whole = RectOf(any);
        EXPECT_FLOAT_EQ(whole.x0, 0) << k.width;
        EXPECT_FLOAT_EQ(whole.y0, 0) << k.width;
        EXPECT_FLOAT_EQ(whole.x1, screen.x) << k.width;
        EXPECT_FLOAT_EQ(whole.y1, screen.y) << k.width;
        const Rect2f kept = RectOf(fixed);
        // Each axis is cut on its own, so the smaller of the screen and the form is expected for
        // width and height separately.
        EXPECT_FLOAT_EQ(kept.x1 - kept.x0, std::min(screen.x, 1024.0f)) << k.width;
        EXPECT_FLOAT_EQ(kept.y1 - kept.y0, std::min(screen.y, 768.0f)) << k.width;
    }
}
