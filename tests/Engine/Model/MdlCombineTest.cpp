// Combining geometry records built in memory (a character's body, head and gloves over
// one skeleton) on the graphics core's objects, no device.
#include "Engine/Model/MdlCombine.h"
#include "Engine/Model/MdlModel.h"

#include "../Gr/GrTestFixture.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Str.h"
#include "Base/Rtl/Time.h"
#include "Engine/Gr/GrGeo.h"
#include "Engine/Gr/Img/ImgStartup.h"
#include "Engine/Sound/Snd.h"
#include "Engine/Sound/SndDevice.h"

#include "MdlCombineFixture.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>
#include <vector>

namespace {

using namespace mdlcb;
const CIGrGeosetData* CbGeosetData(const CModelGeom* g, uint32_t i, uint32_t level = 0) {
    auto* set = static_cast<CIGrGeoset*>(
        HandleGet(g->m_geosets[level * g->m_geoCount + i], GR_GEOMETRY_KEY));
    return set ? set->m_data : nullptr;
}
CbVertex CbVertexOf(const CIGrGeosetData* d, uint32_t v) {
    CbVertex out;
    std::memcpy(&out, d->m_vertices + uint64_t(v) * d->m_vertexSize, sizeof(out));
    return out;
}
// The new bone numbers of a combined vertex's group.
std::vector<uint32_t> CbBonesOf(const CIGrGeosetData* d, uint32_t v) {
    uint32_t group = CbVertexOf(d, v).group, first = 0;
    for (uint32_t g = 0; g < group; ++g)
        first += d->m_groupTransformCount[g];
    std::vector<uint32_t> bones;
    for (uint32_t i = 0; i < d->m_groupTransformCount[group]; ++i)
        bones.push_back(d->m_transformIndex[first + i]);
    return bones;
}

uint32_t CbMtlOf(const CModelGeom* g, uint32_t i) {
    uint16_t m;
    std::memcpy(&m, g->m_geoHdrs[i], 2);
    return m;
}

class MdlCombineTest : public GrTest {
protected:
    void TearDown() override {
        for (CModelGeom* g : m_sources)
            g->Destroy();
        if (m_dst)
            m_dst->Destroy();
        if (m_skel)
            m_skel->Destroy();
        GrTest::TearDown();
    }
    // Combines the files into a fresh destination over a fresh skeleton.
    void Combine(const std::vector<CbFile>& files, const CbSkelDesc& skel = {},
                 const HGrTexture* blits = nullptr, uint32_t dstFlags = 0) {
        for (const CbFile& f : files)
            m_sources.push_back(CbGeom(f));
        m_skel = CbSkel(skel);
        m_dst = CModelGeom::Create(u"");
        m_dst->m_geometryFlags = dstFlags;
        m_results.assign(files.size(), 0xDEAD);
        CModelGeom::Combine(m_dst, uint32_t(files.size()), m_sources.data(), m_skel, blits,
                            m_results.data());
    }
    std::vector<CModelGeom*> m_sources;
    CModelGeom* m_dst = nullptr;
    CModelSkel* m_skel = nullptr;
    std::vector<uint32_t> m_results;
};

TEST_F(MdlCombineTest, EqualMaterialsShareASetAndVisibilityTracksSplitThem) {
    CbFile body = CbPart(u"C:\\art\\body.mdl", {CbTriangle(0)});
    // The head's bone makes a second group in the shared set: its one run of three
    // vertices moves from group word 0 to 1.
    CbFile head = CbPart(u"C:\\art\\head.mdl", {CbTriangle(10, 0, kHead)});
    head.texNames = {u"SKIN.TEX"}; // the same texture in another letter case
    head.classFlags = 0x200;
    CbFile gloves = CbPart(u"C:\\art\\gloves.mdl", {CbTriangle(20)});
    gloves.visLists = {{}, {{0, 0}}}; // its geoset on track 2
    CbFile stranger = CbPart(u"C:\\art\\other.mdl", {CbTriangle(30)});
    stranger.modelSig = 8;
    Combine({body, head, gloves, stranger});

    EXPECT_EQ(m_results, (std::vector<uint32_t>{0x100, 0x200, 0x100, 0}));
    EXPECT_EQ(m_dst->m_classFlags, 0x300u);
    ASSERT_EQ(m_dst->m_geoCount, 2u);
    const CIGrGeosetData* shared = CbGeosetData(m_dst, 0);
    ASSERT_TRUE(shared);
    EXPECT_EQ(shared->m_vertexCount, 6u);
    EXPECT_EQ(shared->m_indexCount, 6u);
    EXPECT_EQ(std::vector<uint16_t>(shared->m_indices, shared->m_indices + 6),
              (std::vector<uint16_t>{0, 1, 2, 3, 4, 5}));
    EXPECT_EQ(CbVertexOf(shared, 3).pos[0], 10.0f);
    for (uint32_t v = 0; v < 6; ++v)
        EXPECT_EQ(CbVertexOf(shared, v).group, v < 3 ? 0u : 1u) << v;
    EXPECT_EQ(CbGeosetData(m_dst, 1)->m_vertexCount, 3u);
    // Both sets have material 0 of the file: two combined materials, one texture, the
    // relative path joined to the file's folder.
    EXPECT_EQ(m_dst->m_layeredMtls.mtlCount, 2u);
    EXPECT_EQ(CbMtlOf(m_dst, 1), 1u);
    ASSERT_EQ(m_dst->m_texNames.count, 1u);
    EXPECT_EQ(std::u16string(m_dst->m_texNames.names[0]), u"C:\\art\\skin.tex");
    // The visibility table names the gloves' geoset (combined geoset 1) on track 2.
    ASSERT_EQ(m_dst->m_visLists.count, 2u);
    uint32_t list[3];
    std::memcpy(list, m_dst->m_visLists.records[1], sizeof(list));
    EXPECT_EQ(list[0], 1u);
    EXPECT_EQ(list[1], 0u);
    EXPECT_EQ(list[2], 1u);
    EXPECT_EQ(m_dst->m_modelSig, 7u);
}

// Body vertex 2 and head vertex 0 carry seam key (7, 9).
struct CbSeamCase {
    float headU;
    bool sameSet;
    uint32_t vertices[2]; // per combined geoset
};

TEST_F(MdlCombineTest, SeamVerticesTakeTheFirstPlaceAndMergeByTextureCoordinates) {
    const CbSeamCase cases[] = {
        {0.5030f, true, {5, 0}},  // within 1/256: one vertex
        {0.5050f, true, {6, 0}},  // beyond: two vertices at the same place
        {0.5000f, false, {3, 3}}, // other sets never merge
    };
    for (const CbSeamCase& c : cases) {
        SCOPED_TRACE(c.headU);
        TearDown();
        m_sources.clear();
        m_dst = nullptr;
        m_skel = nullptr;
        GrTest::SetUp();
        CbGeoset body = CbTriangle(0);
        body.verts[2] = {{2, 0, 0}, 0, {0, 0, 1}, {0.5f, 0.25f}};
        body.seams = {{2, 7, 9}};
        CbGeoset head = CbTriangle(10);
        head.verts[0] = {{5, 5, 5}, 0, {1, 0, 0}, {c.headU, 0.25f}};
        head.seams = {{0, 7, 9}};
        CbFile headFile = CbPart(u"C:\\art\\head.mdl", {head});
        if (!c.sameSet)
            headFile.visLists = {{{0, 0}}};
        Combine({CbPart(u"C:\\art\\body.mdl", {body}), headFile});
        ASSERT_EQ(m_dst->m_geoCount, c.sameSet ? 1u : 2u);
        for (uint32_t k = 0; k < m_dst->m_geoCount; ++k) {
            const CIGrGeosetData* d = CbGeosetData(m_dst, k);
            EXPECT_EQ(d->m_vertexCount, c.vertices[k]);
            for (uint32_t v = 0; v < d->m_vertexCount; ++v) {
                CbVertex x = CbVertexOf(d, v);
                if (x.uv[0] < 0.49f)
                    continue;
                // Every copy of the seam vertex sits where the body's was.
                EXPECT_EQ(x.pos[0], 2.0f);
                EXPECT_EQ(x.pos[1], 0.0f);
                EXPECT_EQ(x.normal[2], 1.0f);
                EXPECT_EQ(x.normal[0], 0.0f);
            }
        }
        if (c.sameSet) {
            const CIGrGeosetData* d = CbGeosetData(m_dst, 0);
            bool merged = c.vertices[0] == 5;
            EXPECT_EQ(d->m_indices[2] == d->m_indices[3], merged);
            EXPECT_EQ(CbVertexOf(d, d->m_indices[3]).pos[0], 2.0f);
        }
    }
}

TEST_F(MdlCombineTest, SeamGroupsJoinTheBonesOfEveryPartAndBonesAreRenumbered) {
    // Body: spine, neck, spine, seam {neck, spine}. Head: seam {neck, head}, head, head.
    CbGeoset body;
    body.idx[0] = {0, 1, 3, 1, 2, 3};
    body.groups = {1, 1, 2};
    body.palette = {kSpine, kNeck, kSpine, kNeck};
    body.verts = {{{0, 0, 0}, 0, {0, 0, 1}, {0, 0}},
                  {{1, 0, 0}, 1, {0, 0, 1}, {0, 0}},
                  {{2, 0, 0}, 0, {0, 0, 1}, {0, 0}},
                  {{3, 0, 0}, 2, {0, 0, 1}, {0.5f, 0.5f}}};
    body.seams = {{3, 1, 1}};
    CbGeoset head;
    head.idx[0] = {0, 1, 2};
    head.groups = {2, 1};
    head.palette = {kHead, kNeck, kHead};
    head.verts = {{{9, 9, 9}, 0, {1, 0, 0}, {0.5f, 0.5f}},
                  {{1, 1, 0}, 1, {0, 0, 1}, {0, 0}},
                  {{2, 1, 0}, 1, {0, 0, 1}, {0, 0}}};
    head.seams = {{0, 1, 1}};
    CbFile headFile = CbPart(u"C:\\art\\head.mdl", {head});
    headFile.visLists = {{{0, 0}}}; // another set
    CbSkelDesc skel;
    skel.points = {{5, 0, 0, 0, kUnused, 1}, {6, 0, 0, 0, kRoot, 0}};
    Combine({CbPart(u"C:\\art\\body.mdl", {body}), headFile}, skel);
    ASSERT_EQ(m_dst->m_geoCount, 2u);
    // Old to new: root 0, neck 1, head 2, spine 3, the bone with only a point 4.
    for (uint32_t k = 0; k < 2; ++k) {
        const CIGrGeosetData* d = CbGeosetData(m_dst, k);
        uint32_t seams = 0;
        for (uint32_t v = 0; v < d->m_vertexCount; ++v)
            if (CbVertexOf(d, v).uv[0] > 0.4f) {
                ++seams;
                EXPECT_EQ(CbBonesOf(d, v), (std::vector<uint32_t>{1, 2, 3})) << k;
                EXPECT_EQ(CbVertexOf(d, v).pos[0], 3.0f);
            }
        EXPECT_EQ(seams, 1u);
    }
    ASSERT_EQ(m_skel->m_nodeCount, 5u);
    auto flagsOf = [&](uint32_t i) { return m_skel->m_nodes[i].entry.flags; };
    // Root: no matrix of its own, one point; spine pops back over neck and head.
    EXPECT_EQ(flagsOf(0), 0x80000000u | MDL_NODE_NO_BONE | (1u << 8));
    EXPECT_EQ(flagsOf(1), 0x80000000u);
    EXPECT_EQ(flagsOf(2), 0x80000000u);
    EXPECT_EQ(flagsOf(3), 0x80000000u | 2u);
    EXPECT_EQ(flagsOf(4), 0x80000000u | MDL_NODE_NO_BONE | (1u << 8) | 1u);
    EXPECT_EQ(m_skel->m_nodes[3].tracks,
              reinterpret_cast<const uint8_t*>(uintptr_t(0x1000 + 16 * kSpine)));
    EXPECT_EQ(m_skel->m_nodeStack & 0xFF, 2);
    // Points sorted by bone, on the new numbers; the track list names the moved point.
    ASSERT_EQ(m_skel->m_attachCount, 2u);
    EXPECT_EQ(m_skel->m_attachPoints[0].key, 6u);
    EXPECT_EQ(m_skel->m_attachPoints[1].key, 5u);
    EXPECT_EQ(m_skel->m_attachPoints[1].node, 4u);
    uint32_t list[3];
    std::memcpy(list, m_dst->m_visLists.records[0], sizeof(list));
    EXPECT_EQ(list[0], 2u); // the point and the head's geoset
    EXPECT_EQ(list[1], 3u);
    EXPECT_EQ(list[2], 1u);
}

TEST_F(MdlCombineTest, CombiningTheSkeletonInPlaceIsSeenByPosing) {
    // A root with four children, keyless, nothing turned: plain as built. Combining
    // puts an attachment point on the root, which no plain skeleton has.
    static const uint8_t kNoKeys[6] = {};
    CbSkelDesc desc;
    desc.parents = {0, 1, 1, 1, 1};
    desc.points = {{6, 0, 0, 0, kRoot, 0}};
    m_sources.push_back(CbGeom(CbPart(u"C:\\art\\body.mdl", {CbTriangle(0), CbTriangle(4, 0, 1)})));
    m_skel = CbSkel(desc);
    for (uint32_t i = 0; i < m_skel->m_nodeCount; ++i) {
        m_skel->m_nodes[i].entry.flags &= ~MDL_NODE_UPRIGHT;
        m_skel->m_nodes[i].tracks = kNoKeys;
    }
    EXPECT_TRUE(IMdlPoseIsPlain(m_skel, m_skel));
    m_dst = CModelGeom::Create(u"");
    m_results.assign(1, 0xDEAD);
    CModelGeom::Combine(m_dst, 1, m_sources.data(), m_skel, nullptr, m_results.data());
    ASSERT_GT(m_skel->m_nodeCount, 0u);
    ASSERT_EQ((m_skel->m_nodes[0].entry.flags >> MDL_NODE_ATTACH_SHIFT) & MDL_NODE_ATTACH_MASK, 1u);
    EXPECT_FALSE(IMdlPoseIsPlain(m_skel, m_skel));
}

TEST_F(MdlCombineTest, FlagCombinedDropsMissingBlitsAndOwnPoints) {
    CbFile body = CbPart(u"C:\\art\\body.mdl", {CbTriangle(0), CbTriangle(5, 1), CbTriangle(9, 2)});
    body.texNames = {u"skin.tex", u"cape_a.tex", u"cape_b.tex"};
    body.mtls.resize(3);
    body.mtls[1].layers[0] = {2, 0x1, 0, 0, 0, 1}; // blit slot 2, empty
    body.mtls[2].layers[0] = {1, 0x1, 0, 0, 1, 1}; // blit slot 1
    CbFile gloves = CbPart(u"C:\\art\\gloves.mdl", {CbTriangle(20)});
    gloves.texNames = {u"other.tex"};
    gloves.mtls[0].layers[0] = {1, 0x1, 0, 0, 0, 0}; // blit slot 1, another path
    CbSkelDesc skel;
    skel.points = {{5, 0, 0, 0, kUnused, 1}};
    HGrTexture blits[MODEL_NUM_TEX_BLITIDS] = {};
    blits[1] = reinterpret_cast<HGrTexture>(uintptr_t(1)); // only tested for null
    Combine({body, gloves}, skel, blits, MODEL_GEOMETRY_FLAG_COMBINED);
    // skin; blit 1 of the body (op 1); blit 1 of the gloves (op 0).
    ASSERT_EQ(m_dst->m_geoCount, 3u);
    EXPECT_EQ(m_dst->m_texNames.count, 2u);
    const MdlLayeredMtls& lt = m_dst->m_layeredMtls;
    ASSERT_EQ(lt.texCount, 3u);
    EXPECT_EQ(lt.Tex(MDL_LTEX_PATH)[1], lt.Tex(MDL_LTEX_PATH)[2]);
    EXPECT_EQ(std::u16string(m_dst->m_texNames.names[lt.Tex(MDL_LTEX_PATH)[2]]),
              u"C:\\art\\cape_a.tex");
    EXPECT_EQ(lt.texMode, 1u); // one blit id in use
    EXPECT_EQ(m_skel->m_attachCount, 0u);
    EXPECT_EQ(m_skel->m_nodeCount, 1u); // the root alone carries the geometry
}

TEST_F(MdlCombineTest, TextureTracksStayOnlyForKeysInUse) {
    CbFile body = CbPart(u"C:\\art\\body.mdl", {CbTriangle(0)});
    body.mtls[0].layers[0].hash = 0x22;
    body.mtls[0].layers[0].flags = 0x1 | GR_TEXFLAG_TRANSFORM;
    CbSkelDesc skel;
    skel.texKeys = {0x11, 0x22, 0x22, 0x33};
    Combine({body}, skel);
    ASSERT_EQ(m_skel->m_texTrackCount, 1u);
    EXPECT_EQ(m_skel->m_texTracks[0].entry.key, 0x22u);
    EXPECT_EQ(m_skel->m_texTracks[0].entry.flags, 1u); // the first of the two
    EXPECT_EQ(m_dst->m_layeredMtls.Tex(MDL_LTEX_HASH)[0], 0x22u);
}

TEST_F(MdlCombineTest, LevelListsReachBackAndSourcesThatCannotCombineAreSkipped) {
    CbGeoset a = CbTriangle(0);
    CbGeoset b = CbTriangle(5);
    b.idx[0] = {0, 1, 2, 2, 1, 0};
    b.idx[1] = {2, 1, 0};
    CbFile lights = CbPart(u"C:\\art\\lamp.mdl", {CbTriangle(9)});
    CbFile badVis = CbPart(u"C:\\art\\bad.mdl", {CbTriangle(9)});
    badVis.visLists = {{{1, 0}}};
    m_sources.push_back(CbGeom(lights));
    m_sources.back()->m_lightCount = 1;
    CbFile fine = CbPart(u"C:\\art\\body.mdl", {a, b});
    m_sources.push_back(CbGeom(badVis));
    m_sources.push_back(CbGeom(CbPart(u"C:\\art\\far.mdl", {CbTriangle(9, 0, kBones)})));
    m_sources.push_back(CbGeom(fine));
    m_skel = CbSkel({});
    m_dst = CModelGeom::Create(u"");
    m_results.assign(4, 0xDEAD);
    CModelGeom::Combine(m_dst, 4, m_sources.data(), m_skel, nullptr, m_results.data());
    m_sources.front()->m_lightCount = 0;
    EXPECT_EQ(m_results, (std::vector<uint32_t>{0, 0, 0, 0x100}));
    ASSERT_EQ(m_dst->m_geoCount, 1u);
    const CIGrGeosetData* l1 = CbGeosetData(m_dst, 0, 1);
    ASSERT_EQ(l1->m_indexCount, 6u);
    // a's level 1 is its level 0; b's own level-1 list follows on b's vertices.
    EXPECT_EQ(std::vector<uint16_t>(l1->m_indices, l1->m_indices + 6),
              (std::vector<uint16_t>{0, 1, 2, 5, 4, 3}));
    EXPECT_EQ(CbGeosetData(m_dst, 0, 0)->m_indexCount, 9u);
    EXPECT_EQ(CbGeosetData(m_dst, 0, 2), l1); // level 2 repeats level 1
}

// A cloud on the model's own frame with emitters on the spine and the neck, and a cloth
// on the spine; both with the body's geoset. The head is dropped.
TEST_F(MdlCombineTest, CloudsEmittersAndClothsFollowTheNewBones) {
    CbFile body = CbPart(u"C:\\art\\body.mdl", {CbTriangle(0)});
    body.mtls.resize(2);
    body.mtls[1].renderFlags = 0x4;
    body.visLists = {{{2, 0}}};
    CModelGeom* g = CbGeom(body);
    m_sources.push_back(g);
    g->m_cloudCount = 1;
    g->m_emitterCount = 2;
    g->m_obPlaneCount = 1;
    auto* cloud = static_cast<uint8_t*>(g->Keep(88));
    uint32_t cloudWords[3] = {0, 0xFFFFFFFF, 1};
    std::memcpy(cloud, cloudWords, sizeof(cloudWords));
    uint32_t counts[2] = {2, 1};
    std::memcpy(cloud + 80, counts, sizeof(counts));
    g->m_sClouds = cloud;
    auto* emitters = static_cast<uint8_t*>(g->Keep(2 * 80 + 24));
    uint32_t e0[5] = {kSpine, 0, 0, 0, 0}, e1[5] = {kNeck, 0, 0, 0, 0};
    std::memcpy(emitters, e0, sizeof(e0));
    std::memcpy(emitters + 80, e1, sizeof(e1));
    float drag = 0.5f;
    uint32_t type = 3;
    std::memcpy(emitters + 160 + 16, &drag, 4);
    std::memcpy(emitters + 160 + 20, &type, 4);
    g->m_emitters = emitters;
    auto* maps = static_cast<uint8_t*>(g->Keep(4));
    maps[0] = maps[1] = 0; // both of cloud 0
    maps[2] = 0;
    maps[3] = 1;
    g->m_emitterCloud = maps;
    g->m_emitterSlot = maps + 2;
    MdlFileClothHeader cloth{1, 1, 0, 0x2, 1.0f, 1, 0, 1, 1, 0, 0, 1, 0, 0, 0, 0, 0};
    std::vector<uint8_t> rec;
    CbPut(&rec, cloth);
    rec.resize(sizeof(cloth) + MdlClothBodyBytes(cloth));
    uint32_t clothWords[2] = {1, kSpine}; // group sizes, then the palette
    std::memcpy(rec.data() + sizeof(cloth), clothWords, sizeof(clothWords));
    uint32_t collider = kSpine;
    std::memcpy(rec.data() + sizeof(cloth) + 8 + 20, &collider, 4);
    g->m_clothCount = 1;
    g->m_clothHdrs = static_cast<const uint8_t**>(g->Keep(sizeof(uint8_t*)));
    g->m_clothHdrs[0] = CbKeepBytes(g, rec);
    m_skel = CbSkel({});
    m_dst = CModelGeom::Create(u"");
    m_results.assign(1, 0);
    CModelGeom::Combine(m_dst, 1, m_sources.data(), m_skel, nullptr, m_results.data());

    // Sets in gathering order: the cloud's material, then the cloth's with the geoset.
    ASSERT_EQ(m_dst->m_cloudCount, 1u);
    ASSERT_EQ(m_dst->m_geoCount, 1u);
    EXPECT_EQ(CbMtlOf(m_dst, 0), 1u);
    uint32_t words[3];
    std::memcpy(words, m_dst->m_sClouds, sizeof(words));
    EXPECT_EQ(words[1], 0xFFFFFFFFu);
    EXPECT_EQ(words[2], 0u);
    // New bones: root 0, neck 1 (only an emitter: no matrix), spine 2.
    ASSERT_EQ(m_skel->m_nodeCount, 3u);
    EXPECT_EQ(m_skel->m_nodes[1].entry.flags & MDL_NODE_NO_BONE, MDL_NODE_NO_BONE);
    EXPECT_EQ(m_skel->m_nodes[2].entry.flags & MDL_NODE_NO_BONE, 0u);
    // Points by bone: the neck's emitter, then the spine's; the emitters sorted by point.
    ASSERT_EQ(m_skel->m_attachCount, 2u);
    EXPECT_EQ(m_skel->m_attachPoints[0].node, 1u);
    EXPECT_EQ(m_skel->m_attachPoints[1].node, 2u);
    ASSERT_EQ(m_dst->m_emitterCount, 2u);
    uint32_t first[5], second[5];
    std::memcpy(first, m_dst->m_emitters, sizeof(first));
    std::memcpy(second, m_dst->m_emitters + 80, sizeof(second));
    EXPECT_EQ(first[0], uint32_t(kNeck));
    EXPECT_EQ(first[4], 0u);
    EXPECT_EQ(second[0], uint32_t(kSpine));
    EXPECT_EQ(second[4], 1u);
    EXPECT_EQ(m_dst->m_emitterSlot[1], 1u);
    ASSERT_EQ(m_dst->m_obPlaneCount, 1u);
    float dragOut;
    std::memcpy(&dragOut, m_dst->m_emitters + 160 + 16, 4);
    EXPECT_EQ(dragOut, 0.5f);
    // The cloth on the new numbers and the combined material.
    ASSERT_EQ(m_dst->m_clothCount, 1u);
    const uint8_t* out = m_dst->m_clothHdrs[0];
    uint32_t mtl, palette, colliderOut;
    std::memcpy(&mtl, out + 8, 4);
    std::memcpy(&palette, out + sizeof(cloth) + 4, 4);
    std::memcpy(&colliderOut, out + sizeof(cloth) + 8 + 20, 4);
    EXPECT_EQ(mtl, 1u);
    EXPECT_EQ(palette, 2u);
    EXPECT_EQ(colliderOut, 2u);
    // Track 1 names the cloud.
    uint32_t list[3];
    std::memcpy(list, m_dst->m_visLists.records[0], sizeof(list));
    EXPECT_EQ(list[0], 1u);
    EXPECT_EQ(list[1], 2u);
    EXPECT_EQ(list[2], 0u);
}

TEST_F(MdlCombineTest, BinaryMaterialsFollowTheLayeredOnesWithCombinedTables) {
    CbBinary glow;
    glow.texs = {{0x1, 0x80 | 1, 0x20 | 6}}; // path 1 with a high bit; mode bits above 0x1F
    glow.consts = {{0x4, 0x31}, {0x2, 0x32}};
    glow.params = {{0x1, 9, 0x44}};
    CbFile body = CbPart(u"C:\\art\\body.mdl", {CbTriangle(0, 1), CbTriangle(3, 0)});
    body.texNames = {u"skin.tex", u"glow.tex"};
    body.mtlNames = {u"fx\\glow.amat"};
    body.binary = {glow};
    CbFile gloves = CbPart(u"C:\\art\\gloves.mdl", {CbTriangle(9, 0)});
    gloves.mtls.clear();
    gloves.texNames = {u"cuff.tex", u"GLOW.tex"}; // equal raw path bytes are part of the key
    gloves.mtlNames = {u"FX\\Glow.amat"};
    gloves.binary = {glow};
    CbSkelDesc skel;
    skel.texKeys = {0x44};
    Combine({body, gloves}, skel);
    // The binary set comes first but is numbered after the layered one; the gloves'
    // material is the same one (same paths in other letter cases, same raw bytes).
    ASSERT_EQ(m_dst->m_geoCount, 2u);
    EXPECT_EQ(CbMtlOf(m_dst, 0), 1u);
    EXPECT_EQ(CbMtlOf(m_dst, 1), 0u);
    EXPECT_EQ(CbGeosetData(m_dst, 0)->m_vertexCount, 6u);
    const MdlBinaryMtls& bt = m_dst->m_binaryMtls;
    ASSERT_EQ(bt.mtlCount, 1u);
    ASSERT_EQ(m_dst->m_mtlNames.count, 1u);
    EXPECT_EQ(std::u16string(m_dst->m_mtlNames.names[0]), u"C:\\art\\fx\\glow.amat");
    const uint32_t* r = bt.Mtl(0);
    EXPECT_EQ(r[MDL_BMTL_FILE], 0u);
    EXPECT_EQ(r[MDL_BMTL_CONST_FIRST], 0u);
    EXPECT_EQ(r[MDL_BMTL_CONST_END], 2u);
    EXPECT_EQ(r[MDL_BMTL_PARAM_COUNT], 1u);
    ASSERT_EQ(bt.texCount, 1u);
    // The binary geoset comes first: glow.tex is texture 0, skin.tex 1.
    EXPECT_EQ(bt.texs[0].path, 0x80u);
    ASSERT_EQ(m_dst->m_texNames.count, 2u);
    EXPECT_EQ(std::u16string(m_dst->m_texNames.names[0]), u"C:\\art\\glow.tex");
    EXPECT_EQ(bt.texs[0].mode, 6u);
    ASSERT_EQ(bt.constCount, 2u);
    EXPECT_EQ(bt.consts[1].key, 0x32u);
    EXPECT_EQ(bt.consts[1].id, 77u);
    EXPECT_EQ(bt.consts[1].bound, 0u);
    EXPECT_EQ(bt.params[0].transform, 0u);
    EXPECT_EQ(bt.params[0].key, 0x44u);
    EXPECT_EQ(m_skel->m_texTrackCount, 1u); // kept for the parameter's key
}

class MdlCombineRebuild : public GrTest {
protected:
    void SetUp() override {
        GrTest::SetUp();
        ImgStartup();
        TimeUseContextClock();
        TimeSetRealTime(0, 0x01DA0000, 5000);
        SndSetDeviceChoice(SND_DEVICE_SILENT);
        SndInit(0);
        ModelSetKeepUnused(1);
        CbSkelDesc desc;
        desc.points = {{5, 0, 0, 0, kNeck, 0}};
        CModelSkel* skel = CbSkel(desc);
        skel->m_skeletonFlags = MODEL_SKELETON_FLAG_COMPOSITED;
        auto* seq = static_cast<MdlSequence*>(skel->Keep(sizeof(MdlSequence)));
        *seq = {1, 0, 0, 1000, 0.0f, 0, 0, nullptr};
        skel->m_seqs = seq;
        IMdlCacheAdd(skel);
        CbGeoset neck = CbTriangle(0, 0, kNeck);
        IMdlCacheAdd(CbGeom(CbPart(u"C:\\art\\body.mdl", {CbTriangle(0), neck})));
        CbFile head = CbPart(u"C:\\art\\head.mdl", {CbTriangle(9, 0, kSpine)});
        head.classFlags = 0x40;
        IMdlCacheAdd(CbGeom(head));
    }
    void TearDown() override {
        ModelSetKeepUnused(0);
        ModelShutdown();
        MdlCacheFlush();
        SndShutdown();
        TimeUseSystemClock();
        GrTest::TearDown();
    }
};

TEST_F(MdlCombineRebuild, SetGeometryCombinesAndKeepsChildrenOnSurvivingKeys) {
    const char16_t* files[] = {u"C:\\art\\body.mdl", u"C:\\art\\head.mdl"};
    Coord3f at{0, 0, 0};
    for (uint32_t flags : {0u, 1u}) {
        SCOPED_TRACE(flags);
        HModel model = ModelCreateFromSkeleton(u"C:\\art\\char.mdl", &at, flags);
        HModel child = ModelCreateFromSkeleton(u"C:\\art\\char.mdl", &at);
        EXPECT_FALSE(ModelIsValid(model));
        ModelLink(model, 5, child, 0x10);
        CModel* m = ModelGet(model);
        ASSERT_EQ(m->m_linkCount, 1u);
        uint32_t results[2] = {9, 9};
        ModelSetGeometry(model, 2, files, results);
        EXPECT_EQ(results[0], 0x100u);
        EXPECT_EQ(results[1], 0x40u);
        EXPECT_TRUE(ModelIsValid(model));
        EXPECT_EQ(m->m_geom->m_geoCount, 1u);
        EXPECT_EQ(ModelGetClassFlags(model), 0x140u);
        // Root, neck and spine stay; a second rebuild starts from the skeleton as loaded
        // (the spine's old number is beyond the combined skeleton). The neck stays with
        // its point.
        EXPECT_EQ(m->m_skel->m_nodeCount, 3u);
        ModelSetGeometry(model, 1, files + 1, nullptr);
        EXPECT_EQ(m->m_geom->m_geoCount, 1u);
        EXPECT_EQ(m->m_skel->m_nodeCount, flags ? 2u : 3u);
        EXPECT_EQ(m->m_skel->m_parent->m_nodeCount, uint32_t(kBones));
        // Flag 1 drops the skeleton's own points, and the child with them.
        bool linked = flags == 0;
        EXPECT_EQ(m->m_linkCount, linked ? 1u : 0u);
        EXPECT_EQ((ModelGet(child)->m_flags & MODEL_INSTANCE_FLAG_LINKED) != 0, linked);
        if (linked) {
            ASSERT_TRUE(m->m_actionPoints);
            EXPECT_EQ(m->m_actionPoints->points[0].key, 5u);
            ASSERT_TRUE(m->m_actionPoints->points[0].linked);
            EXPECT_EQ((*m->m_actionPoints->points[0].linked)[0], ModelGet(child));
        }
        HandleClose(model);
        HandleClose(child);
    }
}

TEST_F(MdlCombineRebuild, ASkeletonFileNotMadeForComposingIsRefusedWithALogLine) {
    const char16_t* files[] = {u"C:\\art\\body.mdl"};
    Coord3f at{0, 0, 0};
    HModel model = ModelCreateFromSkeleton(u"C:\\art\\char.mdl", &at);
    CModel* m = ModelGet(model);
    m->m_skel->m_skeletonFlags &= ~MODEL_SKELETON_FLAG_COMPOSITED;
    uint32_t results[1] = {9};
    {
        CGrLogCapture log;
        ModelSetGeometry(model, 1, files, results);
        ASSERT_EQ(log.Messages().size(), 1u);
    }
    EXPECT_EQ(results[0], 9u);
    EXPECT_EQ(m->m_geom->m_geoCount, 0u);
    HandleClose(model);
}

} // namespace
