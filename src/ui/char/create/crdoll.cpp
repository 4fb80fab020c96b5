/*
 * Keeps the character in the pre-game scene dressed in what the creation context holds. The doll
 * control listens to the context's broadcasts, works out what each slot should show and sends it
 * to the scene frame. An item whose files are not read yet is held back: its slot is marked in a
 * mask, shown empty and tried again at each draw. The download page is a child frame which the
 * doll reaches only by messages; it lines up one indicator for each held slot that has an image.
 * The state of the files lives outside the controls, so it outlasts a single doll and is dropped
 * when the doll class ends.
 */
#include "ui/char/create/crdoll.h"

#include "base/rtl/array.h"
#include "base/rtl/handle.h"
#include "base/rtl/log.h"
#include "base/util/file.h"
#include "controls/ctlimage.h"
#include "controls/ctltext.h"
#include "event/frame/frameapi.h"
#include "gr/texjob.h"
#include "model/mdlmodel.h"
#include "text/coded.h"
#include "composite/compapi.h"
#include "composite/compbase.h"
#include "net/download/download.h"
#include "game/item/itcli.h"
#include "ui/controls/uictlart.h"
#include "ui/controls/uictlinstance.h"
#include "ui/char/create/charcreate.h"
#include "ui/char/create/crcontext.h"
#include "ui/root/uipregame.h"

#include <unordered_map>
#include <vector>

