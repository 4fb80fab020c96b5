// Forms: the tables read from the form file or registered in code, the binding of frames to
// their form and control line, and the sizes and positions the rect code takes from them.
#include "event/frame/frameform.h"

#include "base/rtl/array.h"
#include "base/rtl/err.h"
#include "base/rtl/log.h"
#include "base/rtl/str.h"
#include "base/util/file.h"
#include "base/util/profile.h"
#include "event/frame/frame_local.h"

#include <cmath>

namespace {

// A form's first line and its line count are stored in 16 bits.
constexpr unsigned FORM_MAX_LINES = 0xFFFF;
// Zero is a valid control-line index, so an unbound word needs a value of its own.
constexpr uintptr_t FORM_NO_BINDING = uintptr_t(-1);

// Kept sorted by nameHash for the binary search in FindDlg. Inserting a form shifts the later
// entries, so frames remember a form by its hash and not by its position.
CArray<FrameDlgSpec> s_dlgSpecs(16);
// Only ever appended to, apart from the full reset. A form's lines therefore stay together from
// firstCtl onward, and the indices stored in frames stay right when more forms are added.
CArray<FrameCtlSpec> s_ctlSpecs(64);
// Set at the first load attempt, whether or not it succeeds, and cleared by FrameFormReset.
bool s_fileLoaded = false;

// The binding lives in the frame record's two form words: the control line's index and the
// hash of the form applied to the frame itself.
uintptr_t& CtlSpecWord(Frame* frame) {
    return frame->formRef[0];
}
uintptr_t& DlgSpecWord(Frame* frame) {
    return frame->formRef[1];
}

// LowerBound gives the place where the hash is or would be inserted, so the entry found there
// still has to be compared. The pointer is for immediate use: a later insert can move the entries.
FrameDlgSpec* FindDlg(uint32_t hash) {
    const unsigned index = s_dlgSpecs.LowerBound(hash);
    if (index < s_dlgSpecs.Count() && s_dlgSpecs[index].nameHash == hash)
        return &s_dlgSpecs[index];
    return nullptr;
}

// The control line of the frame, or null.
const FrameCtlSpec* CtlOf(Frame* frame) {
    const uintptr_t index = CtlSpecWord(frame);
    if (index == FORM_NO_BINDING)
        return nullptr;
    // A frame that is still bound when FrameFormReset empties the tables would fail here.
    ASSERTMSG(index < s_ctlSpecs.Count(), "m_ctlSpec < s_ctlSpecs.Count()");
    return &s_ctlSpecs[unsigned(index)];
}

// Letters add up in any order and either case, and unknown ones are ignored: "sbr" gives 0x10 |
// 0x1 | 0x4 = 0x15, "xyz!" gives 0.
uint32_t LetterFlags(const char16_t* letters) {
    uint32_t flags = 0;
    for (; *letters; ++letters) {
        switch (*letters) {
        case u'B':
        case u'b':
            flags |= FRAME_FORM_BOTTOM;
            break;
        case u'L':
        case u'l':
            flags |= FRAME_FORM_LEFT;
            break;
        case u'R':
        case u'r':
            flags |= FRAME_FORM_RIGHT;
            break;
        case u'T':
        case u't':
            flags |= FRAME_FORM_TOP;
            break;
        case u'S':
        case u's':
            flags |= FRAME_FORM_SCREEN;
            break;
        default:
            break;
        }
    }
    return flags;
}

// Values outside the stored width are pinned to its range, with a log line, rather than
// wrapped into a different place on screen.
struct LineReader {
    HProfile profile;
    const char16_t* section;
    const char16_t* key;

