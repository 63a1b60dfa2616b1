// Cluster models: per model file one geoset, one texture shared by the files that name
// the same texture file, and two flags.
#include "Engine/Model/MdlCluster.h"

#include "Base/Rtl/Array.h"
#include "Base/Rtl/Err.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/Path.h"
#include "Base/Rtl/Prop.h"
#include "Base/Rtl/Str.h"
#include "Engine/Gr/GrFvf.h"
#include "Engine/Gr/GrMat.h"
#include "Engine/Model/MdlFile.h"
#include "Engine/Model/MdlModel.h"
#include "Engine/Model/MdlTex.h"

#include <cstring>

namespace {

constexpr uint32_t kClusterTexFlagsAllowed = 0x40000;
constexpr uint32_t kClusterTexOperation = 7;
constexpr uint32_t kClusterTextureFlags = 2;

struct ClusterTexture {
    const char16_t* basePath;
    uint32_t dirChars;
    const char16_t* name;
    int32_t word;
};

// A single geoset with a single simple material.
bool ClusterQualifies(const CModelGeom* geom) {
    const MdlLayeredMtls& layered = geom->m_layeredMtls;
    const MdlBinaryMtls& binary = geom->m_binaryMtls;
    if (geom->m_geoCount != 1 || layered.mtlCount + binary.mtlCount != 1 || layered.texMode ||
        binary.texMode)
        return false;
    if (!layered.mtlCount)
        return true;
    if (layered.Mtl(0)[MDL_LMTL_RENDER_FLAGS] & ~GR_MATERIAL_DISABLE_CULLING)
        return false;
    // A material without layers has no first layer to judge.
    const uint32_t first = IMdlTexFirstLayer(geom, 0);
    if (!layered.Mtl(0)[MDL_LMTL_TEX_COUNT] || first >= layered.texCount)
        return false;
    return !(layered.Tex(MDL_LTEX_FLAGS)[first] & ~kClusterTexFlagsAllowed) &&
           layered.Tex(MDL_LTEX_OPERATION)[first] == kClusterTexOperation;
}

void ClusterLog(uint32_t severity, const char* format, const char16_t* fileName,
                const char* extra) {
    char16_t* shown = FileMakeDisplayName(fileName);
    if (extra)
        LogMsg(severity, format, shown, extra);
    else
        LogMsg(severity, format, shown);
    MemFree(shown);
}

bool ClusterSameName(const char16_t* a, const char16_t* b) {
    if (!a || !b)
        return a == b;
    return StrCmpI(a, b) == 0;
}

// The index of the texture the file names, loading it when no earlier file named it.
uint32_t ClusterTextureIndex(TArray<ClusterTexture>* list, TArray<HGrTexture>* loaded,
                             const char16_t* fileName, const CModelGeom* geom) {
    const char16_t* name = geom->m_texNames.count ? geom->m_texNames.names[0] : nullptr;
    const char16_t* base = !name || PathIsRelative(name) ? fileName : name;
    const uint32_t dirChars = uint32_t(PathFindFileName(base) - base);
    for (uint32_t i = 0; i < list->Count(); ++i) {
        const ClusterTexture& e = (*list)[i];
        if (ClusterSameName(e.name, name) && e.dirChars == dirChars &&
            (!dirChars || StrCmpI(e.basePath, base, dirChars) == 0))
            return i;
    }
    list->Add({base, dirChars, name, -1});
    HGrTexture texture = nullptr;
    if (name) {
        char16_t path[MAX_PATH];
        if (dirChars && PathIsRelative(name)) {
            PathRemoveFileName(path, fileName, MAX_PATH);
            PathCombine(path, path, name, MAX_PATH);
        } else {
            // An absolute name is its own folder: joining it to the model's would break it.
            StrCopy(path, name, MAX_PATH);
        }
        texture = GrTextureCreateFromFile(path, kClusterTextureFlags);
    }
    loaded->Add(texture);
    return list->Count() - 1;
}

} // namespace

