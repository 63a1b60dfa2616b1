// The overlays' collision data from the model file's collision stream.
#include "Engine/Model/MdlOverlay.h"

#include "Base/Rtl/Handle.h"

bool IMdlOverlayReadPaths(const char16_t* fileName, TArray<ModelPathPoint>* points) {
    // A null name counts as a failed open. No error code is needed, as ModelOpenCollisionData logs
    // the failure itself.
    HFile file = fileName ? ModelOpenCollisionData(fileName, nullptr) : nullptr;
    if (!file)
        return false;
    ModelFileReadCollisionInfo(file, nullptr, nullptr, points, nullptr);
    HandleClose(file);
    // True says only that the data was opened; the list may have gained no points.
    return true;
}

bool IMdlOverlayReadHulls(const char16_t* fileName, TArray<uint32_t>* flags,
                          TArray<uint32_t>* planeCounts, TArray<ModelPlane>* planes) {
    HFile file = fileName ? ModelOpenCollisionData(fileName, nullptr) : nullptr;
    if (!file)
        return false;
    // All three lists must be non-null: ModelFileReadPlanes asserts each of them.
    ModelFileReadPlanes(file, flags, planeCounts, planes);
    HandleClose(file);
    return true;
}
