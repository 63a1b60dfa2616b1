#include "Engine/Gr/GrDevTexture.h"

CIGrIdObject* IGrTextureFromHandle(HGrTexture texture) {
    return static_cast<CIGrIdObject*>(HandleGet(texture, GR_TEXTURE_KEY));
}

uint32_t IGrTextureGetId(CIGrIdObject* texture) {
    return texture->m_id;
}

void IGrTextureResolve(CIGrIdObject*) {}
