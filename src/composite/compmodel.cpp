// The composite layer's calls into the model system.
#include "composite/compbase.h"
#include "composite/comptex.h"

#include "base/rtl/err.h"
#include "base/rtl/log.h"
#include "base/util/file.h"
#include "img/imgblt.h"
#include "gr/texjob.h"
#include "model/mdlmodel.h"

namespace {

// Link point ids of the model system: the action points items are linked at.
constexpr uint32_t s_actionPoint[COMPOSITE_LINKS] = {0x0932B878, 0x5F19EA9B, 0x00009A20,
                                                     0x002AE38F};
// Created without textures of their own.
constexpr uint32_t LINK_MODEL_FLAGS = 2;

// A dye on a linked item's armour texture: through its mask when it has one.
void DyeLinkedModel(HModel model, const CompositeSlotItem& data) {
    // No tint from the dye data means there is nothing to colour, so the armour texture stays as
    // the model file made it.
    std::unique_ptr<CompositeTint> tint = CompositeTintFromDye(data.dye, data.flags, data.dyeExtra);
    if (!tint)
        return;
    HGrTexture texture = nullptr, mask = nullptr;
    ModelGetTexture(model, 1, &texture, &mask);
    if (!texture) {
        LogMsg(LOG_ERROR,
               "Linked item specifies a custom color but uses a model file %xthat does not define "
               "an armor texture.",
               data.fileId);
    } else if (mask) {
        // The tint goes onto a clone first. The mask then replaces the clone's alpha while its
        // tinted colours stay, and the blend lays the clone over the original by that alpha,
        // leaving the original's own alpha untouched. Tinting the original directly would colour
        // the parts outside the mask as well.
        HGrTexture tinted = GrTextureClone(texture);
        tint->Apply(tinted);
        GrTextureCopy(tinted, {0, 0}, mask, GR_BLT_PRESERVE_DEST_RGB);
        GrTextureCopy(texture, {0, 0}, tinted, GR_BLT_BLEND | GR_BLT_PRESERVE_DEST_ALPHA);
        HandleClose(tinted);
    } else {
        tint->Apply(texture);
    }
    // Both handles belong to this function and are closed on all three branches, including the one
    // that found no texture.
    HandleCloseSafe(texture);
    HandleCloseSafe(mask);
}

} // namespace

// The link handle is this function's to close, so the flags are read before it goes. A slot
// without a linked model gives 0.
uint32_t CIComposite::GetItemClassFlags(uint32_t slot) {
    HModel link = GetSlotLinkModel(slot);
    const uint32_t flags = link ? ModelGetFlags(link) : 0;
    HandleCloseSafe(link);
    return flags;
}

// UpdateLinks asks this before it scales or links a new model; false makes it close the model and
// leave the link empty.
bool CIComposite::AcceptLinkedModel(HModel) {
    return true;
}

// Rebuilds the links whose bit is set in m_linkInvalid: with 0b0101, links 0 and 2 are torn down
// and remade while 1 and 3 keep their models.
void CIComposite::UpdateLinks() {
    for (uint32_t i = 0; i < COMPOSITE_LINKS; ++i) {
        if (!(m_linkInvalid >> i & 1))
            continue;
        if (m_linkModels[i]) {
            // Unlinking needs the handle, so it comes before the close. Without a main model just
            // the handle is dropped.
            if (m_model)
                ModelUnlink(m_model, s_actionPoint[i], m_linkModels[i]);
            // The entry is overwritten here because several exits below skip the link, and a
            // closed handle must not stay behind.
            m_linkModels[i] = HandleCloseSafe(m_linkModels[i]);
        }
        const uint32_t slot = m_linkSlot[i];
        if (slot == COMPOSITE_LINK_NO_SLOT || !m_model)
            continue;
        const CompositeSlotItem& data = m_slotItemData[slot];
        // Not downloaded yet: linked when the slot changes again.
        if (!data.fileId || !FileHasDefaultArchive() || !ArchiveFileExists(nullptr, data.fileId, 0))
            continue;
        char16_t path[FILE_ID_PATH_CHARS];
        FileIdToPath(data.fileId, path);
        HModel link = ModelCreate(path, {0, 0, 0}, LINK_MODEL_FLAGS, nullptr);
        if (!link) {
            LogMsg(LOG_ERROR, "CIComposite: no model for linked item file %u", data.fileId);
            continue;
        }
        if (!AcceptLinkedModel(link)) {
            HandleClose(link);
            continue;
        }
        float radius = 0, top = 0, bottom = 0;
        ModelGetBounds(m_model, 0, &radius, &top, &bottom);
        ModelSetScale(link, CompositeLinkScale(ModelGetGeometryScale(m_model), top, bottom,
                                               ModelGetScale(m_model)));
        // The link is stored after it is scaled, linked and dyed; the array then holds the
        // creation handle until the link is next invalidated.
        ModelLink(m_model, s_actionPoint[i], link, 0);
        DyeLinkedModel(link, data);
        m_linkModels[i] = link;
    }
    // Bits of skipped links are cleared too, so a missing file or a refused model is not tried
    // again until its bit is set anew.
    m_linkInvalid = 0;
}

static_assert(COMPOSITE_BLIT_IDS == MODEL_NUM_TEX_BLITIDS);

void CompositeComponent::Blit(HModel model, uint32_t profession, uint32_t sex, uint32_t component,
                              uint32_t resolution) const {
    ASSERTMSG(model, "model");
    // Entries other than skin and armour stay null and reach BlitInto that way.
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
