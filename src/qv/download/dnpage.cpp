/*
 * Supplies the texts and the common background of the download windows. DnGetText prefers a text
 * from the installed constants and falls back to the built-in English one. DnAddStandardPage gives
 * a dialog its striped background and title picture, and the picture is built on first use and
 * then shared by every dialog. Windows are possible only when a window backend is running, which
 * callers ask through DnCanShowWindows before they build one.
 */
#include "qv/download/dnpage.h"

#include "base/compress/compress.h"
#include "platform/window/window.h"
#include "qv/download/download.h"

#include <mutex>
#include <vector>

namespace {

// DnAddStandardPage passes the length 4 as a literal, so a change to the number of stripes must be
// made there too.
constexpr uint32_t STRIPES[] = {0xff737373u, 0xff737373u, 0xff7d7d7du, 0xff7d7d7du};
constexpr uint32_t TITLE_WIDTH = 460;
constexpr uint32_t TITLE_HEIGHT = 136;

// The title picture: no art ships with this build, so a plain plate in the window's greys is
// made once, in the stored form every embedded picture has (BC1 blocks, compressed).
struct TitlePicture {
    // The picture points into compressed, so once the flag is set that vector must not change size
    // or be replaced.
    std::once_flag made;
    std::vector<uint8_t> compressed;
    DlgPicture picture{};
};
TitlePicture s_title;

void MakeTitle() {
    // BC1 stores each 4 by 4 pixel block in 8 bytes, so both sizes must be multiples of 4. Here
    // 115 by 34 blocks make 3910, or 31,280 bytes.
    const uint32_t blocks = (TITLE_WIDTH / 4) * (TITLE_HEIGHT / 4);
    std::vector<uint8_t> bc1(blocks * 8);
    for (uint32_t b = 0; b < blocks; ++b) {
        // Rows are counted in blocks: the band from 12 to 21 covers pixel rows 48 to 87.
        const uint32_t row = b / (TITLE_WIDTH / 4);
        // Two 5:6:5 colours; a band across the middle rows is lighter.
        const bool band = row >= 12 && row < 22;
        // The first colour is the larger number in both cases, which selects BC1's mode without
        // transparency. The second is never seen, since all indices are 0.
        const uint16_t c0 = band ? 0x8C71 : 0x52AA, c1 = 0x4208;
        uint8_t* p = &bc1[b * 8];
        // Colours are stored low byte first: 0x8C71 becomes 0x71, 0x8C.
        p[0] = uint8_t(c0), p[1] = uint8_t(c0 >> 8), p[2] = uint8_t(c1), p[3] = uint8_t(c1 >> 8);
        p[4] = p[5] = p[6] = p[7] = 0; // every pixel colour 0
    }
    s_title.compressed.resize(bc1.size());
    uint32_t stored = 0;
    CmpCompress(s_title.compressed.data(), &stored, bc1.data(), uint32_t(bc1.size()), nullptr, 0,
                0);
    // Cut to the stored length before the picture takes the data pointer, so that pointer refers
    // to the final buffer.
    s_title.compressed.resize(stored);
    s_title.picture = {TITLE_WIDTH, TITLE_HEIGHT, stored, s_title.compressed.data(),
                       uint32_t(bc1.size())};
}

} // namespace

const char* DnDefaultText(uint32_t id) {
    // The order must match the DN_TEXT ids, which index this table directly. Texts with
    // placeholders are used as formats by their callers, so an edit must keep the number, order
    // and kind of the placeholders.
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

// A null from the constants means no text for this id. An empty string is a valid answer and does
// not trigger the fallback.
const char* DnGetText(uint32_t id) {
    const char* text = DownloadConst().getText(id);
    return text ? text : DnDefaultText(id);
}

bool DnCanShowWindows() {
    return WndGetBackend() != WND_BACKEND_NONE;
}

void DnAddStandardPage(DlgBase* dialog) {
    // Dialogs made from several threads still build the picture once, and none goes on before it
    // is complete.
    std::call_once(s_title.made, MakeTitle);
    // The given area is 460 by 136, exactly the size of the picture.
    DlgRect title;
    DlgCentreRect(&title, {28, 50, 488, 186}, TITLE_WIDTH, TITLE_HEIGHT, DN_WINDOW_WIDTH,
                  DN_WINDOW_HEIGHT);
    // The background comes first; callers add their own controls after this page so that they lie
    // over it.
    dialog->DlgAddControls(
        {DlgCreatePattern(0, {0, 0, DN_WINDOW_WIDTH, DN_WINDOW_HEIGHT}, STRIPES, 4),
         DlgCreatePicture(0, title, s_title.picture)});
}
