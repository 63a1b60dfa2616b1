// The diagnostic overlay of an instance: a second graphics model showing its file's
// hidden data. The geometry a view needs is built once per geometry record; the overlay
// model per instance.
#include "Engine/Model/MdlModel.h"
#include "Engine/Model/MdlOverlay.h"
#include "Engine/Model/MdlTex.h"

#include "Base/Rtl/Err.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/Prop.h"
#include "Engine/Gr/GrFvf.h"
#include "Engine/Gr/GrShape.h"
#include "Engine/Gr/GrTransform.h"

#include <cstring>

namespace {

// The components of an overlay model, made in one call.
struct MdlOverlayParts {
    TArray<HHandle> geometry;
    TArray<HHandle> materials;
    TArray<uint32_t> colors;

    // A null geometry is dropped together with its material and colour, so callers may pass
    // geosets that were never built. A null material is kept. The three arrays stay parallel only
    // because each entry goes in through here.
    void Add(HHandle g, HHandle m, uint32_t color = 0xFFFFFFFF) {
        if (!g)
            return;
        geometry.Add(g);
        materials.Add(m);
        colors.Add(color);
    }
    // Without any component the result is null rather than an empty model. The geometry handles
    // are not closed here: most belong to the geometry record, and IMdlTexBuildEventModel closes
    // its own.
    HGrModel Create(bool withColors) const {
        ASSERT_MSG(geometry.Count() == materials.Count(), "geosets.Count()==materials.Count()");
        ASSERT_MSG(geometry.Count() == colors.Count(), "geosets.Count()==colors.Count()");
        if (!geometry.Count())
            return nullptr;
        return GrModelCreate(geometry.Count(), geometry.Ptr(), materials.Ptr(), nullptr,
                             withColors ? colors.Ptr() : nullptr);
    }
};

const char16_t* MdlOverlayFileName(const CModel* model) {
    return model->m_skel ? model->m_skel->m_fileName : nullptr;
}

// A hull attempt marks the count first: a file without hulls is not read again.
void MdlOverlayNeedHulls(CModel* model) {
    MdlOverlayGeom* ov = IMdlOverlayGeom(model->m_geom);
    if (ov->hullCount)
        return;
    // The builder replaces -1 with the real count only when it finds hulls. Its own guard tests
    // for a count above 0, so this mark does not stop it.
    ov->hullCount = -1;
    IMdlTexBuildHullGeosets(model->m_geom, MdlOverlayFileName(model));
}

void MdlOverlayNeedPaths(CModel* model) {
    if (!IMdlOverlayGeom(model->m_geom)->pathsBuilt)
        IMdlTexBuildPathGeosets(model->m_geom, MdlOverlayFileName(model));
}

void MdlOverlayAddHulls(const MdlOverlayGeom* ov, MdlOverlayParts* parts) {
    const MdlTexResources& res = IMdlTexGetResources();
    for (int32_t h = 0; h < ov->hullCount; ++h)
        parts->Add(ov->hullGeosets[h], res.overlay, ov->hullColors[h]);
}

void MdlOverlayAddPaths(const CModelGeom* geom, const MdlOverlayGeom* ov, MdlOverlayParts* parts) {
    const MdlTexResources& res = IMdlTexGetResources();
    for (uint32_t i = 0; geom->m_collisionGeosets && i < geom->m_collisionCount; ++i)
        parts->Add(geom->m_collisionGeosets[i], res.blueWash);
    parts->Add(ov->pathGeosets[0], res.redWash);
    parts->Add(ov->pathGeosets[1], res.greenWash);
}

// The vertex data of base geoset i, or null when the geoset is missing, has no position or has no
// vertex array. The builders leave a null entry for it, and MdlOverlayMirrorModel then shows the
// original geoset in its place.
CIGrGeosetData* MdlOverlaySource(const CModelGeom* geom, uint32_t i) {
    HGrGeoset base = geom->m_geosets ? geom->m_geosets[i] : nullptr;
    if (!base)
        return nullptr;
    CIGrGeosetData* data = IGrGeosetFromHandle(base)->m_data;
    return (data->m_vertexFvf & GR_FVF_POSITION) && data->m_vertices ? data : nullptr;
}

// Lines of 4 units along the normal (or straight up), then the tangent, then the
// bitangent, from every vertex: each as a degenerate triangle.
HGrGeoset MdlOverlayNormalsGeoset(const CIGrGeosetData* src) {
    const uint32_t fvf = src->m_vertexFvf;
    const GrFvfLayout layout = GrFvfGetLayout(fvf);
    const uint32_t size = src->m_vertexSize;
    const int32_t offsets[3] = {layout.normal, layout.tangent, layout.bitangent};
    // The normal pass runs even without stored normals, so the number of passes starts at 1; a
    // tangent and a bitangent add one each. It has to agree with the passes taken below, since it
    // sizes both buffers.
    uint32_t kinds = 1 + ((fvf & GR_FVF_TANGENT) ? 1 : 0) + ((fvf & GR_FVF_BITANGENT) ? 1 : 0);
    const uint64_t count = 2 * uint64_t(kinds) * src->m_vertexCount;
    // Two vertices per line, and 16-bit indices reach no more than 0x10000 of them. With all three
    // directions 10000 source vertices give 60000 and fit; 11000 give 66000 and the geoset is left
    // out.
    if (!count || count > 0x10000) {
        LogMsg(LOG_ERROR, "Model: %u vertices give too many normal lines, left out",
               src->m_vertexCount);
        return nullptr;
    }
    auto* vertices = static_cast<uint8_t*>(MemAlloc(count * size));
    auto* indices = static_cast<uint16_t*>(MemAlloc(3 * (count / 2) * sizeof(uint16_t)));
    uint8_t* out = vertices;
    uint16_t* idx = indices;
    uint32_t k = 0;
    for (uint32_t pass = 0; pass < 3; ++pass) {
        if (pass && offsets[pass] < 0)
            continue;
        for (uint32_t v = 0; v < src->m_vertexCount; ++v, k += 2) {
            const uint8_t* in = src->m_vertices + uint64_t(v) * size;
            Coord3f dir = {0, 0, -1};
            if (offsets[pass] >= 0)
                std::memcpy(&dir, in + offsets[pass], sizeof(dir));
            // Both ends begin as full copies of the source vertex, so they keep its format and its
            // group word if it has one. Then only the position of the second end, taken to lie at
            // offset 0, is moved: from z = 10 the direction (0, 0, -1) leads to z = 6.
            std::memcpy(out, in, size);
            std::memcpy(out + size, in, size);
            Coord3f p;
            std::memcpy(&p, in, sizeof(p));
            p = {p.x + 4.0f * dir.x, p.y + 4.0f * dir.y, p.z + 4.0f * dir.z};
            std::memcpy(out + size, &p, sizeof(p));
            out += 2 * size;
            *idx++ = uint16_t(k);
            *idx++ = uint16_t(k + 1);
            *idx++ = uint16_t(k + 1);
        }
    }
    // Groups and transform indices are those of the source, so each line is tied to the same
    // transforms as the vertex it starts from. The adopt flags hand both buffers to the geoset,
    // which is why neither is freed here.
    return GrGeosetCreateGroups(uint32_t(count), fvf, vertices, uint32_t(3 * (count / 2)), indices,
                                src->m_groupCount, src->m_groupTransformCount.Ptr(),
                                src->m_transformIndex.Count(), src->m_transformIndex.Ptr(),
                                GR_GEOSET_ADOPT_INDICES | GR_GEOSET_ADOPT_VERTICES);
}

struct MdlGroupVertex {
    Coord3f position;
    uint32_t group;
    uint32_t color;
};
// The structs are passed on as raw vertex data, so there must be no padding: 12 bytes of position,
// 4 of group and 4 of colour.
static_assert(sizeof(MdlGroupVertex) == 20);
constexpr uint32_t MDL_GROUP_VERTEX_FORMAT = GR_FVF_POSITION | GR_FVF_GROUP | GR_FVF_DIFFUSE;

HGrGeoset MdlOverlayGroupGeoset(const CIGrGeosetData* src) {
    const GrFvfLayout layout = GrFvfGetLayout(src->m_vertexFvf);
    const uint32_t n = src->m_vertexCount;
    if (!n || !src->m_indexCount)
        return nullptr;
    auto* vertices = static_cast<MdlGroupVertex*>(MemAlloc(sizeof(MdlGroupVertex) * n));
    for (uint32_t v = 0; v < n; ++v) {
        const uint8_t* in = src->m_vertices + uint64_t(v) * src->m_vertexSize;
        MdlGroupVertex& out = vertices[v];
        std::memcpy(&out.position, in, sizeof(Coord3f));
        out.group = 0;
        if (layout.group >= 0)
            std::memcpy(&out.group, in + layout.group, sizeof(uint32_t));
        // The colour follows the table entry of the vertex's group. A group past the end of the
        // table counts as 1: with entries 1 and 3, group 1 gives 3 and group 5 gives 1.
        uint32_t t = out.group < src->m_groupTransformCount.Count()
                         ? src->m_groupTransformCount[out.group]
                         : 1;
        out.color = IMdlTexGroupColor(t);
    }
    // Without a group word every vertex is in group 0: one group.
    const uint32_t groups = layout.group >= 0 ? src->m_groupCount : 1;
    // Vertex order and count are unchanged, so the source's indices fit as they are. They still
    // belong to the source geoset, so only the vertices are adopted.
    return GrGeosetCreateGroups(n, MDL_GROUP_VERTEX_FORMAT, vertices, src->m_indexCount,
                                src->m_indices, groups, src->m_groupTransformCount.Ptr(),
                                src->m_transformIndex.Count(), src->m_transformIndex.Ptr(),
                                GR_GEOSET_ADOPT_VERTICES);
}

// The instance's own components in their order, each geoset replaced by its overlay
// geoset (with `mtl`) when it has one; null when the geometry has no geosets.
HGrModel MdlOverlayMirrorModel(CModel* model, const HGrGeoset* overlay, HGrMaterial mtl) {
    const CModelGeom* geom = model->m_geom;
    const CModelMtlSet* set = model->m_iOpaqueMtls;
    if (!geom->m_geoCount || !geom->m_geosets || !set)
        return nullptr;
    TArray<uint32_t> submodels, mtlIndices;
    // The material indices come as one list over the components, so the handles below must be
    // gathered in the same order, with missing components left out. The assertion compares the two
    // lengths but cannot notice a wrong order.
    IMdlComponents(model, &submodels, &mtlIndices);
    TArray<HHandle> handles;
    TArray<bool> replaced;
    auto add = [&](HHandle h, HHandle replacement) {
        if (h) {
            // A geoset without an overlay version keeps its place with the original handle, so the
            // later positions still match their material indices.
            handles.Add(replacement ? replacement : h);
            replaced.Add(replacement != nullptr);
        }
    };
    for (uint32_t i = 0; i < geom->m_geoCount; ++i)
        add(geom->m_geosets[i], overlay ? overlay[i] : nullptr);
    for (uint32_t i = 0; model->m_iClouds && i < geom->m_cloudCount; ++i)
        add(model->m_iClouds->entries[i].cloud, nullptr);
    for (uint32_t i = 0; model->m_iCloths && i < geom->m_clothCount; ++i)
        add(model->m_iCloths[i], nullptr);
    for (uint32_t i = 0; model->m_iLightnings && i < geom->m_lightningSystemCount; ++i)
        add(model->m_iLightnings[i], nullptr);
    for (uint32_t i = 0; model->m_iStreaks && i < geom->m_streakSystemCount; ++i)
        add(model->m_iStreaks->streaks[i], nullptr);
    ASSERT_MSG(handles.Count() == mtlIndices.Count(), "components.Count()==mtls.Count()");
    MdlOverlayParts parts;
    for (uint32_t s = 0; s < handles.Count(); ++s) {
        uint32_t index = mtlIndices[s];
        parts.Add(handles[s], replaced[s] ? mtl : index < set->count ? set->mtls[index] : nullptr);
    }
    return parts.Create(false);
}

} // namespace

