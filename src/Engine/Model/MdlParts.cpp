// The effect parts of an instance: particle clouds with their emitters, cloths,
// lightning systems and streaks, made from the shared geometry record; the sub-model
// binding of a linked model's emitters; and the material sets the build hands out.
#include "Engine/Model/MdlModel.h"

#include "Base/Rtl/Err.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Mem.h"
#include "Engine/Gr/GrDev.h"
#include "Engine/Gr/GrShape.h"

#include <cstring>

namespace {

// Reads a value at any byte offset of a record. The copy avoids an unaligned access, so T has to
// be a plain type that can be copied byte by byte.
template <class T> T MdlPartGet(const uint8_t* at) {
    T value;
    std::memcpy(&value, at, sizeof(T));
    return value;
}

// Stored arrays may lie unaligned (cloth bodies follow a 46-byte header): copied into
// an aligned buffer before the graphics core reads them.
template <class T> const T* MdlPartAligned(TArray<T>* buffer, const uint8_t* at, uint64_t count) {
    // The pointer returned leads into the buffer, so it holds only while the buffer lives and is
    // not resized.
    buffer->SetCount(uint32_t(count));
    if (count)
        std::memcpy(buffer->Ptr(), at, size_t(count) * sizeof(T));
    return buffer->Ptr();
}

// A colour animation's times (ticks of 10 us) as seconds, and its colours.
struct MdlPartRamp {
    TArray<float> times;
    TArray<uint32_t> colors;
};

// The colour animation bound to a material, when its kind has bit 0x1.
bool MdlPartColorRamp(const CModel* model, uint32_t mtlIndex, MdlPartRamp* ramp) {
    const CModelGeom* geom = model->m_geom;
    uint32_t kind, binding;
    uint32_t layered = geom->m_layeredMtls.mtlCount;
    // Material indices run through the layered materials first and then the binary ones: with 3
    // layered materials, index 4 is binary material 1.
    if (mtlIndex < layered) {
        kind = geom->m_layeredMtls.Mtl(mtlIndex)[MDL_LMTL_KIND];
        binding = geom->m_layeredMtls.Mtl(mtlIndex)[MDL_LMTL_BINDING];
    } else {
        ASSERT_MSG(mtlIndex - layered < geom->m_binaryMtls.mtlCount,
                   "mtlIndex<m_binaryMtls.mtlCount");
        kind = geom->m_binaryMtls.Mtl(mtlIndex - layered)[MDL_BMTL_KIND];
        binding = geom->m_binaryMtls.Mtl(mtlIndex - layered)[MDL_BMTL_BINDING];
    }
    const MdlRecordList& anims = model->m_skel->m_colorAnims;
    // The binding is a position counted from 1, with 0 for none. One past the end of the list is
    // treated like none, and the ramp is left untouched.
    if (!(kind & 0x1) || !binding || binding > anims.count)
        return false;
    const uint8_t* anim = anims.records[binding - 1];
    // A record holds its key, the number of steps n, then n times, then n colours. With n = 2 the
    // times lie at bytes 8 and 12 and the colours at 16 and 20. A time of 100000 ticks becomes 1
    // second.
    uint32_t n = MdlPartGet<uint32_t>(anim + 4);
    ramp->times.SetCount(n);
    ramp->colors.SetCount(n);
    for (uint32_t k = 0; k < n; ++k) {
        ramp->times[k] = float(MdlPartGet<int32_t>(anim + 8 + 4 * uint64_t(k))) * 0.00001f;
        ramp->colors[k] = MdlPartGet<uint32_t>(anim + 8 + 4 * (uint64_t(n) + k));
    }
    return true;
}

// A keyed record starts with its key, and the first match wins. Key 0 gets no special treatment
// here, so a caller for which 0 means none has to test for it.
const uint8_t* MdlPartFindKey(const MdlRecordList& list, uint32_t key) {
    for (uint32_t i = 0; i < list.count; ++i)
        if (MdlPartGet<uint32_t>(list.records[i]) == key)
            return list.records[i];
    return nullptr;
}

// Bones are numbered from 0, so the bone count is the index just past them; a negative bone number
// selects that index.
uint32_t MdlPartTransform(const CModelGeom* geom, uint32_t bone) {
    return int32_t(bone) < 0 ? geom->m_boneCount : bone;
}

} // namespace

