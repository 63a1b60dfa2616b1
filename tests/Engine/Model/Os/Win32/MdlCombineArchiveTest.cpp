// A character's parts written as model files into a data archive, loaded and combined by
// the model's geometry rebuild: seams welded in place, the skin parts in one set, the
// blit-slot parts in their own.
#include "Engine/Model/MdlModel.h"

#include "Base/Os/Win32/IoFileTestUtil.h"
#include "Base/Os/Win32/IoTestUtil.h"
#include "Base/Rtl/Exe/ExeFileInt.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Time.h"

#include "../../../Gr/GrTestFixture.h"
#include "../../MdlWriter.h"
#include "Engine/Gr/GrGeo.h"
#include "Engine/Gr/Img/ImgStartup.h"
#include "Engine/Sound/Snd.h"
#include "Engine/Sound/SndDevice.h"
#include "MdlArchiveFixture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

enum : uint32_t { kRoot, kSpine, kHead, kHand };

struct CaVertex {
    float pos[3];
    uint32_t group;
    float normal[3];
    float uv[2];
};

class MdlCombineArchive : public MdlArchiveTest {
protected:
    MdlCombineArchive() : MdlArchiveTest("combine") {}
    void SetUp() override {
        MdlArchiveTest::SetUp();
        if (HasFatalFailure())
            return;
        ImgStartup();
        TimeUseContextClock();
        TimeSetRealTime(0, 0x01DA0000, 5000);
        SndSetDeviceChoice(SND_DEVICE_SILENT);
        SndInit(0);
    }
    void TearDown() override {
        ModelShutdown();
        MdlCacheFlush();
        SndShutdown();
        TimeUseSystemClock();
        MdlArchiveTest::TearDown();
    }
    void Put(uint32_t id, const std::map<uint32_t, MdlBytes>& chunks) {
        TArray<uint8_t> bytes;
        MdlWriteFile(MDL_RIFF_TYPE, chunks, &bytes);
        PutStream(id, MDL_STREAM_RUNTIME, bytes.Ptr(), bytes.Count());
    }
    // A part: geosets of position, group, normal and one texture set.
    void PutPart(uint32_t id, uint32_t classFlags, std::vector<MdlTestGeoset> geosets,
                 std::vector<MdlTestLayeredMtl> mtls, const std::vector<std::u16string>& texs) {
        MdlTestGeometry g;
        g.header.modelSig = 7;
        g.header.visSig = 9;
        g.header.classFlags = classFlags;
        g.header.texModePresent = 1;
        for (MdlTestGeoset& s : geosets) {
            s.storedFvf = 0x1 | 0x2 | 0x4 | 0x10;
            s.decoded = true;
        }
        g.geosets = std::move(geosets);
        g.layered = std::move(mtls);
        Put(id, {{MDL_CHUNK_GEOMETRY, MdlWriteGeometry(g)},
                 {MDL_CHUNK_TEXTURE_NAMES, MdlWriteNames(texs)}});
    }
};

MdlTestGeoset CaGeoset(uint16_t mtl, uint32_t bone, std::vector<float> positions,
                       std::vector<uint16_t> indices) {
    MdlTestGeoset s;
    s.mtl = mtl;
    s.vertexCount = uint32_t(positions.size() / 3);
    s.positions = std::move(positions);
    s.indices[0] = std::move(indices);
    s.vertexGroups.assign(s.vertexCount, 0);
    s.palette = {bone};
    return s;
}

// File mode 0: no blit slot; 1 and up: slot mode - 1.
MdlTestLayeredMtl CaMtl(uint8_t mode, uint8_t path) {
    MdlTestLayeredMtl m;
    MdlTestLayeredTex t;
    t.mode = mode;
    t.path = path;
    m.texs = {t};
    return m;
}

const CIGrGeosetData* CaGeosetData(const CModelGeom* g, uint32_t i) {
    auto* set = static_cast<CIGrGeoset*>(HandleGet(g->m_geosets[i], GR_GEOMETRY_KEY));
    return set ? set->m_data : nullptr;
}
CaVertex CaVertexOf(const CIGrGeosetData* d, uint32_t v) {
    CaVertex out;
    std::memcpy(&out, d->m_vertices + uint64_t(v) * d->m_vertexSize, sizeof(out));
    return out;
}
uint32_t CaBoneCount(const CIGrGeosetData* d, uint32_t v) {
    return d->m_groupTransformCount[CaVertexOf(d, v).group];
}

