// The notify text on the UI kit: it waits for its text, holds for a time that grows with
// the text's length, fades out and goes; shown again it holds a second longer.
#include "Kv/Ui/UiKit/UiKit.h"

#include "Kv/Ui/Game/Hud/GmNotifyText.h"
#include "Kv/Ui/UiFrameQueue.h"

#include "Engine/Controls/Ctl.h"
#include "Engine/Frame/FrameApi.h"
#include "Engine/Text/Text.h"

#include <string>
#include <vector>

namespace {

std::vector<uint32_t> g_gmNotifyTextNotes;

// The notice's parent: records the notices it is sent.
int GmNotifyTextTestParentProc(const FrameMsgHdr* hdr, const void* param, void* result) {
    if (hdr->msgId == FRAME_MSG_NOTIFY) {
        const auto& notify = *static_cast<const FrameNotifyMsg*>(param);
        // The frame system's own notices aside.
        if (notify.childCode == 5 && notify.notifyId >= FRAME_NOTIFY_EX)
            g_gmNotifyTextNotes.push_back(notify.notifyId);
        return 0;
    }
    return FrameDefProc(hdr, param, result);
}

} // namespace

class GmNotifyTextTest : public UiKitTest {
protected:
    void SetUp() override {
        UiKitTest::SetUp();
        g_gmNotifyTextNotes.clear();
        m_holder = FrameCreate(m_parent, 0, 40, GmNotifyTextTestParentProc, nullptr, nullptr);
        FrameSetRect(m_holder, {0, 0}, {600, 200});
    }
    void TearDown() override {
        if (FrameIsValid(m_holder))
            FrameDestroy(m_holder);
        UiKitTest::TearDown();
    }
    // A notice whose text decodes to `chars` characters. The control's own decode may
    // come first on a loaded machine: the literal text decodes to the same characters.
    FrameId Make(uint32_t chars) {
        const std::u16string text(chars, u'x');
        const TextParam literal[] = {TextParamText(TEXT_PARAM_KIND_LITERAL_FIRST, text.c_str()), TEXT_PARAM_END};
        const GmNotifyTextParam notice = {TextEncodeIdParams(8, literal)};
        m_notice = FrameCreate(m_holder, 0, 5, GmNotifyTextFrameProc, &notice, nullptr);
        FrameSetRect(m_notice, {0, 0}, {400, 30});
        m_text = FrameGetChild(m_notice, GM_NOTIFY_TEXT_CHILD_TEXT);
        FrameSendMessage(m_text, CTL_TEXT_MSG_SET_TEXT, text.c_str(), nullptr);
        Notify(m_text, CTL_TEXT_NOTIFY_DECODED);
        return m_notice;
    }
    FrameId m_holder = 0, m_notice = 0, m_text = 0;
};

TEST_F(GmNotifyTextTest, HoldGrowsWithLength) {
    struct Row {
        uint32_t chars;
        float hold;
    };
    // 1 + 0.075 s per character + 1, four at least.
    for (const Row& row : {Row{20, 4.0f}, Row{60, 6.5f}, Row{0, 4.0f}, Row{40, 5.0f}}) {
        Make(row.chars);
        EXPECT_FLOAT_EQ(GmNotifyTextGetHold(m_notice), row.hold) << row.chars;
        FrameDestroy(m_notice);
    }
}

TEST_F(GmNotifyTextTest, FadesInHoldsAndGoes) {
    Make(60);
    ASSERT_TRUE(FrameHasClass(m_text, CtlTextProc));
    EXPECT_EQ(FrameTestStyles(m_text, GM_NOTIFY_TEXT_STYLE), GM_NOTIFY_TEXT_STYLE);
    EXPECT_EQ(g_gmNotifyTextNotes, std::vector<uint32_t>{UI_FRAME_QUEUE_NOTIFY_QUERY_ACTIVE});
    Turn(0.5f);
    EXPECT_GT(FrameGetOpacity(m_notice), 0.0f);
    EXPECT_LT(FrameGetOpacity(m_notice), 1.0f);
    Turn(0.6f);
    EXPECT_FLOAT_EQ(FrameGetOpacity(m_notice), 1.0f);
    Turn(5.3f); // 6.4 s in: still held
    EXPECT_FLOAT_EQ(FrameGetOpacity(m_notice), 1.0f);
    EXPECT_EQ(g_gmNotifyTextNotes.size(), 1u);
    Turn(0.2f); // past 6.5 s: fading, the queue told
    Turn(0.3f);
    EXPECT_LT(FrameGetOpacity(m_notice), 1.0f);
    EXPECT_EQ(g_gmNotifyTextNotes.back(), UI_FRAME_QUEUE_NOTIFY_RELEASE);
    Turn(1.0f);
    Turn(0.0f);
    EXPECT_FALSE(FrameIsValid(m_notice));
}

