// The impostor manager's state, shared by the manager and the view code.
#pragma once

#include "base/rtl/array.h"
#include "base/rtl/hash.h"
#include "model/mdlimpostor.h"

// Device capability bits the impostors read.
constexpr uint32_t IMP_CAP_RENDER_TO_TEXTURE = 0x100000;
constexpr uint32_t IMP_CAP_SHADER_MATERIALS = 0x8000;

struct ImpManager {
    CArray<HGrTextureSheet> freeSheets{16};
    CArray<HGrTextureSheet> fullSheets{16};
    int available = 0;
    bool rebalance = false;
    CArray<ImpRecord*> records{64}; // entry 0 stays null
    CArray<ImpTargetSet*> sets{64}; // entry 0 stays null
    CHashTable<ImpTargetSet> hash;
    CArray<ImpRecord*> freeRecords{64};
    CArray<ImpTargetSet*> freeSets{64};
    HGrMaterial dummy = nullptr;
    uint32_t counters[IMP_COUNTERS] = {};
    uint32_t frameCount = 0;
    int32_t lastStep = 0;
    CArray<HGrModel> renderList{16};
    CArray<uint8_t> viewBlob{1024}; // the material of every view picture
};

ImpManager& ImpMgr();
// later - earlier on the wrapping 32-bit model clock.
int32_t ImpClockDiff(int32_t later, int32_t earlier);
Coord2f ImpNormalize2(float x, float y);
bool ImpSheetRoomFor(const ImpView& view);
void ImpTidySheets();
bool ImpAllocViewTexture(ImpTargetSet* set, unsigned k);
void ImpReleaseViewTexture(ImpTargetSet* set, unsigned k);
void ImpCreateQuad(ImpRecord* record);
bool ImpSkeletonUsable(const ModelSkeleton* skeleton);
