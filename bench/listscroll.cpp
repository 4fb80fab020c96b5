// Scrolling a multi-column list of 10,000 rows by one page and building the rows it then
// shows, against a plain loop doing the same row bookkeeping (page rows, clamped top row,
// visible rows and their places) over an array of row heights. The list runs in a started
// frame system on the checking stand-ins, with text of a fixed pitch. Ratio: ours over the
// plain loop (the price of messages, cells and the frame system). The loop keeps the rows'
// bookkeeping only; the list also rebuilds what it shows, the text models of every shown cell
// (60 a page), through frame messages: most of its time goes to measuring rows, snapping cell
// rectangles and building cell text. That work makes the ratio far larger than 2: it is not
// the bookkeeping's cost. A second plain loop does that bookkeeping and, for every shown cell,
// what the list must do for it: it snaps the cell's place and rectangle, builds its text with
// the same text builder and moves the models to the place. Ours over that loop is the price of
// the list's messages and the frame system alone.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <string>
#include <vector>

#include "base/rtl/array.h"
#include "base/rtl/handle.h"
#include "bench/bench_ratio.h"
#include "controls/ctllist.h"
#include "controls/ctlscroll.h"
#include "event/frame/eventgr.h"
#include "event/frame/frame_local.h"
#include "event/frame/frame_seams.h"
#include "event/frame/frameapi.h"
#include "event/frame/framecontent.h"
#include "event/frame/frameinput.h"

namespace {

constexpr unsigned kRows = 10000;
constexpr float kLine = 20;
constexpr Coord2f kSize{300, 400};

class BenchDevice : public CRefObject {};

// Cells whose text was built into models, by either side (a measure builds none).
unsigned s_built;

bool FixedText(uint32_t, const char16_t* text, const Rect2f& rect, uint32_t, uint32_t,
               CArray<FrameModel*>* models, Rect2f* extent) {
    s_built += models != nullptr;
    unsigned n = 0;
    while (text[n])
        ++n;
    *extent = Rect2f{rect.x0, rect.y1 - kLine, rect.x0 + 8.0f * float(n), rect.y1};
    return n != 0;
}

void BuildContent(uint32_t list) {
    const Rect2f r{0, 0, kSize.x, kSize.y};
    FrameUpdateContentParams p{0xFFFFFFFFu, kSize, r, r};
    IFrameSend(IFrameFromId(list), FRAME_MSG_UPDATE_CONTENT, &p, nullptr);
}

// The same bookkeeping over plain arrays: one height per row and the places of the shown rows.
struct PlainList {
    std::vector<float> heights = std::vector<float>(kRows, kLine);
    std::vector<float> places = std::vector<float>(kRows);
    unsigned maxTop = 0, top = 0, visible = 0, last = ~0u;

    PlainList() {
        unsigned pageRows = 0;
        for (float sum = 0; pageRows < kRows && sum + heights[kRows - 1 - pageRows] <= kSize.y;)
            sum += heights[kRows - 1 - pageRows++];
        maxTop = kRows - std::max(pageRows, 1u);
        visible = pageRows;
    }

    // One page down; the top row shown afterwards.
    unsigned Step() {
        top = std::min(top + visible - 1, maxTop);
        visible = 0;
        float offset = 0;
        for (unsigned r = top; r < kRows && offset + heights[r] <= kSize.y; ++r) {
            places[r] = kSize.y - offset - heights[r];
            offset += heights[r];
            ++visible;
        }
        const unsigned shown = top;
        if (top == last)
            top = 0;
        last = top;
        return shown;
    }
};

// The plain bookkeeping, then each shown cell's text built and placed as the list places it.
struct PlainCells : PlainList {
    const float widths[3] = {0.5f * kSize.x, 0.25f * kSize.x, 0.25f * kSize.x};
    const char16_t* texts[3] = {u"name", u"level", u"place"};
    CArray<FrameModel*> models[3];
    Coord2f pos[3];

