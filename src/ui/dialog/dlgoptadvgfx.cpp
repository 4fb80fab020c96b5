/*
 * Runs the advanced graphics page of the options. Build makes the controls from two tables, Load
 * sets them from the current settings, and a change by the user goes through OnChildNotify to
 * Apply, which writes both the live systems and the stored preferences. Shader, texture, vertical
 * sync and gamma are written only when their bit in m_dirty is set, so a handler must set the bit
 * before it calls Apply; the other settings do not wait for a bit. Two free functions convert
 * gamma between slider and device units.
 */
#include "ui/dialog/dlgoptadvgfx.h"

#include "agentview/avapi.h"
#include "base/rtl/log.h"
#include "base/rtl/upcall.h"
#include "controls/ctlbutton.h"
#include "controls/ctldropdown.h"
#include "controls/ctlslider.h"
#include "controls/ctltext.h"
#include "event/frame/frameapi.h"
#include "gr/grdevice.h"
#include "map/map.h"
#include "model/postproc/postproc.h"
#include "os/param/param.h"
#include "text/coded.h"
#include "ui/controls/uictlbtn.h"
#include "ui/controls/uictllist.h"
#include "ui/controls/uictlscroll.h"
#include "ui/dialog/dlgoptutil.h"
#include "ui/root/uiapi.h"
#include "ui/root/uiservices.h"

#include <algorithm>
#include <atomic>
#include <cmath>