    void OutOfRange(unsigned index, int64_t value) const {
        LogMsg(LOG_ERROR, u"Frame: Value %u of '%s' in form '%s' is out of range (%lld)", index,
               key, section, (long long)value);
    }
    int16_t Signed(unsigned index) const {
        // The value is read at 32 bits so that the range check sees it before it is narrowed:
        // 70000 becomes 32767 and -40000 becomes -32768. A missing value reads as 0.
        const int32_t v = ProfileGetInt(profile, section, key, 0, index);
        if (v < INT16_MIN || v > INT16_MAX) {
            OutOfRange(index, v);
            return v < 0 ? INT16_MIN : INT16_MAX;
        }
        return int16_t(v);
    }
    uint16_t Unsigned(unsigned index) const {
        const uint32_t v = ProfileGetUnsigned(profile, section, key, 0, index);
        if (v > UINT16_MAX) {
            OutOfRange(index, v);
            return UINT16_MAX;
        }
        return uint16_t(v);
    }
};

// Keeps the list in ascending order, which the binary search in ContainsSorted depends on.
void InsertSorted(CArray<uint32_t>* hashes, uint32_t hash) {
    hashes->InsertAt(hashes->LowerBound(hash), hash);
}
bool ContainsSorted(const CArray<uint32_t>& hashes, uint32_t hash) {
    const unsigned index = hashes.LowerBound(hash);
    return index < hashes.Count() && hashes[index] == hash;
}

// Turns one section into a form: its lines are appended to s_ctlSpecs first, and the form that
// points at them is inserted last. A name whose hash is already present is logged and dropped, so
// the first form keeps the name.
void LoadSection(HProfile profile, const char16_t* name) {
    const uint32_t hash = StrHashI(name);
    if (FindDlg(hash)) {
        LogMsg(LOG_ERROR, u"Frame: Form '%s' hashes to same value as an existing form.", name);
        return;
    }
    // The next line's index becomes firstCtl, so it may be at most 65535.
    if (s_ctlSpecs.Count() > FORM_MAX_LINES) {
        LogMsg(LOG_ERROR, u"Frame: Form '%s' skipped: the form tables are full", name);
        return;
    }
    // DefSize is read ahead of the key loop because the checks on each line need it, wherever it
    // stands in the section.
    const LineReader defReader{profile, name, u"DefSize"};
    FrameDlgSpec dlg{hash, defReader.Unsigned(0), defReader.Unsigned(1),
                     uint16_t(s_ctlSpecs.Count()), 0};

    CArray<uint32_t> seen(16);
    unsigned count = 0;
    HProfKeyEnum keys = ProfileEnumKeys(profile, name);
    while (const char16_t* key = ProfileEnumKeysNext(keys)) {
        // StrCmpI returns 0 on a match, so this skips the DefSize key itself, in any letter case.
        if (!StrCmpI(key, u"DefSize"))
            continue;
        const uint32_t keyHash = StrHashI(key);
        // The first line with a given key wins. The list covers this section only, so other forms
        // can reuse the same control names.
        if (ContainsSorted(seen, keyHash)) {
            LogMsg(LOG_ERROR,
                   u"Frame: Control key '%s' in form '%s' hashes to the same value as another "
                   u"key in the same section.",
                   key, name);
            continue;
        }
        // The first test keeps ctlCount within 16 bits, the second stops the table growing past
        // index 65535. Each further key is still visited, so each one is logged.
        if (count == FORM_MAX_LINES || s_ctlSpecs.Count() > FORM_MAX_LINES) {
            LogMsg(LOG_ERROR, u"Frame: Control '%s' in form '%s' skipped: too many control lines",
                   key, name);
            continue;
        }
        InsertSorted(&seen, keyHash);
        const LineReader r{profile, name, key};
        FrameCtlSpec ctl{};
        ctl.key = keyHash;
        ctl.formHash = hash;
        // Values are positional: x, y, width, height, letters, minimum width, minimum height.
        ctl.x = r.Signed(0);
        ctl.y = r.Signed(1);
        ctl.width = r.Unsigned(2);
        ctl.height = r.Unsigned(3);
        ctl.flags = LetterFlags(ProfileGetString(profile, name, key, u"", 4));
        ctl.minWidth = r.Unsigned(5);
        ctl.minHeight = r.Unsigned(6);
        // A line tied only to the left or only to the top never uses the design size on that axis.
        // The other choices subtract it, so a zero is reported, but the line is kept. With "LB"
        // only the height is needed.
        if (!(ctl.flags & FRAME_FORM_SCREEN)) {
            const uint32_t h = ctl.flags & (FRAME_FORM_LEFT | FRAME_FORM_RIGHT);
            const uint32_t v = ctl.flags & (FRAME_FORM_TOP | FRAME_FORM_BOTTOM);
            if (h != FRAME_FORM_LEFT && !dlg.defWidth)
                LogMsg(LOG_ERROR,
                       u"Control '%s' in form '%s' requires a non-zero 'DefSize' "
                       u"width value",
                       key, name);
            if (v != FRAME_FORM_TOP && !dlg.defHeight)
                LogMsg(LOG_ERROR,
                       u"Control '%s' in form '%s' requires a non-zero 'DefSize' "
                       u"height value",
                       key, name);
        }
        s_ctlSpecs.Add(ctl);
        ++count;
    }
    HandleClose(keys);
    dlg.ctlCount = uint16_t(count);
    // FindDlg found no such hash at the start, so the insert keeps the table sorted and free of
    // duplicates.
    s_dlgSpecs.InsertAt(s_dlgSpecs.LowerBound(hash), dlg);
}

// The parent size a line is laid out against: the screen's for a line placed on the screen.
void ReferenceSize(const FrameCtlSpec& ctl, Coord2f parentSize, int32_t* pw, int32_t* ph) {
    if (ctl.flags & FRAME_FORM_SCREEN) {
        const Coord2f screen = FrameGetScreenSize();
        *pw = int32_t(std::lround(screen.x));
        *ph = int32_t(std::lround(screen.y));
    } else {
        *pw = int32_t(parentSize.x);
        *ph = int32_t(parentSize.y);
    }
}

const FrameDlgSpec& DlgOfLine(const FrameCtlSpec& ctl) {
    const FrameDlgSpec* dlg = FindDlg(ctl.formHash);
    ASSERTMSG(dlg, "dlgSpec");
    return *dlg;
}

} // namespace

