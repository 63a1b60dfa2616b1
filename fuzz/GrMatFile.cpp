// fuzz-libs: Gr
// Material files given in memory: building the material, every pass a back end may ask
// for with three room sizes, the preload masks and the shader chunk with its check.
// The first byte picks the textures (bits 0-1 their count, bits 4-7 cube textures) and
// the texture-transform list (bits 2-3 its length); the rest is the file.
//
// Properties: nothing asserts or reads outside the file; a pass that is given fits the
// room offered; a chunk handed to back ends lies inside the file.
#include "Engine/Gr/GrMatFile.h"
#include "Engine/Gr/GrDevTexture.h"
#include "Engine/Gr/GrMat.h"
#include "Engine/Gr/GrMatShader.h"
#include "FuzzCheck.h"

#include <vector>

namespace {

void GrMatFuzzPasses(uint32_t shaderId, uint32_t room) {
    uint32_t counts[8] = {};
    GrStageDef stages[8];
    uint32_t flags = 0;
    bool last = false;
    for (uint32_t pass = 0; pass < 8 && !last; ++pass) {
        counts[pass] = room;
        if (!DdiMaterialGetPass(shaderId, pass, counts, stages, &flags, &last))
            break;
        FuzzCheck(counts[pass] <= room);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2 || size > (1u << 20))
        return 0;
    uint32_t textureCount = data[0] & 3;
    uint32_t transformCount = data[0] >> 2 & 3;
    HGrTexture textures[3];
    for (uint32_t i = 0; i < textureCount; ++i)
        textures[i] = IGrTextureCreate(data[0] & (0x10 << i) ? DDI_TEXTURE_CUBE : DDI_TEXTURE_2D);
    const uint32_t transforms[3] = {0, 2, 1};
    // An exact-size copy, so that any read past the file is caught.
    std::vector<uint8_t> file(data + 1, data + size);
    HGrMaterial material = GrMaterialCreateFromData(
        uint32_t(file.size()), file.data(), textureCount, textures, transformCount, transforms, 0);
    CIGrMaterial* object = IGrMaterialFromHandle(material);
    GrMaterialRenderInfo info;
    IGrMaterialGetRenderInfo(object, &info);
    FuzzCheck(info.sortOrder >= 1 && info.sortOrder < GR_SORTS);
    FuzzCheck(IGrMaterialGetTexArrayRange(object) <= AMAT_MAX_RANGE);
    for (uint32_t room : {2u, 3u, 7u})
        GrMatFuzzPasses(info.shaderId, room);
    for (uint32_t level = 0; level < 5; ++level)
        object->m_shader->GetPreloadMask(level);
    uint32_t flags, count, bytes;
    const uint32_t* list;
    auto chunk = static_cast<const uint8_t*>(
        DdiMaterialGetShaderData(info.shaderId, AMAT_CHUNK_DX9S, &flags, &count, &list, &bytes));
    if (chunk) {
        const TArray<uint8_t>& kept =
            IGrMaterialFileRead(static_cast<CIGrShaderBinary*>(object->m_shader)->m_file);
        FuzzCheck(chunk >= kept.Ptr() && chunk + 8 + uint64_t(bytes) <= kept.Ptr() + kept.Count());
        AmatDx9sIsValid(chunk, bytes);
    }
    GrMaterialIsReady(material);
    HandleClose(material);
    for (uint32_t i = 0; i < textureCount; ++i)
        HandleClose(textures[i]);
    return 0;
}
