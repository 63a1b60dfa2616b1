/*
 * Makes texture objects behind keyed handles and gives out their data ids, with a static counter
 * that moves when IGrTextureMakeUnique replaces an id, so that code holding on to ids can compare
 * counts and look them up again.
 */
#include "Engine/Gr/GrDevTexture.h"

CIGrIdObject* IGrTextureFromHandle(HGrTexture texture) {
    return static_cast<CIGrIdObject*>(HandleGet(texture, GR_TEXTURE_KEY));
}

uint32_t IGrTextureGetId(CIGrIdObject* texture) {
    return texture->m_id;
}

void IGrTextureResolve(CIGrIdObject*) {}

namespace {
uint32_t s_devTextureGeneration;
} // namespace

HGrTexture IGrTextureCreate(uint32_t textureType, bool ready) {
    auto* texture = new CIGrTexture;
    texture->m_textureType = textureType;
    texture->m_ready = ready;
    return HandleCreate(texture, "HGrTexture", GR_TEXTURE_KEY);
}

uint32_t IGrTextureGetType(CIGrIdObject* texture) {
    // The cast is unchecked: the object must be a CIGrTexture, as IGrTextureCreate makes.
    return static_cast<CIGrTexture*>(texture)->m_textureType;
}

bool IGrTextureIsReady(CIGrIdObject* texture) {
    return static_cast<CIGrTexture*>(texture)->m_ready;
}

uint32_t IGrTextureGetGeneration() {
    return s_devTextureGeneration;
}

void IGrTextureMakeUnique(CIGrIdObject* texture) {
    // The stand-in is its own data: new data is a new id of the texture kind.
    texture->ReleaseId();
    texture->SetIdType(DDI_ID_TEXTURE);
    ++s_devTextureGeneration;
}
