// The icon texture cache over a loader that hands out small blank textures and counts the
// loads and the textures freed.
#include "Engine/Frame/FrameDrawTest.h"

#include "Kv/Ui/Game/Controls/GmCtlTextureCache.h"
#include "Kv/Ui/Game/GmApi.h"

#include "Base/Rtl/File.h"
#include "Engine/Gr/GrImage.h"
#include "Engine/Gr/GrTexture.h"
#include "Engine/Gr/Img/ImgFmt.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace {

// Kept in one global because the loader and the release callback are plain functions without
// captures; SetUp empties it, so counts never carry over from one test to the next.
struct GmCtlTextureLoads {
    std::vector<uint32_t> loaded; // file ids, in load order
    std::vector<uint32_t> flags;
    std::vector<uint32_t> freed; // file ids of the loaded textures that died
    // The handles as the loader returned them, with no reference added for this list. An entry is
    // useful only while the cache keeps its texture: with a conversion set, the loaded texture is
    // already gone when AddReference returns.
    std::vector<HGrTexture> textures;
};
GmCtlTextureLoads g_gmCtlTextureLoads;

const uint32_t GM_CTL_TEST_FORMAT = GR_FORMAT_ARGB_8888;
const uint32_t GM_CTL_TEST_RED = 0xFFFF0000;

HGrTexture GmCtlTestLoad(uint32_t fileId, const char16_t* path, uint32_t flags) {
    uint8_t stream = 0xFF;
    // The path has to encode the same file id that is passed beside it, in stream 0. Starting
    // stream at 0xFF makes an extraction that leaves it unwritten fail the next check.
    EXPECT_EQ(ExtractArchiveFileId(path, &stream), fileId);
    EXPECT_EQ(stream, 0);
    g_gmCtlTextureLoads.loaded.push_back(fileId);
    g_gmCtlTextureLoads.flags.push_back(flags);
    // A red 4 x 4 texture, so that a copy shows where it went.
    uint8_t** image = GrImageAllocate(GM_CTL_TEST_FORMAT, {4, 4}, 1, nullptr);
    std::fill_n(reinterpret_cast<uint32_t*>(image[0]), 16, GM_CTL_TEST_RED);
    HGrTexture texture = GrTextureCreate(image, GM_CTL_TEST_FORMAT, {4, 4}, 1, 0);
    GrImageFree(image);
    // The file id travels inside the callback's pointer argument, so the callback can log which
    // texture died without any lookup. It runs when the texture itself is released, not when one
    // of several handles closes.
    IGrTextureSetReleaseProc(
        static_cast<CIGrIdObject*>(HandleGet(texture, GR_TEXTURE_KEY)),
        [](CIGrTexture*, void* arg) {
            g_gmCtlTextureLoads.freed.push_back(uint32_t(uintptr_t(arg)));
        },
        reinterpret_cast<void*>(uintptr_t(fileId)));
    g_gmCtlTextureLoads.textures.push_back(texture);
    return texture;
}

class GmCtlTextureCacheTest : public FrameDrawTest {
protected:
    void SetUp() override {
        FrameDrawTest::SetUp();
        g_gmCtlTextureLoads = {};
        GmCtlTextureCacheSetLoader(GmCtlTestLoad);
        m_cache = GmCtlTextureCache::Create();
    }
    // The cache goes first, while the loader and the frame fixture are still up. Destroy asserts
    // on a record that is still referenced, so a test must release what it referenced before it
    // ends.
    void TearDown() override {
        if (m_cache)
            GmCtlTextureCache::Destroy(m_cache);
        GmCtlTextureCacheSetLoader(nullptr);
        FrameDrawTest::TearDown();
    }
    // Walks the cache's list from Head, which gives the ids from the least to the most recently
    // used; Trim frees from the front of this order.
    std::vector<uint32_t> Order() const {
        std::vector<uint32_t> ids;
        for (auto r = m_cache->Head(); r; r = m_cache->Next(r))
            ids.push_back(r->GetValue());
        return ids;
    }
    // Looks through the handle to the texture data behind it, so that two different handles to one
    // texture compare equal.
    static CIGrTexture2dData* Data(HGrTexture texture) {
        return IGrTextureGetData(static_cast<CIGrIdObject*>(HandleGet(texture, GR_TEXTURE_KEY)));
    }