// Checks values that the creation functions below pass on without a test of their own, so the
// offsets have to stay in step with theirs: byte 24 of an emitter here is floats[6] there. The
// comparisons are written so that a NaN fails too, since neither x > 0 nor a <= b holds for it.
bool IMdlPartsDataOk(const CModelGeom* geom) {
    auto f = [](const uint8_t* at) { return MdlPartGet<float>(at); };
    auto ordered = [&](const uint8_t* at) { return f(at) <= f(at + 4); };
    for (uint32_t i = 0; i < geom->m_cloudCount; ++i)
        if (!(f(geom->m_sClouds + 88 * uint64_t(i) + 52) > 0.0f))
            return false;
    for (uint32_t e = 0; e < geom->m_emitterCount; ++e) {
        const uint8_t* rec = geom->m_emitters + 80 * uint64_t(e);
        // Two values must be above 0 and five pairs must be in order, lower end first. The last
        // pair begins with the value at 72, so both of its ends are above 0.
        if (!(f(rec + 24) > 0.0f) || !(f(rec + 72) > 0.0f) || !ordered(rec + 28) ||
            !ordered(rec + 48) || !ordered(rec + 56) || !ordered(rec + 64) || !ordered(rec + 72))
            return false;
    }
    for (uint32_t i = 0; i < geom->m_clothCount; ++i) {
        MdlFileClothHeader h = MdlPartGet<MdlFileClothHeader>(geom->m_clothHdrs[i]);
        // The layout sets the vertex size in IMdlPartsCreateCloths, 12 + 8 * layout bytes, so the
        // sizes let through are 20, 28, 36 and 44.
        if (h.layout < 1 || h.layout > 4)
            return false;
    }
    // The sources of all systems lie one after the other, and so do the targets. These pointers
    // therefore run on from system to system and are not reset.
    const uint8_t* source = geom->m_lightningSources;
    const uint8_t* target = geom->m_lightningTargets;
    for (uint32_t i = 0; i < geom->m_lightningSystemCount; ++i) {
        const uint8_t* rec = geom->m_lightningSystems + 48 * uint64_t(i);
        uint32_t sources = MdlPartGet<uint32_t>(rec + 40), targets = MdlPartGet<uint32_t>(rec + 44);
        if (!ordered(rec + 8) || !MdlPartGet<uint32_t>(rec + 20) || targets > GR_LIGHTNING_TARGETS)
            return false;
        for (uint32_t k = 0; k < sources; ++k, source += 24)
            if (!ordered(source + 12))
                return false;
        for (uint32_t k = 0; k < targets; ++k, target += 16)
            if (!ordered(target + 8))
                return false;
    }
    for (uint32_t e = 0; e < geom->m_streakEmitterCount; ++e) {
        const uint8_t* rec = geom->m_streakEmitters + 84 * uint64_t(e);
        if (!(f(rec + 68) > 0.0f) || !(f(rec + 72) > 0.0f))
            return false;
    }
    return true;
}

uint32_t IMdlPartsEmitterKind(uint32_t stored) {
    // Stored kinds 3 and 4 change places, 0 to 2 stay as they are, and anything from 5 up becomes
    // 4.
    static const uint32_t s_kinds[5] = {0, 1, 2, 4, 3};
    return stored < 5 ? s_kinds[stored] : 4;
}

