#include "map/props/props.h"

void PropsGetSightPlacements(const MapProps* props, std::vector<PropSightPlacement>* out) {
    for (const Prop& p : props->props) {
        // A prop whose model entry is missing keeps its place with an empty name, which names
        // no model file.
        const char16_t* name = p.modelData < props->modelData.size()
                                   ? props->modelData[p.modelData].fileName.c_str()
                                   : u"";
        const uint32_t key = p.key < 0 || p.key > 0xFFFFFFFF ? 0xFFFFFFFFu : uint32_t(p.key);
        out->push_back({name, p.position, p.forward, p.up, p.scale, key, p.flags, p.index});
    }
}