// ----- per-geometry data

MdlOverlayGeom* IMdlOverlayGeom(CModelGeom* geom) {
    // Made on first use and zeroed, the state the builders start from: a hull count of 0 means not
    // tried yet, and the built flags are false.
    if (!geom->m_overlay)
        geom->m_overlay = static_cast<MdlOverlayGeom*>(MemAlloc(sizeof(MdlOverlayGeom), MEM_FLAG_ZERO));
    return geom->m_overlay;
}

void IMdlOverlayFreeGeom(CModelGeom* geom) {
    MdlOverlayGeom* ov = geom->m_overlay;
    if (!ov)
        return;
    for (int32_t h = 0; h < ov->hullCount; ++h)
        HandleCloseIfValid(ov->hullGeosets[h]);
    for (HGrGeoset g : ov->pathGeosets)
        HandleCloseIfValid(g);
    for (HGrGeoset g : ov->flatGeosets)
        HandleCloseIfValid(g);
    // One count serves both arrays, and either of them may never have been built, hence the
    // separate null tests.
    for (uint32_t i = 0; i < ov->geosetCount; ++i) {
        if (ov->normalsGeosets)
            HandleCloseIfValid(ov->normalsGeosets[i]);
        if (ov->groupGeosets)
            HandleCloseIfValid(ov->groupGeosets[i]);
    }
    MemFree(ov->hullGeosets);
    MemFree(ov->hullColors);
    MemFree(ov->normalsGeosets);
    MemFree(ov->groupGeosets);
    MemFree(ov);
    geom->m_overlay = nullptr;
}