ModelClouds* IMdlPartsCreateClouds(CModel* model) {
    const CModelGeom* geom = model->m_geom;
    uint32_t count = geom->m_cloudCount;
    if (!count)
        return nullptr;
    // ModelClouds already contains the first entry, so only count - 1 more are added to its size.
    auto* clouds = static_cast<ModelClouds*>(MemAlloc(
        sizeof(ModelClouds) + sizeof(ModelCloudEntry) * (size_t(count) - 1), MEM_FLAG_ZERO));
    clouds->count = count;
    // The obstacle data follows the last emitter as three arrays: four floats per plane, then one
    // drag per plane, then one type per plane. For 2 planes the drags start at byte 32 and the
    // types at byte 40.
    const uint8_t* planeBlock = geom->m_emitters + 80 * uint64_t(geom->m_emitterCount);
    const auto* planes = reinterpret_cast<const float*>(planeBlock);
    const auto* drags = planes + 4 * uint64_t(geom->m_obPlaneCount);
    const auto* types = reinterpret_cast<const uint32_t*>(drags + geom->m_obPlaneCount);
    // The clouds take their planes from the shared arrays in turn: counts of 3 and 2 give planes 0
    // to 2 and then 3 to 4. Changing the order of the clouds would mix up their obstacles.
    uint32_t planeAt = 0;
    for (uint32_t i = 0; i < count; ++i) {
        const uint8_t* rec = geom->m_sClouds + 88 * uint64_t(i);
        auto* floats = reinterpret_cast<const float*>(rec);
        float scale = floats[4];
        ASSERT_MSG(scale >= 0.0f, "m_sClouds[i].scale >= 0");
        uint32_t flags = MdlPartGet<uint32_t>(rec);
        HGrCloud cloud = GrCloudCreate(MdlPartTransform(geom, MdlPartGet<uint32_t>(rec + 4)), scale,
                                       reinterpret_cast<const Coord3f*>(floats + 7),
                                       reinterpret_cast<const Coord3f*>(floats + 10), floats[6],
                                       floats + 13, 0.0f, nullptr, flags);
        clouds->entries[i] = {1, cloud};

        // Key 0 means there is no scale animation. A key without a record is logged, and the cloud
        // is kept with the scale it was created with.
        if (uint32_t key = MdlPartGet<uint32_t>(rec + 12)) {
            if (const uint8_t* ramp = MdlPartFindKey(model->m_skel->m_keyedA, key)) {
                uint32_t n = MdlPartGet<uint32_t>(ramp + 4);
                TArray<float> times, scales;
                MdlPartAligned(&times, ramp + 8, n);
                MdlPartAligned(&scales, ramp + 8 + 4 * uint64_t(n), n);
                GrCloudSetScaleRamp(cloud, n, times.Ptr(), scales.Ptr());
            } else {
                char16_t* name = FileMakeDisplayName(model->m_skel->m_fileName);
                LogMsgOnce(LOG_ERROR, __FILE__, __LINE__, u"%s: missing cloud scale anim", name);
                MemFree(name);
            }
        }

        uint32_t planeCount = MdlPartGet<uint32_t>(rec + 84);
        GrCloudSetObstacles(cloud, planeCount, planes + 4 * uint64_t(planeAt), types + planeAt,
                            drags + planeAt);
        planeAt += planeCount;

        // Without cells across the other flipbook values are ignored.
        if (uint32_t cellsX = MdlPartGet<uint32_t>(rec + 60))
            GrCloudSetFlipbook(cloud, cellsX, MdlPartGet<uint32_t>(rec + 64),
                               MdlPartGet<uint32_t>(rec + 68), MdlPartGet<uint32_t>(rec + 72),
                               floats[19]);

        MdlPartRamp ramp;
        if (MdlPartColorRamp(model, MdlPartGet<uint32_t>(rec + 8), &ramp))
            GrCloudSetColorRamp(cloud, ramp.times.Count(), ramp.times.Ptr(), ramp.colors.Ptr());
    }
    // Emitters come after the loop over the clouds because each one names its cloud by index, and
    // that cloud has to exist by then.
    for (uint32_t e = 0; e < geom->m_emitterCount; ++e) {
        const uint8_t* rec = geom->m_emitters + 80 * uint64_t(e);
        auto* floats = reinterpret_cast<const float*>(rec);
        HGrCloud cloud = clouds->entries[geom->m_emitterCloud[e]].cloud;
        GrCloudAddEmitter(cloud, IMdlPartsEmitterKind(MdlPartGet<uint32_t>(rec + 20)), floats[6],
                          floats + 7, reinterpret_cast<const Coord3f*>(floats + 9), floats + 12,
                          floats + 14, floats + 16, floats + 18);
    }
    return clouds;
}

