/*
 * Checks the mission thumbnail from the outside: what it downloads, what image it hands its
 * picture child, which children it makes and how it measures. The fixture replaces the mission
 * table, the downloader and the renderer's texture and material calls with recorders. Each texture
 * handle is mapped to its source, each material handle to that source plus its flags, and
 * PictureSpyProc looks the material up when an image is sent. A test can thus compare one Shown
 * value with the whole path from mission id to picture.
 */
#include "ui/controls/uictlthumb.h"

#include "base/rtl/prop.h"
#include "base/util/file.h"
#include "controls/ctlimage.h"
#include "controls/ctltext.h"
#include "event/frame/framecursor.h"
#include "text/coded.h"
#include "const/const.h"
#include "ui/controls/uictl_test_util.h"
#include "ui/controls/uictlbtn.h"

#include <map>
#include <string>
#include <vector>

namespace {
namespace uithumbtest {

// What the picture child was given: the texture's source and the material's flags.
struct Shown {
    uint32_t fileId;     // 0 for a solid colour
    uint32_t solidColor; // the solid colour, 0 for a file
    uint32_t texFlags;
    uint32_t materialFlags;
    Coord2f uvSize, uvPos, naturalSize;
    // Compares each field, so one expected value checks the source, the flags and the placement
    // together.
    bool operator==(const Shown&) const = default;
};

// These records are static because the replacement procedures are plain function pointers and
// cannot carry a fixture pointer. SetUp empties them for each test.
std::map<uint32_t, ConstMissionClientData> s_missions;
std::vector<uint32_t> s_downloads;
std::vector<Shown> s_shown;
std::map<HANDLE, Shown> s_textures; // texture -> its source
std::map<HANDLE, Shown> s_materials;
HANDLE (*s_hostMaterial)(HANDLE, uint32_t, uint32_t, uint32_t, uint32_t) = nullptr;

// The returned address points into the map, so an entry must stay there while a thumbnail is
// reading it.
const ConstMissionClientData* MissionGet(uint32_t mission) {
    auto it = s_missions.find(mission);
    return it == s_missions.end() ? nullptr : &it->second;
}
uint32_t Download(uint32_t count, const uint32_t* ids, uint32_t flags) {
    EXPECT_EQ(flags, 16u);
    // Appends, so a file requested twice would show up twice in the comparison.
    s_downloads.insert(s_downloads.end(), ids, ids + count);
    return 1;
}
constexpr UiMissionThumbProcs s_testProcs = {
    .missionGet = MissionGet,
    .downloadRequestFiles = Download,
};

// Records the image the thumbnail hands its picture child, then passes it on.
int PictureSpyProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    if (hdr->msgId == CTL_IMG_MSG_SET_IMAGE) {
        const auto& image = *static_cast<const CtlImgImage*>(p1);
        // A material that was never recorded yields an all-zero entry here, which matches neither
        // File nor Magenta and so fails the comparison.
        Shown s = s_materials[image.material];
        s.uvSize = image.uvSize;
        s.uvPos = image.uvPos;
        s.naturalSize = image.naturalSize;
        s_shown.push_back(s);
    }
    return FrameCallBaseProc(hdr, p1, p2);
}

class UiMissionThumbTest : public uiskintest::UiCtlTextSkinTest {
  protected:
    void SetUp() override {
        // The caption's text is encoded in the calling thread's text context.
        UiCtlTextSkinTest::SetUp();
        s_missions.clear();
        s_downloads.clear();
        s_shown.clear();
        s_textures.clear();
        s_materials.clear();
        UiMissionThumbInstall(&s_testProcs);
        // The replacements below must be in place before a test makes a thumbnail, since creation
        // may already load a picture.
        FrameRendererProcs& gr = frametest::TestRenderer();
        gr.grTextureLoad = [](const char16_t* path, uint32_t) -> HANDLE {
            HANDLE t = IFrameHostTextureCreate(0, 256, 256, 0, nullptr);
            // Turns the path back into the file id, so the test sees which file was asked for
            // although none is read. The 256 x 256 host texture only provides a handle.
            const uint32_t id = ExtractArchiveFileId(path, nullptr);
            s_textures[t] = Shown{id, 0, 0, 0, {}, {}, {}};
            return t;
        };
        gr.grTextureCreateSolid = [](uint32_t color) -> HANDLE {
            HANDLE t = IFrameHostTextureCreate(0, 1, 1, 0, nullptr);
            s_textures[t] = Shown{0, color, 0, 0, {}, {}, {}};
            return t;
        };
        // Saved before the replacement is assigned, because the replacement calls it to make a
        // real material. It sits in a static since a lambda with captures could not become a
        // function pointer.
        s_hostMaterial = FrameHostRenderer()->grMaterialCreate;
        gr.grMaterialCreate = [](HANDLE texture, uint32_t op, uint32_t flags, uint32_t matFlags,
                                 uint32_t sort) {
            EXPECT_EQ(op, 7u);
            HANDLE m = s_hostMaterial(texture, op, flags, matFlags, sort);
            // Joins the two halves: the texture's source is copied from its own record, then the
            // flags of this material are added.
            Shown s = s_textures[texture];
            s.texFlags = flags;
            s.materialFlags = matFlags;
            s_materials[m] = s;
            return m;
        };
    }
    void TearDown() override {
        // Puts the default services back, so that later tests do not run against these recorders.
        UiMissionThumbInstall(nullptr);
        UiCtlTextSkinTest::TearDown();
    }
    uint32_t Thumb(uint32_t mission, uint32_t styles = 0) {
        // The address of the by-value parameter is enough, because the thumbnail reads the id
        // during creation and does not keep the pointer. The rising code gives each thumbnail of
        // one test a different child code.
        return Ctl(UiMissionThumbProc, styles, 0, 0, 120, 120, &mission, ++m_code);
    }
    // A thumbnail made empty, with the spy on its picture.
    uint32_t SpiedThumb() {
        // Made with MISSIONS so that no image is sent before the spy is attached; a picture set
        // during creation would go unrecorded.
        const uint32_t id = Thumb(MISSIONS);
        FrameAddClass(FrameGetChild(id, 0), PictureSpyProc, 0);
        return id;
    }
    static Shown File(uint32_t fileId) {
        // A file picture carries texture flags 0x192, while the solid colour below has 0; the
        // material flags are the same for both.
        return Shown{fileId, 0, 0x192, 0x3E0, {1, 1}, {0, 0}, {256, 256}};
    }
    static Shown Magenta() { return Shown{0, 0xFFFF00FF, 0, 0x3E0, {1, 1}, {0, 0}, {256, 256}}; }
    uint32_t m_code = 0;
};

} // namespace uithumbtest
} // namespace

