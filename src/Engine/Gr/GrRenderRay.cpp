/*
 * Finds the nearest hit of a ray or cone on a model's visible submodels. A bound test rejects most
 * of the work early, then the remaining ray geometry is picked under the submodel's transforms.
 */
#include "Engine/Gr/GrRender.h"

#include "Base/Rtl/Err.h"
#include "Base/Rtl/Log.h"
#include "Engine/Gr/GrGeo.h"
#include "Engine/Gr/GrMatShader.h"

#include <cmath>

uint32_t GrModelIntersectRay(HGrModel model, const float origin[3], const float direction[3],
                             float radius, float* distance, uint32_t flags) {
    CIGrModel* ptr = IGrModelFromHandle(model);
    float lengthSq = direction[0] * direction[0] + direction[1] * direction[1] +
                     direction[2] * direction[2];
    // Allows a squared length of 0.98 to 1.02, about one percent in length. The negated form also
    // catches NaN.
    if (!(std::fabs(lengthSq - 1.0f) <= 0.02f)) {
        LogMsg(LOG_ERROR, "(%g, %g, %g) magnitude %g", double(direction[0]), double(direction[1]),
               double(direction[2]), double(std::sqrt(lengthSq)));
        ASSERT_MSG(false, "Invalid unit vector");
    }
    IGrModelRefresh(ptr);

    const Coord3f start = {origin[0], origin[1], origin[2]};
    const Coord3f dir = {direction[0], direction[1], direction[2]};
    uint32_t hit = 0;
    for (uint32_t i = ptr->m_submodel.Count(); i-- > 0;) {
        const GrSubmodel& sub = ptr->m_submodel[i];
        if (!sub.visible || !sub.rayGeometry)
            continue;
        if ((flags & GR_RAY_SKIP_TRANSLUCENT) && (sub.shaderFlags & GR_SHADER_TRANSLUCENT))
            continue;
        if (radius == 0) {
            // A bound no nearer than the best hit so far cannot improve it, so each hit that
            // shortens the distance spares later submodels.
            if (!(GrBoundIntersectRay(sub.bound, start, dir) < *distance))
                continue;
        } else if (!GrBoundTestCone(sub.bound, start, dir, radius)) {
            continue;
        }
        uint32_t count = 0;
        // The combiner uses the same index as m_submodel.
        const GrMatrix* transforms = ptr->m_combiner.GetSubmodelTransforms(i, &count);
        if (IGrGeosetPickGroups(sub.rayGeometry, transforms, start, dir, radius, distance))
            hit = 1;
    }
    return hit;
}
