// The client's effects: table 0 from archive file 206,255 of a temporary data archive,
// table 1 from an ordinary file, both freed before each load.
#include "Engine/Model/Amet/Amet.h"

#include "../../../Gr/GrTestFixture.h"
#include "../../AmetWriter.h"
#include "Base/Os/Win32/IoFileTestUtil.h"
#include "Base/Os/Win32/IoTestUtil.h"
#include "Base/Rtl/Exe/ExeFileInt.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Log.h"
#include "Engine/Gr/GrImage.h"
#include "Engine/Gr/Img/ImgStartup.h"
#include "Engine/Model/MdlTex.h"
#include "MdlArchiveFixture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

class AmetLoadFile : public MdlArchiveTest {
protected:
    AmetLoadFile() : MdlArchiveTest("amet") {}
    void SetUp() override {
        MdlArchiveTest::SetUp();
        // A failed ASSERT in the base SetUp only returns from that function, so the derived one
        // has to stop here itself.
        if (HasFatalFailure())
            return;
        ImgStartup();
        IGrFileSetProcs(AmetTestNoFiles());
    }
    void TearDown() override {
        // Undone in reverse: the texture state and file procs go before the base closes the
        // graphics test and then the archive.
        IMdlTexShutdown();
        IGrFileSetProcs(nullptr);
        MdlArchiveTest::TearDown();
    }
    // Writes stream 0 of the archive file.
    void Put(uint32_t id, const std::vector<uint8_t>& bytes) {
        PutStream(id, 0, bytes.data(), uint32_t(bytes.size()));
    }
};

TEST_F(AmetLoadFile, TheClientsFileIsTableZeroAndAPathTableOne) {
    Put(MODEL_EFFECTS_FILE_ID, AmetWrite(AmetTestIds()));
    std::vector<uint8_t> names = AmetWrite(AmetTestNames());
    std::u16string loose = m_folder.Path(u"fx.amet");
    // Built from an iterator pair, so zero bytes in the binary table don't cut the string short.
    IoTestWriteFile(loose, std::string(names.begin(), names.end()));

    ModelEffectsLoad(MODEL_EFFECTS_FILE_ID, nullptr);
    // Both pointers are fetched once and read again after each later load, so the table structs
    // must stay in place while their data changes.
    const ModelEffectTable* archive = ModelEffectGetTable(0);
    const ModelEffectTable* files = ModelEffectGetTable(1);
    ASSERT_NE(archive->data, nullptr);
    EXPECT_EQ(archive->textureCount, 2u);
    // A null path leaves table 1 empty.
    EXPECT_EQ(files->data, nullptr);

    ModelEffectsLoad(MODEL_EFFECTS_FILE_ID, loose.c_str());
    EXPECT_NE(archive->data, nullptr);
    ASSERT_NE(files->data, nullptr);
    EXPECT_EQ(AmetFlags(files->data) & AMET_FLAG_FILE_IDS, 0u);

    // A missing archive file: logged by its id, both tables empty.
    CAmetTestLog log;
    // Both tables hold data from the load before, so the null checks below show that a failed load
    // still clears them.
    ModelEffectsLoad(0x1234, nullptr);
    EXPECT_EQ(archive->data, nullptr);
    EXPECT_EQ(files->data, nullptr);
    // Fatal, because the next lines index the first entry.
    ASSERT_EQ(log.Lines().size(), 1u);
    // The id is padded to six hex digits: 0x1234 prints as 0x001234.
    EXPECT_EQ(log.Lines()[0].second, "ModelEffectsInitialize() failed on file '0x001234'");
    EXPECT_EQ(log.Lines()[0].first, uint32_t(LOG_ERROR));
}

} // namespace
