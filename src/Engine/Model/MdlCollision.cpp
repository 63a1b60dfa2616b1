// Collision queries on a model's collision layers, and the readers of the collision
// data that a model file keeps beside it (class flags, path points, bounding cylinders,
// collision planes).
#include "Engine/Model/MdlModel.h"

#include "Base/Rtl/Err.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Prop.h"
#include "Base/Services/Riff.h"
#include "Engine/Gr/GrFvf.h"
#include "Engine/Gr/GrTransform.h"

#include <cstring>
#include <limits>

namespace {

// Answers height, ray and geometry queries against a model's collision layers, and unpacks
// collision chunks from file data into the caller's arrays. The queries resolve the handle through
// MdlCollisionGet and load the model's world transform before they pick, since the layers are
// shared geometry without a placement of their own. Down is +Z here, so raising a start point
// means subtracting from z. Layers are numbered from 1 for callers, and 0 stands for no layer. The
// readers need no model: they open the data, copy what passes the size and version tests, and
// close the handle again.
constexpr Coord3f kMdlCollisionDown = {0, 0, 1};

CModel* MdlCollisionGet(HModel model) {
    ASSERT(PropIsInteractive());
    CModel* ptr = ModelGet(model);
    ASSERT_MSG(ptr, "iModel");
    return ptr;
}

// Copied instead of dereferenced, since a position inside file data need not be aligned for a
// 32-bit read.
uint32_t MdlCollisionWord(const uint8_t* at) {
    uint32_t value;
    std::memcpy(&value, at, sizeof(value));
    return value;
}

// Gives the exact bit pattern, so the checksum sees even the smallest change of a coordinate.
uint32_t MdlCollisionBits(float value) {
    uint32_t bits;
    std::memcpy(&bits, &value, sizeof(bits));
    return bits;
}

// A chunk {u32 version, u32 count, count entries of 16 bytes} appended when it fits.
template <class T>
void MdlCollisionAppend(HRiff riff, uint32_t id, uint32_t version, TArray<T>* out) {
    // out stays as it was when the chunk is missing, too short or of another version.
    uint32_t bytes = 0;
    auto* data = static_cast<const uint8_t*>(RiffChunkRead(riff, id, &bytes));
    if (!data || bytes < 8 || MdlCollisionWord(data) != version)
        return;
    uint32_t count = MdlCollisionWord(data + 4);
    if (version == 1 && !count)
        return;
    // Multiplied in 64 bits, so a huge count cannot wrap and pass. Three 16-byte entries need 48
    // bytes after the 8 of the header.
    if (uint64_t(count) * sizeof(T) > bytes - 8)
        return;
    uint32_t old = out->Count();
    out->SetCount(old + count);
    if (count)
        std::memcpy(out->Ptr() + old, data + 8, size_t(count) * sizeof(T));
}

// Null for absent data or another file type; otherwise the caller owns the handle and must close
// it.
HRiff MdlCollisionOpen(const void* data, uint32_t bytes) {
    if (!data || RiffGetType(bytes, data) != MDL_RIFF_TYPE)
        return nullptr;
    return RiffOpen(RIFF_OPEN_IN_PLACE, bytes, data);
}

} // namespace

// ----- queries

