// The re-authentication panel: its two children, their proportional layout, and the
// button disabled from its press until the re-login frame answers 6.
#include "UiCtlTest.h"
#include "UiCtlTestText.h"

#include "Engine/Controls/Ctl.h"
#include "Kv/Ui/UiError.h"
#include "Kv/Ui/UiReauth.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

// Drives the re-authentication panel by sending the notifications its children would send, then
// reads back the state of the frames. Each test starts with a fresh panel, created with child code
// 1 and sized 400 by 300. The re-login frame comes and goes during a test, so the helpers look
// children up by code on each call instead of keeping their ids. The death test reuses the fixture
// but calls the frame procedure directly with a header built by hand.
class UiReauthTest : public UiCtlTest {
protected:
    void SetUp() override {
        UiCtlTest::SetUp();
        m_text = std::make_unique<UiCtlTestTextContext>();
        m_panel = FrameCreate(m_parent, 0, 1, UiReauthFrameProc, nullptr, nullptr);
        Size(400, 300);
    }
    // Reverses SetUp: the text context is created before the panel and released only after the
    // panel is gone.
    void TearDown() override {
        FrameDestroy(m_panel);
        m_text.reset();
        UiCtlTest::TearDown();
    }
    void Size(float w, float h) {
        FrameSetRect(m_panel, {0, 0}, {w, h});
        Update();
    }
    FrameId Button() const { return FrameGetChild(m_panel, UI_REAUTH_CHILD_BUTTON); }
    FrameId Relogin() const { return FrameGetChild(m_panel, UI_REAUTH_CHILD_RELOGIN); }
    // The result holds position and size, not two corners: x1 is the width and y1 the height.
    static Rect2f Place(FrameId id) {
        Coord2f pos{}, size{};
        FrameGetClientGeometry(id, &pos, &size, nullptr, nullptr);
        return {pos.x, pos.y, size.x, size.y};
    }
    // An empty array gives an empty string, so its pointer is never read as text.
    static std::u16string Coded(FrameId text) {
        TArray<char16_t> coded;
        FrameSendMessage(text, CTL_TEXT_MSG_GET_CODED_TEXT, nullptr, &coded);
        return coded.Count() ? std::u16string(coded.Ptr()) : std::u16string();
    }

    std::unique_ptr<UiCtlTestTextContext> m_text;
    FrameId m_panel = 0;
};

TEST_F(UiReauthTest, AButtonAndAMessageAreItsChildren) {
    ASSERT_TRUE(FrameIsValid(Button()));
    EXPECT_TRUE(FrameHasClass(Button(), UiCtlBtnProc));
    // The mask drops the low twelve bits, so only the higher style bits have to match.
    EXPECT_EQ(FrameGetStyle(Button()) & 0xFFFFF000, UI_REAUTH_BUTTON_STYLE);
    EXPECT_TRUE(FrameIsEnabled(Button()));
    const FrameId message = FrameGetChild(m_panel, UI_REAUTH_CHILD_MESSAGE);
    EXPECT_TRUE(FrameHasClass(message, CtlTextProc));
    EXPECT_EQ(FrameGetStyle(message) & 0xFFFFF000, UI_REAUTH_MESSAGE_STYLE);
    EXPECT_EQ(Coded(message), std::u16string(TextEncodeId(484)));
    EXPECT_FALSE(FrameIsValid(Relogin()));
}

// The message covers three quarters of the width and half the height from 45 % up; the
// button is centred across at a quarter of the height, at any panel size.
TEST_F(UiReauthTest, LayoutKeepsItsProportions) {
    const FrameId message = FrameGetChild(m_panel, UI_REAUTH_CHILD_MESSAGE);
    // At 400 by 300 the message sits at (50, 135) and measures 300 by 150.
    for (Coord2f size : {Coord2f{400, 300}, Coord2f{40, 20}, Coord2f{1000, 120}}) {
        Size(size.x, size.y);
        const Rect2f m = Place(message);
        EXPECT_FLOAT_EQ(m.x0, 0.125f * size.x) << size.x;
        EXPECT_FLOAT_EQ(m.y0, 0.45f * size.y) << size.x;
        EXPECT_FLOAT_EQ(m.x1, 0.75f * size.x) << size.x;
        EXPECT_FLOAT_EQ(m.y1, 0.5f * size.y) << size.x;
        const Coord2f measured = FrameMeasure(Button(), size);
        const Rect2f b = Place(Button());
        // Centring uses the measured width: a button 100 wide in a 400 wide panel would start at
        // 150.
        EXPECT_FLOAT_EQ(b.x0, (size.x - measured.x) * 0.5f) << size.x;
        EXPECT_FLOAT_EQ(b.y0, 0.25f * size.y) << size.x;
    }
}

TEST_F(UiReauthTest, TheButtonStaysDisabledUntilTheFormAnswersSix) {
    FrameNotifyParent(Button(), 7, nullptr, nullptr); // not a press
    EXPECT_TRUE(FrameIsEnabled(Button()));
    EXPECT_FALSE(FrameIsValid(Relogin()));

    FrameNotifyParent(Button(), 6, nullptr, nullptr);
    EXPECT_FALSE(FrameIsEnabled(Button()));
    ASSERT_TRUE(FrameIsValid(Relogin()));
    EXPECT_TRUE(FrameHasClass(Relogin(), UiErrorCustomProc));
    EXPECT_EQ(FrameGetStyle(Relogin()) & 0xFFFFFFF0, UI_ERROR_STYLE_CUSTOM);

    // A successful login (7) leaves the button disabled; the form answers once and goes.
    FrameNotifyParent(FrameGetChild(Relogin(), 0), 6, nullptr, nullptr);
    // Sent from child 0 of the re-login frame, 6 removes that frame and leaves the button
    // disabled, while 7 further down enables it again.
    EXPECT_FALSE(FrameIsValid(Relogin()));
    EXPECT_FALSE(FrameIsEnabled(Button()));

    // Cancelled (6): the button comes back.
    FrameNotifyParent(Button(), 6, nullptr, nullptr);
    // The button is still disabled here, but the notification is sent directly, so the panel opens
    // another re-login frame.
    ASSERT_TRUE(FrameIsValid(Relogin()));
    FrameNotifyParent(FrameGetChild(Relogin(), 0), 7, nullptr, nullptr);
    EXPECT_FALSE(FrameIsValid(Relogin()));
    EXPECT_TRUE(FrameIsEnabled(Button()));
}

using UiReauthDeathTest = UiReauthTest;

TEST_F(UiReauthDeathTest, TheObjectWordIsChecked) {
    void* slot = reinterpret_cast<void*>(uintptr_t(1));
    // The header keeps the address of slot, so changing slot below changes what the second call
    // finds. Creation requires an empty object word and destruction a filled one.
    FrameMsgHdr hdr{m_panel, FRAME_MSG_CREATE, &slot, 0, 0, 0};
    EXPECT_DEATH(UiReauthFrameProc(&hdr, nullptr, nullptr), "!obj");
    slot = nullptr;
    hdr.msgId = FRAME_MSG_DESTROY;
    EXPECT_DEATH(UiReauthFrameProc(&hdr, nullptr, nullptr), "obj");
}

} // namespace
