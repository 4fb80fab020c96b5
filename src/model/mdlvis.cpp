/*
 * Shows and hides parts of a model as its animation plays. ModelUpdateVisibility reads the
 * skeleton's tracks at the primary sequence's time and keeps one bit per track in m_visibility.
 * When a bit changes, the geometry's group of the same number is applied: submodels, lights,
 * clouds and action points are switched. Bad entries are skipped and the first one is logged.
 */
#include "model/mdlvis.h"

#include "base/rtl/log.h"
#include "gr/light.h"
#include "gr/model.h"
#include "model/mdloverlay.h"
#include "model/mdlpose.h"
#include "model/mdlread.h"
#include "model/mdlsubmodels.h"

namespace {

enum : uint32_t {
    VIS_GEOSET = 0,
    VIS_LIGHT = 1,
    VIS_CLOUD = 2,
    VIS_POINT = 3,
    VIS_CLOTH = 4,
    VIS_GEOSET_ALT = 5,
};

// The tracks come from the skeleton that animates the primary sequence.
const ModelSkeleton* VisTrackSkeleton(const CModel* m) {
    const ModelSkeleton* s = ModelSeqSkeleton(m, m->m_anim.primary.seq);
    return s ? s : m->m_skel;
}

// One message per model, whatever its kind: the same bad entry can turn up again each time a track
// changes.
void VisReport(CModel* m, const char16_t* what, uint32_t value) {
    if (m->m_visLogged)
        return;
    m->m_visLogged = true;
    LogMsg(LOG_ERROR, u"Model %s: visibility %s %u skipped", m->m_name, what, value);
}

// Shows or hides a submodel of a group, and of the effect model when it shares the slots. The
// overlays copy some geosets only, so the effect model may lack the submodel.
void VisShowSubmodel(CModel* m, unsigned group, uint32_t index, bool on, const char16_t* what) {
    if (index >= ModelSubmodelCount(m, group)) {
        VisReport(m, what, index);
        return;
    }
    // Indices count within the group: if the group starts at submodel 4, index 2 is submodel 6.
    const unsigned submodel = ModelSubmodelFirst(m, group) + index;
    GrModelShowSubmodel(m->m_grModel, submodel, on);
    if ((m->m_flags & MODEL_FLAG_EFFECT_SKINNED) && m->m_grEffectModel &&
        submodel < IGrModelFromHandle(m->m_grEffectModel)->m_submodel.Count())
        GrModelShowSubmodel(m->m_grEffectModel, submodel, on);
}

// Switches the objects of one group; entries naming what the model lacks are skipped.
void VisApplyGroup(CModel* m, uint32_t group, bool on) {
    const MdlGeometryFile& f = m->m_geom->m_file;
    if (group >= f.visibility.Count()) {
        VisReport(m, u"track past the geometry's groups", group);
        return;
    }
    // The parse checked that every list lies inside the chunk.
    MdlReader r(m->m_geom->m_chunk.Ptr() + f.visibility[group],
                m->m_geom->m_chunk.Ptr() + m->m_geom->m_chunk.Count());
    uint32_t n = 0;
    if (!r.U32(&n))
        return;
    for (uint32_t e = 0; e < n; ++e) {
        uint32_t type, index;
        // Both words are read before the type is looked at, so an unknown type does not upset the
        // entries after it.
        if (!r.U32(&type) || !r.U32(&index))
            return;
        switch (type) {
        case VIS_GEOSET:
        case VIS_GEOSET_ALT:
            VisShowSubmodel(m, MODEL_GROUP_GEOSETS, index, on, u"geoset");
            break;
        case VIS_LIGHT:
            if (index < m->m_lights.Count() && m->m_lights[index]) {
                if (on)
                    GrLightEnable(m->m_lights[index]);
                else
                    GrLightDisable(m->m_lights[index]);
            } else {
                VisReport(m, u"light", index);
            }
            break;
        case VIS_CLOUD:
            if (index < m->m_cloudEnabled.Count())
                m->m_cloudEnabled[index] = on ? 1 : 0;
            else
                VisReport(m, u"cloud", index);
            break;
        case VIS_POINT:
            if (index < m->m_attachCount) {
                // The list grows only as far as needed, with zeros meaning shown. Checking against
                // m_attachCount first bounds that growth.
                while (m->m_pointHidden.Count() <= index)
                    m->m_pointHidden.Add(0);
                m->m_pointHidden[index] = on ? 0 : 1;
            } else {
                VisReport(m, u"action point", index);
            }
            break;
        case VIS_CLOTH:
            VisShowSubmodel(m, MODEL_GROUP_CLOTHS, index, on, u"cloth");
            break;
        default:
            VisReport(m, u"object type", type);
            break;
        }
    }
}

} // namespace

void ModelUpdateVisibility(CModel* m) {
    if (!(m->m_flags & MODEL_FLAG_BUILT) || !m->m_grModel || !m->m_skel->m_file.weightListCount)
        return;
    const ModelSkeleton* skel = VisTrackSkeleton(m);
    const MdlSkeletonFile& sf = skel->m_file;
    const int32_t t = m->m_anim.primary.time;
    // The parse checked that every track lies inside the section.
    MdlReader r(skel->m_chunk.Ptr() + sf.weights.offset, sf.weights.bytes);
    for (uint32_t i = 0; i < sf.weightListCount; ++i) {
        uint32_t mask, count, word;
        if (!r.U32(&mask) || !r.U32(&count) || !r.U32(&word))
            return;
        const uint32_t invert = word ? 1 : 0;
        // Taking the times moves the reader to the next track, so this must happen even when the
        // track turns out hidden.
        const uint8_t* times = r.Take(count, 4);
        if (!times)
            return;
        // m_visibility has 32 bits, and a shift by 32 or more would be undefined.
        if (i >= 32) {
            VisReport(m, u"track past the visibility word", i);
            return;
        }
        bool shown = false;
        // mask is used as a bit number: the track can show only while that bit is set. A
        // lower-numbered track was already updated in this pass; a higher one still has its
        // earlier state.
        if (m->m_visibility >> (mask & 31) & 1) {
            // A single key is its own floor at every time.
            const uint32_t state = count >= 2 ? KeyFindFloor(times, count, t) & 1
                                   : count    ? 0
                                              : invert;
            // The state flips at each key. With keys at 0, 100 and 250, time 120 has floor 1 and
            // state 1, shown when invert is 0; time 300 has floor 2 and state 0, hidden. Without
            // keys the state equals invert, so the track is hidden.
            shown = state != invert;
        }
        const uint32_t bit = 1u << i;
        // Groups are applied only on a change. The bit is written at once because later tracks may
        // test it.
        if (shown && !(m->m_visibility & bit)) {
            m->m_visibility |= bit;
            VisApplyGroup(m, i, true);
        } else if (!shown && (m->m_visibility & bit)) {
            m->m_visibility &= ~bit;
            VisApplyGroup(m, i, false);
        }
    }
}

// Points past the end of the list were never switched, so they count as shown.
bool ModelActionPointShown(const CModel* m, unsigned point) {
    return point >= m->m_pointHidden.Count() || !m->m_pointHidden[point];
}