HGrCloth* IMdlPartsCreateCloths(CModel* model) {
    const CModelGeom* geom = model->m_geom;
    uint32_t count = geom->m_clothCount;
    if (!count)
        return nullptr;
    // Zeroed because a cloth that cannot be created leaves its entry null; the others keep the
    // positions they have in the geometry record.
    auto* cloths = static_cast<HGrCloth*>(MemAlloc(sizeof(HGrCloth) * count, MEM_FLAG_ZERO));
    // Without a device (a tool, a test) nothing is known of its capabilities.
    uint32_t caps = GrDeviceExists() ? GrDeviceGetMetric(nullptr, 19) : 0;
    // Flag 0x2 is set when the capability bit is missing, and so also when there is no device.
    uint32_t baseFlags = (caps & 0x80) ? 0 : 0x2;
    for (uint32_t i = 0; i < count; ++i) {
        const uint8_t* rec = geom->m_clothHdrs[i];
        MdlFileClothHeader h = MdlPartGet<MdlFileClothHeader>(rec);
        uint32_t flags = baseFlags | ((h.flags & 0x1) ? 0x1 : 0) | ((h.flags & 0x40) ? 0x4 : 0);
        uint64_t c = h.vertexCount;
        // The number of group words stored: one per vertex with flag 0x40, otherwise one per
        // locked vertex. For 100 vertices with 10 locked that is 100 or 10.
        uint64_t e = (h.flags & 0x40) ? h.vertexCount : h.lockCount;
        // The vertices that are not in the reduced mesh, each with three weights and three
        // indices. Of 100 vertices with 60 in the reduced mesh 40 remain, which take 480 bytes of
        // weights and 240 of indices. Flag 0x2 means there is no reduced mesh to use.
        uint64_t t = (h.flags & 0x2) ? 0 : c - h.reducedVertexCount;
        const uint8_t* at = rec + sizeof(h);
        TArray<uint32_t> groups, palette, vgroups;
        TArray<uint8_t> vertices;
        TArray<uint16_t> indices, pairs1, pairs2, reduced, mapIndices;
        TArray<float> soft, lengths1, lengths2, weights;
        // From here on the order and the sizes follow the stored body. Every step has to move past
        // its array even when the array is not used later, or all that follows is read from the
        // wrong place.
        MdlPartAligned(&groups, at, h.groupCount);
        at += 4 * uint64_t(h.groupCount);
        MdlPartAligned(&palette, at, h.paletteCount);
        at += 4 * uint64_t(h.paletteCount);
        MdlPartAligned(&vgroups, at, e);
        at += 4 * e;
        uint64_t vertexBytes = c * (12 + 8 * uint64_t(h.layout));
        MdlPartAligned(&vertices, at, vertexBytes);
        at += vertexBytes;
        MdlPartAligned(&indices, at, h.indexCount);
        at += 2 * uint64_t(h.indexCount);
        const uint8_t* colliders = at;
        at += 36 * uint64_t(h.colliderCount);
        MdlPartAligned(&soft, at, h.softLockCount);
        at += 4 * uint64_t(h.softLockCount);
        MdlPartAligned(&pairs1, at, 2 * uint64_t(h.edgeCount));
        at += 4 * uint64_t(h.edgeCount);
        MdlPartAligned(&lengths1, at, h.edgeCount);
        at += 4 * uint64_t(h.edgeCount);
        MdlPartAligned(&pairs2, at, 2 * uint64_t(h.reducedEdgeCount));
        at += 4 * uint64_t(h.reducedEdgeCount);
        MdlPartAligned(&lengths2, at, h.reducedEdgeCount);
        at += 4 * uint64_t(h.reducedEdgeCount);
        MdlPartAligned(&reduced, at, h.reducedIndexCount);
        at += 2 * uint64_t(h.reducedIndexCount);
        MdlPartAligned(&weights, at, 3 * t);
        at += 12 * t;
        MdlPartAligned(&mapIndices, at, 3 * t);

        HGrCloth cloth = GrClothCreate(h.layout, h.vertexCount, vertices.Ptr(), h.indexCount,
                                       indices.Ptr(), h.lockCount, vgroups.Ptr(), h.groupCount,
                                       groups.Ptr(), h.paletteCount, palette.Ptr(), flags);
        if (!cloth) {
            LogMsg(LOG_ERROR, u"Model: cloth %u of '%s' not created", i, geom->m_fileName);
            continue;
        }
        cloths[i] = cloth;
        // Constraint set 0 takes the edges of the full mesh and set 1 those of the reduced one.
        // Set 1 goes in after the reduced mesh has been added and is left out together with it.
        GrClothSetConstraints(cloth, 0, h.edgeCount, pairs1.Ptr(), lengths1.Ptr());
        if (!(h.flags & 0x2)) {
            GrClothAddLod(cloth, h.reducedVertexCount, h.reducedIndexCount, reduced.Ptr(),
                          reinterpret_cast<const Coord3f*>(weights.Ptr()), mapIndices.Ptr());
            GrClothSetConstraints(cloth, 1, h.reducedEdgeCount, pairs2.Ptr(), lengths2.Ptr());
        }
        for (uint32_t k = 0; k < h.colliderCount; ++k) {
            // Colliders stayed in the stored body during the walk above. A record is two words,
            // two points and a float, 36 bytes, and its fields are copied out one by one because
            // they may lie unaligned.
            const uint8_t* collider = colliders + 36 * uint64_t(k);
            Coord3f p = MdlPartGet<Coord3f>(collider + 8);
            Coord3f q = MdlPartGet<Coord3f>(collider + 20);
            GrClothAddCollider(cloth, MdlPartGet<uint32_t>(collider + 4),
                               MdlPartGet<uint32_t>(collider), &p, &q,
                               MdlPartGet<float>(collider + 32));
        }
        // Weights belong to the free vertices: any other count cannot be placed.
        if (h.softLockCount && (h.flags & 0x40) &&
            h.softLockCount == uint32_t(h.vertexCount) - h.lockCount)
            GrClothSetSoftLock(cloth, h.softLockCount, soft.Ptr());
    }
    return cloths;
}