bool ModelGetCollisionGeoset(HModel model, const Coord3f& point, uint32_t layer, float radius,
                             HGrGeoset* geoset, uint32_t* checksum, uint32_t* geosetChanged) {
    // checksum and geoset carry state between calls: the caller passes back what the last call
    // left there, so an unchanged result can keep its geoset. The return value and *geosetChanged
    // say the same thing.
    CModel* ptr = MdlCollisionGet(model);
    ASSERT_MSG(layer, "layer");
    ASSERT_MSG(geoset, "geoset");
    ASSERT_MSG(checksum, "checksum");
    ASSERT_MSG(geosetChanged, "geosetChanged");
    uint32_t index = layer - 1;
    ASSERT_MSG(index < ptr->m_geom->m_collisionCount, "layer < m_collisionCount");
    ptr->LoadWorldTransform();
    Coord3f start = {point.x, point.y, point.z - MODEL_COLLISION_LIFT};
    TArray<Coord3f> points(256);
    GrGeosetPickAll(ptr->m_geom->m_collisionGeosets[index], start, kMdlCollisionDown, radius,
                    &points);
    // Nothing below the point: the old geoset is released, and this counts as a change even if
    // there was none before.
    if (!points.Count()) {
        *checksum = 0;
        HandleCloseIfValid(*geoset);
        *geoset = nullptr;
        *geosetChanged = 1;
        return true;
    }
    // Indices are 16-bit: whole triangles up to the last one that fits.
    uint32_t count = points.Count();
    if (count > MODEL_COLLISION_POINT_LIMIT)
        count = MODEL_COLLISION_POINT_LIMIT - MODEL_COLLISION_POINT_LIMIT % 3;
    GrTransformPoints(GR_TRANSFORM_WORLD, 0, count, points.Ptr());
    // Taken after the move to world space, so a model that moved can change it while the same
    // triangles are hit.
    uint32_t sum = count;
    for (uint32_t i = 0; i < count; ++i)
        sum = (sum << 4) ^ MdlCollisionBits(points[i].x) ^ MdlCollisionBits(points[i].y) ^
              MdlCollisionBits(points[i].z);
    // A matching checksum alone is not enough; without a geoset to keep, one must still be built.
    if (sum == *checksum && *geoset) {
        *geosetChanged = 0;
        return false;
    }
    TArray<uint16_t> indices;
    indices.SetCount(count);
    // The points already come three to a triangle, so the indices simply count up. The limit above
    // keeps them within 16 bits.
    for (uint32_t i = 0; i < count; ++i)
        indices[i] = uint16_t(i);
    // The caller's old handle is closed before it is overwritten, or it would leak.
    HandleCloseIfValid(*geoset);
    *geoset = GrGeosetCreate(count, GR_FVF_POSITION, points.Ptr(), count, indices.Ptr(), 0);
    *checksum = sum;
    *geosetChanged = 1;
    return true;
}

bool ModelPickCollision(HModel model, const Coord3f& start, const Coord3f& direction, float radius,
                        float* dist, uint32_t* layer) {
    CModel* ptr = MdlCollisionGet(model);
    ASSERT_MSG(dist, "dist");
    ASSERT_MSG(layer, "layer");
    ptr->LoadWorldTransform();
    // Kept apart so that every layer starts from the caller's distance, and *dist stays untouched
    // on a miss. The lowest numbered layer that is hit ends the search; later ones are not
    // compared.
    const float entry = *dist;
    for (uint32_t i = 0; i < ptr->m_geom->m_collisionCount; ++i) {
        float d = entry;
        if (GrGeosetPickPerspective(ptr->m_geom->m_collisionGeosets[i], start, direction, radius,
                                    &d)) {
            *layer = i + 1;
            *dist = d;
            return true;
        }
    }
    *layer = 0;
    return false;
}

// A layer the model does not have is an ordinary miss here, whereas ModelGetCollisionGeoset
// asserts on it. *height is only written on a hit.
bool ModelQueryCollisionHeight(HModel model, const Coord3f& point, uint32_t layer, float radius,
                               float* height) {
    CModel* ptr = MdlCollisionGet(model);
    ASSERT_MSG(layer, "layer");
    ASSERT_MSG(height, "height");
    if (layer > ptr->m_geom->m_collisionCount)
        return false;
    ptr->LoadWorldTransform();
    // The distance is measured from the raised start, so the lift must be taken off again in the
    // result: for z = 10, a lift of 2 and a hit at distance 5, the height is 10 - 2 + 5 = 13.
    Coord3f start = {point.x, point.y, point.z - MODEL_COLLISION_LIFT};
    float dist = std::numeric_limits<float>::infinity();
    if (!GrGeosetPickOrtho(ptr->m_geom->m_collisionGeosets[layer - 1], start, kMdlCollisionDown,
                           radius, &dist))
        return false;
    *height = point.z - MODEL_COLLISION_LIFT + dist;
    return true;
}

// ----- collision data