    GmCtlTextureCache* m_cache = nullptr;
};

using Ids = std::vector<uint32_t>;

TEST_F(GmCtlTextureCacheTest, UseOrderMovesOnlyWithAHandleOut) {
    for (uint32_t id : {11u, 12u, 13u})
        m_cache->Preload(id);
    EXPECT_EQ(Order(), (Ids{11, 12, 13})) << "a new record is the most recent";
    // 48 is 0x30, the same two bits that the conversion test looks for in the texture the cache
    // makes itself.
    EXPECT_EQ(g_gmCtlTextureLoads.flags, (Ids{48, 48, 48}));

    m_cache->AddReference(11, nullptr);
    EXPECT_EQ(Order(), (Ids{11, 12, 13})) << "a reference without a handle leaves the order";

    HGrTexture texture = nullptr;
    m_cache->AddReference(12, &texture);
    EXPECT_EQ(Order(), (Ids{11, 13, 12}));
    EXPECT_EQ(Data(texture), Data(g_gmCtlTextureLoads.textures[1]))
        << "the caller's handle to the same texture";
    HandleClose(texture);

    // GetTexture asserts on a record without a reference; 11 has the one taken above. The order
    // goes from 11, 13, 12 to 13, 12, 11.
    m_cache->GetTexture(11, &texture);
    EXPECT_EQ(Order(), (Ids{13, 12, 11}));
    HandleClose(texture);

    m_cache->Preload(13);
    m_cache->Preload(12);
    EXPECT_EQ(Order(), (Ids{13, 12, 11})) << "preloading a present id does nothing";
    EXPECT_EQ(g_gmCtlTextureLoads.loaded, (Ids{11, 12, 13})) << "each file loads once";
    EXPECT_EQ(m_cache->GetCount(), 3u);
    EXPECT_TRUE(g_gmCtlTextureLoads.freed.empty())
        << "the callers' handles closed, the cache's stay";

    m_cache->AddReference(14, nullptr);
    EXPECT_EQ(Order(), (Ids{13, 12, 11, 14})) << "a load without a handle is still the most recent";
    // One release for each reference taken: 11, 12 and 14 have one apiece, while 13 was only
    // preloaded and has none.
    for (uint32_t id : {11u, 12u, 14u})
        m_cache->Release(id);
}

TEST_F(GmCtlTextureCacheTest, ReleaseKeepsTheTextureUntilATrim) {
    HGrTexture texture = nullptr;
    m_cache->AddReference(7, &texture);
    m_cache->AddReference(7, nullptr);
    HandleClose(texture);
    // Two references, two releases: the count is back at zero, yet the record and its texture stay
    // in the cache until a trim.
    m_cache->Release(7);
    m_cache->Release(7);
    EXPECT_EQ(m_cache->GetCount(), 1u);
    m_cache->Trim(1);
    EXPECT_TRUE(g_gmCtlTextureLoads.freed.empty()) << "at most the keep count: nothing";
    // The list of loads still holds a single 7 afterwards, so this reference revived the old
    // record instead of reading the file again.
    m_cache->AddReference(7, nullptr);
    EXPECT_EQ(g_gmCtlTextureLoads.loaded, (Ids{7})) << "the released record is found again";
    m_cache->Trim(0);
    EXPECT_TRUE(g_gmCtlTextureLoads.freed.empty()) << "referenced records stay";
    m_cache->Release(7);
    m_cache->Trim(0);
    EXPECT_EQ(g_gmCtlTextureLoads.freed, (Ids{7}));
    EXPECT_EQ(m_cache->GetCount(), 0u);
}