namespace {
namespace crdoll {

constexpr const char16_t* FORM = u"CharCreate-Doll";
constexpr uint32_t DOWNLOAD_TEXT_STYLES = 0x22000;
constexpr uint32_t TEXT_DOWNLOADING = 684;
constexpr uint32_t DOWNLOAD_FLAGS = 16;
constexpr uint32_t ITEM_FLAG_COMPOSITE = 4;
constexpr uint32_t EQUIP_WEAPON_1 = 0, EQUIP_WEAPON_2 = 1, EQUIP_HEAD = 4;
// Indicator image by equipment slot; slots 0 and 1 (weapons) have none and are not listed.
constexpr uint32_t INDICATOR_NONE = 0;
constexpr uint32_t INDICATORS[CR_DOLL_EQUIP_SLOTS] = {0, 0, 2, 3, 4, 5, 6, 2, 2};
constexpr uint32_t INDICATOR_ART = 122641;
constexpr uint32_t INDICATOR_IMAGES = 8;
// An image is 24 wide and the next one starts 28 further on, which leaves 4 between two of them.
constexpr float INDICATOR_SIZE = 24, INDICATOR_STEP = 28, INDICATOR_GAP = 4;
constexpr float INDICATOR_FADE = 0.5f;
HANDLE s_indicatorImages = nullptr; // shared by every download page

// What the archive holds of a file: queued once, then opened until its data is read.
struct FileState {
    HFile file = nullptr;
    // Stays true once set, so a file that has been read is not opened again.
    bool ready = false;
};
std::unordered_map<uint32_t, FileState>* s_files = nullptr;

// Takes one file a step further and tells whether its data has been read. The first call queues
// the download, each call without a handle tries to open the file, and later ones poll the read.
// False means: ask again, as the doll does at each draw.
bool FileReady(uint32_t fileId) {
    if (!s_files)
        s_files = new std::unordered_map<uint32_t, FileState>();
    auto [it, added] = s_files->try_emplace(fileId);
    FileState& state = it->second;
    if (state.ready)
        return true;
    // True just for the call that made the entry, so polling does not queue the same file again.
    if (added)
        DownloadRequestFiles(1, &fileId, DOWNLOAD_FLAGS);
    // A failed open is no error here. The entry keeps its null handle and the next call tries
    // again.
    if (!state.file) {
        uint32_t error = 0;
        state.file = FileOpenById(fileId, FILE_OPEN_READ, &error);
        if (!state.file)
            return false;
    }
    if (!FileIsReadDone(state.file))
        return false;
    state.ready = true;
    // The field takes the result of the close, because FilesForget closes the handle of every
    // entry that is left. The entry itself stays to answer true from now on.
    state.file = HandleCloseSafe(state.file);
    return true;
}

// Closes the files still being read and drops the map. A later FileReady starts with a new map and
// queues its files again.
void FilesForget() {
    if (!s_files)
        return;
    for (auto& [id, state] : *s_files)
        HandleCloseSafe(state.file);
    delete s_files;
    s_files = nullptr;
}

// A plain item has one model file. The file id of a composite item leads to a list of files
// instead, and the item is ready when all of them are.
bool RealItemFilesReady(uint32_t item) {
    const ItemData* data = ItemCliGetData(item);
    if (!data)
        return true; // nothing to fetch; the item is refused when it is shown
    if (!(data->flags & ITEM_FLAG_COMPOSITE))
        return FileReady(data->fileId);
    CArray<uint32_t> files;
    CompositeGetManifestFiles(1, &data->fileId, &files);
    bool ready = true;
    for (uint32_t i = 0; i < files.Count(); ++i)
        ready = FileReady(files[i]) && ready; // every file is queued, not only the first
    return ready;
}

const CrDollProcs s_defaults = {
    .ItemFilesReady = RealItemFilesReady,
    .ItemValidate = ItemCliValidate,
    .CompositeUpdate = CompositeUpdate,
    .ModelAdvanceTime = ModelAdvanceTime,
    .TextureModificationLimit = GrTextureSetModificationLimit,
};
// Never null, since CrDollInstall replaces null by the defaults; Svc() relies on that.
const CrDollProcs* s_procs = &s_defaults;
const CrDollProcs& Svc() {
    return *s_procs;
}

void* Word(uintptr_t value) {
    return reinterpret_cast<void*>(value);
}
// The question goes out as a broadcast and a listener writes the answer into the record. When
// nobody answers it stays 0, which counts as not pending.
bool CreationPending() {
    UiMsgQuestion pending = {.answer = 0};
    FrameBroadcastMsg(UI_MSG_CHAR_CREATE_PENDING, &pending, nullptr);
    return pending.answer != 0;
}

// The row of indicators behind a text. Child code 0 belongs to the text, so the image of a slot
// has the code slot + 1: the image of slot 2 is child 3.
class CDownloadPage : public CUiCtl {
  public:
    void OnCreate(void* const*) override {
        const uint32_t frame = FrameId();
        // Made invisible; Add fades it in with the first indicator and Remove fades it out with
        // the last.
        if (const uint32_t text =
                FrameCreate(frame, DOWNLOAD_TEXT_STYLES, CR_DOWNLOAD_CHILD_TEXT, CtlTextProc,
                            const_cast<char16_t*>(TextEncodeId(TEXT_DOWNLOADING)), nullptr))
            FrameSetOpacity(text, 0);
        FrameRegisterMsg(frame, FRAME_MSG_DRAW_BEGIN);
    }
    // A slot that is out of range, has no image or is listed already is ignored, so the doll may
    // send the same slot each time it holds the item back.
    void Add(uint32_t slot) {
        if (slot >= CR_DOLL_EQUIP_SLOTS || INDICATORS[slot] == INDICATOR_NONE ||
            (m_listed & (1u << slot)))
            return;
        const uint32_t frame = FrameId();
        // Has to be tested before the bit is set: an empty mask tells that this is the first
        // indicator.
        if (!m_listed)
            if (const uint32_t text = Text())
                FrameFadeOpacity(text, 0, 1, INDICATOR_FADE, 0);
        m_listed |= 1u << slot;
        m_order.push_back({slot, 0, 0, 0});
        // Remove fades an image out but leaves its frame. A slot that comes back within the page's
        // life finds it here, and it must go before the child code is used again.
        if (const uint32_t old = FrameGetChild(frame, slot + 1))
            FrameDestroy(old);
        if (const uint32_t image =
                FrameCreate(frame, 0, slot + 1, CtlImageListProc, nullptr, nullptr)) {
            CtlImageListSetImage(image, s_indicatorImages, INDICATORS[slot]);
            FrameFadeOpacity(image, 0, 1, INDICATOR_FADE, 0);
        }
        Retarget();
    }
    // The slot leaves the order at once, so its image fades where it stands while the others close
    // the gap.
    void Remove(uint32_t slot) {
        if (slot >= CR_DOLL_EQUIP_SLOTS || !(m_listed & (1u << slot)))
            return;
        m_listed &= ~(1u << slot);
        for (size_t i = 0; i < m_order.size(); ++i)
            if (m_order[i].slot == slot) {
                m_order.erase(m_order.begin() + long(i));
                break;
            }
        // Starts from the present opacity, so an image that is still fading in does not jump to
        // full first.
        if (const uint32_t image = FrameGetChild(FrameId(), slot + 1))
            FrameFadeOpacity(image, FrameGetOpacity(image), 0, INDICATOR_FADE, 0);
        Retarget();
        if (!m_listed)
            if (const uint32_t text = Text())
                FrameFadeOpacity(text, FrameGetOpacity(text), 0, INDICATOR_FADE, 0);
    }
    // A move lasts one second, as progress adds up the seconds elapsed and stops at 1. From x 32
    // to 4 with draws of 0.5 s, the first puts the image at 32 + 0.5 * (4 - 32) = 18 and the
    // second at 4.
    void OnDrawBegin(const float* elapsed) override {
        const float step = elapsed ? *elapsed : 0;
        for (Indicator& ind : m_order) {
            ind.progress = ind.progress + step < 1 ? ind.progress + step : 1;
            if (const uint32_t image = FrameGetChild(FrameId(), ind.slot + 1))
                FrameSetRect(image,
                             Coord2f{ind.startX + ind.progress * (ind.targetX - ind.startX), 0},
                             Coord2f{INDICATOR_SIZE, INDICATOR_SIZE});
        }
    }
    void OnLayout(const FrameMsgRectChanged* r) override {
        if (const uint32_t text = Text()) {
            const Coord2f size = FrameMeasure(text, r->clientSize);
            FrameSetRect(text, Coord2f{0, 0}, Coord2f{size.x, r->clientSize.y});
        }
    }
    uint32_t Listed() const { return m_listed; }