void MdlReadCollisionInfo(const void* data, uint32_t bytes, uint32_t* skelClassFlags,
                          uint32_t* geomClassFlags, TArray<ModelPathPoint>* pathPoints,
                          TArray<ModelCylinderEntry>* cylinders) {
    // Each output may be null when not wanted. If the data does not open, none of them is touched,
    // not even to clear the flags.
    HRiff riff = MdlCollisionOpen(data, bytes);
    if (!riff)
        return;
    if (skelClassFlags || geomClassFlags) {
        // Cleared first, so a file without a valid flags chunk reads as 0.
        if (skelClassFlags)
            *skelClassFlags = 0;
        if (geomClassFlags)
            *geomClassFlags = 0;
        uint32_t size = 0;
        auto* flags =
            static_cast<const uint8_t*>(RiffChunkRead(riff, MDL_CHUNK_CLASS_FLAGS, &size));
        // Three words: version, geometry flags at 4, skeleton flags at 8; hence at least 12 bytes.
        if (flags && size >= 12 && MdlCollisionWord(flags) == 1) {
            if (skelClassFlags)
                *skelClassFlags = MdlCollisionWord(flags + 8);
            if (geomClassFlags)
                *geomClassFlags = MdlCollisionWord(flags + 4);
        }
    }
    if (pathPoints)
        MdlCollisionAppend(riff, MDL_CHUNK_PATH_POINTS, 2, pathPoints);
    if (cylinders)
        MdlCollisionAppend(riff, MDL_CHUNK_BOUNDING_CYLINDERS, 1, cylinders);
    HandleClose(riff);
}

// Appends one entry to flags and planeCounts for each group kept, and the planes of all groups end
// to end: counts 4 and 6 mean planes 0 to 3 belong to the first group and 4 to 9 to the second.
void MdlReadPlanes(const void* data, uint32_t bytes, TArray<uint32_t>* flags,
                   TArray<uint32_t>* planeCounts, TArray<ModelPlane>* planes) {
    ASSERT_MSG(flags, "flags");
    ASSERT_MSG(planeCounts, "planeCounts");
    ASSERT_MSG(planes, "planes");
    HRiff riff = MdlCollisionOpen(data, bytes);
    if (!riff)
        return;
    uint32_t size = 0;
    auto* chunk =
        static_cast<const uint8_t*>(RiffChunkRead(riff, MDL_CHUNK_COLLISION_PLANES, &size));
    if (chunk && size >= 8 && MdlCollisionWord(chunk) == 1 && MdlCollisionWord(chunk + 4) >= 1) {
        static const uint32_t kKindFlags[] = {12, 13, 14, 4, 8};
        uint32_t groups = MdlCollisionWord(chunk + 4);
        uint64_t at = 8;
        for (uint32_t g = 0; g < groups; ++g) {
            // at never passes size, because it only advances by amounts already checked, so this
            // unsigned subtraction cannot wrap. A group cut short ends the loop and the earlier
            // ones are kept.
            if (size - at < 8)
                break;
            uint32_t kind = MdlCollisionWord(chunk + at);
            uint32_t count = MdlCollisionWord(chunk + at + 4);
            if (uint64_t(count) * sizeof(ModelPlane) > size - at - 8)
                break;
            const uint8_t* first = chunk + at + 8;
            // Must advance before the kind is judged, or continue would read the same group again.
            at += 8 + uint64_t(count) * sizeof(ModelPlane);
            // File data: a kind this reader does not know is skipped, not fatal.
            if (kind >= sizeof(kKindFlags) / sizeof(kKindFlags[0])) {
                LogMsg(LOG_ERROR, "Model: collision plane kind %u skipped", kind);
                continue;
            }
            flags->Add(kKindFlags[kind]);
            planeCounts->Add(count);
            uint32_t old = planes->Count();
            planes->SetCount(old + count);
            if (count)
                std::memcpy(planes->Ptr() + old, first, size_t(count) * sizeof(ModelPlane));
        }
    }
    HandleClose(riff);
}

bool ModelIntersectSegment(HModel model, const Coord3f& start, const Coord3f& end, float radius,
                           float* dist, uint32_t* layer) {
    ASSERT_MSG(dist, "dist");
    ASSERT_MSG(layer, "layer");
    Coord3f dir = {end.x - start.x, end.y - start.y, end.z - start.z};
    // A segment without length has no direction to normalize, so it is reported as a miss before
    // the model is looked at; *dist keeps its value.
    if (MathVec3LengthSq(dir) == 0.0f) {
        *layer = 0;
        return false;
    }
    // Only the direction is taken from end; *dist goes on to ModelPickCollision as the caller set
    // it.
    MathNormalize(&dir);
    return ModelPickCollision(model, start, dir, radius, dist, layer);
}
