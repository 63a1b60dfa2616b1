/*
 * Checks the numbers handed to the terrain's shine and light shaders, and which form of material a
 * chunk ends up with. The fixture puts a recording driver and a DX9 device under a one-chunk
 * terrain. A test sets the capability bits and the driver's answer to validation, then runs phase
 * 5 through Finish. It reads the result back with Kind, from the pending material, and with
 * Validations, from the recorded calls. The recorder is shared state, so it has to be cleared just
 * before a run whose calls are counted.
 */
#include "Engine/Map/Terrain/TrnTexShader.h"

#include "../../Gr/GrDdiRecorder.h"
#include "../../Gr/GrTestFixture.h"
#include "Base/Rtl/Time.h"
#include "Engine/Gr/GrDdi.h"
#include "Engine/Gr/GrDev.h"
#include "Engine/Gr/GrDevTexture.h"
#include "Engine/Gr/GrImage.h"
#include "Engine/Gr/GrMat.h"
#include "Engine/Gr/GrMatCollage.h"
#include "Engine/Gr/GrMatShader.h"
#include "Engine/Gr/GrShape.h"
#include "Engine/Gr/Img/ImgFmt.h"
#include "Engine/Gr/Img/ImgStartup.h"
#include "Base/Rtl/Prop.h"
#include "Engine/Map/CubeMap/CubeMap.h"
#include "Engine/Map/MapData.h"
#include "Engine/Map/Terrain/TrnTerrain.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

using ITerrain::TextureTask;

// The capability bits that the cases below take away. Without 0x200 the lit forms fall back to the
// file material, without 0x400000 the normal form loses its program, and without 0x800000 shine is
// dropped.
constexpr uint32_t ALL_CAPS = 0x200 | 0x8000 | 0x400000 | 0x800000;

TEST(TrnTexState, ShineConstantsAndLightValues) {
    TrnTex tex;
    float c[4];
    TrnTexShineConstant(tex, TRN_CONST_SHINY_SCALE, c);
    EXPECT_EQ(c[0], 0.0f); // no scale: 0, not infinity
    // The scale reaches the shader as its reciprocal, 1 / 4 = 0.25 in four components, while the
    // strength passes through unchanged.
    tex.shineScale = 4;
    tex.shineStrength = 0.75f;
    tex.shineHeight = 50;
    tex.normalScale = 2;
    struct Case {
        uint32_t which;
        float v[4];
    } cases[] = {
        {TRN_CONST_SHINY_SCALE, {0.25f, 0.25f, 0.25f, 0.25f}},
        {TRN_CONST_SHINY_STRENGTH, {0.75f, 0.75f, 0.75f, 0.75f}},
        {TRN_CONST_SHINY_HEIGHT, {-0.01f, 0, 0, 0}},
        {TRN_CONST_NSCALE, {2, 0, 0, 0}},
        {TRN_CONST_ONE, {1, 0, 0, 0}},
        {TRN_CONST_SHINY_STEP, {-0.472f, 17.857141f, -2, 3}},
    };
    // The array c is reused from case to case, so the zeros in the table matter: after the
    // strength case it holds 0.75 throughout, and the height case must overwrite the last three
    // components too.
    for (const Case& k : cases) {
        TrnTexShineConstant(tex, k.which, c);
        for (uint32_t i = 0; i < 4; ++i)
            EXPECT_FLOAT_EQ(c[i], k.v[i]) << k.which << " " << i;
    }
    // Ambient (0x40, 0x80, 0xFF) at 0.5; diffuse white at 1, sun z 0.8: the sum is
    // capped at 1 per channel.
    const uint32_t colors[2] = {0xFF4080FF, 0xFFFFFFFF};
    // The first intensity scales the ambient colour, the second the diffuse one. Alpha is not
    // scaled and stays 1.
    const float intensities[2] = {0.5f, 1.0f};
    float ambient[4], both[4];
    // Red comes to 64 / 255 * 0.5 + 1 * 0.8, about 0.93, and stays below the cap. Blue would be
    // 0.5 + 0.8 = 1.3 and is cut to 1.
    TrnTexLightValues(colors, intensities, {0, 0.6f, 0.8f}, ambient, both);
    EXPECT_FLOAT_EQ(ambient[0], 64.0f / 255 * 0.5f);
    EXPECT_FLOAT_EQ(ambient[2], 0.5f);
    EXPECT_EQ(ambient[3], 1.0f);
    EXPECT_FLOAT_EQ(both[0], 64.0f / 255 * 0.5f + 0.8f);
    EXPECT_EQ(both[2], 1.0f);
    EXPECT_EQ(both[3], 1.0f);
}

