/*
 * Builds the sound page and keeps three places in step: the controls, the sound system and the
 * preferences. Opening fills the controls mainly from the sound system; a change to a control goes
 * to the sound system and is then stored as a preference. Restoring the defaults runs the other
 * way, resetting the device, storing the values it reports and refilling the controls. State is
 * read through a replaceable table of procedures, while changes go through the shared UI services.
 * A second small control shows an icon and tooltip for the music library's status.
 */
#include "ui/dialog/dlgoptsound.h"

#include "base/rtl/array.h"
#include "base/rtl/handle.h"
#include "base/rtl/upcall.h"
#include "base/util/file.h"
#include "controls/ctlbutton.h"
#include "controls/ctlimage.h"
#include "controls/ctlslider.h"
#include "controls/ctltext.h"
#include "event/frame/frameapi.h"
#include "event/frame/frameimagelist.h"
#include "event/frame/frameinput.h"
#include "pref/pref.h"
#include "sound/snd.h"
#include "text/coded.h"
#include "ui/controls/uictlbtn.h"
#include "ui/controls/uictlinstance.h"
#include "ui/controls/uictlscroll.h"
#include "ui/dialog/dlgoptutil.h"
#include "ui/root/uiservices.h"
#include "ui/root/uitip.h"

#include <algorithm>

