/*
 * Turns a run of expanded prop records into the map's collision points. PropsBuildCollision walks
 * the records, gets the model's points from ICollisionCache, thins them with ISimplify and lets
 * IEmit move them to the prop's place in the map. On the way it writes a radius back into the
 * record. IBuilder carries the plane and portal numbering from prop to prop, so the result depends
 * on record order. Ground points and plane points gather apart and are joined, ground first, after
 * the last prop.
 */
#include "Base/Rtl/Err.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/Str.h"
#include "Engine/Map/Props/PrInt.h"

#include <bit>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <new>

namespace {

constexpr uint32_t PROPS_OUTPUT_GROWTH = 65536;
// Measured in the model's own units, before the prop's scale: at scale 3 a dropped point can lie
// nearly 6 map units off the line.
constexpr float PROPS_SIMPLIFY_DISTANCE = 2.0f;

// A model collision record as the model layer delivers it.
struct ICollRecord {
    uint8_t plane, flags, portal, otherPlane;
    float x, y, z;
};
// Records() reinterprets the cached ModelPathPoint array as this type, so a size change on either
// side has to stop the build.
static_assert(sizeof(ICollRecord) == sizeof(ModelPathPoint));

struct ICacheEntry : CHashKeyStrI {
    char16_t* fileName = nullptr;
    uint32_t count = 0;
    // An index rather than a pointer, since m_records may move when a later model grows it.
    uint32_t first = 0;
    // The model's radius at scale 1.
    float value = 0;
    THashLink<ICacheEntry> hashLink;
};

class ICollisionCache {
public:
    ICollisionCache() : m_hash(LinkOffset<ICacheEntry>(&ICacheEntry::hashLink)) {}
    ~ICollisionCache() {
        for (ICacheEntry* e = m_hash.Head(); e; e = m_hash.Next(e))
            MemFree(e->fileName);
        // Members are destroyed in reverse order, so m_pool goes before m_hash; the entries must
        // be off the hash before their memory is gone.
        m_hash.UnlinkAll();
    }
    const ICacheEntry* Find(const char16_t* fileName);
    // The pointer holds only until the next Find, which may grow m_records.
    const ICollRecord* Records(const ICacheEntry* e) const {
        return e->count ? reinterpret_cast<const ICollRecord*>(m_records.Ptr() + e->first)
                        : nullptr;
    }

private:
    THash<ICacheEntry, CHashKeyStrI> m_hash;
    CBlockPool m_pool;
    TArray<ModelPathPoint> m_records{PROPS_OUTPUT_GROWTH};
    TArray<ModelCylinderEntry> m_values;
};

const ICacheEntry* ICollisionCache::Find(const char16_t* fileName) {
    ICacheEntry* entry = m_hash.Find(CHashKeyStrI(fileName));
    if (entry)
        return entry;
    if (uint32_t fileId = IPropsMissingArchiveFile(fileName))
        LogMsg(LOG_ERROR, "Prop FileExists: %08x", fileId);
    entry = new (m_pool.Alloc(sizeof(ICacheEntry))) ICacheEntry;
    entry->fileName = StrDup(fileName);
    entry->SetString(entry->fileName);
    entry->first = m_records.Count();
    // Added before the file is opened, so a model that can't be opened is remembered with no
    // points and radius 0 and isn't tried again.
    m_hash.Add(entry);
    uint32_t error = 0;
    HFile file = ModelOpenCollisionData(fileName, &error);
    if (!file)
        return entry;
    // m_values is scratch for one file, while m_records keeps the points of earlier models and
    // this file's go behind them.
    m_values.Clear();
    uint32_t skel = 0, geom = 0;
    ModelFileReadCollisionInfo(file, &skel, &geom, &m_records, &m_values);
    HandleClose(file);
    entry->count = m_records.Count() - entry->first;
    // The first value whose words[0] is 0 wins, else the last one: for 3, 0, 0 that is the second,
    // and for 3, 5 also the second.
    const ModelCylinderEntry* chosen = m_values.Count() ? &m_values[m_values.Count() - 1] : nullptr;
    for (const ModelCylinderEntry& v : m_values) {
        if (v.words[0] == 0) {
            chosen = &v;
            break;
        }
    }
    entry->value = chosen ? std::bit_cast<float>(chosen->words[1]) : 0.0f;
    return entry;
}

struct IBuilder {
    // The highest numbers handed out so far. Models number planes and portals from 1, so adding
    // the base keeps props apart and leaves 0 free for ground or no portal.
    uint32_t planeBase = 0;
    uint32_t portalBase = 0;
    TArray<uint16_t>* planeProps;
    TArray<PropsCollisionPoint> planePoints{PROPS_OUTPUT_GROWTH};
    TArray<PropsCollisionPoint> groundPoints{PROPS_OUTPUT_GROWTH};
    MsProgress* progress;
    ICollisionCache cache;
    TArray<ICollRecord> m_tmpPointArray{16};
};

// Distance of b from the line through a and c.
bool INearLine(const ICollRecord& a, const ICollRecord& b, const ICollRecord& c) {
    float nx = c.y - a.y, ny = a.x - c.x;
    float lengthSq = nx * nx + ny * ny;
    // a and c coincide in x and y, so there is no line and the distance from a counts instead.
    if (lengthSq <= 0) {
        float dx = b.x - a.x, dy = b.y - a.y;
        return dx * dx + dy * dy < PROPS_SIMPLIFY_DISTANCE * PROPS_SIMPLIFY_DISTANCE;
    }
    // From here lengthSq serves as the inverse length. For a (0,0), b (5,1), c (10,0) the normal
    // is (0,-10), the dot product -10 and the factor 0.1, so d is about -1 and b is near.
    MathFastInverseSqrt(lengthSq);
    float d = ((b.x - a.x) * nx + (b.y - a.y) * ny) * lengthSq;
    return std::fabs(d) < PROPS_SIMPLIFY_DISTANCE;
}

// Keeps a, then drops followers while they match it and lie near the line from a to their own
// successor. Of (0,0), (5,1), (10,0), (10,10) with equal attributes and no flags, (5,1) is 1 off
// and goes; (10,0) is about 7 off the line to (10,10) and stays.
void ISimplify(const ICollRecord* records, uint32_t count, TArray<ICollRecord>* out) {
    uint32_t i = 0;
    while (i < count) {
        const ICollRecord& a = records[i];
        out->Add(a);
        ++i;
        if (a.flags & (PROP_POINT_SEED | PROP_POINT_LAST))
            continue;
        while (i + 1 < count) {
            const ICollRecord& b = records[i];
            const ICollRecord& c = records[i + 1];
            if ((b.flags & PROP_POINT_LAST) || b.plane != a.plane || b.flags != a.flags ||
                b.portal != a.portal || !INearLine(a, b, c))
                break;
            ++i;
        }
    }
}

bool IEmit(IBuilder* b, uint32_t propIndex, const Coord3f& pos, const Coord3f& forward,
           float scale) {
    float fx = forward.x, fy = forward.y;
    // Infinity can't equal a point that passed the range check, so the first point is never taken
    // for a repeat.
    float lastX = INFINITY, lastY = INFINITY, lastZ = INFINITY;
    uint32_t lastPlane = 255, lastFlags = 0;
    uint32_t maxPlane = 0, maxPortal = 0;
    for (const ICollRecord& r : b->m_tmpPointArray) {
        // Model y runs along forward and model x to its right. With forward (1,0), scale 2 and
        // position (100,50), the point (3,4) lands on (108,44).
        float mx = pos.x + scale * (fy * r.x + fx * r.y);
        float my = pos.y + scale * (fy * r.y - fx * r.x);
        // Damaged model data must not reach the rounding's range check.
        if (!(std::fabs(mx) < 0x001FFFFF && std::fabs(my) < 0x001FFFFF))
            return false;
        float x = float(MathFloatToInt(mx));
        float y = float(MathFloatToInt(my));
        float z = pos.z + scale * r.z;
        // Rounding can put neighbours on the same spot; the repeat is dropped unless the previous
        // point closed its outline, as a new outline may start there.
        if (x == lastX && y == lastY && z == lastZ && r.plane == lastPlane &&
            !(lastFlags & PROP_POINT_LAST))
            continue;
        PropsCollisionPoint p = {};
        p.x = x;
        p.y = y;
        p.z = z;
        p.plane = r.plane ? r.plane + b->planeBase : 0;
        p.flags = r.flags;
        if (r.portal) {
            p.flags |= PROP_POINT_PORTAL;
            p.portal = uint16_t(r.portal + b->portalBase);
            p.otherPlane = uint16_t(r.otherPlane ? r.otherPlane + b->planeBase : 0);
        }
        (r.plane ? b->planePoints : b->groundPoints).Add(p);
        lastX = x;
        lastY = y;
        lastZ = z;
        lastPlane = r.plane;
        lastFlags = r.flags;
        maxPlane = r.plane > maxPlane ? r.plane : maxPlane;
        maxPortal = r.portal > maxPortal ? r.portal : maxPortal;
    }
    b->portalBase += maxPortal;
    if (maxPlane) {
        uint32_t old = b->planeProps->Count();
        // planeProps is indexed by map-wide plane number. If the first prop has 3 planes and the
        // second 2, they own slots 1 to 3 and 4 to 5, and slot 0 stays 0 for the ground.
        b->planeProps->SetCount(b->planeBase + 1 + maxPlane);
        for (uint32_t i = old; i < b->planeProps->Count(); ++i)
            (*b->planeProps)[i] = 0;
        for (uint32_t i = 1; i <= maxPlane; ++i)
            (*b->planeProps)[b->planeBase + i] = uint16_t(propIndex);
        b->planeBase += maxPlane;
    }
    return true;
}

} // namespace