using namespace uithumbtest;

TEST_F(UiMissionThumbTest, ShowsTheMissionPictureOrMagenta) {
    ConstMissionClientData withPicture{};
    withPicture.mapFile = 4242;
    s_missions[12] = withPicture;
    // A zeroed record has mapFile 0, which leads to the solid colour without a download.
    s_missions[13] = ConstMissionClientData{}; // no picture
    struct Case {
        const char* what;
        uint32_t mission;
        std::vector<uint32_t> downloads;
        Shown shown;
    };
    // Missions 13 and 500 reach the solid colour by different routes: a record with no file, and
    // no record at all. MISSIONS sent by message is looked up like any other id, unlike at
    // creation, where it shows nothing.
    const Case cases[] = {
        {"default", 0, {164483}, File(164483)},   {"with a picture", 12, {4242}, File(4242)},
        {"without a picture", 13, {}, Magenta()}, {"unknown to the tables", 500, {}, Magenta()},
        {"no mission", MISSIONS, {}, Magenta()},
    };
    // One thumbnail serves all cases, so each message also has to replace the picture of the case
    // before.
    const uint32_t id = SpiedThumb();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        s_downloads.clear();
        s_shown.clear();
        FrameSendMsg(id, MISSIONTHUMB_MSG_SET, reinterpret_cast<void*>(uintptr_t(c.mission)),
                     nullptr);
        EXPECT_EQ(s_downloads, c.downloads);
        // The list holds exactly one entry, so a second image sent for the same message would fail
        // too.
        EXPECT_EQ(s_shown, (std::vector<Shown>{c.shown}));
    }
}

TEST_F(UiMissionThumbTest, CreationShowsTheFirstPictureUnlessThereIsNoMission) {
    // With MISSIONS neither a download nor a material may appear, which shows that creation
    // skipped the picture work and did not fall back to the solid colour.
    Thumb(MISSIONS);
    EXPECT_TRUE(s_downloads.empty());
    EXPECT_TRUE(s_materials.empty());
    const uint32_t id = Thumb(0);
    EXPECT_EQ(s_downloads, (std::vector<uint32_t>{164483}));
    EXPECT_EQ(s_materials.size(), 1u);
    // The thumbnail takes no mouse input of its own.
    EXPECT_EQ(FrameGetMouseFlags(id), 0u);
}

TEST_F(UiMissionThumbTest, ChildrenFollowTheStyles) {
    struct Case {
        uint32_t styles;
        bool border, caption;
    };
    const Case cases[] = {
        {0, true, true},
        {MISSIONTHUMB_STYLE_NO_BORDER, false, true},
        {MISSIONTHUMB_STYLE_NO_CAPTION, true, false},
        {MISSIONTHUMB_STYLE_NO_BORDER | MISSIONTHUMB_STYLE_NO_CAPTION, false, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.styles);
        const uint32_t id = Thumb(MISSIONS, c.styles);
        const uint32_t picture = FrameGetChild(id, 0);
        ASSERT_NE(picture, 0u);
        EXPECT_TRUE(FrameHasClass(picture, CtlImgProc));
        // The border is looked for on the picture frame itself, since it is a class added there
        // and not a third child.
        EXPECT_EQ(FrameHasClass(picture, UiCtlBorderProc), c.border);
        const uint32_t caption = FrameGetChild(id, 1);
        // Stops the test on a mismatch; the `continue` then skips the text checks for the cases
        // that rightly have no caption.
        ASSERT_EQ(caption != 0, c.caption);
        if (!caption)
            continue;
        EXPECT_EQ(FrameGetTextStyle(caption), 8u);
        uint32_t color = 0;
        FrameSendMsg(caption, CTLTEXT_MSG_GET_COLOR, nullptr, &color);
        EXPECT_EQ(color, 0xFFE6E6E6u);
        CArray<char16_t> coded(16);
        CtlTextGetCodedText(caption, &coded);
        // Both sides are copied into strings so that the coded characters are compared, not the
        // pointers.
        EXPECT_EQ(std::u16string(coded.Ptr()), std::u16string(TextEncodeId(691)));
    }
}

TEST_F(UiMissionThumbTest, MeasuresASquareOfTheShorterSide) {
    const uint32_t id = Thumb(MISSIONS);
    struct Case {
        float w, h, side;
    };
    // Covers each side being the shorter one, and the tie.
    for (const Case& c : {Case{100, 300, 100}, Case{300, 80, 80}, Case{64, 64, 64}}) {
        const Coord2f size = Measure(id, c.w, c.h);
        EXPECT_EQ(size, (Coord2f{c.side, c.side})) << c.w << " x " << c.h;
    }
}
