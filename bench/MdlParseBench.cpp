// bench-libs: Model Gr
// Reading a model file: a character of about 2 MB (skinned geosets with three detail
// levels, 125 animated nodes, sequences and events) opened as a chunk file and parsed into
// its geometry and skeleton records, against one memcpy of the same bytes.
#include "BenchUtil.h"
#include "Base/Services/Riff.h"
#include "Engine/Model/MdlFile.h"

#include "../tests/Engine/Model/MdlWriter.cpp"

#include <cstdio>
#include <cstring>
#include <vector>

namespace {

// Builds a model file in memory once, then times how fast the engine opens and parses it. Test
// geometry and skeleton records are filled, written as chunks and flattened to plain bytes. Each
// timed pass opens those bytes, creates a geometry and a skeleton object, reads the texture names,
// then sends the skeleton and geometry chunks through one helper to their parsers. A failure in
// any pass sticks, and the program then exits with 1 before it prints a table.
MdlBytes MdlBenchCharacter() {
    MdlTestGeometry g;
    g.layered.resize(4);
    g.geosets.clear();
    for (uint32_t k = 0; k < 4; ++k) {
        MdlTestGeoset geo;
        geo.mtl = uint16_t(k);
        geo.storedFvf = 0x1 | 0x2 | 0x4 | 0x10; // position, group, normal, one texture set
        geo.vertexCount = 5000;
        geo.groups.assign(40, 1);
        geo.palette.resize(40);
        geo.vertexGroups.resize(geo.vertexCount);
        // The palettes overlap by half: geoset 0 names nodes 0 to 39 and geoset 3 names 60 to 99,
        // all below the 125 nodes made later.
        for (uint32_t i = 0; i < 40; ++i)
            geo.palette[i] = i + 20 * k;
        for (uint32_t v = 0; v < geo.vertexCount; ++v)
            geo.vertexGroups[v] = v % 40;
        // Each level halves the one before: 24000, 12000 and 6000 indices, all whole triangles,
        // with the modulo keeping every index inside the vertex array.
        for (uint32_t level = 0; level < 3; ++level)
            for (uint32_t i = 0; i < (24000u >> level); ++i)
                geo.indices[level].push_back(uint16_t((i * 7 + level) % geo.vertexCount));
        for (uint32_t s = 0; s < 60; ++s)
            geo.seams.push_back(s * 50);
        g.geosets.push_back(geo);
    }
    MdlTestSkeleton s;
    s.nodes.resize(125);
    for (MdlTestNode& node : s.nodes)
        for (uint32_t t = 0; t < 3; ++t)
            for (int32_t key = 0; key < 150; ++key)
                node.times[t].push_back(key * 3333);
    s.sequences.clear();
    // Sequences leave gaps of 1000 between them, and the last ends at 399000, before the last key
    // time of 149 * 3333 = 496617.
    for (uint32_t i = 0; i < 40; ++i) {
        s.seqEvents.push_back({i * 100, uint8_t(i)});
        s.sequences.push_back({0, i + 1, i * 10000, i * 10000 + 9000, uint8_t(i), uint8_t(i + 1), 0, 1.0f});
    }
    s.attachPoints.assign(20, MdlFileAttachPoint{1, 0, 0, 0, 3, 0});
    std::map<uint32_t, MdlBytes> chunks = {
        {MDL_CHUNK_GEOMETRY, MdlWriteGeometry(g)},
        {MDL_CHUNK_SKELETON, MdlWriteSkeleton(s)},
        {MDL_CHUNK_TEXTURE_NAMES, MdlWriteNames({u"body.tex", u"head.tex"})},
        {MDL_CHUNK_SOUND_PATHS, MdlWriteNames({u"step.wav"})},
    };
    TArray<uint8_t> out;
    MdlWriteFile(MDL_RIFF_TYPE, chunks, &out);
    return MdlBytes(out.begin(), out.end());
}

// Returns the parser's code, or 1 without calling it when the chunk has no data. The read is ended
// only after the parser has finished with the bytes.
uint32_t MdlBenchChunk(HRiff riff, uint32_t id, CModelFile* file,
                       uint32_t (*parse)(CModelFile*, const void*, uint32_t)) {
    uint32_t bytes = 0;
    const void* data = RiffChunkRead(riff, id, &bytes);
    uint32_t code = data ? parse(file, data, bytes) : 1;
    if (data)
        RiffChunkReadEnd(riff, id);
    return code;
}

} // namespace

int main() {
    MdlBytes file = MdlBenchCharacter();
    std::vector<uint8_t> copy(file.size());
    double mb = double(file.size()) / (1024.0 * 1024.0);
    bool ok = true;
    double peer = bench::BestSeconds([&] {
        std::memcpy(copy.data(), file.data(), file.size());
        bench::Keep(copy[copy.size() / 2]);
    }, 1.0);
    double ours = bench::BestSeconds([&] {
        // Every pass hands over the same buffer, so file must stay alive and keep its size until
        // the handle is closed.
        HRiff riff = RiffOpen(RIFF_OPEN_IN_PLACE, uint32_t(file.size()), file.data());
        CModelGeom* geom = CModelGeom::Create(u"bench");
        CModelSkel* skel = CModelSkel::Create(u"bench");
        uint32_t bytes = 0;
        const void* names = RiffChunkRead(riff, MDL_CHUNK_TEXTURE_NAMES, &bytes);
        MdlReadNameList(geom, names, bytes, &geom->m_texNames);
        RiffChunkReadEnd(riff, MDL_CHUNK_TEXTURE_NAMES);
        // The call stands before "&& ok" so that it runs even after an earlier failure; the other
        // order would skip the parse and time less work.
        ok = MdlBenchChunk(riff, MDL_CHUNK_SKELETON, skel, [](CModelFile* f, const void* d, uint32_t n) {
                 return MdlParseSkeleton(static_cast<CModelSkel*>(f), d, n);
             }) == MDL_LOAD_OK && ok;
        ok = MdlBenchChunk(riff, MDL_CHUNK_GEOMETRY, geom, [](CModelFile* f, const void* d, uint32_t n) {
                 return MdlParseGeometry(static_cast<CModelGeom*>(f), d, n);
             }) == MDL_LOAD_OK && ok;
        geom->Destroy();
        skel->Destroy();
        HandleClose(riff);
    }, 1.0);
    if (!ok) {
        std::fprintf(stderr, "the character did not load\n");
        return 1;
    }
    bench::Table table("Model file parse (character, chunks 4000 and 4001)", "MB/s", "memcpy");
    char name[64];
    std::snprintf(name, sizeof(name), "parse %.2f MB", mb);
    table.Row(name, mb / ours, mb / peer);
    // Both times cover the same bytes, so the throughput ratio is the inverse time ratio: 1 ms for
    // memcpy against 4 ms for parsing gives 0.25x.
    std::printf("throughput ratio ours / memcpy: %.2fx (goal >= 0.5x)\n", peer / ours);
    return 0;
}