namespace {
namespace dlgoptadvgfx {

enum : uint32_t {
    TEXT_TITLE = 1349,
    TEXT_HEADER = 1366,
    TEXT_INTERFACE = 1370,
    TEXT_INTERFACE_D3D9 = 1372,
    LABEL_COLOR = 0xFFFFEAB8,
    STYLE_AUTO_DETECT = 0x220000,
    PARAM_FPS = 53,
    INTERFACE_D3D9 = 1,
    MAP_PREF_REFLECTIONS = 1,
    MAP_PREF_TERRAIN = 2,
    MAP_PREF_NO_LOD = 3,
    AV_PREF_SHADOWS = 0,
    PREF_FLAG_POST_PROCESS = 44,
    PREF_FLAG_VERTICAL_SYNC = 65,
    PREF_FLAG_PLAYER_RESOLUTION = 82,
    PREF_FLAG_NO_LOD = 84,
    PREF_VALUE_TEX_FILTER_MODE = 23,
    DIRTY_GAMMA = 1,
    DIRTY_SHADER = 2,
    DIRTY_TEXTURE = 4,
    DIRTY_VSYNC = 8,
    DIRTY_ALL = 0xF,
    GAMMA_MAX = 1000,
    // (1.0 - 0.5) / 3 * 1000 is 166.67, rounded down; 166 gives back a gamma of 0.998.
    GAMMA_ONE = 166, // the position of gamma 1.0
    FPS_MAX_ITEM = 3,
};
constexpr float LABEL_EXTRA = 25.0f;
constexpr float LABEL_MAX = 300.0f;
constexpr float GROUP_MARGIN = 5.0f;

// value is the setting itself, stored as the item's data, and need not follow the item's place:
// the first texture item has 2 and the last 0.
struct Item {
    uint32_t text, value;
};
// items has room for five and count tells how many are filled. Loops must stop at count, since the
// slots after it are zero and would add items of text 0.
struct ListInfo {
    uint32_t labelCode;
    const char16_t* labelName;
    uint32_t labelText;
    uint32_t code;
    const char16_t* name;
    Item items[5];
    uint32_t count;
};
// In layout order; the gamma row is the slider.
constexpr ListInfo s_lists[] = {
    {1, u"TxtTerrainQlty", 1388, 15, u"CboTerrainQlty", {{1389, 1}, {1390, 2}, {1391, 3}}, 3},
    {2,
     u"TxtReflectQlty",
     1383,
     16,
     u"CboReflectQlty",
     {{1384, 0}, {1385, 1}, {1386, 2}, {1387, 3}},
     4},
    {3, u"TxtTextureQlty", 1406, 17, u"CboTextureQlty", {{1407, 2}, {1408, 1}, {1409, 0}}, 3},
    {4,
     u"TxtShadowQlty",
     1400,
     18,
     u"CboShadowQlty",
     {{1401, 0}, {1402, 1}, {1403, 2}, {1404, 3}, {100274, 4}},
     5},
    {5, u"TxtShaderQlty", 44168, 19, u"CboShaderQlty", {{44169, 1}, {44170, 2}, {44171, 3}}, 3},
    {6, u"TxtFps", 78865, 20, u"CboFpsLimit", {{1360, 0}, {78866, 1}, {78867, 2}, {78868, 3}}, 4},
};
constexpr uint32_t GAMMA_LABEL = 7;

struct SwitchInfo {
    uint32_t code;
    const char16_t* name;
    uint32_t text;
};
// In layout order.
constexpr SwitchInfo s_switches[] = {
    {DLG_OPT_ADV_VSYNC, u"ChkVsync", 1369},
    {DLG_OPT_ADV_POST_PROCESS, u"ChkPostProcess", 1365},
    {DLG_OPT_ADV_FORCE_FILTERING, u"ChkForceFiltering", 73189},
    {DLG_OPT_ADV_NO_LOD, u"ChkNoLod", 78869},
    {DLG_OPT_ADV_PLAYER_RESOLUTION, u"ChkPlayerResolution", 94122},
};

// Gives 0 before a device exists. That differs from INTERFACE_D3D9, so Build then leaves out the
// interface text and keeps the post-processing gate shut.
int32_t RealGrDeviceGetInterface() {
    return GrDeviceIsCreated() ? GrDeviceGetInterface(nullptr) : 0;
}

static_assert(AV_PREF_NONE == DLG_OPT_AV_PREF_UNKNOWN);
constexpr DlgOptGfxProcs s_procsDefault = {
    .MapGetPref = MapGetPref,
    .AvPrefGet = AvPrefGet,
    .PostProcIsInitialized = PostProcIsInitialized,
    .GrDeviceGetInterface = RealGrDeviceGetInterface,
    .PrefGetDisplayDefaults = PrefGetDisplayDefaults,
};
// constinit has the compiler set up the default table, so use during static initialisation does
// not depend on the order of files.
constinit CUpcall<DlgOptGfxProcs> s_procs(&s_procsDefault);

// Both modes that show the game.
void SetBothModes(uint32_t metric, uint32_t value) {
    const UiSysProcs& sys = UiSys();
    sys.GrDeviceSetModeMetric(nullptr, GR_MODE_FULLSCREEN, metric, value);
    sys.GrDeviceSetModeMetric(nullptr, GR_MODE_WINDOWED, metric, value);
}

class CDlgOptGrAdvanced final : public CDlgOptPage {
  public:
    void Load();

  private:
    // False when the list shows no choice: its setting is then left alone.
    bool ListValue(uint32_t code, uint32_t* value) const {
        const uint32_t list = Child(code);
        const int32_t index = list ? CtlDropListGetSelection(list) : -1;
        if (index < 0)
            return false;
        *value = CtlDropListGetItemData(list, index);
        return true;
    }
    static void Colour(uint32_t label) {
        const uint32_t colour = LABEL_COLOR;
        if (label)
            CtlTextSetColor(label, &colour);
    }

