// The score history chart: one line per team over the match, one sample every 2 seconds, over a
// dark translucent background with three dashed guide lines and a time axis labelled every 30
// seconds. The samples are the character service's score table; the chart draws its own models
// and scrolls through time in chart units (one unit a pixel at scale 1, 32 units 30 seconds).
#pragma once

#include "event/frame/frame.h"
#include "event/frame/frame_seams.h"

#include <cstdint>
#include <string>
#include <vector>

enum : uint32_t {
    SCORE_COLUMNS = 3,
    SCORE_HISTORY_MSG_ENABLE = 70,   // p1: uint32_t[2] {series index, enabled}
    SCORE_HISTORY_MSG_COLUMN = 71,   // p1: the column
    SCORE_HISTORY_MSG_SCROLL = 72,   // p1: the scroll position
    SCORE_HISTORY_NOTIFY_EXTENT = 6, // p1: the content's width beyond the visible width
};

constexpr float SCORE_HISTORY_LABEL_STEP = 32; // chart units between labels, 30 seconds
constexpr float SCORE_HISTORY_AXIS = 12;       // units kept free above the time axis

// What the chart reads. The defaults are the character service's score table, the team
// colours and no label font (labels are not drawn; said once; the assembly installs
// ScoreHistoryLabelFont).
// Installed by the assembly (`main/seams_ui.cpp`); tests install their own. The default is
// `s_historyDefaults` in `scorehistory.cpp`.
struct ScoreHistoryProcs {
    // The next used entry of the score table at or after *cursor; false at the end.
    bool (*Enum)(uint32_t* cursor, uint32_t* entry);
    uint32_t (*SampleCount)();
    // Column `column` of every sample of the entry into out (room for max); how many written.
    uint32_t (*GetColumn)(uint32_t entry, uint32_t column, uint32_t* out, uint32_t max);
    uint32_t (*TeamColor)(uint32_t entry); // ARGB
    // A font with 7 by 7 glyph cells for the characters 40 to 62, the chart's to close; null
    // for none.
    HANDLE (*LabelFont)();
};
// Null puts the defaults back.
void ScoreHistoryInstall(const ScoreHistoryProcs* procs);
const ScoreHistoryProcs* ScoreHistoryDefaultProcs();
// The label font the assembly installs: 7 by 7 glyph cells for the characters 40 to 62 cut
// from an archive picture; null when the renderer makes no font.
constexpr uint32_t SCORE_HISTORY_LABEL_FONT_ART = 151830;
HANDLE ScoreHistoryLabelFont();

// Create parameter: the column, by value.
int ScoreHistoryProc(const FrameMsgHdr* hdr, void* param1, void* param2);

// The label of a time: "mm:ss", or "h:mm:ss" from an hour on.
std::u16string ScoreHistoryLabel(uint32_t seconds);
// The content's width beyond a visible width for a number of samples (2 units each).
uint32_t ScoreHistoryExtent(uint32_t samples, float width);

// The ribbon of one series: a 3-unit-wide line through the samples from index scroll / 2 on,
// starting at x = scroll, as triangles. Empty below two visible samples.
struct ScoreHistoryRibbon {
    std::vector<FrameModelVertex> vertices;
    std::vector<uint16_t> indices;
};
void ScoreHistoryBuildRibbon(const uint32_t* samples, uint32_t count, uint32_t scroll, float width,
                             float height, ScoreHistoryRibbon* out);

// What a chart shows, for tests.
struct ScoreHistoryState {
    uint32_t column;
    uint32_t scroll;
    std::vector<uint32_t> entries; // series, in order
    std::vector<bool> enabled;     // by series
    std::vector<uint32_t> labels;  // times of the visible labels, left to right
    std::vector<float> labelX;     // their positions
    uint32_t vertices;             // of every series' ribbon together
};
bool ScoreHistoryGetState(uint32_t frameId, ScoreHistoryState* out);