// A terrain of exactly one chunk, with a device whose capabilities and validation answers are
// under the test's control.
class TrnTexMaterialTest : public GrTest {
protected:
    void SetUp() override {
        GrTest::SetUp();
        ImgStartup();
        // Time is pinned to a fixed value so that nothing here depends on the wall clock; TearDown
        // gives the system clock back.
        TimeUseContextClock();
        TimeSetRealTime(0, 0x01DA0000, 5000);
        m_device = GrDeviceCreate(DDI_INTERFACE_DX9, 0, nullptr);
        GrDeviceSetMode(m_device, GR_MODE_WINDOWED);
        SetCaps(ALL_CAPS);
        GrDeviceFlush(m_device);
        GrDeviceEndFrame(m_device);
        // Validation succeeds by default, so a test that does not care about it gets the best form
        // its capabilities allow.
        m_rec.SetAnswer(DDI_VALIDATE_MATERIAL, DDI_RESULT_OK);
        m_terrain = TrnCreate({0, 0, 3072, 3072}, 0);
        m_chunk = m_terrain->chunkMgr.GetOrCreate({0, 0});
        // The shine cases are measured against this height: a shine height of -150 lies below it
        // and gives the plain lit form, 500 does not.
        m_chunk->rangeMinZ = -100;
        // Drops the calls made while setting up, so counts start from zero.
        m_rec.Clear();
    }
    // The quality reset needs a live terrain, so it comes before the destroy, and the terrain goes
    // before the device.
    void TearDown() override {
        TrnSetTextureQuality(m_terrain, 0); // the filter flags are module-wide
        TrnDestroy(m_terrain);
        HandleClose(m_device);
        TimeUseSystemClock();
        GrTest::TearDown();
    }
    // Passes the complete set of bits and not a change to it, so a case must name each bit it
    // wants on.
    void SetCaps(uint32_t caps) { GrDeviceSetMetric(m_device, GR_MODE_WINDOWED, GR_METRIC_CAPS, caps); }
    // Phase 5 with the chunk's levels in place; the pending material's make-up.
    bool Finish(bool high, uint32_t level, int32_t* allowance) {
        TrnTex& tex = m_terrain->tex;
        // A refused try leaves its buffers in place, so they are released here before new ones are
        // allocated.
        tex.FreeChunkBuffers();
        m_chunk->buildTexLevel = int32_t(level);
        // Sizes follow the build level: at level 2 the light map is 64 x 64 and the colour buffer
        // 256 x 256. High detail gets no colour buffer.
        tex.lightMap = GrImageAllocate(GR_FORMAT_DXT5, {256u >> level, 256u >> level}, 0, nullptr);
        if (!high)
            tex.loResBuffer = GrImageAllocate(GR_FORMAT_DXT1, {1024u >> level, 1024u >> level}, 0, nullptr);
        // The zeroed task points at chunk (0, 0), which is the one m_chunk holds.
        TextureTask task = {};
        task.phase = 5;
        return high ? TrnTex::FinishHighDetail(m_terrain, &task, allowance)
                    : TrnTex::FinishNormal(m_terrain, &task, allowance);
    }
    // "file", "program N" (passes), or "layers N" (textures).
    std::string Kind() {
        // Works on the material's internals: "program 1/4" means one pass and four textures.
        CIGrMaterial* m = IGrMaterialFromHandle(m_chunk->pendingMaterial);
        if (!m)
            return "none";
        // The binary case has to be settled first, because the lines after it read the shader's
        // flags and pass data.
        if (m->m_shader->IsBinary())
            return "file";
        uint32_t textures = m->m_collage->m_texture.Count();
        if (m->m_shader->m_flags & GR_SHADER_PROGRAM)
            return "program " + std::to_string(m->m_shader->m_data->passes.recordCounts.Count()) + "/" +
                   std::to_string(textures);
        return "layers " + std::to_string(textures);
    }
    // Counts since the last m_rec.Clear().
    uint32_t Validations() {
        uint32_t n = 0;
        for (uint32_t t : m_rec.Types())
            n += t == DDI_VALIDATE_MATERIAL;
        return n;
    }
    CGrDdiRecorder m_rec;
    HGrDevice m_device = nullptr;
    TrnTerrain* m_terrain = nullptr;
    // Borrowed from the terrain's chunk manager, so TearDown does not release it.
    TrnChunk* m_chunk = nullptr;
};