    void Build() override {
        const uint32_t frame = FrameId();
        m_dirty = 0;
        FrameSetTitle(frame, TextEncodeId(TEXT_TITLE));
        DlgOptLabel(frame, DLG_OPT_ADV_HEADER, TEXT_HEADER, u"TxtHeader", true);
        for (const ListInfo& l : s_lists) {
            Colour(DlgOptLabel(frame, l.labelCode, l.labelText, l.labelName, false));
            const uint32_t list = FrameCreate(frame, 0, l.code, UiCtlDropListProc, nullptr, l.name);
            for (uint32_t i = 0; list && i < l.count; ++i)
                CtlDropListAddItem(list, TextEncodeId(l.items[i].text), l.items[i].value);
        }
        FrameEnable(Child(DLG_OPT_ADV_FPS), ParamGetValue(PARAM_FPS) == 0);
        Colour(DlgOptLabel(frame, GAMMA_LABEL, 1368, u"TxtGamma", false));
        DlgOptSliderInit(
            FrameCreate(frame, 0, DLG_OPT_ADV_GAMMA, UiCtlSliderProc, nullptr, u"SliderGamma"), 0,
            GAMMA_MAX, 0);
        for (const SwitchInfo& s : s_switches)
            FrameCreate(frame, CTLBTN_STYLE_CHECKBOX, s.code, UiCtlBtnProc,
                        const_cast<char16_t*>(TextEncodeId(s.text)), s.name);
        FrameCreate(frame, STYLE_AUTO_DETECT, DLG_OPT_ADV_AUTO_DETECT, UiCtlBtnProc,
                    const_cast<char16_t*>(TextEncodeId(1367)), u"BtnAutoDetect");
        // Must come before Load, which reads the gate to set the post-processing switch.
        if (s_procs.Get().GrDeviceGetInterface() == INTERFACE_D3D9) {
            CArray<char16_t> text, layer;
            // The name of the layer is encoded first because it goes into the interface text as an
            // already coded parameter.
            TextBufferEncodeId(&layer, TEXT_INTERFACE_D3D9);
            TextBufferEncode(&text, TEXT_INTERFACE, TEXT_PARAM_CODED1, layer.Ptr(), 0);
            FrameCreate(frame, 0, DLG_OPT_ADV_INTERFACE, CtlTextProc, text.Ptr(), u"TxtInterface");
            // Post-processing exists only on that layer: only there does the switch act.
            m_postProcGate = 1;
        }
        FrameRegisterMsg(frame, FRAME_MSG_LANGUAGE);
        // Last, since it looks up the controls made above.
        Load();
    }