  private:
    struct Indicator {
        uint32_t slot;
        float startX, targetX, progress;
    };
    uint32_t Text() const { return FrameGetChild(FrameId(), CR_DOWNLOAD_CHILD_TEXT); }
    // Indicators line up after the text, each from where it is now.
    void Retarget() {
        const uint32_t frame = FrameId();
        // With a text 60 wide the places are 64, 92 and 120. The huge bounds in the measure keep
        // the page's size from limiting the text's width.
        float x = INDICATOR_GAP;
        if (const uint32_t text = Text())
            x += FrameMeasure(text, Coord2f{1e6f, 1e6f}).x;
        for (Indicator& ind : m_order) {
            Coord2f pos{0, 0}, size, parent;
            if (const uint32_t image = FrameGetChild(frame, ind.slot + 1))
                FrameGetRect(image, &pos, &size, &parent, nullptr);
            // The move starts anew from the image's present place, so a change in mid-move causes
            // no jump but takes a full second again.
            ind.startX = pos.x;
            ind.targetX = x;
            ind.progress = 0;
            x += INDICATOR_STEP;
        }
    }

    // Holds bit 1 << slot for each entry of m_order; Add and Remove change the two together.
    uint32_t m_listed = 0;
    std::vector<Indicator> m_order;
};

// Two numberings meet in this class. The context counts creation slots below CREATE_SLOTS, while
// the scene, the download page and m_waiting go by equipment slot; SlotEquipSlot translates.
class CDoll : public CUiCtl {
  public:
    void OnCreate(void* const* record) override {
        m_context = static_cast<CCharCreateContext*>(record[0]);
        const uint32_t frame = FrameId();
        // Switched off for as long as the doll exists; OnDestroy switches it on again.
        Svc().TextureModificationLimit(false);
        // Made before the first ApplyAll, which already sends this page the slots that have to
        // wait.
        FrameCreate(frame, 0, CR_DOLL_CHILD_DOWNLOAD, CrDownloadProc, nullptr, u"Download");
        const uint32_t msgs[] = {CR_MSG_APPEARANCE, CR_MSG_SEX,   CR_MSG_SLOT_ITEM,
                                 CR_MSG_OPTIONS,    CR_MSG_STATE, FRAME_MSG_DRAW_BEGIN};
        for (uint32_t msg : msgs)
            FrameRegisterMsg(frame, msg);
        if (!m_context) {
            LogMsg(LOG_ERROR, "UI: the creation doll made without its context");
        } else {
            CacheLook();
            // Read before ApplyAll, because Apply looks at m_helm to decide on the head.
            m_helm = m_context->TestOption(CR_OPTION_SHOW_HELM);
            SendAppearance();
            ApplyAll();
        }
        FrameApplyForm(frame, FORM);
    }
    void OnDestroy() override { Svc().TextureModificationLimit(true); }
    void OnShow(bool shown) override { ToScene(PREGAME_MSG_SHOW_CREATE_MODEL, shown ? 1 : 0, 0); }
    // Tries the waiting slots again. While the new character is being chosen the whole step is
    // left out, so the models do not advance either.
    void OnDrawBegin(const float* elapsed) override {
        if (!m_context || CreationPending())
            return;
        for (uint32_t slot = 0; slot < CREATE_SLOTS; ++slot) {
            const uint32_t equip = CCharCreateContext::SlotEquipSlot(slot);
            if (equip >= CR_DOLL_EQUIP_SLOTS || !(m_waiting & (1u << equip)))
                continue;
            const uint32_t item = m_context->GetSlotItem(slot);
            if (!item)
                ToScene(PREGAME_MSG_SET_CREATE_ITEM, 0, equip);
            else if (Svc().ItemFilesReady(item))
                Apply(slot);
        }
        Svc().CompositeUpdate();
        Svc().ModelAdvanceTime(elapsed ? *elapsed : 0);
    }
    void OnNotice(uint32_t msg, uintptr_t param) {
        if (!m_context)
            return;
        switch (msg) {
        case CR_MSG_APPEARANCE:
        case CR_MSG_SEX:
            // Both messages take the same path. If sex, profession or campaign index differs from
            // the cached look, every equipment slot is emptied before the new word goes out and
            // then dressed again. Another face leaves the three values alone and sends just the
            // word.
            if (LookChanged()) {
                // Renewed before anything is sent, so a second message about the same change finds
                // the look equal.
                CacheLook();
                for (uint32_t equip = 0; equip < CR_DOLL_EQUIP_SLOTS; ++equip)
                    ToScene(PREGAME_MSG_SET_CREATE_ITEM, 0, equip);
                SendAppearance();
                ApplyAll();
            } else {
                SendAppearance();
            }
            break;
        case CR_MSG_SLOT_ITEM:
            if (param < CREATE_SLOTS)
                Apply(uint32_t(param));
            break;
        // The message does not say which option changed, so the helm bit is compared with the
        // cached one. Creation slot 0 is the head.
        case CR_MSG_OPTIONS: {
            const bool helm = m_context->TestOption(CR_OPTION_SHOW_HELM);
            if (helm != m_helm) {
                m_helm = helm;
                Apply(0);
            }
            break;
        }
        // The state decides whether weapons and helm are shown, so each slot is worked out again.
        case CR_MSG_STATE:
            ApplyAll();
            break;
        default:
            break;
        }
    }

