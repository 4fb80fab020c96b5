// Checks the materials a window makes as the assembled renderer checks them: an op it knows, no
// effect op after the first layer, layer flags it takes. The renderer refuses anything else, and
// the art is never drawn; the test renderer would take it.
#pragma once

#include "event/frame/frame_seams_test_util.h"
#include "gr/texop.h"

#include <string>
#include <vector>

namespace uitest {

// While it lives, every material made through the test renderer is checked and counted.
class MaterialCheck {
  public:
    MaterialCheck() : m_host(frametest::TestRenderer().grMaterialCreateLayers) {
        s_current = this;
        frametest::TestRenderer().grMaterialCreateLayers = Create;
    }
    ~MaterialCheck() {
        frametest::TestRenderer().grMaterialCreateLayers = m_host;
        s_current = nullptr;
    }
    MaterialCheck(const MaterialCheck&) = delete;
    MaterialCheck& operator=(const MaterialCheck&) = delete;

    std::vector<std::string> faults; // what the renderer would refuse
    unsigned made = 0;

  private:
    static HANDLE Create(unsigned count, const HANDLE* textures, const uint32_t* ops,
                         const uint32_t* flags, uint32_t materialFlags, uint32_t sortOrder) {
        MaterialCheck& self = *s_current;
        ++self.made;
        for (unsigned i = 0; i < count; ++i)
            if (ops[i] >= GR_TEXOPS || (i && ops[i] >= GR_TEXOP_FIRST_EFFECT))
                self.faults.push_back("layer " + std::to_string(i) + " op " +
                                      std::to_string(ops[i]));
        if (const char* fault = IGrTexFlagsFault(count, flags))
            self.faults.push_back(fault);
        return self.m_host(count, textures, ops, flags, materialFlags, sortOrder);
    }

    static inline MaterialCheck* s_current = nullptr;
    decltype(FrameRendererProcs::grMaterialCreateLayers) m_host;
};

} // namespace uitest