TEST_F(MdlCombineArchive, ACharacterFromModelFilesWeldsItsSeamsAndKeepsItsBlitSlots) {
    MdlTestSkeleton skel;
    skel.header.skeletonFlags = 0x1; // composited
    skel.header.modelSig = 7;
    skel.header.visSig = 9;
    skel.nodes.resize(4);
    const uint32_t parents[4] = {0, 1, 2, 2}; // one-based: root, spine, head, hand
    for (uint32_t i = 0; i < 4; ++i)
        skel.nodes[i].entry = {{float(i), 0, 0}, parents[i] | 0x80000000};
    Put(3000, {{MDL_CHUNK_GEOMETRY, MdlWriteGeometry(MdlTestGeometry{})},
               {MDL_CHUNK_SKELETON, MdlWriteSkeleton(skel)},
               {MDL_CHUNK_TEXTURE_NAMES, MdlWriteNames({u"skin.tex"})}});
    // Body: the neck seam (vertex 2, key 1) and the wrist seam (vertex 3, key 2); a tabard
    // on blit slot 1.
    MdlTestGeoset body =
        CaGeoset(0, kSpine, {0, 0, 0, 1, 0, 0, 0, 1, 0, 1, 1, 0}, {0, 1, 2, 1, 2, 3});
    body.seams = {2, 3};
    body.seamKeys = {1, 2};
    MdlTestGeoset tabard = CaGeoset(1, kSpine, {0, 0, 1, 1, 0, 1, 0, 1, 1}, {0, 1, 2});
    PutPart(3001, 0x100, {body, tabard}, {CaMtl(0, 0), CaMtl(2, 1)}, {u"skin.tex", u"tabard.tex"});
    // Head: its neck seam 0.2 off the body's, at the same texture place (vertex 2).
    MdlTestGeoset head = CaGeoset(0, kHead, {0, 3, 0, 1, 3, 0, 0.2f, 1.2f, 0}, {0, 1, 2});
    head.seams = {2};
    head.seamKeys = {1};
    PutPart(3002, 0x200, {head}, {CaMtl(0, 0)}, {u"SKIN.TEX"});
    // Gloves on blit slot 2, their wrist seam (vertex 3) 0.1 off the body's.
    MdlTestGeoset glove =
        CaGeoset(0, kHand, {5, 5, 0, 6, 5, 0, 5, 6, 0, 1.1f, 1.1f, 0}, {0, 1, 2, 1, 2, 3});
    glove.seams = {3};
    glove.seamKeys = {2};
    PutPart(3003, 0x400, {glove}, {CaMtl(3, 0)}, {u"gloves.tex"});

    char16_t path[FILE_ID_MAX_PATH];
    MakeArchiveFileIdPath(3000, path);
    Coord3f at{0, 0, 0};
    HModel model = ModelCreateFromSkeleton(path, &at);
    const uint32_t ids[3] = {3001, 3002, 3003};
    uint32_t results[3] = {9, 9, 9};
    ModelSetGeometryIds(model, 3, ids, results);
    EXPECT_EQ(results[0], 0x100u);
    EXPECT_EQ(results[1], 0x200u);
    EXPECT_EQ(results[2], 0x400u);
    ASSERT_TRUE(ModelIsValid(model));
    CModel* m = ModelGet(model);
    EXPECT_EQ(ModelGetClassFlags(model), 0x700u);
    const CModelGeom* geom = m->m_geom;
    // Skin (body and head), tabard, gloves; two blit ids in use.
    ASSERT_EQ(geom->m_geoCount, 3u);
    EXPECT_EQ(geom->m_layeredMtls.texMode, 2u);
    EXPECT_EQ(geom->m_texNames.count, 3u);
    const CIGrGeosetData* skin = CaGeosetData(geom, 0);
    ASSERT_TRUE(skin);
    // The head's neck vertex merges into the body's: 4 + 3 - 1.
    EXPECT_EQ(skin->m_vertexCount, 6u);
    ASSERT_EQ(skin->m_indexCount, 9u);
    uint32_t neck = skin->m_indices[2];
    EXPECT_EQ(skin->m_indices[8], neck);
    EXPECT_EQ(CaVertexOf(skin, neck).pos[1], 1.0f);
    EXPECT_EQ(CaVertexOf(skin, neck).pos[0], 0.0f);
    EXPECT_EQ(CaBoneCount(skin, neck), 2u); // spine and head
    // The gloves' wrist vertex stays in its own set but sits where the body's is, on the
    // seam's joined bones.
    const CIGrGeosetData* gloves = CaGeosetData(geom, 2);
    ASSERT_TRUE(gloves);
    EXPECT_EQ(gloves->m_vertexCount, 4u);
    uint32_t wrist = gloves->m_indices[5];
    EXPECT_EQ(CaVertexOf(gloves, wrist).pos[0], 1.0f);
    EXPECT_EQ(CaVertexOf(gloves, wrist).pos[1], 1.0f);
    EXPECT_EQ(CaBoneCount(gloves, wrist), 2u); // spine and hand
    EXPECT_EQ(CaBoneCount(gloves, gloves->m_indices[0]), 1u);
    HandleClose(model);
}

} // namespace