  private:
    void ToScene(uint32_t msg, uintptr_t p1, uintptr_t p2) const {
        if (const uint32_t scene = m_context ? m_context->GetSceneFrame() : 0)
            FrameSendMsg(scene, msg, Word(p1), Word(p2));
    }
    void ToDownload(uint32_t msg, uint32_t equip) const {
        if (const uint32_t page = FrameGetChild(FrameId(), CR_DOLL_CHILD_DOWNLOAD))
            FrameSendMsg(page, msg, Word(equip), nullptr);
    }
    void SendAppearance() const {
        ToScene(PREGAME_MSG_SET_CREATE_APPEARANCE, m_context->GetAppearance(), 0);
    }
    bool LookChanged() const {
        return m_sex != m_context->GetSex() || m_profession != m_context->GetProfession() ||
               m_campaignIndex != m_context->GetCampaignIndex();
    }
    void CacheLook() {
        m_sex = m_context->GetSex();
        m_profession = m_context->GetProfession();
        m_campaignIndex = m_context->GetCampaignIndex();
    }
    void ApplyAll() {
        for (uint32_t slot = 0; slot < CREATE_SLOTS; ++slot)
            Apply(slot);
    }
    // Decides what the scene shows for one creation slot, where 0 means empty. The order is: wait
    // for the files, hide by state and helm option, then validate. A busy slot is left as it is.
    void Apply(uint32_t slot) {
        if (m_context->IsSlotBusy(slot))
            return;
        const uint32_t equip = CCharCreateContext::SlotEquipSlot(slot);
        if (equip >= CR_DOLL_EQUIP_SLOTS)
            return;
        const uint32_t item = m_context->GetSlotItem(slot);
        // While the new character is being chosen nothing is fetched: the item waits.
        if (item && (CreationPending() || !Svc().ItemFilesReady(item))) {
            // The bit makes OnDrawBegin call Apply for this slot again until the item can be
            // shown.
            ToScene(PREGAME_MSG_SET_CREATE_ITEM, 0, equip);
            m_waiting |= 1u << equip;
            ToDownload(CR_DOWNLOAD_MSG_ADD, equip);
            return;
        }
        // Also reached by items that never waited; clearing the bit changes nothing then, and the
        // page ignores a slot it does not list.
        if (item) {
            m_waiting &= ~(1u << equip);
            ToDownload(CR_DOWNLOAD_MSG_REMOVE, equip);
        }
        // Hiding comes after the wait, so the files of a weapon or helm are fetched even in a
        // state that does not show it.
        const bool body = m_context->GetState() == CREATE_STATE_BODY;
        uint32_t shown = item;
        if ((equip == EQUIP_WEAPON_1 || equip == EQUIP_WEAPON_2) && !body)
            shown = 0;
        if (equip == EQUIP_HEAD && !(body && m_helm))
            shown = 0;
        // Asked only for an item that would be seen; an empty or hidden slot logs nothing.
        if (shown && !Svc().ItemValidate(shown)) {
            LogMsg(LOG_ERROR, "Invalid item id %u set on slot %u", unsigned(shown),
                   unsigned(equip));
            shown = 0;
        }
        ToScene(PREGAME_MSG_SET_CREATE_ITEM, shown, equip);
    }

