// The image control draws a material over its frame (stretched, fitted inside or covering it
// with the texture cropped) and converts points between frame and image; the image-list
// control draws one image of a frame image list at its natural size. Neither takes the focus;
// both pass mouse events to the parent as notifications.
#pragma once

#include "base/rtl/handle.h"
#include "base/rtl/math.h"
#include "event/frame/frame.h"

#include <cstdint>

enum : uint32_t {
    CTL_IMG_STYLE_COVER = 0x2000,
    CTL_IMG_STYLE_COVER_ORIGIN = 0x4000,
    CTL_IMG_STYLE_FIT = 0x8000,
};

enum : uint32_t {
    CTL_IMG_MSG_IMAGE_TO_FRAME = 70,
    CTL_IMG_MSG_FRAME_TO_IMAGE = 71,
    CTL_IMG_MSG_SET_IMAGE = 72,
    CTL_IMG_MSG_SET_TRANSFORMS = 73,
};

enum : uint32_t {
    CTL_IMAGELIST_MSG_GET_IMAGE = 70,
    CTL_IMAGELIST_MSG_GET_INDEX = 71,
    CTL_IMAGELIST_MSG_SET_INDEX = 72,
    CTL_IMAGELIST_MSG_SET_IMAGE = 73,
};

// Notifications of both controls.
enum : uint32_t {
    CTL_IMG_NOTIFY_MOUSE_OVER = 6,
    CTL_IMG_NOTIFY_MOUSE_DOWN = 7,
    CTL_IMG_NOTIFY_DRAG_END = 8,
};

// The image: a material (the control takes its own reference) and where the image lies on it.
struct CtlImgImage {
    HANDLE material;
    Coord2f uvSize;
    Coord2f uvPos;
    Coord2f naturalSize;
};

struct CtlImgTransform {
    uint32_t slot;
    float matrix[12]; // 3 rows of 4
};

struct CtlImgTransforms {
    uint32_t count;
    const CtlImgTransform* records;
};

// p1 of messages 70 and 71: a point in, a point out.
struct CtlImgPointQuery {
    Coord2f in;
    Coord2f* out;
};

struct CtlImageListImage {
    HANDLE imageList;
    uint32_t index; // 0xFFFFFFFF: none
};

int CtlImgProc(const FrameMsgHdr* hdr, void* param1, void* param2);
int CtlImageListProc(const FrameMsgHdr* hdr, void* param1, void* param2);

void CtlImgSetImage(uint32_t frameId, HANDLE material, const float naturalSize[2],
                    const float uvSize[2], const float uvPos[2]);
// Either output may be null; the list is a new reference the caller closes.
void CtlImageListGetImage(uint32_t frameId, HANDLE* imageList, uint32_t* index);
uint32_t CtlImageListGetImageIndex(uint32_t frameId);
void CtlImageListSetImage(uint32_t frameId, HANDLE imageList, uint32_t index);
