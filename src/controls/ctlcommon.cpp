/*
 * Builds flat coloured quads on a frame's content layer, and appends and compares terminated
 * 16-bit texts held in arrays.
 */
#include "controls/ctlcommon.h"

#include "base/rtl/array.h"

#include "event/frame/frame_seams.h"

bool CtlBuildSolidQuad(uint32_t frameId, const Rect2f& rect, unsigned layer, uint32_t color,
                       FrameModel** outModel) {
    if (outModel)
        *outModel = nullptr;
    FrameSeams& seams = FrameSeamsGet();
    FrameModel* model =
        seams.modelQuad(FrameSnapRect(rect), nullptr, Coord2f{0, 0}, Coord2f{1, 1}, color);
    if (!model)
        return false;
    seams.contentAddModels(FrameGetPointer(frameId), layer, 1, &model);
    // The layer keeps its own reference, so the one from creation goes to the caller or is
    // released here.
    if (outModel)
        *outModel = model;
    else
        FrameRendererGet().modelRelease(model);
    return true;
}

void CtlTextAppend(CArray<char16_t>* array, const char16_t* text) {
    unsigned length = 0;
    if (text) {
        while (text[length])
            ++length;
    }
    const char16_t* begin = array->Ptr();
    const bool inside = text && begin && text >= begin && text < begin + array->Count();
    // Growing the array may move its storage, so a text inside it is remembered as an offset.
    const unsigned offset = inside ? unsigned(text - begin) : 0;
    const unsigned at = array->Count();
    // A null text still adds a lone terminator.
    array->SetCount(at + length + 1);
    const char16_t* source = inside ? array->Ptr() + offset : text;
    for (unsigned i = 0; i < length; ++i)
        (*array)[at + i] = source[i];
    (*array)[at + length] = 0;
}

// An empty array equals an empty text; text must not be null.
bool CtlTextEquals(const CArray<char16_t>& array, const char16_t* text) {
    unsigned i = 0;
    for (; i < array.Count() && array[i]; ++i) {
        if (!text[i] || array[i] != text[i])
            return false;
    }
    return !text[i];
}