void IMdlTexBuildHullGeosetsFrom(CModelGeom* geom, const TArray<uint32_t>& flags,
                                 const TArray<uint32_t>& planeCounts, const TArray<ModelPlane>& planes) {
    MdlOverlayGeom* ov = IMdlOverlayGeom(geom);
    // The shorter list decides how many hulls there are. The stored count may still be -1 from a
    // marked attempt; only a finished build, with a count above 0, is left alone.
    const uint32_t n = flags.Count() < planeCounts.Count() ? flags.Count() : planeCounts.Count();
    if (!n || ov->hullCount > 0)
        return;
    ov->hullCount = int32_t(n);
    ov->hullGeosets = static_cast<HGrGeoset*>(MemAlloc(sizeof(HGrGeoset) * n, MEM_FLAG_ZERO));
    ov->hullColors = static_cast<uint32_t*>(MemAlloc(sizeof(uint32_t) * n, MEM_FLAG_ZERO));
    uint64_t first = 0;
    for (uint32_t h = 0; h < n; ++h) {
        // The reader keeps whole plane groups: the counts stay within the planes.
        uint64_t count = planeCounts[h];
        // Cuts a group that runs past the end: with 10 planes and counts of 6 and 6 the second
        // hull gets 4 planes, and a third would get 0.
        if (first + count > planes.Count())
            count = first < planes.Count() ? planes.Count() - first : 0;
        // The planes are read in place as MdlHullPlane, so the two structs must match field by
        // field; this checks only their size.
        static_assert(sizeof(ModelPlane) == sizeof(MdlHullPlane));
        ov->hullGeosets[h] = IMdlTexBuildHullGeoset(
            reinterpret_cast<const MdlHullPlane*>(planes.Ptr() + first), uint32_t(count));
        ov->hullColors[h] = IMdlTexHullColor(flags[h]);
        first += count;
    }
}