namespace {
namespace dlgoptsound {

enum : uint32_t {
    TEXT_HEADER = 1410,
    TEXT_MUTE_IN_BACKGROUND = 50543,
    TEXT_QUALITY_1 = 1414,
    TEXT_QUALITY_2 = 50541,
    TEXT_QUALITY = 50542,
    TEXT_HARDWARE_3D = 38707,
    TEXT_EAX = 38708,
    TEXT_STEREO = 83476,
    TEXT_DEVICE = 83470,
    TEXT_DEFAULTS = 22,
    // Child codes for the quality labels, used both when they are created and when they are laid
    // out; they must differ from the page's other child codes.
    LABEL_QUALITY_1 = 14,
    LABEL_QUALITY_2 = 15,
    LABEL_QUALITY = 16,
    PREF_VALUE_VOL_BACKGROUND = 24,
    PREF_VALUE_VOL_DIALOG = 25,
    PREF_VALUE_VOL_EFFECT = 26,
    PREF_VALUE_VOL_UI = 28,
    PREF_FLAG_SOUND_EAX = 54,
    PREF_FLAG_SOUND_GLOBAL_FOCUS = 55,
    PREF_FLAG_SOUND_HARDWARE_3D = 56,
    PREF_FLAG_SOUND_OPTIMIZE_STEREO = 78,
    // The quality slider has five positions, 0 to 4.
    QUALITY_MAX = 4,
    // Sliders and preferences hold volumes as 0 to 100, while the sound system works with 0 to 1.
    VOLUME_MAX = 100,
    STATUS_LAYER = 1,
    // The music library's icons.
    FILE_MUSIC_LIB_ICONS = 153578,
    ICON_STYLE = 0x280,
    ICON_MOUSE_FLAG = 16,
};
constexpr float EAX_INDENT = 20.0f;

struct VolumeInfo {
    uint32_t code; // the slider; its label is the code before
    uint32_t text;
    uint32_t category; // SND_NUM_TYPES: the master volume
    uint32_t pref;
};
// One row drives creation, refresh, change handling, restoring and layout, so a new volume needs a
// row here and no further code. Rows appear on the page in this order, and the code just below
// each slider's must be free for its label.
constexpr VolumeInfo s_volumes[] = {
    {DLG_OPT_SOUND_MASTER, 78870, SND_NUM_TYPES, PREF_VALUE_VOL_MASTER},
    {DLG_OPT_SOUND_MUSIC, 1413, SND_TYPE_MUSIC, PREF_VALUE_VOL_MUSIC},
    {DLG_OPT_SOUND_BACKGROUND, 1411, SND_TYPE_BACKGROUND, PREF_VALUE_VOL_BACKGROUND},
    {DLG_OPT_SOUND_EFFECT, 1412, SND_TYPE_EFFECT, PREF_VALUE_VOL_EFFECT},
    {DLG_OPT_SOUND_DIALOG, 38705, SND_TYPE_DIALOG, PREF_VALUE_VOL_DIALOG},
    {DLG_OPT_SOUND_UI, 38706, SND_TYPE_UI, PREF_VALUE_VOL_UI},
};

// The device type's name; 0 and unknown types share one.
uint32_t DeviceText(uint32_t type) {
    constexpr uint32_t s_texts[] = {83471, 83472, 83473, 83474, 83475};
    // Type 2 gives 83473; type 9 is past the end of the table and gives 83471, like type 0.
    return type < std::size(s_texts) ? s_texts[type] : s_texts[0];
}

struct StatusInfo {
    uint32_t status, icon, tip;
};
// A status without a row here gets no icon. Status 2, for example, shows image 3 with tooltip text
// 482.
constexpr StatusInfo s_statuses[] = {{1, 1, 481}, {2, 3, 482}, {3, 0, 483}};

// Two entries go by a different name than the function behind them: the device type is the speaker
// configuration, and restarting the device resets the sound options. Designated initializers must
// follow the order in which the members are declared.
constexpr DlgOptSoundProcs s_procsDefault = {
    .SndGetVolume = SndGetVolume,
    .SndGetQuality = SndGetQuality,
    .SndGetGlobalFocus = SndGetGlobalFocus,
    .SndGetHardware3d = SndGetHardware3d,
    .SndGetEax = SndGetEax,
    .SndGetOptimizeStereo = SndGetOptimizeStereo,
    .SndDeviceSupportsHardware3d = SndDeviceSupportsHardware3d,
    .SndDeviceSupportsEax = SndDeviceSupportsEax,
    .SndGetDeviceType = SndGetSpeakerConfig,
    .SndGetMusicLibStatus = SndGetMusicLibStatus,
    .SndRestartDevice = SndResetOptions,
};
// constinit makes the compiler insist on constant initialization, so the table is usable before
// other globals have been constructed.
constinit CUpcall<DlgOptSoundProcs> s_procs(&s_procsDefault);
const DlgOptSoundProcs& Snd() {
    return s_procs.Get();
}

// A volume of the sound system (0..1) as a slider position, truncated; anything outside
// (or not a number) is pulled to the nearer end.
int32_t Percent(float volume) {
    // Written as a negated comparison because a comparison with NaN is false: this way NaN ends up
    // at 0 together with zero and negative volumes.
    if (!(volume > 0.0f))
        return 0;
    if (volume >= 1.0f)
        return VOLUME_MAX;
    // Only values strictly between 0 and 1 get here, so the conversion cannot overflow. 0.456
    // becomes 45.
    return int32_t(volume * float(VOLUME_MAX));
}

class CDlgOptSound final : public CDlgOptPage {
  private:
    // Creates the controls with neutral values; the real ones are set in a single place, Refresh,
    // which also serves RestoreDefaults.
    void Build() override {
        const uint32_t frame = FrameId();
        DlgOptLabel(frame, DLG_OPT_SOUND_HEADER, TEXT_HEADER, nullptr, true);
        for (const VolumeInfo& v : s_volumes) {
            DlgOptLabel(frame, v.code - 1, v.text, nullptr, false);
            const uint32_t slider =
                FrameCreate(frame, 0, v.code, UiCtlSliderProc, nullptr, nullptr);
            DlgOptSliderInit(slider, 0, VOLUME_MAX, 0);
        }
        Switch(DLG_OPT_SOUND_MUTE_IN_BACKGROUND, TEXT_MUTE_IN_BACKGROUND);
        DlgOptLabel(frame, LABEL_QUALITY_1, TEXT_QUALITY_1, nullptr, false);
        DlgOptLabel(frame, LABEL_QUALITY_2, TEXT_QUALITY_2, nullptr, false);
        DlgOptLabel(frame, LABEL_QUALITY, TEXT_QUALITY, nullptr, false);
        DlgOptSliderInit(
            FrameCreate(frame, 0, DLG_OPT_SOUND_QUALITY, UiCtlSliderProc, nullptr, nullptr), 0,
            QUALITY_MAX, 0);
        Switch(DLG_OPT_SOUND_HARDWARE_3D, TEXT_HARDWARE_3D);
        Switch(DLG_OPT_SOUND_EAX, TEXT_EAX);
        Switch(DLG_OPT_SOUND_STEREO, TEXT_STEREO);
        CArray<char16_t> device, name;
        // Encoded in two steps: first the name of the device type, then the sentence that takes
        // this name as its parameter. The text is set once, and Refresh does not update it.
        TextBufferEncodeId(&name, DeviceText(Snd().SndGetDeviceType()));
        TextBufferEncode(&device, TEXT_DEVICE, TEXT_PARAM_CODED1, name.Ptr(), 0);
        FrameCreate(frame, 0, DLG_OPT_SOUND_DEVICE, CtlTextProc, device.Ptr(), nullptr);
        FrameCreate(frame, 0, DLG_OPT_SOUND_DEFAULTS, UiCtlBtnProc,
                    const_cast<char16_t*>(TextEncodeId(TEXT_DEFAULTS)), nullptr);
        // The status control decides by itself whether it has an icon to show, so it is created in
        // either case.
        const uint32_t status = FrameCreate(frame, 0, DLG_OPT_SOUND_MUSIC_LIB,
                                            DlgOptMusicLibStatusProc, nullptr, u"MusicLibStatus");
        if (status)
            FrameSetLayer(status, STATUS_LAYER);
        // Comes last because it looks up the controls by their codes.
        Refresh();
    }