    // Reads the controls and writes the result to the running game and to the preferences. A list
    // without a choice is skipped, so a value that has no item survives an Apply. A check box has
    // no such state, so Load must have set it before Apply may write what it shows.
    void Apply() {
        const UiSysProcs& sys = UiSys();
        uint32_t v = 0;
        if (ListValue(DLG_OPT_ADV_FPS, &v)) {
            // Stored first, because the call below is not given the new limit.
            PrefSetEnum(PREF_ENUM_FPS_LIMIT, int32_t(v));
            UiApplyFrameRateLimit(0);
        }
        // With the bit clear, a change elsewhere on the page does not set the shader level again
        // in both modes.
        if ((m_dirty & DIRTY_SHADER) && ListValue(DLG_OPT_ADV_SHADER, &v)) {
            SetBothModes(GR_METRIC_SHADER_LEVEL, v);
            PrefSetEnum(PREF_ENUM_SHADER_QUALITY, int32_t(v));
        }
        if (ListValue(DLG_OPT_ADV_SHADOWS, &v)) {
            UiPeer().AvPrefSet(AV_PREF_SHADOWS, v);
            PrefSetEnum(PREF_ENUM_SHADOW_QUALITY, int32_t(v));
        }
        if (ListValue(DLG_OPT_ADV_TERRAIN, &v)) {
            sys.MapSetPref(MAP_PREF_TERRAIN, v);
            PrefSetEnum(PREF_ENUM_TERRAIN_QUALITY, int32_t(v));
        }
        if (ListValue(DLG_OPT_ADV_REFLECTIONS, &v)) {
            sys.MapSetPref(MAP_PREF_REFLECTIONS, v);
            PrefSetEnum(PREF_ENUM_REFLECTIONS, int32_t(v));
        }
        const bool noLod = DlgOptIsChecked(Child(DLG_OPT_ADV_NO_LOD));
        sys.MapSetPref(MAP_PREF_NO_LOD, noLod);
        sys.PrefSetFlag(PREF_FLAG_NO_LOD, noLod);
        if ((m_dirty & DIRTY_TEXTURE) && ListValue(DLG_OPT_ADV_TEXTURE, &v)) {
            SetBothModes(GR_METRIC_TEXTURE_REDUCE, v);
            sys.PrefSetValue(PREF_VALUE_TEXTURE_LOD, v);
        }
        const bool filter = DlgOptIsChecked(Child(DLG_OPT_ADV_FORCE_FILTERING));
        SetBothModes(GR_METRIC_TEXTURE_FILTER, filter);
        sys.PrefSetValue(PREF_VALUE_TEX_FILTER_MODE, filter);
        // With the gate shut the box is clear whatever the preference says, so writing it here
        // would turn the stored flag off.
        if (m_postProcGate) {
            const bool post = DlgOptIsChecked(Child(DLG_OPT_ADV_POST_PROCESS));
            if (post)
                sys.PostProcInitCaps();
            else
                sys.PostProcRelease();
            sys.PrefSetFlag(PREF_FLAG_POST_PROCESS, post);
        }
        sys.MapApplyTerrainPrefs();
        if (m_dirty & DIRTY_VSYNC) {
            const bool vsync = DlgOptIsChecked(Child(DLG_OPT_ADV_VSYNC));
            sys.GrDeviceSetModeMetric(nullptr, GR_MODE_FULLSCREEN, GR_METRIC_VSYNC, vsync);
            sys.GrDeviceSetModeMetric(nullptr, GR_MODE_WINDOWED, GR_METRIC_VSYNC, vsync);
            sys.PrefSetFlag(PREF_FLAG_VERTICAL_SYNC, vsync);
        }
        if (m_dirty & DIRTY_GAMMA) {
            const uint32_t slider = Child(DLG_OPT_ADV_GAMMA);
            // Without a slider the position falls back to 166. The device and the preference get
            // different units: for 166 the device is given 65404, which is 0.998 * 65536 rounded
            // down, and the preference 166.
            const int32_t position = std::clamp(
                slider ? CtlSliderGetValue(slider) : int32_t(GAMMA_ONE), 0, int32_t(GAMMA_MAX));
            SetBothModes(GR_METRIC_GAMMA, DlgOptGammaToMetric(position));
            sys.PrefSetValue(PREF_VALUE_FULLSCREEN_GAMMA, uint32_t(position));
        }
        sys.PrefSetFlag(PREF_FLAG_PLAYER_RESOLUTION,
                        DlgOptIsChecked(Child(DLG_OPT_ADV_PLAYER_RESOLUTION)));
        // Cleared once the gated settings are written, so the next Apply starts from no changes.
        m_dirty = 0;
        FrameNotifyParent(FrameId(), DLG_OPT_ADV_NOTIFY_CHANGED, nullptr, nullptr);
    }

    // Puts the detected defaults into the controls and lets Apply write them, so there is one path
    // for writing settings. The frame rate and shader lists are not touched and keep their choice.
    void AutoDetect() {
        PrefDisplayDefaults d{};
        s_procs.Get().PrefGetDisplayDefaults(true, &d);
        DlgOptSelectData(Child(DLG_OPT_ADV_SHADOWS), d.shadows);
        DlgOptSelectData(Child(DLG_OPT_ADV_TERRAIN), d.terrain);
        DlgOptSelectData(Child(DLG_OPT_ADV_REFLECTIONS), d.reflections);
        DlgOptSelectData(Child(DLG_OPT_ADV_TEXTURE), d.textureLod);
        // The defaults never force texture filtering.
        DlgOptSetChecked(Child(DLG_OPT_ADV_FORCE_FILTERING), false);
        DlgOptSetChecked(Child(DLG_OPT_ADV_POST_PROCESS), d.post != 0);
        DlgOptSetChecked(Child(DLG_OPT_ADV_VSYNC), true);
        DlgOptSetChecked(Child(DLG_OPT_ADV_PLAYER_RESOLUTION), false);
        DlgOptSetChecked(Child(DLG_OPT_ADV_NO_LOD), false);
        DlgOptSliderInit(Child(DLG_OPT_ADV_GAMMA), 0, GAMMA_MAX, GAMMA_ONE);
        // Texture, vertical sync and gamma were set by code above, not through their handlers, so
        // their bits are set here. The shader bit comes along and writes the shown shader level
        // again.
        m_dirty = DIRTY_ALL;
        Apply();
    }