void ModelClusterCreate(uint32_t fileNameCount, const char16_t* const* fileNames,
                        HGrGeoset* geosets, uint32_t* textureCount, uint32_t* textureIndices,
                        HGrTexture* textures, uint32_t* clusterFlags) {
    ASSERT(PropIsInteractive());
    ASSERT_MSG(fileNameCount, "fileNameCount");
    ASSERT_MSG(fileNames, "fileNames");
    ASSERT_MSG(geosets, "geosets");
    ASSERT_MSG(textureIndices, "textureIndices");
    ASSERT_MSG(textures, "textures");
    ASSERT_MSG(clusterFlags, "clusterFlags");
    ASSERT_MSG(textureCount, "textureCount");

    // 1. Every read is started before any is waited for.
    TArray<HFile> files;
    files.SetCount(fileNameCount);
    for (uint32_t i = 0; i < fileNameCount; ++i)
        files[i] = IMdlClusterOpen(fileNames[i]);
    TArray<CModelGeom*> geoms;
    geoms.SetCount(fileNameCount);
    for (uint32_t i = 0; i < fileNameCount; ++i) {
        geoms[i] = nullptr;
        // A record already cached needs no read.
        if (!files[i] && !ModelFileIsCached(MODEL_FILE_KIND_GEOMETRY, fileNames[i]))
            continue;
        CModelGeom* geom = nullptr;
        ModelLoadFile(fileNames[i], &geom, nullptr, nullptr);
        HandleCloseIfValid(files[i]);
        files[i] = nullptr;
        if (!geom)
            continue;
        geom->AddRef();
        if (!geom->PartCount()) {
            geom->Release(true);
            continue;
        }
        geoms[i] = geom;
    }

    // 2.
    TArray<ClusterTexture> list;
    TArray<HGrTexture> loaded;
    for (uint32_t i = 0; i < fileNameCount; ++i) {
        CModelGeom* geom = geoms[i];
        clusterFlags[i] = 0;
        textureIndices[i] = 0;
        // A file that fails gets no geoset at all: callers skip it, and a stale handle
        // from an earlier call must not look like one.
        geosets[i] = nullptr;
        if (!geom)
            continue;
        if (!ClusterQualifies(geom)) {
            ClusterLog(LOG_ERROR, "Model: GetClusterInfo failed on '%S' %s", fileNames[i],
                       "(undefined)");
            continue;
        }
        if (geom->m_layeredMtls.mtlCount &&
            !(geom->m_layeredMtls.Mtl(0)[MDL_LMTL_RENDER_FLAGS] & GR_MATERIAL_DISABLE_CULLING))
            ClusterLog(LOG_PERF, "ClusterModel '%S' doesn't use GR_MATERIAL_DISABLE_CULLING",
                       fileNames[i], nullptr);
        if (!geom->m_geosets)
            IMdlBuildGeosets(geom);
        ASSERT_MSG(geom->m_geoCount == 1, "m_geoCount == 1");
        geosets[i] = geom->m_geosets[0] ? HandleDuplicate(geom->m_geosets[0]) : nullptr;
        textureIndices[i] = ClusterTextureIndex(&list, &loaded, fileNames[i], geom);
        MdlFileGeosetHeader h;
        std::memcpy(&h, geom->m_geoHdrs[0], sizeof(h));
        if (geom->m_geometryFlags & MODEL_GEOMETRY_FLAG_CLASS_1000)
            clusterFlags[i] |= MODEL_CLUSTER_FLAG_CLASS;
        if (h.fvf & (GR_FVF_TEXCOORD0 | (GR_FVF_TEXCOORD0 << 1)))
            clusterFlags[i] |= MODEL_CLUSTER_FLAG_TEXCOORDS;
    }

    // 3.
    *textureCount = list.Count();
    for (uint32_t i = 0; i < fileNameCount; ++i)
        textures[i] = i < loaded.Count() ? loaded[i] : nullptr;

    // 4. Records only this call used go now instead of waiting on the unused list.
    for (CModelGeom* geom : geoms)
        if (geom)
            geom->Release(true);
}
