// Material files: hostile bytes as a material file (from data, as the loader keeps a read
// file), its chunks found, its header and layer list read and every layer value taken.
#include "gr/materialfile.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool s_ready = [] {
        IGrMaterialFileInstall();
        return true;
    }();
    (void)s_ready;
    CIGrMaterialFile* file = IGrMaterialFileFromData(uint32_t(size), data);
    if (!file)
        return 0;
    for (uint32_t tag : {GR_MATERIAL_CHUNK_GRMT, GR_MATERIAL_CHUNK_GRSN, GR_MATERIAL_CHUNK_DX9S}) {
        IGrMaterialFileFindChunk(file, tag);
        const uint8_t* chunk = nullptr;
        uint32_t bytes = 0;
        IGrMaterialFileGetChunk(file, tag, &chunk, &bytes);
    }
    GrMaterialFileHeader header;
    if (IGrMaterialFileGetHeader(file, &header)) {
        GrMaterialSortFromClass(header.sortClass);
        GrMaterialShaderFlagsFromFile(header.flags);
    }
    GrMaterialFileLayers layers;
    if (IGrMaterialFileGetLayers(file, &layers))
        for (uint32_t i = 0; i < layers.count; ++i)
            for (const uint8_t* array :
                 {layers.ops, layers.texArray, layers.texTransform, layers.flags, layers.texIndex})
                GrMaterialFileLayerValue(array, i);
    file->Release();
    return 0;
}
