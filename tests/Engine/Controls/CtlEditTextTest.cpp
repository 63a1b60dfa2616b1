#include "CtlRangeTest.h"
#include "CtlStringFileTest.h"

#include "Engine/Text/Text.h"

#include <gtest/gtest.h>

#include <string>

namespace {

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
        ASSERT_TRUE(m_file.Install("tests/Engine/Text/data/decode.bin", true));
        CtlEditOsProcs procs{nullptr, CtlEditTextClipSet, nullptr, nullptr, nullptr, nullptr};
        CtlEditTestSetOsProcs(&procs);
        s_ctlEditClip.clear();
    }
    void TearDown() override {
        CtlEditTestSetOsProcs(nullptr);
        FrameDestroy(m_parent);
        m_parent = 0;
        EXPECT_EQ(FrameTextGetPendingDecodes(), 0u);
        m_file.EndContext();
        CtlRangeTest::TearDown();
        m_file.Uninstall();
    }
    void Deliver() {
        m_file.Deliver();
        Update();
    }

private:
    // The text tests' string file (id 0 "Hello").
    CtlStringFile m_file;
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