void IMdlTexBuildHullGeosets(CModelGeom* geom, const char16_t* fileName) {
    TArray<uint32_t> flags, counts;
    TArray<ModelPlane> planes;
    if (IMdlOverlayReadHulls(fileName, &flags, &counts, &planes))
        IMdlTexBuildHullGeosetsFrom(geom, flags, counts, planes);
}

void IMdlTexBuildPathGeosetsFrom(CModelGeom* geom, const TArray<ModelPathPoint>& points) {
    MdlOverlayGeom* ov = IMdlOverlayGeom(geom);
    if (ov->pathsBuilt)
        return;
    ov->pathsBuilt = true;
    MdlOverlayMesh walls[2];
    IMdlTexPathWalls(points.Ptr(), points.Count(), walls);
    for (int i = 0; i < 2; ++i)
        ov->pathGeosets[i] = MdlMeshGeoset(walls[i]);
}

void IMdlTexBuildFlatPathGeosetsFrom(CModelGeom* geom, const TArray<ModelPathPoint>& points) {
    MdlOverlayGeom* ov = IMdlOverlayGeom(geom);
    if (ov->flatBuilt)
        return;
    ov->flatBuilt = true;
    MdlOverlayMesh flat[3];
    IMdlTexPathStrips(points.Ptr(), points.Count(), flat);
    for (int i = 0; i < 3; ++i)
        ov->flatGeosets[i] = MdlMeshGeoset(flat[i]);
}