    void Switch(uint32_t code, uint32_t text) {
        FrameCreate(FrameId(), CTLBTN_STYLE_CHECKBOX, code, UiCtlBtnProc,
                    const_cast<char16_t*>(TextEncodeId(text)), nullptr);
    }

    // The controls from the sound system.
    void Refresh() {
        const DlgOptSoundProcs& snd = Snd();
        for (const VolumeInfo& v : s_volumes) {
            // The master volume has no sound type and no getter in the procedure table, so its
            // position is read from the preferences.
            const int32_t value = v.category == SND_NUM_TYPES
                                      ? int32_t(PrefGetValue(PREF_VALUE_VOL_MASTER))
                                      : Percent(snd.SndGetVolume(v.category));
            DlgOptSliderInit(Child(v.code), 0, VOLUME_MAX, value);
        }
        // The switch is the inverse of the setting: with global focus off, muting in the
        // background shows as checked.
        DlgOptSetChecked(Child(DLG_OPT_SOUND_MUTE_IN_BACKGROUND), !snd.SndGetGlobalFocus());
        DlgOptSliderInit(Child(DLG_OPT_SOUND_QUALITY), 0, QUALITY_MAX, snd.SndGetQuality());
        const bool hw3d = snd.SndDeviceSupportsHardware3d();
        // A device without support shows the switch cleared and disabled, whatever the stored
        // option says.
        const bool hw3dOn = hw3d && snd.SndGetHardware3d();
        FrameEnable(Child(DLG_OPT_SOUND_HARDWARE_3D), hw3d);
        DlgOptSetChecked(Child(DLG_OPT_SOUND_HARDWARE_3D), hw3dOn);
        const bool eax = snd.SndDeviceSupportsEax();
        // EAX depends on hardware 3D. If the device supports both but hardware 3D is off, the EAX
        // switch is disabled and cleared.
        FrameEnable(Child(DLG_OPT_SOUND_EAX), hw3dOn && eax);
        DlgOptSetChecked(Child(DLG_OPT_SOUND_EAX), hw3dOn && snd.SndGetEax());
        FrameEnable(Child(DLG_OPT_SOUND_STEREO), true);
        DlgOptSetChecked(Child(DLG_OPT_SOUND_STEREO), snd.SndGetOptimizeStereo());
    }

    // The sound system is reset first and then asked for its values, so the defaults are defined
    // there and not repeated here. The master volume is the exception and is stored as 100.
    void RestoreDefaults() {
        const DlgOptSoundProcs& snd = Snd();
        const UiSysProcs& sys = UiSys();
        // Has to run before the getters below, which would otherwise report the settings from
        // before the reset.
        snd.SndRestartDevice();
        sys.PrefSetFlag(PREF_FLAG_SOUND_OPTIMIZE_STEREO, snd.SndGetOptimizeStereo());
        sys.PrefSetFlag(PREF_FLAG_SOUND_HARDWARE_3D, snd.SndGetHardware3d());
        sys.PrefSetFlag(PREF_FLAG_SOUND_EAX, snd.SndGetEax());
        sys.PrefSetFlag(PREF_FLAG_SOUND_GLOBAL_FOCUS, snd.SndGetGlobalFocus());
        sys.PrefSetValue(PREF_VALUE_VOL_MASTER, VOLUME_MAX);
        for (const VolumeInfo& v : s_volumes)
            if (v.category != SND_NUM_TYPES)
                sys.PrefSetValue(v.pref, uint32_t(Percent(snd.SndGetVolume(v.category))));
        // Limited to the slider's range before the cast, as a negative quality would turn into a
        // huge unsigned value.
        sys.PrefSetValue(PREF_VALUE_SOUND_QUALITY,
                         uint32_t(std::clamp(snd.SndGetQuality(), 0, int32_t(QUALITY_MAX))));
        // Runs after the preferences are written, because the master slider takes its position
        // from them.
        Refresh();
    }

