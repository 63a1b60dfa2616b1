// The chat dump's files: the next free name in the folder, UTF-16LE with CR LF and a
// final zero, and the notices that say where it went or that no name is left.
#include "../../ChatLogTest.h"

#include "Base/Os/Win32/IoFileTestUtil.h"
#include "Base/Os/Win32/IoTestUtil.h"
#include "Base/Rtl/Exe/ExeFileInt.h"
#include "Engine/Controls/CtlStringFileTest.h"

class ChatDumpWriteTest : public ChatLogTest {
protected:
    void SetUp() override {
        ChatLogTest::SetUp();
        ChatLogTestSetDumpFolder(m_folder.Dir().c_str());
    }
    void TearDown() override {
        EXPECT_TRUE(IoTestWaitFor([] { return ExeFileGetPendingBytes() == 0; }));
        ChatLogTestSetDumpFolder(nullptr);
        ChatLogTest::TearDown();
    }
    CIoTestFolder m_folder{"chatdump"};
};

TEST_F(ChatDumpWriteTest, TheDumpTakesTheNextNameAndWritesCrLfWithAFinalZero) {
    for (const char16_t* name :
         {u"kv001.txt", u"kv002.txt", u"kv003.txt", u"kv004.txt", u"kv999.txt"})
        IoTestWriteFile(m_folder.Path(name), "x");
    IChatLogDumpWrite(u"Ann: hi\nBee: ho\n");
    ASSERT_TRUE(IoTestWaitFor([] { return ExeFileGetPendingBytes() == 0; }));
    const std::u16string path = m_folder.Path(u"kv005.txt");
    const std::u16string expected(u"Ann: hi\r\nBee: ho\r\n\0", 19);
    EXPECT_EQ(IoTestReadFile(path),
              std::string(reinterpret_cast<const char*>(expected.data()), 2 * expected.size()));
    EXPECT_EQ(Shown(), (std::vector<std::pair<uint32_t, std::u16string>>{
                           {10, Text(37650, {TextParamText(7, path.c_str())})}}));
}

TEST_F(ChatDumpWriteTest, WithEveryNameTakenItSaysSoAndWritesNothing) {
    for (uint32_t i = 1; i <= 999; ++i) {
        char16_t name[16];
        StrPrintf(name, 16, u"kv%03u.txt", i);
        IoTestWriteFile(m_folder.Path(name), "");
    }
    IChatLogDumpWrite(u"line\n");
    EXPECT_EQ(Shown(), (std::vector<std::pair<uint32_t, std::u16string>>{
                           {10, Text(37651, {TextParamText(7, m_folder.Dir().c_str())})}}));
    EXPECT_EQ(IoTestReadFile(m_folder.Path(u"kv001.txt")), "");
}

TEST_F(ChatDumpWriteTest, AFolderThatCannotBeMadeEndsSilently) {
    IoTestWriteFile(m_folder.Path(u"file"), "x");
    const std::u16string below = m_folder.Path(u"file") + u"\\ChatDumps";
    ChatLogTestSetDumpFolder(below.c_str());
    IChatLogDumpWrite(u"line\n");
    EXPECT_TRUE(Shown().empty());
}

// The dump walks the log, leaves out the channels the player hides, ends each line with two
// line breaks (text 2) and writes what the texts decode to.
TEST_F(ChatDumpWriteTest, TheDumpWritesTheShownLinesDecoded) {
    CtlStringFile strings;
    ASSERT_TRUE(strings.InstallFile("tests/Kv/Ui/data/chatdump.bin", true));
    ChatLogDump(); // an empty log: no file, no notice
    EXPECT_TRUE(Shown().empty());
    ChatLogAdd(TextEncodeId(1), 2);
    ChatLogAdd(TextEncodeId(4), 0);
    ChatLogAdd(TextEncodeId(3), 10);
    PrefSetFlag(4, 1); // channel 0 hidden
    ChatLogDump();
    ASSERT_TRUE(IoTestWaitFor([] { return ExeFileGetPendingBytes() == 0; }));
    const std::u16string path = m_folder.Path(u"kv001.txt");
    const std::u16string expected(u"Ann: hi\r\n\r\nBee: ho\r\n\r\n\0", 23);
    EXPECT_EQ(IoTestReadFile(path),
              std::string(reinterpret_cast<const char*>(expected.data()), 2 * expected.size()));
    EXPECT_EQ(Shown(), (std::vector<std::pair<uint32_t, std::u16string>>{
                           {10, Text(37650, {TextParamText(7, path.c_str())})}}));
    strings.Uninstall();
}
