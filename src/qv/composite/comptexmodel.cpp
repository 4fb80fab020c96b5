// Kept out of the batched build: the model's header and the constant tables' header both name
// the count of blit texture slots.
#include "qv/composite/comptex.h"

#include "base/rtl/err.h"
#include "engine/model/mdlmodel.h"

static_assert(COMPOSITE_BLIT_IDS == MODEL_NUM_TEX_BLITIDS);

void CompositeComponent::Blit(HModel model, uint32_t profession, uint32_t sex, uint32_t component,
                              uint32_t resolution) const {
    ASSERTMSG(model, "model");
    HGrTexture dest[COMPOSITE_BLIT_IDS] = {};
    for (uint32_t blitId : {COMPOSITE_BLIT_SKIN, COMPOSITE_BLIT_ARMOR}) {
        HGrTexture paired = nullptr;
        ModelGetTexture(model, blitId, &dest[blitId], &paired);
        HandleCloseSafe(paired);
    }
    BlitInto(dest, profession, sex, component, resolution);
    for (HGrTexture texture : dest)
        HandleCloseSafe(texture);
}