TEST_F(GmCtlTextureCacheTest, TrimFreesTheLeastRecentUnreferenced) {
    const struct {
        uint32_t referenced;
        uint32_t keep;
        uint32_t freed;
    } cases[] = {
        {60, 100, 50},  // the first 50 unreferenced in use order
        {130, 100, 20}, // every unreferenced one, ending above the keep count
        {60, 150, 0},   // exactly the count
        {60, 149, 1},   {0, 0, 150},
    };
    // All cases share one cache, so each has to leave it empty; otherwise the next round's
    // preloads would find their ids present and load nothing.
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.referenced << " referenced, keep " << c.keep);
        g_gmCtlTextureLoads = {};
        // Ids 1000..1149 loaded in order; every referenced one is spread over the order.
        std::vector<uint32_t> referenced;
        for (uint32_t i = 0; i < 150; ++i)
            m_cache->Preload(1000 + i);
        for (uint32_t i = 0; i < c.referenced; ++i) {
            // Spreads the referenced ids evenly: with 60 of them, i = 0, 1, 2, 3 gives 1000, 1002,
            // 1005, 1007. The step is at least one, so no id comes up twice.
            const uint32_t id = 1000 + (i * 150) / std::max(c.referenced, 1u);
            referenced.push_back(id);
            m_cache->AddReference(id, nullptr);
        }
        // A handle out moves 1000 to the most recent end: it is freed last.
        if (!c.referenced) {
            HGrTexture texture = nullptr;
            m_cache->AddReference(1000, &texture);
            HandleClose(texture);
            m_cache->Release(1000);
        }
        // Worked out before the trim, while the order is still whole: the first c.freed
        // unreferenced ids. With 60 referenced and 149 kept that is 1001 alone, since 1000 is
        // referenced.
        std::vector<uint32_t> expected;
        for (uint32_t id : Order()) {
            if (expected.size() < c.freed &&
                std::find(referenced.begin(), referenced.end(), id) == referenced.end())
                expected.push_back(id);
        }
        m_cache->Trim(c.keep);
        EXPECT_EQ(g_gmCtlTextureLoads.freed, expected);
        EXPECT_EQ(m_cache->GetCount(), 150 - c.freed);
        // With the references gone, Trim(0) can free what the first trim had to leave, and the
        // count reaches zero.
        for (uint32_t id : referenced)
            m_cache->Release(id);
        m_cache->Trim(0);
        EXPECT_EQ(m_cache->GetCount(), 0u);
    }
}

TEST_F(GmCtlTextureCacheTest, ConversionCopiesIntoASmallBlankTexture) {
    // DXT1 packs 4 x 4 texels into a block of 8 bytes, so the loader's 4 x 4 texture fills exactly
    // one block of this 64 x 64 one.
    const GmCtlTextureConversion dxt1 = {GR_FORMAT_DXT1, 64, 64};
    m_cache->SetConversion(&dxt1);
    HGrTexture texture = nullptr;
    m_cache->AddReference(21, &texture);
    EXPECT_EQ(g_gmCtlTextureLoads.freed, (Ids{21}))
        << "the loaded texture is closed after the copy";
    CIGrTexture2dData* data = Data(texture);
    EXPECT_EQ(data->GetFormat(), GR_FORMAT_DXT1);
    EXPECT_EQ(data->m_dims.x, 64u);
    EXPECT_EQ(data->m_dims.y, 64u);
    EXPECT_EQ(data->m_flags & 0x30, 0x30u) << "flags 48";

    // The red texels landed in the first block, the rest stayed blank.
    data->Update();
    uint8_t* bits = nullptr;
    uint32_t format = 0;
    Coord2u dims = {};
    data->GetLevel(0, &bits, &format, &dims);
    ASSERT_TRUE(bits);

    // Both end colours of the first block red in 5:6:5, the second block untouched.
    const uint32_t c0 = bits[0] | bits[1] << 8, c1 = bits[2] | bits[3] << 8;
    // Pure red in 5:6:5 is 31 << 11 = 0xF800. The mask drops the five blue bits, so a little
    // rounding in blue by the compressor does not matter.
    EXPECT_EQ(c0 & 0xFFE0, 0xF800u) << "the copy at {0, 0}";
    EXPECT_EQ(c1 & 0xFFE0, 0xF800u);
    const uint8_t blank[8] = {};
    EXPECT_EQ(0, memcmp(bits + 8, blank, 8));
    HandleClose(texture);
    m_cache->Release(21);

    m_cache->SetConversion(nullptr);
    m_cache->AddReference(22, &texture);
    // Index 1 because 22 is the second load of this test; the same data object means that the
    // caller got the loaded texture itself and not a copy.
    EXPECT_EQ(Data(texture), Data(g_gmCtlTextureLoads.textures[1]))
        << "no conversion for later loads";
    HandleClose(texture);
    m_cache->Release(22);
}