TEST_F(TrnTexMaterialTest, CostsAndTheLevelsHandedToTextures) {
    // High detail: 500; normal: {1300 -> 1000, 900, 90, 50}; one short waits.
    struct Case {
        bool high;
        uint32_t level, cost;
    } cases[] = {{true, 0, 500}, {false, 0, 1000}, {false, 1, 900}, {false, 2, 90}, {false, 3, 50}};
    for (const Case& c : cases) {
        // With one unit too few the step must return false and change nothing: the allowance is
        // not touched and the buffers survive for a later try.
        int32_t allowance = int32_t(c.cost) - 1;
        EXPECT_FALSE(Finish(c.high, c.level, &allowance)) << c.level;
        EXPECT_EQ(allowance, int32_t(c.cost) - 1);
        EXPECT_TRUE(m_terrain->tex.lightMap) << "kept for the next try";
        // The 7 extra units show that exactly the cost is taken: 1007 - 1000 leaves 7 at normal
        // level 0.
        allowance = int32_t(c.cost) + 7;
        ASSERT_TRUE(Finish(c.high, c.level, &allowance)) << c.level;
        EXPECT_EQ(allowance, 7);
        // Both pointers are null after success because the pixel data now belongs to the textures;
        // freeing it through the terrain as well would release it twice.
        EXPECT_EQ(m_terrain->tex.lightMap, nullptr);
        EXPECT_EQ(m_terrain->tex.loResBuffer, nullptr);
        EXPECT_TRUE(m_chunk->texture);
        EXPECT_TRUE(m_chunk->pendingMaterial);
    }
}

TEST_F(TrnTexMaterialTest, LitPathsByCapsAndValidation) {
    // The field validates is the driver's answer to every request of the case. When high detail is
    // refused, the program is tried, then the passes, which makes two validations before it
    // settles for three layers. The normal form has just one thing to try, so a refusal costs one
    // validation.
    struct Case {
        const char* what;
        bool high;
        uint32_t caps;
        bool validates;
        const char* kind;
        uint32_t validations;
    } cases[] = {
        {"high program", true, ALL_CAPS, true, "program 1/4", 1},
        {"high program refused: passes", true, ALL_CAPS, false, "layers 3", 2},
        {"high without program bits: passes", true, 0x200, true, "layers 4", 1},
        {"high without 0x200: file", true, 0x8000 | 0x400000, true, "file", 0},
        {"normal program", false, ALL_CAPS, true, "program 1/2", 1},
        {"normal program refused: colour layer", false, ALL_CAPS, false, "layers 1", 1},
        {"normal without 0x400000", false, 0x200 | 0x8000, true, "layers 1", 0},
        {"normal without 0x200: file", false, 0, true, "file", 0},
    };
    for (const Case& c : cases) {
        TrnTex& tex = m_terrain->tex;
        // A refusal is remembered in these flags, so they are set again for each case; otherwise
        // one case's refusal would decide the next.
        tex.tryHighProgram = tex.tryHighPasses = tex.tryNormalProgram = 1;
        SetCaps(c.caps);
        m_rec.SetAnswer(DDI_VALIDATE_MATERIAL, c.validates ? DDI_RESULT_OK : DDI_RESULT_UNSUPPORTED);
        // Cleared after the capability change, so that just the calls made by Finish are counted.
        m_rec.Clear();
        int32_t allowance = 5000;
        ASSERT_TRUE(Finish(c.high, 0, &allowance)) << c.what;
        EXPECT_EQ(Kind(), c.kind) << c.what;
        EXPECT_EQ(Validations(), c.validations) << c.what;
        // The second chunk of the run validates nothing: the path is known by now.
        m_rec.Clear();
        // The remaining allowance, at least 4000 after the first run, covers this second one
        // without a refill.
        ASSERT_TRUE(Finish(c.high, 0, &allowance)) << c.what;
        EXPECT_EQ(Kind(), c.kind) << c.what;
        EXPECT_EQ(Validations(), 0u) << c.what;
    }
}