bool FrameFormLoadFile(const char16_t* filename) {
    ASSERTMSG(filename, "filename");
    if (s_fileLoaded)
        return false;
    // Set before the file is opened, so a failed read also uses up the single attempt.
    s_fileLoaded = true;
    HProfile profile = ProfileCreate();
    if (!ProfileAddFile(profile, filename)) {
        uint8_t stream = 0;
        // A path that encodes an archive file id is logged as that number instead of as text.
        if (const uint32_t fileId = ExtractArchiveFileId(filename, &stream))
            LogMsg(LOG_ERROR, u"Frame: Failed to load form file %#08x", fileId);
        else
            LogMsg(LOG_ERROR, u"Frame: Failed to load form file %s", filename);
        HandleClose(profile);
        return false;
    }
    HProfSectionEnum sections = ProfileEnumSections(profile);
    while (const char16_t* name = ProfileEnumSectionsNext(sections))
        LoadSection(profile, name);
    HandleClose(sections);
    HandleClose(profile);
    return true;
}

// Adds a form from code unless the name is already taken, in which case nothing changes and false
// is returned. That is how a form loaded earlier from the file takes precedence.
bool IFrameFormRegister(const char16_t* formName, const uint32_t defSize[2], uint32_t count,
                        const FrameFormControl* controls) {
    const uint32_t hash = StrHashI(formName);
    if (FindDlg(hash))
        return false;
    // Only firstCtl and ctlCount have to fit in 16 bits here, so the last lines of a form may lie
    // beyond index 65535.
    if (count > FORM_MAX_LINES || s_ctlSpecs.Count() > FORM_MAX_LINES) {
        LogMsg(LOG_ERROR, u"Frame: Form '%s' not registered: too many control lines", formName);
        return false;
    }
    FrameDlgSpec dlg{hash, uint16_t(defSize[0]), uint16_t(defSize[1]), uint16_t(s_ctlSpecs.Count()),
                     uint16_t(count)};
    for (uint32_t i = 0; i < count; ++i) {
        const FrameFormControl& c = controls[i];
        // The added flag makes IFrameFormApply look the child up by code, since key holds no name
        // hash here.
        FrameCtlSpec ctl{c.code,
                         hash,
                         c.flags | FRAME_FORM_FROM_CODE,
                         int16_t(c.x),
                         int16_t(c.y),
                         uint16_t(c.width),
                         uint16_t(c.height),
                         uint16_t(c.minWidth),
                         uint16_t(c.minHeight)};
        s_ctlSpecs.Add(ctl);
    }
    s_dlgSpecs.InsertAt(s_dlgSpecs.LowerBound(hash), dlg);
    return true;
}

// Binds the frame to the form and each matching child to its control line. An unknown form name
// leaves existing bindings alone. Only children that exist at the time of the call are found, so
// they have to be created first.
void IFrameFormApply(Frame* frame, const char16_t* formName) {
    const FrameDlgSpec* dlg = FindDlg(StrHashI(formName));
    if (!dlg)
        return;
    DlgSpecWord(frame) = dlg->nameHash;
    const unsigned first = dlg->firstCtl, count = dlg->ctlCount;
    for (unsigned i = first; i < first + count; ++i) {
        const FrameCtlSpec& ctl = s_ctlSpecs[i];
        Frame* child = (ctl.flags & FRAME_FORM_FROM_CODE) ? FrameFindByCode(frame, ctl.key)
                                                          : FrameFindByName(frame, ctl.key);
        if (!child)
            continue;
        // Replaces any line the child was bound to before. The queued layout then picks up the new
        // size and position.
        CtlSpecWord(child) = i;
        FrameQueueLayout(child, true);
    }
}

// Reports the design size of the form applied to this frame itself, not of the form whose line
// places it in its parent.
bool IFrameFormDefSize(Frame* frame, Coord2f* size) {
    const uintptr_t hash = DlgSpecWord(frame);
    if (hash == FORM_NO_BINDING)
        return false;
    const FrameDlgSpec* dlg = FindDlg(uint32_t(hash));
    ASSERTMSG(dlg, "dlgSpec");
    *size = Coord2f{float(dlg->defWidth), float(dlg->defHeight)};
    return true;
}

