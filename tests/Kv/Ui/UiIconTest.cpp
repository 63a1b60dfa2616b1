// The icon registry on the recording back end: the caches' eviction order, keys and
// counts, handles that outlive their cache nodes, the item broadcasts, the image lists,
// and skill icons drawn into an image list, read back from the extracted image.
#include "Kv/Ui/UiIcon.h"

#include "../../Engine/Frame/FrameDrawTest.h"
#include "support/LogCapture.h"

#include "Base/Rtl/File.h"
#include "Engine/Gr/GrDevTexture.h"
#include "Engine/Gr/GrImage.h"
#include "Engine/Gr/GrShape.h"
#include "Engine/Gr/Img/ImgFmt.h"
#include "Engine/Gr/Img/ImgStartup.h"
#include "Kv/Const/ConstSkill.h"
#include "Kv/Item/Cli/ItCliApi.h"
#include "Kv/Ui/UiApi.h"

#if defined(_WIN32)
#include "Base/Os/Win32/IoFileTestUtil.h"
#endif

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace {

// ----- Files behind the graphics core, by archive file id ---------------------------------

std::map<std::u16string, std::vector<uint8_t>> s_uiIconFiles;
// Every id passed to an open, in call order and including files that are not there, so a test can
// check both which files were read and that no others were.
std::vector<uint32_t> s_uiIconOpened;

// The map key for a file id. It has to be the same string the graphics core passes to UiIconOpen,
// so both tests and UiIconPut build it through MakeArchiveFileIdPath and not by hand.
std::u16string UiIconPath(uint32_t fileId) {
    char16_t path[FILE_ID_MAX_PATH];
    MakeArchiveFileIdPath(fileId, path);
    return path;
}

// The file handle is the address of the vector inside the map. Map nodes stay put when other files
// are added, so a handle survives later UiIconPut calls for other ids, but not a clear of the map.
// An unknown path gives null.
void* UiIconOpen(const char16_t* path, uint32_t) {
    s_uiIconOpened.push_back(ExtractArchiveFileId(path, nullptr));
    auto it = s_uiIconFiles.find(path);
    return it == s_uiIconFiles.end() ? nullptr : &it->second;
}
// Files are in memory, so a load has nothing to wait for and Settle can work with a fixed number
// of rounds.
bool UiIconIsReady(void*) {
    return true;
}
// Hands out the vector's own storage without a copy, which is why unlock and close have nothing to
// release. The bytes must not be replaced while a lock is held.
const void* UiIconLock(void* file, uint32_t* bytes) {
    auto* f = static_cast<std::vector<uint8_t>*>(file);
    *bytes = uint32_t(f->size());
    return f->data();
}
void UiIconUnlock(void*, const void*) {}
void UiIconWrite(void*, const void*, uint32_t) {}
void UiIconClose(void*) {}
const GrFileProcs s_uiIconProcs = {UiIconOpen,   UiIconIsReady, UiIconLock,
                                   UiIconUnlock, UiIconWrite,   UiIconClose};

// An ARGB 8888 DDS image (rows from the top) whose pixels the function gives.
template <class F> void UiIconPut(uint32_t fileId, const Coord2u& dims, F pixel) {
    uint8_t** bits = GrImageAllocate(GR_FORMAT_ARGB_8888, dims, 1, nullptr);
    for (uint32_t y = 0; y < dims.y; ++y)
        for (uint32_t x = 0; x < dims.x; ++x) {
            const uint32_t value = pixel(x, y);
            // Rows are packed without padding: in a 64-wide image the pixel at x 3, y 2 goes to
            // byte 4 * (2 * 64 + 3) = 524. The copy goes through memcpy because bits is a byte
            // pointer.
            std::memcpy(bits[0] + 4 * (y * dims.x + x), &value, 4);
        }
    TArray<uint8_t> file;
    // A failed ASSERT returns from this function alone, so the calling test runs on without the
    // file.
    ASSERT_EQ(GrImageSave(&file, "icon.dds", bits, nullptr, GR_FORMAT_ARGB_8888, dims, 1), 1u);
    GrImageFree(bits);
    // Stored under the path, a second call with the same id replaces the first image.
    s_uiIconFiles[UiIconPath(fileId)] = std::vector<uint8_t>(file.Ptr(), file.Ptr() + file.Count());
}

// The test colours are opaque and nonzero, so none of them can be mistaken for the 0 that At
// returns for an image that could not be read.
constexpr uint32_t kRed = 0xFFFF0000;
constexpr uint32_t kBlue = 0xFF0000FF;
constexpr uint32_t kGreen = 0xFF00FF00;
// Overlay k is clear but for an opaque 8 x 8 marker at x 8 + 8k, y 24 in its own colour.
constexpr uint32_t kOverlayColor[UI_ICON_OVERLAY_COUNT] = {0xFFFFFF00, 0xFF00FFFF, 0xFFFF00FF,
                                                           0xFF808080, 0xFFFFFFFF};
constexpr uint32_t kMarkerY = 24;
// The markers stand side by side without overlap, from x 8 to 15 for overlay 0 up to x 40 to 47
// for overlay 4. Several overlays drawn on one icon can therefore each be recognised.
uint32_t MarkerX(uint32_t overlay) {
    return 8 + 8 * overlay;
}

// ----- Caches made for the tests ------------------------------------------------------

// Icons are 4 x 4 textures; the creations are counted.
class UiIconCountingCache final : public UiIconCache {
public:
    explicit UiIconCountingCache(uint32_t maxCount) : UiIconCache(maxCount) {}
    // Keys in the order their icons were made. A hit adds nothing, so the size tells hits from
    // misses.
    std::vector<uint32_t> created;

protected:
    HGrTexture CreateIcon(uint32_t key) override {
        created.push_back(key);
        return GrTextureCreateColor(0xFF000000 | key);
    }
    // Records the combined key, so index 1 with variant 340 and index 2 with variant 0 both appear
    // as 680. The colours are not unique either: variants 84 and 340 of index 1 both give 0x154 in
    // the low bits. Tests therefore compare texture objects, not colours.
    HGrTexture CreateIconEx(uint32_t index, uint32_t variant) override {
        created.push_back(index * UI_ICON_PVP_KEY_STRIDE + variant);
        return GrTextureCreateColor(0xFF000000 | index << 8 | variant);
    }
};

// The cache's keys from the most to the least recently used; the last one is the next to be
// evicted.
std::vector<uint32_t> Keys(const UiIconCache& cache) {
    TArray<uint32_t> keys;
    cache.GetKeys(&keys);
    return std::vector<uint32_t>(keys.begin(), keys.end());
}

// Two handles may differ and still refer to one texture. Comparing the objects behind them shows
// whether an icon was shared or made anew, and the object's reference count shows who still holds
// it.
CIGrIdObject* Object(HGrTexture texture) {
    return IGrTextureFromHandle(texture);
}

// Fixture for the registry tests. The module's caches, the file map and the broadcast list are
// shared by all tests in the process, so SetUp and TearDown between them bring each back to empty.
class UiIconTest : public FrameDrawTest {
protected:
    void SetUp() override {
#if defined(_WIN32)
        // The PvP icons look for model files in the default archive, set before the context.
        uint32_t error = 0;
        m_archive = ArchiveOpen(m_folder.Path(u"Kv.dat").c_str(), FILE_OPEN_READ | FILE_OPEN_WRITE,
                                &error, nullptr);
        ASSERT_TRUE(m_archive);
        ArchiveSetDefault(m_archive);
#endif
        FrameDrawTest::SetUp();
        ImgStartup();
        s_uiIconFiles.clear();
        s_uiIconOpened.clear();
        // From here the graphics core reads from s_uiIconFiles. The procs are taken away after the
        // base class has torn down, so a file closed during that teardown still reaches
        // UiIconClose.
        IGrFileSetProcs(&s_uiIconProcs);
        ItemCliTestReset();
        g_uiIconBroadcasts.clear();
    }
    void TearDown() override {
        // The module's caches hold texture handles and outlive the test, so they are emptied while
        // the graphics context still exists.
        UiIconReleaseAll();
        ItemCliTestReset();
        FrameDrawTest::TearDown();
        IGrFileSetProcs(nullptr);
#if defined(_WIN32)
        // Closed here because m_folder, where the archive lies, is destroyed with the fixture
        // after TearDown.
        HandleClose(m_archive);
#endif
    }
    // Items whose model file is 0: each icon creation logs that and makes a white texture.
    static void AddItems(uint32_t first, uint32_t last) {
        // The range includes both ends: AddItems(1, 90) makes 90 items, one more than the item
        // cache holds.
        for (uint32_t item = first; item <= last; ++item) {
            ItemCliTestAdd(item, 2, 1);
            ItemCliTestSetData(item, ItemCliData{0, 2, 0, 0, 0, 0});
        }
    }
    // Counts icon creations in the module's own caches, which have no counting hook like
    // UiIconCountingCache, by the one message each creation logs. The search resumes one character
    // after the start of a match, so a match is not found twice.
    static uint32_t Creations(const std::string& log) {
        uint32_t count = 0;
        for (size_t at = 0; (at = log.find("does not have geometry", at)) != std::string::npos;
             ++at)
            ++count;
        return count;
    }
    // A frame that records the icon broadcasts' item ids.
    static FrameId Listener() {
        FrameId id = MakeG(0);
        // The frame has to be subscribed before the invalidations a test wants to see; earlier
        // broadcasts are not recorded.
        FrameSubscribe(id, UI_MSG_ITEM_ICON_CHANGED);
        // The hook is a lambda without captures, so it can reach the list only because that is a
        // static member.
        g_frameGeomHook = [](const FrameMsgHdr* hdr, const void* param, void*) {
            if (hdr->msgId == UI_MSG_ITEM_ICON_CHANGED)
                g_uiIconBroadcasts.push_back(*static_cast<const uint32_t*>(param));
        };
        return id;
    }
    // Runs the texture service until every load and queued change is done.
    static void Settle() {
        // Loads and queued copies or adjustments advance with the texture frames, so several
        // rounds are run. The modification count is cleared before each round so that it does not
        // build up across them.
        for (int i = 0; i < 30; ++i) {
            GrTextureResetModificationCount();
            GrTextureEndFrame();
        }
    }
    // The finished image (both layers), as ARGB pixels.
    static std::vector<uint32_t> Finished(HFrameImageList list, uint32_t index) {
        // Extracts one image from the list, lets the queued work finish and copies the pixels out.
        // The result is empty when the texture has no readable ARGB 8888 level, and At then gives
        // 0 for every pixel.
        Coord2f dims, pos;
        HGrTexture image = FrameImageListExtractImage(list, index, &dims, &pos);
        Settle();
        CIGrTexture2dData* data = IGrTextureGetData(IGrTextureFromHandle(image));
        uint8_t* bits = nullptr;
        uint32_t format = 0;
        Coord2u side{};
        data->GetLevel(0, &bits, &format, &side);
        std::vector<uint32_t> out;
        // EXPECT and not ASSERT, since ASSERT cannot be used in a function that returns a value;
        // the test below guards the copy instead.
        EXPECT_EQ(format, uint32_t(GR_FORMAT_ARGB_8888));
        if (bits && format == GR_FORMAT_ARGB_8888) {
            out.resize(size_t(UI_ICON_SIDE) * UI_ICON_SIDE);
            // Copied row by row because the level may be wider than the icon. With a level 64
            // wide, row 2 would start at byte 4 * 2 * 64 = 512, while in the result rows follow
            // each other at the icon's width.
            for (uint32_t y = 0; y < UI_ICON_SIDE; ++y)
                std::memcpy(&out[y * UI_ICON_SIDE], bits + 4 * y * side.x, 4 * UI_ICON_SIDE);
        }
        // The bits belong to the texture, so the handle is closed after the last row is copied.
        HandleClose(image);
        return out;
    }
    // Only an empty image is caught; x and y must be below UI_ICON_SIDE.
    static uint32_t At(const std::vector<uint32_t>& image, uint32_t x, uint32_t y) {
        return image.empty() ? 0 : image[y * UI_ICON_SIDE + x];
    }
    // The skill frames and the files that the drawing reads: skill icons 64 x 64, blue in
    // a 4-texel border around red; the placeholder green.
    static void PutDrawFiles() {
        UiIconPut(UI_ICON_OVERLAY_FILE, {UI_ICON_OVERLAY_ART_WIDTH, UI_ICON_OVERLAY_ART_HEIGHT},
                  [](uint32_t x, uint32_t y) -> uint32_t {
                      // The art file holds four overlays to a row. Overlay 4 is the first of the
                      // second row: 0 + 4 * 1 = 4.
                      const uint32_t overlay = x / UI_ICON_SIDE + 4 * (y / UI_ICON_SIDE);
                      const uint32_t ix = x % UI_ICON_SIDE, iy = y % UI_ICON_SIDE;
                      // The check against the count comes first, so cells after the last overlay
                      // stay clear and never index kOverlayColor.
                      if (overlay < UI_ICON_OVERLAY_COUNT && ix >= MarkerX(overlay) &&
                          ix < MarkerX(overlay) + 8 && iy >= kMarkerY && iy < kMarkerY + 8)
                          return kOverlayColor[overlay];
                      // Zero alpha lets the icon under the frame show through, so the icon's own
                      // colour can be read outside the markers.
                      return 0;
                  });
        UiIconPut(UI_ICON_PLACEHOLDER_FILE, {64, 64}, [](uint32_t, uint32_t) { return kGreen; });
        for (uint32_t skill : {PlainSkill(), EliteSkill()})
            UiIconPut(UiSkillGetIcon(skill), {64, 64}, [](uint32_t x, uint32_t y) {
                // The border tells whether a draw crops the icon. If the whole file were copied
                // from its corner, the pixel at (1, 1) would be blue; the tests expect red there.
                return x < 4 || y < 4 || x >= 60 || y >= 60 ? kBlue : kRed;
            });
    }
    // The first skill with an icon and the wanted elite flag, taken from the real skill table so
    // that no skill id is fixed here. The search starts at 1 because skill 0 stands for an empty
    // slot.
    static uint32_t FindSkill(bool elite) {
        for (uint32_t skill = 1; skill < SKILLS; ++skill) {
            const ConstSkill* data = ConstSkillGetData(skill);
            // The masked flag is turned into a bool first, since the bit itself need not equal 1.
            if (data->icon && bool(data->flags & SKILL_FLAG_ELITE) == elite)
                return skill;
        }
        ADD_FAILURE() << "no such skill";
        return 1;
    }
    static uint32_t PlainSkill() {
        return FindSkill(false);
    }
    static uint32_t EliteSkill() {
        return FindSkill(true);
    }
    // The markers of the overlays that show in a finished image.
    static std::vector<uint32_t> Overlays(const std::vector<uint32_t>& image) {
        std::vector<uint32_t> out;
        // Reads a pixel two in from the marker's corner, such as (26, 26) for overlay 2, and wants
        // the exact colour. The result is in ascending order, which the expected lists rely on.
        for (uint32_t k = 0; k < UI_ICON_OVERLAY_COUNT; ++k)
            if (At(image, MarkerX(k) + 2, kMarkerY + 2) == kOverlayColor[k])
                out.push_back(k);
        return out;
    }

    static inline std::vector<uint32_t> g_uiIconBroadcasts;
#if defined(_WIN32)
    CIoTestFolder m_folder{"uiicon"};
    HArchive m_archive = nullptr;
#endif
};

// ----- The cache ------------------------------------------------------------------------

TEST_F(UiIconTest, TheNinetiethIconEvictsTheLeastRecentlyUsed) {
    UiIconCountingCache cache(UI_ICON_ITEM_CACHE_MAX);
    for (uint32_t key = 1; key <= 89; ++key)
        cache.Get(key);
    EXPECT_EQ(cache.GetCount(), 89u);
    // Asked again, key 1 moves to the front: key 2 is now the oldest.
    HGrTexture one = cache.Get(1);
    // Still 89 creations, so the second request for key 1 was a hit.
    EXPECT_EQ(cache.created.size(), 89u);
    // Get returns the cache's own handle, which closes on eviction. The duplicate keeps the
    // texture alive for the reference counts checked below.
    HGrTexture two = HandleDuplicate(cache.Get(2));
    cache.Get(1);
    // After the requests for 1, 2 and 1 the order is 1, 2, 89, 88 down to 3. Key 90 therefore
    // pushes out 3 and leaves 4 at the back.
    cache.Get(90);
    EXPECT_EQ(cache.GetCount(), 89u);
    EXPECT_TRUE(cache.IsCached(1));
    EXPECT_TRUE(cache.IsCached(2));
    EXPECT_FALSE(cache.IsCached(3));
    EXPECT_EQ(Keys(cache).front(), 90u);
    EXPECT_EQ(Keys(cache)[1], 1u);
    EXPECT_EQ(Keys(cache).back(), 4u);
    EXPECT_EQ(cache.Get(1), one);
    // A miss for an evicted key makes its icon again and evicts the next oldest.
    cache.Get(3);
    EXPECT_EQ(cache.created.back(), 3u);
    EXPECT_FALSE(cache.IsCached(4));
    // The cache closes its own handle only: the duplicate holds the one reference left.
    EXPECT_EQ(Object(two)->RefCount(), 2);
    // Ninety new keys pass through 89 places, so everything cached before is evicted, key 2
    // included.
    for (uint32_t key = 91; key <= 180; ++key)
        cache.Get(key);
    EXPECT_FALSE(cache.IsCached(2));
    EXPECT_EQ(Object(two)->RefCount(), 1);
    HandleClose(two);
}

// A node deleted before eviction frees its place: the cache refills to its maximum
// before it evicts again, after single deletions and after emptying.
TEST_F(UiIconTest, DeletedNodesFreeTheirPlaces) {
    UiIconCountingCache cache(3);
    for (uint32_t key : {1, 2, 3})
        cache.Get(key);
    EXPECT_TRUE(cache.Delete(2));
    // Deleting a key that is no longer there is allowed and reports false.
    EXPECT_FALSE(cache.Delete(2));
    EXPECT_EQ(cache.GetCount(), 2u);
    // Two nodes remain, so key 4 takes the free place without an eviction. Key 5 then finds the
    // cache full and pushes out 1.
    cache.Get(4);
    EXPECT_EQ(Keys(cache), (std::vector<uint32_t>{4, 3, 1}));
    cache.Get(5);
    EXPECT_EQ(Keys(cache), (std::vector<uint32_t>{5, 4, 3}));
    cache.DeleteAll();
    EXPECT_EQ(cache.GetCount(), 0u);
    for (uint32_t key : {6, 7, 8})
        cache.Get(key);
    EXPECT_EQ(Keys(cache), (std::vector<uint32_t>{8, 7, 6}));
    cache.Get(9);
    EXPECT_EQ(Keys(cache), (std::vector<uint32_t>{9, 8, 7}));
    // A cache of one keeps only the last icon.
    UiIconCountingCache single(1);
    single.Get(1);
    single.Get(2);
    EXPECT_EQ(Keys(single), (std::vector<uint32_t>{2}));
    EXPECT_EQ(single.GetCount(), 1u);
}

TEST_F(UiIconTest, PvpKeysAreIndexTimes340PlusVariant) {
    UiIconCountingCache cache(UI_ICON_PVP_ITEM_CACHE_MAX);
    HGrTexture plain = cache.GetEx(1, 0);
    HGrTexture dyed = cache.GetEx(1, 1);
    EXPECT_NE(plain, dyed);
    EXPECT_EQ(cache.GetEx(1, 0), plain);
    cache.GetEx(2, 339);
    // The repeated request for 340 put it ahead of 341, although 341 was made later.
    EXPECT_EQ(Keys(cache), (std::vector<uint32_t>{2 * 340 + 339, 340, 341}));
    EXPECT_EQ(cache.created, (std::vector<uint32_t>{340, 341, 1019}));
    // Variant 340 of item 1 has the key of item 2's first variant: not its icon.
    HGrTexture second = HandleDuplicate(cache.GetEx(2, 0));
    // Both requests give key 1 * 340 + 340 = 2 * 340 + 0 = 680, but a hit also needs the same
    // index and variant. The duplicate keeps the first texture alive, so a new one cannot reuse
    // its address and pass for it.
    EXPECT_NE(Object(cache.GetEx(1, 340)), Object(second));
    EXPECT_EQ(cache.created.back(), 680u);
    EXPECT_EQ(cache.created.size(), 5u);
    EXPECT_NE(Object(cache.GetEx(2, 0)), Object(second));
    EXPECT_EQ(cache.created.size(), 6u);
    // The keys 340, 341, 1019 and 680: the colliding icon replaced the node for 680 and did not
    // add a second one.
    EXPECT_EQ(cache.GetCount(), 4u);
    HandleClose(second);
}

// ----- The module's caches ----------------------------------------------------------------

TEST_F(UiIconTest, TheFourCachesHoldTheirCounts) {
    EXPECT_EQ(UiIconTestGetCache(UI_ICON_CACHE_ITEMS).GetMaxCount(), 89u);
    EXPECT_EQ(UiIconTestGetCache(UI_ICON_CACHE_PVP_ITEMS).GetMaxCount(), 89u);
    EXPECT_EQ(UiIconTestGetCache(UI_ICON_CACHE_UNLOCKS).GetMaxCount(), 89u);
    EXPECT_EQ(UiIconTestGetCache(UI_ICON_CACHE_SKILLS).GetMaxCount(), 64u);
    for (UiIconCacheId id : {UI_ICON_CACHE_ITEMS, UI_ICON_CACHE_PVP_ITEMS, UI_ICON_CACHE_UNLOCKS,
                             UI_ICON_CACHE_SKILLS})
        EXPECT_EQ(UiIconTestGetCache(id).GetCount(), 0u) << id;
}

TEST_F(UiIconTest, ItemIconHandlesOutliveEvictionAndInvalidation) {
    CLogCapture log;
    AddItems(1, 90);
    HGrTexture first = UiIconGetItem(1);
    HGrTexture again = UiIconGetItem(1);
    // Unlike the cache's Get, the module gives each caller a handle of its own, to be closed by
    // the caller, over one shared texture.
    EXPECT_NE(first, again);
    EXPECT_EQ(Object(first), Object(again));
    HandleClose(again);
    for (uint32_t item = 2; item <= 90; ++item)
        HandleClose(UiIconGetItem(item));
    const UiIconCache& items = UiIconTestGetCache(UI_ICON_CACHE_ITEMS);
    // Taking the log also empties it, so the count further down covers only the reload of item 90.
    EXPECT_EQ(Creations(log.Take()), 90u);
    EXPECT_EQ(items.GetCount(), 89u);
    EXPECT_FALSE(items.IsCached(1));
    // The evicted icon is still the caller's to use and close.
    EXPECT_EQ(Object(first)->RefCount(), 1);
    HandleClose(first);

    HGrTexture held = UiIconGetItem(90);
    UiIconInvalidateItem(90);
    EXPECT_FALSE(items.IsCached(90));
    EXPECT_EQ(Object(held)->RefCount(), 1);
    HGrTexture reloaded = UiIconGetItem(90);
    // The held handle keeps the old texture alive, so a different object proves that the icon was
    // made again.
    EXPECT_NE(Object(reloaded), Object(held));
    EXPECT_EQ(Creations(log.Take()), 1u);
    for (HGrTexture t : {held, reloaded})
        HandleClose(t);
}

TEST_F(UiIconTest, InvalidationBroadcastsEvenForUncachedItemsAndForgettingNever) {
    AddItems(5, 6);
    Listener();
    HandleClose(UiIconGetItem(5));
    HandleClose(UiIconGetItem(6));
    const UiIconCache& items = UiIconTestGetCache(UI_ICON_CACHE_ITEMS);
    UiIconInvalidateItem(5);
    UiIconInvalidateItem(77); // never cached
    UiIconForgetItem(6);
    UiIconForgetItem(78);
    // Items 5 and 77 were invalidated and are announced in that order. Items 6 and 78 were
    // forgotten: 6 left the cache too, but without a message.
    EXPECT_EQ(g_uiIconBroadcasts, (std::vector<uint32_t>{5, 77}));
    EXPECT_EQ(items.GetCount(), 0u);
    EXPECT_EQ(UI_MSG_ITEM_ICON_CHANGED, 0x10000172u);
}

TEST_F(UiIconTest, PvpVariantsAndUnlocksAreSeparateEntries) {
    CLogCapture log;
    HGrTexture a = UiIconGetPvpItem(1, 0);
    HGrTexture b = UiIconGetPvpItem(1, 1);
    HGrTexture c = UiIconGetPvpItem(1, 0);
    HGrTexture u = UiIconGetUnlock(1);
    EXPECT_NE(Object(a), Object(b));
    EXPECT_EQ(Object(a), Object(c));
    const UiIconCache& pvp = UiIconTestGetCache(UI_ICON_CACHE_PVP_ITEMS);
    // The second request for variant 0 was a hit and moved 340 to the front.
    EXPECT_EQ(Keys(pvp), (std::vector<uint32_t>{340, 341}));
    EXPECT_EQ(Keys(UiIconTestGetCache(UI_ICON_CACHE_UNLOCKS)), (std::vector<uint32_t>{1}));
    UiIconReleaseAll();
    for (UiIconCacheId id : {UI_ICON_CACHE_ITEMS, UI_ICON_CACHE_PVP_ITEMS, UI_ICON_CACHE_UNLOCKS,
                             UI_ICON_CACHE_SKILLS})
        EXPECT_EQ(UiIconTestGetCache(id).GetCount(), 0u) << id;
    for (HGrTexture t : {a, b, c, u}) {
        // The release closes the caches' handles, not the callers'. Handles a and c share one
        // texture, so its count can be above 1 until both are closed.
        EXPECT_GE(Object(t)->RefCount(), 1);
        HandleClose(t);
    }
    log.Take();
}

// ----- Image lists and drawing --------------------------------------------------------------

TEST_F(UiIconTest, ImageListsByFlag) {
    // The DXT1 flag alone changes the layers here: 0x2 gives the same list as 0. The second layer,
    // which takes the frame, stays ARGB 8888 in all cases.
    const struct {
        uint32_t flags;
        uint32_t format, word, layerFlags, secondFlags;
    } cases[] = {
        {UI_ICON_IMAGE_LIST_DXT1, GR_FORMAT_DXT1, 7, 18, 18},
        {0, GR_FORMAT_DXTL, 0, 0x100000, 0},
        {0x2, GR_FORMAT_DXTL, 0, 0x100000, 0},
    };
    for (const auto& c : cases) {
        HFrameImageList handle = UiIconCreateImageList(10, c.flags);
        const CFrameImageList* list = FrameImageListFromHandle(handle, "imgList");
        EXPECT_EQ(list->m_layerCount, 2u) << c.flags;
        EXPECT_EQ(list->m_layer[0].format, c.format) << c.flags;
        EXPECT_EQ(list->m_layer[0].materialWord, c.word) << c.flags;
        // The bits 0x180 are masked out and so not tested.
        EXPECT_EQ(list->m_layer[0].flags & ~0x180u, c.layerFlags) << c.flags;
        EXPECT_EQ(list->m_layer[1].format, uint32_t(GR_FORMAT_ARGB_8888)) << c.flags;
        EXPECT_EQ(list->m_layer[1].materialWord, 7u) << c.flags;
        EXPECT_EQ(list->m_layer[1].flags & ~0x180u, c.secondFlags) << c.flags;
        EXPECT_EQ(list->m_imgDims.x, 56u);
        EXPECT_EQ(list->m_imgDims.y, 56u);
        EXPECT_EQ(list->m_params[0], 2u);
        EXPECT_EQ(list->m_params[1], 0u);
        HandleClose(handle);
    }
}

TEST_F(UiIconTest, SkillOverlaysAreFiveImagesOfTheArtFile) {
    PutDrawFiles();
    UiIconCreateSkillOverlays();
    const CFrameImageList* list = FrameImageListFromHandle(UiIconTestGetSkillOverlays(), "imgList");
    EXPECT_EQ(list->m_nextIndex, 5u);
    EXPECT_EQ(list->m_pageDims.x, 256u);
    EXPECT_EQ(list->m_pageDims.y, 128u);
    EXPECT_EQ(list->m_layer[0].format, uint32_t(GR_FORMAT_ARGB_8888));
    EXPECT_EQ(list->m_layer[0].materialWord, 7u);
    EXPECT_EQ(list->m_layer[0].flags & ~0x180u, 18u);
    // The five images come from a single open of the art file.
    EXPECT_EQ(s_uiIconOpened, (std::vector<uint32_t>{UI_ICON_OVERLAY_FILE}));
    UiIconReleaseAll();
    EXPECT_EQ(UiIconTestGetSkillOverlays(), nullptr);
    // Released, they may be made again.
    UiIconCreateSkillOverlays();
    EXPECT_NE(UiIconTestGetSkillOverlays(), nullptr);
}

TEST_F(UiIconTest, SkillIconsWithTheirFramesByFlag) {
    // The files must be in the map before the overlays are made, since that call opens the art
    // file.
    PutDrawFiles();
    UiIconCreateSkillOverlays();
    HFrameImageList list = UiIconCreateImageList(0, UI_ICON_IMAGE_LIST_DXT1);
    const uint32_t plain = PlainSkill(), elite = EliteSkill();
    // Overlay 0 frames a skill or the placeholder and overlay 1 an empty slot; 2 is added for an
    // elite skill, and 3 and 4 by their flags. With the placeholder flag, skill 0 gets the frame
    // of a filled slot.
    const struct {
        const char* name;
        uint32_t skill, flags;
        uint32_t icon; // at (1, 1) and (50, 50)
        std::vector<uint32_t> overlays;
    } cases[] = {
        {"a skill inside its border", plain, 0, kRed, {0}},
        {"an elite skill", elite, 0, kRed, {0, 2}},
        {"an empty slot", 0, 0, 0, {1}},
        {"the placeholder", plain, UI_ICON_DRAW_PLACEHOLDER, kGreen, {0}},
        {"the placeholder over no skill", 0, UI_ICON_DRAW_PLACEHOLDER, kGreen, {0}},
        {"overlay 3", plain, UI_ICON_DRAW_OVERLAY3, kRed, {0, 3}},
        {"overlay 4", elite, UI_ICON_DRAW_OVERLAY4, kRed, {0, 2, 4}},
        {"both on an empty slot", 0, UI_ICON_DRAW_OVERLAY3 | UI_ICON_DRAW_OVERLAY4, 0, {1, 3, 4}},
    };
    for (const auto& c : cases) {
        const uint32_t index = FrameImageListAllocImage(list);
        UiIconDrawSkill(list, index, c.skill, c.flags);
        const std::vector<uint32_t> image = Finished(list, index);
        EXPECT_EQ(Overlays(image), c.overlays) << c.name;
        // An icon of 0 means that nothing is drawn under the frame, so there is no colour to
        // compare and the overlays alone are checked.
        if (c.icon) {
            EXPECT_EQ(At(image, 1, 1), c.icon) << c.name;
            EXPECT_EQ(At(image, 50, 50), c.icon) << c.name;
        }
    }
    HandleClose(list);
}

TEST_F(UiIconTest, GreyIconsKeepAQuarterOfTheirSaturation) {
    PutDrawFiles();
    UiIconCreateSkillOverlays();
    HFrameImageList list = UiIconCreateImageList(0, UI_ICON_IMAGE_LIST_DXT1);
    const uint32_t colour = FrameImageListAllocImage(list);
    const uint32_t grey = FrameImageListAllocImage(list);
    UiIconDrawSkill(list, colour, PlainSkill(), 0);
    UiIconDrawSkill(list, grey, PlainSkill(), UI_ICON_DRAW_GREY | UI_ICON_DRAW_OVERLAY3);
    const std::vector<uint32_t> a = Finished(list, colour);
    const std::vector<uint32_t> b = Finished(list, grey);
    // The same adjustment done by hand on the finished colour image.
    HGrTexture expected =
        GrTextureCreateBlank(GR_FORMAT_ARGB_8888, {4, 4}, 0, GR_TEXTURE_ENABLE_MODIFICATION);
    HGrTexture red = GrTextureCreateColorEx(kRed, GR_TEXTURE_BLIT_SOURCE);
    // The expected colour comes from running the same texture adjustment on plain red, so the test
    // does not repeat its arithmetic.
    GrTextureCopy(expected, {0, 0}, red, 0);
    GrTextureAdjust(expected, 0.0f, 1.0f, 0.0f, 0.25f, 1.0f);
    Settle();
    uint8_t* bits = nullptr;
    uint32_t format = 0;
    Coord2u side{};
    IGrTextureGetData(IGrTextureFromHandle(expected))->GetLevel(0, &bits, &format, &side);
    ASSERT_TRUE(bits);
    uint32_t greyRed;
    std::memcpy(&greyRed, bits, 4);
    // Makes sure the adjustment changes red at all; otherwise an icon that was not greyed would
    // pass as well.
    EXPECT_NE(greyRed, kRed);
    // Row 40 lies below the markers, which fill rows 24 to 31, so this reads the icon and not the
    // frame.
    EXPECT_EQ(At(a, 30, 40), kRed);
    // The icon layer is compressed: each channel within a 565 step.
    const uint32_t got = At(b, 30, 40);
    // Blue, green and red in turn; alpha is not compared. The 5-bit channels move in steps of 256
    // / 32 = 8, hence the tolerance.
    for (uint32_t shift : {0u, 8u, 16u})
        EXPECT_NEAR(int((got >> shift) & 0xFF), int((greyRed >> shift) & 0xFF), 8)
            << std::hex << got;
    // The frame layer stays as drawn over the greyed icon.
    EXPECT_EQ(Overlays(a), (std::vector<uint32_t>{0}));
    // The markers must match exactly, so greying the frame along with the icon would make them
    // disappear from this list.
    EXPECT_EQ(Overlays(b), (std::vector<uint32_t>{0, 3}));
    for (HGrTexture t : {expected, red})
        HandleClose(t);
    HandleClose(list);
}

TEST_F(UiIconTest, FilesAreCopiedUnderTheFrame) {
    PutDrawFiles();
    UiIconCreateSkillOverlays();
    UiIconPut(4242, {64, 64},
              [](uint32_t x, uint32_t y) { return x < 56 && y < 56 ? kBlue : kRed; });
    HFrameImageList list = UiIconCreateImageList(0, UI_ICON_IMAGE_LIST_DXT1);
    const uint32_t index = FrameImageListAllocImage(list);
    UiIconDrawFile(list, index, UiIconPath(4242).c_str());
    const std::vector<uint32_t> image = Finished(list, index);
    EXPECT_EQ(At(image, 0, 0), kBlue);
    // A file is copied from its top left corner without the crop that skill icons get. Shifted by
    // 4, this pixel would come from (59, 59) and be red.
    EXPECT_EQ(At(image, 55, 55), kBlue);
    EXPECT_EQ(Overlays(image), (std::vector<uint32_t>{0}));
    HandleClose(list);
}

// The placeholder is opened once, on first use, and closed by the release.
TEST_F(UiIconTest, ThePlaceholderOpensOnFirstUse) {
    PutDrawFiles();
    UiIconCreateSkillOverlays();
    HFrameImageList list = UiIconCreateImageList(0, UI_ICON_IMAGE_LIST_DXT1);
    EXPECT_EQ(UiIconTestGetPlaceholder(), nullptr);
    // An empty slot without the flag does not need the placeholder and must leave it unopened.
    UiIconDrawSkill(list, FrameImageListAllocImage(list), 0, 0);
    EXPECT_EQ(UiIconTestGetPlaceholder(), nullptr);
    UiIconDrawSkill(list, FrameImageListAllocImage(list), 0, UI_ICON_DRAW_PLACEHOLDER);
    HGrTexture placeholder = UiIconTestGetPlaceholder();
    EXPECT_NE(placeholder, nullptr);
    UiIconDrawSkill(list, FrameImageListAllocImage(list), 0, UI_ICON_DRAW_PLACEHOLDER);
    // The same handle shows that the second draw reused the open texture.
    EXPECT_EQ(UiIconTestGetPlaceholder(), placeholder);
    HandleClose(list);
    UiIconReleaseAll();
    EXPECT_EQ(UiIconTestGetPlaceholder(), nullptr);
}

using UiIconDeathTest = UiIconTest;

TEST_F(UiIconDeathTest, ZeroIdsAndASecondOverlayListAreAsserted) {
    // Each statement runs in a child process, so its abort leaves this test's state alone. The
    // second argument is a regular expression matched against the assertion's output, which is why
    // the brackets below are escaped.
    EXPECT_DEATH(UiIconGetItem(0), "itemId");
    EXPECT_DEATH(UiIconGetPvpItem(0, 3), "pvpIndex");
    EXPECT_DEATH(UiIconGetUnlock(0), "unlockIndex");
    EXPECT_DEATH(UiIconDrawFile(nullptr, 0, u""), "filename && filename\\[0\\]");
    PutDrawFiles();
    // Made outside EXPECT_DEATH, so that the list exists when the child process tries to make it
    // again.
    UiIconCreateSkillOverlays();
    EXPECT_DEATH(UiIconCreateSkillOverlays(), "!s_overlaysSkills");
    EXPECT_DEATH(UiIconCountingCache(0), "maxCount");
}

// A skill's refresh drops only that skill's cached icon; the next draw loads it again.
TEST_F(UiIconTest, ASkillRefreshDropsItsIcon) {
    PutDrawFiles();
    UiIconCreateSkillOverlays();
    HFrameImageList list = UiIconCreateImageList(0, UI_ICON_IMAGE_LIST_DXT1);
    const uint32_t index = FrameImageListAllocImage(list);
    // Drawing is what fills the skill cache, under the skill's id.
    UiIconDrawSkill(list, index, PlainSkill(), 0);
    const UiIconCache& skills = UiIconTestGetCache(UI_ICON_CACHE_SKILLS);
    ASSERT_TRUE(skills.IsCached(PlainSkill()));
    UiIconSkillRefresh(PlainSkill() + 1); // not cached: nothing happens
    EXPECT_TRUE(skills.IsCached(PlainSkill()));
    UiIconSkillRefresh(PlainSkill());
    EXPECT_FALSE(skills.IsCached(PlainSkill()));
    // Draws into the same image index again, so an index can be reused for the reloaded icon.
    UiIconDrawSkill(list, index, PlainSkill(), 0);
    EXPECT_TRUE(skills.IsCached(PlainSkill()));
    HandleClose(list);
}

} // namespace