HGrLightning* IMdlPartsCreateLightnings(CModel* model) {
    const CModelGeom* geom = model->m_geom;
    uint32_t count = geom->m_lightningSystemCount;
    if (!count)
        return nullptr;
    auto* lightnings =
        static_cast<HGrLightning*>(MemAlloc(sizeof(HGrLightning) * count, MEM_FLAG_ZERO));
    const uint8_t* source = geom->m_lightningSources;
    const uint8_t* target = geom->m_lightningTargets;
    // All sources are added at one point and all targets at another, 200 units apart along x; the
    // records' own values set only shape and ranges here.
    const Coord3f sourceAt = {-100.0f, 0.0f, 0.0f};
    const Coord3f targetAt = {100.0f, 0.0f, 0.0f};
    for (uint32_t i = 0; i < count; ++i) {
        const uint8_t* rec = geom->m_lightningSystems + 48 * uint64_t(i);
        auto* floats = reinterpret_cast<const float*>(rec);
        uint32_t sources = MdlPartGet<uint32_t>(rec + 40);
        uint32_t targets = MdlPartGet<uint32_t>(rec + 44);
        HGrLightning lightning = GrLightningCreate(
            geom->m_boneCount, floats + 2, (MdlPartGet<uint32_t>(rec) >> 2) & 1, floats[4],
            MdlPartGet<uint32_t>(rec + 20), floats[6], floats[7], floats[8], floats[9]);
        if (!lightning) {
            LogMsg(LOG_ERROR, u"Model: lightning %u of '%s' not created", i, geom->m_fileName);
            // The sources and targets of a failed system still have to be passed over, or the next
            // system would take them for its own. With 2 sources and 1 target the pointers move by
            // 48 and 16 bytes.
            source += 24 * uint64_t(sources);
            target += 16 * uint64_t(targets);
            continue;
        }
        lightnings[i] = lightning;
        for (uint32_t s = 0; s < sources; ++s, source += 24) {
            uint32_t shape = MdlPartGet<uint32_t>(source + 4);
            float range[2] = {MdlPartGet<float>(source + 12), MdlPartGet<float>(source + 16)};
            // A shape above 2 is taken as shape 0, here and for the targets below.
            GrLightningAddSource(lightning, shape > 2 ? 0 : shape, MdlPartGet<float>(source + 8),
                                 range, &sourceAt, MdlPartGet<uint32_t>(source + 20));
        }
        for (uint32_t s = 0; s < targets; ++s, target += 16) {
            uint32_t shape = MdlPartGet<uint32_t>(target + 4);
            float range[2] = {MdlPartGet<float>(target + 8), MdlPartGet<float>(target + 12)};
            GrLightningAddTarget(lightning, shape > 2 ? 0 : shape, range, &targetAt);
        }
        MdlPartRamp ramp;
        if (MdlPartColorRamp(model, MdlPartGet<uint32_t>(rec + 4), &ramp))
            GrLightningSetColorRamp(lightning, ramp.times.Count(), ramp.times.Ptr(),
                                    ramp.colors.Ptr());
    }
    return lightnings;
}

