/*
 * Drives the game edit box, its auto-completing form and the labelled edit as live frames: each
 * test creates a control, sends it messages or moves the focus, then compares what was drawn or
 * answered. Art, images, models, notifications and redraw requests land in recorders shared by the
 * tests, so a test empties a recorder just before the step it measures. The labelled edit has a
 * fixture of its own, which sets the label's text and runs a layout before the tests look at
 * positions.
 */
#include "ui/controls/uictledit.h"

#include "controls/ctledit.h"
#include "controls/ctleditac.h"
#include "controls/ctlmarkupctl.h"
#include "event/input.h"
#include "event/frame/frameapi.h"
#include "event/frame/frameinput.h"
#include "ui/controls/uictledit_test_util.h"
#include "ui/controls/uictlautocomplete.h"
#include "ui/controls/uictlime.h"
#include "ui/controls/uictlscroll.h"
#include "ui/controls/uictlseltext.h"
#include "ui/controls/uictltip.h"

#include <algorithm>
#include <vector>

namespace {
namespace uiedittest {

using uiskintest::Art;
using uiskintest::ExpectInsets;
using uiskintest::s_art;

class UiCtlEditTest : public uiskintest::UiCtlTextTest {
  protected:
    // A test that keeps two boxes alive under the one parent gives the second its own code, as 41
    // is used further down.
    uint32_t Edit(FrameProc proc = UiCtlEditProc, uint32_t code = 40) {
        return Ctl(proc, 0, 0, 0, 200, 24, nullptr, code);
    }
    // Builds a single element on layer 2 and returns the art recorded by that build alone, because
    // the recorder is emptied first.
    static std::vector<Art> Element(uint32_t edit, uint32_t element) {
        s_art.clear();
        // EXPECT and not ASSERT: a gtest ASSERT returns without a value, which a function
        // returning a vector cannot do.
        EXPECT_EQ(FrameBuildElement(edit, element, 0, Rect2f{0, 0, 200, 24}, 2, nullptr), 1)
            << element;
        return s_art;
    }
};

// The active background only while the box has the focus and can be edited; a read-only box
// keeps the quiet one even when focused.
TEST_F(UiCtlEditTest, BackgroundShowsWhetherTheBoxTakesTyping) {
    // Both procedures go through the same checks, so a background rule that holds for only one of
    // them fails here.
    for (const FrameProc proc : {FrameProc(UiCtlEditProc), FrameProc(UiCtlEditAutoProc)}) {
        const uint32_t edit = Edit(proc);
        ASSERT_TRUE(FrameHasClass(edit, UiCtlEditBoxProc));
        ExpectInsets(FrameGetClientInsets(edit), FrameInsets{6, 3, 6, 3});
        struct Case {
            bool focused, readOnly;
            uint32_t art;
        };
        // Each row changes one flag from the row before, so a wrong image points at that flag.
        // Only the second row, focused and editable, expects 134717.
        const Case cases[] = {
            {false, false, 134716},
            {true, false, 134717},
            {true, true, 134716},
            {false, true, 134716},
        };
        for (const Case& c : cases) {
            // The flag travels as the pointer value itself: false arrives as null and true as 1,
            // so there is no bool to point at.
            FrameSendMsg(edit, CTL_EDIT_MSG_SET_READ_ONLY,
                         reinterpret_cast<void*>(uintptr_t(c.readOnly)), nullptr);
            if (c.focused)
                FrameSetFocus(edit);
            else
                FrameSetFocus(m_parent);
            // Checked before drawing, so that a focus that did not move is not mistaken for a
            // wrong background.
            ASSERT_EQ(FrameHasFocus(edit), c.focused);
            EXPECT_EQ(Element(edit, 0), (std::vector<Art>{{c.art, Rect2f{0, 0, 200, 24}, 2}}))
                << c.focused << c.readOnly;
        }
        // Ends this box before the next procedure gets one under the same code 40.
        FrameDestroy(edit);
    }
}

TEST_F(UiCtlEditTest, CaretAndSelectionAreSolidModelsOnTheAskedLayer) {
    const uint32_t edit = Edit();
    for (const uint32_t element : {1u, 13u}) {
        // Emptied for each element, so each must record exactly one model, on layer 7. That layer
        // differs from the 2 used by Element, so a fixed layer would show.
        ctltest::s_ctlLayerModels.clear();
        // Starts null, so a pointer that is set afterwards can only come from the build.
        FrameModel* model = nullptr;
        EXPECT_EQ(FrameBuildElement(edit, element, 0, Rect2f{5, 2, 6, 20}, 7, &model), 1);
        EXPECT_NE(model, nullptr) << element;
        EXPECT_EQ(ctltest::s_ctlLayerModels,
                  (std::vector<std::pair<unsigned, unsigned>>{{7u, 1u}}))
            << element;
        // The model handed out belongs to the caller and has to be released. The check is needed
        // because a failed EXPECT lets the test run on with a null model.
        if (model)
            FrameRendererGet().modelRelease(model);
    }
}

TEST_F(UiCtlEditTest, InputLanguageMarkImages) {
    struct Case {
        uint32_t language, conversion;
        bool shown;
        uint32_t image;
    };
    // In these rows the shown images for language 2 are 4 plus the upper 16 bits of the conversion
    // (0x30000 gives 4 + 3 = 7), and for language 3 they are 15 plus them (0x80000 gives 15 + 8 =
    // 23). The row after that, 0x90000, is past the end and shows nothing. For languages 1 and 4 a
    // set upper half hides the mark.
    const Case cases[] = {
        {0, 1, false, 0},            {5, 1, false, 0},         {1, 0, true, 0},
        {1, 1, true, 1},             {4, 7, true, 4},          {2, 0x10000, true, 5},
        {2, 0x30000, true, 7},       {3, 0x10000, true, 16},   {3, 0x80000, true, 23},
        {3, 0x90000, false, 0},      {2, 0xFFFF0000, false, 0}, {1, 0x10000, false, 0},
        {4, 0x20000, false, 0},      {7, 3, true, 7},          {40, 3, false, 0},
    };
    for (const Case& c : cases) {
        // No row expects 99, so a mark reported as shown without its image being written fails.
        uint32_t image = 99;
        EXPECT_EQ(UiCtlEditImeImage(c.language, c.conversion, &image), c.shown)
            << c.language << " " << std::hex << c.conversion;
        // When no mark is shown the content of the image value is left open, so it is not
        // compared.
        if (c.shown) {
            EXPECT_EQ(image, c.image) << c.language << " " << std::hex << c.conversion;
        }
    }
}

// The mark is drawn only while the box has the focus and the input method names a language.
TEST_F(UiCtlEditTest, InputLanguageMarkFollowsFocus) {
    const uint32_t edit = Edit();
    // Language 2 with conversion 0x20000, which gives image 4 + 2 = 6 by the rule of the table
    // above.
    const EventImePayload chinese{0, 0x20000, 2};
    EventSetImeValues(&chinese);
    uiskintest::s_images.clear();
    // The language is already set here, so only the missing focus can keep the mark away.
    Element(edit, 12);
    EXPECT_TRUE(uiskintest::s_images.empty());
    FrameSetFocus(edit);
    Element(edit, 12);
    EXPECT_EQ(uiskintest::s_images, (std::vector<uint32_t>{6}));
    // The focus stays on the box and only the language goes to 0, so this covers the second
    // condition by itself.
    const EventImePayload none{0, 1, 0};
    EventSetImeValues(&none);
    uiskintest::s_images.clear();
    Element(edit, 12);
    EXPECT_TRUE(uiskintest::s_images.empty());
}

TEST_F(UiCtlEditTest, TextDimsWhenDisabledAndEnableRedraws) {
    const uint32_t edit = Edit();
    CtlEditSetText(edit, u"name");
    for (const bool enabled : {true, false}) {
        uiskintest::s_invalidations = 0;
        FrameEnable(edit, enabled);
        // Only the disabling pass must ask for a redraw; the enabling pass comes first and its
        // count is not checked.
        if (!enabled) {
            EXPECT_GT(uiskintest::s_invalidations, 0);
        }
        const auto drawn = Draw(edit, 0xFFFFFFFF, 200, 24);
        // Without this flag the test would pass when the text is not drawn at all, as the colour
        // is compared only on a match.
        bool found = false;
        for (const auto& d : drawn)
            if (d.text == u"name") {
                found = true;
                EXPECT_EQ(d.color, enabled ? 0xFFF0F0F0u : 0xFFA0A0A0u);
            }
        EXPECT_TRUE(found) << enabled;
    }
}

TEST_F(UiCtlEditTest, AnswersTheGameClassesAndPassesTheQueriesOn) {
    const uint32_t edit = Edit();
    // The records start out empty, so whatever is found in them later was written by the box's
    // answer.
    CtlEditCapsWarning warning{nullptr, nullptr};
    FrameSendMsg(edit, CTL_EDIT_MSG_GET_CAPS_WARNING, nullptr, &warning);
    EXPECT_NE(warning.codedText, nullptr);
    EXPECT_EQ(warning.proc, UiCtlTipProc);
    CtlEditChildClasses classes{
        .candidateProc = nullptr,
        .readingProc = nullptr,
        .scrollProc = nullptr,
    };
    FrameSendMsg(edit, CTL_EDIT_MSG_GET_CHILD_CLASSES, nullptr, &classes);
    EXPECT_EQ(classes.candidateProc, UiCtlImeCandProc);
    EXPECT_EQ(classes.readingProc, UiCtlImeReadingProc);
    EXPECT_EQ(classes.scrollProc, UiCtlScrollProc);

    const uint32_t autoEdit = Edit(UiCtlEditAutoProc, 41);
    CtlEditAutoCompleteClasses ac{};
    FrameSendMsg(autoEdit, CTL_EDITAUTOCOMPLETE_MSG_GET_CLASSES, nullptr, &ac);
    EXPECT_EQ(ac.itemProc, UiCtlSelectTextProc);
    EXPECT_EQ(ac.listProc, UiCtlAutoListProc);
    // Same order as the fields gathered in got, so a failing index names the field: index 1 is
    // extraWidth, for example.
    const float want[5] = {1.0f, -1.0f, 0, 0, 100.0f};
    const float got[5] = {ac.xOffset, ac.extraWidth, ac.gapAbove, ac.offsetBelow, ac.maxHeight};
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(got[i], want[i]) << i;
    // The plain edit leaves the auto-complete query alone.
    CtlEditAutoCompleteClasses untouched{};
    FrameSendMsg(edit, CTL_EDITAUTOCOMPLETE_MSG_GET_CLASSES, nullptr, &untouched);
    EXPECT_EQ(untouched.listProc, nullptr);
}

// Passes when no answer is written through the null record and the box outlives the messages;
// their results are not compared.
TEST_F(UiCtlEditTest, QueriesWithoutAnAnswerRecordAreIgnored) {
    const uint32_t edit = Edit(UiCtlEditAutoProc);
    FrameSendMsg(edit, CTL_EDIT_MSG_GET_CHILD_CLASSES, nullptr, nullptr);
    FrameSendMsg(edit, CTL_EDITAUTOCOMPLETE_MSG_GET_CLASSES, nullptr, nullptr);
    FrameSendMsg(edit, CTL_EDIT_MSG_DRAW_TEXT, nullptr, nullptr);
    EXPECT_TRUE(FrameIsValid(edit));
}

class UiCtlLabelEditTest : public uiskintest::UiCtlTextTest {
  protected:
    // Creates the control with an empty label, then sets the label's text on the child itself. The
    // layout run comes last, so that the rectangles the tests read already allow for the width of
    // that text.
    uint32_t LabelEdit() {
        // Static, so the record outlives this helper whether or not the control holds on to the
        // pointer.
        static const UiCtlLabelEditCreate create{CTL_EDIT_STYLE_ALPHA, nullptr};
        const uint32_t id = Ctl(UiCtlLabelEditProc, 0, 0, 0, 300, 40, &create, 42);
        const uint32_t label = FrameGetChild(id, UI_LABELEDIT_CHILD_LABEL);
        CtlTextMlSetCodedText(label, TextEncodeId(5));
        FrameLayoutRun();
        return id;
    }
};

TEST_F(UiCtlLabelEditTest, EditMessagesAndNotificationsPassThrough) {
    const uint32_t id = LabelEdit();
    const uint32_t edit = FrameGetChild(id, UI_LABELEDIT_CHILD_EDIT);
    ASSERT_NE(edit, 0u);
    EXPECT_TRUE(FrameHasClass(edit, UiCtlEditBoxProc));
    // The result is compared with the whole mask, so the style asked for and both bits of 0x300
    // must all be set on the inner box.
    EXPECT_EQ(FrameTestStyles(edit, CTL_EDIT_STYLE_ALPHA | 0x300), CTL_EDIT_STYLE_ALPHA | 0x300);
    // Set through the outer control and read back through both frames: the same length of 3 shows
    // that the text lives in the inner box.
    CtlEditSetText(id, u"abc");
    EXPECT_EQ(CtlEditGetTextLength(id), 3u);
    EXPECT_EQ(CtlEditGetTextLength(edit), 3u);
    // Drops whatever the text change left behind, so only the notifications sent below are
    // counted.
    ctltest::s_ctlNotes.clear();
    // Runs two past the relayed range: 12 and 13 must not come out of the control.
    for (uint32_t notifyId = 6; notifyId <= 13; ++notifyId)
        FrameNotifyParent(edit, notifyId, nullptr, nullptr);
    std::vector<uint32_t> relayed;
    for (const auto& n : ctltest::s_ctlNotes) {
        // 42 is the code of the outer control, so the parent sees the notification as coming from
        // it and not from the inner box.
        EXPECT_EQ(n.code, 42u);
        relayed.push_back(n.id);
    }
    EXPECT_EQ(relayed, (std::vector<uint32_t>{6, 7, 8, 9, 10, 11}));
    FrameEnable(id, false);
    EXPECT_FALSE(FrameIsEnabled(edit));
    FrameEnable(id, true);
    EXPECT_TRUE(FrameIsEnabled(edit));
    // Queries without an answer record or colour are refused.
    EXPECT_EQ(FrameSendMsg(id, UI_LABELEDIT_MSG_SET_LABEL_COLOR, nullptr, nullptr), 0);
    FrameSendMsg(id, UI_LABELEDIT_MSG_GET_LABEL_SIZE, nullptr, nullptr);
}

TEST_F(UiCtlLabelEditTest, LabelStandsBeforeTheEditBox) {
    const uint32_t id = LabelEdit();
    const uint32_t edit = FrameGetChild(id, UI_LABELEDIT_CHILD_EDIT);
    const uint32_t label = FrameGetChild(id, UI_LABELEDIT_CHILD_LABEL);
    Coord2f labelSize{};
    FrameSendMsg(id, UI_LABELEDIT_MSG_GET_LABEL_SIZE, nullptr, &labelSize);
    EXPECT_GT(labelSize.x, 0);
    const Rect2f l = FrameGetOuterRect(label), e = FrameGetOuterRect(edit),
                 all = FrameGetOuterRect(id);
    EXPECT_FLOAT_EQ(l.x0, all.x0);
    EXPECT_GT(e.x0, l.x1); // half a text line between them
    EXPECT_FLOAT_EQ(e.x1, all.x1);
    // The control takes the full width of 300 offered to it, and its height is that of the taller
    // child when both are offered the same space.
    const Coord2f measured = FrameMeasure(id, Coord2f{300, 100});
    EXPECT_FLOAT_EQ(measured.x, 300);
    EXPECT_FLOAT_EQ(measured.y, std::max(FrameMeasure(edit, Coord2f{300, 100}).y,
                                         FrameMeasure(label, Coord2f{300, 100}).y));
}

} // namespace uiedittest
} // namespace