// On false, points and portalSegments are untouched, but planeProps and the radii may be partly
// written.
bool PropsBuildCollision(uint32_t propCount, uint32_t recordBytes, uint8_t* records,
                         const char16_t* names, MsProgress* progress,
                         TArray<PropsCollisionPoint>* points, TArray<uint16_t>* planeProps,
                         TArray<Coord3f>* portalSegments) {
    MsPathPack pack;
    pack.Pack(names);
    IBuilder b;
    b.planeProps = planeProps;
    b.progress = progress;
    uint8_t* p = records;
    uint8_t* end = records + recordBytes;
    for (uint32_t i = 0; i < propCount; ++i) {
        // The fixed part must fit before p[47], the outline's point count, may be read.
        if (end - p < ptrdiff_t(PROPS_BLOATED_RECORD_BYTES))
            return false;
        uint32_t n = p[47];
        if (uint64_t(end - p) < PROPS_BLOATED_RECORD_BYTES + uint64_t(n) * 8)
            return false;
        uint32_t name = uint32_t(p[0]) | uint32_t(p[1]) << 8;
        if (name >= pack.Count())
            return false;
        const ICacheEntry* entry = b.cache.Find(pack.Get(name));
        const uint8_t* outline = p + PROPS_BLOATED_RECORD_BYTES;
        for (uint32_t k = 0; k < n; ++k) {
            PropsCollisionPoint g = {};
            g.x = PropsReadF(outline + k * 8);
            g.y = PropsReadF(outline + k * 8 + 4);
            g.flags = k + 1 == n ? uint32_t(PROP_POINT_LAST) : 0u;
            b.groundPoints.Add(g);
        }
        Coord3f pos = {PropsReadF(p + 2), PropsReadF(p + 6), PropsReadF(p + 10)};
        Coord3f forward = {PropsReadF(p + 26), PropsReadF(p + 30), PropsReadF(p + 34)};
        float scale = PropsReadF(p + 38);
        float radius = scale * entry->value;
        // Fills the slot that IBloatRecord left at 0; the importer reads it from there.
        std::memcpy(p + 42, &radius, 4);
        if (entry->count && !(p[46] & PROP_FLAG_CLASS)) {
            ASSERT_MSG(!b.m_tmpPointArray.Count(), "!m_tmpPointArray.Count()");
            ISimplify(b.cache.Records(entry), entry->count, &b.m_tmpPointArray);
            bool ok = IEmit(&b, i, pos, forward, scale);
            b.m_tmpPointArray.Clear();
            if (!ok)
                return false;
        }
        if (progress)
            progress->Report(float(i + 1) / float(propCount));
        p += PROPS_BLOATED_RECORD_BYTES + n * 8;
    }
    points->Add(b.groundPoints.Ptr(), b.groundPoints.Count());
    points->Add(b.planePoints.Ptr(), b.planePoints.Count());
    // A portal runs from its flagged point to the next one. Writing the bound as i + 1 keeps an
    // empty array from wrapping below zero.
    for (uint32_t i = 0; i + 1 < b.groundPoints.Count(); ++i) {
        const PropsCollisionPoint& a = b.groundPoints[i];
        if (!(a.flags & PROP_POINT_PORTAL))
            continue;
        const PropsCollisionPoint& c = b.groundPoints[i + 1];
        portalSegments->Add({a.x, a.y, a.z});
        portalSegments->Add({c.x, c.y, c.z});
    }
    return true;
}