void IMdlTexBuildPathGeosets(CModelGeom* geom, const char16_t* fileName) {
    TArray<ModelPathPoint> points;
    // A failed read is not told apart from a file without paths. The builder runs either way and
    // marks the geometry as built, so the file is not opened again for this view.
    IMdlOverlayReadPaths(fileName, &points);
    IMdlTexBuildPathGeosetsFrom(geom, points);
}

void IMdlTexBuildFlatPathGeosets(CModelGeom* geom, const char16_t* fileName) {
    TArray<ModelPathPoint> points;
    IMdlOverlayReadPaths(fileName, &points);
    IMdlTexBuildFlatPathGeosetsFrom(geom, points);
}

// ----- per-instance models

HGrModel IMdlTexBuildHullModel(CModel* model) {
    MdlOverlayNeedHulls(model);
    MdlOverlayParts parts;
    MdlOverlayAddHulls(IMdlOverlayGeom(model->m_geom), &parts);
    return parts.Create(true);
}

HGrModel IMdlTexBuildPathModel(CModel* model) {
    MdlOverlayNeedPaths(model);
    MdlOverlayParts parts;
    MdlOverlayAddPaths(model->m_geom, IMdlOverlayGeom(model->m_geom), &parts);
    return parts.Create(false);
}

HGrModel IMdlTexBuildPathCollisionModel(CModel* model) {
    MdlOverlayNeedPaths(model);
    MdlOverlayNeedHulls(model);
    const MdlOverlayGeom* ov = IMdlOverlayGeom(model->m_geom);
    MdlOverlayParts parts;
    MdlOverlayAddPaths(model->m_geom, ov, &parts);
    MdlOverlayAddHulls(ov, &parts);
    // The colours are passed for the sake of the hulls; the path parts went in with the default
    // opaque white.
    return parts.Create(true);
}

HGrModel IMdlTexBuildNormalsModel(CModel* model) {
    CModelGeom* geom = model->m_geom;
    MdlOverlayGeom* ov = IMdlOverlayGeom(geom);
    // While the geometry has no geosets the flag stays clear and nothing is allocated; the mirror
    // model is null in that case too.
    if (!ov->normalsBuilt && geom->m_geoCount && geom->m_geosets) {
        ov->normalsBuilt = true;
        ov->geosetCount = geom->m_geoCount;
        ov->normalsGeosets =
            static_cast<HGrGeoset*>(MemAlloc(sizeof(HGrGeoset) * geom->m_geoCount, MEM_FLAG_ZERO));
        for (uint32_t i = 0; i < geom->m_geoCount; ++i)
            if (const CIGrGeosetData* src = MdlOverlaySource(geom, i))
                ov->normalsGeosets[i] = MdlOverlayNormalsGeoset(src);
    }
    return MdlOverlayMirrorModel(model, ov->normalsGeosets, IMdlTexGetResources().line);
}

HGrModel IMdlTexBuildGroupColourModel(CModel* model) {
    CModelGeom* geom = model->m_geom;
    MdlOverlayGeom* ov = IMdlOverlayGeom(geom);
    if (!ov->groupsBuilt && geom->m_geoCount && geom->m_geosets) {
        ov->groupsBuilt = true;
        ov->geosetCount = geom->m_geoCount;
        ov->groupGeosets =
            static_cast<HGrGeoset*>(MemAlloc(sizeof(HGrGeoset) * geom->m_geoCount, MEM_FLAG_ZERO));
        for (uint32_t i = 0; i < geom->m_geoCount; ++i)
            if (const CIGrGeosetData* src = MdlOverlaySource(geom, i))
                ov->groupGeosets[i] = MdlOverlayGroupGeoset(src);
    }
    return MdlOverlayMirrorModel(model, ov->groupGeosets, IMdlTexGetResources().fallback);
}