TEST_F(GmNotifyTextTest, WaitsForItsTextAndShowsAgain) {
    // Before its text is decoded the notice has no hold and "show again" does nothing.
    const GmNotifyTextParam notice = {TextEncodeId(100)};
    m_notice = FrameCreate(m_holder, 0, 5, GmNotifyTextFrameProc, &notice, nullptr);
    FrameSendMessage(m_notice, GM_NOTIFY_TEXT_MSG_AGAIN, nullptr, nullptr);
    EXPECT_EQ(GmNotifyTextGetHold(m_notice), 0.0f);
    EXPECT_EQ(FrameGetOpacity(m_notice), 0.0f);
    FrameDestroy(m_notice);

    Make(20);
    Turn(1.5f);
    EXPECT_FLOAT_EQ(FrameGetOpacity(m_notice), 1.0f);
    // Shown again while visible: one more second, the fade-in from the start.
    FrameSendMessage(m_notice, GM_NOTIFY_TEXT_MSG_AGAIN, nullptr, nullptr);
    EXPECT_FLOAT_EQ(GmNotifyTextGetHold(m_notice), 5.0f);
    Turn(0.5f);
    EXPECT_LT(FrameGetOpacity(m_notice), 1.0f);
    Turn(4.4f); // 4.9 s after the restart: held
    EXPECT_FLOAT_EQ(FrameGetOpacity(m_notice), 1.0f);
    Turn(0.2f);
    Turn(0.3f);
    EXPECT_LT(FrameGetOpacity(m_notice), 1.0f);
    // A second decoding leaves the hold as it is.
    Notify(m_text, CTL_TEXT_NOTIFY_DECODED);
    EXPECT_FLOAT_EQ(GmNotifyTextGetHold(m_notice), 5.0f);
}

TEST_F(GmNotifyTextTest, DismissAndBadText) {
    Make(20);
    Turn(1.0f);
    Turn(2.6f); // dismissed just before its hold of 4 s ends: the hold's end never comes
    uint32_t answer = 1;
    FrameSendMessage(m_notice, GM_NOTIFY_TEXT_MSG_DISMISS, nullptr, &answer);
    EXPECT_EQ(answer, 0u);
    Turn(0.5f);
    EXPECT_LT(FrameGetOpacity(m_notice), 1.0f);
    Turn(0.6f);
    Turn(0.0f);
    EXPECT_FALSE(FrameIsValid(m_notice));
    EXPECT_EQ(g_gmNotifyTextNotes, std::vector<uint32_t>{UI_FRAME_QUEUE_NOTIFY_QUERY_ACTIVE})
        << "a dismissed notice does not tell its queue";

    // An empty text from the server: logged, and the notice goes by itself.
    for (const char16_t* coded : {static_cast<const char16_t*>(nullptr), u""}) {
        const GmNotifyTextParam notice = {coded};
        m_notice = FrameCreate(m_holder, 0, 5, GmNotifyTextFrameProc, &notice, nullptr);
        ASSERT_TRUE(FrameIsValid(m_notice));
        EXPECT_FALSE(FrameGetChild(m_notice, GM_NOTIFY_TEXT_CHILD_TEXT));
        Turn(0.0f);
        Turn(1.1f);
        Turn(0.0f);
        EXPECT_FALSE(FrameIsValid(m_notice));
    }
}
