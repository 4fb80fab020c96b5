/*
 * Lets the player choose display settings and applies each choice to the device at once, keeping
 * the last accepted choice so that it can be put back. Build fills the lists and Sync copies the
 * device's state into the controls. A drop list choice then runs TryApply, which has Apply write
 * the selections and picks acceptance, a countdown or an error box from the flags it returns. Row
 * numbers tie it together: a row of the resolution list is also an index into m_entries, and
 * m_accepted stores rows, not sizes or rates. The quality slider takes a separate path through
 * SetQuality, with no confirmation.
 */
#include "ui/dialog/dlgoptgfx.h"

#include "base/rtl/array.h"
#include "const/consttext.h"
#include "controls/ctldropdown.h"
#include "controls/ctlslider.h"
#include "controls/ctltext.h"
#include "controls/dialog/dlgmsg.h"
#include "event/frame/frameapi.h"
#include "pref/pref.h"
#include "text/coded.h"
#include "ui/account/msgdlgbtn.h"
#include "ui/controls/uictldlg.h"
#include "ui/controls/uictllist.h"
#include "ui/controls/uictlscroll.h"
#include "ui/dialog/dlgoptadvgfx.h"
#include "ui/dialog/dlgoptutil.h"
#include "ui/dialog/dlgtimeout.h"
#include "ui/root/uierror.h"
#include "ui/root/uiservices.h"
#include "ui/ui_local.h"

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {
namespace dlgoptgfx {

enum : uint32_t {
    TEXT_HEADER = 1349,
    TEXT_WINDOWED = 1351,
    TEXT_FULLSCREEN_SIZE = 1352,
    TEXT_RATE = 1354,
    TEXT_RATE_DEFAULT = 1355,
    TEXT_CHANGE_FAILED = 1356,
    TEXT_CONFIRM = 1373,
    TEXT_KEEP = 1374,
    TEXT_REVERT = 30,
    TEXT_OK = 23,
    TEXT_EMB_REVERT_FAILED = 60,
    LABEL_QUALITY_LOW = 5,
    LABEL_QUALITY_HIGH = 6,
    STYLE_QUALITY_HIGH = 0x8000,
    STYLE_ERROR_BOX = 0x88020,
    STYLE_CONFIRM = 0x20,
    ALERT_STYLE = 1,
    CONFIRM_SECONDS = 15,
    MODE_FULLSCREEN = 0,
    MODE_WINDOWED = 2,
    METRIC_IME_LOCK = 2, // full screen: set by the frame system for some input methods
    METRIC_CAPS = 19,
    INPUT_KIND_IME = 3,
    // Smaller modes are not listed, and SyncUiSize uses the same two limits to decide whether the
    // screen is large enough for a choice of interface size.
    MIN_WIDTH = 800,
    MIN_HEIGHT = 600,
    MIN_COLOR_BITS = 24,
    // Outcome bits of Apply. Both can be set at once, when a new full-screen size is also refused
    // by the device.
    FLAG_UNUSABLE = 1,
    FLAG_CONFIRM = 2,
    MAP_PREF_REFLECTIONS = 1,
    MAP_PREF_TERRAIN = 2,
    AV_PREF_SHADOWS = 0,
    PREF_FLAG_POST_PROCESS = 44,
    PREF_FLAG_PLAYER_RESOLUTION = 82,
    QUALITY_MAX = 3,
};
constexpr float LIST_WIDTH = 300.0f;

// One row of the resolution list. Its refresh rates are the rateCount values of m_rates that start
// at firstRate. Windowed rows have no size of their own and leave width and height at 0.
struct DisplayModeEntry {
    uint32_t mode, borderless, width, height, firstRate, rateCount;
};

struct LabelInfo {
    uint32_t code;
    const char16_t* name;
    uint32_t text;
};
// The codes are child codes of the page, so they must stay clear of the DLG_OPT_GFX_ codes: 1 to 7
// fit between the advanced panel at 0 and the confirmation at 8.
constexpr LabelInfo s_labels[] = {
    {1, u"TxtResolution", 1350},  {2, u"TxtRefresh", 1353},      {3, u"TxtMultiSample", 1364},
    {7, u"TxtScale", 1395},       {4, u"TxtQualityLabel", 1357}, {5, u"TxtQualityLow", 1358},
    {6, u"TxtQualityHigh", 1359},
};

struct MultiSampleInfo {
    uint32_t caps, text;
};
// The position in this table is the multisample level itself, which is written to the device and
// the preferences, so the order matters. An entry whose caps is 0 is offered on every device.
constexpr MultiSampleInfo s_multiSamples[] = {
    {0, 1360}, {0x400, 1361}, {0x800, 1362}, {0x1000, 1363}, {0x2000, 100268},
};

struct UiSizeItem {
    uint32_t text;
    int32_t value;
};
// The value travels as the item's data, with -1 cast to unsigned and back. SyncUiSize falls back
// to row 0, so the entry for -1 has to stay first.
constexpr UiSizeItem s_uiSizes[] = {{1397, -1}, {1396, 0}, {1398, 1}, {1399, 2}};

// Everything one slider position sets; the index into s_bundles is the position. Positions 2 and 3
// share terrain 3 and post-processing, so QualityFromState needs reflections 3 and shadows 4 to
// tell them apart.
struct QualityBundle {
    uint32_t terrain, reflections, shader, filter, shadows, textureLod;
    bool post;
    uint32_t playerResolution;
};
constexpr QualityBundle s_bundles[QUALITY_MAX + 1] = {
    {1, 0, 1, 0, 1, 1, false, 0},
    {2, 1, 2, 0, 2, 0, false, 0},
    {3, 2, 3, 0, 3, 0, true, 0},
    {3, 3, 3, 1, 4, 0, true, 1},
};

// Metrics are kept per mode, so the full-screen values can be read and prepared while the device
// runs windowed.
uint32_t ModeMetric(uint32_t mode, uint32_t metric) {
    return UiSys().GrDeviceGetModeMetric(nullptr, mode, metric);
}
void SetModeMetric(uint32_t mode, uint32_t metric, uint32_t value) {
    UiSys().GrDeviceSetModeMetric(nullptr, mode, metric, value);
}
// Asks about full screen whatever the current mode is; a caller to which the mode matters has to
// test it as well.
bool ImeLocked() {
    return ModeMetric(MODE_FULLSCREEN, METRIC_IME_LOCK) != 0;
}

class CDlgOptGr final : public CDlgOptPage {
  private:
    // A pending confirmation keeps the accepted choice until the player answers.
    void OnRectChanged() override {
        // Sync comes first because Accept records what the controls show, not what the device
        // holds.
        Sync();
        if (!Child(DLG_OPT_GFX_CONFIRM))
            Accept();
    }

    void Build() override {
        const uint32_t frame = FrameId();
        DlgOptLabel(frame, DLG_OPT_GFX_HEADER, TEXT_HEADER, u"TxtHeader", true);
        for (const LabelInfo& l : s_labels) {
            const uint32_t styles =
                l.code == LABEL_QUALITY_HIGH ? uint32_t(STYLE_QUALITY_HIGH) : 0u;
            FrameCreate(frame, styles, l.code, CtlTextProc,
                        const_cast<char16_t*>(TextEncodeId(l.text)), l.name);
        }
        FrameCreate(frame, 0, DLG_OPT_GFX_RESOLUTION, UiCtlDropListProc, nullptr,
                    u"DropResolution");
        FrameCreate(frame, 0, DLG_OPT_GFX_REFRESH, UiCtlDropListProc, nullptr, u"DropRefresh");
        FrameCreate(frame, 0, DLG_OPT_GFX_MULTISAMPLE, UiCtlDropListProc, nullptr,
                    u"DropMultiSample");
        FrameCreate(frame, 0, DLG_OPT_GFX_UI_SIZE, UiCtlDropListProc, nullptr, u"DropScale");
        DlgOptSliderInit(
            FrameCreate(frame, 0, DLG_OPT_GFX_QUALITY, UiCtlSliderProc, nullptr, u"SliderQuality"),
            0, QUALITY_MAX, 0);
        FrameCreate(frame, 0, DLG_OPT_GFX_ADVANCED, DlgOptGrAdvancedProc, nullptr, u"Advanced");
        // DlgOptGrProc picks the input language and screen size broadcasts out for itself; the
        // language one goes on to the shared page procedure.
        FrameRegisterMsg(frame, FRAME_MSG_LANGUAGE);
        FrameRegisterMsg(frame, FRAME_MSG_INPUT_LANGUAGE);
        FrameRegisterMsg(frame, FRAME_MSG_SCREEN_SIZE);

        const uint32_t mode = UiSys().GrDeviceGetMode(nullptr);
        const uint32_t caps = ModeMetric(mode, METRIC_CAPS);
        const uint32_t multi = Child(DLG_OPT_GFX_MULTISAMPLE);
        // Levels the device lacks are left out, so a level and its row can differ. With caps
        // 0x1400 the rows hold levels 0, 1 and 3, and m_multiIndex becomes {0, 1, 0, 2, 0}. The
        // item count before the add is the new item's row.
        for (uint32_t level = 0; level < std::size(s_multiSamples); ++level) {
            const MultiSampleInfo& m = s_multiSamples[level];
            m_multiIndex[level] = 0;
            if (m.caps && !(caps & m.caps))
                continue;
            m_multiIndex[level] = multi ? CtlDropListGetCount(multi) : 0;
            if (multi)
                CtlDropListAddItem(multi, TextEncodeId(m.text), level);
        }
        if (const uint32_t sizes = Child(DLG_OPT_GFX_UI_SIZE))
            for (const UiSizeItem& s : s_uiSizes)
                CtlDropListAddItem(sizes, TextEncodeId(s.text), uint32_t(s.value));
        SyncUiSize();
        // Sync searches the entries that BuildModes makes, and Accept reads the selections that
        // Sync makes, so these three calls must keep this order.
        BuildModes();
        Sync();
        Accept();
    }

    // Turns the adapter's flat list of modes into one row per size, each with its own run of rates
    // in m_rates, then fills the resolution list in the same order. Rows and entries must stay in
    // step, since Apply, Sync and Revert use one number for both.
    void BuildModes() {
        m_entries.clear();
        // Slot 0 holds the single rate 0, the default, which all windowed entries share through
        // firstRate 0 and rateCount 1.
        m_rates.assign(1, 0);
        for (uint32_t borderless = 0; borderless < DLG_OPT_GFX_WINDOWED_ENTRIES; ++borderless)
            m_entries.push_back({MODE_WINDOWED, borderless, 0, 0, 0, 1});
        struct Group {
            uint32_t width, height;
            std::vector<uint32_t> rates;
        };
        std::vector<Group> groups;
        const UiSysProcs& sys = UiSys();
        for (uint32_t i = 0; i < DLG_OPT_GFX_MAX_MODES; ++i) {
            uint32_t w = 0, h = 0, bits = 0, rate = 0;
            if (!sys.GrDeviceEnumDisplayModes(i, &w, &h, &bits, &rate))
                break;
            if (bits < MIN_COLOR_BITS || w < MIN_WIDTH || h < MIN_HEIGHT)
                continue;
            auto it = std::find_if(groups.begin(), groups.end(),
                                   [&](const Group& g) { return g.width == w && g.height == h; });
            if (it == groups.end()) {
                // Each size starts with rate 0, so the default choice is there before any reported
                // rate, and a driver that reports 0 itself does not add it twice.
                groups.push_back({w, h, {0}});
                // push_back may have moved the elements, so the iterator from the search can no
                // longer be used.
                it = groups.end() - 1;
            }
            // The same rate at another colour depth is one choice, not two.
            if (std::find(it->rates.begin(), it->rates.end(), rate) == it->rates.end())
                it->rates.push_back(rate);
        }
        for (Group& g : groups) {
            // Sorting also keeps 0, the default, as the first row of the refresh list.
            std::sort(g.rates.begin(), g.rates.end());
            // firstRate is the size of m_rates before this group's rates are appended, so the
            // insert must come after. The first group starts at 1; if it has three rates, the next
            // starts at 4.
            m_entries.push_back({MODE_FULLSCREEN, 0, g.width, g.height, uint32_t(m_rates.size()),
                                 uint32_t(g.rates.size())});
            m_rates.insert(m_rates.end(), g.rates.begin(), g.rates.end());
        }
        // Only the full-screen part is sorted: the windowed entries must keep rows 0 to 2, because
        // Apply uses their row as the borderless value. Moving an entry does not disturb its
        // rates, as it carries firstRate with it.
        std::sort(m_entries.begin() + DLG_OPT_GFX_WINDOWED_ENTRIES, m_entries.end(),
                  [](const DisplayModeEntry& a, const DisplayModeEntry& b) {
                      return a.width != b.width ? a.width < b.width : a.height < b.height;
                  });
        const uint32_t list = Child(DLG_OPT_GFX_RESOLUTION);
        if (!list)
            return;
        // One text for each windowed entry, in the order of the borderless values 0, 1 and 2.
        constexpr uint32_t s_windowedTexts[] = {TEXT_WINDOWED, 78864, 100267};
        for (uint32_t text : s_windowedTexts)
            CtlDropListAddItem(list, TextEncodeId(text), 0);
        for (size_t i = DLG_OPT_GFX_WINDOWED_ENTRIES; i < m_entries.size(); ++i) {
            char size[32];
            std::snprintf(size, sizeof size, "%u x %u", m_entries[i].width, m_entries[i].height);
            char16_t wide[32] = {};
            // The text is plain digits, spaces and an x, so each char widens unchanged. The loop
            // stops before the last element of the zeroed array, which keeps the result
            // terminated.
            for (size_t c = 0; size[c] && c + 1 < std::size(wide); ++c)
                wide[c] = char16_t(size[c]);
            CtlDropListAddItem(list, TextEncode(TEXT_FULLSCREEN_SIZE, TEXT_PARAM_LITERAL1, wide, 0),
                               0);
        }
    }

    // Rebuilds the refresh list for one row of m_entries. Row i stands for m_rates[firstRate + i],
    // which Apply relies on when it turns the row back into a rate. Row 0, the default, is left
    // selected, so a caller that wants another rate must select it afterwards.
    void FillRefresh(uint32_t index) {
        const uint32_t list = Child(DLG_OPT_GFX_REFRESH);
        if (!list || index >= m_entries.size())
            return;
        FrameSendMsg(list, CTL_DROPLIST_MSG_CLEAR, nullptr, nullptr);
        const DisplayModeEntry& e = m_entries[index];
        for (uint32_t i = 0; i < e.rateCount; ++i) {
            const uint32_t rate = m_rates[e.firstRate + i];
            CtlDropListAddItem(list,
                               rate ? TextEncode(TEXT_RATE, TEXT_PARAM_NUM1, rate, 0)
                                    : TextEncodeId(TEXT_RATE_DEFAULT),
                               rate);
        }
        DlgOptSelectIndex(list, 0);
        FrameEnable(list, e.mode == MODE_FULLSCREEN);
    }

  public:
    // The broadcasts the page registers for.
    void OnInputLanguage(const FrameMsgInputLanguage* msg) {
        // Other kinds of input leave the list as it is. For the input method the lock may have
        // changed, so both the selected level and the enabled state are read again.
        if (msg && msg->newValue == INPUT_KIND_IME)
            SyncMultiSample(UiSys().GrDeviceGetMode(nullptr));
    }
    void OnScreenSize() { SyncUiSize(); }

  private:
    // Goes from the device's level to a row through m_multiIndex: with levels 0, 1 and 3 on offer,
    // level 3 selects row 2. A level beyond the table selects row 0. The list is disabled only
    // when the lock is set and the given mode is full screen.
    void SyncMultiSample(uint32_t mode) {
        const uint32_t list = Child(DLG_OPT_GFX_MULTISAMPLE);
        const uint32_t level = ModeMetric(mode, Ui::METRIC_MULTISAMPLE);
        DlgOptSelectIndex(list, level < std::size(m_multiIndex) ? m_multiIndex[level] : 0);
        if (list)
            FrameEnable(list, !(mode == MODE_FULLSCREEN && ImeLocked()));
    }

    void SyncUiSize() {
        const uint32_t list = Child(DLG_OPT_GFX_UI_SIZE);
        // A screen size broadcast can still arrive while the page is being destroyed and its
        // controls are already gone.
        if (!list)
            return;
        const uint32_t mode = UiSys().GrDeviceGetMode(nullptr);
        // Both sides must be above the minimum: 800 x 600 itself counts as small, and so does 1024
        // x 600.
        const bool large = ModeMetric(mode, Ui::METRIC_WIDTH) > MIN_WIDTH &&
                           ModeMetric(mode, Ui::METRIC_HEIGHT) > MIN_HEIGHT;
        if (large && !FrameIsUiSizeAuto() && DlgOptSelectData(list, uint32_t(FrameGetUiSize()))) {
            FrameEnable(list, true);
            return;
        }
        DlgOptSelectIndex(list, 0);
        FrameEnable(list, false);
    }

    // The device's current state into the controls.
    void Sync() {
        const UiSysProcs& sys = UiSys();
        const uint32_t mode = sys.GrDeviceGetMode(nullptr);
        const uint32_t width = ModeMetric(mode, Ui::METRIC_WIDTH);
        const uint32_t height = ModeMetric(mode, Ui::METRIC_HEIGHT);
        const uint32_t borderless = ModeMetric(mode, Ui::METRIC_BORDERLESS);
        // Row 0, the first windowed entry, is shown when nothing in the list matches the device.
        uint32_t index = 0;
        for (uint32_t i = 0; i < m_entries.size(); ++i) {
            const DisplayModeEntry& e = m_entries[i];
            // Windowed entries hold no size, so the borderless value alone identifies them;
            // full-screen entries must match in width and height too.
            if (e.mode == mode && e.borderless == borderless &&
                (mode == MODE_WINDOWED || (e.width == width && e.height == height))) {
                index = i;
                break;
            }
        }
        DlgOptSelectIndex(Child(DLG_OPT_GFX_RESOLUTION), index);
        // This rebuilds the refresh list and selects row 0, so the device's rate can only be
        // selected after it. A rate that is not in the list leaves the default selected.
        FillRefresh(index);
        if (!DlgOptSelectData(Child(DLG_OPT_GFX_REFRESH), ModeMetric(mode, Ui::METRIC_REFRESH)))
            DlgOptSelectIndex(Child(DLG_OPT_GFX_REFRESH), 0);
        SyncMultiSample(mode);
        DlgOptSliderInit(Child(DLG_OPT_GFX_QUALITY), 0, QUALITY_MAX, QualityFromState());
    }

    // Estimates the slider position from a few settings, since the advanced panel can set
    // combinations that no bundle has. Terrain 2 gives 1 and terrain 3 gives 2; post-processing
    // lifts anything lower to 2. Reflections 3 together with shadows 4 give 3, even at terrain 1.
    // Shader, filter and texture detail play no part.
    static int32_t QualityFromState() {
        const DlgOptGfxProcs& gfx = DlgOptGfx();
        int32_t position = 0;
        switch (gfx.MapGetPref(MAP_PREF_TERRAIN)) {
        case 2:
            position = 1;
            break;
        case 3:
            position = 2;
            break;
        default: // 1, or a value the map should not hold: the lowest
            position = 0;
            break;
        }
        if (position < 2 && gfx.PostProcIsInitialized())
            position = 2;
        if (gfx.MapGetPref(MAP_PREF_REFLECTIONS) == 3 && gfx.AvPrefGet(AV_PREF_SHADOWS) == 4)
            position = 3;
        return position;
    }

    // A missing list reads as -1, which callers take as no selection.
    int32_t Selected(uint32_t code) const {
        const uint32_t list = Child(code);
        return list ? CtlDropListGetSelection(list) : -1;
    }

    // The selections into the device; FLAG_ bits of the outcome.
    uint32_t Apply() {
        const UiSysProcs& sys = UiSys();
        const int32_t resIndex = Selected(DLG_OPT_GFX_RESOLUTION);
        // Without a valid row nothing is changed, and the result 0 tells TryApply that there is
        // nothing to confirm.
        if (resIndex < 0 || uint32_t(resIndex) >= m_entries.size())
            return 0;
        const DisplayModeEntry e = m_entries[uint32_t(resIndex)];
        uint32_t flags = 0;
        if (e.mode == MODE_FULLSCREEN) {
            // The comparison is with the full-screen metrics, even when the device is windowed
            // now. If they already hold this size nothing is written here, and the switch of mode
            // below asks for the confirmation instead.
            if (ModeMetric(MODE_FULLSCREEN, Ui::METRIC_WIDTH) != e.width ||
                ModeMetric(MODE_FULLSCREEN, Ui::METRIC_HEIGHT) != e.height) {
                SetModeMetric(MODE_FULLSCREEN, Ui::METRIC_WIDTH, e.width);
                SetModeMetric(MODE_FULLSCREEN, Ui::METRIC_HEIGHT, e.height);
                flags |= FLAG_CONFIRM;
            }
            const int32_t refresh = Selected(DLG_OPT_GFX_REFRESH);
            // The refresh row counts from the entry's first rate. With firstRate 1 and rates 0, 60
            // and 75, row 2 reads m_rates[3], which is 75. No selection, or a row past the end,
            // gives 0, the default.
            const uint32_t rate = refresh >= 0 && uint32_t(refresh) < e.rateCount
                                      ? m_rates[e.firstRate + uint32_t(refresh)]
                                      : 0;
            if (ModeMetric(MODE_FULLSCREEN, Ui::METRIC_REFRESH) != rate) {
                SetModeMetric(MODE_FULLSCREEN, Ui::METRIC_REFRESH, rate);
                Ui::StoreDeviceValue(Ui::PREF_VALUE_REFRESH, rate);
                flags |= FLAG_CONFIRM;
            }
        } else {
            const uint32_t borderless =
                uint32_t(resIndex) < DLG_OPT_GFX_WINDOWED_ENTRIES ? uint32_t(resIndex) : 0;
            if (ModeMetric(MODE_WINDOWED, Ui::METRIC_BORDERLESS) != borderless) {
                SetModeMetric(MODE_WINDOWED, Ui::METRIC_BORDERLESS, borderless);
                Ui::StoreDeviceValue(Ui::PREF_VALUE_SCREEN_BORDERLESS, borderless);
            }
        }
        // The mode is switched after its metrics are written, so that the device enters it with
        // the new size and rate already set. Entering full screen needs a confirmation even at an
        // unchanged size; going windowed does not.
        if (e.mode != sys.GrDeviceGetMode(nullptr)) {
            sys.GrDeviceSetMode(nullptr, e.mode);
            if (e.mode == MODE_FULLSCREEN)
                flags |= FLAG_CONFIRM;
            else
                sys.PrefSetFlag(Ui::PREF_FLAG_WINDOWED, 1);
        }
        // The level is the item's data, not its row, because the rows skip levels the device
        // lacks.
        const uint32_t level = DlgOptSelectedData(Child(DLG_OPT_GFX_MULTISAMPLE), 0);
        if (level != ModeMetric(e.mode, Ui::METRIC_MULTISAMPLE)) {
            // Both modes get the level, so it carries over when the player switches between them;
            // the full-screen one is left alone while the input method locks it. A new level
            // raises no confirmation.
            SetModeMetric(MODE_WINDOWED, Ui::METRIC_MULTISAMPLE, level);
            if (!ImeLocked())
                SetModeMetric(MODE_FULLSCREEN, Ui::METRIC_MULTISAMPLE, level);
            PrefSetEnum(PREF_ENUM_MULTI_SAMPLE, int32_t(level));
        }
        // Asked last, so that the answer covers all the changes above together.
        if (!sys.GrDeviceValidate(nullptr))
            flags |= FLAG_UNUSABLE;
        return flags;
    }

    void TryApply() {
        const uint32_t flags = Apply();
        // Tested before FLAG_CONFIRM because a refused size sets both bits, and a refused mode
        // must not get a countdown. The old choice is restored before the error box is created.
        if (flags & FLAG_UNUSABLE) {
            Revert();
            ShowError();
        } else if (flags & FLAG_CONFIRM) {
            ShowConfirm();
        } else {
            Accept();
        }
    }

    void ShowError() {
        const uint32_t frame = FrameId();
        // The box has a fixed child code, so one left from an earlier failure must go before the
        // new one takes its place.
        if (const uint32_t old = Child(DLG_OPT_GFX_ERROR))
            FrameDestroy(old);
        const uint32_t box =
            FrameCreate(frame, STYLE_ERROR_BOX, DLG_OPT_GFX_ERROR, DlgMsgButtonProc,
                        const_cast<char16_t*>(TextEncodeId(TEXT_CHANGE_FAILED)), nullptr);
        if (!box)
            return;
        FrameAddClass(box, UiCtlDlgProc, 0);
        UiSetDialogText(box, DLG_MSG_SET_OK_TEXT, TEXT_OK);
    }

    void ShowConfirm() {
        // A further display change during the countdown replaces the dialog and starts a fresh 15
        // seconds. m_accepted is not touched here, so reverting still leads back to the choice
        // before the first trial.
        if (const uint32_t old = Child(DLG_OPT_GFX_CONFIRM))
            FrameDestroy(old);
        const uint32_t box =
            FrameCreate(FrameId(), STYLE_CONFIRM, DLG_OPT_GFX_CONFIRM, DlgTimeoutProc,
                        const_cast<char16_t*>(TextEncodeId(TEXT_CONFIRM)), nullptr);
        if (!box)
            return;
        FrameAddClass(box, UiCtlDlgProc, 0);
        UiSetDialogText(box, DLG_MSG_SET_NO_TEXT, TEXT_REVERT);
        UiSetDialogText(box, DLG_MSG_SET_YES_TEXT, TEXT_KEEP);
        DlgTimeoutStart(box, CONFIRM_SECONDS);
    }

    // Stores rows of the lists as they stand now. The refresh row has a meaning only together with
    // the resolution row, since each size has its own rates.
    void Accept() {
        m_accepted[0] = Selected(DLG_OPT_GFX_RESOLUTION);
        m_accepted[1] = Selected(DLG_OPT_GFX_REFRESH);
        m_accepted[2] = Selected(DLG_OPT_GFX_MULTISAMPLE);
    }

    // Goes back by selecting the accepted rows and running Apply again. The refresh list is
    // refilled between the two selections because the stored refresh row counts within the
    // accepted size's rates. FLAG_CONFIRM is ignored, so a return to the old mode starts no second
    // countdown.
    void Revert() {
        // Still at the initial -1: there is no accepted choice to go back to.
        if (m_accepted[0] < 0)
            return;
        DlgOptSelectIndex(Child(DLG_OPT_GFX_RESOLUTION), uint32_t(m_accepted[0]));
        FillRefresh(uint32_t(m_accepted[0]));
        if (m_accepted[1] >= 0)
            DlgOptSelectIndex(Child(DLG_OPT_GFX_REFRESH), uint32_t(m_accepted[1]));
        if (m_accepted[2] >= 0)
            DlgOptSelectIndex(Child(DLG_OPT_GFX_MULTISAMPLE), uint32_t(m_accepted[2]));
        // The device refuses the old choice too, so the message goes to a modal alert instead of a
        // box on the page. The text lookup may give null, which is replaced before the call.
        if (Apply() & FLAG_UNUSABLE) {
            const char* text = ConstTxtEmbGetText(TEXT_EMB_REVERT_FAILED);
            UiSys().AlertRunModal(text ? text : "", ALERT_STYLE);
        }
    }

    // Applies one row of s_bundles to the running game and stores it in the preferences. Position
    // 2, for example, sets terrain 3, reflections 2, shader 3 and shadows 3 and starts
    // post-processing. Positions outside 0 to 3 are dropped, as they would index past the table.
    void SetQuality(int32_t position) {
        if (position < 0 || position > int32_t(QUALITY_MAX))
            return;
        const QualityBundle& b = s_bundles[position];
        const UiSysProcs& sys = UiSys();
        sys.MapSetPref(MAP_PREF_TERRAIN, b.terrain);
        PrefSetEnum(PREF_ENUM_TERRAIN_QUALITY, int32_t(b.terrain));
        sys.MapSetPref(MAP_PREF_REFLECTIONS, b.reflections);
        PrefSetEnum(PREF_ENUM_REFLECTIONS, int32_t(b.reflections));
        // Written for both modes, so the quality stays the same after a switch between windowed
        // and full screen.
        for (uint32_t mode : {uint32_t(MODE_FULLSCREEN), uint32_t(MODE_WINDOWED)}) {
            SetModeMetric(mode, Ui::METRIC_SHADER_QUALITY, b.shader);
            SetModeMetric(mode, Ui::METRIC_TEXTURE_FILTER, b.filter);
            SetModeMetric(mode, Ui::METRIC_TEXTURE_LOD, b.textureLod);
        }
        PrefSetEnum(PREF_ENUM_SHADER_QUALITY, int32_t(b.shader));
        sys.PrefSetValue(Ui::PREF_VALUE_TEX_FILTER_MODE, b.filter);
        UiPeer().AvPrefSet(AV_PREF_SHADOWS, b.shadows);
        PrefSetEnum(PREF_ENUM_SHADOW_QUALITY, int32_t(b.shadows));
        sys.PrefSetValue(PREF_VALUE_TEXTURE_LOD, b.textureLod);
        if (b.post)
            sys.PostProcInitCaps();
        else
            sys.PostProcRelease();
        sys.PrefSetFlag(PREF_FLAG_POST_PROCESS, b.post);
        sys.PrefSetFlag(PREF_FLAG_PLAYER_RESOLUTION, b.playerResolution);
        sys.MapApplyTerrainPrefs();
        // Sent last, so that the advanced panel loads its controls when the whole bundle is in
        // place.
        if (const uint32_t advanced = Child(DLG_OPT_GFX_ADVANCED))
            FrameSendMsg(advanced, DLG_OPT_ADV_MSG_LOAD, nullptr, nullptr);
    }

    void OnChildNotify(const FrameNotify& n) override {
        // Codes below the confirmation are the labels and the advanced panel. When one of them
        // changes size the page has to be laid out again; the two dialogs and the lists do not
        // take this path.
        if (n.code < DLG_OPT_GFX_CONFIRM && n.notifyId == DLG_OPT_NOTIFY_SIZE) {
            QueueRelayout();
            return;
        }
        const bool chosen = n.notifyId == CTL_DROPLIST_NOTIFY_SELECTION;
        switch (n.code) {
        case DLG_OPT_GFX_ADVANCED:
            // The panel can change settings that this page shows as well, so the lists and the
            // slider are read back from the device.
            if (n.notifyId == DLG_OPT_ADV_NOTIFY_CHANGED)
                Sync();
            break;
        case DLG_OPT_GFX_CONFIRM:
            if (n.notifyId == DLG_TIMEOUT_NOTIFY_KEEP)
                Accept();
            else if (n.notifyId == DLG_TIMEOUT_NOTIFY_REVERT)
                Revert();
            break;
        case DLG_OPT_GFX_ERROR:
            if (n.notifyId == DLG_MSG_NOTIFY_OK)
                FrameDestroy(n.frameId);
            break;
        case DLG_OPT_GFX_RESOLUTION:
            if (chosen) {
                const int32_t index = Selected(DLG_OPT_GFX_RESOLUTION);
                // The rates must belong to the new size before TryApply reads the refresh row. The
                // refill selects row 0, so a new size starts at the default rate: going from 1024
                // x 768 at 75 to another size asks for rate 0.
                if (index >= 0)
                    FillRefresh(uint32_t(index));
                TryApply();
            }
            break;
        case DLG_OPT_GFX_REFRESH:
        case DLG_OPT_GFX_MULTISAMPLE:
            if (chosen)
                TryApply();
            break;
        case DLG_OPT_GFX_QUALITY:
            if (n.notifyId == CTL_SLIDER_NOTIFY_CHANGED)
                SetQuality(CtlSliderGetValue(n.frameId));
            break;
        case DLG_OPT_GFX_UI_SIZE:
            if (chosen) {
                // The item's data is the size itself; -1 is used if nothing is selected.
                const int32_t value =
                    int32_t(DlgOptSelectedData(Child(DLG_OPT_GFX_UI_SIZE), uint32_t(-1)));
                FrameSetUiSize(value);
                PrefSetEnum(PREF_ENUM_UI_SCALE, value);
            }
            break;
        default:
            break;
        }
    }

    void BuildLayout(Ui::CLayout* layout) override {
        using L = DlgOptPlace;
        layout->BeginColumn(L::FILL, L::TOP, false);
        layout->AddFrame(DLG_OPT_GFX_HEADER, L::LEFT, L::TOP, true);
        // Rows of labels alternate with rows of the lists they name, so a pair of labels stands
        // above its pair of lists. The confirmation and the error box are left out of the layout.
        const uint32_t rows[4][2] = {{1, 2},
                                     {DLG_OPT_GFX_RESOLUTION, DLG_OPT_GFX_REFRESH},
                                     {7, 3},
                                     {DLG_OPT_GFX_UI_SIZE, DLG_OPT_GFX_MULTISAMPLE}};
        for (const auto& row : rows) {
            layout->AddSpace(3, L::LEFT, L::TOP);
            layout->BeginRow(L::FILL, L::TOP, true);
            // Each row is laid out on its own, so the fixed width of the left item is what makes
            // the right column start at the same place in all four.
            DlgOptFixWidth(layout->AddFrame(row[0], L::LEFT, L::CENTRE, true), LIST_WIDTH);
            layout->AddFrame(row[1], L::FILL, L::CENTRE, true);
            layout->End();
        }
        layout->AddSpace(3, L::LEFT, L::TOP);
        layout->AddFrame(4, L::LEFT, L::TOP, true);
        layout->AddSpace(1, L::LEFT, L::TOP);
        layout->BeginRow(L::FILL, L::TOP, true);
        layout->AddFrame(LABEL_QUALITY_LOW, L::LEFT, L::CENTRE, true);
        layout->AddFrame(LABEL_QUALITY_HIGH, L::RIGHT, L::CENTRE, true);
        layout->End();
        layout->AddFrame(DLG_OPT_GFX_QUALITY, L::FILL, L::TOP, true);
        layout->AddFrame(DLG_OPT_GFX_ADVANCED, L::FILL, L::TOP, true);
        layout->End();
    }

    // In the order of the resolution list: the windowed entries first, then full screen by width
    // and height.
    std::vector<DisplayModeEntry> m_entries;
    std::vector<uint32_t> m_rates;
    // Row in the multisample list for each level, 0 where a level is not offered. Build writes one
    // element per entry of s_multiSamples, so the size must match that table.
    uint32_t m_multiIndex[5] = {};
    // -1 means that nothing has been recorded.
    int32_t m_accepted[3] = {-1, -1, -1}; // resolution, refresh, multisample
};

} // namespace dlgoptgfx
} // namespace

// Handles two broadcasts itself and hands all other messages to the shared page procedure, which
// works with CDlgOptGr.
int DlgOptGrProc(const FrameMsgHdr* hdr, void* param1, void* param2) {
    using dlgoptgfx::CDlgOptGr;
    if (hdr->msgId == FRAME_MSG_INPUT_LANGUAGE || hdr->msgId == FRAME_MSG_SCREEN_SIZE) {
        // A broadcast can reach the frame when no page object is stored in the slot, so the slot
        // is tested before the object is used. The message is passed on to the base procedure
        // either way.
        if (hdr->param && *hdr->param) {
            auto* page = static_cast<CDlgOptGr*>(CUiCtl::GetInstance(hdr));
            if (hdr->msgId == FRAME_MSG_INPUT_LANGUAGE)
                page->OnInputLanguage(static_cast<const FrameMsgInputLanguage*>(param1));
            else
                page->OnScreenSize();
        }
        return FrameCallBaseProc(hdr, param1, param2);
    }
    return DlgOptPageProc<CDlgOptGr>(hdr, param1, param2);
}
