// The announcement window on the game view: the server's text in a scrolling view, and a
// second announcement in place of the first.
#include "GmViewTestFixture.h"

#include "Kv/Char/Cli/ChCliUpdate.h"
#include "Kv/Ui/Controls/UiCtl.h"
#include "Kv/Ui/Game/GmAnnouncement.h"
#include "Kv/Ui/Game/GmViewDialog.h"

#include "Engine/Controls/Ctl.h"
#include "Engine/Text/Text.h"

#include <string>

namespace {

// The row under which the view's dialogs hold the announcement window; both lookups use it.
constexpr uint32_t GM_ANNOUNCEMENT_TEST_ROW = 7;

std::u16string GmAnnouncementTestCoded(FrameId window) {
    const FrameId view = FrameGetChild(window, GM_ANNOUNCEMENT_CHILD_VIEW);
    const FrameId page = view ? CtlViewGetPageFrame(view) : 0;
    if (!page)
        return u"<none>";
    TArray<char16_t> coded;
    CtlTextMlGetCodedText(page, &coded);
    return coded.Count() ? std::u16string(coded.Ptr()) : std::u16string();
}

} // namespace

class GmAnnouncementTest : public GmViewTestBase {};

TEST_F(GmAnnouncementTest, ASecondAnnouncementReplacesTheFirst) {
    View();
    ASSERT_NE(m_view, 0u);
    // Two different text ids, so the coded strings tell which announcement a window shows.
    const std::u16string first = TextEncodeId(100);
    const std::u16string second = TextEncodeId(101);
    FrameBroadcast(UI_MSG_ANNOUNCE_TEXT, first.c_str(), nullptr);
    Turn();
    const FrameId window = GmViewDialogGetFrame(m_view, GM_ANNOUNCEMENT_TEST_ROW);
    ASSERT_NE(window, 0u);
    EXPECT_TRUE(FrameHasClass(window, GmAnnouncementFrameProc));
    const FrameId view = FrameGetChild(window, GM_ANNOUNCEMENT_CHILD_VIEW);
    ASSERT_NE(view, 0u);
    EXPECT_TRUE(FrameHasClass(view, UiCtlViewProc));
    // Comparing with the full mask requires every style bit, not just one of them.
    EXPECT_EQ(FrameTestStyles(view, GM_ANNOUNCEMENT_VIEW_STYLE), GM_ANNOUNCEMENT_VIEW_STYLE);
    EXPECT_TRUE(FrameHasClass(CtlViewGetPageFrame(view), CtlTextMlProc));
    EXPECT_EQ(GmAnnouncementTestCoded(window), first);

    FrameBroadcast(UI_MSG_ANNOUNCE_TEXT, second.c_str(), nullptr);
    Turn();
    // The row is looked up afresh, while the old id stays in window to prove that its frame was
    // destroyed rather than refilled.
    const FrameId again = GmViewDialogGetFrame(m_view, GM_ANNOUNCEMENT_TEST_ROW);
    ASSERT_NE(again, 0u);
    EXPECT_FALSE(FrameIsValid(window)) << "the first window is gone";
    EXPECT_EQ(GmAnnouncementTestCoded(again), second);
}