TEST_F(TrnTexMaterialTest, ShineAndOverlay) {
    TrnTex& tex = m_terrain->tex;
    // Shine needs a nonzero strength, a shine height that is not below the chunk, and the 0x800000
    // bit. Dropping the quality from 4 to 2 keeps both passes but takes one texture away, 6 to 5.
    // The last case has 0x800000 but lacks 0x200, so it ends at the file material.
    struct Case {
        const char* what;
        float strength, height;
        uint32_t quality, caps;
        bool high;
        const char* kind;
    } cases[] = {
        {"no strength: lit", 0, 500, 4, ALL_CAPS, true, "program 1/4"},
        {"shine below the chunk: lit", 1, -150, 4, ALL_CAPS, true, "program 1/4"},
        {"shiny, shine texture", 1, 500, 4, ALL_CAPS, true, "program 2/6"},
        {"shiny normal", 1, 500, 3, ALL_CAPS, false, "program 2/4"},
        {"quality 2: reduced", 1, 500, 2, ALL_CAPS, true, "program 2/5"},
        {"no shiny caps: lit", 1, 500, 4, ALL_CAPS & ~0x800000u, true, "program 1/4"},
        {"shiny caps, no programs: lit file", 1, 500, 4, 0x808000, true, "file"},
    };
    for (const Case& c : cases) {
        SetCaps(c.caps);
        tex.shineStrength = c.strength;
        tex.shineHeight = c.height;
        TrnSetTextureQuality(m_terrain, c.quality);
        int32_t allowance = 5000;
        ASSERT_TRUE(Finish(c.high, 0, &allowance)) << c.what;
        EXPECT_EQ(Kind(), c.kind) << c.what;
    }
    // Without a shine texture of its own, one of the form's colour is made and kept.
    EXPECT_TRUE(tex.shineTexture);

    // The capabilities of the last case, 0x808000, are still set here. The lit form gave a file
    // with them, yet the overlay form is built from layers.
    tex.shineStrength = 0;
    HGrTexture overlay = GrTextureCreateColor(0xFF00FF00);
    TrnSetOverlayTexture(m_terrain, overlay);
    HandleClose(overlay); // the terrain keeps its own reference
    // The texture is set before the mode, since finishing a chunk in mode 1 without an overlay
    // texture asserts.
    TrnSetDisplayMode(m_terrain, 1);
    // One allowance serves both runs: 500 for high detail and 900 for normal level 1.
    int32_t allowance = 5000;
    ASSERT_TRUE(Finish(true, 0, &allowance));
    EXPECT_EQ(Kind(), "layers 4");
    ASSERT_TRUE(Finish(false, 1, &allowance));
    EXPECT_EQ(Kind(), "layers 2");
}