// A size is fixed unless the line holds both opposite edges, when it grows or shrinks by the
// parent's difference from the design: width 100 designed for 400 becomes 200 in a parent of 500.
bool IFrameFormSize(Frame* frame, Coord2f parentSize, Coord2f* size) {
    const FrameCtlSpec* ctl = CtlOf(frame);
    if (!ctl)
        return false;
    const FrameDlgSpec& dlg = DlgOfLine(*ctl);
    int32_t pw, ph;
    ReferenceSize(*ctl, parentSize, &pw, &ph);
    int32_t w = ctl->width, h = ctl->height;
    const uint32_t lr = FRAME_FORM_LEFT | FRAME_FORM_RIGHT, tb = FRAME_FORM_TOP | FRAME_FORM_BOTTOM;
    // A width of zero stays zero even when both edges are held.
    if (w && (ctl->flags & lr) == lr) {
        w += pw - dlg.defWidth;
        // In a parent of 250 the same line gives 100 + 250 - 400 = -50, which is raised to 1 so
        // that it cannot be taken for a line without a width.
        if (w <= 0)
            w = 1;
    }
    if (h && (ctl->flags & tb) == tb) {
        h += ph - dlg.defHeight;
        if (h <= 0)
            h = 1;
    }
    *size = Coord2f{float(w), float(h)};
    return true;
}

// Gives the offset from the parent's top-left corner, with y downward. The size passed in may
// differ from the line's own, for instance when a minimum applies, so edges and centres are
// computed from it.
bool IFrameFormPos(Frame* frame, Coord2f parentTopLeft, Coord2f parentSize, Coord2f size,
                   Coord2f* pos) {
    const FrameCtlSpec* ctl = CtlOf(frame);
    if (!ctl)
        return false;
    const FrameDlgSpec& dlg = DlgOfLine(*ctl);
    int32_t pw, ph;
    ReferenceSize(*ctl, parentSize, &pw, &ph);
    const int32_t w = int32_t(size.x), h = int32_t(size.y);
    const int32_t dw = dlg.defWidth, dh = dlg.defHeight;
    int32_t x, y;
    // Left wins when both edges are held, since IFrameFormSize has already done the stretching.
    // For the right edge alone, x 10 and width 50 in a 400 design give 10 + 50 + 500 - 400 - 50 =
    // 110 in a parent of 500. With neither edge the distance between the centres is kept: 25 + 250
    // + 10 - 200 - 25 = 60. Each half is cut to a whole number separately.
    if (ctl->flags & FRAME_FORM_LEFT)
        x = ctl->x;
    else if (ctl->flags & FRAME_FORM_RIGHT)
        x = ctl->x + ctl->width + pw - dw - w;
    else
        x = ctl->width / 2 + pw / 2 + ctl->x - dw / 2 - w / 2;
    if (ctl->flags & FRAME_FORM_TOP)
        y = ctl->y;
    else if (ctl->flags & FRAME_FORM_BOTTOM)
        y = ctl->y + ctl->height + ph - dh - h;
    else
        y = ctl->height / 2 + ph / 2 + ctl->y - dh / 2 - h / 2;
    // The result is still relative to the screen's corner here. Subtracting the parent's corner
    // makes it an offset like the others: x 10 under a parent at 100 becomes -90.
    if (ctl->flags & FRAME_FORM_SCREEN) {
        x -= int32_t(parentTopLeft.x);
        y -= int32_t(parentTopLeft.y);
    }
    *pos = Coord2f{float(x), float(y)};
    return true;
}

// True means only that a line is bound; both minimums may still be 0.
bool IFrameFormMinSize(Frame* frame, Coord2u* size) {
    const FrameCtlSpec* ctl = CtlOf(frame);
    if (!ctl)
        return false;
    *size = Coord2u{ctl->minWidth, ctl->minHeight};
    return true;
}

void IFrameFormBindingInit(Frame* frame) {
    CtlSpecWord(frame) = FORM_NO_BINDING;
    DlgSpecWord(frame) = FORM_NO_BINDING;
}

unsigned FrameFormCount() {
    return s_dlgSpecs.Count();
}
const FrameDlgSpec* FrameFormFind(const char16_t* formName) {
    return FindDlg(StrHashI(formName));
}
const FrameCtlSpec* FrameFormCtl(unsigned index) {
    return index < s_ctlSpecs.Count() ? &s_ctlSpecs[index] : nullptr;
}

// Bound frames keep their indices and hashes, so they have to be destroyed before this call. It
// also allows a form file to be loaded again.
void FrameFormReset() {
    s_dlgSpecs.Reallocate(0, 0);
    s_ctlSpecs.Reallocate(0, 0);
    s_fileLoaded = false;
}
