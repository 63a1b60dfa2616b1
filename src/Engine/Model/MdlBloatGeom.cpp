// Chunk 3000: the compressed geometry expanded into the runtime chunk 4000. Sections
// are copied after their sizes are checked; geosets are decoded, interleaved into
// graphics vertices and given their reduced index lists.
#include "Engine/Model/MdlBloatInt.h"

#include "Base/Rtl/Err.h"
#include "Base/Rtl/Log.h"
#include "Engine/Gr/GrFvf.h"
#include "Engine/Model/MdlExpand.h"
#include "Engine/Model/MdlFile.h"
#include "Engine/Model/MdlFvf.h"
#include "Engine/Services/MeshReduce/MeshReduce.h"

namespace {

// Reads the compressed chunk from front to back with one cursor and appends the runtime form to
// one output. The sections carry no offsets, so each starts where the one before ended and their
// order is fixed. IMdlBloatGeometry reserves the runtime header first, MdlBgeoSections stores the
// counts it meets in a local header, and that header is copied into the reserved space at the end.
// A section that does not fit, or input left over, fails the chunk and empties the output.
constexpr uint32_t MDL_BGEO_HEADER = 48;
constexpr uint32_t MDL_BGEO_GEOSET_HEADER = 32;
constexpr float MDL_BGEO_WELD_TOLERANCE = 0.1f;
constexpr float MDL_BGEO_WEIGHT = 100.0f;

// Copies bytes from the input to the output; false when they run past the input.
bool MdlBgeoCopy(CMdlBloatIn* in, CMdlBloatOut* out, uint64_t bytes) {
    const uint8_t* at = in->Take(bytes);
    if (!at)
        return false;
    out->Put(at, bytes);
    return out->Ok();
}

// count records of a fixed header and a body that the rule measures, copied.
template <class Rule>
bool MdlBgeoCopyRecords(CMdlBloatIn* in, CMdlBloatOut* out, uint32_t count, uint32_t headerBytes,
                        Rule rule) {
    // All records are walked before any is copied, so one Put moves the whole run. A count too
    // large for the data stops at the first record that does not fit.
    const uint8_t* start = in->Pos();
    for (uint32_t i = 0; i < count; ++i) {
        const uint8_t* header = in->Take(headerBytes);
        if (!header || !in->Take(rule(header)))
            return false;
    }
    out->Put(start, uint64_t(in->Pos() - start));
    return out->Ok();
}

// With 4 vertices the indices 0 to 3 pass and 4 fails.
bool MdlBgeoIndicesOk(const uint16_t* indices, uint32_t count, uint32_t vertexCount) {
    for (uint32_t i = 0; i < count; ++i)
        if (indices[i] >= vertexCount)
            return false;
    return true;
}

// One compressed geoset into its runtime record.
bool MdlBgeoGeoset(CMdlBloatIn* in, CMdlBloatOut* out, uint32_t sectionFlags, float bound1,
                   float bound2) {
    const uint8_t* header = in->Take(MDL_BGEO_GEOSET_HEADER);
    if (!header)
        return false;
    uint32_t flags = MdlBloatGet<uint32_t>(header);
    uint32_t value = MdlBloatGet<uint32_t>(header + 4);
    uint32_t indexCount = MdlBloatGet<uint32_t>(header + 8);
    uint32_t vertexCount = MdlBloatGet<uint32_t>(header + 12);
    uint32_t sets = MdlBloatGet<uint32_t>(header + 16);
    uint32_t groupCount = MdlBloatGet<uint32_t>(header + 20);
    uint32_t paletteCount = MdlBloatGet<uint32_t>(header + 24);
    uint32_t seamCount = MdlBloatGet<uint32_t>(header + 28);
    // The runtime keeps 16-bit indices and material numbers; the layout has 8 sets.
    if (!indexCount || indexCount > MDLEXP_GEOSET_MAX_TRIS || !vertexCount || value > 0xFFFF ||
        sets > GR_FVF_TEXCOORD_SETS)
        return false;

    const uint8_t* indexBytes = in->Take(2 * uint64_t(indexCount));
    const uint8_t* positionBytes = in->Take(12 * uint64_t(vertexCount));
    if (!indexBytes || !positionBytes)
        return false;
    TArray<uint16_t> indices;
    indices.SetCount(indexCount, indexCount);
    std::memcpy(indices.Ptr(), indexBytes, 2 * size_t(indexCount));
    if (!MdlBgeoIndicesOk(indices.Ptr(), indexCount, vertexCount))
        return false;

    // Positions and normals are always there; flags 0x8 and 0x10 add one stream each. With both
    // flags and 100 vertices the array holds 1,200 floats, with normals at 300 and the extras at
    // 600 and 900. With 0x10 alone its stream moves up to 600.
    uint32_t streams = 2 + ((flags & 0x8) ? 1 : 0) + ((flags & 0x10) ? 1 : 0);
    TArray<float> vectors; // positions, normals, extra vectors: 3 floats per vertex each
    // The product fits 32 bits: 12 bytes per vertex were already taken from a chunk whose size is
    // 32-bit, and at most 4 streams of 3 floats make the same 12 per vertex.
    vectors.SetCount(uint32_t(3 * uint64_t(vertexCount) * streams),
                     uint32_t(3 * uint64_t(vertexCount) * streams));
    float* positions = vectors.Ptr();
    std::memcpy(positions, positionBytes, 12 * size_t(vertexCount));
    float* normals = positions + 3 * size_t(vertexCount);
    float* extra1 = (flags & 0x8) ? normals + 3 * size_t(vertexCount) : nullptr;
    float* extra2 =
        (flags & 0x10) ? (extra1 ? extra1 : normals) + 3 * size_t(vertexCount) : nullptr;
    // The decoders work on a bare pointer and move it past what they used; SetPos below hands it
    // back to the reader. Their order is the order of the data.
    const uint8_t* cursor = in->Pos();
    if (!MdlExpandNormals(&cursor, in->End(), vertexCount, normals) ||
        (extra1 && !MdlExpandNormals(&cursor, in->End(), vertexCount, extra1)) ||
        (extra2 && !MdlExpandNormals(&cursor, in->End(), vertexCount, extra2)))
        return false;
    // All sets are decoded as one run, one whole set after another. With 2 sets of 100 vertices
    // that is 200 pairs, and the second set starts at float 200.
    uint64_t pairs = uint64_t(sets) * vertexCount;
    TArray<float> coords;
    coords.SetCount(uint32_t(2 * pairs), uint32_t(2 * pairs));
    if (pairs && !MdlExpandTexCoords(&cursor, in->End(), uint32_t(pairs), coords.Ptr()))
        return false;
    in->SetPos(cursor);
    // Sets the geoset does not have stay null.
    const float* texCoords[GR_FVF_TEXCOORD_SETS] = {};
    for (uint32_t set = 0; set < sets; ++set)
        texCoords[set] = coords.Ptr() + 2 * uint64_t(set) * vertexCount;

    // Four tables follow each other: a 16-bit vertex count per group, a byte per group, a byte per
    // palette entry and 12 bytes per seam.
    const uint8_t* groupVertices = in->Take(2 * uint64_t(groupCount));
    const uint8_t* groupBones = in->Take(groupCount);
    const uint8_t* palette = in->Take(paletteCount);
    const uint8_t* seams = in->Take(12 * uint64_t(seamCount));
    if (!groupVertices || !groupBones || !palette || !seams)
        return false;
    TArray<uint32_t> groupRuns;
    groupRuns.SetCount(groupCount, groupCount);
    for (uint32_t g = 0; g < groupCount; ++g)
        groupRuns[g] = MdlBloatGet<uint16_t>(groupVertices + 2 * g);

    uint32_t modelFvf = 0, stride = 0;
    ModelFvfFromDesc(true, flags & 0x8, extra2, sectionFlags & 0x1, sets, groupCount, &modelFvf,
                     &stride);
    uint32_t grFvf = ModelFvfToGr(modelFvf);
    // The stride and the format come from two separate calculations, and the conversion below is
    // given both, so they have to agree.
    ASSERT_MSG(stride == GrFvfGetVertexSize(grFvf), "mdlVertexStride==grVertexStride");
    TArray<uint8_t> vertices;
    uint64_t vertexBytes = uint64_t(stride) * vertexCount;
    // Tested before the size is narrowed to 32 bits for SetCount.
    if (vertexBytes > MDL_BLOAT_CHUNK_LIMIT)
        return false;
    vertices.SetCount(uint32_t(vertexBytes), uint32_t(vertexBytes));
    std::memset(vertices.Ptr(), 0, size_t(vertexBytes));
    ModelFvfConvert(vertices.Ptr(), grFvf, stride, vertexCount, positions, normals, extra1, extra2,
                    texCoords, groupCount, groupRuns.Ptr());

    // Reduced levels: each from level 0, kept only when it saves a tenth. A result can
    // never hold more indices than level 0, so one that does not shrink a geoset of the
    // full 65,535 indices is simply not taken.
    float bounds[2] = {(flags & 0x2) ? 0.0f : bound1, (flags & 0x4) ? 0.0f : bound2};
    TArray<uint16_t> reduced[2];
    // Starts with every level equal to the full list, which is what stays if no reduction is made
    // or kept.
    uint32_t counts[3] = {indexCount, indexCount, indexCount};
    bool reduce = bounds[0] != 0.0f || bounds[1] != 0.0f;
    if (reduce && indexCount % 3 != 0) {
        // Not whole triangles: the geoset keeps its one list for every level.
        LogMsg(LOG_ERROR, "MdlBloat: geoset of %u indices is not whole triangles; not reduced",
               indexCount);
        reduce = false;
    }
    if (reduce) {
        // Built once and shared, since both levels are reduced from the same full list.
        MeshReduceAdjacency adjacency;
        MeshReduceAdjBuild(stride, vertexCount, vertices.Ptr(), indexCount, indices.Ptr(),
                           MDL_BGEO_WELD_TOLERANCE, &adjacency);
        // The first word of each seam record goes into the list of locked vertices handed to the
        // reducer.
        TArray<uint16_t> locks;
        for (uint32_t s = 0; s < seamCount; ++s)
            locks.Add(uint16_t(MdlBloatGet<uint32_t>(seams + 12 * uint64_t(s))));
        for (uint32_t level = 0; level < 2; ++level)
            if (bounds[level] != 0.0f)
                MeshReduceRun(grFvf, vertexCount, vertices.Ptr(), indexCount, indices.Ptr(),
                              locks.Count(), locks.Ptr(), adjacency, bounds[level], MDL_BGEO_WEIGHT,
                              MDL_BGEO_WEIGHT, &reduced[level]);
        // Both levels are measured against the full list. Of 3,000 indices the limit is 2,700, so
        // a result of 2,697 is kept and one of 2,703 is not.
        double keep = 0.9 * double(indexCount);
        if (bounds[0] != 0.0f && double(reduced[0].Count()) < keep)
            counts[1] = reduced[0].Count();
        // A second level that is off or saves too little falls back to the first level's count:
        // 3,000 indices reduced to 1,500 and 2,800 give 3,000, 1,500 and 1,500.
        counts[2] = counts[1];
        if (bounds[1] != 0.0f && double(reduced[1].Count()) < keep)
            counts[2] = reduced[1].Count();
    }

    MdlFileGeosetHeader runtime{uint16_t(value),
                                uint16_t((flags & 0x20) ? 1 : 0),
                                {counts[0], counts[1], counts[2]},
                                vertexCount,
                                modelFvf,
                                groupCount,
                                paletteCount,
                                seamCount};
    out->Value(runtime);
    out->Put(indices.Ptr(), 2 * uint64_t(counts[0]));
    // A level with the same count as the one before gets no list of its own. Counts of 3,000,
    // 1,500 and 1,500 store 4,500 indices, not 6,000.
    if (counts[1] != counts[0])
        out->Put(reduced[0].Ptr(), 2 * uint64_t(counts[1]));
    if (counts[2] != counts[1])
        out->Put(reduced[1].Ptr(), 2 * uint64_t(counts[2]));
    out->Put(vertices.Ptr(), vertexBytes);
    // Group and palette bytes are widened to 32-bit words for the runtime record.
    for (uint32_t g = 0; g < groupCount; ++g)
        out->Value(uint32_t(groupBones[g]));
    for (uint32_t p = 0; p < paletteCount; ++p)
        out->Value(uint32_t(palette[p]));
    out->Put(seams, 12 * uint64_t(seamCount));
    // The output stays failed after the first write past the limit and ignores later ones, so one
    // test here covers all of them.
    return out->Ok();
}

// Most sections hang on a bit of the section flags, the two material sections on counts in the
// header. Count words are read but not copied; the runtime keeps them in the header, and each is
// checked first against the width of its field or a lower limit.
bool MdlBgeoSections(CMdlBloatIn* in, CMdlBloatOut* out, MdlFileGeomHeader* h) {
    uint32_t flags = h->sectionFlags;
    uint32_t count = 0;
    if (flags & 0x2) {
        if (!in->U32(&count) || count > 4 || !MdlBgeoCopy(in, out, 28 * uint64_t(count)))
            return false;
        h->lightCount = uint8_t(count);
    }
    if (flags & 0x40) {
        // The body has 7 bytes for each unit of the third header word and 8 for each of the last
        // three. Words of 2, 1, 0 and 3 give 14 + 32 = 46 bytes after the 24-byte header.
        auto rule = [](const uint8_t* at) {
            return 7 * uint64_t(MdlBloatGet<uint32_t>(at + 8)) +
                   8 * (uint64_t(MdlBloatGet<uint32_t>(at + 12)) + MdlBloatGet<uint32_t>(at + 16) +
                        MdlBloatGet<uint32_t>(at + 20));
        };
        if (!in->U32(&count) || count > 0xFFFF || !MdlBgeoCopyRecords(in, out, count, 24, rule))
            return false;
        h->lightAnimCount = uint16_t(count);
    }
    if (h->layeredMtlCount) {
        if (h->layeredMtlCount == 255 || h->layeredTexCount > MDL_MAX_LAYERED_TEXTURES ||
            h->texModePresent > MDL_MAX_TEXTURE_MODE)
            return false;
        // The texture mode adds one byte per texture: 2 materials and 3 textures take 16 + 30
        // bytes with it and 16 + 27 without.
        uint64_t texBytes = h->texModePresent ? 10 : 9;
        if (!MdlBgeoCopy(in, out, 8 * uint64_t(h->layeredMtlCount) + texBytes * h->layeredTexCount))
            return false;
    }
    if (h->binaryMtlCount) {
        if (h->binaryMtlCount == 255 || h->binaryConstCount > 255 || h->binaryParamCount > 255)
            return false;
        uint64_t texBytes = h->texModePresent ? 4 : 3;
        // Remembers where the section starts, because its length is known only after the strings
        // have been walked.
        const uint8_t* start = in->Pos();
        if (!in->Take(9 * uint64_t(h->binaryMtlCount) + texBytes * h->binaryTexCount +
                      8 * uint64_t(h->binaryConstCount)))
            return false;
        for (uint32_t c = 0; c < h->binaryConstCount; ++c) {
            const uint8_t* text = in->Pos();
            // One zero-terminated string per constant. The search stops at the end of the input,
            // so an unterminated string fails instead of running on.
            const void* zero = std::memchr(text, 0, size_t(in->Left()));
            if (!zero)
                return false;
            in->Take(uint64_t(static_cast<const uint8_t*>(zero) - text) + 1);
        }
        if (!in->Take(8 * uint64_t(h->binaryParamCount)))
            return false;
        out->Put(start, uint64_t(in->Pos() - start));
    }
    if (flags & 0x20) {
        uint32_t size = 0;
        if (!in->U32(&size) || !in->U32(&count) || !count)
            return false;
        const uint8_t* section = in->Take(size);
        if (!section)
            return false;
        // An offset and not a pointer, since the output may move as it grows. The 8 bytes reserved
        // here are filled once the expanded size is known.
        uint32_t at = out->Count();
        out->Grow(8);
        if (!out->Ok() || !MdlClothExpand(section, section + size, count, out))
            return false;
        // The size leaves out these two words: starting at 100 and ending at 408 gives 300.
        uint32_t words[2] = {out->Count() - at - 8, count};
        std::memcpy(out->At(at), words, 8);
    }
    if (flags & 0x80) {
        // All three counts must be at least one, but just the number of systems goes into the
        // header.
        uint32_t systems = 0, sources = 0, targets = 0;
        if (!in->U32(&systems) || !in->U32(&sources) || !in->U32(&targets) || !systems ||
            !sources || !targets || systems > 0xFFFF ||
            !MdlBgeoCopy(in, out,
                         48 * uint64_t(systems) + 24 * uint64_t(sources) + 16 * uint64_t(targets)))
            return false;
        h->lightningCount = uint16_t(systems);
    }
    if (flags & 0x8) {
        if (!in->U32(&count) || count > MDL_MAX_GEOSETS)
            return false;
        // Geosets have no size word, so one that fails leaves no way to find the next and the
        // whole chunk fails.
        for (uint32_t g = 0; g < count; ++g)
            if (!MdlBgeoGeoset(in, out, flags, h->reduceError1, h->reduceError2))
                return false;
        h->geoCount = count;
    }
    if (flags & 0x10) {
        // Two bytes for each unit of the first word and 12 for each of the second: 36 and 8 give
        // 72 + 96 = 168.
        auto rule = [](const uint8_t* at) {
            return 2 * uint64_t(MdlBloatGet<uint32_t>(at)) +
                   12 * uint64_t(MdlBloatGet<uint32_t>(at + 4));
        };
        if (!in->U32(&count) || count > 0xFFFF || !MdlBgeoCopyRecords(in, out, count, 8, rule))
            return false;
        h->collisionCount = uint16_t(count);
    }
    if (flags & 0x400) {
        // The same body as above, but the header has a word in front, so both counts sit 4 bytes
        // later.
        auto rule = [](const uint8_t* at) {
            return 2 * uint64_t(MdlBloatGet<uint32_t>(at + 4)) +
                   12 * uint64_t(MdlBloatGet<uint32_t>(at + 8));
        };
        if (!in->U32(&count) || count > 0xFFFF || !MdlBgeoCopyRecords(in, out, count, 12, rule))
            return false;
        h->posGeoCount = uint16_t(count);
    }
    if (flags & 0x200) {
        uint32_t streaks = 0, emitters = 0;
        if (!in->U32(&streaks) || !in->U32(&emitters) || streaks < 1 || streaks > 32 ||
            emitters < 1 || emitters > 255 ||
            !MdlBgeoCopy(in, out, 16 * uint64_t(streaks) + 84 * uint64_t(emitters)))
            return false;
        h->streakCount = uint8_t(streaks);
        h->streakEmitterCount = uint8_t(emitters);
    }
    if (flags & 0x100) {
        auto rule = [](const uint8_t* at) { return 8 * uint64_t(MdlBloatGet<uint32_t>(at)); };
        // No upper limit on the count is needed: every record takes at least 4 bytes, so the input
        // runs out first.
        if (!in->U32(&count) || !MdlBgeoCopyRecords(in, out, count, 4, rule))
            return false;
        h->visListCount = count;
    }
    if (flags & 0x4) {
        // In order: the bytes to copy, two counts that may not be zero, and one that may.
        uint32_t words[4];
        for (uint32_t& word : words)
            if (!in->U32(&word))
                return false;
        if (!words[1] || !words[2] || !MdlBgeoCopy(in, out, words[0]))
            return false;
        h->emitterBlockBytes = words[0];
        h->cloudCount = words[1];
        h->emitterCount = words[2];
        h->obPlaneCount = words[3];
    }
    // The sections must use up the input exactly; left-over bytes mean that flags and data
    // disagree.
    return in->Left() == 0 && out->Ok();
}

} // namespace

bool IMdlBloatGeometry(const uint8_t* data, uint32_t bytes, TArray<uint8_t>* out,
                       uint32_t* classFlags) {
    out->Shrink(0);
    // Counts as success with no output, and leaves the caller's class flags as they were.
    if (bytes < 5)
        return true;
    CMdlBloatIn in(data, bytes);
    const uint8_t* header = in.Take(MDL_BGEO_HEADER);
    if (!header)
        return false;
    MdlFileGeomHeader h{};
    // Copied first so that the class flags reach the caller even when a later section fails.
    std::memcpy(&h, header, MDL_BGEO_HEADER);
    *classFlags = h.classFlags;
    CMdlBloatOut put(out);
    // Holds the header's place; it can be filled only after the sections have supplied their
    // counts.
    put.Grow(sizeof(h));
    if (!MdlBgeoSections(&in, &put, &h)) {
        out->Shrink(0);
        return false;
    }
    // The pointer is fetched again here, since the buffer may have moved while the sections were
    // added.
    std::memcpy(out->Ptr(), &h, sizeof(h));
    return true;
}