// This cache is separate from the fixture's m_cache, which stays empty here, so the recorded loads
// and frees all belong to the shared one. The first AddRef creates it and the second finds it.
TEST_F(GmCtlTextureCacheTest, TheGameFrameHoldsOneCacheWhileOpen) {
    EXPECT_EQ(Controls::SkillImage::s_iconTextureCache, nullptr);
    GmSkillIconCacheAddRef();
    GmCtlTextureCache* cache = Controls::SkillImage::s_iconTextureCache;
    ASSERT_TRUE(cache);
    GmSkillIconCacheAddRef();
    EXPECT_EQ(Controls::SkillImage::s_iconTextureCache, cache);
    // 120 icons announced, one of them in use: the trim keeps 100.
    std::vector<uint32_t> ids;
    for (uint32_t i = 0; i < 120; ++i)
        ids.push_back(500 + i);
    GmSkillIconCacheOnMessage(uint32_t(ids.size()), ids.data());
    GmSkillIconCacheOnMessage(0, nullptr);
    EXPECT_EQ(cache->GetCount(), 120u);
    EXPECT_EQ(g_gmCtlTextureLoads.loaded, ids);
    // Taken without a handle, so 500 stays the least recent record. The trim has to step over it
    // and frees the 20 from 501 to 520.
    cache->AddReference(500, nullptr);
    GmSkillIconCacheTrim();
    EXPECT_EQ(cache->GetCount(), GM_SKILL_ICON_CACHE_KEEP);
    EXPECT_EQ(g_gmCtlTextureLoads.freed.size(), 20u);
    EXPECT_EQ(g_gmCtlTextureLoads.freed.front(), 501u) << "the referenced least recent one stays";
    // Must come before the last close, which destroys the cache and would assert on a referenced
    // record.
    cache->Release(500);
    GmSkillIconCacheRelease();
    EXPECT_EQ(Controls::SkillImage::s_iconTextureCache, cache);
    GmSkillIconCacheRelease();
    EXPECT_EQ(Controls::SkillImage::s_iconTextureCache, nullptr);
    EXPECT_EQ(g_gmCtlTextureLoads.freed.size(), 120u) << "the last close frees every texture";
}

using GmCtlTextureCacheDeathTest = GmCtlTextureCacheTest;

// EXPECT_DEATH runs its statement in a child process, so the cache here survives each misuse and
// the reference on 3 still has to be released at the end. Id 4 fails first for having no record,
// then, once preloaded, for having no reference.
TEST_F(GmCtlTextureCacheDeathTest, MisuseAsserts) {
    m_cache->AddReference(3, nullptr);
    EXPECT_DEATH(GmCtlTextureCache::Destroy(m_cache), "!imageRecord->GetReferenceCount\\(\\)");
    EXPECT_DEATH(m_cache->Release(4), "textureRecord");
    m_cache->Preload(4);
    EXPECT_DEATH(m_cache->Release(4), "m_referenceCount");
    HGrTexture texture = nullptr;
    EXPECT_DEATH(m_cache->GetTexture(4, &texture), "textureRecord->GetReferenceCount\\(\\)");
    m_cache->Release(3);
}

} // namespace
