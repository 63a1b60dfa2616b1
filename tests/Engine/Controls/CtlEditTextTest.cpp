#include "CtlRangeTest.h"

#include "Base/Rtl/File.h"
#include "Base/Rtl/Prop.h"
#include "Engine/Text/Text.h"
#include "Engine/Text/TextCache.h"

#include <gtest/gtest.h>

#include <array>
#include <fstream>
#include <iterator>
#include <string>

namespace {

// The text tests' string file (id 0 "Hello").
std::vector<uint8_t> s_ctlEditFile;

HFile CtlEditTextOpen(const char16_t*) {
    return reinterpret_cast<HFile>(uintptr_t(16));
}
bool CtlEditTextIsReady(HFile) {
    return true;
}
const void* CtlEditTextLock(HFile, uint32_t* bytes) {
    *bytes = uint32_t(s_ctlEditFile.size());
    return s_ctlEditFile.data();
}
void CtlEditTextUnlock(HFile, const void*) {}
void CtlEditTextClose(HFile) {}
const TextFileProcs s_ctlEditProcs = {CtlEditTextOpen, CtlEditTextIsReady, CtlEditTextLock, CtlEditTextUnlock,
                                      CtlEditTextClose};
void CtlEditTextDownload(uint32_t) {}

std::u16string s_ctlEditClip;
void CtlEditTextClipSet(const char16_t* text) {
    s_ctlEditClip = text;
}

} // namespace

// The placeholder: a coded text decoded from a string file.
class CtlEditTextTest : public CtlRangeTest {
protected:
    void SetUp() override {
        CtlRangeTest::SetUp();
        TextStartup();
        m_previous = PropContextGet();
        m_prop = PropContextCreate(PROP_FLAG_INTERACTIVE);
        PropContextSet(m_prop);
        std::ifstream in(std::string(KV_SOURCE_DIR) + "/tests/Engine/Text/data/decode.bin", std::ios::binary);
        ASSERT_TRUE(in);
        s_ctlEditFile.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        TextCacheSetFileProcs(&s_ctlEditProcs);
        TextSetDownloadProc(CtlEditTextDownload, 32);
        MakeArchiveFileIdPath(100, m_path.data());
        m_pathPtr = m_path.data();
        TextSetLanguageFiles(LANGUAGE_ENGLISH, 1, &m_pathPtr);
        CtlEditOsProcs procs{nullptr, CtlEditTextClipSet, nullptr, nullptr, nullptr, nullptr};
        CtlEditTestSetOsProcs(&procs);
        s_ctlEditClip.clear();
    }
    void TearDown() override {
        CtlEditTestSetOsProcs(nullptr);
        FrameDestroy(m_parent);
        m_parent = 0;
        EXPECT_EQ(FrameTextGetPendingDecodes(), 0u);
        PropContextSet(m_previous);
        PropContextDestroy(m_prop);
        CtlRangeTest::TearDown();
        TextCacheSetFileProcs(nullptr);
    }
    static void Deliver() {
        TextUpdate(40);
        Update();
    }

private:
    PropContext* m_previous = nullptr;
    PropContext* m_prop = nullptr;
    std::array<char16_t, FILE_ID_MAX_PATH> m_path{};
    const char16_t* m_pathPtr = nullptr;
};

TEST_F(CtlEditTextTest, ThePlaceholderShowsOnlyWhileTheBoxIsEmpty) {
    FrameId id = Make(CtlEditProc, 0, {300, 24});
    std::u16string hello = TextEncodeId(0);
    FrameSendMessage(id, CTL_EDIT_MSG_SET_PLACEHOLDER, hello.c_str(), nullptr);
    Deliver();
    EXPECT_EQ(ModelCount(id, CTL_EDIT_TEXT_LAYER), 1u);
    // Focused, it is drawn selected; its text is what a cut or copy takes, and the box
    // itself stays empty.
    FrameSetKeyFocus(id);
    Update();
    EXPECT_TRUE(Model(id, CTL_EDIT_SELECTION_LAYER));
    FrameKeyMsg copy{KEY_A + 2, 0, OS_MODIFIER_CTRL};
    FrameMsgSendToClasses(F(id), FRAME_MSG_KEY_DOWN, &copy, nullptr);
    EXPECT_EQ(s_ctlEditClip, u"Hello");
    EXPECT_EQ(CtlGetMsg73(id), 0u);
    // The measure of an empty box is one line height square.
    // Typing hides it: the text layer shows the typed text only.
    FrameCharMsg ch{u'x', 0, 0};
    FrameMsgSendToClasses(F(id), FRAME_MSG_CHAR, &ch, nullptr);
    Update();
    EXPECT_FALSE(Model(id, CTL_EDIT_SELECTION_LAYER));
    s_ctlEditClip.clear();
    FrameMsgSendToClasses(F(id), FRAME_MSG_KEY_DOWN, &copy, nullptr);
    EXPECT_EQ(s_ctlEditClip, u""); // nothing selected
    // A language change decodes it again; an empty text clears it.
    CtlEditSetText(id, u"");
    FrameLanguageMsg language{LANGUAGE_ENGLISH, 0};
    FrameMsgBroadcast(FRAME_MSG_LANGUAGE_CHANGED, &language, nullptr);
    Deliver();
    FrameMsgSendToClasses(F(id), FRAME_MSG_KEY_DOWN, &copy, nullptr);
    EXPECT_EQ(s_ctlEditClip, u"Hello");
    FrameSendMessage(id, CTL_EDIT_MSG_SET_PLACEHOLDER, u"", nullptr);
    Update();
    EXPECT_EQ(ModelCount(id, CTL_EDIT_TEXT_LAYER), 0u);
}
