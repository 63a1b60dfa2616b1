// The preload queue over model files in a fresh data archive, on the recording graphics
// back end. Whether a read is in is decided by the test, so pending records stay pending.
#include "Engine/Model/MdlPreload.h"
#include "Engine/Model/MdlFile.h"
#include "Engine/Model/MdlModel.h"

#include "Base/Os/Win32/IoFileTestUtil.h"
#include "Base/Os/Win32/IoTestUtil.h"
#include "Base/Rtl/Exe/ExeFileInt.h"
#include "Base/Rtl/File.h"

#include "../../../Gr/GrTestFixture.h"
#include "../../MdlWriter.h"
#include "MdlArchiveFixture.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// While set, every read counts as still running.
bool s_mdlPreloadAllPending = false;

bool MdlPreloadTestReady(HFile file) {
    if (s_mdlPreloadAllPending)
        return false;
    while (!FileIsReady(file)) {
    }
    return true;
}

std::u16string MdlPreloadPath(uint32_t id) {
    char16_t path[FILE_ID_MAX_PATH];
    MakeArchiveFileIdPath(id, path);
    return path;
}

class MdlPreloadArchive : public MdlArchiveTest {
protected:
    MdlPreloadArchive() : MdlArchiveTest("preload") {}
    void SetUp() override {
        MdlArchiveTest::SetUp();
        if (HasFatalFailure())
            return;
        s_mdlPreloadAllPending = false;
        IMdlPreloadSetReadyCheck(MdlPreloadTestReady);
    }
    void TearDown() override {
        IMdlPreloadSetReadyCheck(nullptr);
        ModelShutdown();
        EXPECT_EQ(IMdlPreloadCount(), 0u);
        MdlCacheFlush();
        MdlArchiveTest::TearDown();
    }
    void PutModel(uint32_t id) {
        TArray<uint8_t> bytes;
        MdlWriteFile(MDL_RIFF_TYPE,
                     {{MDL_CHUNK_GEOMETRY, MdlWriteGeometry(MdlTestGeometry{})},
                      {MDL_CHUNK_SKELETON, MdlWriteSkeleton(MdlTestSkeleton{})}},
                     &bytes);
        PutStream(id, MDL_STREAM_RUNTIME, bytes.Ptr(), bytes.Count());
    }
};

TEST_F(MdlPreloadArchive, OnlyArchiveFilesThatExistAreQueued) {
    EXPECT_TRUE(ModelPreload(u"models\\tree.mdl"));
    EXPECT_TRUE(ModelPreload(nullptr));
    EXPECT_TRUE(ModelPreload(MdlPreloadPath(0x777).c_str())); // not in the archive
    EXPECT_EQ(IMdlPreloadCount(), 0u);

    // A file whose geometry the loader holds already needs nothing more.
    PutModel(0x500);
    const Coord3f origin = {0, 0, 0};
    HModel model = ModelCreate(MdlPreloadPath(0x500).c_str(), &origin);
    EXPECT_TRUE(ModelPreload(MdlPreloadPath(0x500).c_str()));
    EXPECT_EQ(IMdlPreloadCount(), 0u);
    HandleClose(model);
}

TEST_F(MdlPreloadArchive, APendingReadAnswersZeroWithOneRecordUntilItIsIn) {
    PutModel(0x501);
    const std::u16string path = MdlPreloadPath(0x501);
    s_mdlPreloadAllPending = true;
    for (int i = 0; i < 3; ++i)
        EXPECT_FALSE(ModelPreload(path.c_str()));
    EXPECT_EQ(IMdlPreloadCount(), 1u);
    EXPECT_FALSE(ModelFileIsCached(MODEL_FILE_KIND_GEOMETRY, path.c_str()));
    ModelTick(0.01f);
    EXPECT_FALSE(ModelFileIsCached(MODEL_FILE_KIND_GEOMETRY, path.c_str()));

    // The tick finishes it; its model keeps the records loaded.
    s_mdlPreloadAllPending = false;
    ModelTick(0.01f);
    EXPECT_TRUE(ModelFileIsCached(MODEL_FILE_KIND_GEOMETRY, path.c_str()));
    EXPECT_TRUE(ModelPreload(path.c_str()));
    EXPECT_EQ(IMdlPreloadCount(), 1u);
    auto* geom = static_cast<CModelGeom*>(IMdlCacheFind(MODEL_FILE_KIND_GEOMETRY, path.c_str()));
    ASSERT_TRUE(geom);
    EXPECT_EQ(geom->m_instanceCount, 1u);

    // A ready read finishes within the request itself.
    PutModel(0x502);
    EXPECT_TRUE(ModelPreload(MdlPreloadPath(0x502).c_str()));
    EXPECT_EQ(IMdlPreloadCount(), 2u);
}

// Eviction walks from the least recently asked-for record while more than 32 are held,
// skipping the pending ones, which still count.
TEST_F(MdlPreloadArchive, EvictionDropsTheOldestFinishedRecordsAndKeepsPendingOnes) {
    // One pending record at the head of the order, then 33 finished ones.
    PutModel(0x600);
    s_mdlPreloadAllPending = true;
    EXPECT_FALSE(ModelPreload(MdlPreloadPath(0x600).c_str()));
    s_mdlPreloadAllPending = false;
    for (uint32_t i = 1; i <= 33; ++i) {
        PutModel(0x600 + i);
        EXPECT_TRUE(ModelPreload(MdlPreloadPath(0x600 + i).c_str()));
    }
    EXPECT_EQ(IMdlPreloadCount(), 34u);
    // The pending one must stay pending through the tick.
    s_mdlPreloadAllPending = true;
    ModelTick(0.01f);
    s_mdlPreloadAllPending = false;
    // 34 held: the two oldest finished ones go, the pending one stays.
    EXPECT_EQ(IMdlPreloadCount(), 32u);
    EXPECT_TRUE(IMdlPreloadIsHeld(0x600));
    EXPECT_FALSE(IMdlPreloadIsHeld(0x601));
    EXPECT_FALSE(IMdlPreloadIsHeld(0x602));
    EXPECT_TRUE(IMdlPreloadIsHeld(0x603));

    // Asking again moves a record to the recent end: 0x603 survives the next eviction.
    EXPECT_TRUE(ModelPreload(MdlPreloadPath(0x603).c_str()));
    PutModel(0x640);
    EXPECT_TRUE(ModelPreload(MdlPreloadPath(0x640).c_str()));
    s_mdlPreloadAllPending = true;
    ModelTick(0.01f);
    s_mdlPreloadAllPending = false;
    EXPECT_EQ(IMdlPreloadCount(), 32u);
    EXPECT_TRUE(IMdlPreloadIsHeld(0x603));
    EXPECT_FALSE(IMdlPreloadIsHeld(0x604));

    // With 32 or fewer nothing goes, even with pending records only.
    ModelTick(0.01f);
    EXPECT_EQ(IMdlPreloadCount(), 32u);
}

} // namespace
