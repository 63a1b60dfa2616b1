// The blurb popup over the character client's list: with nothing to show it leaves the
// queue at once; a blurb brings it back, ringing when the list was empty; it stays 21 s,
// again from the start with every new blurb; a click hides it; a heading stands out and a
// lone line has no bullet; the client's clearing fades it and drops the lines.
#include "Kv/Ui/UiKit/UiKit.h"

#include "Base/Rtl/File.h"
#include "Engine/Frame/FrameApi.h"
#include "Engine/Frame/FrameMouseApi.h"
#include "Engine/Frame/FrameObject.h"
#include "Kv/Char/Cli/ChCliBlurb.h"
#include "Kv/Ui/Controls/UiCtl.h"
#include "Kv/Ui/Game/Hud/GmBlurb.h"
#include "Kv/Ui/UiFrameQueue.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

class GmBlurbTest : public UiKitTest {
protected:
    void SetUp() override {
        UiKitTest::SetUp();
        CharCliBlurbClear();
        const uint32_t priority = 0;
        m_queue = FrameCreate(m_parent, 0, 96, UiFrameQueueFrameProc, &priority, nullptr);
        FrameSetRect(m_queue, {0, 0}, {1024, 768});
        m_line = TextEncodeId(3);
        m_heading = TextEncodeId(4);
        MakeArchiveFileIdPath(GM_BLURB_SOUND, m_sound);
    }
    void TearDown() override {
        if (FrameIsValid(m_queue))
            FrameDestroy(m_queue);
        CharCliBlurbClear();
        UiKitTest::TearDown();
    }
    FrameId Open() {
        const UiPlacementItem item = {0, 0, GmBlurbFrameProc, nullptr};
        FrameSendMessage(m_queue, UI_FRAME_QUEUE_MSG_ADD, &item, &m_popup);
        m_list = At(m_popup, {GM_BLURB_CHILD_LIST});
        return m_popup;
    }
    std::vector<FrameId> Items() const {
        std::vector<FrameId> items;
        for (FrameId item = FrameGetRelative(m_list, FRAME_RELATION_FIRST, 0); item;
             item = FrameGetRelative(m_list, FRAME_RELATION_NEXT, item))
            items.push_back(item);
        return items;
    }
    static bool BulletShown(FrameId item) {
        const FrameId bullet = FrameGetChild(item, GM_BLURB_ITEM_CHILD_BULLET);
        return bullet && FrameIsShown(bullet);
    }
    size_t Rings() const {
        size_t rings = 0;
        for (const std::u16string& sound : Sounds())
            rings += sound == m_sound;
        return rings;
    }
    static void Run(float seconds) {
        for (float t = 0; t < seconds - 0.05f; t += 0.1f)
            Turn(0.1f);
    }
    FrameId m_queue = 0, m_popup = 0, m_list = 0;
    std::u16string m_line, m_heading;
    char16_t m_sound[FILE_ID_MAX_PATH];
};

// Nothing at creation: the popup asks to leave the queue (another line may show). The first
// blurb queues it again, it fades in, rings and holds 21 s; a blurb at 20 s holds it 21 s
// more; then it fades for a second, leaving the queue, and is hidden.
TEST_F(GmBlurbTest, EmptyAtCreationThenEachBlurbRestartsTheHold) {
    RecordSounds();
    Open();
    ASSERT_TRUE(m_popup && m_list);
    EXPECT_NE(UiFrameQueueGetActive(), m_popup);
    EXPECT_FALSE(FrameIsShown(m_popup));
    EXPECT_TRUE(FrameTestStyles(m_popup, FRAME_STYLE_POPUP));
    EXPECT_TRUE(FrameHasClass(m_popup, UiCtlTipProc));

    CharCliBlurbAdd(m_line.c_str(), 0);
    EXPECT_EQ(UiFrameQueueGetActive(), m_popup);
    EXPECT_TRUE(FrameIsShown(m_popup));
    EXPECT_EQ(Rings(), 1u);
    Run(1.0f);
    EXPECT_FLOAT_EQ(FrameGetOpacity(m_popup), 1.0f);
    Run(19.0f);     // 20 s
    RecordSounds(); // each file is recorded the first time only: start afresh
    CharCliBlurbAdd(m_line.c_str(), 0);
    EXPECT_EQ(Items().size(), 2u);
    EXPECT_EQ(Rings(), 0u) << "the list was not empty";
    Run(20.9f); // 40.9 s: 20.9 s after the second
    EXPECT_FLOAT_EQ(FrameGetOpacity(m_popup), 1.0f);
    EXPECT_EQ(UiFrameQueueGetActive(), m_popup);
    Run(0.2f);
    EXPECT_LT(FrameGetOpacity(m_popup), 1.0f);
    EXPECT_NE(UiFrameQueueGetActive(), m_popup);
    EXPECT_TRUE(FrameIsShown(m_popup));
    Run(1.0f);
    EXPECT_FALSE(FrameIsShown(m_popup));
    EXPECT_TRUE(FrameIsValid(m_popup)) << "kept for the next blurb";
}

