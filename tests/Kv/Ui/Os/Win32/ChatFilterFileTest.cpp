// The word filter's files: the player's "ChatFilter.ini" in a folder of the test and the
// server's list in archive file 10 of a default archive of the test.
#include "../../ChatFilterTest.h"

#include "Kv/Net/Cli/KcAuthCmd.h"

#include "Base/Os/Win32/IoFileTestUtil.h"
#include "Base/Os/Win32/IoTestUtil.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Handle.h"
#include "support/LogCapture.h"

class ChatFilterFileTest : public ChatFilterTest {
protected:
    void SetUp() override {
        // The default archive is set before the context exists.
        uint32_t error = 0;
        m_archive = ArchiveOpen(m_folder.Path(u"Kv.dat").c_str(), FILE_OPEN_READ | FILE_OPEN_WRITE,
                                &error, nullptr);
        ASSERT_TRUE(m_archive);
        ArchiveSetDefault(m_archive);
        ChatFilterTest::SetUp();
        m_seams.folder = m_folder.Dir().c_str();
    }

    void TearDown() override {
        ChatFilterTest::TearDown();
        HandleClose(m_archive);
    }

    void WriteUserFile(const std::string& content) {
        IoTestWriteFile(m_folder.Path(u"ChatFilter.ini"), content);
    }

    void WriteServerFile(const std::string& content) {
        HFile file = FileOpenArchiveId(m_archive, KC_AUTH_CONFIG_FILE_ID, 0, FILE_OPEN_WRITE, nullptr);
        ASSERT_TRUE(file);
        FileWrite(file, content.data(), uint32_t(content.size()));
        HandleClose(file);
    }

    CIoTestFolder m_folder{"chatfilter"};
    HArchive m_archive = nullptr;
};

TEST_F(ChatFilterFileTest, TheUserFileIsReadAgainOnlyAfterASecondAndOnlyWhenItGrew) {
    uint32_t suppressed = 9;
    // No file yet: nothing loaded, and looked for again at once.
    EXPECT_EQ(Apply(u"cat dog emu", 0, &suppressed), u"cat dog emu");
    WriteUserFile("[ChatFilter]\ncat = Censor\n");
    EXPECT_EQ(Apply(u"cat dog emu", 0, &suppressed), u"--- dog emu");

    // The same size with another word: kept, also a second later.
    WriteUserFile("[ChatFilter]\ndog = Censor\n");
    TimeAdvance(1000);
    EXPECT_EQ(Apply(u"cat dog emu", 0, &suppressed), u"--- dog emu");

    // Grown: read again one second after the last look, not before.
    WriteUserFile("[ChatFilter]\ndog = Censor\nemu = Suppress\n");
    TimeAdvance(999);
    EXPECT_EQ(Apply(u"cat dog emu", 0, &suppressed), u"--- dog emu");
    TimeAdvance(1);
    EXPECT_EQ(Apply(u"cat dog", 0, &suppressed), u"cat ---");
    EXPECT_EQ(Apply(u"cat emu", 0, &suppressed), u"");
    EXPECT_EQ(suppressed, 1u);

    // Gone: the lists stay as last loaded.
    EXPECT_TRUE(IoTestWaitFor([&] { return FileDelete(m_folder.Path(u"ChatFilter.ini").c_str(), nullptr); }));
    TimeAdvance(1000);
    EXPECT_EQ(Apply(u"cat dog", 0, &suppressed), u"cat ---");
}

TEST_F(ChatFilterFileTest, TheServerListLoadsOnceCurrentAndIsRetriedWhileItDoesNotLoad) {
    CLogCapture log;
    uint32_t suppressed = 9;
    s_current = true;
    // Current but no file 10: logged, tried again with the next text.
    EXPECT_EQ(Apply(u"ugly", 1, &suppressed), u"ugly");
    EXPECT_NE(log.Take().find("ChatFilterApply: the server's word list (file 0xa) does not load"),
              std::string::npos);
    WriteServerFile("[ChatFilter]\nbad = Suppress\nugly = Censor, Word\n");
    // Level 0 does not load it.
    EXPECT_EQ(Apply(u"ugly", 0, &suppressed), u"ugly");
    EXPECT_EQ(Apply(u"ugly uglier", 1, &suppressed), u"---- uglier");
    EXPECT_EQ(suppressed, 0u);
    EXPECT_EQ(Apply(u"too bad", 2, &suppressed), u"");
    EXPECT_EQ(suppressed, 1u);

    // Loaded once for the run: a later file and status change nothing.
    const uint32_t asked = s_asked;
    s_current = false;
    WriteServerFile("[ChatFilter]\n");
    EXPECT_EQ(Apply(u"ugly", 3, &suppressed), u"----");
    EXPECT_EQ(s_asked, asked);
    EXPECT_EQ(log.Take(), "");
}
