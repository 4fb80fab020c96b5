/*
 * Supplies what the download windows share: the striped page with its title, the built-in wording,
 * and the test for whether a window may be shown at all. Pictures are built on first request and
 * kept in a static table, so a reference from DnGetPicture stays good afterwards. A text is asked
 * of the installed constant tables first and falls back to the built-in one.
 */
#include "net/download/dnpage.h"

#include "base/compress/compress.h"
#include "base/rtl/err.h"
#include "platform/window/window.h"
#include "net/download/download.h"

#include <mutex>
#include <vector>

namespace {

constexpr uint32_t STRIPES[] = {0xff737373u, 0xff737373u, 0xff7d7d7du, 0xff7d7d7du};
// The pictures: no art ships with this build, so plain plates in the window's greys are made
// once each, in the stored form every embedded picture has (BC1 blocks, compressed).
struct PictureShape {
    // Width and height must be multiples of 4: MakePicture counts whole 4 x 4 blocks and drops any
    // remainder.
    uint32_t width;
    uint32_t height;
    // A 5:6:5 colour as BC1 stores it: 0x52AA splits into 10, 21 and 10, about 82, 85 and 82 of
    // 255, a dark grey.
    uint16_t face;
    uint16_t band; // a lighter band across the middle rows
};
// The order must follow the DN_PICTURE_ values, which index this table.
constexpr PictureShape SHAPES[DN_PICTURES] = {
    {460, 136, 0x52AA, 0x8C71}, // title
    {80, 64, 0x52AA, 0x6B4D},   // emblem
    {512, 84, 0x4208, 0x52AA},  // banner
    {16, 16, 0x8C71, 0x8C71},   // icon
};

// The picture points into the compressed bytes beside it, so the vector must not be resized once
// the picture is made.
struct StoredPicture {
    std::once_flag made;
    std::vector<uint8_t> compressed;
    DlgPicture picture{};
};
StoredPicture s_pictures[DN_PICTURES];

// Runs once per picture, under the flag in DnGetPicture. The title's 460 x 136 pixels give 115 x
// 34 blocks of 8 bytes, 31280 in all, and its band covers block rows 11 to 22.
void MakePicture(uint32_t which) {
    const PictureShape& shape = SHAPES[which];
    const uint32_t across = shape.width / 4, rows = shape.height / 4;
    std::vector<uint8_t> bc1(across * rows * 8);
    for (uint32_t b = 0; b < across * rows; ++b) {
        const uint32_t row = b / across;
        const bool band = row >= rows / 3 && row < rows - rows / 3;
        const uint16_t c0 = band ? shape.band : shape.face, c1 = 0x4208;
        uint8_t* p = &bc1[b * 8];
        // BC1 holds both end colours low byte first. Index 0 selects c0 whichever of the two is
        // larger, so a face equal to c1 still comes out right.
        p[0] = uint8_t(c0), p[1] = uint8_t(c0 >> 8), p[2] = uint8_t(c1), p[3] = uint8_t(c1 >> 8);
        p[4] = p[5] = p[6] = p[7] = 0; // every pixel colour 0
    }
    StoredPicture& stored = s_pictures[which];
    stored.compressed.resize(bc1.size());
    uint32_t bytes = 0;
    CmpCompress(stored.compressed.data(), &bytes, bc1.data(), uint32_t(bc1.size()), nullptr, 0, 0);
    stored.compressed.resize(bytes);
    // The address is taken after the last resize, because the picture keeps a bare pointer. The
    // uncompressed size goes along with the compressed one.
    stored.picture = {shape.width, shape.height, bytes, stored.compressed.data(),
                      uint32_t(bc1.size())};
}

} // namespace

// Texts are found by position, so a new one needs its DN_TEXT_ value and DN_TEXT_COUNT kept in
// step. An id of 28 or more still gets a non-null string.
const char* DnDefaultText(uint32_t id) {
    static const char* const TEXTS[DN_TEXT_COUNT] = {
        "Quillvane is currently installed at this location:",
        "What would you like to do?",
        "Internet Cafe Setup",
        "> Run Quillvane from its current location",
        "> Reinstall Quillvane to its current location",
        "> Uninstall Quillvane",
        "> Patch Quillvane",
        "Repairing data archive...",
        "Unable To Connect\n\nQuillvane is unable to connect to the Halcyra network. Please "
        "verify that your Internet connection is working, or try again in a few minutes.",
        "Unable To Install\n\nThe installer could not write Quillvane to the specified "
        "directory. Please check that you have administrative access, that you have permission "
        "to install programs in the specified directory, and that there is sufficient space "
        "available on the drive.",
        "Unable To Open Archive File\n\nQuillvane is unable to access its archive file %S. "
        "Please verify that this file is accessible and writeable, and that no other program is "
        "currently using it.",
        "Quillvane is already running.",
        "Change...",
        "OK",
        "Connecting to Halcyra",
        "Connecting to Halcyra...",
        "Downloading...",
        "Downloading %u.%uMB (%uKB/sec)",
        "Downloading %uKB (%uKB/sec)",
        "Decompressing",
        "Loading",
        "Download failed!",
        "%u file remaining",
        "%u files remaining",
        "Installing data archive...",
        "Please insert disc %u.",
        "Disable virus scanner if you experience installation issues.",
        "",
    };
    return id < DN_TEXT_COUNT ? TEXTS[id] : "";
}

const char* DnGetText(uint32_t id) {
    // A source may answer null for a single text, so a partial translation still yields a full
    // set.
    const char* text = DownloadConst().getText(id);
    return text ? text : DnDefaultText(id);
}

namespace {
bool s_headlessWindows;
} // namespace

bool DnCanShowWindows() {
    // A window system without a display shows nothing and nobody can press its buttons: a
    // window there would wait for ever.
    const uint32_t backend = WndGetBackend();
    return backend != WND_BACKEND_NONE && (backend != WND_BACKEND_HEADLESS || s_headlessWindows);
}

void DnSetHeadlessWindowsForTest(bool shown) {
    s_headlessWindows = shown;
}

const DlgPicture& DnGetPicture(uint32_t which) {
    ASSERT(which < DN_PICTURES);
    // Threads that ask for the same picture at once wait here until the first has built it, so
    // none sees a half-filled entry.
    std::call_once(s_pictures[which].made, MakePicture, which);
    return s_pictures[which].picture;
}

DlgControl* DnCreateStripes(const DlgRect& rect) {
    return DlgCreatePattern(0, rect, STRIPES, 4);
}

void DnAddStandardPage(DlgBase* dialog) {
    const DlgPicture& picture = DnGetPicture(DN_PICTURE_TITLE);
    DlgRect title;
    DlgCentreRect(&title, {28, 50, 488, 186}, int32_t(picture.width), int32_t(picture.height),
                  DN_WINDOW_WIDTH, DN_WINDOW_HEIGHT);
    dialog->DlgAddControls(
        {DnCreateStripes({0, 0, DN_WINDOW_WIDTH, DN_WINDOW_HEIGHT}),
         DlgCreatePicture(0, title, picture)});
}
