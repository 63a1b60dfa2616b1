// Without the file layer there is no collision stream to open.
#include "Engine/Model/Model.h"

HFile ModelOpenCollisionData(const char16_t*, uint32_t* error) {
    if (error)
        *error = 0;
    return nullptr;
}

void ModelFileReadCollisionInfo(HFile, uint32_t*, uint32_t*, TArray<ModelPathPoint>*,
                                TArray<ModelCylinderEntry>*) {}

void ModelFileReadPlanes(HFile, TArray<uint32_t>*, TArray<uint32_t>*, TArray<ModelPlane>*) {}
