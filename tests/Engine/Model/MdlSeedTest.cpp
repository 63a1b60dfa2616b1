// The seeds of the model file fuzz targets (fuzz/corpus/MdlFileParse, MdlCollisionRead) are this
// writer's output: the test checks the committed ones are current, and rewrites them when run as
// KV_MODEL_SEEDS=1 model_tests --gtest_filter=MdlSeeds.*
#include "MdlWriter.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>

namespace {

// Without KV_MODEL_SEEDS the seed on disk is compared and left alone. With it the file is written
// first and then read back, so the comparison also covers what really reached the disk. The path
// starts at KV_SOURCE_DIR, so the working directory of the test run does not matter.
void MdlSeedWrite(const std::string& name, const MdlBytes& bytes,
                  const char* target = "MdlFileParse") {
    std::string path = std::string(KV_SOURCE_DIR) + "/fuzz/corpus/" + target + "/" + name;
    if (std::getenv("KV_MODEL_SEEDS")) {
        std::ofstream out(path, std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    }
    // The write stream is closed by the end of its block before this one opens, so its bytes are
    // flushed. A seed that does not exist reads as zero bytes and therefore fails the comparison
    // with its name.
    std::ifstream in(path, std::ios::binary);
    // The extra parentheses around the first iterator keep this from being parsed as a function
    // declaration.
    MdlBytes committed((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_TRUE(committed == bytes) << name << " is not current";
}

// The map hands the chunks over sorted by id, so the order in which a caller lists them has no
// effect on the file's bytes.
MdlBytes MdlSeedFile(const std::map<uint32_t, MdlBytes>& chunks) {
    TArray<uint8_t> out;
    MdlWriteFile(MDL_RIFF_TYPE, chunks, &out);
    return MdlBytes(out.begin(), out.end());
}

// The values below have to agree with each other, because this geometry and skeleton must load
// with MDL_LOAD_OK further down. Changing a count here usually means changing the list that
// belongs to it, and then writing the seeds again.
TEST(MdlSeeds, CommittedSeedsAreTheWritersOutput) {
    MdlTestGeometry g;
    g.header.texModePresent = 1;
    g.lights.resize(2);
    g.lightAnims.resize(1);
    g.lightAnims[0].times[0] = {0.0f, 0.5f};
    g.lightAnims[0].times[1] = {0.0f, 1.0f};
    g.layered[0].texs = {MdlTestLayeredTex{}, MdlTestLayeredTex{0x1 | 0x4, -1, 0, 3, 0x80, 6}};
    g.binary = {MdlTestBinaryMtl{0x1, 0, 5, 1, 1, {{1, 2, "Color"}}}};
    g.binaryTexs = {{0x4, 0, 2}};
    g.binaryParams = {{1, 0}};
    g.cloth = true;
    MdlFileClothHeader cloth{};
    cloth.rigidness = 4;
    cloth.vertexCount = 4;
    cloth.reducedVertexCount = 3;
    cloth.indexCount = 6;
    cloth.layout = 1;
    cloth.groupCount = 1;
    cloth.paletteCount = 1;
    g.cloths = {cloth};
    g.lightning = {{1, 1}};
    MdlTestGeoset geo;
    geo.storedFvf = 0x13;
    geo.vertexCount = 4;
    // The four vertices name group 0 or 1, the two groups take one bone each, and the palette
    // holds exactly those two bones. The indices and the two seam entries stay below the vertex
    // count of 4, and the seam entries name different vertices, since a vertex listed twice is
    // refused.
    geo.vertexGroups = {0, 1, 1, 0};
    geo.indices[0] = {0, 1, 2, 1, 2, 3};
    geo.indices[1] = {0, 1, 2};
    geo.groups = {1, 1};
    geo.palette = {0, 1};
    geo.seams = {0, 3};
    g.geosets.push_back(geo);
    g.collisions.resize(1);
    g.positionGeosets.resize(1);
    g.streakBones = {MDL_NONE};
    g.streakEmitters = 1;
    g.visLists = {{{0, 1}, {1, 0}, {2, 0}, {3, 0}, {4, 0}, {5, 0}}};
    g.clouds = {{0, 1, 2, 1}, {MDL_NONE, 0, 1, 0}};
    g.emitterAttach = {5, 5, 1};
    g.planeTypes = {2};

    MdlTestSkeleton s;
    s.header.skeletonFlags = 0x2;
    s.cylinders = {{0, 10.0f, 50.0f, 0.0f}, {2, 1.0f, 2.0f, 3.0f}};
    s.attachPoints = {{1, 0, 0, 0, 1, 0}};
    s.nodes.resize(2);
    // The three tracks of the second node have keys at 0 and 10, the start and end of the first
    // sequence below. The second sequence runs from 10 to 20, past the last key.
    s.nodes[1].times[0] = {0, 10};
    s.nodes[1].times[1] = {0, 10};
    s.nodes[1].times[2] = {0, 10};
    s.visTracks = {{3, 1, {0, 5}}};
    s.seqEvents = {{5, 1}};
    s.sequences = {{0, 1, 0, 10, 0, 1, 0, 0.0f}, {1, 2, 10, 20, 1, 1, 0, 0.0f}};
    s.deformers = {{0, 1, 0, {1, 2}}};
    s.soundEvents.resize(1);
    s.soundBindings = {{0, 0, 3}};
    s.texTracks = {{5, {0, 100}}};
    s.colorAnims = {{1, {0, 1}}};
    s.keyedA = {{2, {0, 2}}};
    s.keyedB = {{3, {0, 3}}};
    s.keyedC = {{4, {0, 4}}};
    s.keyedD = {{5, {0, 5}}};
    // The second spawn sits at the largest signed 32-bit value, so the seed also carries a time
    // far beyond both sequences.
    s.spawns = {{0, 0, 0}, {0x7FFFFFFF, 1, 0}};

    MdlBytes geometry = MdlWriteGeometry(g), skeleton = MdlWriteSkeleton(s);
    // The rich seeds load: the fuzzer starts from every section present.
    CModelGeom* geom = CModelGeom::Create(u"seed");
    CModelSkel* skel = CModelSkel::Create(u"seed");
    MdlBytes names = MdlWriteNames({u"a", u"b"});
    MdlReadNameList(geom, names.data(), uint32_t(names.size()), &geom->m_texNames);
    MdlReadNameList(geom, names.data(), uint32_t(names.size()), &geom->m_mtlNames);
    MdlReadNameList(skel, names.data(), uint32_t(names.size()), &skel->m_animFiles);
    MdlReadNameList(skel, names.data(), uint32_t(names.size()), &skel->m_spawnFiles);
    // No sound path list is read here, so the count alone is set by hand. It matches the single
    // path that full.mdl gets below.
    skel->m_soundPathCount = 1;
    EXPECT_EQ(MdlParseGeometry(geom, geometry.data(), uint32_t(geometry.size())), MDL_LOAD_OK);
    EXPECT_EQ(MdlParseSkeleton(skel, skeleton.data(), uint32_t(skeleton.size())), MDL_LOAD_OK);
    geom->Destroy();
    skel->Destroy();
    MdlSeedWrite("full.mdl", MdlSeedFile({{MDL_CHUNK_GEOMETRY, geometry},
                                          {MDL_CHUNK_SKELETON, skeleton},
                                          {MDL_CHUNK_TEXTURE_NAMES, MdlWriteNames({u"a", u"b"})},
                                          {MDL_CHUNK_MATERIAL_NAMES, MdlWriteNames({u"m.amat"})},
                                          {MDL_CHUNK_SOUND_PATHS, MdlWriteNames({u"s.wav"})},
                                          {MDL_CHUNK_ANIM_FILES, MdlWriteNames({u"walk"})},
                                          {MDL_CHUNK_SPAWN_FILES, MdlWriteNames({u"x.mdl"})}}));
    MdlSeedWrite("plain.mdl", MdlSeedFile({{MDL_CHUNK_GEOMETRY, MdlWriteGeometry({})},
                                           {MDL_CHUNK_SKELETON, MdlWriteSkeleton({})},
                                           {MDL_CHUNK_TEXTURE_NAMES, MdlWriteNames({u"a"})}}));
    // The raw seeds are the bare chunk with one byte in front, 0 for geometry and 1 for the
    // skeleton. The insert changes the buffers in place, so it has to come after the parse and
    // after full.mdl, which both need the chunks without that byte.
    geometry.insert(geometry.begin(), 0);
    MdlSeedWrite("geometry.raw", geometry);
    skeleton.insert(skeleton.begin(), 1);
    MdlSeedWrite("skeleton.raw", skeleton);
    MdlSeedWrite("effects.amet", MdlWriteEffects());
    // A vertex group of five bones: refused at load (the graphics core blends four).
    MdlTestGeometry wide;
    wide.geosets[0].groups = {5};
    wide.geosets[0].palette = {0, 1, 2, 3, 4};
    MdlSeedWrite("wide-group.mdl", MdlSeedFile({{MDL_CHUNK_GEOMETRY, MdlWriteGeometry(wide)},
                                                {MDL_CHUNK_SKELETON, MdlWriteSkeleton({})},
                                                {MDL_CHUNK_TEXTURE_NAMES, MdlWriteNames({u"a"})}}));
    // Refused at load, so neither building nor combining meets them: two seam entries
    // for one vertex, cloth groups one bone past the palette, a negative particle scale.
    MdlTestGeometry seams;
    seams.geosets[0].seams = {1, 1};
    MdlTestGeometry clothGroups;
    clothGroups.cloth = true;
    MdlFileClothHeader record{};
    record.rigidness = 1;
    record.vertexCount = 3;
    record.indexCount = 3;
    record.layout = 1;
    record.flags = 0x2;
    record.groupCount = 2;
    record.paletteCount = 3;
    clothGroups.cloths = {record};
    // The two groups take 2 + 2 = 4 bones while the palette count is 3, which gives the one bone
    // too many.
    clothGroups.clothGroups = {{2, 2}};
    MdlTestGeometry scale;
    scale.clouds = {MdlTestCloud{}};
    scale.clouds[0].scale = -1.0f;
    scale.emitterAttach = {0};
    // Valid: two spawns and two visibility switches at one moment.
    MdlTestSkeleton moment;
    moment.spawns = {{5, 0, 0}, {5, 0, 0}};
    moment.visTracks = {{0, 0, {5, 5}}};
    // These files share the default skeleton and the same texture name, so they differ from a
    // plain model in the geometry chunk alone and a refusal can be traced to it.
    const std::pair<const char*, MdlBytes> hostile[] = {
        {"seam-twice.mdl", MdlWriteGeometry(seams)},
        {"cloth-groups.mdl", MdlWriteGeometry(clothGroups)},
        {"cloud-scale.mdl", MdlWriteGeometry(scale)},
    };
    for (const auto& [name, bytes] : hostile)
        MdlSeedWrite(name, MdlSeedFile({{MDL_CHUNK_GEOMETRY, bytes},
                                        {MDL_CHUNK_SKELETON, MdlWriteSkeleton({})},
                                        {MDL_CHUNK_TEXTURE_NAMES, MdlWriteNames({u"a"})}}));
    MdlSeedWrite("spawn-moment.mdl",
                 MdlSeedFile({{MDL_CHUNK_GEOMETRY, MdlWriteGeometry({})},
                              {MDL_CHUNK_SKELETON, MdlWriteSkeleton(moment)},
                              {MDL_CHUNK_TEXTURE_NAMES, MdlWriteNames({u"a"})},
                              {MDL_CHUNK_SPAWN_FILES, MdlWriteNames({u"x.mdl"})}}));
}

// Each word takes four bytes in the byte order of the machine that runs the test. On a
// little-endian one, {1, 0x10} becomes 01 00 00 00 10 00 00 00.
MdlBytes MdlSeedWords(std::vector<uint32_t> words) {
    MdlBytes bytes(words.size() * 4);
    std::memcpy(bytes.data(), words.data(), bytes.size());
    return bytes;
}

TEST(MdlSeeds, CollisionSeedsAreTheWritersOutput) {
    std::vector<uint32_t> planes = {1, 3, 0, 1, 0, 0, 0x3F800000, 0, 3, 0, 4, 2};
    // 0x3F800000 is the bit pattern of the float 1.0. Eight of them follow the 12 words above, so
    // the chunk has 20 words, or 80 bytes.
    planes.insert(planes.end(), 8, 0x3F800000);
    // The last argument sends this seed to the corpus directory of the collision target instead of
    // the default one.
    MdlSeedWrite("collision.mdl",
                 MdlSeedFile({{MDL_CHUNK_CLASS_FLAGS, MdlSeedWords({1, 0x10, 0x20})},
                              {MDL_CHUNK_PATH_POINTS, MdlSeedWords({2, 1, 1, 2, 3, 4})},
                              {MDL_CHUNK_BOUNDING_CYLINDERS, MdlSeedWords({1, 1, 5, 6, 7, 8})},
                              {MDL_CHUNK_COLLISION_PLANES, MdlSeedWords(planes)}}),
                 "MdlCollisionRead");
}

} // namespace