    void OnChildNotify(const FrameNotify& n) override {
        // Labels have codes 1 to 7, below those of the lists. The label column takes its width
        // from the widest label, so a label that changes size needs a new layout.
        if (n.code < DLG_OPT_ADV_TERRAIN && n.notifyId == DLG_OPT_NOTIFY_SIZE) {
            QueueRelayout();
            return;
        }
        const bool toggled =
            n.notifyId == CTLBTN_NOTIFY_CHECKED || n.notifyId == CTLBTN_NOTIFY_UNCHECKED;
        const bool chosen = n.notifyId == CTL_DROPLIST_NOTIFY_SELECTION;
        switch (n.code) {
        // These need no bit, because Apply does not check one for them.
        case DLG_OPT_ADV_FORCE_FILTERING:
        case DLG_OPT_ADV_POST_PROCESS:
        case DLG_OPT_ADV_PLAYER_RESOLUTION:
        case DLG_OPT_ADV_NO_LOD:
            if (toggled)
                Apply();
            break;
        case DLG_OPT_ADV_VSYNC:
            if (toggled) {
                m_dirty |= DIRTY_VSYNC;
                Apply();
            }
            break;
        case DLG_OPT_ADV_TERRAIN:
        case DLG_OPT_ADV_REFLECTIONS:
        case DLG_OPT_ADV_SHADOWS:
        case DLG_OPT_ADV_FPS:
            if (chosen)
                Apply();
            break;
        case DLG_OPT_ADV_TEXTURE:
            if (chosen) {
                m_dirty |= DIRTY_TEXTURE;
                Apply();
            }
            break;
        case DLG_OPT_ADV_SHADER:
            if (chosen) {
                m_dirty |= DIRTY_SHADER;
                Apply();
            }
            break;
        case DLG_OPT_ADV_GAMMA:
            if (n.notifyId == CTL_SLIDER_NOTIFY_CHANGED) {
                m_dirty |= DIRTY_GAMMA;
                Apply();
            }
            break;
        case DLG_OPT_ADV_AUTO_DETECT:
            if (n.notifyId == CTLBTN_NOTIFY_CLICK)
                AutoDetect();
            break;
        default:
            break;
        }
    }