    unsigned Step() {
        const unsigned shown = PlainList::Step();
        for (unsigned r = shown; r < shown + visible; ++r) {
            float x = 0;
            for (unsigned c = 0; c < 3; ++c) {
                pos[c] = FrameSnapPoint(Coord2f{x, places[r]});
                models[c].Clear();
                Rect2f extent;
                FixedText(0, texts[c], FrameSnapRect(Rect2f{0, 0, widths[c], heights[r]}), 0, 0,
                          &models[c], &extent);
                for (FrameModel* m : models[c])
                    benchmark::DoNotOptimize(m);
                x += widths[c];
            }
        }
        return shown;
    }
};

void PlainWithCells(benchmark::State& state) {
    PlainCells list;
    // Before timing: every shown cell's text built once a step.
    s_built = 0;
    list.Step();
    if (s_built != 3 * list.visible) {
        state.SkipWithError("the plain loop did not build every shown cell");
        return;
    }
    for (auto _ : state) {
        benchmark::DoNotOptimize(list.Step());
        benchmark::DoNotOptimize(list.pos);
    }
}

void Plain(benchmark::State& state) {
    PlainList list;
    for (auto _ : state) {
        benchmark::DoNotOptimize(list.Step());
        benchmark::DoNotOptimize(list.places.data());
    }
}

void Ours(benchmark::State& state) {
    FrameSeamsResetHost();
    FrameInputInstall();
    HANDLE device = HandleCreate(new BenchDevice, "HGrDevice", HANDLE_KEY('g', 'r', 'd', 'v'),
                                 nullptr, nullptr);
    FrameInit(device);
    FrameSeamsGet().textBuild = FixedText;
    FrameSeamsGet().textStyleHeight = [](uint32_t) { return kLine; };
    const float widths[] = {0.5f, 0.25f};
    CtlListCreate create{3, widths, nullptr};
    const uint32_t list = FrameCreate(0, 0, 9, CtlListProc, &create, nullptr);
    FrameSetRect(list, Coord2f{0, 0}, kSize);
    std::u16string texts[3] = {u"name", u"level", u"place"};
    for (unsigned i = 0; i < kRows; ++i) {
        CtlListItem items[3] = {};
        for (unsigned c = 0; c < 3; ++c) {
            items[c].fieldMask = CtlListItem::FIELD_TEXT | CtlListItem::FIELD_VALUE;
            items[c].text = texts[c].data();
            items[c].value = i;
        }
        FrameSendMsg(list, CTL_LIST_MSG_INSERT_ROW, items, nullptr);
    }
    FrameLayoutRun();
    BuildContent(list);
    const uint32_t bar = FrameGetChild(list, CTL_LIST_CODE_SCROLL);
    int32_t top = 0, last = -1;
    auto step = [&] {
        FrameNotifyParent(bar, CTL_SCROLL_NOTIFY_PAGE_INC, nullptr, nullptr);
        BuildContent(list);
        FrameSendMsg(list, CTL_LIST_MSG_GET_TOP_ROW, &top, nullptr);
        if (top == last) // at the end: back to the start
            FrameSendMsg(list, CTL_LIST_MSG_SCROLL_TO_ROW, nullptr, nullptr);
        last = top;
    };
    // The first pages' top rows, once, against the plain loop's.
    // And each step builds the text of every cell it shows, as the plain loop with cells does.
    PlainList plain;
    bool same = true, built = true;
    for (int i = 0; i < 40 && same && built; ++i) {
        s_built = 0;
        step();
        same = unsigned(top) == plain.Step();
        built = s_built == 3 * plain.visible;
    }
    if (!same)
        state.SkipWithError("the list and the plain loop show different rows");
    else if (!built)
        state.SkipWithError("the list did not build the text of every shown cell once");
    same = same && built;
    for (auto _ : state) {
        if (!same)
            break;
        step();
        benchmark::DoNotOptimize(top);
    }
    FrameDestroy(list);
    FrameShutdown();
    FrameInputReset();
    if (EventGrGetDevice())
        EventGrRelease();
    HandleClose(device);
    FrameSeamsResetHost();
}

BENCHMARK(Ours)->Unit(benchmark::kMicrosecond);
BENCHMARK(Plain)->Unit(benchmark::kMicrosecond);
BENCHMARK(PlainWithCells)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv) {
    static const char* const pairs[][2] = {{"Ours", "Plain"}, {"Ours", "PlainWithCells"}};
    return benchratio::RunAndPrintRatios(argc, argv, pairs, 2);
}