HGrModel IMdlTexBuildCylinderModel(float radius, float height, float value) {
    // Height extends towards negative z. A height of 80 with a value of 10 spans -80 to -10, and
    // with a value of 0 or less -80 to 0; a height of -50 spans 0 to 50.
    Coord2f extent = height >= 0 ? (value > 0 ? Coord2f{-height, -value} : Coord2f{-height, 0})
                                 : Coord2f{0, -height};
    HGrMaterial mtl = GrMaterialCreateColor(0x80808080);
    HGrModel cylinder = GrBuildCylinder({0, 0}, radius, extent, MDL_OVERLAY_SIDES, mtl);
    if (cylinder) {
        // The cylinder takes its world transform from a pushed identity, not from whatever matrix
        // is current; the pop gives the caller's matrix back.
        GrTransformPush(GR_TRANSFORM_WORLD);
        GrTransformSetIdentity(GR_TRANSFORM_WORLD);
        GrModelSetWorldTransform(cylinder, 0);
        GrTransformPop(GR_TRANSFORM_WORLD, 1);
    }
    HandleClose(mtl);
    return cylinder;
}

HGrModel IMdlTexBuildEventModel(uint32_t count, const uint8_t* events) {
    if (!count || !events)
        return nullptr;
    HGrMaterial boxMtl = GrMaterialCreateColorEx(0xA80000FF, 0x180, 0);
    HGrMaterial ringMtl = GrMaterialCreateColorEx(0x7F00FF00, 0x140, 0);
    MdlOverlayParts parts;
    for (uint32_t e = 0; e < count; ++e) {
        // Records lie 18 bytes apart and so are not aligned for floats; each is copied into a
        // local before it is read.
        MdlFileSoundEvent event;
        std::memcpy(&event, events + 18 * uint64_t(e), 18);
        const float x = event.x, y = event.y, z = event.z;
        // The volume serves as the radius of the ring, and exactly 0 is drawn as 1080. The ring
        // reaches from the event point to 50 units above it.
        const float radius = event.volume != 0.0f ? event.volume : 1080.0f;
        parts.Add(GrBuildBox({x - 5, y - 5, z - 5}, {x + 5, y + 5, z + 5}), boxMtl);
        parts.Add(GrBuildCylinderGeoset({x, y}, radius, {z, z - 50}, MDL_OVERLAY_SIDES), ringMtl);
    }
    HGrModel made = parts.Create(false);
    // These geosets were made for this one model and are not kept in the geometry record, so their
    // handles are closed here, whether or not the model was made.
    for (HHandle g : parts.geometry)
        HandleClose(g);
    HandleClose(boxMtl);
    HandleClose(ringMtl);
    return made;
}

