/*
 * Tests placed props against points and rays at three levels: a vertical cylinder from the shared
 * model data, the graphics models last drawn, and the model itself. A prop lacking the data a test
 * needs counts as a miss. The ray tests read dist as the reach to search and write the hit back
 * into it.
 */
#include "Base/Rtl/Err.h"
#include "Engine/Gr/GrRender.h"
#include "Engine/Map/Props/PrInt.h"

namespace {

constexpr float PROPS_MIN_INTERSECT = 0.1f;

const IProps::Prop* IPropsIntersectAt(const Props* props, uint32_t propIndex, const float* dist) {
    ASSERT_MSG(props, "props");
    ASSERT_MSG(propIndex < props->propArray.Count(), "propIndex < props->propArray.Count()");
    ASSERT_MSG(dist, "dist");
    return props->propArray[propIndex];
}

} // namespace

bool PropsQueryAltitude(const Props* props, uint32_t propIndex, uint32_t layer,
                        const Coord3f& point, float limit, float* altitude) {
    ASSERT_MSG(props, "props");
    ASSERT_MSG(altitude, "altitude");
    *altitude = 0;
    if (propIndex >= props->propArray.Count())
        return false;
    const IProps::Prop* prop = props->propArray[propIndex];
    if (!prop || !prop->model)
        return false;
    // The model counts its layers from 1, hence the added 1: layer 0 here asks for its layer 1.
    return ModelQueryCollisionHeight(prop->model, point, layer + 1, limit, altitude);
}

bool PropsIntersectBounds(const Props* props, uint32_t propIndex, const Coord3f& start,
                          const Coord3f& direction, float* dist) {
    const IProps::Prop* prop = IPropsIntersectAt(props, propIndex, dist);
    if (!prop || !prop->modelData || *dist < PROPS_MIN_INTERSECT)
        return false;
    const PropsModelData* data = prop->modelData;
    const float top = prop->pos.z - prop->scale * data->value2;
    const float bottom = prop->pos.z - prop->scale * data->value3;
    const Coord3f d = {direction.x * *dist, direction.y * *dist, direction.z * *dist};
    float t0, t1;
    if (!MathSegmentHitsCircle2({prop->pos.x, prop->pos.y, prop->scale * data->radius},
                                {start.x, start.y}, {d.x, d.y}, &t0, &t1))
        return false;
    // t0 and t1 are fractions of d, so these are the heights where the ray crosses the circle.
    const float z0 = start.z + t0 * d.z, z1 = start.z + t1 * d.z;
    // z grows downwards, and both crossings on the same outer side are a miss. With top -200 and
    // bottom 0, heights 10 and -50 hit, 10 and 20 miss.
    if ((z0 <= top && z1 <= top) || (z0 >= bottom && z1 >= bottom))
        return false;
    // The distance is measured in plan, without height: d {60, 0, 80} and t0 0.5 give about 30.
    float horizontal = (t0 * d.x) * (t0 * d.x) + (t0 * d.y) * (t0 * d.y);
    if (horizontal > 0)
        MathFastSqrt(horizontal);
    *dist = horizontal;
    return true;
}

bool PropsIntersectModel(const Props* props, uint32_t propIndex, const Coord3f& start,
                         const Coord3f& direction, float* dist) {
    const IProps::Prop* prop = IPropsIntersectAt(props, propIndex, dist);
    // grIndex and grCount describe a run in grModels only while the stamps agree; after that the
    // run may hold other models.
    if (!prop || !prop->model || prop->grStamp != props->grStamp || !prop->grCount)
        return false;
    ASSERT_MSG(prop->grIndex + prop->grCount <= props->grModels.Count(),
               "prop->grIndex + prop->grCount <= props->grModels.Count()");
    const float origin[3] = {start.x, start.y, start.z};
    const float dir[3] = {direction.x, direction.y, direction.z};
    bool hit = false;
    // There is no stop at the first hit: each call starts from the dist the one before left.
    for (uint32_t i = 0; i < prop->grCount; ++i)
        if (GrModelIntersectRay(props->grModels[prop->grIndex + i], origin, dir, 0, dist, 0))
            hit = true;
    return hit;
}

bool PropsIntersectSegment(const Props* props, const Coord3f& start, const Coord3f& end,
                           float* dist, uint32_t* propIndex, uint32_t* propLayer) {
    ASSERT_MSG(props, "props");
    ASSERT_MSG(propIndex, "propIndex");
    ASSERT_MSG(propLayer, "propLayer");
    *propIndex = 0;
    *propLayer = 0;
    bool hit = false;
    for (const IProps::Prop* prop : props->mainList) {
        uint32_t layer = 0;
        // A prop listed since the last main pass has no model yet.
        if (!prop->model || !ModelIntersectSegment(prop->model, start, end, 0, dist, &layer))
            continue;
        *propIndex = prop->index;
        *propLayer = layer;
        hit = true;
    }
    return hit;
}
