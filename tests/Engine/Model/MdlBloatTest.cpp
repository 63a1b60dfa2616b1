/*
 * Checks the bloat, which turns compressed model chunks into the runtime form. Most tests describe
 * a model in memory, write it in compressed form, run MdlBloatFile against a CMdlMemStore and
 * compare the written streams and log lines with expected ones. The expectation comes from the
 * runtime writer for the same description, from bytes worked out by hand, or from the loader
 * accepting the result. Further tests cover the limits of each chunk, reduced index lists, merged
 * animation skeletons, sound binding, cloth, concurrent runs and the fuzz seeds on disk. The
 * helpers build on each other from raw words up to whole files, and chunk offsets in the tests
 * rely on the packed sizes of the file structures.
 */
#include "Engine/Model/MdlBloat.h"
#include "Engine/Model/MdlBloatInt.h"
#include "Engine/Model/MdlFile.h"

#include "Base/Rtl/File.h"
#include "Base/Rtl/Mem.h"
#include "MdlBloatStoreMem.h"
#include "MdlWriter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>

namespace {

// The stream of the side file, a second output beside the runtime stream. The tests find class
// flags, bounding cylinders, path points and collision planes there.
constexpr uint8_t kMdlSide = 11;

std::u16string MdlBloatIdPath(uint32_t id) {
    char16_t path[FILE_ID_MAX_PATH];
    MakeArchiveFileIdPath(id, path);
    return path;
}

// Gives the name by which the log lines call a file id. The display name is a block of its own, so
// it is copied into the string before MemFree releases it.
std::u16string MdlBloatShown(uint32_t id) {
    char16_t* shown = FileMakeDisplayName(MdlBloatIdPath(id).c_str());
    std::u16string text(shown);
    MemFree(shown);
    return text;
}

std::u16string MdlBloatText(const std::string& ascii) {
    return std::u16string(ascii.begin(), ascii.end());
}

// Wraps chunks into a complete chunk file of the given type. The map holds one chunk per id and
// hands them over in rising id order.
MdlBytes MdlBloatFileBytes(uint32_t type, const std::map<uint32_t, MdlBytes>& chunks) {
    TArray<uint8_t> out;
    MdlWriteFile(type, chunks, &out);
    return MdlBytes(out.Ptr(), out.Ptr() + out.Count());
}

// Appends the bytes of the value as they lie in memory, so a type with padding would put padding
// into the file. An array passed in keeps its type: float[3] appends 12 bytes, not a pointer.
template <class T> void MdlBloatPut(MdlBytes* out, const T& value) {
    const auto* at = reinterpret_cast<const uint8_t*>(&value);
    out->insert(out->end(), at, at + sizeof(T));
}

// Bloats the file as file id `id` without a state.
bool MdlBloatRun(CMdlMemStore* store, uint32_t id, const MdlBytes& file) {
    store->Put(id, MDL_STREAM_STORED, file);
    return MdlBloatFile(id, uint32_t(file.size()), file.data(), nullptr);
}

// A model that uses every section the compressed writer knows.
void MdlBloatFullModel(MdlTestGeometry* g, MdlTestSkeleton* s) {
    g->header.classFlags = 0x1234;
    g->lights.resize(2);
    g->lights[1].intensity = 2.0f;
    g->lightAnims.resize(1);
    g->lightAnims[0].times[1] = {0.0f, 0.5f};
    g->layered[0].texs.resize(2);
    g->binary.resize(1);
    g->binary[0].consts.resize(2);
    g->binary[0].consts[1].name = "Second";
    g->binaryParams = {{1, 7}};
    g->geosets.resize(2);
    // Both geosets get four vertices and two triangles that share the edge from 1 to 2. The second
    // one has its format word replaced below, so the two take different vertex layouts through the
    // writer.
    for (MdlTestGeoset& geo : g->geosets) {
        geo.decoded = true;
        geo.storedFvf = 0x1 | 0x4 | 0x10 | 0x20;
        geo.vertexCount = 4;
        geo.indices[0] = {0, 1, 2, 2, 1, 3};
    }
    g->geosets[1].storedFvf = 0x1 | 0x2 | 0x4 | 0x10 | 0x1000 | 0x2000;
    // The counts have to agree: the entries 1 and 2 of groups add up to the three palette entries,
    // and vertexGroups has one entry for each of the four vertices, each below the group count of
    // two.
    g->geosets[1].groups = {1, 2};
    g->geosets[1].palette = {0, 1, 2};
    g->geosets[1].vertexGroups = {0, 0, 1, 1};
    g->geosets[1].seams = {1, 3};
    g->collisions.resize(1);
    g->positionGeosets.resize(1);
    g->streakBones = {0};
    g->streakEmitters = 2;
    g->visLists = {{{0, 0}}, {}};
    g->clouds = {MdlTestCloud{}};
    g->emitterAttach = {3};
    g->planeTypes = {1};

    s->header.classFlags = 0x5678;
    s->header.skeletonFlags = 0x2;
    s->header.modelSig = 77;
    s->header.visSig = 88;
    s->cylinders = {{0, 10.0f, 100.0f, 0.0f}};
    s->attachPoints.resize(1);
    s->nodes.resize(2);
    s->nodes[0].times[0] = {0, 100, 250, 100000};
    // Three floats for each of the four times above, 12 in all. The last time, 100000, lies far
    // from the others, so the spacing of the times is uneven.
    s->nodes[0].values[0] = std::vector<float>(12, 1.5f);
    s->nodes[1].times[2] = {5, 6};
    s->seqEvents = {{10, 1}, {20, 2}};
    // The fifth and sixth members are a half-open range into seqEvents: sequence 3 owns event 0
    // and sequence 9 owns event 1.
    s->sequences = {{0, 3, 0, 100, 0, 1, 0, 0.5f}, {0, 9, 100, 200, 1, 2, 0, 0.0f}};
    s->deformers = {MdlTestDeformer{0, 3, 0, {1, 2}}};
    // The first member is the place of a sequence in the list above, not its id: 0 is sequence 3
    // and 1 is sequence 9.
    s->soundEvents = {{0, {5, 0, 1.0f, 1, 2, 3}}, {1, {7, 0, 0.5f, 0, 0, 0}}};
    s->soundBindings = {{0, 1, 2}};
    s->texTracks = {{9, {0, 1000}}};
    s->colorAnims = {{1, {0, 10}}};
    s->keyedA = {{2, {0, 5}}};
    s->keyedB = {{3, {1, 2, 3}}};
    s->keyedC = {{4, {7, 8}}};
    s->keyedD = {{5, {0, 9}}};
    s->spawns = {{10, 0, 0}, {20, 1, 0}};
    s->visTracks = {{3, 1, {0, 50}}};
}

// Writes one description twice, compressed and in runtime form. The compressed one is bloated, and
// the result must equal the runtime one byte for byte apart from the section flags word. The
// loader and the side file are checked on the same output.
TEST(MdlBloat, CompressedFormBloatsToTheRuntimeFormOfTheSameDescription) {
    CMdlMemStore store;
    MdlTestGeometry geometry;
    MdlTestSkeleton skeleton;
    MdlBloatFullModel(&geometry, &skeleton);
    MdlTestCompressed compressed;
    compressed.geometry = &geometry;
    compressed.skeleton = &skeleton;
    compressed.textures = {u"a.tex", u"b.tex"};
    compressed.sounds = {u"a.wav"};
    compressed.spawnFiles = {u"spawn"};
    compressed.materials = {u"m.amat"};
    ASSERT_TRUE(MdlBloatRun(&store, 1000,
                            MdlBloatFileBytes(MDL_RIFF_TYPE, MdlWriteCompressed(compressed))));
    EXPECT_TRUE(store.m_lines.empty());
    MdlBytes runtimeGeometry = MdlWriteGeometry(geometry);
    MdlBytes runtimeSkeleton = MdlWriteSkeleton(skeleton);
    MdlBytes geom = store.Chunk(1000, MDL_STREAM_RUNTIME, MDL_CHUNK_GEOMETRY);
    MdlBytes skel = store.Chunk(1000, MDL_STREAM_RUNTIME, MDL_CHUNK_SKELETON);
    // The section flags word keeps the compressed bits; everything else is the runtime form.
    ASSERT_EQ(geom.size(), runtimeGeometry.size());
    std::memcpy(geom.data() + 8, runtimeGeometry.data() + 8, 4);
    EXPECT_EQ(geom, runtimeGeometry);
    ASSERT_EQ(skel.size(), runtimeSkeleton.size());
    std::memcpy(skel.data() + 8, runtimeSkeleton.data() + 8, 4);
    EXPECT_EQ(skel, runtimeSkeleton);
    EXPECT_EQ(store.Chunk(1000, MDL_STREAM_RUNTIME, MDL_CHUNK_TEXTURE_NAMES),
              MdlWriteNames({u"a.tex", u"b.tex"}));
    EXPECT_EQ(store.Chunk(1000, MDL_STREAM_RUNTIME, MDL_CHUNK_SOUND_PATHS),
              MdlWriteNames({u"a.wav"}));
    EXPECT_EQ(store.Chunk(1000, MDL_STREAM_RUNTIME, MDL_CHUNK_SPAWN_FILES),
              MdlWriteNames({u"spawn"}));

    // The loader takes the bloated chunks as it takes the runtime form.
    CModelGeom* loadedGeom = CModelGeom::Create(u"bloated");
    CModelSkel* loadedSkel = CModelSkel::Create(u"bloated");
    MdlBytes names = store.Chunk(1000, MDL_STREAM_RUNTIME, MDL_CHUNK_TEXTURE_NAMES);
    MdlReadNameList(loadedGeom, names.data(), uint32_t(names.size()), &loadedGeom->m_texNames);
    MdlBytes materials = store.Chunk(1000, MDL_STREAM_RUNTIME, MDL_CHUNK_MATERIAL_NAMES);
    MdlReadNameList(loadedGeom, materials.data(), uint32_t(materials.size()),
                    &loadedGeom->m_mtlNames);
    MdlBytes sounds = store.Chunk(1000, MDL_STREAM_RUNTIME, MDL_CHUNK_SOUND_PATHS);
    MdlNameList soundList{};
    MdlReadNameList(loadedSkel, sounds.data(), uint32_t(sounds.size()), &soundList);
    loadedSkel->m_soundPathCount = soundList.count;
    loadedSkel->m_soundPaths = soundList.names;
    MdlBytes spawn = store.Chunk(1000, MDL_STREAM_RUNTIME, MDL_CHUNK_SPAWN_FILES);
    MdlReadNameList(loadedSkel, spawn.data(), uint32_t(spawn.size()), &loadedSkel->m_spawnFiles);
    // Read from the store again because `geom` had its flags word overwritten for the comparison.
    // The loader has to see the word that the bloat wrote. The skeleton goes in as the patched
    // copy.
    MdlBytes bloatedGeom = store.Chunk(1000, MDL_STREAM_RUNTIME, MDL_CHUNK_GEOMETRY);
    EXPECT_EQ(MdlParseGeometry(loadedGeom, bloatedGeom.data(), uint32_t(bloatedGeom.size())),
              MDL_LOAD_OK);
    EXPECT_EQ(MdlParseSkeleton(loadedSkel, skel.data(), uint32_t(skel.size())), MDL_LOAD_OK);
    EXPECT_EQ(loadedGeom->m_geoCount, 2u);
    EXPECT_EQ(loadedSkel->m_seqCount, 2u);
    loadedGeom->Destroy();
    loadedSkel->Destroy();

    // The side file: class flags of both headers and the bounding cylinders.
    EXPECT_EQ(
        RiffGetType(uint32_t(store.Get(1000, kMdlSide).size()), store.Get(1000, kMdlSide).data()),
        MDL_RIFF_TYPE);
    MdlBytes classes = store.Chunk(1000, kMdlSide, MDL_CHUNK_CLASS_FLAGS);
    // The chunk is three words: 1, then the class flags of the geometry header, then those of the
    // skeleton header.
    const uint32_t expectedClasses[3] = {1, 0x1234, 0x5678};
    ASSERT_EQ(classes.size(), 12u);
    EXPECT_EQ(std::memcmp(classes.data(), expectedClasses, 12), 0);
    MdlBytes cylinders = store.Chunk(1000, kMdlSide, MDL_CHUNK_BOUNDING_CYLINDERS);
    // Two words come first, the second being the count, and then one 16-byte record. Offset 16 is
    // therefore the third member of the record, the 100.0f of the description.
    ASSERT_EQ(cylinders.size(), 8u + 16u);
    EXPECT_EQ(MdlBloatGet<uint32_t>(cylinders.data() + 4), 1u);
    EXPECT_EQ(MdlBloatGet<float>(cylinders.data() + 16), 100.0f);
    // Starts out true so that the check proves Chunk cleared it. The description names no
    // animation files, so the chunk must be absent and not merely empty.
    bool present = true;
    store.Chunk(1000, MDL_STREAM_RUNTIME, MDL_CHUNK_ANIM_FILES, &present);
    EXPECT_FALSE(present);
}

// Rotation keys are angle codes: the times by delta of delta, then per key three signed
// deltas from the words of the key before. The bytes and the quaternions they bloat to
// are worked from the code rules: words (0x8000, 0x8000, 49151) are angles of about
// (0, 0, +90 degrees), (0x8000, 0x8000, 16384) about (0, 0, -90 degrees); a turn by a
// about z is (0, 0, sin a/2, cos a/2).
TEST(MdlBloat, NodeRotationKeysAreWrittenAsAngleCodes) {
    const std::vector<uint16_t> angles = {0x8000, 0x8000, 49151, 0x8000, 0x8000, 16384};
    // Times 0 (correction +0) and 500 (+500: 0x34 with a next byte, then 7); key 0:
    // +0x8000 twice (0x80 0x80 0x04), -16385 (0xC1 0x80 0x02); key 1: +0 twice, -32767
    // (0xFF 0xFF 0x03).
    EXPECT_EQ(MdlWriteRotationKeys({0, 500}, angles),
              (MdlBytes{0x40, 0xF4, 0x07, 0x80, 0x80, 0x04, 0x80, 0x80, 0x04, 0xC1, 0x80, 0x02,
                        0x00, 0x00, 0xFF, 0xFF, 0x03}));
    // The first byte holds six value bits, 0x40 for a minus sign and 0x80 when more follows; later
    // bytes hold seven bits. From 100 to 169 is 69 = 64 + 5, giving 0x85 and then 1. The way down
    // to 31 is -69 and sets the sign bit as well: 0xC5, 1.
    EXPECT_EQ(MdlWriteSignedDelta(100, 169), (MdlBytes{0x85, 0x01}));
    EXPECT_EQ(MdlWriteSignedDelta(100, 31), (MdlBytes{0xC5, 0x01}));
    // Differences wrap at 16 bits: 0x3E - 0xFFFF is +63 modulo 65536, which still fits the six
    // bits of a single byte.
    EXPECT_EQ(MdlWriteSignedDelta(0xFFFF, 0x3E), (MdlBytes{0x3F}));
    // A quarter turn up is about three quarters of the word range (0.75 * 65535 = 49151.25), and a
    // quarter turn down about one quarter (16383.75). An angle of zero lies near the middle, at
    // 0x8000.
    EXPECT_EQ(MdlTestAngleWord(1.5707963), 49151);
    EXPECT_EQ(MdlTestAngleWord(-1.5707963), 16384);

    MdlTestSkeleton skeleton;
    skeleton.nodes[0].times[1] = {0, 500};
    skeleton.nodes[0].angles = angles;
    CMdlMemStore store;
    ASSERT_TRUE(MdlBloatRun(
        &store, 1001,
        MdlBloatFileBytes(MDL_RIFF_TYPE, {{3001, MdlWriteCompressedSkeleton(skeleton)}})));
    EXPECT_TRUE(store.m_lines.empty());
    const MdlBytes skel = store.Chunk(1001, MDL_STREAM_RUNTIME, MDL_CHUNK_SKELETON);
    // The node's entry, then its track block: counts, rotation times, quaternions.
    const size_t block = sizeof(MdlFileSkelHeader) + sizeof(MdlFileNode);
    // Three 16-bit counts take 6 bytes, two rotation times 8 and two quaternions 32. The size is
    // asserted first because the reads below go by fixed offsets from `block`.
    ASSERT_GE(skel.size(), block + 6 + 8 + 32);
    EXPECT_EQ(MdlBloatGet<uint16_t>(skel.data() + block), 0u);
    EXPECT_EQ(MdlBloatGet<uint16_t>(skel.data() + block + 2), 2u);
    EXPECT_EQ(MdlBloatGet<uint16_t>(skel.data() + block + 4), 0u);
    EXPECT_EQ(MdlBloatGet<uint32_t>(skel.data() + block + 6), 0u);
    EXPECT_EQ(MdlBloatGet<uint32_t>(skel.data() + block + 10), 500u);
    const float half = 0.70710678f;
    const float expected[2][4] = {{0, 0, half, half}, {0, 0, -half, half}};
    // Quaternion k begins 14 bytes into the block, after the counts and times, plus 16 per key.
    // The tolerance is needed because a 16-bit angle word hits 90 degrees only approximately.
    for (uint32_t k = 0; k < 2; ++k)
        for (uint32_t c = 0; c < 4; ++c)
            EXPECT_NEAR(MdlBloatGet<float>(skel.data() + block + 14 + 16 * k + 4 * c),
                        expected[k][c], 1e-3)
                << k << " " << c;
}

// Given texture coordinates are stored as runs of integer parts and 16-bit fractions:
// 0.25 is 0 and 16384 steps of 1/65535, -0.25 is -1 and 49151 steps, 1.5 is 1 and 32768.
TEST(MdlBloat, GivenTextureCoordinatesComeBackAsStored) {
    MdlTestGeometry g;
    MdlTestGeoset& geo = g.geosets[0];
    geo.decoded = true;
    geo.storedFvf = 0x1 | 0x4 | 0x10;
    geo.texCoords = {0.25f, -0.25f, 0.25f, 1.5f, 1.5f, 0.25f};
    CMdlMemStore store;
    ASSERT_TRUE(MdlBloatRun(
        &store, 1002, MdlBloatFileBytes(MDL_RIFF_TYPE, {{3000, MdlWriteCompressedGeometry(g)}})));
    EXPECT_TRUE(store.m_lines.empty());
    MdlBytes geom = store.Chunk(1002, MDL_STREAM_RUNTIME, MDL_CHUNK_GEOMETRY);
    MdlBytes runtime = MdlWriteGeometry(g);
    ASSERT_EQ(geom.size(), runtime.size());
    std::memcpy(geom.data() + 8, runtime.data() + 8, 4);
    EXPECT_EQ(geom, runtime);
    // One step is 1/65535. For 0.25 the fraction is 16383.75 steps and is stored as 16384. For
    // -0.25 the integer part is -1 and the remaining 0.75 is 49151.25 steps, stored as 49151. For
    // 1.5 the half is 32767.5 steps, stored as 32768. The values that come back therefore differ
    // slightly from those given.
    const float step = 1.5259021893143654e-05f;
    EXPECT_EQ(MdlTestTexCoord(0.25f), 16384 * step);
    EXPECT_EQ(MdlTestTexCoord(-0.25f), -1.0f + 49151 * step);
    EXPECT_EQ(MdlTestTexCoord(1.5f), 1.0f + 32768 * step);
    // The vertices (position, normal, u, v: 32 bytes) after the header, the material
    // (8 bytes), the geoset header and three indices.
    const size_t vertices = sizeof(MdlFileGeomHeader) + 8 + sizeof(MdlFileGeosetHeader) + 6;
    ASSERT_GE(geom.size(), vertices + 3 * 32);
    // One row per vertex, u and then v, in the order of the pairs in texCoords. In the 32-byte
    // vertex they follow the 24 bytes of position and normal.
    const float want[3][2] = {{16384 * step, -1.0f + 49151 * step},
                              {16384 * step, 1.0f + 32768 * step},
                              {1.0f + 32768 * step, 16384 * step}};
    for (uint32_t v = 0; v < 3; ++v) {
        EXPECT_EQ(MdlBloatGet<float>(geom.data() + vertices + 32 * v + 24), want[v][0]) << v;
        EXPECT_EQ(MdlBloatGet<float>(geom.data() + vertices + 32 * v + 28), want[v][1]) << v;
    }
}

// Builds the first of the two lines logged for a failed chunk. The size is that of the compressed
// chunk and the flags are class flags in hexadecimal. Tests compare whole lines, so the text must
// match the bloat's exactly.
std::u16string MdlBloatFailLine(uint32_t id, uint32_t chunk, size_t size, uint32_t flags) {
    char text[96];
    std::snprintf(text, sizeof(text), "' chunk %u size %u flags %x", chunk, uint32_t(size), flags);
    return u"Model Decomp failed on '" + MdlBloatShown(id) + MdlBloatText(text);
}

// Builds the second line for a failed chunk, taken over the same compressed bytes whose size
// stands in the first.
std::u16string MdlBloatChecksumLine(const MdlBytes& bytes) {
    char text[32];
    std::snprintf(text, sizeof(text), "checksum %x",
                  IMdlBloatChecksum(bytes.data(), uint32_t(bytes.size())));
    return MdlBloatText(text);
}

// Pins the checksum to fixed values, since the other tests compute their expected line with the
// function itself and would not notice a change in it. No bytes at a null pointer is a valid input
// and does not give zero.
TEST(MdlBloat, ChecksumOfTheFailureLine) {
    EXPECT_EQ(IMdlBloatChecksum("abc", 3), 0x105ABCF6u);
    EXPECT_EQ(IMdlBloatChecksum(nullptr, 0), 0xA20B56F5u);
}

// The compressed geometry of one geoset with the header and section bits given.
MdlBytes MdlBloatGeometryWith(void (*edit)(MdlTestGeometry*)) {
    MdlTestGeometry g;
    g.geosets[0].decoded = true;
    g.geosets[0].storedFvf = 0x1 | 0x4;
    // Runs before the geometry is written, so an edit changes the description and the writer
    // derives the bytes from it. The parameter is a plain function pointer, which admits only
    // lambdas that capture nothing.
    if (edit)
        edit(&g);
    return MdlWriteCompressedGeometry(g);
}

// One row of the chunk table: a single compressed chunk goes in, and either the runtime chunk
// `runtimeId` shows up in `stream` or the run fails and that chunk is absent.
struct MdlBloatChunkCase {
    const char* name;
    uint32_t chunk;
    MdlBytes bytes;
    bool fails;
    uint32_t runtimeId;
    uint8_t stream;
    // Left empty where the test is only about acceptance; the loop then skips the comparison of
    // the bytes.
    MdlBytes expected; // runtime chunk data when it does not fail
};

MdlBytes MdlBloatWords(std::initializer_list<uint32_t> words) {
    MdlBytes out;
    for (uint32_t w : words)
        MdlBloatPut(&out, w);
    return out;
}

MdlBytes MdlBloatCat(MdlBytes a, const MdlBytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Puts only the first 48 bytes of the header structure in front of the sections, which is the
// length of the compressed header. The runtime header is 36 bytes longer, as the row with the
// header alone shows.
MdlBytes MdlBloatGeomHeaderWith(uint32_t sectionFlags, const MdlBytes& sections) {
    MdlFileGeomHeader h{};
    h.version = MDL_FILE_VERSION;
    h.sectionFlags = sectionFlags;
    MdlBytes out(reinterpret_cast<const uint8_t*>(&h), reinterpret_cast<const uint8_t*>(&h) + 48);
    return MdlBloatCat(out, sections);
}

// Runs each row as a file with that one chunk. Limits are tried from both sides: 4 and 5 lights,
// 32 and 33 streaks, 255 and 256 emitters, 254 and 255 geosets, 127 and 128 textures, 65,535 and
// 65,536 indices. Headers one byte short (47 for geometry, 43 for the skeleton) fail, while a
// chunk of 4 bytes passes as empty. A count of zero is fine for chunk 3002 but fails for 3007 and
// for streaks.
TEST(MdlBloat, ChunksByTheTableWithTheirBounds) {
    // Eight bytes of head and 16 bytes of body. The rows for chunk 3007 put their own version and
    // set count in front, so a count of 2 over this one set runs past the end.
    MdlBytes planeSet = MdlBloatCat(MdlBloatWords({4, 1}), MdlBytes(16, 9));
    MdlBytes lights4 = MdlBloatCat(MdlBloatWords({4}), MdlBytes(4 * 28, 1));
    MdlBytes lights5 = MdlBloatCat(MdlBloatWords({5}), MdlBytes(5 * 28, 1));
    // Called on the spot with both counts at their upper limit: 32 streaks of 16 bytes and 255
    // emitters of 84 bytes, behind the two counts.
    MdlBytes streaks = [](uint32_t s, uint32_t e) {
        return MdlBloatCat(MdlBloatWords({s, e}), MdlBytes(16 * size_t(s) + 84 * size_t(e), 2));
    }(32, 255);
    const MdlBloatChunkCase cases[] = {
        {"3002 count 0 writes the two words", 3002, MdlBloatWords({2, 0}), false,
         MDL_CHUNK_PATH_POINTS, kMdlSide, MdlBloatWords({2, 0})},
        {"3002 with a point", 3002, MdlBloatCat(MdlBloatWords({2, 1}), MdlBytes(16, 5)), false,
         MDL_CHUNK_PATH_POINTS, kMdlSide, MdlBloatCat(MdlBloatWords({2, 1}), MdlBytes(16, 5))},
        {"3002 point cut short",
         3002,
         MdlBloatCat(MdlBloatWords({2, 1}), MdlBytes(15, 5)),
         true,
         MDL_CHUNK_PATH_POINTS,
         kMdlSide,
         {}},
        {"3002 version 1", 3002, MdlBloatWords({1, 0}), true, MDL_CHUNK_PATH_POINTS, kMdlSide, {}},
        {"3003 copied after its version", 3003, MdlBloatWords({1, 7}), false,
         MDL_CHUNK_TEXTURE_NAMES, 2, MdlBloatWords({7})},
        {"3003 version 2", 3003, MdlBloatWords({2, 7}), true, MDL_CHUNK_TEXTURE_NAMES, 2, {}},
        {"3004 three bytes", 3004, MdlBytes{1, 0, 0}, true, MDL_CHUNK_SOUND_PATHS, 2, {}},
        {"3006 keeps its version", 3006, MdlBloatWords({1, 9}), false, MDL_CHUNK_PASSTHROUGH, 2,
         MdlBloatWords({1, 9})},
        {"3008", 3008, MdlBloatWords({1, 3}), false, MDL_CHUNK_MATERIAL_NAMES, 2,
         MdlBloatWords({3})},
        {"3009", 3009, MdlBloatWords({1, 4}), false, MDL_CHUNK_SPAWN_FILES, 2, MdlBloatWords({4})},
        {"3007 one set", 3007, MdlBloatCat(MdlBloatWords({1, 1}), planeSet), false,
         MDL_CHUNK_COLLISION_PLANES, kMdlSide, MdlBloatCat(MdlBloatWords({1, 1}), planeSet)},
        {"3007 no sets",
         3007,
         MdlBloatWords({1, 0}),
         true,
         MDL_CHUNK_COLLISION_PLANES,
         kMdlSide,
         {}},
        {"3007 set past the end",
         3007,
         MdlBloatCat(MdlBloatWords({1, 2}), planeSet),
         true,
         MDL_CHUNK_COLLISION_PLANES,
         kMdlSide,
         {}},
        {"3000 of 4 bytes is empty", 3000, MdlBytes(4, 1), false, MDL_CHUNK_GEOMETRY, 2, {}},
        {"3000 of 47 bytes", 3000, MdlBytes(47, 0), true, MDL_CHUNK_GEOMETRY, 2, {}},
        {"3000 header alone", 3000, MdlBloatGeomHeaderWith(0, {}), false, MDL_CHUNK_GEOMETRY, 2,
         MdlBloatCat(MdlBloatGeomHeaderWith(0, {}), MdlBytes(36, 0))},
        {"3000 trailing byte",
         3000,
         MdlBloatGeomHeaderWith(0, {0}),
         true,
         MDL_CHUNK_GEOMETRY,
         2,
         {}},
        {"3000 four lights",
         3000,
         MdlBloatGeomHeaderWith(0x2, lights4),
         false,
         MDL_CHUNK_GEOMETRY,
         2,
         {}},
        {"3000 five lights",
         3000,
         MdlBloatGeomHeaderWith(0x2, lights5),
         true,
         MDL_CHUNK_GEOMETRY,
         2,
         {}},
        {"3000 32 streaks, 255 emitters",
         3000,
         MdlBloatGeomHeaderWith(0x200, streaks),
         false,
         MDL_CHUNK_GEOMETRY,
         2,
         {}},
        {"3000 33 streaks",
         3000,
         MdlBloatGeomHeaderWith(0x200,
                                MdlBloatCat(MdlBloatWords({33, 1}), MdlBytes(33 * 16 + 84, 0))),
         true,
         MDL_CHUNK_GEOMETRY,
         2,
         {}},
        {"3000 256 streak emitters",
         3000,
         MdlBloatGeomHeaderWith(0x200,
                                MdlBloatCat(MdlBloatWords({1, 256}), MdlBytes(16 + 256 * 84, 0))),
         true,
         MDL_CHUNK_GEOMETRY,
         2,
         {}},
        {"3000 no streaks",
         3000,
         MdlBloatGeomHeaderWith(0x200, MdlBloatWords({0, 1})),
         true,
         MDL_CHUNK_GEOMETRY,
         2,
         {}},
        {"3000 254 geosets",
         3000,
         MdlBloatGeometryWith([](MdlTestGeometry* g) { g->geosets.resize(254, g->geosets[0]); }),
         false,
         MDL_CHUNK_GEOMETRY,
         2,
         {}},
        {"3000 255 geosets",
         3000,
         MdlBloatGeometryWith([](MdlTestGeometry* g) { g->geosets.resize(255, g->geosets[0]); }),
         true,
         MDL_CHUNK_GEOMETRY,
         2,
         {}},
        {"3000 index past the vertices",
         3000,
         MdlBloatGeometryWith([](MdlTestGeometry* g) {
             // The default geoset has three vertices, so 3 is the first index out of range. The
             // next row stops at 2, the last one allowed.
             g->geosets[0].indices[0] = {0, 1, 3};
         }),
         true,
         MDL_CHUNK_GEOMETRY,
         2,
         {}},
        {"3000 index at the last vertex",
         3000,
         MdlBloatGeometryWith(
             [](MdlTestGeometry* g) { g->geosets[0].indices[0] = {0, 1, 2, 2, 2, 2}; }),
         false,
         MDL_CHUNK_GEOMETRY,
         2,
         {}},
        {"3000 layered textures 127",
         3000,
         MdlBloatGeometryWith([](MdlTestGeometry* g) { g->layered[0].texs.resize(127); }),
         false,
         MDL_CHUNK_GEOMETRY,
         2,
         {}},
        {"3000 layered textures 128",
         3000,
         MdlBloatGeometryWith([](MdlTestGeometry* g) { g->layered[0].texs.resize(128); }),
         true,
         MDL_CHUNK_GEOMETRY,
         2,
         {}},
        {"3000 emitter block without emitters",
         3000,
         MdlBloatGeomHeaderWith(0x4, MdlBloatWords({0, 1, 0, 0})),
         true,
         MDL_CHUNK_GEOMETRY,
         2,
         {}},
        {"3000 65,535 indices",
         3000,
         MdlBloatGeometryWith(
             [](MdlTestGeometry* g) { g->geosets[0].indices[0].assign(65535, 1); }),
         false,
         MDL_CHUNK_GEOMETRY,
         2,
         {}},
        {"3000 65,536 indices",
         3000,
         MdlBloatGeometryWith(
             [](MdlTestGeometry* g) { g->geosets[0].indices[0].assign(65536, 1); }),
         true,
         MDL_CHUNK_GEOMETRY,
         2,
         {}},
        {"3001 of 4 bytes is empty", 3001, MdlBytes(4, 1), false, MDL_CHUNK_SKELETON, 2, {}},
        {"3001 of 43 bytes", 3001, MdlBytes(43, 0), true, MDL_CHUNK_SKELETON, 2, {}},
    };
    for (const MdlBloatChunkCase& c : cases) {
        // Made anew for each row, so that streams and log lines of one row cannot satisfy the
        // checks of the next.
        CMdlMemStore store;
        MdlBytes file = MdlBloatFileBytes(MDL_RIFF_TYPE, {{c.chunk, c.bytes}});
        EXPECT_EQ(MdlBloatRun(&store, 1200, file), !c.fails) << c.name;
        bool present = false;
        MdlBytes runtime = store.Chunk(1200, c.stream, c.runtimeId, &present);
        if (c.fails) {
            EXPECT_FALSE(present) << c.name;
            std::vector<std::u16string> lines = {MdlBloatFailLine(1200, c.chunk, c.bytes.size(), 0),
                                                 MdlBloatChecksumLine(c.bytes)};
            // A failure gives exactly two lines, the description and the checksum. Asserting the
            // count first stops a stray third line from being reported only as a difference
            // between lists.
            ASSERT_EQ(store.m_lines.size(), 2u) << c.name;
            // The flags are those found so far (none in these headers).
            EXPECT_EQ(store.m_lines, lines) << c.name;
        } else {
            EXPECT_TRUE(store.m_lines.empty()) << c.name;
            if (!c.expected.empty()) {
                EXPECT_EQ(runtime, c.expected) << c.name;
            }
        }
        // Stream 2 and the side file are written either way.
        EXPECT_TRUE(store.Has(1200, MDL_STREAM_RUNTIME)) << c.name;
        EXPECT_TRUE(store.Has(1200, kMdlSide)) << c.name;
    }
}

// One chunk fails and the other goes through: the run returns false, yet the texture names arrive
// in the runtime stream as if nothing had happened.
TEST(MdlBloat, AFailedChunkLeavesTheOthersAndLogsItsClassFlags) {
    CMdlMemStore store;
    MdlTestGeometry g;
    g.header.classFlags = 0xABC;
    g.geosets[0].decoded = true;
    g.geosets[0].storedFvf = 0x5;
    // Index 9 is past the default three vertices and makes the geometry fail, although its header
    // is sound.
    g.geosets[0].indices[0] = {0, 1, 9};
    MdlBytes geometry = MdlWriteCompressedGeometry(g);
    MdlBytes file =
        MdlBloatFileBytes(MDL_RIFF_TYPE, {{3000, geometry}, {3003, MdlBloatWords({1, 5})}});
    EXPECT_FALSE(MdlBloatRun(&store, 1201, file));
    std::vector<std::u16string> lines = {MdlBloatFailLine(1201, 3000, geometry.size(), 0xABC),
                                         MdlBloatChecksumLine(geometry)};
    EXPECT_EQ(store.m_lines, lines);
    EXPECT_EQ(store.Chunk(1201, MDL_STREAM_RUNTIME, MDL_CHUNK_TEXTURE_NAMES), MdlBloatWords({5}));
    // The class flags of the failed geometry still reach the side file, as they reach the log
    // line. The last word is 0 because the file has no skeleton chunk.
    MdlBytes classes = store.Chunk(1201, kMdlSide, MDL_CHUNK_CLASS_FLAGS);
    EXPECT_EQ(classes, MdlBloatWords({1, 0xABC, 0}));
}

// Covers two cases in which the bloat reports success without writing: a chunk file of another
// type, and an output stream that cannot be opened.
TEST(MdlBloat, OtherFileTypesAndUnwritableStreamsAreLeftAlone) {
    for (uint32_t type : {1u, 3u, 8u}) {
        CMdlMemStore store;
        EXPECT_TRUE(MdlBloatRun(&store, 1300, MdlBloatFileBytes(type, {{3000, MdlBytes(60, 1)}})));
        EXPECT_FALSE(store.Has(1300, MDL_STREAM_RUNTIME)) << type;
        EXPECT_TRUE(store.m_lines.empty());
    }
    for (uint8_t refused : {uint8_t(MDL_STREAM_RUNTIME), kMdlSide}) {
        CMdlMemStore store;
        store.m_refuseStream = refused;
        MdlBloatState* state = nullptr;
        MdlBytes file = MdlBloatFileBytes(MDL_RIFF_TYPE, {{3003, MdlBloatWords({1})}});
        EXPECT_TRUE(MdlBloatFile(1301, uint32_t(file.size()), file.data(), &state));
        EXPECT_EQ(state, nullptr);
        // Holds whichever of the two streams is refused. A refusal of one therefore also stops the
        // write to the other, and no half of the pair is left behind.
        EXPECT_EQ(store.Writes(), 0u);
    }
}

// With a state pointer the work on a file of the second type is split. The first call writes the
// runtime stream and leaves a state, and the second call takes that state, writes the pictures to
// streams 1 and 12 and sets the pointer back to null.
TEST(MdlBloat, PicturesOfTheSecondTypeComeInALaterCallWithAState) {
    CMdlMemStore store;
    MdlBytes picture = MdlBloatWords({1, 0, 1, 16, 0xAABBCCDD});
    MdlBytes picture2 = MdlBloatWords({1, 0, 1, 16, 0x11223344});
    MdlBytes file = MdlBloatFileBytes(
        MDL_RIFF_TYPE_UI, {{MDL_CHUNK_UI_IMAGE, picture}, {MDL_CHUNK_UI_IMAGE2, picture2}});
    store.Put(1400, MDL_STREAM_STORED, file);
    MdlBloatState* state = nullptr;
    EXPECT_TRUE(MdlBloatFile(1400, uint32_t(file.size()), file.data(), &state));
    // A state left behind is the sign that another call is due. The test stops here without one,
    // since the later checks depend on the second call.
    ASSERT_NE(state, nullptr);
    EXPECT_TRUE(store.Has(1400, MDL_STREAM_RUNTIME));
    // The pictures must not appear before the second call, so the order of the two calls is
    // visible in the store.
    EXPECT_FALSE(store.Has(1400, 1));
    EXPECT_TRUE(MdlBloatFile(1400, uint32_t(file.size()), file.data(), &state));
    EXPECT_EQ(state, nullptr);
    EXPECT_EQ(store.Get(1400, 1), picture);
    EXPECT_EQ(store.Get(1400, 12), picture2);
    EXPECT_EQ(RiffGetType(uint32_t(store.Get(1400, 2).size()), store.Get(1400, 2).data()),
              MDL_RIFF_TYPE_UI);

    // Without a state all in one call; a model of the first type keeps no state.
    CMdlMemStore again;
    again.Put(1401, MDL_STREAM_STORED, file);
    EXPECT_TRUE(MdlBloatFile(1401, uint32_t(file.size()), file.data(), nullptr));
    EXPECT_EQ(again.Get(1401, 12), picture2);
    // The same picture chunk in a file of the first type is not unpacked: stream 1 stays absent
    // and the state pointer stays null after a single call.
    MdlBytes plain = MdlBloatFileBytes(MDL_RIFF_TYPE, {{MDL_CHUNK_UI_IMAGE, picture}});
    EXPECT_TRUE(MdlBloatFile(1402, uint32_t(plain.size()), plain.data(), &state));
    EXPECT_EQ(state, nullptr);
    EXPECT_FALSE(again.Has(1402, 1));

    // The user interface's own road: stream 0's pictures; none without chunk 4003.
    CMdlMemStore ui;
    ui.Put(1403, MDL_STREAM_STORED, file);
    // Works from the stored stream alone, with no earlier MdlBloatFile call on this id.
    EXPECT_TRUE(IMdlDecompUnpackUiImpostor(1403));
    EXPECT_EQ(ui.Get(1403, 1), picture);
    ui.Put(1404, MDL_STREAM_STORED,
           MdlBloatFileBytes(MDL_RIFF_TYPE_UI, {{MDL_CHUNK_UI_IMAGE2, picture2}}));
    EXPECT_FALSE(IMdlDecompUnpackUiImpostor(1404));
    EXPECT_FALSE(ui.Has(1404, 12));
    // Nothing is stored under 1405. That and the file without the first picture fail without a
    // line; only the empty stream of 1406, which is 57e in hexadecimal, is logged.
    EXPECT_FALSE(IMdlDecompUnpackUiImpostor(1405));
    ui.Put(1406, MDL_STREAM_STORED, {});
    EXPECT_FALSE(IMdlDecompUnpackUiImpostor(1406));
    std::vector<std::u16string> lines = {u"IMdlDecompUnpackUiImpostor: unable to lock file 57e"};
    EXPECT_EQ(ui.m_lines, lines);
}

// A flat grid of w x h quads whose vertices are all seams but `free` ones.
MdlTestGeometry MdlBloatGrid(float bound1, float bound2, uint32_t freeCount) {
    MdlTestGeometry g;
    g.header.reduceError1 = bound1;
    g.header.reduceError2 = bound2;
    MdlTestGeoset& geo = g.geosets[0];
    geo.decoded = true;
    geo.storedFvf = 0x5;
    // 10 x 10 quads make 11 x 11 = 121 vertices, 200 triangles and 600 indices. Vertex (x, y) has
    // the number y * 11 + x, which the tests use directly.
    const uint32_t w = 10, h = 10;
    geo.vertexCount = (w + 1) * (h + 1);
    for (uint32_t v = 0; v < geo.vertexCount; ++v)
        geo.positions.insert(geo.positions.end(), {float(v % (w + 1)), float(v / (w + 1)), 0.0f});
    geo.indices[0].clear();
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x) {
            // Corners of one quad: a and b on the upper row, c and d below them. The two triangles
            // share the diagonal from b to c.
            uint16_t a = uint16_t(y * (w + 1) + x), b = uint16_t(a + 1), c = uint16_t(a + w + 1),
                     d = uint16_t(c + 1);
            geo.indices[0].insert(geo.indices[0].end(), {a, b, c, c, b, d});
        }
    // Inner vertices three apart come first, x and y each out of 2, 5 and 8, which makes nine.
    // Higher counts go on in row 9 at x = 1, 3 and so on: 11 adds two of them. Row 9 has five such
    // places, so a count above 14 still gives 14.
    std::vector<uint32_t> freed;
    for (uint32_t y = 2; y < h && freed.size() < freeCount; y += 3)
        for (uint32_t x = 2; x < w && freed.size() < freeCount; x += 3)
            freed.push_back(y * (w + 1) + x);
    for (uint32_t x = 1; x < w && freed.size() < freeCount; x += 2)
        freed.push_back(9 * (w + 1) + x);
    // A seam vertex cannot be collapsed, so listing every vertex that is not free leaves the
    // reduction exactly the chosen ones.
    for (uint32_t v = 0; v < geo.vertexCount; ++v)
        if (std::find(freed.begin(), freed.end(), v) == freed.end())
            geo.seams.push_back(v);
    return g;
}

// Bloats the geometry under the id and returns the header of its first geoset. A header of zeros
// comes back when the chunk is too short, and the callers' index counts then fail instead of a
// read running past the end.
MdlFileGeosetHeader MdlBloatFirstGeoset(CMdlMemStore* store, uint32_t id,
                                        const MdlTestGeometry& g) {
    MdlBytes file = MdlBloatFileBytes(MDL_RIFF_TYPE, {{3000, MdlWriteCompressedGeometry(g)}});
    EXPECT_TRUE(MdlBloatRun(store, id, file));
    MdlBytes geom = store->Chunk(id, MDL_STREAM_RUNTIME, MDL_CHUNK_GEOMETRY);
    MdlFileGeosetHeader h{};
    // After the header and the one layered material without textures.
    if (geom.size() >= 92 + 36)
        std::memcpy(&h, geom.data() + 92, 36);
    return h;
}

// A reduced list has to be at most about nine tenths of level 0. Nine free vertices leave 200 - 18
// = 182 triangles, or 546 indices, which is 91 percent, and the full list stays. Eleven leave 178
// triangles, or 534 indices, which is 89 percent, and the shorter list is taken.
TEST(MdlBloat, ReducedLevelsAreKeptWhenTheySaveATenth) {
    CMdlMemStore store;
    struct Case {
        const char* name;
        float bound1, bound2;
        uint32_t freeCount;
        // Expected index counts. With a bound of 0 a level is not reduced by itself: level 1 then
        // has the 600 of level 0, and level 2 has whatever level 1 has.
        uint32_t level1, level2;
    };
    // 200 triangles; each free vertex, collapsed, takes two with it.
    const Case cases[] = {
        {"no bounds", 0, 0, 11, 600, 600},
        {"91 percent keeps level 0", 1.0f, 0, 9, 600, 600},
        {"89 percent is taken", 1.0f, 0, 11, 534, 534},
        {"level 2 at 91 percent keeps level 1's list", 0, 1.0f, 9, 600, 600},
        {"both levels equal: level 2 shares level 1", 1.0f, 1.0f, 11, 534, 534},
    };
    for (const Case& c : cases) {
        // The rows can share one id and one store because each bloat replaces the stream that the
        // previous one wrote.
        MdlFileGeosetHeader h =
            MdlBloatFirstGeoset(&store, 1500, MdlBloatGrid(c.bound1, c.bound2, c.freeCount));
        EXPECT_EQ(uint32_t(h.indexCount[0]), 600u) << c.name;
        EXPECT_EQ(uint32_t(h.indexCount[1]), c.level1) << c.name;
        EXPECT_EQ(uint32_t(h.indexCount[2]), c.level2) << c.name;
    }
}

// The grid with its free vertices at even (x, y) inside (no two share an edge), the
// first `raised` of them lifted off the plane: collapsing a flat one costs nothing,
// a lifted one more than a small bound allows.
MdlTestGeometry MdlBloatBumpyGrid(float bound1, float bound2, uint32_t flat, uint32_t raised) {
    // Asked for no free vertices, so the grid comes with every vertex as a seam; the list is
    // rebuilt further down.
    MdlTestGeometry g = MdlBloatGrid(bound1, bound2, 0);
    MdlTestGeoset& geo = g.geosets[0];
    // Even x and y from 2 to 8 give 16 places, filled row by row, so flat + raised must not go
    // beyond 16 and `raised` must not exceed the places filled.
    std::vector<uint32_t> freed;
    for (uint32_t y = 2; y <= 8; y += 2)
        for (uint32_t x = 2; x <= 8; x += 2)
            if (freed.size() < flat + raised)
                freed.push_back(y * 11 + x);
    // Raises the third coordinate of the vertex. The plane lies at height 0, so collapsing such a
    // vertex moves the surface by far more than a bound of 0.001 allows.
    for (uint32_t i = 0; i < raised; ++i)
        geo.positions[3 * freed[i] + 2] = 3.0f;
    // The grid listed every vertex as a seam; without clearing, the freed ones would remain
    // locked.
    geo.seams.clear();
    for (uint32_t v = 0; v < geo.vertexCount; ++v)
        if (std::find(freed.begin(), freed.end(), v) == freed.end())
            geo.seams.push_back(v);
    return g;
}

// The index lists a bloated first geoset writes, by level.
std::vector<std::vector<uint16_t>> MdlBloatLists(CMdlMemStore* store, uint32_t id) {
    // Follows the layout of the writer: the lists lie one behind the other after the geoset
    // header, and a level whose count equals that of the level before has no list of its own.
    MdlBytes geom = store->Chunk(id, MDL_STREAM_RUNTIME, MDL_CHUNK_GEOMETRY);
    std::vector<std::vector<uint16_t>> lists(3);
    if (geom.size() < 92 + 36)
        return lists;
    MdlFileGeosetHeader h;
    std::memcpy(&h, geom.data() + 92, 36);
    size_t at = 92 + 36;
    // With counts 600, 534 and 504 the lists begin at 128, at 128 + 1200 = 1328 and at 1328 + 1068
    // = 2396. If level 1 shares the list of level 0 it adds no bytes, and level 2 starts right
    // behind level 0.
    const size_t starts[3] = {
        at, at + 2 * size_t(h.indexCount[0]),
        at + 2 * size_t(h.indexCount[0]) +
            (h.indexCount[1] != h.indexCount[0] ? 2 * size_t(h.indexCount[1]) : 0)};
    // A shared level reads from where the level before it was read. Level 2 compares itself with
    // level 1 and not with level 0, so sharing can pass through both steps.
    size_t from[3] = {starts[0], h.indexCount[1] != h.indexCount[0] ? starts[1] : starts[0], 0};
    from[2] = h.indexCount[2] != h.indexCount[1] ? starts[2] : from[1];
    for (uint32_t level = 0; level < 3; ++level) {
        // A list that would run past the chunk returns no lists at all, unlike the three empty
        // ones for a short chunk, so a check for three lists catches it.
        if (from[level] + 2 * size_t(h.indexCount[level]) > geom.size())
            return {};
        lists[level].resize(h.indexCount[level]);
        std::memcpy(lists[level].data(), geom.data() + from[level],
                    2 * size_t(h.indexCount[level]));
    }
    return lists;
}

// Level 2 is reduced from level 0 with its own bound, judged against level 0 and
// written as its own list: here it saves 6 % on level 1, 16 % on level 0.
TEST(MdlBloat, LevelTwoIsItsOwnReductionOfLevelZero) {
    CMdlMemStore store;
    // Eleven flat and five lifted free vertices. The bound of 0.001 lets only the flat ones go,
    // the bound of 1000 all sixteen, and each takes two triangles, or six indices, with it.
    MdlTestGeometry g = MdlBloatBumpyGrid(0.001f, 1000.0f, 11, 5);
    MdlFileGeosetHeader h = MdlBloatFirstGeoset(&store, 1510, g);
    EXPECT_EQ(uint32_t(h.indexCount[0]), 600u);
    EXPECT_EQ(uint32_t(h.indexCount[1]), 600u - 6 * 11);
    EXPECT_EQ(uint32_t(h.indexCount[2]), 600u - 6 * 16);
    std::vector<std::vector<uint16_t>> lists = MdlBloatLists(&store, 1510);
    ASSERT_EQ(lists.size(), 3u);
    // Level 2 keeps no lifted vertex; level 1 keeps every one.
    std::vector<uint16_t> lifted;
    // Repeats the order in which the grid picked its vertices, so these are the five lifted ones:
    // 24, 26, 28 and 30 in row 2, then 46 in row 4.
    for (uint32_t y = 2, i = 0; y <= 8 && i < 5; y += 2)
        for (uint32_t x = 2; x <= 8 && i < 5; x += 2, ++i)
            lifted.push_back(uint16_t(y * 11 + x));
    for (uint16_t v : lifted) {
        EXPECT_NE(std::find(lists[1].begin(), lists[1].end(), v), lists[1].end()) << v;
        EXPECT_EQ(std::find(lists[2].begin(), lists[2].end(), v), lists[2].end()) << v;
    }
    // The same bounds the other way round: level 2 at level 1's reduction is not
    // written again.
    h = MdlBloatFirstGeoset(&store, 1511, MdlBloatBumpyGrid(1000.0f, 0.001f, 11, 5));
    EXPECT_EQ(uint32_t(h.indexCount[1]), 600u - 6 * 16);
    // Level 2 may be longer than level 1, since it is judged against level 0: 534 of 600 is 89
    // percent, which is enough for a list of its own.
    EXPECT_EQ(uint32_t(h.indexCount[2]), 600u - 6 * 11);
}

// Geosets the reduction cannot take are kept whole, never a failed precondition.
TEST(MdlBloat, GeosetsReductionCannotTakeKeepTheirOneList) {
    CMdlMemStore store;
    // The full 65,535 indices, every vertex a seam: nothing can go.
    MdlTestGeometry full = MdlBloatGrid(1.0f, 2.0f, 0);
    MdlTestGeoset& geo = full.geosets[0];
    geo.indices[0].clear();
    // The constant counts indices, so a third of it is the number of triangles. The vertex numbers
    // stay below the 121 of the grid: the largest is 99 + 11 = 110.
    for (uint32_t t = 0; t < MDLEXP_GEOSET_MAX_TRIS / 3; ++t)
        geo.indices[0].insert(geo.indices[0].end(),
                              {uint16_t(t % 100), uint16_t(t % 100 + 1), uint16_t(t % 100 + 11)});
    ASSERT_EQ(geo.indices[0].size(), size_t(MDLEXP_GEOSET_MAX_TRIS));
    MdlFileGeosetHeader h = MdlBloatFirstGeoset(&store, 1520, full);
    EXPECT_EQ(uint32_t(h.indexCount[0]), MDLEXP_GEOSET_MAX_TRIS);
    EXPECT_EQ(uint32_t(h.indexCount[1]), MDLEXP_GEOSET_MAX_TRIS);
    EXPECT_EQ(uint32_t(h.indexCount[2]), MDLEXP_GEOSET_MAX_TRIS);
    EXPECT_TRUE(store.m_lines.empty());

    // Not whole triangles under a bound: the geoset stays unreduced, with one line, and
    // the geosets after it are still expanded.
    MdlTestGeometry loose = MdlBloatGrid(1.0f, 0.0f, 11);
    // One extra index makes 601. The copy made next loses it again and has 600, so only the first
    // geoset produces the log line.
    loose.geosets[0].indices[0].push_back(0);
    loose.geosets.push_back(loose.geosets[0]);
    loose.geosets[1].indices[0].pop_back();
    CMdlMemStore other;
    h = MdlBloatFirstGeoset(&other, 1521, loose);
    EXPECT_EQ(uint32_t(h.indexCount[0]), 601u);
    EXPECT_EQ(uint32_t(h.indexCount[1]), 601u);
    EXPECT_EQ(uint32_t(h.indexCount[2]), 601u);
    std::vector<std::u16string> lines = {
        u"MdlBloat: geoset of 601 indices is not whole triangles; not reduced"};
    EXPECT_EQ(other.m_lines, lines);
    MdlBytes geom = other.Chunk(1521, MDL_STREAM_RUNTIME, MDL_CHUNK_GEOMETRY);
    MdlFileGeomHeader gh{};
    ASSERT_GE(geom.size(), sizeof(gh));
    std::memcpy(&gh, geom.data(), sizeof(gh));
    // Reads the count from the header to show that the second geoset was not dropped along with
    // the reduction of the first.
    EXPECT_EQ(gh.geoCount, 2u);
}

// Builds an animation file that is already in runtime form, as the combining step reads it from
// stream 2. The two signatures and the node count are parameters because a lender must match the
// model in each of them.
MdlBytes MdlBloatRuntimeAnim(uint32_t modelSig, uint32_t visSig, uint32_t nodes,
                             std::vector<MdlFileSequence> sequences,
                             std::vector<std::pair<uint32_t, uint8_t>> events,
                             std::vector<std::u16string> anims = {}) {
    MdlTestSkeleton s;
    s.header.modelSig = modelSig;
    s.header.visSig = visSig;
    s.nodes.resize(nodes);
    s.sequences = std::move(sequences);
    s.seqEvents = std::move(events);
    std::map<uint32_t, MdlBytes> chunks = {{MDL_CHUNK_SKELETON, MdlWriteSkeleton(s)}};
    // The chunk is left out when no names are given, so a file without further animation files has
    // no list rather than an empty one.
    if (!anims.empty())
        chunks[MDL_CHUNK_ANIM_FILES] = MdlWriteNames(anims);
    return MdlBloatFileBytes(MDL_RIFF_TYPE, chunks);
}

// The model lists lenders of which one is good and the others each fail in one way. The bloat
// still succeeds, logs a reason and a summary line for each failure, and writes a skeleton with
// the sequences of the good files merged in by id.
TEST(MdlBloat, AnimationSkeletonsCombineIntoTheSequences) {
    CMdlMemStore store;
    // 1601 lends sequence 3 (its 1 is the model's already) and names 1604, which lends
    // 7 and names 1601 back; the others fail their checks.
    store.Put(1601, 2,
              MdlBloatRuntimeAnim(
                  77, 88, 2,
                  {{0, 1, 0, 10, 0, 0, 0, 0}, {0, 3, 10, 20, 0, 2, 0, 0}, {2, 4, 0, 1, 0, 0, 0, 0}},
                  {{30, 3}, {40, 4}}, {MdlBloatIdPath(1604)}));
    store.Put(1602, 2, MdlBloatRuntimeAnim(76, 88, 2, {{0, 2, 0, 10, 0, 0, 0, 0}}, {}));
    store.Put(
        1604, 2,
        MdlBloatRuntimeAnim(77, 88, 2, {{0, 7, 0, 10, 0, 0, 0, 0}}, {}, {MdlBloatIdPath(1601)}));
    store.Put(1605, 2, MdlBloatRuntimeAnim(77, 88, 3, {{0, 2, 0, 10, 0, 0, 0, 0}}, {}));
    store.Put(1606, 2, MdlBloatRuntimeAnim(77, 89, 2, {{0, 2, 0, 10, 0, 0, 0, 0}}, {}));
    store.Put(1607, 2, MdlBytes{1, 2, 3});
    store.Put(1608, 2, MdlBloatFileBytes(MDL_RIFF_TYPE, {{MDL_CHUNK_SKELETON, MdlBytes(90, 0)}}));
    store.Put(1609, 2, {});
    MdlTestSkeleton model;
    model.header.modelSig = 77;
    model.header.visSig = 88;
    model.nodes.resize(2);
    model.sequences = {{0, 1, 0, 10, 0, 1, 0, 0}, {0, 5, 10, 20, 1, 2, 0, 0}};
    model.seqEvents = {{10, 1}, {20, 2}};
    model.soundEvents = {{1, {5, 0, 1.0f, 0, 0, 0}}};
    MdlTestCompressed compressed;
    compressed.skeleton = &model;
    compressed.sounds = {u"a.wav"};
    // 1601 is listed twice here and named once more by 1604. Nothing is stored under 1603. The
    // order matters, because the log lines are expected in the order of this list.
    compressed.anims = {MdlBloatIdPath(1601), MdlBloatIdPath(1602), MdlBloatIdPath(1603),
                        MdlBloatIdPath(1605), MdlBloatIdPath(1606), MdlBloatIdPath(1607),
                        MdlBloatIdPath(1608), MdlBloatIdPath(1609), MdlBloatIdPath(1601),
                        u"beside.anim"};
    EXPECT_TRUE(MdlBloatRun(&store, 1600,
                            MdlBloatFileBytes(MDL_RIFF_TYPE, MdlWriteCompressed(compressed))));
    auto failed = [](const std::u16string& shown) {
        return u"failed to combine skeleton " + shown;
    };
    const std::vector<std::u16string> lines = {
        u"MdlBloat: Model signatures differ",
        failed(MdlBloatShown(1602)),
        u"MdlBloat: unable to find anim file 0x643",
        failed(MdlBloatShown(1603)),
        u"MdlBloat: Animation counts differ",
        failed(MdlBloatShown(1605)),
        u"MdlBloat: Vis signatures differ",
        failed(MdlBloatShown(1606)),
        u"failed to create riff",
        failed(MdlBloatShown(1607)),
        u"MdlBloat: Parse error",
        failed(MdlBloatShown(1608)),
        u"MdlBloat: unable to lock file 649",
        failed(MdlBloatShown(1609)),
        // A name beside an archive file has no folder to be taken from.
        failed(u"beside.anim"),
    };
    EXPECT_EQ(store.m_lines, lines);

    MdlBytes list = store.Chunk(1600, 2, MDL_CHUNK_ANIM_FILES);
    // Only files that passed their checks stay in the list, each once. 1604 is there although the
    // model does not name it, because 1601 does.
    EXPECT_EQ(list, MdlWriteNames({MdlBloatIdPath(1601), MdlBloatIdPath(1604)}));
    MdlBytes skel = store.Chunk(1600, 2, MDL_CHUNK_SKELETON);
    MdlBloatSkelView view{};
    ASSERT_TRUE(IMdlBloatWalkSkeleton(skel.data(), uint32_t(skel.size()), &view));
    ASSERT_EQ(view.seqCount, 4u);
    // {leading byte, id, first event, end event} in id order.
    const uint32_t expected[4][4] = {{0, 1, 0, 1}, {1, 3, 1, 3}, {0, 5, 3, 4}, {2, 7, 4, 4}};
    // The leading byte is 0 for the model's own sequences and otherwise the lender's place in the
    // written list, counted from one. Sequence 4 of 1601 has a leading byte of 2 in its own file
    // and is not taken over. Events move with their sequences: the range 0 to 2 of sequence 3
    // becomes 1 to 3, and that of sequence 5 becomes 3 to 4.
    for (uint32_t i = 0; i < 4; ++i) {
        const uint8_t* record = view.sequences + 23 * i;
        EXPECT_EQ(record[0], expected[i][0]) << i;
        EXPECT_EQ(MdlBloatGet<uint32_t>(record + 1), expected[i][1]) << i;
        EXPECT_EQ(record[13], expected[i][2]) << i;
        EXPECT_EQ(record[14], expected[i][3]) << i;
    }
    ASSERT_EQ(view.eventCount, 4u);
    const uint32_t times[4] = {10, 30, 40, 20};
    const uint8_t codes[4] = {1, 3, 4, 2};
    for (uint32_t e = 0; e < 4; ++e) {
        EXPECT_EQ(MdlBloatGet<uint32_t>(view.eventTimes + 4 * e), times[e]) << e;
        EXPECT_EQ(view.eventCodes[e], codes[e]) << e;
    }
    // The sound of sequence 5 follows it to its merged place.
    MdlFileSkelHeader h;
    std::memcpy(&h, skel.data(), sizeof(h));
    ASSERT_EQ(uint32_t(h.soundEventCount), 1u);
    // The one sound event ends the chunk and takes 22 bytes, a 4-byte key and an 18-byte record,
    // so it can be found from the end. Its key was 1 in the model and is 2 now that sequence 3
    // stands before sequence 5.
    size_t soundsAt = skel.size() - 22;
    EXPECT_EQ(MdlBloatGet<uint32_t>(skel.data() + soundsAt), 2u);

    // The model's own file named with another signature: no list at all.
    CMdlMemStore self;
    self.Put(1700, 2, MdlBloatRuntimeAnim(1, 88, 2, {{0, 2, 0, 10, 0, 0, 0, 0}}, {}));
    compressed.anims = {MdlBloatIdPath(1700)};
    EXPECT_TRUE(
        MdlBloatRun(&self, 1700, MdlBloatFileBytes(MDL_RIFF_TYPE, MdlWriteCompressed(compressed))));
    const std::vector<std::u16string> selfLines = {u"MdlBloat: Model signatures differ",
                                                   failed(MdlBloatShown(1700))};
    EXPECT_EQ(self.m_lines, selfLines);
    bool present = true;
    self.Chunk(1700, 2, MDL_CHUNK_ANIM_FILES, &present);
    EXPECT_FALSE(present);
}

TEST(MdlBloat, CombinedSequencesStopAt65535) {
    // The model's own sequence and a lender's: one past the cap is logged and cut.
    for (uint32_t lent : {65534u, 65535u}) {
        CMdlMemStore store;
        std::vector<MdlFileSequence> seqs;
        // Ids start at 2 so that none equals the model's own 1, which would be skipped as a
        // duplicate and spoil the count.
        for (uint32_t i = 0; i < lent; ++i)
            seqs.push_back({0, i + 2, 0, 10, 0, 0, 0, 0});
        store.Put(1901, 2, MdlBloatRuntimeAnim(77, 88, 2, seqs, {}));
        MdlTestSkeleton model;
        model.header.modelSig = 77;
        model.header.visSig = 88;
        model.nodes.resize(2);
        model.sequences = {{0, 1, 0, 10, 0, 0, 0, 0}};
        MdlTestCompressed compressed;
        compressed.skeleton = &model;
        compressed.anims = {MdlBloatIdPath(1901)};
        EXPECT_TRUE(MdlBloatRun(&store, 1900,
                                MdlBloatFileBytes(MDL_RIFF_TYPE, MdlWriteCompressed(compressed))));
        std::vector<std::u16string> lines;
        // 65,534 lent sequences and the model's one just fill the limit without a line. One more
        // is dropped, and that is logged once.
        if (lent == 65535)
            lines.push_back(u"skeleton exceeds maximum sequences after combination");
        EXPECT_EQ(store.m_lines, lines) << lent;
        MdlBytes skel = store.Chunk(1900, 2, MDL_CHUNK_SKELETON);
        MdlBloatSkelView view{};
        ASSERT_TRUE(IMdlBloatWalkSkeleton(skel.data(), uint32_t(skel.size()), &view));
        ASSERT_EQ(view.seqCount, 65535u) << lent;
        // Both rounds end with id 65535 at place 65534. In the second round the lender also has id
        // 65536, and the cut takes that one off the end.
        EXPECT_EQ(MdlBloatGet<uint32_t>(view.sequences + 23 * 65534 + 1), 65535u) << lent;
    }
}

// Tries a lender's visibility track with the largest accepted number of keys and with one more.
// The model itself bloats in both rounds; only the lender is refused, with three lines.
TEST(MdlBloat, AnimationVisibilityTracksOfMoreThan65535KeysAreAParseError) {
    for (uint32_t keys : {65535u, 65536u}) {
        CMdlMemStore store;
        MdlTestSkeleton anim;
        anim.header.modelSig = 77;
        anim.visTracks = {{1, 0, {}}};
        for (uint32_t k = 0; k < keys; ++k)
            anim.visTracks[0].times.push_back(int32_t(k));
        anim.sequences = {{0, 2, 0, 10, 0, 0, 0, 0}};
        store.Put(2201, 2,
                  MdlBloatFileBytes(MDL_RIFF_TYPE, {{MDL_CHUNK_SKELETON, MdlWriteSkeleton(anim)}}));
        MdlTestSkeleton model;
        model.header.modelSig = 77;
        MdlTestCompressed compressed;
        compressed.skeleton = &model;
        compressed.anims = {MdlBloatIdPath(2201)};
        EXPECT_TRUE(MdlBloatRun(&store, 2200,
                                MdlBloatFileBytes(MDL_RIFF_TYPE, MdlWriteCompressed(compressed))));
        std::vector<std::u16string> lines;
        if (keys > 65535)
            lines = {u"PartialSkeleton decomp error", u"MdlBloat: Parse error",
                     u"failed to combine skeleton " + MdlBloatShown(2201)};
        EXPECT_EQ(store.m_lines, lines) << keys;
    }
}

// Builds a compressed skeleton by hand and checks how sounds given by sequence id and variant turn
// into sounds keyed by place in the sequence list, and in which order they are written. Sounds
// without a matching sequence are logged and dropped, and the run still succeeds.
TEST(MdlBloat, SoundEventsBindToTheFinalSequences) {
    CMdlMemStore store;
    MdlFileSkelHeader h{};
    h.version = MDL_FILE_VERSION;
    h.skeletonFlags = 0x200;
    h.seqCount = 3;
    // The compressed skeleton header is the first 44 bytes of the structure; the runtime header in
    // the result takes 88.
    MdlBytes chunk(reinterpret_cast<const uint8_t*>(&h), reinterpret_cast<const uint8_t*>(&h) + 44);
    // Three sequences at places 0, 1 and 2, two of them with id 6. Variant 0 of id 6 is thus place
    // 1 and variant 1 is place 2. A compressed record has 22 bytes and starts with the id; the
    // runtime record has 23, with one byte before the id.
    for (uint32_t id : {4u, 6u, 6u}) {
        MdlBytes record(22, 0);
        std::memcpy(record.data(), &id, 4);
        chunk = MdlBloatCat(chunk, record);
    }
    // {time, sequence id, variant, path, volume, x, y, z} in the 20-byte form.
    struct Event {
        int32_t time;
        uint32_t id;
        uint8_t variant;
    };
    // Out of order on purpose. Id 5 is no sequence and id 6 has no variant 2, so these two are
    // reported. The event with id 0xD3BDF2C9 is kept and comes out under the key 0x10000.
    const Event events[] = {{50, 6, 1}, {9, 0xD3BDF2C9, 0}, {40, 6, 1},
                            {7, 5, 0},  {3, 4, 0},          {1, 6, 2}};
    chunk = MdlBloatCat(chunk, MdlBloatWords({6, 1}));
    for (const Event& e : events) {
        MdlBloatPut(&chunk, e.time);
        MdlBloatPut(&chunk, e.id);
        chunk.push_back(e.variant);
        // The path index repeats the time, which marks each event: after sorting, the check can
        // tell which input an output record came from, even where the time was set to 0.
        chunk.push_back(uint8_t(e.time));
        MdlBloatPut(&chunk, 0.5f);
        MdlBloatPut(&chunk, int16_t(1));
        MdlBloatPut(&chunk, int16_t(2));
        MdlBloatPut(&chunk, int16_t(3));
    }
    chunk = MdlBloatCat(chunk, MdlBloatWords({0, 7, 8}));
    EXPECT_TRUE(MdlBloatRun(&store, 1800, MdlBloatFileBytes(MDL_RIFF_TYPE, {{3001, chunk}})));
    const std::vector<std::u16string> lines = {
        u"Model (" + MdlBloatShown(1800) + u"): Sound effect missing sequence 5:0",
        u"Model (" + MdlBloatShown(1800) + u"): Sound effect missing sequence 6:2"};
    EXPECT_EQ(store.m_lines, lines);
    MdlBytes skel = store.Chunk(1800, 2, MDL_CHUNK_SKELETON);
    MdlFileSkelHeader out;
    ASSERT_GE(skel.size(), sizeof(out));
    std::memcpy(&out, skel.data(), sizeof(out));
    ASSERT_EQ(uint32_t(out.soundEventCount), 4u);
    EXPECT_EQ(uint32_t(out.soundBindingCount), 1u);
    // The header of 88 bytes, three sequences of 23, four sounds of 22 and one binding of 12. The
    // fixed offsets below hold only for this size.
    ASSERT_EQ(skel.size(), 88 + 3 * 23 + 4 * 22 + 12u);
    const uint8_t* keys = skel.data() + 88 + 3 * 23;
    // By key, then time; no-sequence sounds last with time 0.
    const uint32_t expectedKeys[4] = {0, 2, 2, 0x10000};
    const int32_t expectedTimes[4] = {3, 40, 50, 0};
    for (uint32_t e = 0; e < 4; ++e) {
        EXPECT_EQ(MdlBloatGet<uint32_t>(keys + 4 * e), expectedKeys[e]) << e;
        // The four keys lie together in 16 bytes, and the event records of 18 bytes follow them.
        MdlFileSoundEvent event = MdlBloatGet<MdlFileSoundEvent>(keys + 16 + 18 * e);
        EXPECT_EQ(int32_t(event.time), expectedTimes[e]) << e;
        EXPECT_EQ(uint32_t(event.pathIndex), uint32_t(e == 3 ? 9 : expectedTimes[e])) << e;
        EXPECT_EQ(int32_t(event.z), 3) << e;
    }
    // Second word of the binding that follows the four records (4 * 18 = 72 bytes). It shows that
    // the binding was carried over unchanged behind a sound list that shrank from six to four.
    EXPECT_EQ(MdlBloatGet<uint32_t>(keys + 16 + 72 + 4), 7u);
}

// A cloth of w x h quads over (w + 1) x (h + 1) vertices, the first row locked.
struct MdlBloatClothDesc {
    uint32_t w = 4, h = 4, locks = 5;
    uint8_t flags = 0, bending = 1;
    std::vector<std::pair<uint16_t, uint8_t>> softLocks;
    bool stacked = false; // two vertices at one place
};

// Writes one compressed cloth record field by field. The order and width of the fields are the
// format, so a field moved or widened here would shift everything after it. Counts are written as
// described, even where they contradict the vertices.
MdlBytes MdlBloatCloth(const MdlBloatClothDesc& d) {
    uint32_t vertexCount = (d.w + 1) * (d.h + 1);
    MdlBytes out;
    MdlBloatPut(&out, uint32_t(1)); // groups
    MdlBloatPut(&out, uint32_t(1)); // palette
    MdlBloatPut(&out, uint32_t(0)); // material
    out.push_back(d.flags);
    MdlBloatPut(&out, 1.0f);
    out.push_back(5);
    out.push_back(d.bending);
    out.push_back(0);
    MdlBloatPut(&out, uint16_t(vertexCount));
    std::vector<uint16_t> indices;
    for (uint32_t y = 0; y < d.h; ++y)
        for (uint32_t x = 0; x < d.w; ++x) {
            uint16_t a = uint16_t(y * (d.w + 1) + x), b = uint16_t(a + 1),
                     c = uint16_t(a + d.w + 1), e = uint16_t(c + 1);
            indices.insert(indices.end(), {a, b, c, c, b, e});
        }
    MdlBloatPut(&out, uint32_t(indices.size()));
    MdlBloatPut(&out, uint16_t(d.locks));
    out.push_back(0);
    MdlBloatPut(&out, uint16_t(d.softLocks.size()));
    MdlBloatPut(&out, uint32_t(1));
    MdlBloatPut(&out, uint32_t(0));
    // With flag 0x40 there is a group word for each vertex, otherwise only for the locked ones: 25
    // or 5 words with the default sizes.
    uint32_t groupWords = (d.flags & 0x40) ? vertexCount : d.locks;
    for (uint32_t v = 0; v < groupWords; ++v)
        MdlBloatPut(&out, uint32_t(0));
    for (uint32_t v = 0; v < vertexCount; ++v) {
        float p[3] = {float(v % (d.w + 1)), 0.0f, float(v / (d.w + 1))};
        // In the default cloth this is vertex 6, moved from x = 1 to x = 0, where vertex 5 already
        // is.
        if (d.stacked && v == d.w + 2)
            p[0] = 0.0f; // onto vertex w + 1, the first free one
        MdlBloatPut(&out, p);
    }
    for (uint16_t i : indices)
        MdlBloatPut(&out, i);
    for (const auto& soft : d.softLocks) {
        MdlBloatPut(&out, soft.first);
        out.push_back(soft.second);
    }
    return out;
}

MdlBytes MdlBloatClothGeometry(const std::vector<MdlBytes>& cloths) {
    MdlBytes section;
    for (const MdlBytes& cloth : cloths)
        section = MdlBloatCat(section, cloth);
    // One layered material without textures for the cloths to use.
    MdlBytes out = MdlBloatGeomHeaderWith(0x20, MdlBytes(8, 0));
    // Sets the low byte of the header word that counts the layered materials, so that the eight
    // zero bytes behind the header are read as one material.
    out[24] = 1;
    return MdlBloatCat(
        out,
        MdlBloatCat(MdlBloatWords({uint32_t(section.size()), uint32_t(cloths.size())}), section));
}

TEST(MdlBloat, ClothsGetAReducedLevelTransitionsAndEdges) {
    CMdlMemStore store;
    MdlBloatClothDesc reduced;
    // One soft lock of the largest strength on the last vertex and a weaker one on vertex 5, the
    // first that is not locked.
    reduced.softLocks = {{24, 255}, {5, 51}};
    MdlBloatClothDesc allLocked;
    allLocked.w = 1, allLocked.h = 1, allLocked.locks = 4;
    EXPECT_TRUE(MdlBloatRun(
        &store, 1900,
        MdlBloatFileBytes(
            MDL_RIFF_TYPE,
            {{3000, MdlBloatClothGeometry({MdlBloatCloth(reduced), MdlBloatCloth(allLocked)})}})));
    EXPECT_TRUE(store.m_lines.empty());
    MdlBytes geom = store.Chunk(1900, 2, MDL_CHUNK_GEOMETRY);
    // The loader steps over both records by their size rule.
    CModelGeom* loaded = CModelGeom::Create(u"cloth");
    EXPECT_EQ(MdlParseGeometry(loaded, geom.data(), uint32_t(geom.size())), MDL_LOAD_OK);
    // Reports and returns by hand, because an ASSERT would leave the function without destroying
    // the loaded model.
    if (loaded->m_clothCount != 2u) {
        ADD_FAILURE() << "cloths " << loaded->m_clothCount;
        loaded->Destroy();
        return;
    }
    MdlFileClothHeader first, second;
    std::memcpy(&first, loaded->m_clothHdrs[0], sizeof(first));
    std::memcpy(&second, loaded->m_clothHdrs[1], sizeof(second));
    EXPECT_EQ(first.flags & 0x2, 0);
    EXPECT_GT(uint32_t(first.reducedIndexCount), 0u);
    EXPECT_LT(uint32_t(first.reducedIndexCount), uint32_t(first.indexCount));
    // Two soft locks go in and twenty come out, one for each of the 25 - 5 vertices that are not
    // locked.
    EXPECT_EQ(uint32_t(first.softLockCount), 20u);
    EXPECT_GT(uint32_t(first.edgeCount), uint32_t(first.reducedEdgeCount));
    uint32_t transitions = uint32_t(first.vertexCount) - first.reducedVertexCount;
    EXPECT_GT(transitions, 0u);
    // Transition weights of every vertex sum to one.
    const uint8_t* body = loaded->m_clothHdrs[0] + 46;
    // The transitions close the body with 18 bytes each. The three weights of each come first as
    // one block of 12 bytes per transition, so stepping by 12 stays within the weights.
    uint64_t weightsAt = MdlClothBodyBytes(first) - 18 * uint64_t(transitions);
    for (uint32_t t = 0; t < transitions; ++t) {
        float w[3];
        std::memcpy(w, body + weightsAt + 12 * t, 12);
        EXPECT_NEAR(w[0] + w[1] + w[2], 1.0f, 1e-4f) << t;
    }
    // All four vertices of the single quad are locked. Nothing is left to reduce, so flag 0x2 is
    // set and the reduced counts are zero.
    EXPECT_EQ(second.flags & 0x2, 0x2);
    EXPECT_EQ(uint32_t(second.reducedIndexCount), 0u);
    EXPECT_EQ(uint32_t(second.reducedEdgeCount), 0u);
    // Edges between two locked vertices are left out: the full quad keeps 3 of 5 sides
    // (the cross edge of bending joins two locked corners too).
    EXPECT_EQ(uint32_t(second.edgeCount), 0u);
    loaded->Destroy();
}

// Checks that bad cloth data makes the chunk fail in the normal way. Locks are tried at 0, 25 and
// 26 for 25 vertices; soft locks on vertex 4, the last locked one, on 24, the last of all, and on
// 25, one past the end.
TEST(MdlBloat, ClothDataTheExpansionWouldAssertOnFailsTheChunk) {
    struct Case {
        const char* name;
        MdlBloatClothDesc desc;
        bool fails;
    };
    MdlBloatClothDesc stacked;
    stacked.stacked = true;
    MdlBloatClothDesc softOnLocked;
    softOnLocked.softLocks = {{4, 1}};
    MdlBloatClothDesc softLast;
    softLast.softLocks = {{24, 1}};
    MdlBloatClothDesc softPast;
    softPast.softLocks = {{25, 1}};
    MdlBloatClothDesc noLocks;
    noLocks.locks = 0;
    MdlBloatClothDesc allLocks;
    allLocks.locks = 25;
    MdlBloatClothDesc tooManyLocks;
    tooManyLocks.locks = 26;
    const Case cases[] = {
        {"two vertices at one place", stacked, true},
        {"soft lock on a locked vertex", softOnLocked, true},
        {"soft lock on the last vertex", softLast, false},
        {"soft lock past the vertices", softPast, true},
        {"no locks", noLocks, true},
        {"every vertex locked", allLocks, false},
        {"more locks than vertices", tooManyLocks, true},
    };
    for (const Case& c : cases) {
        CMdlMemStore store;
        EXPECT_EQ(MdlBloatRun(
                      &store, 2000,
                      MdlBloatFileBytes(MDL_RIFF_TYPE,
                                        {{3000, MdlBloatClothGeometry({MdlBloatCloth(c.desc)})}})),
                  !c.fails)
            << c.name;
    }
    // A record cut short.
    CMdlMemStore store;
    MdlBytes cloth = MdlBloatCloth({});
    // The section size is computed from what is left, so it agrees with the data; it is the record
    // that ends a byte before its counts say.
    cloth.pop_back();
    EXPECT_FALSE(MdlBloatRun(
        &store, 2001, MdlBloatFileBytes(MDL_RIFF_TYPE, {{3000, MdlBloatClothGeometry({cloth})}})));
}

// Calls the check directly with the vertex count, the index count, the indices and the number of
// locked vertices, which are the first ones by number.
TEST(MdlBloat, ClothValidationWalksFromTheLockedVertices) {
    // Needed although nothing is bloated here: it collects the log lines that the check writes.
    CMdlMemStore store;
    const uint16_t connected[] = {0, 1, 2, 2, 1, 3};
    EXPECT_TRUE(MdlClothValidate(4, 6, connected, 1));
    // Vertex 1 is locked but no triangle uses it: invalid, no message.
    const uint16_t unused[] = {0, 2, 3};
    EXPECT_FALSE(MdlClothValidate(4, 3, unused, 2));
    EXPECT_TRUE(store.m_lines.empty());
    // A triangle apart from the locked part: its first edge is named.
    const uint16_t apart[] = {0, 1, 2, 5, 4, 3};
    // Vertices 3, 4 and 5 form a triangle of their own that the walk from vertex 0 cannot reach.
    // Its first edge runs from 5 to 4 and is reported with the smaller number first.
    EXPECT_FALSE(MdlClothValidate(6, 6, apart, 1));
    const std::vector<std::u16string> lines = {
        u"Cloth edge (4, 5) is not connected to a locked vertex."};
    EXPECT_EQ(store.m_lines, lines);
}

TEST(MdlBloat, BloatsOfOneFileOnTwoThreadsMatchOneBloat) {
    CMdlMemStore store;
    MdlBytes file = MdlBloatFileBytes(
        MDL_RIFF_TYPE, {{3000, MdlWriteCompressedGeometry(MdlBloatGrid(1.0f, 2.0f, 11))},
                        {3000 + 1, MdlWriteCompressedSkeleton(MdlTestSkeleton{})}});
    ASSERT_TRUE(MdlBloatRun(&store, 2100, file));
    // Taken from a single run before the threads start. The output does not depend on the file id,
    // so it can be compared with that of other ids.
    MdlBytes alone = store.Get(2100, 2);
    std::vector<MdlBytes> seen(2);
    // Each thread repeats its bloat four times under its own id, 2101 or 2117, so the two never
    // write the same stream. The input bytes are shared and only read.
    auto run = [&](uint32_t i) {
        for (int k = 0; k < 4; ++k)
            EXPECT_TRUE(MdlBloatFile(2101 + 16 * i, uint32_t(file.size()), file.data(), nullptr));
    };
    std::thread a(run, 0), b(run, 1);
    // Both threads must be finished before the streams are compared, and `store` and `file` must
    // outlive them.
    a.join();
    b.join();
    EXPECT_EQ(store.Get(2101, 2), alone);
    EXPECT_EQ(store.Get(2117, 2), alone);
}

// The seeds of fuzz/corpus/MdlBloat are this writer's output ({u16 n, animation file,
// model file}); rewritten when run as KV_MODEL_SEEDS=1 model_tests --gtest_filter=MdlBloatSeeds.*
void MdlBloatSeed(const std::string& name, const MdlBytes& anim, const MdlBytes& model) {
    // The length of the animation file goes first in two bytes, low byte first, so that file has
    // to stay below 65,536 bytes.
    MdlBytes bytes = {uint8_t(anim.size()), uint8_t(anim.size() >> 8)};
    bytes = MdlBloatCat(MdlBloatCat(bytes, anim), model);
    std::string path = std::string(KV_SOURCE_DIR) + "/fuzz/corpus/MdlBloat/" + name;
    if (std::getenv("KV_MODEL_SEEDS")) {
        // The stream is local to this block, so it is flushed and closed before the file is opened
        // again for reading below.
        std::ofstream out(path, std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    }
    std::ifstream in(path, std::ios::binary);
    MdlBytes committed((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_TRUE(committed == bytes) << name << " is not current";
}

TEST(MdlBloatSeeds, CommittedSeedsAreTheWritersOutput) {
    MdlTestGeometry geometry;
    MdlTestSkeleton skeleton;
    MdlBloatFullModel(&geometry, &skeleton);
    MdlTestCompressed compressed;
    compressed.geometry = &geometry;
    compressed.skeleton = &skeleton;
    compressed.textures = {u"a.tex", u"b.tex"};
    compressed.sounds = {u"a.wav"};
    compressed.anims = {MdlBloatIdPath(2), MdlBloatIdPath(1)};
    MdlBytes anim = MdlBloatRuntimeAnim(
        77, 88, 2, {{0, 1, 0, 10, 0, 0, 0, 0}, {0, 3, 10, 20, 0, 2, 0, 0}}, {{30, 3}, {40, 4}});
    std::map<uint32_t, MdlBytes> chunks = MdlWriteCompressed(compressed);
    // Adds the chunks that the full model does not describe, so that one seed reaches them too.
    // Here a version and a count of one are followed by a single 16-byte point of zeros.
    chunks[3002] = MdlBloatWords({2, 1, 0, 0, 0, 0});
    chunks[3006] = MdlBloatWords({1, 5});
    chunks[3007] = MdlBloatCat(MdlBloatWords({1, 1, 4, 1}), MdlBytes(16, 9));
    // Only a file of the second type has its pictures unpacked, which is why this seed is written
    // with that type below.
    chunks[MDL_CHUNK_UI_IMAGE] = MdlBloatWords({1, 0, 1, 16, 7});
    MdlBloatSeed("full-model", anim, MdlBloatFileBytes(MDL_RIFF_TYPE_UI, chunks));
    MdlBloatClothDesc soft;
    soft.softLocks = {{24, 255}};
    // Makes the first cloth carry a group word for every vertex, while the second, with default
    // flags, has them for its locked vertices only. One seed thus covers both layouts.
    soft.flags = 0x40;
    MdlBloatSeed("cloth", {},
                 MdlBloatFileBytes(
                     MDL_RIFF_TYPE,
                     {{3000, MdlBloatClothGeometry({MdlBloatCloth(soft), MdlBloatCloth({})})}}));
    MdlTestGeometry full = MdlBloatGrid(1.0f, 2.0f, 0);
    // Fills the geoset to the index limit with the same triangles as the test of geosets that the
    // reduction keeps whole.
    full.geosets[0].indices[0].clear();
    for (uint32_t t = 0; t < MDLEXP_GEOSET_MAX_TRIS / 3; ++t)
        full.geosets[0].indices[0].insert(
            full.geosets[0].indices[0].end(),
            {uint16_t(t % 100), uint16_t(t % 100 + 1), uint16_t(t % 100 + 11)});
    MdlBloatSeed("full-index-count", {},
                 MdlBloatFileBytes(MDL_RIFF_TYPE, {{3000, MdlWriteCompressedGeometry(full)}}));
    MdlTestGeometry loose = MdlBloatGrid(1.0f, 0.0f, 11);
    // 601 indices are not whole triangles, which leads to the branch that logs the geoset and
    // leaves it unreduced.
    loose.geosets[0].indices[0].push_back(0);
    MdlBloatSeed("loose-indices", {},
                 MdlBloatFileBytes(MDL_RIFF_TYPE, {{3000, MdlWriteCompressedGeometry(loose)}}));
    MdlBloatSeed(
        "reduced-grid", {},
        MdlBloatFileBytes(MDL_RIFF_TYPE,
                          {{3000, MdlWriteCompressedGeometry(MdlBloatGrid(1.0f, 2.0f, 11))}}));
}

} // namespace