    // Volume sliders are matched through the table first; the other controls follow in the switch.
    // Each change is applied at once, so the page needs no confirm step.
    void OnChildNotify(const FrameNotify& n) override {
        const UiSysProcs& sys = UiSys();
        const bool on = n.notifyId == CTLBTN_NOTIFY_CHECKED;
        // A checkbox reports checking and unchecking as two different notifications; toggled is
        // true for either, and on tells them apart.
        const bool toggled = on || n.notifyId == CTLBTN_NOTIFY_UNCHECKED;
        for (const VolumeInfo& v : s_volumes) {
            if (n.code != v.code || n.notifyId != CTL_SLIDER_NOTIFY_CHANGED)
                continue;
            // The value is read from the slider that sent the notification and limited before use.
            // Position 45 is sent to the sound system as 0.45 and stored as 45.
            const int32_t value = std::clamp(CtlSliderGetValue(n.frameId), 0, int32_t(VOLUME_MAX));
            if (v.category == SND_NUM_TYPES)
                sys.SndSetMasterVolume(float(value) / float(VOLUME_MAX));
            else
                sys.SndSetVolume(v.category, float(value) / float(VOLUME_MAX));
            sys.PrefSetValue(v.pref, uint32_t(value));
            return;
        }
        switch (n.code) {
        case DLG_OPT_SOUND_MUTE_IN_BACKGROUND:
            if (toggled) {
                // Checked means mute, so the opposite value goes to both the sound system and the
                // preference.
                sys.SndSetGlobalFocus(!on);
                sys.PrefSetFlag(PREF_FLAG_SOUND_GLOBAL_FOCUS, on ? 0 : 1);
            }
            break;
        case DLG_OPT_SOUND_QUALITY:
            if (n.notifyId == CTL_SLIDER_NOTIFY_CHANGED) {
                // Limited to 0 to 4 first, which also makes the casts to unsigned below harmless.
                const int32_t q = std::clamp(CtlSliderGetValue(n.frameId), 0, int32_t(QUALITY_MAX));
                sys.SndSetQuality(uint32_t(q));
                sys.PrefSetValue(PREF_VALUE_SOUND_QUALITY, uint32_t(q));
            }
            break;
        case DLG_OPT_SOUND_STEREO:
            if (toggled) {
                sys.SndSetOptimizeStereo(on);
                sys.PrefSetFlag(PREF_FLAG_SOUND_OPTIMIZE_STEREO, on);
            }
            break;
        case DLG_OPT_SOUND_HARDWARE_3D:
            if (!toggled)
                break;
            // The EAX switch follows this one: turning hardware 3D on makes it available if the
            // device supports EAX, turning it off disables and clears it. These are the same
            // dependencies that Refresh applies.
            if (on) {
                FrameEnable(Child(DLG_OPT_SOUND_EAX), Snd().SndDeviceSupportsEax());
            } else {
                FrameEnable(Child(DLG_OPT_SOUND_EAX), false);
                DlgOptSetChecked(Child(DLG_OPT_SOUND_EAX), false);
            }
            sys.SndSetHardware3d(on);
            sys.PrefSetFlag(PREF_FLAG_SOUND_HARDWARE_3D, on);
            break;
        case DLG_OPT_SOUND_EAX:
            if (toggled) {
                sys.SndSetEax(on);
                sys.PrefSetFlag(PREF_FLAG_SOUND_EAX, on);
            }
            break;
        case DLG_OPT_SOUND_DEFAULTS:
            if (n.notifyId == CTLBTN_NOTIFY_CLICK)
                RestoreDefaults();
            break;
        default:
            break;
        }
    }

