/*
 * Checks that collages, which are ordered lists of textures, are shared between equal lists, keep
 * their textures alive, and bring cached texture data ids up to date when the texture generation
 * moves. Both tests release what they create; in the first, lookups by id then show that the
 * objects are really gone.
 */
#include "GrTestFixture.h"

#include "Engine/Gr/GrDevTexture.h"
#include "Engine/Gr/GrMatCollage.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

// Asking through the device call also refreshes stale ids in the collage, which the generation
// test depends on.
std::vector<uint32_t> GrCollageTestIds(const CIGrCollage* collage) {
    uint32_t count = 99;
    const uint32_t* ids = nullptr;
    DdiTextureListGet(collage->m_id, &count, &ids);
    return std::vector<uint32_t>(ids, ids + count);
}

class GrMatCollage : public GrTest {};

TEST_F(GrMatCollage, EqualTextureListsShareOneCollageThatHoldsItsTextures) {
    HGrTexture a = IGrTextureCreate();
    HGrTexture b = IGrTextureCreate(DDI_TEXTURE_CUBE);
    CIGrIdObject* ta = IGrTextureFromHandle(a);
    CIGrIdObject* tb = IGrTextureFromHandle(b);
    CIGrIdObject* ab[2] = {ta, tb};
    CIGrIdObject* ba[2] = {tb, ta};
    CIGrCollage* one = IGrCollageCreate(2, ab);
    CIGrCollage* same = IGrCollageCreate(2, ab);
    CIGrCollage* turned = IGrCollageCreate(2, ba);
    EXPECT_EQ(one, same);
    EXPECT_NE(one, turned);
    EXPECT_EQ(one->m_type, uint32_t(DDI_ID_TEXTURE_LIST));
    // Bit n is set when texture n is a cube map: b is second in one and first in turned, giving
    // 0x2 and 0x1.
    EXPECT_EQ(one->m_cubeMask, 0x2u);
    EXPECT_EQ(turned->m_cubeMask, 0x1u);
    uint32_t idA = IGrTextureGetId(ta), idB = IGrTextureGetId(tb);
    EXPECT_THAT(GrCollageTestIds(one), ElementsAre(idA, idB));

    // The callers' handles may go: the collages keep the textures.
    HandleClose(a);
    HandleClose(b);
    EXPECT_THAT(GrCollageTestIds(turned), ElementsAre(idB, idA));
    // Saved now, because the second release below destroys the collage.
    uint32_t collageId = one->m_id;
    IGrCollageRelease(one);
    EXPECT_THAT(GrCollageTestIds(same), ElementsAre(idA, idB)); // one reference left
    IGrCollageRelease(same);
    EXPECT_EQ(IGrIdGetMgr(DDI_ID_TEXTURE_LIST).Find(collageId), nullptr);
    // The last holder of both textures goes here, so their ids must vanish with it.
    IGrCollageRelease(turned);
    EXPECT_EQ(IGrIdGetMgr(DDI_ID_TEXTURE).Find(idA), nullptr);
    EXPECT_EQ(IGrIdGetMgr(DDI_ID_TEXTURE).Find(idB), nullptr);
}

TEST_F(GrMatCollage, DataIdsFollowTheGenerationAndReadinessSticks) {
    HGrTexture a = IGrTextureCreate(DDI_TEXTURE_2D, false);
    HGrTexture b = IGrTextureCreate();
    CIGrIdObject* ta = IGrTextureFromHandle(a);
    CIGrIdObject* list[2] = {ta, IGrTextureFromHandle(b)};
    CIGrCollage* collage = IGrCollageCreate(2, list);
    EXPECT_FALSE(IGrCollageIsReady(collage));
    // The collage was waiting for this texture alone; b counts as ready from its creation.
    IGrTextureGetData(ta)->m_ready = 1;
    EXPECT_TRUE(IGrCollageIsReady(collage));
    IGrTextureGetData(ta)->m_ready = 0; // never cleared once found ready
    EXPECT_TRUE(IGrCollageIsReady(collage));

    uint32_t before = IGrTextureGetId(ta);
    uint32_t generation = IGrTextureGetGeneration();
    HGrTexture twin = GrTextureDuplicate(a); // shares the data, so a copy is made
    IGrTextureMakeUnique(ta);
    HandleClose(twin);
    EXPECT_EQ(IGrTextureGetGeneration(), generation + 1);
    EXPECT_EQ(collage->m_dataIds[0], before); // stale until asked
    EXPECT_EQ(GrCollageTestIds(collage)[0], IGrTextureGetId(ta));
    EXPECT_EQ(collage->m_generation, generation + 1);
    IGrCollageRelease(collage);
    HandleClose(a);
    HandleClose(b);

    // A null entry stops the process, so the call runs in a child process and the test itself
    // carries on.
    CIGrIdObject* holes[1] = {nullptr};
    EXPECT_EXIT(IGrCollageCreate(1, holes), ::testing::ExitedWithCode(1),
                HasSubstr("Assertion: texturePtr[index]"));
}

} // namespace