    // Stacks the header and below it a group with the label and control rows, the switches, the
    // button and the interface text. Labels share one width, so the controls line up: the widest
    // label plus 25, at most 300. A widest label of 140 gives 165, one of 290 gives 300.
    void BuildLayout(Ui::CLayout* layout) override {
        using L = DlgOptPlace;
        const uint32_t frame = FrameId();
        float labelWidth = DlgOptMeasureWidth(frame, GAMMA_LABEL);
        for (const ListInfo& l : s_lists)
            labelWidth = std::max(labelWidth, DlgOptMeasureWidth(frame, l.labelCode));
        labelWidth = std::min(labelWidth + LABEL_EXTRA, LABEL_MAX);
        layout->BeginColumn(L::FILL, L::TOP, false);
        layout->AddSpace(3, L::LEFT, L::TOP);
        layout->AddFrame(DLG_OPT_ADV_HEADER, L::LEFT, L::TOP, true);
        Ui::CLayout::SizeNode* group = layout->BeginColumn(L::FILL, L::TOP, true);
        if (group) {
            const float margins[4] = {GROUP_MARGIN, GROUP_MARGIN, GROUP_MARGIN, GROUP_MARGIN};
            group->SetMargins(margins);
        }
        auto row = [&](uint32_t label, uint32_t control) {
            layout->BeginRow(L::FILL, L::TOP, true);
            DlgOptFixWidth(layout->AddFrame(label, L::LEFT, L::CENTRE, true), labelWidth);
            layout->AddFrame(control, L::FILL, L::CENTRE, true);
            layout->End();
        };
        for (const ListInfo& l : s_lists)
            row(l.labelCode, l.code);
        row(GAMMA_LABEL, DLG_OPT_ADV_GAMMA);
        for (const SwitchInfo& s : s_switches) {
            layout->AddFrame(s.code, L::LEFT, L::TOP, true);
            layout->AddSpace(3, L::LEFT, L::TOP);
        }
        layout->AddFrame(DLG_OPT_ADV_AUTO_DETECT, L::LEFT, L::TOP, true);
        layout->AddSpace(3, L::LEFT, L::TOP);
        layout->AddFrame(DLG_OPT_ADV_INTERFACE, L::LEFT, L::TOP, true);
        layout->End();
        layout->End();
    }

    uint32_t m_dirty = 0;
    // Set where post-processing exists; while 0 the switch shows clear and does nothing.
    uint32_t m_postProcGate = 0;
};

const ListInfo* FindList(uint32_t code) {
    for (const ListInfo& l : s_lists)
        if (l.code == code)
            return &l;
    return nullptr;
}

// A list shows the item of the value; without such an item it shows no choice, which a
// fresh list is the only way to get.
void ShowValue(uint32_t list, uint32_t code, uint32_t value) {
    // The shader list has items for 1 to 3, so a shader level of 0 finds none here and goes on to
    // empty the choice. ListValue then returns false and Apply leaves the level alone.
    if (!list || DlgOptSelectData(list, value))
        return;
    const ListInfo* info = FindList(code);
    if (!info || CtlDropListGetSelection(list) < 0)
        return;
    // Clearing removes the items too, so they are added again from the table, this time with none
    // selected.
    FrameSendMsg(list, CTL_DROPLIST_MSG_CLEAR, nullptr, nullptr);
    for (uint32_t i = 0; i < info->count; ++i)
        CtlDropListAddItem(list, TextEncodeId(info->items[i].text), info->items[i].value);
}

// The frame rate limit and the player resolution come from the preferences; the other controls
// show what the running systems report.
void CDlgOptGrAdvanced::Load() {
    const UiSysProcs& sys = UiSys();
    const DlgOptGfxProcs& gfx = s_procs.Get();
    // The limit is compared as unsigned, so a stored value past the last item and a negative one
    // both show as item 3.
    ShowValue(Child(DLG_OPT_ADV_FPS), DLG_OPT_ADV_FPS,
              std::min<uint32_t>(uint32_t(PrefGetEnum(PREF_ENUM_FPS_LIMIT)), FPS_MAX_ITEM));
    ShowValue(Child(DLG_OPT_ADV_SHADER), DLG_OPT_ADV_SHADER,
              sys.GrDeviceGetMetric(nullptr, GR_METRIC_SHADER_LEVEL));
    ShowValue(Child(DLG_OPT_ADV_SHADOWS), DLG_OPT_ADV_SHADOWS, gfx.AvPrefGet(AV_PREF_SHADOWS));
    ShowValue(Child(DLG_OPT_ADV_TERRAIN), DLG_OPT_ADV_TERRAIN, gfx.MapGetPref(MAP_PREF_TERRAIN));
    ShowValue(Child(DLG_OPT_ADV_REFLECTIONS), DLG_OPT_ADV_REFLECTIONS,
              gfx.MapGetPref(MAP_PREF_REFLECTIONS));
    ShowValue(Child(DLG_OPT_ADV_TEXTURE), DLG_OPT_ADV_TEXTURE,
              sys.GrDeviceGetMetric(nullptr, GR_METRIC_TEXTURE_REDUCE));
    DlgOptSetChecked(Child(DLG_OPT_ADV_FORCE_FILTERING),
                     sys.GrDeviceGetMetric(nullptr, GR_METRIC_TEXTURE_FILTER) != 0);
    DlgOptSetChecked(Child(DLG_OPT_ADV_POST_PROCESS),
                     m_postProcGate && gfx.PostProcIsInitialized());
    DlgOptSetChecked(Child(DLG_OPT_ADV_PLAYER_RESOLUTION),
                     PrefGetFlag(PREF_FLAG_PLAYER_RESOLUTION) != 0);
    DlgOptSetChecked(Child(DLG_OPT_ADV_VSYNC),
                     sys.GrDeviceGetMetric(nullptr, GR_METRIC_VSYNC) != 0);
    // The high detail the map runs with, like the lists above: a replay runs with the recorded
    // run's, whatever this machine's preference says, and an Apply keeps it.
    DlgOptSetChecked(Child(DLG_OPT_ADV_NO_LOD), gfx.MapGetPref(MAP_PREF_NO_LOD) != 0);
    // Reads the fullscreen mode alone; Apply gives both modes the same gamma.
    DlgOptSliderInit(Child(DLG_OPT_ADV_GAMMA), 0, GAMMA_MAX,
                     DlgOptGammaFromMetric(
                         sys.GrDeviceGetModeMetric(nullptr, GR_MODE_FULLSCREEN, GR_METRIC_GAMMA)));
}

} // namespace dlgoptadvgfx
} // namespace