    // Describes one column from top to bottom. Frames are named by child code, so the order of
    // these calls sets the order on screen, independent of the order of creation.
    void BuildLayout(Ui::CLayout* layout) override {
        using L = DlgOptPlace;
        // Half a line of text separates the groups, so the spacing grows with the font.
        const float half = FrameGetTextStyleHeight(FrameGetTextStyle(FrameId())) / 2.0f;
        layout->BeginColumn(L::FILL, L::TOP, false);
        layout->AddFrame(DLG_OPT_SOUND_HEADER, L::LEFT, L::TOP, true);
        for (const VolumeInfo& v : s_volumes) {
            layout->AddSpace(half, L::LEFT, L::TOP);
            // The label's code is one below its slider's, as in Build.
            layout->AddFrame(v.code - 1, L::LEFT, L::TOP, true);
            layout->AddFrame(v.code, L::FILL, L::TOP, true);
        }
        layout->AddSpace(half, L::LEFT, L::TOP);
        layout->AddFrame(DLG_OPT_SOUND_MUTE_IN_BACKGROUND, L::LEFT, L::TOP, true);
        layout->AddSpace(half, L::LEFT, L::TOP);
        for (uint32_t code :
             {uint32_t(LABEL_QUALITY_1), uint32_t(LABEL_QUALITY_2), uint32_t(LABEL_QUALITY)})
            layout->AddFrame(code, L::LEFT, L::TOP, true);
        layout->AddFrame(DLG_OPT_SOUND_QUALITY, L::FILL, L::TOP, true);
        layout->AddSpace(half, L::LEFT, L::TOP);
        layout->AddFrame(DLG_OPT_SOUND_HARDWARE_3D, L::LEFT, L::TOP, true);
        // A nested row, used to set the EAX switch in from the left under the hardware 3D switch
        // it depends on.
        layout->BeginRow(L::FILL, L::TOP, true);
        layout->AddSpace(EAX_INDENT, L::LEFT, L::TOP);
        layout->AddFrame(DLG_OPT_SOUND_EAX, L::LEFT, L::TOP, true);
        // Closes the row; the End at the bottom closes the column. Begin and End calls have to
        // stay paired.
        layout->End();
        layout->AddSpace(half, L::LEFT, L::TOP);
        layout->AddFrame(DLG_OPT_SOUND_STEREO, L::LEFT, L::TOP, true);
        layout->AddSpace(half, L::LEFT, L::TOP);
        layout->AddFrame(DLG_OPT_SOUND_DEVICE, L::LEFT, L::TOP, true);
        layout->AddFrame(DLG_OPT_SOUND_DEFAULTS, L::LEFT, L::TOP, true);
        layout->AddFrame(DLG_OPT_SOUND_MUSIC_LIB, L::LEFT, L::TOP, true);
        layout->End();
    }
};

// Reads the status once on creation, so a later change does not alter the icon. For a status
// without a table row it stays an empty control without children.
class CMusicLibStatus : public CUiCtl {
  public:
    void OnCreate(void* const*) override {
        const uint32_t status = Snd().SndGetMusicLibStatus();
        const StatusInfo* info = nullptr;
        for (const StatusInfo& s : s_statuses)
            if (s.status == status)
                info = &s;
        if (!info)
            return;
        char16_t path[FILE_ID_PATH_CHARS];
        FileIdToPath(FILE_MUSIC_LIB_ICONS, path);
        HANDLE list = FrameImageListCreate(0, 7, 0, Coord2u{64, 64}, Coord2u{128, 128}, path, 4);
        CtlImageListImage image = {list, info->icon};
        // Without an image list the control is still created, just without an image, so the
        // tooltip remains available. image is a local variable and goes out of scope when this
        // method returns.
        const uint32_t icon = FrameCreate(FrameId(), ICON_STYLE, 0, CtlImageListProc,
                                          list ? &image : nullptr, nullptr);
        if (list)
            HandleClose(list); // the control keeps its own reference
        if (!icon)
            return;
        FrameSetMouseFlags(icon, ICON_MOUSE_FLAG, 0);
        CArray<char16_t> tip;
        TextBufferEncodeId(&tip, info->tip);
        // The size is given in bytes, not characters: a tip of 10 elements is passed as 20.
        FrameSetTooltip(icon, 0, UiTipTextProc, tip.Ptr(),
                        uint32_t(tip.Count() * sizeof(char16_t)));
    }
    void OnMeasure(const FrameMsgMeasure* msg) override {
        // The control is as large as its icon, which is the child with code 0. Without an icon the
        // result is left as the caller set it.
        if (const uint32_t icon = FrameGetChild(FrameId(), 0))
            *msg->result = FrameMeasure(icon, Coord2f{msg->w, msg->h});
    }
};

} // namespace dlgoptsound
} // namespace

// Replaces the procedures the page reads the sound state from. The calls that change settings go
// through UiSys and are not affected, apart from the device restart, which belongs to this table.
void DlgOptSoundInstall(const DlgOptSoundProcs* procs) {
    dlgoptsound::s_procs.Install(procs);
}

int DlgOptSoundProc(const FrameMsgHdr* hdr, void* param1, void* param2) {
    return DlgOptPageProc<dlgoptsound::CDlgOptSound>(hdr, param1, param2);
}

int DlgOptMusicLibStatusProc(const FrameMsgHdr* hdr, void* param1, void* param2) {
    return UiCtlProc<dlgoptsound::CMusicLibStatus>(hdr, param1, param2);
}