// The caller has to close the former overlay model and clear the pointer first. The result is 1
// for every kind in range, even when the instance has no data for it and m_grEffectModel ends up
// null.
uint32_t IMdlTexBuildEffectModel(CModel* model, uint32_t kind) {
    ASSERT(PropIsInteractive());
    ASSERT_MSG(!model->m_grEffectModel, "!m_grEffectModel");
    if (kind < 1 || kind > MDL_OVERLAY_KINDS)
        return 0;
    CModelGeom* geom = model->m_geom;
    const CModelSkel* skel = model->m_skel;
    const MdlTexResources& res = IMdlTexGetResources();
    HGrModel made = nullptr;
    switch (kind) {
    case 1:
        made = IMdlTexBuildHullModel(model);
        break;
    case 2:
        made = IMdlTexBuildPathModel(model);
        break;
    case 3:
        made = IMdlTexBuildPathCollisionModel(model);
        break;
    case 4: {
        // The builder tests this flag as well, but only after the file has been read; testing it
        // here saves the read.
        if (!IMdlOverlayGeom(geom)->flatBuilt)
            IMdlTexBuildFlatPathGeosets(geom, MdlOverlayFileName(model));
        const MdlOverlayGeom* ov = IMdlOverlayGeom(geom);
        MdlOverlayParts parts;
        parts.Add(ov->flatGeosets[0], res.red);
        parts.Add(ov->flatGeosets[1], res.green);
        parts.Add(ov->flatGeosets[2], res.whiteMtl);
        made = parts.Create(false);
        break;
    }
    case 5:
    case 6:
        made = kind == 5 ? IMdlTexBuildNormalsModel(model) : IMdlTexBuildGroupColourModel(model);
        // These two views mirror the instance's own components with their transform groups.
        // IMdlTexSetEffectModel and IMdlTexRebuildEffectModel clear the flag again before the next
        // build.
        if (made)
            model->m_flags |= MODEL_INSTANCE_FLAG_EFFECT_BONES;
        break;
    case 7:
    case 8: {
        // Kind 7 shows cylinder 0 and kind 8 cylinder 1. An offset above 0 raises the lower end of
        // the cylinder.
        const MdlCylinder& c = skel->m_cylinders[kind - 7];
        made = IMdlTexBuildCylinderModel(c.radius, c.height, c.offset);
        ASSERT_MSG(made, "m_grEffectModel");
        break;
    }
    case 9:
        // Any number of lights gives the same single column at the origin, with radius 100 and z
        // from -5000 to 5000; only a count of 0 leaves it out.
        if (geom->m_lightCount) {
            HGrMaterial mtl = GrMaterialCreateColorEx(0xA8FFFF00, 0x100, 0);
            made = GrBuildCylinder({0, 0}, 100, {-5000, 5000}, MDL_OVERLAY_SIDES, mtl);
            HandleClose(mtl);
        }
        break;
    case 10:
        // The block starts with 4 bytes per event and the 18-byte records follow: with 3 events
        // they begin at byte 12, and the last one at byte 48.
        made = IMdlTexBuildEventModel(skel->m_soundEventCount,
                                      skel->m_soundEvents
                                          ? skel->m_soundEvents + 4 * uint64_t(skel->m_soundEventCount)
                                          : nullptr);
        break;
    }
    if (made) {
        model->m_flags |= MODEL_INSTANCE_FLAG_DIRTY;
        const char16_t* name = MdlOverlayFileName(model);
        // An instance without a file name uses 0 for the file id, so the overlay bits are set in
        // every case.
        GrModelSetUserData(made, (name ? ExtractArchiveFileId(name, nullptr) : 0) |
                                     MDL_OVERLAY_USER_DATA);
    }
    model->m_grEffectModel = made;
    return 1;
}

void IMdlTexSetEffectModel(CModel* model, uint32_t kind) {
    // The old model has to go first, because IMdlTexBuildEffectModel asserts that m_grEffectModel
    // is empty.
    if (model->m_effectModelKind) {
        HandleCloseIfValid(model->m_grEffectModel);
        model->m_grEffectModel = nullptr;
        model->m_flags &= ~uint32_t(MODEL_INSTANCE_FLAG_EFFECT_BONES);
    }
    // Kind 0 switches the overlay off: it is stored, and the builder returns without making
    // anything. Any other kind is remembered for IMdlTexRebuildEffectModel.
    model->m_effectModelKind = kind;
    IMdlTexBuildEffectModel(model, kind);
}

void IMdlTexRebuildEffectModel(CModel* model) {
    if (!model->m_effectModelKind)
        return;
    // Only the instance's overlay model is made anew. Hulls, walls, strips and lines already built
    // stay in the geometry record and are used again.
    HandleCloseIfValid(model->m_grEffectModel);
    model->m_grEffectModel = nullptr;
    model->m_flags &= ~uint32_t(MODEL_INSTANCE_FLAG_EFFECT_BONES);
    IMdlTexBuildEffectModel(model, model->m_effectModelKind);
}

void ModelSetEffectModel(HModel model, uint32_t kind) {
    CModel* ptr = ModelGet(model);
    ASSERT(ptr);
    IMdlTexSetEffectModel(ptr, kind);
}