// Replaces the table that Build, AutoDetect and Load call through; they fetch it anew on each run,
// so an open page takes up the change too.
void DlgOptGfxInstall(const DlgOptGfxProcs* procs) {
    dlgoptadvgfx::s_procs.Install(procs);
}
const DlgOptGfxProcs& DlgOptGfx() {
    return dlgoptadvgfx::s_procs.Get();
}

// Maps 0 to 1000 onto a gamma of 0.5 to 3.5, held as a fixed point number with 16 fraction bits.
// Position 0 gives 32768, 500 gives 2.0 or 131072, and 1000 gives 229376. Positions outside the
// range are clamped first.
uint32_t DlgOptGammaToMetric(int32_t position) {
    const double gamma = double(std::clamp(position, 0, 1000)) / 1000.0 * 3.0 + 0.5;
    return uint32_t(std::floor(gamma * 65536.0));
}

// The inverse formula, with 0 taken as a gamma of 1.0. So 0 and 65536 both give 166, 131072 gives
// 500, and 16384, a gamma of 0.25, comes out as -84 and is clamped to 0.
int32_t DlgOptGammaFromMetric(uint32_t metric) {
    const double gamma = metric ? double(metric) / 65536.0 : 1.0;
    const double position = std::floor((gamma - 0.5) / 3.0 * 1000.0);
    // A device value outside the slider's gamma range shows at the nearer end.
    return int32_t(std::clamp(position, 0.0, 1000.0));
}

int DlgOptGrAdvancedProc(const FrameMsgHdr* hdr, void* param1, void* param2) {
    using namespace dlgoptadvgfx;
    // A reload that finds no page object does nothing and is still answered with 1. The cast
    // relies on this procedure making its pages as CDlgOptGrAdvanced.
    if (hdr->msgId == DLG_OPT_ADV_MSG_LOAD) {
        if (hdr->param && *hdr->param)
            static_cast<CDlgOptGrAdvanced*>(CUiCtl::GetInstance(hdr))->Load();
        return 1;
    }
    return DlgOptPageProc<CDlgOptGrAdvanced>(hdr, param1, param2);
}