// The shiny material reflects the current map's cube map nearest to the chunk's corner
// at its highest ground; the map's grey default when it has no samples; a grey cube of
// its own only without a map.
TEST_F(TrnTexMaterialTest, ShinyTakesTheMapsNearestCubeMap) {
    TrnTex& tex = m_terrain->tex;
    tex.shineStrength = 1;
    tex.shineHeight = 500;
    TrnSetTextureQuality(m_terrain, 4);
    // The material stores texture objects and not handles, so the handle is resolved once and
    // compared by address.
    auto holds = [&](HHandle texture) {
        const CIGrIdObject* object = IGrTextureFromHandle(texture);
        const CIGrMaterial* m = IGrMaterialFromHandle(m_chunk->pendingMaterial);
        for (const CIGrIdObject* t : m->m_collage->m_texture)
            if (t == object)
                return true;
        return false;
    };
    auto finish = [&] {
        int32_t allowance = 5000;
        EXPECT_TRUE(Finish(true, 0, &allowance));
        // Guards the checks that follow: a cube map is part of the material just when the shiny
        // form was chosen.
        EXPECT_EQ(Kind(), "program 2/6");
    };
    auto map = std::make_unique<MapData>();
    map->cubeMap = CubeMapCreate();
    // The chunk's corner at its highest ground (z -100): the far sample is level with it.
    const HHandle farCube = GrTextureCubeCreateColor(0xFF0000FF, 0);
    const HHandle nearCube = GrTextureCubeCreateColor(0xFF00FF00, 0);
    // The slot gets a raw pointer while the unique_ptr keeps ownership, so the slot must be
    // emptied before map goes out of scope.
    PropSet(PROP_SLOT_MAP, map.get());
    finish();
    ASSERT_TRUE(map->cubeMap->defaultTexture);
    EXPECT_TRUE(holds(map->cubeMap->defaultTexture));
    const float x = m_chunk->left, y = m_chunk->top;
    // Measured from the corner at z -100, this sample is 100 units away. The next one is sqrt(10 *
    // 10 + 10 * 10 + 50 * 50), about 52, so it wins in spite of its height difference.
    map->cubeMap->samples.Add({{x + 100, y, -100}, farCube, 0});
    map->cubeMap->samples.Add({{x + 10, y - 10, -50}, nearCube, 0});
    finish();
    EXPECT_TRUE(holds(nearCube));
    EXPECT_FALSE(holds(farCube));
    // Without a map: none of the map's cubes.
    PropSet(PROP_SLOT_MAP, nullptr);
    finish();
    EXPECT_FALSE(holds(nearCube));
    EXPECT_FALSE(holds(map->cubeMap->defaultTexture));
    // MapData holds the cube map as a plain pointer, so it is destroyed by hand, after the last
    // check that reads its default texture.
    CubeMapDestroy(map->cubeMap);
}

TEST_F(TrnTexMaterialTest, SettersRetextureOnlyOnAChange) {
    TrnUpdate& u = m_terrain->update;
    // The generation counter is the evidence of a re-texture: it goes up by one for each setter
    // that has an effect.
    uint32_t g = u.generation;
    TrnSetAmbient(m_terrain, 0.5f);
    TrnSetDiffuse(m_terrain, 0.5f);
    TrnSetShadowColour(m_terrain, 0x1234);
    TrnSetSunAngle(m_terrain, 0.5f);
    EXPECT_EQ(u.generation, g + 4); // every look setter re-textures
    // The 16-bit colour is stored in both halves of the 32-bit word.
    EXPECT_EQ(m_terrain->tex.shadowColour, 0x12341234u);
    TrnSetDisplayMode(m_terrain, 0);
    TrnSetMaterialSet(m_terrain, 0);
    EXPECT_EQ(u.generation, g + 4); // unchanged values: nothing
    // Of these two equal calls the first counts and the second does not, which takes the total
    // from 4 to 5.
    TrnSetMaterialSet(m_terrain, 1);
    TrnSetMaterialSet(m_terrain, 1);
    EXPECT_EQ(u.generation, g + 5);
    EXPECT_EQ(m_terrain->tex.materialSet, 1u);

    // The filter flags follow the last quality set on any terrain.
    TrnTerrain* other = TrnCreate({0, 0, 3072, 3072}, 0);
    // Bit 0x2000 is on at qualities 3 and 4 and off at 2. The calls alternate between two terrains
    // to show that the flags are shared and not held per terrain.
    TrnSetTextureQuality(other, 3);
    EXPECT_EQ(TrnTexFilterFlags(), 0x2180u);
    TrnSetTextureQuality(m_terrain, 2);
    EXPECT_EQ(TrnTexFilterFlags(), 0x180u);
    TrnSetTextureQuality(other, 4);
    EXPECT_EQ(TrnTexFilterFlags(), 0x2180u);
    TrnDestroy(other);
}

TEST_F(TrnTexMaterialTest, OverlayModeNeedsItsTexture) {
    // The mode is written straight into the field, so the bad state is there when Finish runs. A
    // death test runs its statement in a child process, so the allowance and buffers here are left
    // as they were.
    m_terrain->tex.displayMode = 1;
    int32_t allowance = 5000;
    EXPECT_DEATH(Finish(true, 0, &allowance), "m_overlayTexture");
    m_terrain->tex.displayMode = 2;
    EXPECT_DEATH(Finish(true, 0, &allowance), "m_displayMode");
    // Back to a valid mode, so the level check is the one that fires: high detail accepts build
    // level 0 alone.
    m_terrain->tex.displayMode = 0;
    EXPECT_DEATH(Finish(true, 1, &allowance), "level == 0");
}

} // namespace