// Blurbs already listed show at creation; a click (or a close) hides the popup at once and
// frees the queue; the next blurb brings it back.
TEST_F(GmBlurbTest, ClickHidesAtOnce) {
    CharCliBlurbAdd(m_line.c_str(), 0);
    Open();
    EXPECT_EQ(Items().size(), 1u);
    EXPECT_EQ(UiFrameQueueGetActive(), m_popup);
    Run(1.0f);
    FrameSetRect(m_queue, {0, 0}, {600, 300});
    // A right press (sent straight to it: the pointer's own route may not pass it on).
    const FrameMouseMsg right = {1, 0, 1, 1, 1, 2, 0};
    FrameMsgSendToClasses(F(m_popup), FRAME_MSG_MOUSE_DOWN, &right, nullptr);
    EXPECT_EQ(UiFrameQueueGetActive(), m_popup) << "only the left button";
    MouseClick(m_popup, 0);
    EXPECT_EQ(FrameGetOpacity(m_popup), 0.0f);
    EXPECT_FALSE(FrameIsShown(m_popup));
    EXPECT_EQ(UiFrameQueueGetActive(), 0u);
    Run(25.0f);
    EXPECT_FALSE(FrameIsShown(m_popup)) << "its timers went with it";

    CharCliBlurbAdd(m_line.c_str(), 0);
    EXPECT_EQ(UiFrameQueueGetActive(), m_popup);
    Run(1.0f);
    uint32_t keep = 0;
    FrameMsgSendToClasses(F(m_popup), FRAME_MSG_CLOSE_QUERY, nullptr, &keep);
    EXPECT_NE(keep, 0u) << "the close is refused";
    EXPECT_TRUE(FrameIsValid(m_popup));
    EXPECT_EQ(UiFrameQueueGetActive(), 0u);
    EXPECT_EQ(FrameGetOpacity(m_popup), 0.0f);
}

// A heading in its own style without a bullet; a lone line without a bullet until a second
// joins; the client's clearing fades the popup, and the next blurb starts a new list and
// rings again, as does a blurb that starts a new list itself.
TEST_F(GmBlurbTest, HeadingBulletsAndNewLists) {
    RecordSounds();
    Open();
    CharCliBlurbAdd(m_line.c_str(), 0);
    ASSERT_EQ(Items().size(), 1u);
    EXPECT_FALSE(BulletShown(Items()[0])) << "a lone line";
    CharCliBlurbAdd(m_heading.c_str(), CHAR_BLURB_FLAG_HEADING);
    CharCliBlurbAdd(m_line.c_str(), 0);
    const std::vector<FrameId> items = Items();
    ASSERT_EQ(items.size(), 3u);
    EXPECT_TRUE(BulletShown(items[0]));
    EXPECT_FALSE(FrameGetChild(items[1], GM_BLURB_ITEM_CHILD_BULLET)) << "a heading";
    EXPECT_TRUE(BulletShown(items[2]));
    const FrameId heading = FrameGetChild(items[1], GM_BLURB_ITEM_CHILD_TEXT);
    const FrameId line = FrameGetChild(items[2], GM_BLURB_ITEM_CHILD_TEXT);
    ASSERT_TRUE(heading && line);
    EXPECT_EQ(F(heading)->text.m_style, GM_BLURB_HEADING_FONT);
    EXPECT_EQ(F(line)->text.m_style, GM_BLURB_LINE_FONT);
    EXPECT_EQ(Rings(), 1u);
    Run(2.0f);

    CharCliBlurbClear();
    EXPECT_NE(UiFrameQueueGetActive(), m_popup);
    Run(0.5f);
    EXPECT_LT(FrameGetOpacity(m_popup), 1.0f);
    Run(0.6f);
    EXPECT_FALSE(FrameIsShown(m_popup));
    EXPECT_EQ(Items().size(), 3u) << "the lines stay until the next blurb";
    RecordSounds();
    CharCliBlurbAdd(m_line.c_str(), 0);
    EXPECT_EQ(Items().size(), 1u);
    EXPECT_EQ(UiFrameQueueGetActive(), m_popup);
    EXPECT_EQ(Rings(), 1u);
    CharCliBlurbAdd(m_line.c_str(), 0);
    RecordSounds();
    CharCliBlurbAdd(m_line.c_str(), CHAR_BLURB_FLAG_NEW_LIST);
    EXPECT_EQ(Items().size(), 1u);
    EXPECT_FALSE(BulletShown(Items()[0]));
    EXPECT_EQ(Rings(), 1u);
}

// The popup's content width: what there is, 500 at most, inside the tooltip's border of 7
// on either side.
TEST_F(GmBlurbTest, MeasuresAtMostFiveHundredWide) {
    CharCliBlurbAdd(m_line.c_str(), 0);
    Open();
    for (const auto& [avail, width] : {std::pair{300.0f, 300.0f}, std::pair{514.0f, 514.0f},
                                       std::pair{515.0f, 514.0f}, std::pair{900.0f, 514.0f}}) {
        const Coord2f size = FrameMeasure(m_popup, {avail, -10000.0f});
        EXPECT_FLOAT_EQ(size.x, width) << avail;
    }
}
