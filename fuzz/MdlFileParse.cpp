// fuzz-libs: Model Gr Base
// Model and animation files: any bytes give loaded records or a failure code, never a
// crash, an assertion or a leak. A chunk file of a model type runs the loader's order
// (name lists, then chunks 4001 and 4000); a model effects file ("AMET") has its layer
// records converted; any other input is one raw chunk, its first byte choosing the
// skeleton or the geometry parser.
#include "Engine/Model/MdlFile.h"

#include "Base/Services/Riff.h"
#include "Engine/Gr/GrFvf.h"
#include "FuzzCheck.h"

#include <cstring>
#include <memory>

namespace {

void MdlFuzzNames(HRiff riff, CModelFile* file, uint32_t id, MdlNameList* list) {
    uint32_t bytes = 0;
    const void* data = RiffChunkRead(riff, id, &bytes);
    MdlReadNameList(file, data, bytes, list);
    if (data)
        RiffChunkReadEnd(riff, id);
}

uint32_t MdlFuzzChunk(HRiff riff, uint32_t id, CModelFile* file,
                      uint32_t (*parse)(CModelFile*, const void*, uint32_t)) {
    uint32_t bytes = 0;
    const void* data = RiffChunkRead(riff, id, &bytes);
    if (!data)
        return 0;
    uint32_t code = parse(file, data, bytes);
    RiffChunkReadEnd(riff, id);
    return code;
}

uint32_t MdlFuzzGeom(CModelFile* file, const void* data, uint32_t bytes) {
    return MdlParseGeometry(static_cast<CModelGeom*>(file), data, bytes);
}

uint32_t MdlFuzzSkel(CModelFile* file, const void* data, uint32_t bytes) {
    return MdlParseSkeleton(static_cast<CModelSkel*>(file), data, bytes);
}

// What the loaded records promise to the code that builds models from them.
void MdlFuzzCheckGeom(const CModelGeom* geom) {
    FuzzCheck(geom->m_geoCount <= MDL_MAX_GEOSETS);
    FuzzCheck(geom->m_boneCount <= MDL_BONE_LIMIT);
    uint32_t mtls = geom->m_layeredMtls.mtlCount + geom->m_binaryMtls.mtlCount;
    for (uint32_t i = 0; i < geom->m_geoCount; ++i) {
        MdlFileGeosetHeader h;
        std::memcpy(&h, geom->m_geoHdrs[i], sizeof(h));
        FuzzCheck(h.mtlIndex < mtls && h.indexCount[0]);
        // Seam entries one per vertex, in vertex order (combining walks them in step).
        const uint8_t* seams =
            geom->m_geoHdrs[i] + sizeof(h) + 2 * uint64_t(h.indexCount[0]) +
            (h.indexCount[1] != h.indexCount[0] ? 2 * uint64_t(h.indexCount[1]) : 0) +
            (h.indexCount[2] != h.indexCount[1] ? 2 * uint64_t(h.indexCount[2]) : 0) +
            uint64_t(h.vertexCount) * GrFvfGetVertexSize(h.fvf) +
            4 * (uint64_t(h.groupCount) + h.paletteCount);
        for (uint32_t s = 1; s < h.seamCount; ++s) {
            uint32_t a, b;
            std::memcpy(&a, seams + 12 * uint64_t(s - 1), 4);
            std::memcpy(&b, seams + 12 * uint64_t(s), 4);
            FuzzCheck(a < b);
        }
    }
    for (uint32_t e = 0; e < geom->m_emitterCount; ++e)
        FuzzCheck(geom->m_emitterCloud[e] < geom->m_cloudCount);
    for (uint32_t c = 0; c < geom->m_cloudCount; ++c) {
        float scale;
        std::memcpy(&scale, geom->m_sClouds + 88 * uint64_t(c) + 16, 4);
        FuzzCheck(scale >= 0.0f);
    }
    // Cloth groups of one to four bones that cover the palette.
    for (uint32_t i = 0; i < geom->m_clothCount; ++i) {
        MdlFileClothHeader h;
        std::memcpy(&h, geom->m_clothHdrs[i], sizeof(h));
        uint64_t bones = 0;
        for (uint32_t g = 0; g < h.groupCount; ++g) {
            uint32_t n;
            std::memcpy(&n, geom->m_clothHdrs[i] + sizeof(h) + 4 * uint64_t(g), 4);
            FuzzCheck(n >= 1 && n <= MDL_GROUP_BONE_LIMIT);
            bones += n;
        }
        FuzzCheck(bones == h.paletteCount);
    }
}

void MdlFuzzCheckSkel(const CModelSkel* skel) {
    FuzzCheck(skel->m_seqCount && skel->m_nodeCount);
    for (uint32_t i = 0; i < skel->m_seqCount; ++i)
        FuzzCheck(skel->m_seqs[i].animIndex <= skel->m_animFiles.count);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (!size || size > (1u << 24))
        return 0;
    std::unique_ptr<uint8_t[]> in(new uint8_t[size]);
    std::memcpy(in.get(), data, size);
    CModelGeom* geom = CModelGeom::Create(u"fuzz");
    CModelSkel* skel = CModelSkel::Create(u"fuzz");
    uint32_t type = RiffGetType(uint32_t(size), in.get());
    if (type == MDL_RIFF_TYPE || type == MDL_RIFF_TYPE_UI) {
        HRiff riff = RiffOpen(RIFF_OPEN_IN_PLACE, uint32_t(size), in.get());
        MdlNameList sounds{};
        MdlFuzzNames(riff, skel, MDL_CHUNK_SOUND_PATHS, &sounds);
        skel->m_soundPathCount = sounds.count;
        skel->m_soundPaths = sounds.names;
        MdlFuzzNames(riff, skel, MDL_CHUNK_ANIM_FILES, &skel->m_animFiles);
        MdlFuzzNames(riff, skel, MDL_CHUNK_SPAWN_FILES, &skel->m_spawnFiles);
        if (MdlFuzzChunk(riff, MDL_CHUNK_SKELETON, skel, MdlFuzzSkel) == MDL_LOAD_OK &&
            skel->m_seqCount)
            MdlFuzzCheckSkel(skel);
        MdlFuzzNames(riff, geom, MDL_CHUNK_TEXTURE_NAMES, &geom->m_texNames);
        MdlFuzzNames(riff, geom, MDL_CHUNK_MATERIAL_NAMES, &geom->m_mtlNames);
        if (MdlFuzzChunk(riff, MDL_CHUNK_GEOMETRY, geom, MdlFuzzGeom) == MDL_LOAD_OK)
            MdlFuzzCheckGeom(geom);
        HandleClose(riff);
    } else if (size >= 4 && !std::memcmp(in.get(), "AMET", 4)) {
        IMdlLoadConvertEffectTextures(in.get(), uint32_t(size));
    } else if (in[0] & 1) {
        if (MdlParseSkeleton(skel, in.get() + 1, uint32_t(size - 1)) == MDL_LOAD_OK)
            MdlFuzzCheckSkel(skel);
    } else if (MdlParseGeometry(geom, in.get() + 1, uint32_t(size - 1)) == MDL_LOAD_OK) {
        MdlFuzzCheckGeom(geom);
    }
    geom->Destroy();
    skel->Destroy();
    return 0;
}