void IMdlPartsCreateStreaks(CModel* model, ModelStreaks** streaksOut,
                            ModelStreakEmitter** emittersOut) {
    // The emitter pointer must be null on entry because a model without streak systems returns
    // early and leaves it unwritten.
    ASSERT_MSG(streaksOut && emittersOut && !*emittersOut, "iStreaks&&!*iStreaks");
    const CModelGeom* geom = model->m_geom;
    uint32_t count = geom->m_streakSystemCount;
    *streaksOut = nullptr;
    if (!count)
        return;
    uint32_t emitters = geom->m_streakEmitterCount;
    // One allocation holds the header, the streak handles and the emitter entries, in this order.
    // The emitter pointer given out leads into it and must not be freed by itself;
    // IMdlPartsCloseStreaks frees the whole block.
    size_t bytes = sizeof(ModelStreaks) + sizeof(HGrStreak) * count +
                   sizeof(ModelStreakEmitter) * size_t(emitters);
    auto* block = static_cast<ModelStreaks*>(MemAlloc(bytes, MEM_FLAG_ZERO));
    block->streakCount = count;
    block->emitterCount = emitters;
    block->streaks = reinterpret_cast<HGrStreak*>(block + 1);
    block->emitters = reinterpret_cast<ModelStreakEmitter*>(block->streaks + count);
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t bone = MdlPartGet<uint32_t>(geom->m_streaks + 16 * uint64_t(i) + 8);
        block->streaks[i] = GrStreakCreate(MdlPartTransform(geom, bone));
        ASSERT_MSG(block->streaks[i], "grStreaks[i]");
    }
    for (uint32_t e = 0; e < emitters; ++e) {
        const uint8_t* rec = geom->m_streakEmitters + 84 * uint64_t(e);
        uint32_t streak = MdlPartGet<uint32_t>(rec + 4);
        // The loader leaves the streak index unchecked: an emitter of no streak is dropped.
        if (streak < count)
            GrStreakAddEmitter(block->streaks[streak], MdlPartGet<float>(rec + 68),
                               MdlPartGet<float>(rec + 72), MdlPartGet<float>(rec + 76),
                               MdlPartGet<uint32_t>(rec) & 0x7);
        // The key becomes a position counted from 1 in the colour animations, or 0 when the key is
        // 0 or not found; a match in the second record gives 2. A dropped emitter gets its entry
        // as well, so the entries stay in step with the stored records.
        uint32_t key = MdlPartGet<uint32_t>(rec + 80);
        uint32_t position = 0;
        const MdlRecordList& anims = model->m_skel->m_colorAnims;
        for (uint32_t a = 0; key && a < anims.count && !position; ++a)
            if (MdlPartGet<uint32_t>(anims.records[a]) == key)
                position = a + 1;
        block->emitters[e].colorAnim = position;
    }
    *streaksOut = block;
    *emittersOut = block->emitters;
}

// The entries are part of the block, so a single free is enough once the clouds are closed. Null
// is accepted because IMdlPartsCreateClouds returns it for a model without clouds.
void IMdlPartsCloseClouds(ModelClouds* clouds) {
    if (!clouds)
        return;
    for (uint32_t i = 0; i < clouds->count; ++i)
        HandleCloseIfValid(clouds->entries[i].cloud);
    MemFree(clouds);
}

// Closes the handles but leaves the array itself to the caller. The array may be null, and so may
// single entries, where a cloth or lightning could not be created.
void IMdlPartsCloseHandles(HHandle* handles, uint32_t count) {
    for (uint32_t i = 0; handles && i < count; ++i)
        HandleCloseIfValid(handles[i]);
}

void IMdlPartsCloseStreaks(ModelStreaks* streaks) {
    if (!streaks)
        return;
    // The handles lie inside the block, so they have to be closed before it is freed.
    IMdlPartsCloseHandles(streaks->streaks, streaks->streakCount);
    MemFree(streaks);
}

// Hands this model's graphics model to the child's emitters or takes it away again. Attaching
// needs geosets and a graphics model on this side; detaching goes ahead without either. A child
// without clouds has nothing to bind.
void CModel::BindSubModels(CModel* child, bool attach) {
    uint32_t geosets = m_geom->m_geoCount;
    // A detached emitter lets the parent's graphics model go.
    if (!child->m_iClouds || (attach && (!geosets || !m_grModel)))
        return;
    TArray<uint32_t> submodels;
    submodels.SetCount(geosets);
    // Names the first sub-models of the graphics model, one per geoset, which relies on the
    // geosets coming before all its other components.
    for (uint32_t i = 0; i < geosets; ++i)
        submodels[i] = i;
    const CModelGeom* geom = child->m_geom;
    for (uint32_t e = 0; e < geom->m_emitterCount; ++e) {
        // The test is on the stored kind, not on the result of IMdlPartsEmitterKind, though 2 is
        // the same in both.
        if (MdlPartGet<uint32_t>(geom->m_emitters + 80 * uint64_t(e) + 20) != 2)
            continue;
        GrCloudSetSubModel(child->m_iClouds->entries[geom->m_emitterCloud[e]].cloud,
                           geom->m_emitterSlot[e], attach ? m_grModel : nullptr,
                           attach ? geosets : 0, attach ? submodels.Ptr() : nullptr);
    }
}