    CCharCreateContext* m_context = nullptr;
    uint32_t m_sex = 0, m_profession = 0, m_campaignIndex = 0;
    uint32_t m_waiting = 0; // equipment slots whose item waits for its files
    bool m_helm = false;
};

} // namespace crdoll
} // namespace

const CrDollProcs& CrDollDefaults() {
    return crdoll::s_defaults;
}
// Only the pointer is kept, so the table must outlive its use.
void CrDollInstall(const CrDollProcs* procs) {
    crdoll::s_procs = procs ? procs : &crdoll::s_defaults;
}

// The context's messages are passed on only when a control is bound to the frame; otherwise they
// are dropped. All else but the end of the class goes to the common control handler.
int CrDollProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    using crdoll::CDoll;
    switch (hdr->msgId) {
    case FRAME_MSG_CLASS_TERM:
        crdoll::FilesForget();
        return 0;
    case CR_MSG_APPEARANCE:
    case CR_MSG_SEX:
    case CR_MSG_SLOT_ITEM:
    case CR_MSG_OPTIONS:
    case CR_MSG_STATE:
        if (hdr->param && *hdr->param)
            static_cast<CDoll*>(CUiCtl::GetInstance(hdr))
                ->OnNotice(hdr->msgId, reinterpret_cast<uintptr_t>(p1));
        return 0;
    default:
        return UiCtlProc<CDoll>(hdr, p1, p2);
    }
}

int CrDownloadProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    using crdoll::CDownloadPage;
    if (hdr->msgId == FRAME_MSG_CLASS_INIT) {
        // The class may be initialised with a list already there; making another would lose the
        // handle of the first.
        if (!crdoll::s_indicatorImages)
            crdoll::s_indicatorImages =
                UiCtlArtImageList(0, 7, 18, Coord2u{32, 32}, Coord2u{128, 64},
                                  crdoll::INDICATOR_ART, crdoll::INDICATOR_IMAGES);
        return 0;
    }
    if (hdr->msgId == FRAME_MSG_CLASS_TERM) {
        crdoll::s_indicatorImages = HandleCloseSafe(crdoll::s_indicatorImages);
        return 0;
    }
    const bool bound = hdr->param && *hdr->param;
    auto* page = bound ? static_cast<CDownloadPage*>(CUiCtl::GetInstance(hdr)) : nullptr;
    const uint32_t slot = uint32_t(reinterpret_cast<uintptr_t>(p1));
    switch (hdr->msgId) {
    case CR_DOWNLOAD_MSG_ADD:
        if (page)
            page->Add(slot);
        return 1;
    case CR_DOWNLOAD_MSG_REMOVE:
        if (page)
            page->Remove(slot);
        return 1;
    // Writes only when the page exists, so the caller sets its variable beforehand.
    case CR_DOWNLOAD_MSG_GET_LISTED:
        if (page && p2)
            *static_cast<uint32_t*>(p2) = page->Listed();
        return 1;
    default:
        return UiCtlProc<CDownloadPage>(hdr, p1, p2);
    }
}
